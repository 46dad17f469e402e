// The Hudson base against the bytes of its files: a post, seeking over other
// boards and deletions, the mail search, last-read records, the checks of
// the five files and what the next writer does after a writer stopped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/fileobj.h"
#include "messaging/hudson_base.h"
#include "messaging/hudson_records.h"
#include "messaging/msgbase_write_steps.h"
#include "tests/messaging/msgbase_fixture.h"
#include "tests/support/test_names.h"

namespace korvix::test {
namespace {

// Builds the stored form of a length-prefixed string field: one length byte, the characters, then
// zeros up to cap. The result is cap + 1 bytes only while s fits in cap; a longer s would make it
// grow. PStrBytes("All", 35) is the byte 3, "All" and 32 zeros, 36 bytes in all.
std::string PStrBytes(const std::string& s, size_t cap) {
  std::string r(cap + 1, '\0');
  r[0] = static_cast<char>(s.size());
  r.replace(1, s.size(), s);
  return r;
}

// Tests may hold several handles on the same files at once, which lets one handle act as another
// node or another board.
class HudsonBaseTest : public MsgBaseTest {
 protected:
  // Each call opens a further handle, even for a board that is already open. The reference stays
  // good when others_ grows, because only the pointers move, but it dies with others_.clear().
  HudsonMessageBase& Hudson(int board = 1) {
    others_.emplace_back();
    EXPECT_TRUE(OpenOrCreateMsgBase(others_.back(), HudsonId(board)));
    return static_cast<HudsonMessageBase&>(*others_.back());
  }
  // Lists what a caller can reach on the handle's board, in seek order. The walk ends with a
  // failed seek, so a test has to seek again before it uses the current message.
  std::vector<int32_t> Numbers(MessageBase& b) {
    std::vector<int32_t> n;
    for (b.SeekFirst(1); b.SeekSucceeded(); b.SeekNext()) {
      b.ReadHeader();
      n.push_back(b.GetNumber());
    }
    return n;
  }
  void TearDown() override {
    // The handles go first, so none of these bases is still open while the base fixture tears
    // down.
    others_.clear();
    MsgBaseTest::TearDown();
  }
  std::vector<MsgBasePtr> others_;
};

TEST_F(HudsonBaseTest, EmptyDirectoryGetsTheFiveFiles) {
  MsgBasePtr b;
  ASSERT_TRUE(OpenMsgBase(b, HudsonId(1)));  // the Hudson base makes itself
  for (const char* f : {"msghdr.bbs", "msgtxt.bbs", "msgidx.bbs", "msgtoidx.bbs"})
    EXPECT_EQ(Bytes(std::string("hudson/") + f), "") << f;
  std::string info = Bytes("hudson/msginfo.bbs");
  ASSERT_EQ(info.size(), 406u);
  // Three words (LowMsg, HighMsg, TotalMsgs) and 200 board counters of two bytes make 6 + 400 =
  // 406. LowMsg starts at 1 even though there is no message yet.
  EXPECT_EQ(info, std::string("\x01", 1) + std::string(405, '\0'));
  EXPECT_EQ(b->GetHighestNumber(), 0);
  EXPECT_EQ(b->FindLastNumber(), 0);
}

TEST_F(HudsonBaseTest, PostIsStoredAsTheFormatSays) {
  HudsonMessageBase& b = Hudson(7);
  b.StartNewMessage();
  b.SetMailType(MailType::Echomail);
  b.SetMarkForExport(true);
  b.SetOrigAddress({2, 999, 1, 0});
  b.SetFrom("Jane Caller");
  b.SetTo("All");
  b.SetSubject("Hello");
  b.SetDate("03/05/24");  // "-" is put in
  b.SetTime("9:05");
  b.SetLocal(true);
  b.WriteText("Hi");  // the base ends it with a CR
  ASSERT_EQ(b.WriteMessage(), 0);
  EXPECT_EQ(b.GetNumber(), 1);

  std::string hdr = Bytes("hudson/msghdr.bbs");
  ASSERT_EQ(hdr.size(), 187u);
  // Starting from zeros also checks the fields not set below: a stray byte anywhere in the 187
  // fails the comparison.
  std::string expected(187, '\0');
  expected[0] = 1;                                 // MsgNum
  expected[10] = 1;                                // NumBlocks
  // Words are stored low byte first: 999 is 0x03E7, so 0xE7 comes before 0x03.
  expected[16] = static_cast<char>(999 & 0xFF);    // OrigNet
  expected[17] = static_cast<char>(999 >> 8);
  expected[18] = 1;                                // OrigNode
  expected[21] = 2;                                // OrigZone
  expected[24] = static_cast<char>(kHudMsgLocal | kHudMsgEchoPending);
  expected[26] = 7;                                // Board
  // The string fields follow each other without gaps, each one byte longer than its capacity: 27 +
  // 6 = 33, 33 + 9 = 42, 42 + 36 = 78, 78 + 36 = 114, 114 + 73 = 187.
  expected.replace(27, 6, PStrBytes("09:05", 5));  // padded with "0", ":" set
  expected.replace(33, 9, PStrBytes("03-05-24", 8));
  expected.replace(42, 36, PStrBytes("All", 35));
  expected.replace(78, 36, PStrBytes("Jane Caller", 35));
  expected.replace(114, 73, PStrBytes("Hello", 72));
  EXPECT_EQ(hdr, expected);
  // A text block is 256 bytes, a length byte and up to 255 characters. The three characters here
  // fill one block, which is why NumBlocks is 1.
  EXPECT_EQ(Bytes("hudson/msgtxt.bbs"), PStrBytes("Hi\r", 255));
  // An index record is the message number as a word and then the board.
  EXPECT_EQ(Bytes("hudson/msgidx.bbs"), std::string("\x01\x00\x07", 3));
  EXPECT_EQ(Bytes("hudson/msgtoidx.bbs"), PStrBytes("All", 35));
  std::string info = Bytes("hudson/msginfo.bbs");
  EXPECT_EQ(Le16(info, 0), 1);        // LowMsg
  EXPECT_EQ(Le16(info, 2), 1);        // HighMsg
  EXPECT_EQ(Le16(info, 4), 1);        // TotalMsgs
  // Boards count from 1, so the counter of board 7 is the seventh word behind the three leading
  // ones, at offset 18.
  EXPECT_EQ(Le16(info, 6 + 2 * 6), 1);  // ActiveMsgs of board 7
  // The word is 0 although the message number is 1: the list of waiting echomail names the header
  // record, counted from 0.
  EXPECT_EQ(Bytes("hudson/echomail.bbs"), std::string("\x00\x00", 2));
}

TEST_F(HudsonBaseTest, SeekPassesOtherBoardsAndDeletedMessages) {
  HudsonMessageBase& one = Hudson(1);
  HudsonMessageBase& two = Hudson(2);
  // Both boards share one set of files and one run of numbers, so posting in turn gives board 2
  // the numbers 2, 4 and 6.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(Post(i % 2 ? two : one), 0);  // 1,3,5 on board 1
  one.SeekFirst(3);
  one.ReadHeader();
  one.DeleteMessage();
  EXPECT_EQ(Numbers(one), (std::vector<int32_t>{1, 5}));
  EXPECT_EQ(Numbers(two), (std::vector<int32_t>{2, 4, 6}));
  EXPECT_EQ(one.GetActiveCount(), 2);
  EXPECT_EQ(one.FindLastNumber(), 5);
  one.SeekFirst(5);
  // Going back from 5 has to pass 4, which is on board 2, and 3, which is deleted.
  one.SeekPrevious();
  one.ReadHeader();
  EXPECT_EQ(one.GetNumber(), 1);
  // A header bit set by another program hides the message too.
  std::string hdr = Bytes("hudson/msghdr.bbs");
  // Message 5 is header record 4, since a deleted message keeps its record. The index is left
  // alone, so a seek that trusted the index would still stop here.
  hdr[187 * 4 + 24] = static_cast<char>(hdr[187 * 4 + 24] | kHudMsgDeleted);
  dir_.write("hudson/msghdr.bbs", hdr);
  EXPECT_EQ(Numbers(one), (std::vector<int32_t>{1}));
}

TEST_F(HudsonBaseTest, NetmailToAPointWritesTheToptLineFirst) {
  HudsonMessageBase& b = Hudson(3);
  b.StartNewMessage();
  b.SetMailType(MailType::Netmail);
  b.SetDestAddress({2, 999, 2, 5});
  b.WriteLine("Text");
  ASSERT_EQ(b.WriteMessage(), 0);
  b.SeekFirst(1);
  // The point of the destination travels in the text as a control line, put in front of what the
  // caller wrote.
  EXPECT_EQ(ReadAll(b), "\x01TOPT 5|Text|");
  EXPECT_TRUE(b.IsNetmail());
}

TEST_F(HudsonBaseTest, MsgidLineGivesTheOriginAddress) {
  HudsonMessageBase& b = Hudson(1);
  for (const char* id : {"\x01MSGID: 2:999/3.4@fidonet 1234abcd\r", "\x01MSGID: 1:2/3 1234abcd\r"})
    ASSERT_EQ(Post(b, {.text = id}), 0);
  NetAddress a;
  b.SeekFirst(1);
  ReadAll(b);
  b.GetOrigAddress(a);
  // No origin address was set when posting; net, node and point come from the text's MSGID line,
  // with the domain left out.
  EXPECT_EQ(a, (NetAddress{2, 999, 3, 4}));
  b.SeekNext();
  ReadAll(b);
  b.GetOrigAddress(a);
  // This id has no point, so the point must come back as 0 and not as the 4 of the message read
  // before.
  EXPECT_EQ(a, (NetAddress{1, 2, 3, 0}));
}

TEST_F(HudsonBaseTest, ReceivedMessageIsNoLongerFoundForItsUser) {
  HudsonMessageBase& b = Hudson(1);
  HudsonMessageBase& other = Hudson(9);
  ASSERT_EQ(Post(b, {.to = "Test Sysop"}), 0);
  ASSERT_EQ(Post(other, {.to = "test sysop"}), 0);
  // The stored name differs in case and has no trailing blank, and must match all the same.
  b.FindFirstForUser("TEST SYSOP ", "");
  ASSERT_TRUE(b.FindForUserSucceeded());
  EXPECT_EQ(b.GetNumber(), 1);
  // No ReadHeader is needed here: a successful search already leaves the message current for
  // marking and rewriting.
  b.SetReceived(true);
  b.RewriteHeader();
  // The name in the To index is replaced by a marker, so later searches for the user no longer
  // match this record.
  EXPECT_EQ(Bytes("hudson/msgtoidx.bbs").substr(0, 36), PStrBytes("* Received *", 35));
  b.FindFirstForUser("Test Sysop", "");
  ASSERT_TRUE(b.FindForUserSucceeded());  // the search spans every board
  EXPECT_EQ(b.GetNumber(), 2);
  b.FindNextForUser();
  EXPECT_FALSE(b.FindForUserSucceeded());
}

TEST_F(HudsonBaseTest, ReceivedMarkAfterAnotherNodesDeleteKeepsItDeleted) {
  HudsonMessageBase& b = Hudson(1);
  HudsonMessageBase& other = Hudson(1);
  ASSERT_EQ(Post(b, {.to = "Test Sysop"}), 0);
  b.SeekFirst(1);
  // This handle now holds a copy of the header from before the deletion. Writing that copy back as
  // it is would bring the message back to life.
  b.ReadHeader();
  other.SeekFirst(1);
  other.ReadHeader();
  other.DeleteMessage();
  b.SetReceived(true);
  b.RewriteHeader();
  // A deleted index record has the number 0xFFFF and keeps its board.
  EXPECT_EQ(Bytes("hudson/msgidx.bbs"), std::string("\xFF\xFF\x01", 3));
  EXPECT_EQ(Bytes("hudson/msgtoidx.bbs"), PStrBytes("* Deleted *", 35));
  EXPECT_TRUE(Bytes("hudson/msghdr.bbs")[24] & kHudMsgDeleted);
  EXPECT_EQ(Numbers(b), std::vector<int32_t>{});
  EXPECT_EQ(Le16(Bytes("hudson/msginfo.bbs"), 4), 0);  // counted out once
}

TEST_F(HudsonBaseTest, LastReadBeyondTheFileGrowsItWithZeroRecords) {
  HudsonMessageBase& b = Hudson(5);
  EXPECT_EQ(b.GetLastRead(3, 0), 0);
  b.SetLastRead(3, 42, 0);
  std::string lr = Bytes("hudson/lastread.bbs");
  // A user's record is 200 words, one for each board, so 400 bytes. Record 3 starts at 3 * 400 =
  // 1200, and the file must reach 4 * 400 = 1600.
  ASSERT_EQ(lr.size(), 1600u);
  EXPECT_EQ(lr.substr(0, 1200), std::string(1200, '\0'));
  // Board 5 is the fifth word of the record, at offset (5 - 1) * 2 = 8.
  EXPECT_EQ(Le16(lr, 1200 + 8), 42);
  EXPECT_EQ(b.GetLastRead(3, 0), 42);
  HudsonMessageBase& other = Hudson(6);
  // The word next to it in the same record: writing one board must leave the other's pointer as it
  // was.
  other.SetLastRead(3, 7, 0);
  EXPECT_EQ(b.GetLastRead(3, 0), 42);
  EXPECT_EQ(other.GetLastRead(3, 0), 7);
}

TEST_F(HudsonBaseTest, TextsLongerThanSixtyFourBlocksAreKeptWhole) {
  std::string text;
  // With the final CR the text has 20001 characters: 78 full blocks of 255 make 19890, and the
  // remaining 111 need a 79th.
  for (int i = 0; i < 20000; ++i) text += static_cast<char>(i % 60 == 59 ? '\r' : 'a' + i % 26);
  text += '\r';
  HudsonMessageBase& b = Hudson(1);
  b.StartNewMessage();
  // The first 255 characters go in as one string and the rest singly, so both ways of writing must
  // continue the same text.
  b.WriteText(text.substr(0, 255));
  for (size_t i = 255; i < text.size(); ++i) b.WriteChar(static_cast<uint8_t>(text[i]));
  ASSERT_EQ(b.WriteMessage(), 0);
  b.SeekFirst(1);
  b.ReadHeader();
  EXPECT_EQ(b.GetNumber(), 1);
  b.RewindText();
  std::string back;
  while (!b.EndOfText()) back += static_cast<char>(b.ReadChar());
  EXPECT_EQ(back, text);
}

TEST_F(HudsonBaseTest, LastNumberIs65534) {
  HudsonMessageBase& b = Hudson(1);
  HudsonMsgInfo info;
  ZeroRecord(info);
  info.LowMsg = 1;
  // Setting the counter by hand brings the base one post away from its last number without 65533
  // posts. The base has to read this from the file again, as it is already open.
  info.HighMsg = 65533;
  dir_.write("hudson/msginfo.bbs", std::string(reinterpret_cast<const char*>(&info), sizeof info));
  ASSERT_EQ(Post(b), 0);
  EXPECT_EQ(b.GetNumber(), 65534);
  // The next number would be 65535, which is 0xFFFF, the mark of a deleted index record. The post
  // is refused, and the index keeps its single record of 3 bytes.
  EXPECT_EQ(Post(b), kHudsonFull);
  EXPECT_EQ(Bytes("hudson/msgidx.bbs").size(), 3u);
}

TEST_F(HudsonBaseTest, LockedBaseGivesFiveAndWritesNothing) {
  HudsonMessageBase& b = Hudson(1);
  ASSERT_EQ(Post(b), 0);
  ExpectWritesLockedOut(b, "hudson/msginfo.bbs", 406,
                        {"hudson/msghdr.bbs", "hudson/msgtxt.bbs", "hudson/msgidx.bbs", "hudson/msgtoidx.bbs",
                         "hudson/msginfo.bbs"});
  EXPECT_EQ(Post(b), 0);
  // The attempts made under the lock used up no number.
  EXPECT_EQ(b.GetNumber(), 2);
}

// ---- The five files ----

struct FilesCase {
  const char* name;
  int hdr, toidx, idx;   // whole records
  int extraBytes;        // a partial record behind msghdr.bbs
  int infoSize;          // 0: no msginfo.bbs
  // 0 lets the base open; 2 makes OpenMsgBase refuse it.
  uint16_t check;        // CheckFiles
};
// GoogleTest finds this overload by the argument's namespace and prints the name in place of the
// raw bytes of the struct.
void PrintTo(const FilesCase& c, std::ostream* os) { *os << c.name; }

class HudsonFilesTest : public HudsonBaseTest, public ::testing::WithParamInterface<FilesCase> {};

TEST_P(HudsonFilesTest, CheckFilesTellsWhatOpenBaseDoes) {
  const FilesCase& c = GetParam();
  // Two real posts first, then the files are cut or padded to the case.
  {
    HudsonMessageBase& b = Hudson(1);
    ASSERT_EQ(Post(b), 0);
    ASSERT_EQ(Post(b), 0);
    ASSERT_EQ(Post(b), 0);
    // The handle is closed before its files are rewritten underneath it.
    others_.clear();
  }
  // Gives a file an exact length: two header records and a part of 50 bytes are 2 * 187 + 50 =
  // 424. Three posts were made, so counts up to 3 keep real records.
  auto resize = [&](const char* f, int records, int size, int extra) {
    std::string s = Bytes(std::string("hudson/") + f);
    s.resize(static_cast<size_t>(records * size + extra), 'z');
    dir_.write(std::string("hudson/") + f, s);
  };
  resize("msghdr.bbs", c.hdr, 187, c.extraBytes);
  resize("msgtoidx.bbs", c.toidx, 36, 0);
  resize("msgidx.bbs", c.idx, 3, 0);
  if (c.infoSize == 0) std::remove(dir_.file("hudson/msginfo.bbs").c_str());
  else resize("msginfo.bbs", 1, c.infoSize, 0);
  // Asks CheckFiles directly, without opening the base first, so the result is that of the files
  // as the case left them.
  HudsonMessageBase probe;
  probe.SetBasePath(HudsonId(1).substr(1));
  EXPECT_EQ(probe.CheckFiles(), c.check);
  MsgBasePtr b;
  EXPECT_EQ(OpenMsgBase(b, HudsonId(1)), c.check == 0);
}

// The header file, alone or with the To index, may be one post ahead of the message index, which
// is the trace of a writer that stopped. An index that is ahead, a gap of two posts or a wrong
// msginfo.bbs is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, HudsonFilesTest,
    ::testing::Values(FilesCase{"Agree", 3, 3, 3, 0, 406, 0}, FilesCase{"HeaderAhead", 3, 2, 2, 0, 406, 0},
                      FilesCase{"HeaderAndToAhead", 3, 3, 2, 0, 406, 0},
                      FilesCase{"PartHeaderRecord", 2, 2, 2, 50, 406, 0},
                      FilesCase{"IndexAhead", 2, 2, 3, 0, 406, 2}, FilesCase{"ToBehindIndex", 3, 1, 2, 0, 406, 2},
                      FilesCase{"TwoPostsApart", 3, 1, 1, 0, 406, 2}, FilesCase{"InfoTooShort", 3, 3, 3, 0, 405, 2},
                      FilesCase{"InfoMissing", 3, 3, 3, 0, 0, 2}),
    NameFromCase());

// ---- A writer that stopped between two steps ----

struct StopCase {
  const char* name;
  MsgWriteStepId after;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// The hook is handed only the step, so the step to stop at reaches it through this variable. It
// must be set before the hook is installed.
MsgWriteStepId gStopAfter;
// A type of its own, so EXPECT_THROW accepts only the planned stop and no other exception.
struct StopHere {};
void StopAt(MsgWriteStepId step) {
  if (step == gStopAfter) throw StopHere{};
}

class HudsonStopTest : public HudsonBaseTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(HudsonStopTest, OthersReadOnAndTheNextWriterCutsBack) {
  HudsonMessageBase& b = Hudson(1);
  ASSERT_EQ(Post(b, {.subject = "first"}), 0);
  {
    // A writer that stops dead (its lock goes with its descriptor).
    auto dying = std::make_unique<HudsonMessageBase>();
    dying->SetBasePath(HudsonId(1).substr(1));
    ASSERT_EQ(dying->OpenBase(), 0);
    gStopAfter = GetParam().after;
    MsgWriteStepHook = StopAt;
    EXPECT_THROW(Post(*dying, {.subject = "stopped"}), StopHere);
    // Must be taken out before the next post, or the following writer would stop at the same step.
    MsgWriteStepHook = nullptr;
    dying->CloseBase();  // as after kill -9: the descriptors and their lock go, nothing more is written
  }
  HudsonMessageBase& reader = Hudson(1);
  // The index record decides whether the message exists. Stopped before it, readers see only
  // message 1 and the next writer takes number 2 again; stopped after it, message 2 counts and the
  // next is 3.
  bool counted = GetParam().after == MsgWriteStepId::HudsonIdx;
  std::vector<int32_t> seen = counted ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{1};
  EXPECT_EQ(Numbers(reader), seen);
  HudsonMessageBase& writer = Hudson(1);
  ASSERT_EQ(Post(writer, {.subject = "next"}), 0);
  EXPECT_EQ(writer.GetNumber(), counted ? 3 : 2);
  int n = counted ? 3 : 2;
  // Exact sizes show that leftovers were cut off and not posted behind. After a stop at the header
  // the file held two records, and it must hold two again, 374 bytes, not 561.
  EXPECT_EQ(Bytes("hudson/msghdr.bbs").size(), 187u * n);
  EXPECT_EQ(Bytes("hudson/msgtoidx.bbs").size(), 36u * n);
  EXPECT_EQ(Bytes("hudson/msgidx.bbs").size(), 3u * n);
  std::string info = Bytes("hudson/msginfo.bbs");
  // HighMsg, TotalMsgs and the counter of board 1 must agree with the files, including a stopped
  // message that had reached the index.
  EXPECT_EQ(Le16(info, 2), n);
  EXPECT_EQ(Le16(info, 4), n);
  EXPECT_EQ(Le16(info, 6), n);
  HudsonMessageBase probe;
  probe.SetBasePath(HudsonId(1).substr(1));
  EXPECT_EQ(probe.CheckFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, HudsonStopTest,
                         ::testing::Values(StopCase{"AfterText", MsgWriteStepId::HudsonText},
                                           StopCase{"AfterHeader", MsgWriteStepId::HudsonHeader},
                                           StopCase{"AfterTo", MsgWriteStepId::HudsonToIdx},
                                           StopCase{"AfterIndex", MsgWriteStepId::HudsonIdx}),
                         NameFromCase());

}  // namespace
}  // namespace korvix::test
