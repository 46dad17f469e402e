// Tagging files: the tagging object's Tag with its limits, the download
// limits and transfer times, the tag editor (untag by numbers, ranges and
// names, clear), tagging by name from the catalogue and from an area's
// directory, tagging listed files, and the names and directories kept
// beside the entries.
#include "files/tag_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/area_utilities.h"
#include "files/download_limits.h"
#include "files/file_listing.h"
#include "foundation/exitinfo.h"
#include "foundation/session_state.h"
#include "tests/files/file_area_session.h"
#include "tests/support/test_names.h"

namespace korvix::test {
namespace {

class Tagging : public FileAreaSession {
 protected:
  void SetUp() override {
    FileAreaSession::SetUp();
    AddArea(1, "General");
    AddArea(2, "Second");
  }
  static FilesHdrRecord Header(const std::string& name, int32_t size = 2048, uint8_t attr = 0) {
    FilesHdrRecord h;
    ZeroRecord(h);
    h.FileName = name.c_str();
    h.FileSize = size;
    h.FileAttributes = attr;
    return h;
  }
  static bool Tag(const std::string& name, uint16_t area = 1, int32_t size = 2048, uint8_t attr = 0,
                  uint16_t recNo = 1) {
    return TaggingObj().Tag(Header(name, size, attr), area, recNo, 0, ShortString(name));
  }
  static std::string NameOf(int32_t index) { return TaggingObj().LongName(index).str(); }
};

TEST_F(Tagging, TheHundredthTagIsTakenAndTheNextRefused) {
  for (int i = 1; i <= 99; ++i) ASSERT_TRUE(Tag("F" + std::to_string(i) + ".ZIP"));
  EXPECT_TRUE(Tag("F100.ZIP"));
  EXPECT_EQ(TaggingObj().Count(), 100);
  EXPECT_FALSE(Tag("F101.ZIP"));
  EXPECT_EQ(TaggingObj().Count(), 100);
}

TEST_F(Tagging, TaggingAgainOrWhatCannotBeHadAddsNothing) {
  EXPECT_TRUE(Tag("A.ZIP", 1));
  EXPECT_TRUE(Tag("a.zip", 1));  // the same file, from another listing page
  EXPECT_TRUE(Tag("A.ZIP", 2));  // the same name in another area is another file
  EXPECT_TRUE(Tag("", 1));
  const size_t mark = Sent().size();
  EXPECT_TRUE(Tag("GONE.ZIP", 1, 100, kTagAttrNotAvailable));
  EXPECT_NE(Sent(mark).find("GONE.ZIP (not here)"), std::string::npos) << Sent(mark);
  EXPECT_EQ(TaggedNames(), (std::vector<std::string>{"A.ZIP", "A.ZIP"}));
  TagRecord e;
  TaggingObj().Get(1, e);
  EXPECT_EQ(e.TagArea.get(), 2);
}

TEST_F(Tagging, AnEntryTakesItsFieldsFromTheHeader) {
  FilesHdrRecord h = Header("  report.txt ", 123456, 0x44);
  h.FilePassword = " Secret ";
  h.FileDate = 0x5A2B3C4D;
  h.DownloadCost = 7;
  ASSERT_TRUE(TaggingObj().Tag(h, 2, 9, 0x08, "Report.txt"));
  TagRecord e;
  TaggingObj().Get(0, e);
  EXPECT_EQ(e.FileName.get(), "REPORT.TXT");
  EXPECT_EQ(e.FilePassword.get(), "Secret");
  EXPECT_EQ(e.FileAttributes, 0x44);
  EXPECT_EQ(e.TagArea.get(), 2);
  EXPECT_EQ(e.TagRecNo.get(), 9);
  EXPECT_EQ(e.FileSize.get(), 123456);
  EXPECT_EQ(e.FileDate.get(), 0x5A2B3C4Du);
  EXPECT_EQ(e.DownloadCost.get(), 7);
  EXPECT_TRUE(e.FromCdrom);
  EXPECT_FALSE(e.Sent);
}

TEST(TransferMinutes, TenBitsAByteRoundedHalvesToEven) {
  struct Case {
    uint16_t speed;
    int64_t bytes;
    int32_t minutes;
  } cases[] = {
      {0, 10000000, 0},     // a local call
      {2400, 14400, 1},     // exactly a minute
      {2400, 7200, 0},      // half a minute: to the even 0
      {2400, 21600, 2},     // one and a half: to 2
      {2400, 36000, 2},     // two and a half: to 2
      {2400, 36001, 3},
      {11520, 691200, 1},   // 11520 stands for 115200
      {38400, 230400, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(TransferMinutes(c.speed, c.bytes), c.minutes) << c.speed << " " << c.bytes;
}

struct LimitCase {
  const char* name;
  int32_t kbLimit, todayK;
  int32_t uploads, downloads, fileRatio;
  int32_t uploadsK, downloadsK, kbRatio;
  uint16_t speed, minutesLeft;
  std::vector<std::pair<int32_t, uint8_t>> files;  // size, attributes
  bool allowed;
  const char* shows;  // part of the refusal's text
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class DownloadLimits : public Tagging, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(DownloadLimits, JudgeTheWholeList) {
  const LimitCase& c = GetParam();
  UserKbLimit = c.kbLimit;
  info_.UserInfo.TodayK = c.todayK;
  info_.UserInfo.Uploads = c.uploads;
  info_.UserInfo.Downloads = c.downloads;
  info_.UserInfo.UploadsK = c.uploadsK;
  info_.UserInfo.DownloadsK = c.downloadsK;
  limits_.FileRatio = static_cast<uint16_t>(c.fileRatio);
  limits_.KbRatio = static_cast<uint16_t>(c.kbRatio);
  info_.Speed = c.speed;
  info_.MinutesLeft = c.minutesLeft;
  int n = 0;
  for (const auto& [size, attr] : c.files) {
    TagRecord e;
    e.FileName = ("F" + std::to_string(++n) + ".ZIP").c_str();
    e.FileSize = size;
    e.FileAttributes = attr;
    TaggingObj().Put(TaggingObj().Count(), e);
  }
  Keys("\r");
  const size_t mark = Sent().size();
  EXPECT_EQ(CheckDownloadLimits(), c.allowed);
  if (!c.allowed) {
    EXPECT_NE(Sent(mark).find(c.shows), std::string::npos) << Sent(mark);
  }
}

constexpr int32_t kNoLimit = 32767;
constexpr uint8_t kFree = 0x04, kExempt = 0x40;

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadLimits,
    ::testing::Values(
        LimitCase{"DailyKilobytesExceeded", 100, 90, 0, 0, 0, 0, 0, 0, 38400, 60, {{15 * 1024, 0}}, false,
                  "Limit 100 KB a day"},
        LimitCase{"FreeFilesDoNotCount", 100, 90, 0, 0, 0, 0, 0, 0, 38400, 60, {{15 * 1024, kFree}}, true, ""},
        LimitCase{"ExemptFilesDoNotCount", 100, 90, 0, 0, 0, 0, 0, 0, 38400, 0, {{15 * 1024, kExempt}}, true, ""},
        LimitCase{"UnlimitedKilobytes", kNoLimit, 90000, 0, 0, 0, 0, 0, 0, 38400, 60, {{15 * 1024, 0}}, true, ""},
        LimitCase{"FileRatioOneMoreFile", kNoLimit, 0, 3, 15, 5, 0, 0, 0, 38400, 60, {{1024, 0}}, true, ""},
        LimitCase{"FileRatioTwoMoreFiles", kNoLimit, 0, 3, 15, 5, 0, 0, 0, 38400, 60, {{1024, 0}, {1024, 0}}, false,
                  "Limit 5:1 per upload"},
        LimitCase{"KilobyteRatio", kNoLimit, 0, 0, 0, 0, 10, 100, 10, 38400, 60, {{2048, 0}}, false,
                  "Limit 10:1 per upload"},
        LimitCase{"KilobyteRatioWithin", kNoLimit, 0, 0, 0, 0, 10, 99, 10, 38400, 60, {{1024, 0}}, true, ""},
        LimitCase{"TimeLeftTooShort", kNoLimit, 0, 0, 0, 0, 0, 0, 0, 2400, 2, {{3 * 14400, 0}}, false,
                  "Limit the time left"},
        LimitCase{"A115200LineIsFastEnough", kNoLimit, 0, 0, 0, 0, 0, 0, 0, 11520, 2, {{3 * 14400, 0}}, true, ""},
        LimitCase{"ALocalCallTakesNoTime", kNoLimit, 0, 0, 0, 0, 0, 0, 0, 0, 0, {{100 * 1024 * 1024, 0}}, true,
                  ""}),
    NameFromCase());

TEST_F(Tagging, ATagTheLimitsRefuseIsNotAdded) {
  UserKbLimit = 100;
  info_.UserInfo.TodayK = 90;
  Keys("\r\r");
  EXPECT_TRUE(Tag("SMALL.ZIP", 1, 5 * 1024));
  EXPECT_TRUE(Tag("BIG.ZIP", 1, 10 * 1024)) << "a refused tag is no full list";
  EXPECT_TRUE(Tag("FREE.ZIP", 1, 50 * 1024, kTagAttrFree)) << "judged with the new file, not the one before";
  EXPECT_EQ(TaggedNames(), (std::vector<std::string>{"SMALL.ZIP", "FREE.ZIP"}));
  EXPECT_NE(Sent().find("Limit 100 KB a day"), std::string::npos);
}

TEST_F(Tagging, ARangeUntagsTheEntriesThatExist) {
  for (const char* n : {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP"}) Tag(n);
  Keys("3-5\r");
  UntagByNumbers();
  EXPECT_EQ(TaggedNames(), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
  Keys("2,9 5-3\r");  // a number past the end and a range backwards take nothing more
  UntagByNumbers();
  EXPECT_EQ(TaggedNames(), std::vector<std::string>{"A.ZIP"});
}

TEST_F(Tagging, UntagByNumberTakesThatEntryWhenTwoShareALongName) {
  AddFile(1, "Shared long name.zip");
  AddFile(2, "Shared long name.zip");
  for (uint16_t area : {1, 2}) {
    FdbFileObj db(area, false);
    db.Read(0);
    ASSERT_TRUE(TaggingObj().Tag(db.Header(), area, 1, 0, "Shared long name.zip"));
  }
  ASSERT_EQ(NameOf(1), "Shared long name.zip");
  Keys("2\r");
  UntagByNumbers();
  ASSERT_EQ(TaggingObj().Count(), 1);
  TagRecord e;
  TaggingObj().Get(0, e);
  EXPECT_EQ(e.TagArea.get(), 1);
  Keys("shared*\r");  // a mask takes the first it matches
  UntagByNumbers();
  EXPECT_EQ(TaggingObj().Count(), 0);
}

TEST_F(Tagging, TheEditorUntagsClearsAndTagsMoreByName) {
  AddFile(1, "alpha.zip");
  AddFile(1, "beta.zip");
  Tag("ALPHA.ZIP");
  // Untag 1; the list is empty, so names are asked: beta, yes, no more of
  // that name; Enter after the count; Enter leaves.
  Keys("U1\rbeta.zip\rYN\r\r");
  EditTagList(false, false, false, 1, false);
  EXPECT_EQ(TaggedNames(), std::vector<std::string>{"BETA.ZIP"});
  // Clear, and yes to the question; then the empty list asks for names.
  Keys("CY\r");
  EditTagList(false, false, false, 1, false);
  EXPECT_EQ(TaggingObj().Count(), 0);
  // From a listing the editor only untags and clears, and ends when empty.
  Tag("ALPHA.ZIP");
  const size_t mark = Sent().size();
  Keys("U1\r\r");
  EditTagList(true, false, false, 1, false);
  EXPECT_EQ(TaggingObj().Count(), 0);
  EXPECT_NE(Sent(mark).find("UC Untag, Clear"), std::string::npos);
  EXPECT_NE(Sent(mark).find("No tags"), std::string::npos);
}

TEST_F(Tagging, TheListShowsAreasMarksAndTotals) {
  areas_[1].FileAreaAttr = 1u << 4;  // free area
  areas_[0].FileAreaPassword = "OPEN";
  WriteAreas();
  Tag("ONE.ZIP", 1, 3 * 1024);
  Tag("TWO.ZIP", 2, 5 * 1024);
  ASSERT_TRUE(ListTags(false));
  const std::string s = Screen();
  EXPECT_NE(s.find("\nGeneral\n 01 ONE.ZIP"), std::string::npos) << s;
  // The marks at column 24, the size at 48.
  EXPECT_NE(s.find(" 01 ONE.ZIP             (Pw)                   3k"), std::string::npos) << s;
  EXPECT_NE(s.find("\nSecond\n 02 TWO.ZIP             (Free)                 5k"), std::string::npos) << s;
  EXPECT_NE(s.find("2 files, 3k / 1 files, 5k (Free)"), std::string::npos) << s;
  TagRecord e;
  TaggingObj().Get(0, e);
  EXPECT_EQ(e.FilePassword.get(), "OPEN") << "the area's password is the entry's";
  TaggingObj().Get(1, e);
  EXPECT_TRUE(e.FileAttributes & kTagAttrFree);
  TaggingObj().Clear();
  EXPECT_FALSE(ListTags(false));
  EXPECT_NE(Screen().find("Tag list empty"), std::string::npos);
}

TEST_F(Tagging, NamesAreSearchedInOneOrEveryArea) {
  AddFile(1, "alpha.zip");
  AddFile(1, "notes.txt");
  AddFile(2, "gamma.zip");
  AddFile(2, "delta.zip");
  // Two exact names: each satisfied in its own area, neither more of it.
  Keys("YNYN\r");
  TagFilesByName("alpha.zip gamma.zip", 1, false, true, false);
  EXPECT_EQ(TaggedNames(), (std::vector<std::string>{"ALPHA.ZIP", "GAMMA.ZIP"}));
  EXPECT_NE(Screen().find("2 tagged"), std::string::npos) << Screen();
  TaggingObj().Clear();
  // A mask offers each match; Q ends the search.
  Keys("NQ\r");
  TagFilesByName("*.zip", 0, false, true, false);
  EXPECT_EQ(TaggingObj().Count(), 0);
  EXPECT_EQ(Sent().find("delta.zip"), std::string::npos) << "the search ended at Q";
  // One area only, and only the caller's own.
  Keys("Y\r");
  TagFilesByName("*.zip", 1, false, false, false);
  EXPECT_EQ(TaggedNames(), std::vector<std::string>{"ALPHA.ZIP"});
  areas_[1].DownloadSecurity = 100;
  WriteAreas();
  const size_t mark = Sent().size();
  Keys("\r");
  TagFilesByName("*.zip", 2, false, false, false);
  EXPECT_NE(Sent(mark).find("No download access"), std::string::npos);
  EXPECT_EQ(TaggingObj().Count(), 1);
}

TEST_F(Tagging, FilesOnDiskInAnAreaThatAllowsIt) {
  areas_[0].FileAreaAttr = 1u << 5;
  areas_[0].FileAreaWord114 = 3;
  WriteAreas();
  CatalogueFile listed;
  listed.name = "listed.zip", listed.password = "PW", listed.onDisk = true;
  AddFile(1, listed);
  dir_.write("area1/disk.zip", std::string(5000, 'd'));
  dir_.write("area1/A rather long name.zip", "long");
  dir_.write("outside.zip", "no");
  Keys("YY\r");
  TagFilesByName("*.zip", 1, false, false, false);
  // The catalogue's file is offered from the catalogue (with its password),
  // never again from the disk; the disk files get record number 0.
  ASSERT_EQ(TaggingObj().Count(), 3) << Screen();
  std::vector<std::string> names;
  for (int32_t i = 0; i < 3; ++i) {
    TagRecord e;
    TaggingObj().Get(i, e);
    names.push_back(NameOf(i));
    if (NameOf(i) == "listed.zip") {
      EXPECT_EQ(e.TagRecNo.get(), 1);
      EXPECT_EQ(e.FilePassword.get(), "PW");
    } else {
      EXPECT_EQ(e.TagRecNo.get(), 0);
      EXPECT_EQ(e.TagArea.get(), 1);
      EXPECT_EQ(e.DownloadCost.get(), 3);
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A rather long name.zip", "disk.zip", "listed.zip"}));
  // The long name is kept beside its 12-character FileName.
  for (int32_t i = 0; i < 3; ++i) {
    TagRecord e;
    TaggingObj().Get(i, e);
    if (NameOf(i) == "A rather long name.zip") {
      EXPECT_EQ(e.FileName.get(), "A RATHER LON");
      EXPECT_EQ(TagLongName(e), "A rather long name.zip");
    }
  }
  // A name that climbs out of the directory finds nothing.
  TaggingObj().Clear();
  Keys("\r");
  TagFilesByName("../outside.zip", 1, false, false, false);
  EXPECT_EQ(TaggingObj().Count(), 0);
}

TEST_F(Tagging, KeptNamesAndDirectoriesMoveWithTheirEntries) {
  TaggingObj().Tag(Header("FIRST.ZIP"), 0, 0, 0, "FIRST.ZIP");
  TagFilePaths().Put(1, "C:\\ONE\\");
  TaggingObj().Tag(Header("A VERY LONG NAME.ZIP"), 0, 0, 0, "A very long name.zip");
  TagFilePaths().Put(2, "C:\\TWO\\");
  TaggingObj().Tag(Header("THIRD.ZIP"), 0, 0, 0, "THIRD.ZIP");
  TagFilePaths().Put(3, "C:\\THREE\\");
  TaggingObj().Delete(0);
  EXPECT_EQ(NameOf(0), "A very long name.zip");
  EXPECT_EQ(TagFilePaths().Get(1), "C:\\TWO\\");
  EXPECT_EQ(TagFilePaths().Get(2), "C:\\THREE\\");
  EXPECT_EQ(TagFilePaths().Get(3), "");
  // An entry a door rewrote under it keeps no name that is not its own.
  TagRecord other;
  other.FileName = "A VERY LONG ";
  other.FileSize = 1;
  TaggingObj().Put(0, other);
  EXPECT_EQ(NameOf(0), "A VERY LONG ");
  TaggingObj().Clear();
  EXPECT_EQ(TagFilePaths().Get(1), "");
}

TEST_F(Tagging, ListedFilesAreTaggedByNumberRangeOrMask) {
  for (const char* n : {"a1.zip", "a2.zip", "b1.txt", "b2.txt"}) AddFile(1, n);
  TagHeaderList list;
  for (int i = 1; i <= 4; ++i) {
    FdbFileObj db(1, false);
    db.Read(i - 1);
    ListedFile& f = list.Entries[static_cast<size_t>(i)];
    f.Name = db.GetName();
    f.LongName = db.GetName();
    f.Area = 1;
    f.RecNo = static_cast<uint16_t>(i);
  }
  Keys("1,3-4 100\r");
  TagListedFiles(list);
  EXPECT_EQ(TaggedNames(), (std::vector<std::string>{"A1.ZIP", "B1.TXT", "B2.TXT"}));
  EXPECT_NE(Sent().find("Tagged: 0, 0k; to tag: "), std::string::npos) << "the counts come from the tag list";
  Keys("*.zip\r");
  TagListedFiles(list);
  EXPECT_EQ(TaggedNames(), (std::vector<std::string>{"A1.ZIP", "B1.TXT", "B2.TXT", "A2.ZIP"}));
  // An entry whose record now holds another file is not tagged.
  list.Entries[1].Name = "moved.zip";
  TaggingObj().Clear();
  Keys("1\r");
  TagListedFiles(list);
  EXPECT_EQ(TaggingObj().Count(), 0);
}

TEST_F(Tagging, TagByMaskWithAnAreaTagsEachMatchOnce) {
  AddFile(2, "report.zip");
  AddFile(2, "other.txt");
  TagFilesByMask("/A=2 *.zip report.*", false);
  EXPECT_EQ(TaggedNames(), std::vector<std::string>{"REPORT.ZIP"});
  // Paths with masks: the directory is kept for the transfer.
  dir_.write("outgoing/free.doc", "f");
  Keys("Y");
  TagFilesByMask(ShortString(dir_.file("outgoing") + "/*.doc"), true);
  ASSERT_EQ(TaggingObj().Count(), 2);
  TagRecord e;
  TaggingObj().Get(1, e);
  EXPECT_EQ(e.FileName.get(), "FREE.DOC");
  EXPECT_TRUE(e.FileAttributes & kTagAttrFree);
  EXPECT_EQ(TagFilePaths().Get(2), ShortString(dir_.file("outgoing") + "/"));
}

TEST_F(Tagging, MenuType71EditsTheList) {
  AddFile(1, "alpha.zip");
  Keys("alpha.zip\rYN\r\r");
  bool changed = false;
  ExecuteMenuCommand(71, "", "", changed);
  EXPECT_EQ(TaggedNames(), std::vector<std::string>{"ALPHA.ZIP"});
}

}  // namespace
}  // namespace korvix::test
