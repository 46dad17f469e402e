// Reading one message: what each key of the message bar answers over an
// area with a thread and a gap, in both formats; who may delete; the pipe
// colours and that nothing else in a message acts; kludges; marking read,
// return receipts and last-read pointers; the attached files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "messaging/message_reader.h"
#include "messaging/message_writing_hooks.h"
#include "terminal/interpreter.h"
#include "tests/messaging/message_area_fixture.h"
#include "tests/support/sample_user.h"
#include "tests/support/test_names.h"

namespace korvix::test {
namespace {

// Runs ReadMessage with scripted keys over message bases the tests build themselves, and judges it
// by its result code, the number it wants read next and the text the caller saw. A test sets the
// caller's level and the hooks, adds areas, posts messages, and then calls Read, which queues the
// keys before ReadMessage starts to ask for them and gathers the answers here. What a read leaves
// behind is checked in the bases, the user file and on disk. The hook tables, ShowKludges and the
// caller's record are shared with the code under test, so they have to be set before the read they
// should affect. Where a key should be passed over, a later key of the bar ends the read.
struct Reading {
  uint8_t result = 0;
  int32_t next = 0;
  std::string shown;
};

class Reader : public MessageAreaTest {
 protected:
  // ShowKludges and MessageWriting are globals that outlive a test. The empty table also sets the
  // starting point the bar tests count on: with no writer in it, reply and enter are not offered.
  void SetUp() override {
    MessageAreaTest::SetUp();
    ShowKludges = false;
    MessageWriting = MessageWritingHookTable{};
  }
  // WriterThere puts a lambda holding this fixture's address into the global table, so the table
  // is emptied before the fixture goes. The base class is torn down last, in the reverse order of
  // SetUp.
  void TearDown() override {
    MessageWriting = MessageWritingHookTable{};
    ShowKludges = false;
    MessageAreaTest::TearDown();
  }

  // Message N of the area read with the caller typing Keys.
  Reading Read(uint16_t area, int32_t n, const std::string& keys, bool interactive = true, bool quiet = false) {
    // Marks where the output stands now, so that a second read in the same test is not judged by
    // text the first one sent.
    const size_t mark = com_.sent.size();
    TypeLater(keys);
    Reading r;
    // A fresh state byte for each read: nothing ReadMessage leaves in it is carried into the next
    // one.
    uint8_t state = 0;
    r.result = ReadMessage(area, n, interactive, state, r.next, quiet);
    r.shown = Visible(Sent(mark));
    // Checked on each read made through here, so a way out of ReadMessage that leaves a filter
    // installed fails in the test that took it.
    EXPECT_EQ(OutputCharHook, &NoOutputFilter) << "the default hook is back";
    return r;
  }

  // Having an EnterMessage entry in the table is what brings reply and enter into the bar; the
  // answer false means that nothing was posted.
  void WriterThere() {
    MessageWriting.EnterMessage = [this](EnterMessageArgs& a) {
      written.push_back(a.AreaRecNo);
      return false;
    };
  }
  std::vector<uint16_t> written;
};

// ---- The bar's keys over a thread ----

// The area: 1 alone; 2 whose first reply is 3; 3 answering 2 with 5 as the
// next reply to 2 (JAM only); 4 deleted; 5 answering 2; 6 with only a next
// reply, 7 (JAM only); 7 with a first and a next reply but no parent.
struct BarCase {
  const char* name;
  int32_t msg;
  const char* keys;
  uint8_t result;
  // Reading starts its number at 0, so the -1 expected here for keys that jump nowhere has to be
  // written by ReadMessage itself.
  int32_t next = -1;
  bool jamOnly = false;
};

// googletest finds PrintTo through the type's namespace and prints the case's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

class MessageBar : public Reader, public ::testing::WithParamInterface<std::tuple<BarCase, bool>> {
 protected:
  // The order of the posts gives the numbers 1 to 7, and the links are written as those numbers,
  // so a post put in between would shift the thread under every case. Message 4 is deleted only
  // after the rest are in place, which leaves a real gap between 3 and 5.
  void SetUp() override {
    Reader::SetUp();
    const bool jam = std::get<1>(GetParam());
    AddArea({.number = 1, .name = "Thread", .jam = jam});
    Post(1);
    Post(1, {.firstReply = 3});
    Post(1, {.replyTo = 2, .nextReply = 5});
    Post(1);
    Post(1, {.replyTo = 2});
    Post(1, {.nextReply = 7});
    Post(1, {.firstReply = 2, .nextReply = 3});
    Delete(1, 4);
  }
};

TEST_P(MessageBar, EachKeyAnswersItsResult) {
  const BarCase& c = std::get<0>(GetParam());
  // For example, "+" on message 2 follows its first reply and gives kReadGoTo with 3, while "-" on
  // message 5 follows its parent and gives kReadGoTo with 2.
  const Reading r = Read(1, c.msg, c.keys);
  EXPECT_EQ(r.result, c.result) << r.shown;
  EXPECT_EQ(r.next, c.next);
}

// Every case in a JAM base; in a Hudson base, which keeps no next reply,
// the others.
std::vector<std::tuple<BarCase, bool>> BarCases() {
  // A trailing Q proves that the keys before it were passed over. With "-Q" on message 2, a bar
  // that took the minus would answer kReadGoTo and the Q would stay unread; kReadQuit means that
  // the read was still waiting.
  const BarCase cases[] = {
      BarCase{"again", 1, "A", kReadAgain}, BarCase{"next", 1, "N", kReadNext},
      BarCase{"Enter is next", 1, "\r", kReadNext}, BarCase{"previous", 1, "P", kReadPrevious},
      BarCase{"quit", 1, "Q", kReadQuit},
      BarCase{"no writer: reply and enter wait for a key of the bar", 1, "REQ", kReadQuit},
      BarCase{"plus to the first reply", 2, "+", kReadGoTo, 3},
      BarCase{"minus without a parent waits", 2, "-Q", kReadQuit},
      BarCase{"minus to the parent", 3, "-", kReadGoTo, 2},
      BarCase{"plus to the next reply", 3, "+", kReadGoTo, 5, true},
      BarCase{"minus from a later reply", 5, "-", kReadGoTo, 2},
      BarCase{"plus with no reply waits", 5, "+Q", kReadQuit},
      BarCase{"plus with only a next reply", 6, "+", kReadGoTo, 7, true},
      BarCase{"no parent with two replies offers neither", 7, "+-Q", kReadQuit, -1, true},
      BarCase{"delete is not offered to a stranger", 1, "DQ", kReadQuit},
      BarCase{"sysop keys are not offered to a caller", 1, "!=UQ", kReadQuit}};
  std::vector<std::tuple<BarCase, bool>> out;
  // Sixteen cases, three of them for JAM only, make 13 Hudson tests and 16 JAM tests, 29 in all.
  for (bool jam : {false, true})
    for (const BarCase& c : cases)
      if (jam || !c.jamOnly) out.emplace_back(c, jam);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Thread, MessageBar, ::testing::ValuesIn(BarCases()),
    [](const ::testing::TestParamInfo<std::tuple<BarCase, bool>>& info) {
      // Test names within a suite must be unique, and most cases run in both formats, so the
      // format becomes part of the name.
      return TestNameOf(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Jam" : "Hudson");
    });

TEST_F(Reader, KindsDecideWhetherReplyAndEnterAreOffered) {
  WriterThere();
  AddArea({.number = 1, .name = "Open"});
  AddArea({.number = 2, .name = "Read only", .kinds = 3});
  AddArea({.number = 3, .name = "No replies", .kinds = 4});
  for (uint16_t a : {1, 2, 3}) Post(a);
  EXPECT_EQ(Read(1, 1, "R").result, kReadReply);
  EXPECT_EQ(Read(1, 1, "E").result, kReadEnter);
  const Reading readOnly = Read(2, 1, "REQ");
  EXPECT_EQ(readOnly.result, kReadQuit);
  EXPECT_EQ(readOnly.shown.find("(R)eply"), std::string::npos) << readOnly.shown;
  EXPECT_EQ(readOnly.shown.find("(E)nter"), std::string::npos);
  // Of "RE" the R is passed over and the E answers, so one read shows both that kinds 4 refuses
  // replies and that it still takes new messages.
  EXPECT_EQ(Read(3, 1, "RE").result, kReadEnter);
  EXPECT_NE(Read(1, 1, "Q").shown.find("(A)gain, (N)ext, (P)revious, (R)eply, (E)nter new, (Q)uit: "),
            std::string::npos);
}

// ---- Who may delete ----

struct DeleteCase {
  const char* name;
  uint8_t kind;
  bool bit6;
  bool sysop;
  const char* from;
  const char* to;
  bool sent;
  bool allowed;
};

void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class Deleting : public Reader, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(Deleting, TheDeleteKeyIsOfferedToWhomTheAreaAllows) {
  const DeleteCase& c = GetParam();
  // The two levels decide whether the caller counts as sysop of the area: 20 is within the
  // caller's reach and 255 is not. Without this the sysop's right to delete would hide what the
  // other rules allow.
  AddArea({.number = 1, .name = "Area", .kind = c.kind, .attr = static_cast<uint8_t>(c.bit6 ? 0x40 : 0),
           .sysopSecurity = static_cast<uint16_t>(c.sysop ? 20 : 255)});
  Post(1, {.from = c.from, .to = c.to, .sent = c.sent});
  const Reading r = Read(1, 1, "DQ");
  // D is typed first and ends the read where it is offered; elsewhere it is ignored and the Q
  // behind it answers.
  EXPECT_EQ(r.result, c.allowed ? kReadDelete : kReadQuit) << r.shown;
}

// The two echomail sender cases differ only in the sent flag, which takes the right away. The
// addressee may delete in local and netmail areas but not in echomail, and "ANNA BERG" shows that
// names are compared without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Permissions, Deleting,
    ::testing::Values(DeleteCase{"area sysop anywhere", 2, false, true, "Bob", "All", true, true},
                      DeleteCase{"without bit 6 nobody else", 0, false, false, "Anna Berg", "All", false, false},
                      DeleteCase{"local: the sender", 0, true, false, "Anna Berg", "Bob", false, true},
                      DeleteCase{"local: the addressee", 0, true, false, "Bob", "ANNA BERG", false, true},
                      DeleteCase{"netmail: the addressee", 1, true, false, "Bob", "Anna Berg", true, true},
                      DeleteCase{"local: a stranger", 0, true, false, "Bob", "Carl", false, false},
                      DeleteCase{"echomail: the sender before it was sent", 2, true, false, "Anna Berg", "All",
                                 false, true},
                      DeleteCase{"echomail: the sender once sent", 2, true, false, "Anna Berg", "All", true, false},
                      DeleteCase{"echomail: the addressee", 2, true, false, "Bob", "Anna Berg", false, false}),
    NameFromCase());

// ---- What the text may do ----

struct PipeCase {
  const char* name;
  const char* text;
  // "{12}" is a placeholder for the colour change; the test puts the terminal's own code in its
  // place before comparing.
  std::string out;
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }

class PipeColours : public Reader, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(PipeColours, TwoDigitsAfterAPipeAreAColourAndNothingElse) {
  SetTerm(Term::Ansi);
  // The filter is installed by hand, because this test writes straight to the output without
  // ReadMessage, and it is taken out again right after the text.
  OutputCharHook = MsgPipeColorFilter;
  const std::string out = Out(GetParam().text, Trust::Literal);
  RestoreOutputFilter();
  std::string want = GetParam().out;
  const size_t colour = want.find("{12}");
  // The terminal object gives the wanted colour code, so the case table holds no escape sequences.
  // The 4 is the length of "{12}".
  if (colour != std::string::npos) want.replace(colour, 4, InOutObj->ColorCode(12, false).str());
  EXPECT_EQ(out, want);
}

// In "a|1" the second digit does not come, so the pipe and the digit must still appear, in their
// places, before the line end. In "||12" the first pipe keeps the second from starting a colour,
// and all four characters stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Reader, PipeColours,
    ::testing::Values(PipeCase{"a pipe and one digit before the line end", "a|1\r", "a|1\r"},
                      PipeCase{"two digits", "|12x", "{12}x"},
                      PipeCase{"a doubled pipe", "||12", "||12"},
                      PipeCase{"no digits, a pipe before the line end", "|ab|\r\n", "|ab|\r\n"}),
    NameFromCase());

TEST_F(Reader, NothingInAMessageActsButItsPipeColours) {
  bool ran = false, shownFile = false;
  // Both hooks only raise a flag, so a code in the text that reached them would show up below
  // without starting a program or looking for a file.
  Hooks.RunExternalProgram = [&](const ShortString&, bool, bool, uint16_t&, bool) { ran = true; };
  Hooks.DisplayFile = [&](const ShortString&, const CharSet&) -> uint8_t {
    shownFile = true;
    return 0;
  };
  // Switched on so that the Ctrl-X line is harmless because it stands in a message, and not merely
  // because the codes are off.
  CtrlXCodesOn = true;
  AddArea({.number = 1, .name = "Local", .jam = false});
  Post(1, {.text = "End \x0bX now\rRun \x18/bin/true|\rShow \x0b!GOODBYE|\r`A12:red`` and x\x01y\r"
                   "\x01" "KLUDGE: hidden\rlast\r"});
  const Reading r = Read(1, 1, "Q");
  EXPECT_FALSE(SessionEnded);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(shownFile);
  // A Ctrl-A inside a line comes out as "@", while one at the start of a line makes the line a
  // kludge and hides it.
  EXPECT_NE(r.shown.find("`A12:red`` and x@y"), std::string::npos) << r.shown;
  EXPECT_NE(r.shown.find("Run /bin/true|"), std::string::npos) << r.shown;
  EXPECT_EQ(r.shown.find("KLUDGE"), std::string::npos) << "kludges are hidden";
  EXPECT_NE(r.shown.find("last"), std::string::npos);
}

TEST_F(Reader, TheAreaSysopShowsKludgesWithTheExclamationMark) {
  // Level 255 makes the caller sysop of an area added with the fixture's own levels, which brings
  // the extra keys into the bar.
  info_.UserInfo.Security = 255;
  AddArea({.number = 1, .name = "Echo", .kind = 2});
  Post(1, {.text = "Body\r", .kludges = {"MSGID: 2:999/1 12345678"}});
  const Reading before = Read(1, 1, "!");
  EXPECT_EQ(before.result, kReadAgain);
  EXPECT_EQ(before.shown.find("MSGID"), std::string::npos);
  EXPECT_NE(before.shown.find("(!U=)"), std::string::npos) << "no header editor, export or forward yet";
  EXPECT_TRUE(ShowKludges);
  // The first read only switched the flag, after its text had been shown, so the kludge appears
  // from the next read on.
  EXPECT_NE(Read(1, 1, "Q").shown.find("MSGID: 2:999/1 12345678"), std::string::npos);
}

TEST_F(Reader, TheAreaSysopMarksUnreceivedAndSetsTheSendersLevel) {
  info_.UserInfo.Security = 255;
  UsersRecord bob = SampleUser("Bob Reader");
  bob.Security = 20;
  // Bob is written as user record 0, the same record that is read back at the end.
  WriteUser(0, bob);
  AddArea({.number = 1, .name = "Local"});
  Post(1, {.from = "Bob Reader", .to = "Anna Berg", .received = true});
  EXPECT_EQ(Read(1, 1, "=").result, kReadNext);
  // This stands before the second read, because reading mail addressed to the caller marks it
  // received again.
  EXPECT_FALSE(Header(1, 1)->IsReceived());
  const Reading level = Read(1, 1, "U50\r\r");
  EXPECT_EQ(level.result, kReadAgain);
  EXPECT_NE(level.shown.find("New security level for Bob Reader (20): "), std::string::npos) << level.shown;
  UsersRecord back;
  // The level is taken from the user file and not from the copy above, which proves that it was
  // stored.
  ASSERT_TRUE(ReadUser(0, back, false));
  EXPECT_EQ(back.Security, 50);
}

TEST_F(Reader, AStoppedTextGetsTheBarAtOnceAndAfterEveryLine) {
  AddArea({.number = 1, .name = "Local"});
  std::string text;
  for (int i = 1; i <= 6; ++i) text += "Line " + std::to_string(i) + "\r";
  Post(1, {.text = text});
  info_.UserInfo.Security = 255;
  // This S is already waiting on the line when the text starts and stops it; the keys given to
  // Read are for the bars that follow.
  com_.Feed("S");
  // "!" is no key of the bar: the text goes on, with the bar after each line.
  const Reading r = Read(1, 1, "!!N");
  EXPECT_EQ(r.result, kReadNext);
  size_t bars = 0;
  for (size_t p = r.shown.find("(Q)uit: "); p != std::string::npos; p = r.shown.find("(Q)uit: ", p + 1)) ++bars;
  // The stop brings the first bar, each of the two "!" lets a line through with a bar behind it,
  // and the third bar gets the N.
  EXPECT_EQ(bars, 3u) << r.shown;
}

TEST_F(Reader, TheFullScreenViewerScrollsItsTextAreaForAnAvatarCaller) {
  SetTerm(Term::Avatar);
  info_.UserInfo.Attribute2 = 1 << 2;  // the full-screen viewer
  info_.UserInfo.ScreenLength = 12;
  AddArea({.number = 1, .name = "Local"});
  std::string text;
  for (int i = 1; i <= 12; ++i) text += "Line " + std::to_string(i) + "\r";
  Post(1, {.text = text});
  // ReadMessage is called directly here because Read keeps only the visible text, and the scroll
  // command has to be looked for in the raw bytes.
  const size_t mark = com_.sent.size();
  TypeLater(" N");
  uint8_t state = 0;
  int32_t next = 0;
  EXPECT_EQ(ReadMessage(1, 1, true, state, next, false), kReadNext);
  const std::string sent = Sent(mark);
  // Ctrl-V Ctrl-J: one line up in rows HeaderLines to the screen's end.
  const std::string scroll = std::string("\x16\x0a\x01") + static_cast<char>(HeaderLines) + "\x01\x0c\x50";
  EXPECT_NE(sent.find(scroll), std::string::npos);
  EXPECT_NE(Visible(sent).find("Line 12"), std::string::npos);
}

// ---- Read, received, receipts, last read ----

TEST_F(Reader, ReadMailIsReceivedAndTheLastReadPointerMovesUnlessQuiet) {
  // The second round starts over with empty bases and an empty area list, so that its posts are
  // numbered 1 and 2 again and no last-read pointer of the JAM round is left.
  for (bool jam : {true, false}) {
    SCOPED_TRACE(jam ? "JAM" : "Hudson");
    areas_.clear();
    std::filesystem::remove_all(dir_.file("msg"));
    std::filesystem::remove_all(dir_.file("jam"));
    std::filesystem::create_directories(dir_.file("msg"));
    AddArea({.number = 1, .name = "Local", .jam = jam});
    Post(1, {.to = "Ladybird"});
    Post(1, {.to = "Bob"});
    EXPECT_EQ(Read(1, 1, "N", true, true).result, kReadNext);
    EXPECT_TRUE(Header(1, 1)->IsReceived()) << "the handle is the caller too";
    // The user is named twice, by record 0 and by the checksum of the name, because a Hudson base
    // files the pointer under the record number and a JAM base under the name.
    EXPECT_EQ(OpenArea(1)->GetLastRead(0, JamNameCrc("Anna Berg")), 0) << "quiet";
    Read(1, 2, "", false);
    EXPECT_FALSE(Header(1, 2)->IsReceived());
    EXPECT_EQ(OpenArea(1)->GetLastRead(0, JamNameCrc("Anna Berg")), 2) << "a continuous read counts";
    // Going back to message 1 after 2 must leave the pointer at 2, or the messages in between
    // would count as new again.
    Read(1, 1, "N");
    EXPECT_EQ(OpenArea(1)->GetLastRead(0, JamNameCrc("Anna Berg")), 2) << "never back";
  }
}

TEST_F(Reader, AReturnReceiptGoesToTheSenderOutsideEchomail) {
  config_.ReceiptSecurity = 20;
  config_.NetmailReceipts = true;
  AddArea({.number = 1, .name = "Local"});
  AddArea({.number = 2, .name = "Netmail", .kind = 1, .jam = false});
  AddArea({.number = 3, .name = "Echo", .kind = 2});
  // Each area gets one post, number 1, so a receipt written by the reads below can be looked for
  // as number 2.
  for (uint16_t a : {1, 2, 3}) Post(a, {.from = "Bob", .to = "Anna Berg", .receiptRequest = true, .orig = {1, 2, 3, 0}});
  for (uint16_t a : {1, 2, 3}) Read(a, 1, "N");
  MsgBasePtr local = Header(1, 2);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->GetTo(), "Bob");
  EXPECT_EQ(local->GetSubject(), "Return receipt confirmation");
  EXPECT_TRUE(local->IsPrivate());
  EXPECT_NE(Text(1, 2).find("Confirmation receipt|To   : Anna Berg|Date : 03-05-24 19:05|"), std::string::npos)
      << Text(1, 2);
  MsgBasePtr net = Header(2, 2);
  ASSERT_TRUE(net);
  NetAddress d;
  net->GetDestAddress(d);
  EXPECT_EQ(d, (NetAddress{1, 2, 3, 0})) << "to where the message came from";
  EXPECT_EQ(Numbers(3), std::vector<int32_t>{1}) << "no receipt into an echomail area";
  Read(1, 1, "N");
  // The two are the message and its receipt; reading the message again must not add a third.
  EXPECT_EQ(Numbers(1).size(), 2u) << "one receipt only";
}

// ---- Attached files ----

TEST_F(Reader, AttachedFilesComeOnlyFromInsideTheAttachPath) {
  config_.AttachPath = (dir_.path() + "/attach/").c_str();
  dir_.write("attach/00000001/file.zip", "zip");
  dir_.write("elsewhere/keep.txt", "keep");
  std::vector<std::string> sent;
  // Stands in for the transfer: it notes the directory it was given and reports one file, so the
  // size of the list tells how often something was sent.
  Hooks.SendAttachedFiles = [&](const ShortString& d) {
    sent.push_back(d.str());
    return int32_t{1};
  };
  AddArea({.number = 1, .name = "Local", .attr = 0x04});
  Post(1, {.from = "Bob", .to = "Anna Berg", .subject = dir_.path() + "/attach/00000001/", .fileAttach = true});
  // This path begins with the attach path but leaves it through "..", so comparing only the
  // beginnings of the two paths would let it pass.
  Post(1, {.from = "Bob", .to = "Anna Berg", .subject = dir_.path() + "/attach/../elsewhere/", .fileAttach = true});
  // F sends the files and Y agrees to erase them; with the files gone, the message must lose its
  // attach flag as well.
  EXPECT_EQ(Read(1, 1, "FY").result, kReadAgain);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(dir_.exists("attach/00000001/file.zip")) << "erased at the addressee's word";
  EXPECT_FALSE(Header(1, 1)->IsFileAttach());
  const Reading outside = Read(1, 2, "F\r");
  EXPECT_EQ(sent.size(), 1u) << "nothing is sent from outside the attach path";
  EXPECT_TRUE(dir_.exists("elsewhere/keep.txt"));
  EXPECT_NE(outside.shown.find("The files attached to this message are gone."), std::string::npos);
  // The hook refers to a local list, so it may not outlast the test. Without it the bar has
  // nothing to send with, and in "FQ" the F is passed over.
  Hooks.SendAttachedFiles = nullptr;
  Post(1, {.subject = "x", .fileAttach = true});
  EXPECT_EQ(Read(1, 3, "FQ").shown.find("(F)iles"), std::string::npos) << "no transfers, no attach key";
}

}  // namespace
}  // namespace korvix::test
