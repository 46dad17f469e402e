/*
 * Exercises the tag list both as a file on disk and through the shared object that TaggingObj()
 * returns. Each test runs in its own temporary directory, made current before the list is started,
 * because the list file is looked for there. Entries go in through the fixture's helpers and come
 * back as raw bytes, as records or as a plain list of names. The list object, the hooks and
 * TagListParts are global, so the fixture puts them back around each test.
 */
#include "files/tag_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_parts.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "session/doors.h"
#include "tests/files/tagged_names.h"
#include "tests/support/current_dir.h"
#include "tests/support/temp_dir.h"

namespace korvix {
namespace {

using test::CurrentDir;
using test::TempDir;

class TagListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHooks();
    ResetSessionGlobals();
    ASSERT_TRUE(here_.Enter(dir_.path()));
    StartTagList();
  }
  void TearDown() override {
    TaggingObj().Close();
    // Drops the CatalogueLongName callback that one test installs, so that it does not answer in
    // the next.
    TagListParts = {};
    ResetHooks();
    here_.Leave();
  }

  static TagRecord Entry(const char* name, uint16_t area = 1, int32_t size = 2048, uint8_t attr = 0) {
    TagRecord e;
    e.FileName = name;
    e.TagArea = area;
    e.FileSize = size;
    e.FileAttributes = attr;
    return e;
  }
  // Positions count from 0, so a Put at Count() lands just after the last record.
  static void Append(const TagRecord& e) { TaggingObj().Put(TaggingObj().Count(), e); }

  TempDir dir_;
  CurrentDir here_;
};

TEST_F(TagListTest, EntriesAreFiftyByteRecordsOfTaglistRa) {
  TagRecord e = Entry("A.ZIP", 7, 123456);
  e.FilePassword = "SECRET";
  e.TagRecNo = 12;
  e.FileDate = 0x5A2B3C4D;
  e.DownloadCost = 9;
  e.FromCdrom = true;
  e.Cps = 5000;
  Append(e);
  Append(Entry("B.ZIP"));
  TaggingObj().Close();
  std::string bytes = dir_.read("taglist.ra");
  ASSERT_EQ(bytes.size(), 100u);
  // The name is stored behind a length byte. The literal is split because "A" is a hex digit and
  // would otherwise be read as part of the \x05 escape.
  EXPECT_EQ(bytes.substr(0, 6), std::string("\x05" "A.ZIP"));
  EXPECT_EQ(bytes.substr(13, 7), std::string("\x06" "SECRET"));
  EXPECT_EQ(bytes.substr(30, 2), std::string("\x07\x00", 2));
  // Numbers are stored low byte first: 123456 is 0x0001E240, hence 40 E2 01 00, and the 5000 at
  // offset 48 is 0x1388, hence 88 13. The explicit lengths keep the zero bytes in the expected
  // strings.
  EXPECT_EQ(bytes.substr(34, 4), std::string("\x40\xe2\x01\x00", 4));
  EXPECT_EQ(bytes[46], 1);
  EXPECT_EQ(bytes.substr(48, 2), std::string("\x88\x13", 2));
  TaggingObj().Open();
  TagRecord back;
  TaggingObj().Get(0, back);
  EXPECT_EQ(back.TagRecNo.get(), 12);
  EXPECT_EQ(back.FileDate.get(), 0x5A2B3C4Du);
  // Past the end, and a record cut short, read as all zeros.
  TaggingObj().Get(2, back);
  // The record still held A.ZIP from the Get above, so an empty name shows that a failed read
  // overwrites it.
  EXPECT_TRUE(back.FileName.empty());
  EXPECT_EQ(back.FileSize.get(), 0);
}

TEST_F(TagListTest, StartUpEmptiesTheListOfTheNodesDirectory) {
  Append(Entry("OLD.ZIP"));
  EXPECT_EQ(TaggingObj().Count(), 1);
  InstallFileParts();
  Hooks.StartTagList();
  EXPECT_EQ(TaggingObj().Count(), 0);
  EXPECT_TRUE(dir_.exists("taglist.ra"));
  Append(Entry("A.ZIP", 1, 3000));
  Append(Entry("FREE.ZIP", 1, 5000, kTagAttrFree));
  EXPECT_EQ(Hooks.TaggedCount(), 2);
  // 3000 / 1024 gives 2; with the free file it would be 8000 / 1024, which is 7.
  EXPECT_EQ(Hooks.TaggedKBytes(), 2) << "free files do not count";
}

TEST_F(TagListTest, OutsideProgramsRunWithTheListClosedAndAnEmptyOneErased) {
  InstallFileParts();
  struct {
    const char* name;
    bool tagged, keep, fileAfter;
  } cases[] = {
      {"empty list erased", false, false, false},
      {"empty list kept with *X", false, true, true},
      {"tagged files stay", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartTagList();
    if (c.tagged) Append(Entry("A.ZIP"));
    ExternalProgramHooks.CloseTagList(c.keep);
    EXPECT_FALSE(TaggingObj().IsOpen());
    EXPECT_EQ(dir_.exists("taglist.ra"), c.fileAfter);
    // In the first case the file is gone by now, so reopening has to create it again.
    ExternalProgramHooks.ReopenTagList();
    EXPECT_TRUE(TaggingObj().IsOpen());
    EXPECT_EQ(TaggingObj().Count(), c.tagged ? 1 : 0);
  }
  // These hooks are reset here because TearDown makes no such call itself.
  ResetExternalProgramHooks();
}

TEST_F(TagListTest, TotalKilobytesSumBeforeDividing) {
  Append(Entry("A.ZIP", 1, 700));
  Append(Entry("B.ZIP", 1, 700));
  // 1400 / 1024 gives 1, while dividing each 700 first would give 0 + 0.
  EXPECT_EQ(TaggingObj().TotalKBytes(), 1);
}

TEST_F(TagListTest, DeleteRewritesTheListWithoutTheEntryAndWithoutNamelessOnes) {
  for (const char* n : {"A.ZIP", "B.ZIP", "", "D.ZIP"}) Append(Entry(n));
  NodeNumber = 3;
  // Removes B.ZIP by its position; the nameless entry at position 2 is dropped in the same
  // rewrite. The temporary file takes its extension from NodeNumber.
  TaggingObj().Delete(1);
  EXPECT_EQ(test::TaggedNames(), (std::vector<std::string>{"A.ZIP", "D.ZIP"}));
  EXPECT_FALSE(dir_.exists("TAGTMP$.3"));
  // A leftover temporary file of this node does not stop it.
  dir_.write("TAGTMP$.3", "junk");
  TaggingObj().Delete(0);
  EXPECT_EQ(test::TaggedNames(), (std::vector<std::string>{"D.ZIP"}));
  EXPECT_FALSE(dir_.exists("TAGTMP$.3"));
}

TEST_F(TagListTest, UntagByNameTakesTheFirstMatchExactOrByMask) {
  for (const char* n : {"ALPHA.ZIP", "BETA.ARJ", "GAMMA.ZIP"}) Append(Entry(n));
  TaggingObj().UntagByName("  beta.arj ");
  EXPECT_EQ(test::TaggedNames(), (std::vector<std::string>{"ALPHA.ZIP", "GAMMA.ZIP"}));
  // The mask fits both remaining names, but only the first is untagged.
  TaggingObj().UntagByName("*.ZIP");
  EXPECT_EQ(test::TaggedNames(), (std::vector<std::string>{"GAMMA.ZIP"}));
  TaggingObj().UntagByName("NONE.ZIP");
  EXPECT_EQ(test::TaggedNames(), (std::vector<std::string>{"GAMMA.ZIP"}));
}

TEST_F(TagListTest, IsTaggedComparesTheLongNameAndTheArea) {
  TagListParts.CatalogueLongName = [](uint16_t area, uint16_t recNo, ShortString& name) {
    if (area != 4 || recNo != 2) return false;
    name = "A long file name.tar.gz";
    return true;
  };
  TagRecord e = Entry("ALONGF~1.GZ", 4);
  e.TagRecNo = 2;
  Append(e);
  // The callback returns false for this entry, so its 8.3 name is the one compared.
  Append(Entry("SHORT.ZIP", 5));
  EXPECT_TRUE(TaggingObj().IsTagged("a long file name.tar.gz", 4));
  EXPECT_FALSE(TaggingObj().IsTagged("a long file name.tar.gz", 5));
  EXPECT_FALSE(TaggingObj().IsTagged("ALONGF~1.GZ", 4)) << "the long name is what counts";
  EXPECT_TRUE(TaggingObj().IsTagged("short.zip", 5));
  EXPECT_EQ(TaggingObj().FindByName("ALONGF~1.GZ", true), 0);
  EXPECT_EQ(TaggingObj().FindByName("ALONGF~1.GZ", false), -1);
}

TEST_F(TagListTest, NormalizeTrimsUpperCasesAndCuts) {
  ShortString s = "  file_name.zip  ";
  TaggingObject::Normalize(s, 12);
  // The trimmed name has 13 characters, so the cut to 12 loses the P. Cutting before trimming
  // would have counted the leading blanks too.
  EXPECT_EQ(s, "FILE_NAME.ZI");
}

}  // namespace
}  // namespace korvix
