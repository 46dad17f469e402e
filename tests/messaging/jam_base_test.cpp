// The JAM base against the bytes of its four files: a new base, the first
// message, reading back, deletion, rewriting, locks, last-read pointers and
// headers other programs wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/fileobj.h"
#include "messaging/jam_base.h"
#include "messaging/jam_records.h"
#include "tests/messaging/msgbase_fixture.h"
#include "tests/support/test_names.h"

namespace korvix::test {
namespace {

// 2024-03-05 09:05 as local seconds since 1970 (the fixture's clock).
constexpr uint32_t kWritten = 1709629500;
// The written time comes from date and time strings that hold no seconds, while the clock itself
// stands 30 seconds later. The two values show which one a field was filled from.
constexpr uint32_t kNow = kWritten + 30;

// Builds a JAM subfield: a 16-bit id, 16 bits left zero, a 32-bit data length and then the data
// without a terminator. Subfield(2, "Sender") is 8 + 6 = 14 bytes.
std::string Subfield(uint16_t id, const std::string& data) {
  std::string s(8, '\0');
  s[0] = static_cast<char>(id & 0xFF);
  s[1] = static_cast<char>(id >> 8);
  uint32_t n = static_cast<uint32_t>(data.size());
  std::memcpy(&s[4], &n, 4);
  return s + data;
}

class JamBaseTest : public MsgBaseTest {
 protected:
  // The opened base can also be reached as base_, which the tests with foreign headers use after
  // calling this.
  JamMessageBase& Jam() { return static_cast<JamMessageBase&>(Open(JamId())); }
};

TEST_F(JamBaseTest, NewBaseIsTheEmptyFourFiles) {
  JamMessageBase& b = Jam();
  std::string jhr = Bytes("jam/area.jhr");
  ASSERT_EQ(jhr.size(), 1024u);
  std::string expected(1024, '\0');
  expected.replace(0, 4, std::string("JAM\0", 4));
  // The creation time. The two counters behind it, at 8 and 12, stay zero until something is
  // posted.
  std::memcpy(&expected[4], &kNow, 4);
  expected.replace(16, 4, "\xFF\xFF\xFF\xFF");
  expected[20] = 1;  // BaseMsgNum
  EXPECT_EQ(jhr, expected);
  for (const char* f : {"jam/area.jdt", "jam/area.jdx", "jam/area.jlr"}) EXPECT_EQ(Bytes(f), "") << f;
  EXPECT_EQ(b.GetHighestNumber(), 0);
  b.SeekFirst(1);
  EXPECT_FALSE(b.SeekSucceeded());
  EXPECT_EQ(b.FindLastNumber(), 0);
  EXPECT_EQ(b.GetBoard(), 0);
}

TEST_F(JamBaseTest, FirstMessageIsStoredAsTheFormatSays) {
  // Has to be set before the post, which adds its line to echomail.jam in this directory.
  JamExportDir = dir_.path();
  JamMessageBase& b = Jam();
  b.StartNewMessage();
  b.SetMailType(MailType::Echomail);
  b.SetOrigAddress({2, 999, 1, 0});
  b.SetFrom("Jane Caller");
  b.SetTo("All");
  b.SetSubject("Hello");
  b.SetCost(7);
  b.SetLocal(true);
  b.WriteKludgeLine("\x01PID: Korvix 1");
  b.WriteKludgeLine("\x01MSGID: 2:999/1 1234abcd");
  b.WriteKludgeLine("\x01TZUTC: 0100");
  b.WriteLine("Line one");
  b.WriteText("last");  // no final CR: the base adds CR LF
  ASSERT_EQ(b.WriteMessage(), 0);
  EXPECT_EQ(b.GetNumber(), 1);

  // The control lines come first, in the order written, then the names, the subject and the origin
  // address. PID and MSGID have ids of their own and lose their prefix; TZUTC has none and is kept
  // whole under 2000. A point of 0 is left out of the address.
  std::string sub = Subfield(7, "Korvix 1") + Subfield(4, "2:999/1 1234abcd") + Subfield(2000, "TZUTC: 0100") +
                    Subfield(3, "All") + Subfield(2, "Jane Caller") + Subfield(6, "Hello") + Subfield(0, "2:999/1");
  std::string jhr = Bytes("jam/area.jhr");
  // The base header takes 1024 bytes and the fixed part of a message header 76, so the first
  // message's subfields start at 1100.
  ASSERT_EQ(jhr.size(), 1024 + 76 + sub.size());
  std::string h = jhr.substr(1024, 76);
  EXPECT_EQ(h.substr(0, 4), std::string("JAM\0", 4));
  EXPECT_EQ(Le16(h, 4), 1);                                  // Revision
  EXPECT_EQ(Le32(h, 8), sub.size());                         // SubfieldLen
  // The CRC is taken over the id alone, without "MSGID: ".
  EXPECT_EQ(Le32(h, 16), JamNameCrc("2:999/1 1234abcd"));    // MsgIdCRC
  // The message has no REPLY line, and all ones stands for no CRC.
  EXPECT_EQ(Le32(h, 20), 0xFFFFFFFFu);                       // ReplyCRC
  EXPECT_EQ(Le32(h, 36), kWritten);
  EXPECT_EQ(Le32(h, 44), kNow);
  EXPECT_EQ(Le32(h, 48), 1u);                                // MsgNum
  EXPECT_EQ(Le32(h, 52), kJamLocal | kJamTypeEcho);
  EXPECT_EQ(Le32(h, 60), 0u);                                // Offset
  // "Line one" with its CR is 9, "last" is 4, and the CR LF added at the end is 2.
  EXPECT_EQ(Le32(h, 64), 15u);                               // TxtLen
  EXPECT_EQ(Le32(h, 68), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(h, 72), 7u);
  EXPECT_EQ(jhr.substr(1100), sub);
  EXPECT_EQ(Bytes("jam/area.jdt"), "Line one\rlast\r\n");
  std::string jdx = Bytes("jam/area.jdx");
  ASSERT_EQ(jdx.size(), 8u);
  // The index holds the CRC of the addressee, here "All", followed by the offset of the header in
  // .jhr.
  EXPECT_EQ(Le32(jdx, 0), 0xC4E78E22u);
  EXPECT_EQ(Le32(jdx, 4), 1024u);
  EXPECT_EQ(Le32(jhr, 8), 1u);   // ModCounter
  EXPECT_EQ(Le32(jhr, 12), 1u);  // ActiveMsgs
  std::string host = dir_.path() + "/jam/area";
  // The line for the export holds the base's path without an extension and the message number.
  EXPECT_EQ(dir_.read("echomail.jam"), host + " 1\r\n");
}

TEST_F(JamBaseTest, MessageReadsBackWithItsControlLines) {
  JamMessageBase& b = Jam();
  b.StartNewMessage();
  b.SetMailType(MailType::Netmail);
  b.SetOrigAddress({2, 999, 1, 5});
  b.SetDestAddress({1, 2, 3, 0});
  b.SetFrom("Jane Caller");
  b.SetTo("Test Sysop");
  b.SetSubject("Re: plans");
  b.SetReplyTo(4);
  b.WriteKludgeLine("\x01MSGID: 2:999/1.5@fidonet 0badcafe");
  b.WriteKludgeLine("\x01REPLY: 2:999/2 11111111");
  b.WriteLine("Hi there");
  ASSERT_EQ(b.WriteMessage(), 0);

  b.SeekFirst(1);
  ASSERT_TRUE(b.SeekSucceeded());
  ASSERT_EQ(b.ReadHeader(), 0);
  EXPECT_EQ(b.GetFrom(), "Jane Caller");
  EXPECT_EQ(b.GetTo(), "Test Sysop");
  EXPECT_EQ(b.GetSubject(), "Re: plans");
  EXPECT_EQ(b.GetDate(), "03-05-24");
  // The hour is padded with a blank here, where the Hudson base stores "09:05".
  EXPECT_EQ(b.GetTime(), " 9:05");
  EXPECT_EQ(b.GetReplyTo(), 4);
  EXPECT_TRUE(b.IsNetmail());
  NetAddress o, d;
  b.GetOrigAddress(o);
  b.GetDestAddress(d);
  // The addresses come back in full, with the point of the origin, although the text holds no line
  // for either of them.
  EXPECT_EQ(o, (NetAddress{2, 999, 1, 5}));
  EXPECT_EQ(d, (NetAddress{1, 2, 3, 0}));
  // The control lines are rebuilt from the subfields, prefix and Ctrl-A included, and come before
  // the text.
  EXPECT_EQ(ReadAll(b), "\x01MSGID: 2:999/1.5@fidonet 0badcafe|\x01REPLY: 2:999/2 11111111|Hi there|");
  // ReadTextLine passes over the control lines.
  b.RewindText();
  ShortString line;
  b.ReadTextLine(79, line);
  EXPECT_EQ(line, "Hi there");
}

TEST_F(JamBaseTest, OnlyControlLinesGiveTheLastOneToReadTextLine) {
  JamMessageBase& b = Jam();
  b.StartNewMessage();
  b.WriteKludgeLine("\x01PID: A");
  // The literal is split because F is a hex digit: "\x01F" would be read as one longer escape.
  b.WriteKludgeLine("\x01" "FOO: B");
  ASSERT_EQ(b.WriteMessage(), 0);
  b.SeekFirst(1);
  b.ReadHeader();
  b.RewindText();
  ShortString line;
  b.ReadTextLine(79, line);
  // With no text line to give, ReadTextLine passes over the first control line and returns the
  // last, and the text is then at its end.
  EXPECT_EQ(line, "\x01" "FOO: B");
  EXPECT_TRUE(b.EndOfText());
}

TEST_F(JamBaseTest, EmptyAddresseeIsFoundByReadingItsHeader) {
  JamMessageBase& b = Jam();
  ASSERT_EQ(Post(b, {.to = ""}), 0);
  // The CRC of an empty name is all ones, the same as the first half of a deleted index record.
  // Only the other half, the header offset, tells them apart, so a seek must not judge by the CRC
  // alone.
  EXPECT_EQ(Le32(Bytes("jam/area.jdx"), 0), 0xFFFFFFFFu);
  b.SeekFirst(1);
  ASSERT_TRUE(b.SeekSucceeded());
  b.ReadHeader();
  EXPECT_EQ(b.GetTo(), "");
}

TEST_F(JamBaseTest, LongTextArrivesWhole) {
  std::string text;
  // One line of 6000 characters without a break, so nothing may depend on a CR coming early.
  for (int i = 0; i < 6000; ++i) text += static_cast<char>('a' + i % 26);
  text += '\r';
  JamMessageBase& b = Jam();
  b.StartNewMessage();
  for (char c : text) b.WriteChar(static_cast<uint8_t>(c));
  ASSERT_EQ(b.WriteMessage(), 0);
  // The text already ends in a CR, so nothing is added to it.
  EXPECT_EQ(Bytes("jam/area.jdt"), text);
  b.SeekFirst(1);
  b.ReadHeader();
  b.RewindText();
  std::string back;
  while (!b.EndOfText()) back += static_cast<char>(b.ReadChar());
  EXPECT_EQ(back, text);
}

TEST_F(JamBaseTest, DeletionIsNotThereForSeeksSearchesOrCounts) {
  JamMessageBase& b = Jam();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Post(b, {.to = "Test Sysop"}), 0);
  b.SeekFirst(2);
  b.ReadHeader();
  b.DeleteMessage();
  EXPECT_EQ(b.GetActiveCount(), 2);
  std::string jdx = Bytes("jam/area.jdx");
  // Index records are 8 bytes, so bytes 8 to 15 belong to message 2. Deletion fills both halves
  // with ones.
  EXPECT_EQ(jdx.substr(8, 8), std::string(8, '\xFF'));
  b.SeekFirst(1);
  b.SeekNext();
  b.ReadHeader();
  EXPECT_EQ(b.GetNumber(), 3);
  // The search must skip message 2 as well, though it had the same addressee as the other two.
  b.FindFirstForUser("Test Sysop", "");
  std::vector<int32_t> found;
  while (b.FindForUserSucceeded()) {
    b.ReadHeader();
    found.push_back(b.GetNumber());
    b.FindNextForUser();
  }
  EXPECT_EQ(found, (std::vector<int32_t>{1, 3}));
}

TEST_F(JamBaseTest, HeaderDeletedBitAloneHidesTheMessage) {
  JamMessageBase& b = Jam();
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Post(b), 0);
  // Another program set only the header's bit of message 1.
  std::string jhr = Bytes("jam/area.jhr");
  // The header of message 1 starts at 1024, with its attribute at 52. The index record still
  // points to it, so the seek has to look at the header too.
  uint32_t attr = Le32(jhr, 1024 + 52) | kJamDeleted;
  std::memcpy(&jhr[1024 + 52], &attr, 4);
  dir_.write("jam/area.jhr", jhr);
  b.SeekFirst(1);
  ASSERT_TRUE(b.SeekSucceeded());
  b.ReadHeader();
  EXPECT_EQ(b.GetNumber(), 2);
  // The seek to 1 went on to message 2; going back must not uncover the hidden one.
  b.SeekPrevious();
  EXPECT_FALSE(b.SeekSucceeded());
}

TEST_F(JamBaseTest, DeleteWritesOnlyItsOwnIndexRecord) {
  JamMessageBase& b = Jam();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Post(b), 0);
  b.SeekFirst(1);
  b.ReadHeader();  // the index window now holds all three records
  // Another node deletes message 3 meanwhile.
  MsgBasePtr other;
  ASSERT_TRUE(OpenMsgBase(other, JamId()));
  other->SeekFirst(3);
  other->ReadHeader();
  other->DeleteMessage();
  // The window read earlier still shows message 3 as present. Writing the whole window back would
  // undo the other node's deletion, so only record 1 may be written.
  b.DeleteMessage();  // message 1
  std::string jdx = Bytes("jam/area.jdx");
  EXPECT_EQ(jdx.substr(0, 8), std::string(8, '\xFF'));
  EXPECT_NE(jdx.substr(8, 8), std::string(8, '\xFF'));
  EXPECT_EQ(jdx.substr(16, 8), std::string(8, '\xFF'));
  // Two deletions from three leave 1. Counting down from a count remembered before the other
  // node's deletion would give 2.
  EXPECT_EQ(Le32(Bytes("jam/area.jhr"), 12), 1u);
}

TEST_F(JamBaseTest, ReceivedMarkAfterAnotherNodesDeleteKeepsItDeleted) {
  JamMessageBase& b = Jam();
  ASSERT_EQ(Post(b, {.to = "Test Sysop"}), 0);
  b.SeekFirst(1);
  b.ReadHeader();
  MsgBasePtr other;
  ASSERT_TRUE(OpenMsgBase(other, JamId()));
  other->SeekFirst(1);
  other->ReadHeader();
  other->DeleteMessage();
  // The header held here was read before the other node deleted the message.
  b.SetReceived(true);
  b.RewriteHeader();
  uint32_t attr = Le32(Bytes("jam/area.jhr"), 1024 + 52);
  // The rewrite has to keep the deleted bit found in the file and add its own read bit; both must
  // be there afterwards.
  EXPECT_TRUE(attr & kJamDeleted);
  EXPECT_TRUE(attr & kJamRead);
  b.SeekFirst(1);
  EXPECT_FALSE(b.SeekSucceeded());
}

TEST_F(JamBaseTest, LockedBaseGivesFiveAndWritesNothing) {
  JamMessageBase& b = Jam();
  ASSERT_EQ(Post(b), 0);
  ExpectWritesLockedOut(b, "jam/area.jhr", 0, {"jam/area.jhr", "jam/area.jdt", "jam/area.jdx"});
  EXPECT_EQ(Post(b), 0);  // once the lock is gone
  // The posts refused under the lock took no number.
  EXPECT_EQ(b.GetNumber(), 2);
}

TEST_F(JamBaseTest, LastReadPointersAppendThenUpdateInPlace) {
  JamMessageBase& b = Jam();
  uint32_t jane = JamNameCrc("Jane Caller"), sysop = JamNameCrc("Test Sysop");
  EXPECT_EQ(b.GetLastRead(4, jane), 0);
  b.SetLastRead(4, 10, jane);
  b.SetLastRead(0, 3, sysop);
  // Jane has a record already, so this one changes it in place: three calls leave two records of
  // 16 bytes, 32 in all.
  b.SetLastRead(4, 12, jane);
  std::string jlr = Bytes("jam/area.jlr");
  ASSERT_EQ(jlr.size(), 32u);
  EXPECT_EQ(Le32(jlr, 0), jane);
  EXPECT_EQ(Le32(jlr, 4), 4u);
  // The last read and the highest read message sit next to each other, and both moved on to 12.
  EXPECT_EQ(Le32(jlr, 8), 12u);
  EXPECT_EQ(Le32(jlr, 12), 12u);
  // The record was stored with user number 4 and is found with 0: the name's CRC selects it, not
  // the number.
  EXPECT_EQ(b.GetLastRead(0, jane), 12);
  EXPECT_EQ(b.GetLastRead(0, sysop), 3);
}

// ---- Headers written by other programs ----

class JamForeignHeaderTest : public JamBaseTest {
 protected:
  // Appends a message whose subfields (and text) are given as raw bytes.
  void Append(const std::string& subfields, const std::string& text, uint32_t attr = kJamTypeEcho,
              uint32_t txtLenOverride = 0) {
    // Adds to the three files as they stand, so the base must have been created first. The
    // counters in the base header are not touched.
    std::string jhr = Bytes("jam/area.jhr"), jdt = Bytes("jam/area.jdt"), jdx = Bytes("jam/area.jdx");
    JamMsgHeader h;
    ZeroRecord(h);
    std::memcpy(h.Signature.b, "JAM", 4);
    h.Revision = 1;
    h.SubfieldLen = static_cast<uint32_t>(subfields.size());
    // Numbers follow from the index length: an empty index gives 1, one record of 8 bytes gives 2.
    h.MsgNum = static_cast<uint32_t>(jdx.size() / 8 + 1);
    h.Attribute = attr;
    h.Offset = static_cast<uint32_t>(jdt.size());
    // An override lets the header claim more text than is added.
    h.TxtLen = txtLenOverride ? txtLenOverride : static_cast<uint32_t>(text.size());
    JamIndexRecord idx;
    idx.UserCRC = JamNameCrc("All");
    // Taken before the header is appended, since the old end of .jhr is where the new header will
    // start.
    idx.HdrOffset = static_cast<uint32_t>(jhr.size());
    jhr.append(reinterpret_cast<const char*>(&h), sizeof h);
    jhr += subfields;
    jdt += text;
    jdx.append(reinterpret_cast<const char*>(&idx), sizeof idx);
    dir_.write("jam/area.jhr", jhr);
    dir_.write("jam/area.jdt", jdt);
    dir_.write("jam/area.jdx", jdx);
  }
};

TEST_F(JamForeignHeaderTest, NamesAfterLongSeenByAndPathAreKept) {
  Jam();
  std::string seen(3000, 'x'), path(3000, 'y');
  // The sender's subfield starts only after 2 * (8 + 3000) = 6016 bytes, so a reader that looked
  // at just the first few thousand would lose the names.
  Append(Subfield(2001, seen) + Subfield(2002, path) + Subfield(2, "Far Sender") + Subfield(3, "All") +
             Subfield(6, "Subject after 6000 bytes"),
         "text\r");
  // The base was opened before the message was added, so the seek has to notice that the files
  // have grown.
  base_->SeekFirst(1);
  ASSERT_EQ(base_->ReadHeader(), 0);
  EXPECT_EQ(base_->GetFrom(), "Far Sender");
  EXPECT_EQ(base_->GetSubject(), "Subject after 6000 bytes");
}

TEST_F(JamForeignHeaderTest, LengthsBeyondTheFilesAreBounded) {
  Jam();
  // A DatLen running past the subfield area, then a text length past .jdt.
  std::string bad = Subfield(2, "Sender");
  // The To field claims this length with only three bytes left in the subfield area. Reading must
  // stop at the end of that area, which still gives "All".
  uint32_t huge = 0x7FFFFFF0u;
  bad += std::string("\x03\x00\x00\x00", 4) + std::string(reinterpret_cast<const char*>(&huge), 4) + "All";
  // The header claims 100000 characters of text where .jdt holds 10.
  Append(bad, "only this\r", kJamTypeLocal, 100000);
  base_->SeekFirst(1);
  ASSERT_EQ(base_->ReadHeader(), 0);
  EXPECT_EQ(base_->GetFrom(), "Sender");
  EXPECT_EQ(base_->GetTo(), "All");
  EXPECT_EQ(ReadAll(*base_), "only this|");
  // An index record pointing past .jhr is passed over.
  std::string jdx = Bytes("jam/area.jdx");
  uint32_t far = 0x00FFFF00u;
  // The CRC of "All" in file order, low byte first. The record looks like an ordinary one except
  // for its offset, which lies far behind the end of .jhr.
  jdx.append("\x22\x8E\xE7\xC4", 4);
  jdx.append(reinterpret_cast<const char*>(&far), 4);
  dir_.write("jam/area.jdx", jdx);
  base_->SeekFirst(2);
  EXPECT_FALSE(base_->SeekSucceeded());
}

TEST_F(JamForeignHeaderTest, TextWithoutFinalCrGivesItsLastLineWhole) {
  Jam();
  Append(Subfield(3, "All"), "one\rtwo");
  base_->SeekFirst(1);
  // "|" stands for a line closed by a CR and "~" for one that the end of the text cut off.
  EXPECT_EQ(ReadAll(*base_), "one|two~");
}

// ---- Control lines written ----

struct KludgeCase {
  const char* name;
  const char* line;
  int id;  // -1: no subfield
  // The expected data of the subfield, without the eight bytes in front of it.
  const char* data;
};
void PrintTo(const KludgeCase& c, std::ostream* os) { *os << c.name; }

class JamKludgeTest : public JamBaseTest, public ::testing::WithParamInterface<KludgeCase> {};

TEST_P(JamKludgeTest, LineBecomesItsSubfield) {
  const KludgeCase& c = GetParam();
  JamMessageBase& b = Jam();
  b.StartNewMessage();
  b.WriteKludgeLine(c.line);
  ASSERT_EQ(b.WriteMessage(), 0);
  std::string jhr = Bytes("jam/area.jhr");
  // No names, subject or addresses are set, so whatever follows the fixed header at 1100 comes
  // from the control line. When the line gives no subfield, the file ends right there and this is
  // empty.
  std::string sub = jhr.substr(1100);
  std::string expected = c.id < 0 ? "" : Subfield(static_cast<uint16_t>(c.id), c.data);
  EXPECT_EQ(sub, expected);
}

// A known prefix selects the id and is dropped. INTL, TOPT and FMPT leave no subfield. Other lines
// are kept whole under 2000, without Ctrl-A and trailing blanks, and a line that came without
// Ctrl-A is treated alike.
INSTANTIATE_TEST_SUITE_P(
    Kinds, JamKludgeTest,
    ::testing::Values(KludgeCase{"Pid", "\x01PID: Korvix 0.1", 7, "Korvix 0.1"},
                      KludgeCase{"MsgId", "\x01MSGID: 2:999/1 abcd1234", 4, "2:999/1 abcd1234"},
                      KludgeCase{"Reply", "\x01REPLY: 2:999/2 00000001", 5, "2:999/2 00000001"},
                      KludgeCase{"Path", "\x01PATH: 999/1 2", 2002, "999/1 2"},
                      KludgeCase{"Intl", "\x01INTL 2:999/2 2:999/1", -1, ""},
                      KludgeCase{"Topt", "\x01TOPT 5", -1, ""},
                      KludgeCase{"Fmpt", "\x01" "FMPT 5", -1, ""},
                      KludgeCase{"Other", "\x01" "CHRS: CP437 2  ", 2000, "CHRS: CP437 2"},
                      KludgeCase{"NoCtrlA", "TZUTC: 0100", 2000, "TZUTC: 0100"}),
    NameFromCase());

}  // namespace
}  // namespace korvix::test
