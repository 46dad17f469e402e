// Writing messages: the addressee and its checks, group addresses over a
// small user file, carbon copies, forwards, the lines the system puts on
// top, the options by area kind and level, replies to gateway mail, the
// work files, an outside editor, and the posting command.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "comms/comobject.h"
#include "foundation/dosfile.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/syslog.h"
#include "messaging/message_writer.h"
#include "messaging/read_messages.h"
#include "session/doors.h"
#include "session/limits.h"
#include "session/screen_script.h"
#include "tests/messaging/message_area_fixture.h"
#include "tests/support/test_names.h"

namespace korvix::test {
namespace {

using L = std::vector<std::string>;

// Runs the writer with typed keys and compares what then stands in the message base with what the
// keys should have produced. Write fills in the arguments, queues the keys, calls EnterMessage and
// keeps the screen text and the new number; Message reads a posted message back into this struct.
// Replies and the posting command are started through their own entry points but checked the same
// way. The key strings follow the order of the writer's questions exactly, so a setting that adds
// or drops a question needs other keys. Configuration, caller record and hooks are shared with the
// writer and have to be set before it is called.
struct Posted {
  std::string to, from, subject;
  L text;  // without control lines
  bool isPrivate = false, killSent = false, crash = false, receipt = false;
};

class Writing : public MessageAreaTest {
 protected:
  void SetUp() override {
    MessageAreaTest::SetUp();
    // The receipt, group mail and crash levels lie above the level the caller starts with, so
    // those questions and rights stay out of the way until a test lowers the setting or raises the
    // caller.
    config_.ReceiptSecurity = 1000;
    config_.GroupMailSecurity = 100;
    config_.ConfigWord5335 = 100;
    config_.NetmailCrashSec = 100;
    config_.NetmailCrashAuto = 200;
    config_.NetmailKillSent = 1;
    // In the finished line "@" becomes the addressee, "#" the sender and "`" the time: a message
    // from Bob Reader to Anna Berg gives "Anna Berg was written to by Bob Reader at 19:05:".
    config_.QuoteHeader = "@ was written to by # at `:";
    // The real writer goes into the hook table, for the code that reaches it through the table and
    // not by a direct call.
    MessageWriting.EnterMessage = EnterMessage;
    AddUser("Anna Berg", 20, 0);
    AddUser("Bob Reader", 20, 0);
    AddUser("Carl Other", 20, 0);
  }
  void TearDown() override {
    MessageWriting = MessageWritingHookTable{};
    MessageAreaTest::TearDown();
  }

  // users_ is the next free record number, so users are stored in the order they are added,
  // starting at 0. The address lists expected from group mail follow that order.
  void AddUser(const std::string& name, uint16_t security, uint16_t group) {
    UsersRecord u = SampleUser(name);
    u.Security = security;
    u.Group = group;
    WriteUser(static_cast<int32_t>(users_++), u);
  }

  // A new message in the area by the caller typing Keys; whether one was
  // posted.
  bool Write(uint16_t area, const std::string& keys, EnterMessageArgs e = {}) {
    // The lines are lent to the writer for this one call, unless the test brings lines of its own,
    // as the forward does. The arguments are taken by value, so a test can pass the same ones
    // twice without the first call's area, lines or number sticking to them.
    StringArrayObj lines(kWriterTextLines);
    if (e.Lines == nullptr) e.Lines = &lines;
    e.AreaRecNo = RecNo(area);
    // The sender is copied from the caller's record at this point, so a test has to change that
    // record before it calls Write.
    e.Sender = info_.UserInfo;
    const size_t mark = com_.sent.size();
    TypeLater(keys);
    const bool posted = EnterMessage(e);
    // Catches a key string that is too short for the questions asked, which would otherwise look
    // like a message that was simply not posted.
    EXPECT_FALSE(SessionEnded) << "the writer waited for a key it never got";
    shown = Visible(Sent(mark));
    number = e.NewNumber;
    return posted;
  }

  Posted Message(uint16_t area, int32_t n) {
    Posted p;
    MsgBasePtr b = Header(area, n);
    // A message that is not there gives an empty record, so the test fails on a comparison and
    // does not go through a null pointer.
    if (!b) return p;
    p.to = b->GetTo().str();
    p.from = b->GetFrom().str();
    p.subject = b->GetSubject().str();
    p.isPrivate = b->IsPrivate();
    p.killSent = b->IsKillSent();
    p.crash = b->IsCrash();
    p.receipt = b->IsReceiptRequest();
    b->RewindText();
    ShortString line;
    while (!b->EndOfText()) {
      b->ReadLine(255, line);
      // A line starting with character 1 is a control line and is left out. Blank lines are kept,
      // because the expected texts count them.
      if (line.front() != 1) p.text.push_back(line.str());
    }
    return p;
  }
  // Lists the addressees in the order of the message numbers, so a comparison also checks the
  // order of posting.
  std::vector<std::string> Addressees(uint16_t area) {
    std::vector<std::string> out;
    for (int32_t n : Numbers(area)) out.push_back(Message(area, n).to);
    return out;
  }

  size_t users_ = 0;
  std::string shown;
  int32_t number = 0;
};

// The keys of a message from the addressee on: subject, no change, not
// private, one line of text, save.
std::string After(const std::string& to, const std::string& subject = "Hi") {
  // The second Enter after the text is the empty line that closes it, and only then is S the key
  // to save. Questions that come after saving, such as those on carbon copies, receipts or
  // attached files, are answered by keys a test adds behind this string.
  return to + "\r" + subject + "\rNN" + "Some text\r\rS";
}

TEST_F(Writing, ANewLocalMessageIsPostedWithWhatWasTyped) {
  AddArea({.number = 1, .name = "Local"});
  // Starts at 4 so that the 5 checked below shows the counter was raised and not just set.
  info_.UserInfo.MsgsPosted = 4;
  ASSERT_TRUE(Write(1, After("bob reader")));
  EXPECT_EQ(number, 1);
  const Posted p = Message(1, 1);
  // The user check finds Bob Reader in spite of the small letters, but the name is posted as it
  // was typed.
  EXPECT_EQ(p.to, "bob reader");
  EXPECT_EQ(p.from, "Anna Berg");
  EXPECT_EQ(p.subject, "Hi");
  EXPECT_EQ(p.text, L{"Some text"});
  EXPECT_FALSE(p.isPrivate);
  EXPECT_NE(shown.find("Writing a new message in the local area \"Local\"."), std::string::npos) << shown;
  EXPECT_NE(shown.find("Saving the message (#1)"), std::string::npos) << shown;
  EXPECT_EQ(info_.UserInfo.MsgsPosted.get(), 5);
  // The work files must be gone after a save, or the next message could pick up their text.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("msgtmp")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("msginf")));
}

TEST_F(Writing, EmptyAnswersAndNoTextPostNothing) {
  AddArea({.number = 1, .name = "Local"});
  // Each attempt gets one step further than the one before: addressee, subject, text and, last, a
  // finished text that A drops after a Y. The base and the counter are checked once at the end,
  // for all four.
  EXPECT_FALSE(Write(1, "\r"));                       // no addressee
  EXPECT_FALSE(Write(1, "bob reader\r\r"));           // no subject
  EXPECT_FALSE(Write(1, "bob reader\rHi\rNN\rS\r"));  // no text
  EXPECT_NE(shown.find("The message is empty and was not saved."), std::string::npos) << shown;
  EXPECT_FALSE(Write(1, "bob reader\rHi\rNNtext\r\rAY\r"));  // aborted
  EXPECT_TRUE(Numbers(1).empty());
  EXPECT_EQ(info_.UserInfo.MsgsPosted.get(), 0);
}

TEST_F(Writing, AnAreaThatIsNotThereOrMayNotBeWrittenIsRefused) {
  AddArea({.number = 1, .name = "Read only", .kinds = 3});
  AddArea({.number = 2, .name = "Closed"});
  areas_[1].WriteSecurity = 100;
  // areas_ is only the fixture's copy; a changed level reaches the writer when the areas are
  // written out again.
  WriteAreas();
  EXPECT_FALSE(Write(1, "\r"));
  EXPECT_NE(shown.find("You cannot write messages in this area."), std::string::npos) << shown;
  EXPECT_FALSE(Write(2, "\r"));
  EXPECT_NE(shown.find("You cannot write messages in this area."), std::string::npos) << shown;
  StringArrayObj lines(10);
  EnterMessageArgs e;
  // Called without Write, which would look the area number up with RecNo; here a record that does
  // not exist has to reach the writer itself.
  e.AreaRecNo = 9;
  e.Lines = &lines;
  EXPECT_FALSE(EnterMessage(e));
  EXPECT_NE(log().find("Invalid messageboard specified"), std::string::npos);
  // The area's sysop level may write in a read-only area.
  areas_[0].SysopSecurity = 20;
  WriteAreas();
  EXPECT_TRUE(Write(1, After("All")));
}

// ---- The addressee ----

struct AddresseeCase {
  const char* name;
  uint8_t kind;
  std::string keys;  // up to and with the addressee
  const char* to;    // nullptr: nothing posted
  const char* shows = "";
  const char* options = "";
  const char* subject = nullptr;  // given by names.ctl
};
void PrintTo(const AddresseeCase& c, std::ostream* os) { *os << c.name; }

class Addressee : public Writing, public ::testing::WithParamInterface<AddresseeCase> {};

TEST_P(Addressee, IsCheckedAsTheAreaWants) {
  const AddresseeCase& c = GetParam();
  AddArea({.number = 1, .name = "Area", .kind = c.kind});
  // Both "bob" and "BOB " match "*bob", so neither case nor the trailing blank counts. The later
  // line wins and gives Carl Other and the subject Second.
  dir_.write("names.ctl", "bob,Bob Reader,,First\r\nBOB ,Carl Other,2:280/5,Second\r\nann,Anna Berg,,\r\n");
  EnterMessageArgs e;
  e.Options = c.options;
  // When names.ctl supplies the subject the writer does not ask for one, so the keys go straight
  // on to the two N answers.
  const std::string rest = c.subject ? std::string("NN") + "Some text\r\rS" : "Hi\rNNSome text\r\rS";
  const bool posted = Write(1, c.keys + rest, e);
  EXPECT_EQ(posted, c.to != nullptr) << shown;
  if (c.to) {
    // The number comes from the Write above, so this looks at the message just posted.
    EXPECT_EQ(Message(1, number).to, c.to) << shown;
  }
  if (c.subject) {
    EXPECT_EQ(Message(1, number).subject, c.subject);
  }
  EXPECT_NE(shown.find(c.shows), std::string::npos) << shown;
}

// A refused name leads back to the same question, which is why several cases hold two answers:
// after "*nobody" the writer asks again and takes "Bob Reader". After a refused "sysop" the empty
// second answer gives up, and nothing is posted.
INSTANTIATE_TEST_SUITE_P(
    Table, Addressee,
    ::testing::Values(
        AddresseeCase{"names ctl last match wins", 0, "*bob\r", "Carl Other", "", "", "Second"},
        AddresseeCase{"an unknown star name is asked again", 0, "*nobody\rBob Reader\r", "Bob Reader",
                      "There is no user of that name."},
        AddresseeCase{"sysop in echomail is refused", 2, "sysop\r\r", nullptr,
                      "Messages to the sysop cannot be written in this area."},
        AddresseeCase{"sysop elsewhere is the sysop's name", 0, "SysOp\r", "Sam Sysop"},
        AddresseeCase{"all becomes All", 0, "ALL\r", "All"},
        AddresseeCase{"an unknown local user is refused", 0, "Nobody Here\rCarl Other\r", "Carl Other",
                      "There is no user of that name."},
        AddresseeCase{"with U a no keeps the unknown name", 0, "Nobody Here\rN", "Nobody Here",
                      "Show the list of users", "/U"},
        AddresseeCase{"echomail takes any name", 2, "Nobody Here\r", "Nobody Here"},
        AddresseeCase{"an internet address needs an at and a dot", 3, "bob\rbob@example.org\r",
                      "bob@example.org", "An internet address needs an @ and a dot"}),
    NameFromCase());

// ---- Group addresses ----

struct GroupCase {
  const char* name;
  const char* address;
  L to;
};
void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class GroupMail : public Writing, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(GroupMail, ReachesTheUsersItNames) {
  const GroupCase& c = GetParam();
  AddArea({.number = 1, .name = "Local"});
  // Level 200 is above the 100 set for group mail in SetUp; at the starting level these addresses
  // would be taken for names.
  info_.UserInfo.Security = 200;
  // With the three users of SetUp the file now holds the levels 20, 20, 20, 50, 100 and 150 and
  // the groups 0, 0, 0, 3, 6 and 9, one user on each side of the limits in the table and one
  // exactly on 100.
  AddUser("Low Lou", 50, 3);
  AddUser("Mid Meg", 100, 6);
  AddUser("High Hal", 150, 9);
  // The return value is left aside, because one case is meant to reach nobody; the list of
  // addressees decides for all of them.
  Write(1, After(c.address));
  EXPECT_EQ(Addressees(1), c.to) << shown;
  std::set<std::string> msgIds;
  for (int32_t n : Numbers(1)) {
    EXPECT_EQ(Message(1, n).text, L{"Some text"});
    const std::string t = Text(1, n);
    msgIds.insert(t.substr(t.find("\x01MSGID:"), 27));
  }
  // A set drops duplicates, so its size equals the number of posts only if no two of them share an
  // identifier.
  EXPECT_EQ(msgIds.size(), c.to.size()) << "each post has a serial of its own";
}

// The signs read from the number's side: ">100" reaches the users whose level 100 is greater than,
// so 20 and 50, and "<100" reaches 150. "@5" compares groups in the other sense, taking 6 and 9
// but not 3.
INSTANTIATE_TEST_SUITE_P(
    Table, GroupMail,
    ::testing::Values(GroupCase{"equal to 100", "=100", {"Mid Meg"}},
                      GroupCase{"below 100", ">100", {"Anna Berg", "Bob Reader", "Carl Other", "Low Lou"}},
                      GroupCase{"above 100", "<100", {"High Hal"}},
                      GroupCase{"group above 5", "@5", {"Mid Meg", "High Hal"}},
                      GroupCase{"everybody", "@all",
                                {"Anna Berg", "Bob Reader", "Carl Other", "Low Lou", "Mid Meg", "High Hal"}},
                      GroupCase{"an at followed by A reaches nobody", "@Adam", {}}),
    NameFromCase());

TEST_F(Writing, AGroupAddressNeedsTheLevelAndALocalArea) {
  AddArea({.number = 1, .name = "Local"});
  AddArea({.number = 2, .name = "Echo", .kind = 2});
  // Below the level the address is a name the user check refuses.
  EXPECT_TRUE(Write(1, After("=20\rBob Reader")));
  // As a group address "=20" would have reached Anna, Bob and Carl, who all have level 20. A
  // single message to Bob shows that the first answer was refused and the second one taken.
  EXPECT_EQ(Addressees(1), L{"Bob Reader"});
  // In echomail it is posted as it stands, after the log line.
  info_.UserInfo.Security = 200;
  EXPECT_TRUE(Write(2, After("=20")));
  // Exactly one message, with the address itself as its addressee, shows that the address was not
  // spread over the users.
  EXPECT_EQ(Addressees(2), L{"=20"});
  EXPECT_NE(log().find("Groupmail attempt - aborted"), std::string::npos);
}

// ---- Carbon copies, forwards, the lines on top ----

TEST_F(Writing, CarbonCopiesCarryTheCarbonCopyLineOnce) {
  AddArea({.number = 1, .name = "Local"});
  info_.UserInfo.Security = 100;
  EnterMessageArgs e;
  e.CarbonCopies = true;
  // After the save, Y asks for copies, then come three names, and the empty answer ends the list.
  ASSERT_TRUE(Write(1, After("Bob Reader") + "YCarl Other\rAnna Berg\rAll\r\r", e));
  EXPECT_EQ(Addressees(1), (L{"Bob Reader", "Carl Other", "Anna Berg", "All"}));
  // The original stays without the line. Copies 2 to 4 carry it one time each, so the line added
  // for one copy does not pile up in the next.
  EXPECT_EQ(Message(1, 1).text, L{"Some text"});
  for (int32_t n : {2, 3, 4})
    EXPECT_EQ(Message(1, n).text, (L{"* Carbon copy, originally to: Bob Reader", "", "Some text"})) << n;
  // Four messages were stored, but the caller wrote one, and only that one is counted.
  EXPECT_EQ(info_.UserInfo.MsgsPosted.get(), 1);
}

TEST_F(Writing, AForwardStartsWithItsSevenLines) {
  AddArea({.number = 1, .name = "Local"});
  StringArrayObj lines(kWriterTextLines);
  // The text to forward is handed over in the lines, counted from 1, and LineCount tells the
  // writer how many of them are filled.
  lines.Put(1, "The forwarded text");
  EnterMessageArgs e;
  e.ReplyMode = e.ForwardMode = true;
  // In a forward this is not the addressee but the words that follow "Forwarding a message from
  // the" on the screen. The new addressee is typed by the caller.
  e.To = " a message of the local area \"Old\"";
  e.Subject = "Original subject";
  e.Lines = &lines;
  e.LineCount = 1;
  // QuotedTo supplies the name on the "From:" line of the heading, here the writer of the
  // forwarded message.
  e.QuotedTo = "Carl Other";
  e.DestAddress = "Bob Reader";
  e.DateTime = "03-05-24 19:05";
  e.AreaName = "Old";
  // No subject is typed, because the arguments bring one. The Y takes the forwarded text over, and
  // the empty line behind it ends the message with nothing added.
  ASSERT_TRUE(Write(1, "Bob Reader\rNNY\rS", e));
  const Posted p = Message(1, 1);
  EXPECT_EQ(p.subject, "Original subject");
  // Six lines of heading and a blank one stand before the text. Of "03-05-24 19:05" only the date
  // is kept.
  EXPECT_EQ(p.text, (L{" * Message originally:", "     From: Carl Other", "     To  : Bob Reader",
                       "     Date: 03-05-24", "     Area: \"Old\"", " * Forwarded by Anna Berg using Korvix/GUI 0.07",
                       "", "The forwarded text"}));
  EXPECT_NE(shown.find("Forwarding a message from the a message of the local area \"Old\""), std::string::npos)
      << shown;
}

TEST_F(Writing, AForwardToNameAndTheWarningGoOnTop) {
  AddArea({.number = 1, .name = "Local"});
  info_.UserInfo.ForwardTo = "Carl Other";
  EnterMessageArgs e;
  e.Warning = true;
  ASSERT_TRUE(Write(1, After("Bob Reader"), e));
  const Posted p = Message(1, 1);
  EXPECT_EQ(p.to, "Carl Other");
  // The warning comes first and the forwarding note second, each followed by a blank line of its
  // own, and the typed text comes last.
  EXPECT_EQ(p.text, (L{"!!! WARNING - THIS USER ENTERED AN INVALID PASSWORD !!!", "",
                       "* Automaticly forward for Bob Reader", "", "Some text"}));
}

TEST_F(Writing, AReplyQuotesEveryLineThatIsNotBlank) {
  AddArea({.number = 1, .name = "Local"});
  Post(1, {.from = "Bob Reader", .to = "Anna Berg", .subject = "Question",
           .text = "Are you there?\r\r > an older quote\r"});
  // The addressee and the subject come from the message answered, so the keys begin at the
  // options; the Y asks for the quote.
  TypeLater("NNYMy answer\r\rS");
  ASSERT_TRUE(ReplyToMessage(1, Area(1)));
  const Posted p = Message(1, 2);
  EXPECT_EQ(p.to, "Bob Reader");
  EXPECT_EQ(p.subject, "Question");
  // " BR> " is made of the initials of Bob Reader. The blank line stays blank, and the older quote
  // keeps its own mark behind the new one.
  EXPECT_EQ(p.text, (L{"Anna Berg was written to by Bob Reader at 19:05:", "", " BR> Are you there?", "",
                       " BR>  > an older quote", "My answer"}));
  // The new number is also written back into the message answered, and that link is what the
  // reader's "+" key follows.
  EXPECT_EQ(Header(1, 1)->GetFirstReply(), 2) << "the reply is linked";
}

TEST_F(Writing, TheBuiltInEditorQuotesFromTheMessageAnswered) {
  AddArea({.number = 1, .name = "Local"});
  Post(1, {.from = "Bob Reader", .to = "Anna Berg", .subject = "Question", .text = "Are you there?\r"});
  // The editor needs both settings: "internal" names the built-in one, and the bit in the caller's
  // attributes chooses the full-screen editor over line-by-line entry.
  config_.ExternalEditor = "internal";
  info_.UserInfo.Attribute = 1 << kUserAttrFsEditor;
  SetTerm(Term::Ansi);
  std::vector<std::string> scripts;
  ScreenScripts.RunScreenScript = [&](const ShortString& name, const std::vector<ShortString>&,
                                      const ScreenRecordHook&, ShortString&) {
    scripts.push_back(name.str());
    if (name == "EDITHDR /N") InOutObj->Write("`G1,4:", Trust::System);
    if (name == "EDITFTR /N") InOutObj->Write("`G1,20:", Trust::System);
    return true;
  };
  // Ctrl-Q opens the quote window. Two Ctrl-X go down past the quote header and the blank line to
  // the third line, " BR> Are you there?", and Enter takes it. The second Ctrl-Q closes the
  // window, Ctrl-X steps below the quoted line, and Ctrl-Z saves after "Yes.".
  TypeLater("NN\x11\x18\x18\r\x11\x18Yes.\x1a");
  ASSERT_TRUE(ReplyToMessage(1, Area(1)));
  // The script hook refers to the local list of names, so it has to be taken out before the test
  // ends.
  ResetScreenScripts();
  EXPECT_EQ(Message(1, 2).text, (L{" BR> Are you there?", "Yes."}));
  // The header and footer come a second time because the quote window covered part of the screen
  // and the editor draws it anew after closing it.
  EXPECT_EQ(scripts, (std::vector<std::string>{"EDITHDR /N", "EDITFTR /N", "EDITQTO 12 /N", "EDITHDR /N",
                                               "EDITFTR /N"}));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("msgtmp")));
}

TEST_F(Writing, AReplyToGatewayMailGoesToItsReplyToAddress) {
  AddArea({.number = 1, .name = "Netmail", .kind = 1});
  // The two kludges take over from the sender: the first gives the node and the name to answer to,
  // the second the internet address, which becomes a "To:" line at the top of the text.
  Post(1, {.from = "Bob Reader", .to = "Anna Berg", .subject = "From the net",
           .kludges = {"REPLYTO 2:280/5 UUCP", "REPLYADDR bob@example.org"}});
  TypeLater("NNNAnswer\r\rS");
  ASSERT_TRUE(ReplyToMessage(1, Area(1))) << Visible(Sent());
  MsgBasePtr b = Header(1, 2);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetTo(), "UUCP");
  NetAddress dest;
  b->GetDestAddress(dest);
  EXPECT_EQ((std::vector<int>{dest.Zone, dest.Net, dest.Node}), (std::vector<int>{2, 280, 5}));
  EXPECT_EQ(Message(1, 2).text, (L{"To: bob@example.org", "", "Answer"}));
}

TEST_F(Writing, AnOutsideEditorGetsTheHeaderAndTheLineAndGivesTheText) {
  AddArea({.number = 1, .name = "Local"});
  Post(1);
  // The script keeps a copy of msginf, because the writer removes both work files before the test
  // can look at them. It appends to msgtmp, the file the writer reads the text back from.
  dir_.write("editor.sh",
             "cp msginf msginf.seen\n"
             "echo \"$@\" > args.seen\n"
             "printf 'Outside text\\r\\nsecond line\\r\\n' >> msgtmp\n");
  config_.ExternalEditor = "sh editor.sh";
  config_.InactivityTimeout = 300;
  info_.UserInfo.Attribute = 1 << kUserAttrFsEditor;
  // The speed is held in tenths: 11520 appears as 115200 on the command line.
  info_.Speed = 11520;
  // More than a signed 16-bit number can hold, so the editor is given 32767, the largest that
  // fits.
  info_.MinutesLeft = 40000;
  modem_.ComPort = 2;
  // The caller's limits, read again after the program.
  dir_.write("limits.ra", std::string(reinterpret_cast<const char*>(&limits_), sizeof limits_));
  // The doors' runner, with the line of the call left to the test.
  std::string command;
  Hooks.RunExternalProgram = [&](const ShortString& c, bool mailer, bool wait, uint16_t& level, bool noReload) {
    command = c.str();
    ComObject* line = ComPortObj;
    // The line is hidden from the runner only while the program runs. It has to be put back
    // afterwards, since the writer goes on using it to talk to the caller.
    ComPortObj = nullptr;
    RunExternalProgram(c, mailer, wait, level, noReload);
    ComPortObj = line;
  };
  // The keys stop after the options: the text comes from the program, and no S is needed to save
  // it.
  ASSERT_TRUE(Write(1, "Bob Reader\rHi\rNN")) << shown;
  EXPECT_EQ(command, "sh editor.sh 2 115200 32767 300");
  EXPECT_EQ(dir_.read("args.seen"), "2 115200 32767 300\n");
  EXPECT_EQ(dir_.read("msginf.seen"), "Anna Berg\r\nBob Reader\r\nHi\r\n1\r\nLocal\r\nNO\r\n");
  EXPECT_EQ(Message(1, 2).text, (L{"Outside text", "second line"}));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("msgtmp")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("msginf")));
}

TEST_F(Writing, ThePostingCommandTakesItsAddresseeAndSubjectFromItsOptions) {
  AddArea({.number = 1, .name = "Local"});
  info_.UserInfo.MsgArea = 1;
  // No keys for addressee or subject: /T and /S supply them, with each underscore turned into a
  // space.
  TypeLater("NNSome text\r\rS");
  EnterMessageCmd("/M /T=Bob_Reader /S=Test_subject");
  EXPECT_EQ(Message(1, 1).to, "Bob Reader");
  EXPECT_EQ(Message(1, 1).subject, "Test subject");
}

// ---- Options ----

struct OptionCase {
  const char* name;
  uint8_t kind;
  uint8_t kinds;
  std::string keys;  // after the subject
  bool isPrivate, killSent = false, crash = false;
  // As the table shows, 0 sets kill/sent without asking, 1 leaves it off and 2 asks the caller.
  uint8_t killMode = 1;
  // From the first level on the crash question is asked; from the second the flag is set without a
  // question.
  uint16_t crashSec = 100, crashAuto = 200;
};
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class Options : public Writing, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(Options, FollowTheAreaAndTheLevels) {
  const OptionCase& c = GetParam();
  AddArea({.number = 1, .name = "Area", .kind = c.kind, .kinds = c.kinds});
  config_.NetmailKillSent = c.killMode;
  config_.NetmailCrashSec = c.crashSec;
  config_.NetmailCrashAuto = c.crashAuto;
  // Netmail asks for a node address between the addressee and the subject, so only kind 1 gets
  // these keys.
  const std::string address = c.kind == 1 ? "2:280/5\r" : "";
  // The N declines to change the subject, and the case's own keys follow directly. Where a case
  // has none, an unexpected question would eat the first letter of the text.
  ASSERT_TRUE(Write(1, "Bob Reader\r" + address + "Hi\rN" + c.keys + "Some text\r\rS")) << shown;
  const Posted p = Message(1, number);
  EXPECT_EQ(p.isPrivate, c.isPrivate);
  EXPECT_EQ(p.killSent, c.killSent);
  EXPECT_EQ(p.crash, c.crash);
}

// The crash cases work around the caller's level: 30 is above it, so there is no question; 10 is
// below it, so Y is asked for; and with the second level at 20 the flag is set with no key typed.
INSTANTIATE_TEST_SUITE_P(
    Table, Options,
    ::testing::Values(OptionCase{"asked where both kinds are taken", 0, 0, "Y", true},
                      OptionCase{"private only sets it", 0, 1, "", true},
                      OptionCase{"public only clears it", 0, 2, "", false},
                      OptionCase{"netmail kill sent always", 1, 2, "", false, true, false, 0},
                      OptionCase{"netmail kill sent never", 1, 2, "", false, false, false, 1},
                      OptionCase{"netmail kill sent asked", 1, 2, "Y", false, true, false, 2},
                      OptionCase{"crash below its level", 1, 2, "", false, false, false, 1, 30, 200},
                      OptionCase{"crash asked", 1, 2, "Y", false, false, true, 1, 10, 200},
                      OptionCase{"crash set without asking", 1, 2, "", false, false, true, 1, 10, 20}),
    NameFromCase());

// The uploads the transfers take for the writer: files attached into a
// directory of their own (its name the subject), and a text that replaces
// the editors.
TEST_F(Writing, AttachedFilesGoIntoAnAttachDirectoryThatBecomesTheSubject) {
  AddArea({.number = 1, .name = "Local", .attr = 1 << kMsgAttrFileAttach});
  std::filesystem::create_directories(dir_.file("attach"));
  config_.AttachPath = (dir_.file("attach") + "/").c_str();
  // The hook reads this variable anew at each call, so setting it to 0 later lets the same hook
  // report that nothing arrived.
  int32_t received = 1;
  std::string given;
  Hooks.ReceiveAttachedFiles = [&](const ShortString& dir) {
    given = dir.str();
    return received;
  };
  EnterMessageArgs e;
  e.AttachAllowed = true;
  ASSERT_TRUE(Write(1, After("bob reader") + "Y", e));
  MsgBasePtr b = Header(1, 1);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->IsFileAttach());
  // The writer makes up the directory name, so the test compares with what the hook was given and
  // not with a fixed name.
  EXPECT_EQ(b->GetSubject().str(), given);
  EXPECT_TRUE(std::filesystem::is_directory(HostPathOf(ShortString(given)).str()));
  EXPECT_NE(log().find("Following message has files attached:"), std::string::npos);
  // Nothing came: the directory goes and the message keeps its subject.
  received = 0;
  ASSERT_TRUE(Write(1, After("bob reader") + "Y", e));
  b = Header(1, 2);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->IsFileAttach());
  EXPECT_EQ(b->GetSubject().str(), "Hi");
  // The second call has overwritten the name, so this checks the directory made for the message
  // whose upload failed, not that of the first.
  EXPECT_FALSE(std::filesystem::exists(HostPathOf(ShortString(given)).str()));
  EXPECT_NE(log().find("Did not receive any attaches, directory removed"), std::string::npos);
  Hooks.ReceiveAttachedFiles = nullptr;
}

TEST_F(Writing, AnUploadedTextIsTheMessageAndNoEditorRuns) {
  AddArea({.number = 1, .name = "Local"});
  config_.AllowMsgUpload = true;
  info_.Speed = 11520;
  // Stands in for the transfer by leaving the text in msgtmp, the same work file an outside editor
  // would fill.
  Hooks.UploadMessageText = [&] {
    dir_.write("msgtmp", "Sent with Zmodem\r\nSecond line\r\n");
    return true;
  };
  // The last Y accepts the upload. No text and no S follow, because the uploaded file is saved as
  // it is.
  ASSERT_TRUE(Write(1, "bob reader\rHi\rNNY"));
  EXPECT_EQ(Message(1, 1).text, (L{"Sent with Zmodem", "Second line"}));
  EXPECT_EQ(shown.find("an empty line ends the text"), std::string::npos) << shown;
  Hooks.UploadMessageText = nullptr;
}

TEST_F(Writing, AReturnReceiptIsOfferedInLocalAreasFromItsLevel) {
  AddArea({.number = 1, .name = "Local"});
  // Lowered from the 1000 of SetUp to a level the caller has, which brings up the question the Y
  // answers.
  config_.ReceiptSecurity = 20;
  ASSERT_TRUE(Write(1, After("Bob Reader") + "Y"));
  EXPECT_TRUE(Message(1, 1).receipt);
  // No answer is typed here, so a receipt question would leave the writer waiting and fail inside
  // Write.
  ASSERT_TRUE(Write(1, After("All")));
  EXPECT_FALSE(Message(1, 2).receipt) << "not asked for a message to all";
}

}  // namespace
}  // namespace korvix::test
