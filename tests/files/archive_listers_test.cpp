// The ten listers on archives written from their formats' tables: the
// entries' names, sizes and date-time texts, plain and self-extracting, and
// the details each format has of its own.
#include "files/archives/archive_listers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/files/archive_fixtures.h"
#include "tests/files/archive_walk.h"
#include "tests/support/test_names.h"

namespace korvix {
namespace {

using test::ArchiveMember;
using test::SampleMembers;
using test::WalkBytes;

// Names, sizes and date-time texts, one line an entry, for readable
// comparisons.
std::vector<std::string> Lines(const test::ArchiveWalk& w) {
  std::vector<std::string> out;
  for (const ArchiveEntry& e : w.entries)
    out.push_back(e.Name.str() + " " + std::to_string(e.UncompressedSize) + " " +
                  std::to_string(e.CompressedSize) + " " + e.DateTime.str());
  return out;
}

// The expected lines are built from the members themselves. The data length stands twice because
// the fixtures hold each member's bytes as they are, so both sizes are equal. Without withDates
// each line ends in the no-date text instead.
std::vector<std::string> Expected(const std::vector<ArchiveMember>& members, bool withDates = true) {
  std::vector<std::string> out;
  for (const ArchiveMember& m : members)
    out.push_back(m.name + " " + std::to_string(m.data.size()) + " " + std::to_string(m.data.size()) + " " +
                  (withDates ? ArchiveDosDateTimeText(m.dosTime).str() : kArchiveNoDateText));
  return out;
}

class ListerTest : public testing::Test {
 protected:
  // Unix times, as in the ARJ and LHA level 2 tests, have one expected text only if the time zone
  // is fixed. The 1 replaces a TZ that is already set, and nothing restores it afterwards.
  void SetUp() override { setenv("TZ", "UTC", 1); }
};

struct FormatCase {
  const char* name;  // the format's
  std::string (*make)(const std::vector<ArchiveMember>&);
  size_t selfExtractingAt;  // where a self-extracting form puts the archive (0: none)
  bool dates = true;
  const char* stubEnd = "";  // what the program's last bytes hold before the archive
};

// These wrappers fit the one-argument pointer in FormatCase. The fixture makers behind them also
// take a second argument, and a default argument is not part of a function's type.
std::string Zip(const std::vector<ArchiveMember>& m) { return test::MakeZip(m); }
std::string Arj(const std::vector<ArchiveMember>& m) { return test::MakeArj(m); }
std::string Lha(const std::vector<ArchiveMember>& m) { return test::MakeLha(m); }
std::string Sqz(const std::vector<ArchiveMember>& m) { return test::MakeSqz(m); }
std::string Dwc(const std::vector<ArchiveMember>& m) { return test::MakeDwc(m); }
std::string Mdcd(const std::vector<ArchiveMember>& m) { return test::MakeMdcd(m); }

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatTable : public testing::TestWithParam<FormatCase> {
 protected:
  // Repeated from ListerTest because this class derives from TestWithParam instead.
  void SetUp() override { setenv("TZ", "UTC", 1); }
};

// The sample ends with an empty member, so each walk also shows that the
// last entry is found when few bytes follow it.
TEST_P(FormatTable, ListsEveryMember) {
  const FormatCase& c = GetParam();
  test::ArchiveWalk w = WalkBytes(c.make(SampleMembers()));
  EXPECT_EQ(w.format, c.name);
  EXPECT_TRUE(w.ended);
  EXPECT_EQ(Lines(w), Expected(SampleMembers(), c.dates));
}

// A suite of its own, so that it can run on the filtered list of formats while keeping
// FormatTable's SetUp.
class SelfExtractingTable : public FormatTable {};

TEST_P(SelfExtractingTable, ListsTheSelfExtractingForm) {
  const FormatCase& c = GetParam();
  // A stub end that isn't empty takes its terminating zero byte along: "it?" gives 4 bytes, an
  // empty string gives none.
  std::string end(c.stubEnd, std::char_traits<char>::length(c.stubEnd) + (*c.stubEnd ? 1 : 0));
  // Overwrites the program's last bytes without changing its length, so the archive still starts
  // at selfExtractingAt. For ARC the 4 bytes go to 8404 - 4 = 8400. The offset must not be smaller
  // than the end's length, or the subtraction wraps and replace throws.
  std::string program = test::SelfExtracting(c.selfExtractingAt, "").replace(c.selfExtractingAt - end.size(),
                                                                               end.size(), end);
  test::ArchiveWalk w = WalkBytes(program + c.make(SampleMembers()));
  EXPECT_EQ(w.format, c.name);
  EXPECT_EQ(Lines(w), Expected(SampleMembers(), c.dates));
}

// The fields are positional, so ARC has to spell out dates = true to reach stubEnd. DWC alone is
// compared without dates.
std::vector<FormatCase> Formats() {
  return {{"RAR", test::MakeRar, 6000}, {"ZOO", test::MakeZoo, 2400}, {"MDCD", Mdcd, 0},
          {"DWC", Dwc, 0, false},       {"HYP", test::MakeHyp, 0},    {"ARC", test::MakeArc, 8404, true, "it?"},
          {"SQZ", Sqz, 20550},          {"ARJ", Arj, 14000},          {"LHA", Lha, 500},
          {"ZIP", Zip, 15000}};
}

std::vector<FormatCase> SelfExtractingFormats() {
  std::vector<FormatCase> out;
  // An offset of 0 drops MDCD, DWC and HYP, which leaves seven formats.
  for (const FormatCase& c : Formats())
    if (c.selfExtractingAt) out.push_back(c);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTable, testing::ValuesIn(Formats()), test::NameFromCase());
INSTANTIATE_TEST_SUITE_P(Formats, SelfExtractingTable, testing::ValuesIn(SelfExtractingFormats()), test::NameFromCase());

TEST(ArchiveDateTime, TextOfAPackedDosDateTime) {
  // The date is in the high word (7 bits of year from 1980, 4 of month, 5 of day), the time in the
  // low word (5 bits of hour, 6 of minute, 5 of seconds halved). So 0xBF7D is 23, 59 and 29 * 2 =
  // 58, and all ones give 31:63:62: out-of-range fields are printed as they are, and only a bad
  // month becomes question marks.
  struct Row {
    uint32_t packed;
    // The texts below escape the third question mark because two of them before a hyphen form a
    // trigraph.
    const char* text;
  } rows[] = {
      {test::kFixtureDosTime, test::kFixtureDateText},
      {0x00210000, "00:00:00 01-Jan-1980"},
      {0x0000BF7D, "23:59:58 00-??\?-1980"},  // month 0 (no date at all)
      {0x01A10000, "00:00:00 01-??\?-1980"},  // month 13
      {0x01E10000, "00:00:00 01-??\?-1980"},  // month 15
      {0xFF9F0000, "00:00:00 31-Dec-2107"},
      {0xFFFFFFFF, "31:63:62 31-??\?-2107"},
  };
  for (const Row& r : rows) EXPECT_EQ(ArchiveDosDateTimeText(r.packed), r.text) << std::hex << r.packed;
}

TEST_F(ListerTest, MonthFifteenInAnArchiveShowsQuestionMarks) {
  auto m = SampleMembers();
  // The month is in bits 21 to 24. Day, year and time stay as they were, so the rest of the text
  // must still be right.
  m[0].dosTime = (m[0].dosTime & ~(15u << 21)) | (15u << 21);
  test::ArchiveWalk w = WalkBytes(test::MakeZip(m));
  ASSERT_EQ(w.entries.size(), 3u);
  EXPECT_EQ(w.entries[0].DateTime, "13:25:26 04-??\?-2021");
}

TEST_F(ListerTest, SqzNameIsTheHeaderSizeLess18FromByte20) {
  // A header size of 30 holds a name of 12 characters.
  std::vector<ArchiveMember> m = {{"ABCDEFGH.TXT", "sqz data", test::kFixtureDosTime}};
  std::string sqz = test::MakeSqz(m);
  // Checks the fixture before the lister: 30 - 18 = 12 is the length of the name expected below.
  ASSERT_EQ(static_cast<uint8_t>(sqz[8]), 30);
  test::ArchiveWalk w = WalkBytes(sqz);
  ASSERT_EQ(w.entries.size(), 1u);
  EXPECT_EQ(w.entries[0].Name, "ABCDEFGH.TXT");
  EXPECT_EQ(w.entries[0].CompressedSize, 8u);
}

TEST_F(ListerTest, SqzSkipsSpecialBlocks) {
  test::SqzOptions comment;
  comment.specialType = 5;
  EXPECT_EQ(Lines(WalkBytes(test::MakeSqz(SampleMembers(), comment))), Expected(SampleMembers()));
}

TEST_F(ListerTest, MdcdNameIsThePathAndTheName) {
  test::ArchiveWalk w = WalkBytes(test::MakeMdcd(SampleMembers(), "UTILS\\DOS\\"));
  ASSERT_EQ(w.entries.size(), 3u);
  EXPECT_EQ(w.entries[1].Name, "UTILS\\DOS\\PROGRAM.EXE");
}

TEST_F(ListerTest, ArjHeaderForms) {
  // arj 3.10 writes first headers of 46 bytes; extended headers are
  // skipped by their size words; Unix hosts keep Unix times.
  test::ArjOptions wide, extended, unixHost;
  wide.firstHeaderSize = 46;
  extended.extendedSize = 12;
  unixHost.host = 2;
  EXPECT_EQ(Lines(WalkBytes(test::MakeArj(SampleMembers(), wide))), Expected(SampleMembers()));
  EXPECT_EQ(Lines(WalkBytes(test::MakeArj(SampleMembers(), extended))), Expected(SampleMembers()));
  test::ArchiveWalk w = WalkBytes(test::MakeArj(SampleMembers(), unixHost));
  // Also keeps the loop below from passing on an empty walk.
  ASSERT_EQ(w.entries.size(), 3u);
  // Expected() doesn't fit here, since with a Unix host every member carries the fixture's one
  // moment and not its own dosTime.
  for (const ArchiveEntry& e : w.entries) EXPECT_EQ(e.DateTime, test::kFixtureDateText);
}

TEST_F(ListerTest, LhaLevelTwoNameAndUnixTime) {
  test::ArchiveWalk w = WalkBytes(test::MakeLha(SampleMembers(), 2));
  std::vector<ArchiveMember> m = SampleMembers();
  for (ArchiveMember& x : m) x.dosTime = test::kFixtureDosTime;  // the same moment as the fixture's Unix time
  EXPECT_EQ(Lines(w), Expected(m));
}

TEST_F(ListerTest, ZipDataDescriptorsPlainAndBehindAProgram) {
  // The sizes come from the central directory, whose offsets count from the
  // archive's own start even behind a program.
  test::ZipOptions o;
  o.dataDescriptor = true;
  std::string zip = test::MakeZip(SampleMembers(), o);
  EXPECT_EQ(Lines(WalkBytes(zip)), Expected(SampleMembers()));
  // The directory still gives the first member's offset as 0, which here means byte 14500 of the
  // file.
  EXPECT_EQ(Lines(WalkBytes(test::SelfExtracting(14500, zip))), Expected(SampleMembers()));
}

// A ZIP64 member of 5 GB (compressed to 4 bytes) and a plain one after it.
std::string Zip64Archive() {
  using test::PutLong;
  using test::PutQuad;
  using test::PutWord;
  // 5368709120, which is more than a 32-bit field can hold.
  const uint64_t huge = 5ull << 30;
  std::string out = "PK\x03\x04";
  PutWord(out, 45);
  PutWord(out, 0);
  PutWord(out, 8);
  PutLong(out, test::kFixtureDosTime);
  PutLong(out, 0);
  // All ones in both size fields send the reader to the ZIP64 extra field after the name.
  PutLong(out, 0xFFFFFFFF);
  PutLong(out, 0xFFFFFFFF);
  PutWord(out, 8);
  // The extra field's length: 2 bytes of id, 2 of size and two 8-byte sizes.
  PutWord(out, 20);
  out += "HUGE.DAT";
  PutWord(out, 1);
  PutWord(out, 16);
  // The uncompressed size comes first here, the reverse of the header's order.
  PutQuad(out, huge);
  PutQuad(out, 4);
  out += "data";
  std::string second = test::MakeZip({{"AFTER.TXT", "after", test::kFixtureDosTime}});
  // 30 bytes of header, 8 of name, 20 of extra field and 4 of data put the second member at 62.
  size_t secondAt = out.size();
  // Only the local header and data are taken; the directory entry follows further down.
  out += second.substr(0, second.find("PK\x01\x02"));
  size_t dirAt = out.size();
  std::string dir = "PK\x01\x02";
  PutWord(dir, 45);
  PutWord(dir, 45);
  PutWord(dir, 0);
  PutWord(dir, 8);
  PutLong(dir, test::kFixtureDosTime);
  PutLong(dir, 0);
  PutLong(dir, 0xFFFFFFFF);
  PutLong(dir, 0xFFFFFFFF);
  PutWord(dir, 8);
  PutWord(dir, 20);
  PutWord(dir, 0);
  PutWord(dir, 0);
  PutWord(dir, 0);
  PutLong(dir, 0);
  // The local header's offset: the huge member starts the archive.
  PutLong(dir, 0);
  dir += "HUGE.DAT";
  PutWord(dir, 1);
  PutWord(dir, 16);
  PutQuad(dir, huge);
  PutQuad(dir, 4);
  std::string plainDir = second.substr(second.find("PK\x01\x02"));
  plainDir = plainDir.substr(0, plainDir.find("PK\x05\x06"));
  // Byte 42 of a directory entry is its local header's offset, which MakeZip counted within its
  // own archive.
  test::SetLong(plainDir, 42, static_cast<uint32_t>(secondAt));
  dir += plainDir;
  out += dir;
  size_t endAt = out.size();
  out += "PK\x06\x06";
  // The record's size without its signature and this field: 56 - 12 = 44.
  PutQuad(out, 44);
  PutWord(out, 45);
  PutWord(out, 45);
  PutLong(out, 0);
  PutLong(out, 0);
  PutQuad(out, 2);
  PutQuad(out, 2);
  PutQuad(out, dir.size());
  PutQuad(out, dirAt);
  out += "PK\x06\x07";
  PutLong(out, 0);
  // The locator points at the ZIP64 end record, so endAt must be taken before that record is
  // written.
  PutQuad(out, endAt);
  PutLong(out, 1);
  out += "PK\x05\x06";
  PutWord(out, 0);
  PutWord(out, 0);
  // Counts, size and offset of all ones refer the reader to the ZIP64 end record.
  PutWord(out, 0xFFFF);
  PutWord(out, 0xFFFF);
  PutLong(out, 0xFFFFFFFF);
  PutLong(out, 0xFFFFFFFF);
  PutWord(out, 0);
  return out;
}

TEST_F(ListerTest, ZipSizesAbove32BitsShowAsTheLargest32BitValue) {
  test::ArchiveWalk w = WalkBytes(Zip64Archive());
  EXPECT_EQ(Lines(w), (std::vector<std::string>{"HUGE.DAT 4294967295 4 " + std::string(test::kFixtureDateText),
                                                "AFTER.TXT 5 5 " + std::string(test::kFixtureDateText)}));
}

TEST_F(ListerTest, LongNamesAreCutAndTheNextEntryFound) {
  // 300 bytes of name: 255 are read, 127 kept, and the walk steps by all 300.
  std::string name(300, 'N');
  // A changing digit at every tenth place makes a shifted name differ from the expected one.
  for (size_t i = 0; i < name.size(); i += 10) name[i] = static_cast<char>('0' + i / 10 % 10);
  std::vector<ArchiveMember> m = {{name, "long", test::kFixtureDosTime}, {"NEXT.TXT", "next", test::kFixtureDosTime}};
  for (auto make : {Zip, test::MakeRar}) {
    test::ArchiveWalk w = WalkBytes(make(m));
    ASSERT_EQ(w.entries.size(), 2u) << w.format;
    EXPECT_EQ(w.entries[0].Name, name.substr(0, ArchiveEntry::kNameMax)) << w.format;
    EXPECT_EQ(w.entries[1].Name, "NEXT.TXT") << w.format;
  }
}

TEST_F(ListerTest, PreScanFillsNoEntryAndLeavesTheListerAtTheStart) {
  ArchiveLister* lister = nullptr;
  // The lister is set by the detection, so a failure must stop the test before the pointer is
  // used.
  ASSERT_TRUE(DetectArchiveIn("T.LZH", std::make_shared<ArchiveMemorySource>(test::MakeLha(SampleMembers())), lister));
  lister->PreScan();
  EXPECT_FALSE(lister->AtEnd());
  ArchiveEntry e;
  // No entry is current until FindFirst, so the name stays empty even after PreScan.
  lister->GetEntry(e);
  EXPECT_TRUE(e.Name.empty());
  lister->FindFirst();
  lister->GetEntry(e);
  EXPECT_EQ(e.Name, "README.TXT");
}

}  // namespace
}  // namespace korvix
