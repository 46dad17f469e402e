// Telling an archive's format: the signatures, the order the listers are
// asked in, the self-extracting windows at their edges, and what detection
// reads of a file.
#include "files/archives/archive_detect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/files/archive_fixtures.h"
#include "tests/files/archive_walk.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_names.h"

namespace korvix {
namespace {

using test::SampleMembers;

// Turns the outcome into text so that the tables can compare it: the format's name, or an empty
// string when no lister accepts the bytes. The lister pointer is borrowed from the registry and is
// not freed here.
std::string Detect(const std::string& bytes) {
  ArchiveLister* lister = nullptr;
  if (!DetectArchiveIn("TEST", std::make_shared<ArchiveMemorySource>(bytes), lister)) return "";
  return lister->FormatName();
}

// A DOS program of the detection buffer's size with marker at pos.
std::string StubWith(std::string_view marker, size_t pos) {
  std::string s = "MZ";
  s.resize(kArchiveDetectBytes, '\0');
  // Overwrites in place, so the length stays at the buffer size as long as the marker ends inside
  // it. Markers holding a zero byte must come in as a std::string of explicit length, since a
  // plain literal would be cut at that byte.
  s.replace(pos, marker.size(), marker);
  return s;
}

struct DetectCase {
  std::string name;
  std::string bytes;
  const char* format;  // "" for none
};

// gtest finds this by the argument's type and prints the case name on a failure, instead of
// dumping the bytes of the struct.
void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class DetectTable : public testing::TestWithParam<DetectCase> {};

TEST_P(DetectTable, FindsTheFormat) { EXPECT_EQ(Detect(GetParam().bytes), GetParam().format); }

// Many cases differ from a valid one by a single detail. The ARJ header sizes are little-endian:
// 53h 0Bh is 0B53h = 2899, the largest accepted, and 54h 0Bh is 2900, which is refused. In the
// program holding two archives, the ZIP mark at 15000 and the RAR mark at 6000 are both inside
// their windows, so only the order of asking decides.
std::vector<DetectCase> SignatureCases() {
  auto m = SampleMembers();
  std::string rar = test::MakeRar(m);
  return {
      {"rar", rar, "RAR"},
      {"zoo", test::MakeZoo(m), "ZOO"},
      {"mdcd", test::MakeMdcd(m), "MDCD"},
      {"dwc", test::MakeDwc(m), "DWC"},
      {"hyp", test::MakeHyp(m), "HYP"},
      {"arc", test::MakeArc(m), "ARC"},
      {"sqz", test::MakeSqz(m), "SQZ"},
      {"arj", test::MakeArj(m), "ARJ"},
      {"lha", test::MakeLha(m), "LHA"},
      {"zip", test::MakeZip(m), "ZIP"},
      // RAR is asked first: a RAR whose last bytes also say DWC, and a
      // program holding both a RAR and a ZIP in their windows.
      {"rar_that_ends_in_dwc", rar + "DWC", "RAR"},
      {"rar_before_zip_in_a_program", StubWith("PK\x03\x04", 15000).replace(6000, 7, rar.substr(0, 7)), "RAR"},
      {"rar5_is_no_rar", std::string("Rar!\x1a\x07\x01\x00", 8) + std::string(100, '\0'), ""},
      {"hyp_packed", "\x1aHP" + std::string(40, '\0'), "HYP"},
      {"hyp_stored_not_arc", "\x1aST" + std::string(40, '\0'), "HYP"},
      {"arc_other_kind", "\x1a\x08" + std::string(40, '\0'), "ARC"},
      {"arj_header_size_2899", std::string("\x60\xea\x53\x0b", 4) + std::string(40, '\0'), "ARJ"},
      {"arj_header_size_2900", std::string("\x60\xea\x54\x0b", 4) + std::string(40, '\0'), ""},
      {"lha_method_at_2", std::string("\x20\x00-lh5-", 7) + std::string(40, '\0'), "LHA"},
      {"zip_end_record_only", std::string("PK\x05\x06", 4) + std::string(18, '\0'), "ZIP"},
      {"zip_other_signature", std::string("PK\x01\x02", 4) + std::string(40, '\0'), ""},
      {"plain_text", "Just a text file.\r\n", ""},
      {"program_without_archive", StubWith("", 0), ""},
  };
}

// The windows, each at its first and last byte and one byte outside (where
// that byte lies in no other window of the format).
std::vector<DetectCase> WindowCases() {
  // Both ends are inclusive and give the position of the marker's first byte, not of its last.
  struct Window {
    const char* format;
    std::string marker;
    size_t first, last;
    // Whether the byte before the window and the one after it lie outside
    // every window of the format.
    bool outsideBefore, outsideAfter;
  };
  // The length is given because the marker ends in a zero byte, which a plain literal would lose.
  const std::string rar("Rar!\x1a\x07\x00", 7);
  const Window windows[] = {
      {"RAR", rar, 6000, 7500, true, true},
      {"RAR", rar, 9000, 9500, true, true},
      {"ZOO", "ZOO", 2400, 2500, true, true},
      {"ARC", std::string("it?\0\x1a", 5), 8400, 9000, true, true},
      {"SQZ", "HLSQZ", 20550, 25000, true, true},
      {"ARJ", "\x60\xea", 6000, 6300, true, true},
      {"ARJ", "\x60\xea", 14000, 15000, false, false},  // inside 10950-17000
      {"ARJ", "\x60\xea", 10950, 17000, true, true},
      {"LHA", "-lz", 2, 1000, false, true},
      {"LHA", "-lh", 2, 2000, false, true},
      {"ZIP", "PK\x03\x04", 14000, 16000, true, true},
  };
  std::vector<DetectCase> cases;
  for (const Window& w : windows) {
    // The window's bounds are part of the name because gtest wants unique names and ARJ alone has
    // three windows. For RAR at 6000 to 7500 this gives hits at 6000 and 7500 and misses at 5999
    // and 7501; for ARJ at 14000 to 15000 the outer positions still hit, through the wider window.
    auto add = [&](const char* where, size_t pos, const char* format) {
      std::string name = std::string(w.format) + "_" + std::to_string(w.first) + "_" + std::to_string(w.last);
      cases.push_back({name + "_" + where, StubWith(w.marker, pos), format});
    };
    add("first", w.first, w.format);
    add("last", w.last, w.format);
    // A window starting at 2 would put the marker on byte 1 and spoil the "MZ", so the LHA windows
    // get no such case.
    if (w.first > 2) add("before", w.first - 1, w.outsideBefore ? "" : w.format);  // not over "MZ"
    add("after", w.last + 1, w.outsideAfter ? "" : w.format);
  }
  // LHA also behind an "LARC V" mark instead of a program: within 0-1000.
  std::string larc(3000, '\0');
  // No "MZ" here: the mark at 1000 alone has to open the search that finds the method at 1500.
  larc.replace(1000, 6, "LARC V").replace(1500, 3, "-lh");
  cases.push_back({"LHA_larc_mark_last", larc, "LHA"});
  // The old mark is wiped and written one byte later while the method stays at 1500, so the mark's
  // position is the only difference. The case pushed above holds its own copy and does not change.
  larc.replace(1000, 7, std::string(7, '\0')).replace(1001, 6, "LARC V");
  cases.push_back({"LHA_larc_mark_after", larc, ""});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Signatures, DetectTable, testing::ValuesIn(SignatureCases()), test::NameFromCase());
INSTANTIATE_TEST_SUITE_P(SelfExtracting, DetectTable, testing::ValuesIn(WindowCases()), test::NameFromCase());

// Must run before RegistryHoldsSixteenListers, whose additions stay in the shared registry and
// would lengthen this list. The order itself matters because the first lister to accept a file
// wins.
TEST(DetectArchive, AsksTheListersInTheirOrder) {
  std::vector<std::string> order;
  ArchiveListerRegistry& listers = ArchiveListers();
  for (size_t i = 0; i < listers.size(); ++i) order.push_back(listers[i].FormatName());
  EXPECT_EQ(order, (std::vector<std::string>{"RAR", "ZOO", "MDCD", "DWC", "HYP", "ARC", "SQZ", "ARJ", "LHA", "ZIP"}));
}

// A lister that knows no file, to fill the registry.
class NoLister final : public ArchiveLister {
 public:
  const char* FormatName() const override { return "NONE"; }

 protected:
  // Refusing everything lets detection pass on to the next lister, so these fillers do not alter
  // any result.
  bool Recognise(const uint8_t*, size_t, ArchiveSource&) override { return false; }
  void ReadHeader(Reading&) override { End(); }
};

// With the ten real listers present, six places are free; the seventh filler is turned away and
// the count stays at sixteen. The ZIP check shows that detection still works with a full registry.
TEST(DetectArchive, RegistryHoldsSixteenListers) {
  size_t room = kMaxArchiveListers - ArchiveListers().size();
  for (size_t i = 0; i < room; ++i) EXPECT_TRUE(RegisterLister(std::make_unique<NoLister>()));
  EXPECT_FALSE(RegisterLister(std::make_unique<NoLister>()));
  EXPECT_EQ(ArchiveListers().size(), kMaxArchiveListers);
  EXPECT_EQ(Detect(test::MakeZip(SampleMembers())), "ZIP");
}

// A source that notes which bytes are read.
class CountingSource final : public ArchiveSource {
 public:
  explicit CountingSource(std::string bytes) : inner_(std::move(bytes)) {}
  bool Open(uint64_t& size) override {
    ++opens;
    return inner_.Open(size);
  }
  size_t ReadAt(uint64_t offset, void* buf, size_t n) override {
    // Notes the size asked for, not the number of bytes delivered, so a read reaching past the end
    // would show up at its full size.
    reads.push_back({offset, n});
    return inner_.ReadAt(offset, buf, n);
  }
  void Close() override { ++closes; }
  int opens = 0, closes = 0;
  std::vector<std::pair<uint64_t, size_t>> reads;

 private:
  ArchiveMemorySource inner_;
};

TEST(DetectArchive, ReadsOnlyTheStartAndTheLastThreeBytes) {
  // The file is longer than the detection buffer, so its last three bytes cannot come from the
  // first read and need one of their own.
  std::string big = StubWith("", 0) + std::string(100000, 'z');
  // The test keeps its own typed pointer, since the counters are read after detection has been
  // handed the source.
  auto source = std::make_shared<CountingSource>(big);
  ArchiveLister* lister = nullptr;
  EXPECT_FALSE(DetectArchiveIn("BIG.EXE", source, lister));
  EXPECT_EQ(lister, nullptr);
  EXPECT_FALSE(ArchiveOutOfMemory);
  ASSERT_EQ(source->reads.size(), 2u);
  EXPECT_EQ(source->reads[0], (std::pair<uint64_t, size_t>{0, kArchiveDetectBytes}));
  EXPECT_EQ(source->reads[1], (std::pair<uint64_t, size_t>{big.size() - 3, 3}));  // DWC's mark
  EXPECT_EQ(source->opens, source->closes);
}

TEST(DetectArchive, EachListerCallOpensAndClosesTheArchiveOnce) {
  auto source = std::make_shared<CountingSource>(test::MakeArj(SampleMembers()));
  ArchiveLister* lister = nullptr;
  ASSERT_TRUE(DetectArchiveIn("T.ARJ", source, lister));
  // Detection has already opened the archive by now, so the calls below are counted from this
  // point. Opens and closes must be equal after each of them, which means that no file stays open
  // while the caller pauses between entries.
  int before = source->opens;
  lister->FindFirst();
  EXPECT_EQ(source->opens - before, 1);
  EXPECT_EQ(source->opens, source->closes);
  lister->FindNext();
  EXPECT_EQ(source->opens - before, 2);
  EXPECT_EQ(source->opens, source->closes);
}

TEST(DetectArchive, FilesOnDisk) {
  test::TempDir dir;
  dir.write("files/demo.zip", test::MakeZip(SampleMembers()));
  dir.write("files/empty.zip", "");
  ArchiveLister* lister = nullptr;
  ASSERT_TRUE(DetectArchive(dir.file("files/demo.zip"), lister));
  EXPECT_EQ(lister->FileName(), dir.file("files/demo.zip"));
  test::ArchiveWalk walk = test::WalkLister(*lister);
  // An ASSERT, because the next line indexes the third entry. That member is empty, and it must be
  // listed all the same.
  ASSERT_EQ(walk.entries.size(), 3u);
  EXPECT_EQ(walk.entries[2].Name, "EMPTY.DAT");
  // The pointer still names the ZIP lister from the first detection, so the null check at the end
  // proves that a failed detection clears it rather than leaving the old one.
  EXPECT_FALSE(DetectArchive(dir.file("files/empty.zip"), lister));
  EXPECT_FALSE(DetectArchive(dir.file("files/missing.zip"), lister));
  EXPECT_EQ(lister, nullptr);
}

}  // namespace
}  // namespace korvix
