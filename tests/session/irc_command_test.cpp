// The IRC menu command's own parts: the channel list (every channel of a
// JOIN, the first matching rule), the slash commands and the raw lines
// that must not get round it, and IRC colours turned into colour macros.
#include "session/irc_command.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>

#include "foundation/datafiles.h"
#include "tests/comms/loopback.h"
#include "tests/session/caller_session_fixture.h"
#include "tests/support/test_names.h"

namespace korvix {
namespace {

// Gives the client one end of a real socket pair while the test plays the server on pair_.peer.
// ToServer reads what the client sent, and Sent shows what the caller saw.
class IrcCommand : public test::CallerSession {
 protected:
  void SetUp() override {
    CallerSession::SetUp();
    SetPrompts({{677, "You are in no channel."}, {678, "[%s] "}, {679, "<%s> `A7:"}, {680, "Not open to you."}});
    // Minus denies, plus allows, and the order matters: "-#*" stands before "+#late", so #late is
    // denied although a rule allows it. Channels that begin with & match no rule here.
    dir_.write("irc.ctl", "; channels\r\n-#secret*\r\n+#ok\r\n-#*\r\n+#late\r\n");
    IrcChatState& st = IrcChat();
    st.IrcChanListFile = "irc.ctl";
    // ConvertIrcColours puts this macro at the end of its output and wherever a colour is reset.
    st.IrcResetColour = "`A3:";
    ASSERT_TRUE(test::MakeTcpPair(pair_));
    st.client = std::make_unique<tIRCclient>();
    // The client takes over the node's socket from the pair, which keeps only the peer end.
    st.client->Socket = pair_.ReleaseNode();
    st.client->IrcNick = "korvix";
    st.client->ChannelPrefix = "[%s] ";
    st.client->ChannelMsgFormat = "<%s> ";
  }
  void TearDown() override {
    // IrcChat is shared state, so the client and the list name are cleared before the session
    // beneath them is taken down.
    IrcChat().client.reset();
    IrcChat().IrcChanListFile.clear();
    CallerSession::TearDown();
  }
  // What the client sent the server so far.
  std::string ToServer() { return test::RecvAvailable(pair_.peer); }
  test::TcpPair pair_;
};

struct ListCase {
  const char* name;
  const char* command;
  bool allowed;
};

class ChannelList : public IrcCommand, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ChannelList, TheFirstMatchingRuleDecidesForEveryChannel) {
  EXPECT_EQ(ChannelAllowed(GetParam().command), GetParam().allowed);
}

// A JOIN is allowed only if each of its channels is: "#ok,#secret" fails on its second name. The
// word after the channels is a key and is not matched against the rules.
const ListCase kListCases[] = {
    {"allowed by a rule", "JOIN #ok", true},
    {"case blind", "join #OK", true},
    {"denied by a mask", "JOIN #secret2", false},
    {"a later allow does not count", "JOIN #late", false},
    {"one denied channel of two", "JOIN #ok,#secret", false},
    {"both allowed", "JOIN #ok,&local", true},
    {"no rule matches", "JOIN &local", true},
    {"a key after the channels", "JOIN #ok secretkey", true},
};
INSTANTIATE_TEST_SUITE_P(Rules, ChannelList, ::testing::ValuesIn(kListCases), test::NameFromCase());

// No list name at all means no restriction, while a named list that cannot be read closes even #ok
// and leaves a line in the log.
TEST_F(IrcCommand, WithoutAListEveryChannelIsOpenAndAListThatCannotBeReadOpensNone) {
  IrcChat().IrcChanListFile.clear();
  EXPECT_TRUE(ChannelAllowed("JOIN #secret"));
  IrcChat().IrcChanListFile = "gone.ctl";
  EXPECT_FALSE(ChannelAllowed("JOIN #ok"));
  EXPECT_NE(log().find("Channel list gone.ctl cannot be read"), std::string::npos);
}

TEST_F(IrcCommand, NoWayRoundTheListAndOtherCommandsGoToTheServer) {
  for (const char* typed : {"JOIN #secret", "J #ok,#secret", "/JOIN #secret", "join #late"}) {
    SCOPED_TRACE(typed);
    // Remembers how much was sent before the command, so Sent(mark) gives only its own output.
    size_t mark = com_.sent.size();
    std::string line = typed;
    SlashCommand(line);
    EXPECT_EQ(ToServer(), "");
    EXPECT_NE(Sent(mark).find("Not open to you."), std::string::npos);
  }
  std::string line = "WHOIS bob";
  SlashCommand(line);
  EXPECT_EQ(ToServer(), "WHOIS bob\r\n");
  // The server gets the backtick as typed, but the line echoed to the caller shows an apostrophe
  // in its place, so the text cannot act as a colour macro.
  line = "MSG bob hi `A12: there";
  size_t mark = com_.sent.size();
  SlashCommand(line);
  EXPECT_EQ(ToServer(), "PRIVMSG bob :hi `A12: there\r\n");
  EXPECT_NE(Sent(mark).find("-> *bob* hi 'A12: there"), std::string::npos);
  // The nick is cut to eight characters, both on the wire and in the client: "averylongnick"
  // becomes "averylon".
  line = "NICK averylongnick";
  SlashCommand(line);
  EXPECT_EQ(ToServer(), "NICK :averylon\r\n");
  EXPECT_EQ(IrcChat().client->IrcNick, "averylon");
  // No channel has been joined, so ME has no target; the caller gets prompt 677 and the server
  // gets nothing.
  line = "ME waves";
  mark = com_.sent.size();
  SlashCommand(line);
  EXPECT_EQ(ToServer(), "");
  EXPECT_NE(Sent(mark).find("You are in no channel."), std::string::npos);
}

struct ColourCase {
  const char* name;
  std::string irc;
  std::string shown;
};

class IrcColours : public IrcCommand, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(IrcColours, BecomeColourMacros) {
  std::string out;
  ConvertIrcColours(GetParam().irc, out);
  EXPECT_EQ(out, GetParam().shown);
}

// IRC colour numbers map to other macro numbers: 4 becomes F04, 12 becomes F09, and background 1
// becomes B00. A comma without a digit after it is ordinary text. The literals are split after
// \x03 because a hex escape takes in every hex digit that follows it.
const ColourCase kColourCases[] = {
    {"foreground and background", "\x03" "4,1word", "`F04:`B00:word`A3:"},
    {"two digits", "\x03" "12x", "`F09:x`A3:"},
    {"foreground only before a comma", "\x03" "3,x", "`F02:,x`A3:"},
    {"a lone colour code resets", "a\x03" "b", "a`A3:b`A3:"},
    {"colour code at the end", "a\x03", "a`A3:`A3:"},
    {"formatting codes dropped", "\x02" "bold\x0f \x1funder\x16", "bold under\x16`A3:"},
    {"plain text", "hello", "hello`A3:"},
};
INSTANTIATE_TEST_SUITE_P(Table, IrcColours, ::testing::ValuesIn(kColourCases), test::NameFromCase());

TEST_F(IrcCommand, NickCompletionAndChannelSwitching) {
  tIRCclient& c = *IrcChat().client;
  // The test is both server and client on one thread, so the replies to both joins are sent before
  // the first join is made.
  test::SendAll(pair_.peer, ":irc.x 366 korvix #a :End\r\n:irc.x 366 korvix #b :End\r\n");
  ASSERT_TRUE(c.JoinChannel("#a", ""));
  std::string line;
  // Reads until no further line is at hand, so that the second join starts with nothing left over
  // from the first.
  while (c.RecvStrLn(line, false)) {
  }
  ASSERT_TRUE(c.JoinChannel("#b", ""));
  // With "ros" only "rosa" fits, but "ro" fits both names and gives the first in the list. Upper
  // and lower case count as the same.
  c.Channel(1).Nicks = {ShortString("Robert"), ShortString("rosa")};
  IrcChat().CurrentChannel = -1;
  NextChannel();
  EXPECT_EQ(IrcChat().CurrentChannel, 1);
  std::string nick;
  EXPECT_TRUE(CompleteNick("ros", nick));
  EXPECT_EQ(nick, "rosa");
  EXPECT_TRUE(CompleteNick("ro", nick));
  EXPECT_EQ(nick, "Robert");
  // From -1 the switch goes to channel 1, then to 2, and then wraps to 1 again, so index 0 is
  // passed over.
  NextChannel();
  EXPECT_EQ(IrcChat().CurrentChannel, 2);
  NextChannel();
  EXPECT_EQ(IrcChat().CurrentChannel, 1);
}

}  // namespace
}  // namespace korvix
