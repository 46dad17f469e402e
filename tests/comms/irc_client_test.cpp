// The IRC client protocol: the server-line parser as a table (what the
// caller is shown and what the client answers), the channel table's nick
// lists, and the client on a real server (ngircd) with a bot beside it.
#include "comms/irc_client.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/comms/loopback.h"
#include "tests/support/irc_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_names.h"

namespace korvix {
namespace {

// Kept as a string of its own because a hex escape runs on through the hex digits after it:
// "\x0303" would be one escape, while C3 + "03" is the byte followed by two digits.
const std::string C3 = "\x03";

// A client whose server end is a socket of the test.
class IrcPair : public ::testing::Test {
 protected:
  // The client takes over the node end and the pair forgets it, so the descriptor has one owner
  // and pair_ closes just the peer. The prefix and format set here give the "[#DEMO] <bob> " that
  // many expected texts start with.
  void SetUp() override {
    ASSERT_TRUE(test::MakeTcpPair(pair_));
    client_.Socket = pair_.ReleaseNode();
    client_.IrcNick = "korvix";
    client_.ChannelPrefix = "[%s] ";
    client_.ChannelMsgFormat = "<%s> ";
  }
  // What the client sent back so far.
  std::string Answers() { return test::RecvAvailable(pair_.peer); }
  // Hands the line to the parser without going through the socket. The text for the user comes
  // back; a reply the parser sends goes out on client_.Socket, where Answers() picks it up.
  std::string Parse(const std::string& line) {
    std::string out;
    client_.ParseServerLine(line, out);
    return out;
  }
  // Declared before client_, so the client is destroyed first, while the peer end is still open.
  test::TcpPair pair_;
  tIRCclient client_;
};

struct ParseCase {
  const char* name;
  std::string line;
  std::string shown;
  std::string answer;  // what the client sends (answers start with it)
};

// Each row runs on a fresh socket pair and client, so no row sees the numeric or channel state
// another one left.
class ServerLines : public IrcPair, public ::testing::WithParamInterface<ParseCase> {};

// An empty answer is compared in full, since as a prefix it would match whatever was sent. The
// others are compared as prefixes because the TIME reply goes on with the clock. If less was sent
// than expected, substr returns the shorter text and the comparison fails instead of throwing.
TEST_P(ServerLines, AreShownAndAnswered) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(Parse(c.line), c.shown);
  std::string sent = Answers();
  if (c.answer.empty()) EXPECT_EQ(sent, "");
  else EXPECT_EQ(sent.substr(0, c.answer.size()), c.answer) << sent;
}

// The prefix shows the channel in upper case, while a channel inside the text stays as the server
// wrote it: JOIN #demo gives "[#DEMO] *** bob (b@h) has joined #demo". Literals are split after an
// escape where the next letter is a hex digit, as in "\x01" "ACTION"; "\x01VERSION" needs no
// split. In the row on outside codes the backquote becomes an apostrophe, the bytes 1b, 06 and 0b
// vanish and 03 passes through.
const ParseCase kParseCases[] = {
    {"nick in use", ":irc.x 433 * korvix :Nickname is already in use", "korvix Nickname is already in use", ""},
    {"unknown error numeric", ":irc.x 499 korvix #c :whatever", "#c #499 (unidentified error)", ""},
    {"numeric of no table", ":irc.x 999 korvix :something odd", "something odd", ""},
    {"ping with a colon", "PING :irc.x", C3 + "03PING? PONG!", "PONG irc.x\r\n"},
    {"ping without a colon", "PING irc.x", C3 + "03PING? PONG!", "PONG irc.x\r\n"},
    {"channel message", ":bob!b@h PRIVMSG #Demo :hello all", "[#DEMO] <bob> hello all", ""},
    {"private message", ":bob!b@h PRIVMSG korvix :psst", "*** Private message from bob: psst", ""},
    {"join with a colon", ":bob!b@h JOIN :#demo", "[#DEMO] *** bob (b@h) has joined #demo", ""},
    {"join without a colon", ":bob!b@h JOIN #demo", "[#DEMO] *** bob (b@h) has joined #demo", ""},
    {"part", ":bob!b@h PART #demo :bye", "[#DEMO] *** bob (b@h) has left #demo (bye)", ""},
    {"quit", ":bob!b@h QUIT :gone", "*** bob has quit IRC (gone)", ""},
    {"quit without reason", ":bob!b@h QUIT", "*** bob has quit IRC", ""},
    {"kick", ":op!o@h KICK #demo bob :behave", "[#DEMO] *** bob (behave) was kicked from #demo by op", ""},
    {"mode", ":op!o@h MODE #demo +v bob", "[#DEMO] " + C3 + "03*** op sets mode: +v", ""},
    {"nick change", ":bob!b@h NICK :robert", "*** bob is now known as robert", ""},
    {"topic", ":bob!b@h TOPIC #demo :new topic", "[#DEMO] *** bob changes topic to 'new topic'", ""},
    {"server notice", ":irc.x NOTICE * :*** Looking up", C3 + "05*** Looking up", ""},
    {"ctcp reply", ":bob!b@h NOTICE korvix :\x01VERSION irssi 1.4\x01", C3 + "07[bob VERSION reply]: irssi 1.4", ""},
    {"action", ":bob!b@h PRIVMSG #demo :\x01" "ACTION waves\x01", "[#DEMO] " + C3 + "06* bob waves", ""},
    {"ctcp version", ":bob!b@h PRIVMSG korvix :\x01VERSION\x01", C3 + "07[korvix] VERSION",
     "NOTICE bob :\x01VERSION Korvix/GUI v0.07 Linux\x01\r\n"},
    {"ctcp ping", ":bob!b@h PRIVMSG korvix :\x01PING 12345\x01", C3 + "07[korvix] PING", "NOTICE bob :\x01PING 12345\x01\r\n"},
    {"ctcp time", ":bob!b@h PRIVMSG korvix :\x01TIME\x01", C3 + "07[korvix] TIME", "NOTICE bob :\x01TIME "},
    {"unknown ctcp", ":bob!b@h PRIVMSG korvix :\x01" "FOO\x01", C3 + "07[korvix] ?", ""},
    {"end of motd", ":irc.x 376 korvix :End of MOTD command", "End of MOTD command", ""},
    {"motd line", ":irc.x 372 korvix :- hello", "- hello", ""},
    {"topic numeric", ":irc.x 332 korvix #demo :the topic", "#demo Topic is the topic", ""},
    {"whois user", ":irc.x 311 korvix bob b host * :Bob B", "bob is b@host host Bob B", ""},
    {"names", ":irc.x 353 korvix = #demo :@op +bob korvix", "#demo @op +bob korvix", ""},
    {"names without a mark", ":irc.x 353 korvix #demo :bob", "#demo bob", ""},
    {"users", ":irc.x 393 korvix :bob tty1 host", "bob      tty1      host    ", ""},
    {"other command", ":irc.x WALLOPS :hi", "irc.x WALLOPS :hi", ""},
    {"ipv6 sender", ":bob!b@2001:db8::1 PRIVMSG #demo :hi there", "[#DEMO] <bob> hi there", ""},
    {"codes of outside text are neutralised", ":bob!b@h PRIVMSG #demo :`A12:red\x1b[2J\x06" "A\x0b" "O\x03" "4x",
     "[#DEMO] <bob> 'A12:red[2JAO" + C3 + "4x", ""},
    {"a nick with a backquote", ":bo`b!b@h PRIVMSG #demo :x", "[#DEMO] <bo'b> x", ""},
    {"a format in a value is not filled", ":b%s!b@h PRIVMSG #demo :%s %s", "[#DEMO] <b%s> %s %s", ""},
};
INSTANTIATE_TEST_SUITE_P(Table, ServerLines, ::testing::ValuesIn(kParseCases), test::NameFromCase());

TEST_F(IrcPair, ErrorNumericsSetLastNumericAndHaveTheirTexts) {
  Parse(":irc.x 433 * korvix :Nickname is already in use");
  EXPECT_EQ(client_.LastNumeric, 433);
  ShortString text;
  client_.LastNumeric = 424;
  client_.NumericText(text);
  EXPECT_EQ(text, "File error doing <\?\?\?> on <\?\?\?>");
  // As a server line, 999 shows the server's own words (see kParseCases); asked of NumericText, it
  // falls back to the general text with the number.
  client_.LastNumeric = 999;
  client_.NumericText(text);
  EXPECT_EQ(text, "#999 (unidentified error)");
}

TEST_F(IrcPair, TheChannelTableFollowsJoinsNamesNicksKicksAndQuits) {
  // A joined channel (its JOIN answered without an error).
  test::SendAll(pair_.peer, ":korvix!k@h JOIN :#demo\r\n:irc.x 366 korvix #demo :End of NAMES list\r\n");
  // The server's lines are sent before the call, so JoinChannel finds its answer waiting and needs
  // no second thread.
  ASSERT_TRUE(client_.JoinChannel("#demo", ""));
  // Lookup ignores case, and the first channel gets index 1. A channel that is not there gives -1.
  const int ch = client_.FindChannel("#Demo");
  ASSERT_EQ(ch, 1);
  EXPECT_EQ(client_.Channel(ch).Name, "#DEMO");
  // The marks @, + and the pair +@ are stripped before a nick is stored, so all four are found by
  // their bare names.
  Parse(":irc.x 353 korvix = #demo :@op ++bob +@carl korvix");
  for (const char* n : {"op", "bob", "carl", "korvix"}) EXPECT_GT(client_.FindNick(ch, n), 0) << n;
  EXPECT_EQ(client_.Channel(ch).Nicks.size(), 4u);
  Parse(":dave!d@h JOIN :#demo");
  // The same JOIN again must not add a second entry: four nicks plus dave make five, however often
  // he joins.
  Parse(":dave!d@h JOIN :#demo");
  EXPECT_EQ(client_.Channel(ch).Nicks.size(), 5u);
  // The entry is renamed in place of the old nick, which is no longer found. The new one is found
  // in either case.
  Parse(":bob!b@h NICK :robert");
  EXPECT_LT(client_.FindNick(ch, "bob"), 0);
  EXPECT_GT(client_.FindNick(ch, "ROBERT"), 0);
  // KICK removes the nick named in its parameters, not the sender as PART and QUIT do.
  Parse(":op!o@h KICK #demo carl :out");
  EXPECT_LT(client_.FindNick(ch, "carl"), 0);
  Parse(":dave!d@h PART #demo :bye");
  EXPECT_LT(client_.FindNick(ch, "dave"), 0);
  // QUIT names no channel, so the nick has to be looked for in the channel table.
  Parse(":robert!b@h QUIT :night");
  EXPECT_LT(client_.FindNick(ch, "robert"), 0);
  // Names of a channel not joined go nowhere.
  Parse(":irc.x 353 korvix = #other :x y");
  EXPECT_EQ(client_.FindChannel("#other"), -1);
  // Throws away the JOIN sent earlier, so that the last comparison sees the PART alone.
  Answers();
  // The entry goes without any PART line from the server, as none is sent here.
  EXPECT_TRUE(client_.PartChannel("#demo"));
  EXPECT_EQ(client_.FindChannel("#demo"), -1);
  EXPECT_EQ(Answers(), "PART #demo\r\n");
}

// The table has room for 100 channels. The 101st join still returns true, because the server
// accepted it, but the channel cannot be looked up and so has no nick list.
TEST_F(IrcPair, AFullTableTakesNoMoreChannelsButTheJoinStillSucceeds) {
  for (int i = 1; i <= 101; ++i) {
    test::SendAll(pair_.peer, ":irc.x 366 korvix #c" + std::to_string(i) + " :End of NAMES list\r\n");
    EXPECT_TRUE(client_.JoinChannel(ShortString("#c" + std::to_string(i)), "")) << i;
    std::string line;
    // Removes the lines still waiting for the reader, so that an old 366 does not stand in front
    // of the answer to the next join.
    while (client_.RecvStrLn(line, false)) {
    }
  }
  EXPECT_EQ(client_.FindChannel("#c100"), 100);
  EXPECT_EQ(client_.FindChannel("#c101"), -1);
}

TEST_F(IrcPair, ACommandAnsweredByAnErrorFailsAndLeavesTheLineForTheReader) {
  test::SendAll(pair_.peer, ":irc.x 474 korvix #banned :Cannot join channel (+b)\r\n");
  // JoinChannel has read the 474 by the time it returns and sets LastNumeric itself, before the
  // line goes through the parser.
  EXPECT_FALSE(client_.JoinChannel("#banned", "key"));
  EXPECT_EQ(client_.LastNumeric, 474);
  EXPECT_EQ(client_.FindChannel("#banned"), -1);
  EXPECT_EQ(Answers(), "JOIN #banned key\r\n");
  std::string line;
  // The line that decided the failure is still handed to the reader, which is how the user gets to
  // see the reason.
  ASSERT_TRUE(client_.RecvStrLn(line, false));
  EXPECT_EQ(Parse(line), "#banned Cannot join channel (+b)");
}

TEST(IrcTexts, ColoursMapToScreenColours) {
  // The index is the IRC colour number and the entry the two-digit screen colour: 5 gives "06".
  // Both 0 and 15 give "15".
  const char* expect[] = {"15", "00", "01", "02", "04", "06", "13", "12", "14", "10", "03", "11", "09", "05", "08", "15"};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(IrcColourToAttr(ShortString(std::to_string(i))), expect[i]) << i;
  // Empty and out-of-range colours fall back to "15", the same as colour 0.
  EXPECT_EQ(IrcColourToAttr(""), "15");
  EXPECT_EQ(IrcColourToAttr("99"), "15");
  // Values are cleaned before they are filled in: the backquote becomes an apostrophe and the
  // escape byte is dropped.
  EXPECT_EQ(FillIrcFormat("%s-%s", {"a`b", "c\x1b"}), "a'b-c");
}

// ---- On a real server ----

class IrcOnServer : public ::testing::Test {
 protected:
  void StartServer(bool withMotd) {
    if (test::FindProgram("ngircd").empty()) GTEST_SKIP() << "ngircd missing";
    ASSERT_TRUE(server_.Start(dir_, withMotd)) << server_.Log();
  }
  // Makes the connection only; Logon is a separate step, so a test can try another nick on the
  // same connection. The server must be running already, since its port is read here.
  bool Connect(tIRCclient& c, const std::string& nick) {
    ShortString err;
    c.IrcNick = ShortString(nick);
    c.IrcUserName = "Jane_Caller";
    c.IrcRealName = "Jane Caller";
    c.ChannelPrefix = "[%s] ";
    c.ChannelMsgFormat = "<%s> ";
    return c.ConnectToServer("127.0.0.1", server_.port(), err);
  }
  // Shows the client's lines until one holds Text; that shown line.
  std::string Until(tIRCclient& c, const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      std::string line, out;
      // With no whole line there, waits up to 100 ms for data instead of spinning, then goes back
      // to check the ten-second limit.
      if (!c.RecvStrLn(line, false)) {
        pollfd p{c.Socket, POLLIN, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      // Lines passed over on the way are parsed too, so their effects on the channel table and
      // their CTCP replies take place. Lines after the match stay unread for the next call.
      c.ParseServerLine(line, out);
      shown_ += out + "\n";
      if (out.find(text) != std::string::npos) return out;
    }
    // An empty string means that the time ran out.
    return std::string();
  }
  // Declared before server_, which is started in it, so the directory object outlives the server.
  test::TempDir dir_;
  test::IrcServer server_;
  std::string shown_;
};

TEST_F(IrcOnServer, LogonJoinNamesMessagesCtcpAndChannelEvents) {
  StartServer(true);
  test::IrcBot bot;
  ASSERT_TRUE(bot.Register(server_.port(), "bot"));
  // The bot joins first: whoever creates a channel becomes its operator, and the MODE and KICK
  // below need that. Waiting for 366 makes sure it is in before the client joins.
  bot.Send("JOIN #demo");
  ASSERT_FALSE(bot.Expect(" 366 ").empty());

  tIRCclient c;
  ASSERT_TRUE(Connect(c, "korvix"));
  ASSERT_TRUE(c.Logon()) << c.LastNumeric;
  ASSERT_FALSE(Until(c, "End of MOTD").empty()) << shown_;
  EXPECT_TRUE(c.MotdDone);
  EXPECT_NE(shown_.find("Hello from the test server"), std::string::npos);

  ASSERT_TRUE(c.JoinChannel("#demo", ""));
  // The nick list is filled as the NAMES lines pass through the parser, so FindNick has to wait
  // for this.
  ASSERT_FALSE(Until(c, "End of NAMES").empty()) << shown_;
  const int ch = c.FindChannel("#demo");
  ASSERT_GT(ch, 0);
  EXPECT_GT(c.FindNick(ch, "bot"), 0);
  EXPECT_GT(c.FindNick(ch, "korvix"), 0);
  // The bot gives a voice: NAMES then shows "+korvix" and "@bot".
  bot.Send("MODE #demo +v korvix");
  EXPECT_EQ(Until(c, "sets mode"), "[#DEMO] " + C3 + "03*** bot sets mode: +v");
  c.SendStrLn(std::string("NAMES #demo"));
  std::string names = Until(c, "#demo ");
  EXPECT_NE(names.find("@bot"), std::string::npos) << names;
  EXPECT_NE(names.find("+korvix"), std::string::npos) << names;
  // A second NAMES reply for the same two users adds no duplicates.
  EXPECT_EQ(c.Channel(ch).Nicks.size(), 2u);

  // Messages both ways.
  bot.Send("PRIVMSG #demo :hello korvix");
  EXPECT_EQ(Until(c, "hello korvix"), "[#DEMO] <bot> hello korvix");
  EXPECT_TRUE(c.PrivMsg("#demo", "hello bot"));
  EXPECT_FALSE(bot.Expect("PRIVMSG #demo :hello bot").empty());
  bot.Send("PRIVMSG korvix :just you");
  EXPECT_EQ(Until(c, "just you"), "*** Private message from bot: just you");

  // CTCP queries are answered.
  bot.Send("PRIVMSG korvix :\x01VERSION\x01");
  // The reply is sent while the query is being parsed, so the client has to read its line before
  // the bot can expect an answer.
  Until(c, "VERSION");
  EXPECT_FALSE(bot.Expect("NOTICE bot :\x01VERSION Korvix/GUI v0.07 Linux\x01").empty()) << bot.Seen();
  bot.Send("PRIVMSG korvix :\x01PING 424242\x01");
  Until(c, "PING");
  EXPECT_FALSE(bot.Expect("NOTICE bot :\x01PING 424242\x01").empty()) << bot.Seen();
  bot.Send("PRIVMSG korvix :\x01TIME\x01");
  Until(c, "TIME");
  EXPECT_FALSE(bot.Expect("NOTICE bot :\x01TIME ").empty()) << bot.Seen();
  EXPECT_TRUE(c.SendCtcp("bot", "VERSION"));
  EXPECT_FALSE(bot.Expect("PRIVMSG bot :\x01VERSION\x01").empty());

  // Topic, nick, a third user kicked and one who quits.
  bot.Send("TOPIC #demo :Chat here");
  EXPECT_EQ(Until(c, "changes topic"), "[#DEMO] *** bot changes topic to 'Chat here'");
  test::IrcBot other;
  ASSERT_TRUE(other.Register(server_.port(), "other"));
  other.Send("JOIN #demo");
  Until(c, "has joined");
  EXPECT_GT(c.FindNick(ch, "other"), 0);
  other.Send("NICK :another");
  EXPECT_EQ(Until(c, "now known"), "*** other is now known as another");
  EXPECT_GT(c.FindNick(ch, "another"), 0);
  bot.Send("KICK #demo another :enough");
  EXPECT_EQ(Until(c, "was kicked"), "[#DEMO] *** another (enough) was kicked from #demo by bot");
  EXPECT_LT(c.FindNick(ch, "another"), 0);
  bot.Send("QUIT :done here");
  // Compared up to the bracket, which leaves the wording of the reason to the server.
  EXPECT_NE(Until(c, "has quit IRC").find("*** bot has quit IRC ("), std::string::npos);
  EXPECT_LT(c.FindNick(ch, "bot"), 0);
  c.Quit("Leaving");
}

TEST_F(IrcOnServer, ANickInUseFailsTheLogonWith433AndAFreeNickSucceeds) {
  StartServer(false);
  test::IrcBot bot;
  ASSERT_TRUE(bot.Register(server_.port(), "taken"));
  tIRCclient c;
  ASSERT_TRUE(Connect(c, "taken"));
  EXPECT_FALSE(c.Logon());
  EXPECT_EQ(c.LastNumeric, 433);
  // The retry uses the same connection: a refused nick does not end it, and Logon sends the new
  // one.
  c.IrcNick = "free";
  EXPECT_TRUE(c.Logon());
  // Without a message of the day the server says so (422), and the end of
  // one never comes.
  EXPECT_EQ(Until(c, "MOTD"), "MOTD MOTD: File is missing");
  // MotdDone stays false although Logon succeeded, so it cannot serve as a test for being logged
  // on.
  EXPECT_FALSE(c.MotdDone);
}

}  // namespace
}  // namespace korvix
