// Damaged and hostile archives: every walk ends, in few steps, with the
// entries found before the damage, and never reads outside the archive (the
// sanitizers watch the buffers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/files/archive_fixtures.h"
#include "tests/files/archive_walk.h"
#include "tests/support/test_names.h"

namespace korvix {
namespace {

using test::SampleMembers;
using test::SetLong;
using test::SetWord;

struct HostileCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> names;  // the entries shown before the walk ends
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileTable : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileTable, EndsWithTheEntriesBefore) {
  test::ArchiveWalk w = test::WalkBytes(GetParam().bytes);
  ASSERT_FALSE(w.format.empty()) << "not detected";
  EXPECT_TRUE(w.ended);
  std::vector<std::string> names;
  for (const ArchiveEntry& e : w.entries) names.push_back(e.Name.str());
  EXPECT_EQ(names, GetParam().names);
}

const std::vector<std::string> kFirst = {"README.TXT"};
const std::vector<std::string> kFirstTwo = {"README.TXT", "PROGRAM.EXE"};
const std::vector<std::string> kNone = {};

// Offsets of the second member's header in each fixture.
size_t SecondHeader(const std::string& bytes, const std::string& firstData, size_t firstHeaderEnd) {
  return bytes.find(firstData, firstHeaderEnd) + firstData.size();
}

std::vector<HostileCase> Cases() {
  auto m = SampleMembers();
  const std::string& data0 = m[0].data;
  std::vector<HostileCase> c;
  auto edit = [](std::string s, auto f) {
    f(s);
    return s;
  };

  // ZIP: a compressed size that 32-bit arithmetic would wrap to a header
  // before this one.
  std::string zip = test::MakeZip(m);
  c.push_back({"zip_size_wrapping_backward", edit(zip, [](std::string& s) { SetLong(s, 18, 0xFFFFFFF0); }), kFirst});
  c.push_back({"zip_truncated_header", zip.substr(0, SecondHeader(zip, data0, 30) + 20), kFirst});

  // ZOO: next pointers of 0, backward and to the entry itself.
  std::string zoo = test::MakeZoo(m);
  const size_t e0 = test::kZooFirstEntry, e1 = SecondHeader(zoo, data0, e0 + 51);
  c.push_back({"zoo_first_pointer_to_the_header", edit(zoo, [](std::string& s) { SetLong(s, 24, 0); }), kNone});
  c.push_back({"zoo_next_zero", edit(zoo, [&](std::string& s) { SetLong(s, e0 + 6, 0); }), kNone});
  c.push_back({"zoo_next_to_itself", edit(zoo, [&](std::string& s) { SetLong(s, e0 + 6, e0); }), kFirst});
  c.push_back({"zoo_next_backward", edit(zoo, [&](std::string& s) { SetLong(s, e1 + 6, e0); }), kFirstTwo});
  c.push_back({"zoo_truncated_entry", zoo.substr(0, e1 + 30), kFirst});

  // RAR: block sizes of 0 and 6, a file block shorter than its fields, a
  // data size that runs out of the file.
  std::string rar = test::MakeRar(m);
  const size_t f0 = test::kRarFirstFile;
  c.push_back({"rar_header_size_0", edit(rar, [](std::string& s) { SetWord(s, 7 + 5, 0); }), kNone});
  c.push_back({"rar_header_size_6", edit(rar, [&](std::string& s) { SetWord(s, f0 + 5, 6); }), kNone});
  c.push_back({"rar_file_header_size_31", edit(rar, [&](std::string& s) { SetWord(s, f0 + 5, 31); }), kNone});
  c.push_back({"rar_added_size_past_the_end", edit(rar, [](std::string& s) {
                 SetWord(s, 7 + 3, 0x8000);
                 SetLong(s, 7 + 7, 0xFFFFFFFF);
               }),
               kNone});
  c.push_back({"rar_packed_size_wrapping", edit(rar, [&](std::string& s) { SetLong(s, f0 + 7, 0xFFFFFFF0); }), kFirst});

  // DWC: entry counts the file cannot hold.
  c.push_back({"dwc_count_2_31", test::MakeDwc(m, int64_t{1} << 31), kNone});
  c.push_back({"dwc_count_all_ones", test::MakeDwc(m, 0xFFFFFFFF), kNone});
  c.push_back({"dwc_count_0", test::MakeDwc(m, 0), kNone});

  // ARJ: an extended header running past the end, a basic header below
  // its minimum, a truncated file header.
  std::string arj = test::MakeArj(m);
  const size_t a0 = arj.find("README.TXT") - 34;
  const size_t a0Ext = a0 + 4 + ArchiveWord(reinterpret_cast<const uint8_t*>(arj.data() + a0 + 2)) + 4;
  c.push_back({"arj_extended_header_past_the_end", edit(arj, [&](std::string& s) { SetWord(s, a0Ext, 0xFFF0); }),
               kFirst});
  c.push_back({"arj_basic_header_size_29", edit(arj, [&](std::string& s) { SetWord(s, a0 + 2, 29); }), kNone});
  c.push_back({"arj_first_header_beyond_basic", edit(arj, [&](std::string& s) { s[a0 + 4] = 120; }), kNone});
  c.push_back({"arj_truncated_header", arj.substr(0, SecondHeader(arj, data0, a0 + 40) + 20), kFirst});

  // LHA: a header size below the fixed fields, an unknown level, a
  // truncated header.
  std::string lha = test::MakeLha(m);
  c.push_back({"lha_header_size_19", edit(lha, [](std::string& s) { s[0] = 19; }), kNone});
  c.push_back({"lha_level_3", edit(lha, [](std::string& s) { s[20] = 3; }), kNone});
  c.push_back({"lha_level_2_header_size_25", edit(test::MakeLha(m, 2), [](std::string& s) { SetWord(s, 0, 25); }),
               kNone});
  c.push_back({"lha_truncated_header", lha.substr(0, SecondHeader(lha, data0, 22) + 10), kFirst});

  // SQZ: a special block running past the end, a truncated file header.
  test::SqzOptions comment;
  comment.specialType = 5;
  c.push_back({"sqz_special_block_past_the_end",
               edit(test::MakeSqz(m, comment), [](std::string& s) { SetWord(s, 9, 0xFFFF); }), kNone});
  std::string sqz = test::MakeSqz(m);
  c.push_back({"sqz_truncated_header", sqz.substr(0, SecondHeader(sqz, data0, 28) + 12), kFirst});

  // ARC, HYP, MDCD: compressed sizes that would wrap in 32 bits.
  c.push_back({"arc_size_wrapping", edit(test::MakeArc(m), [](std::string& s) { SetLong(s, 15, 0xFFFFFFF0); }),
               kFirst});
  c.push_back({"arc_truncated_header", test::MakeArc(m).substr(0, 29 + data0.size() + 20), kFirst});
  c.push_back({"hyp_size_wrapping", edit(test::MakeHyp(m), [](std::string& s) { SetLong(s, 4, 0xFFFFFFF0); }),
               kFirst});
  c.push_back({"mdcd_size_wrapping", edit(test::MakeMdcd(m), [](std::string& s) { SetLong(s, 29, 0xFFFFFFF0); }),
               kFirst});
  return c;
}

INSTANTIATE_TEST_SUITE_P(Archives, HostileTable, testing::ValuesIn(Cases()), test::NameFromCase());

TEST(HostileArchive, AWalkReadsAtMostTenThousandHeaders) {
  // 10,050 empty ARC members: the walk shows 10,000 and ends.
  std::vector<test::ArchiveMember> many(10050, {"E.TXT", "", test::kFixtureDosTime});
  test::ArchiveWalk w = test::WalkBytes(test::MakeArc(many));
  EXPECT_TRUE(w.ended);
  EXPECT_EQ(w.entries.size(), kMaxArchiveHeaders);
}

TEST(HostileArchive, SkippedBlocksCountTowardsTheLimit) {
  // A RAR of 20,000 empty blocks before its file ends at the limit, before
  // the file.
  std::string rar = test::MakeRar({});
  for (int i = 0; i < 20000; ++i) rar += std::string("\x00\x00\x7a\x00\x00\x07\x00", 7);
  rar += test::MakeRar(SampleMembers()).substr(test::kRarFirstFile);
  test::ArchiveWalk w = test::WalkBytes(rar);
  EXPECT_EQ(w.format, "RAR");
  EXPECT_TRUE(w.ended);
  EXPECT_TRUE(w.entries.empty());
}

}  // namespace
}  // namespace korvix
