// The file-list command over catalogues of the tests' making: what each mode
// and option lists, numbering and its wrap, the page prompt's tag, view and
// edit with the page drawn again, the stop and pause keys, descriptions
// wrapped under their column, and outside text that never acts.
#include "files/file_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/list_templates.h"
#include "foundation/exitinfo.h"
#include "foundation/session_state.h"
#include "foundation/userfile.h"
#include "tests/files/file_area_session.h"
#include "tests/support/test_names.h"

namespace korvix::test {
namespace {

// Each test fills a small catalogue, queues the keys a caller would type, runs the listing to its
// end and then checks two things: the raw text sent, and the screen that text leaves. Raw text
// shows what was sent at any time, even if later erased, while the screen shows columns and
// wrapping. The areas are kept in areas_, and a change made there directly is followed by
// WriteAreas before the next listing. Flags that the command leaves behind, such as ListingFiles,
// are checked after it returns.
class FileListing : public FileAreaSession {
 protected:
  void SetUp() override {
    FileAreaSession::SetUp();
    // A short template without colours, so a line is the name, a blank and the description. Tests
    // that need another layout set their own after this.
    config_.DefaultFileDesc = "@NE @DF";
    AddArea(1, "General");
    AddArea(2, "Archive", 0);  // not in the new-files scan
    AddArea(3, "Private");
    // areas_ counts from 0, so index 2 is area 3. The level of 100 is above the caller's, which
    // keeps this area out of the listings.
    areas_[2].ListSecurity = 100;
    WriteAreas();
  }
  // Lists with the keys typed as the node asks for them; what was sent.
  std::string List(const std::string& options, uint8_t mode, const std::string& keys, bool interactive = false) {
    // The mark is taken before the command runs, so a test may list several times and each result
    // holds only its own output.
    const size_t mark = Sent().size();
    // The keys are queued before the call because ListFiles returns only when the command is over.
    // They must hold an answer for each prompt, with the Enter at the end prompt too.
    Keys(keys);
    ListFiles(options, mode, interactive);
    return Sent(mark);
  }
  // Gives the number as the listing prints it, at least two digits wide: 1 becomes "01 name" and
  // 12 becomes "12 name".
  static std::string Numbered(int n, const std::string& name) {
    return (n < 10 ? "0" : "") + std::to_string(n) + " " + name;
  }
  void PagePausing(uint16_t lines) {
    info_.UserInfo.ScreenLength = lines;
    // kUserAttrPagePause is a bit number, not a mask, so it is shifted first. Or-ing it in leaves
    // the caller's other attributes as they were.
    info_.UserInfo.Attribute = static_cast<uint8_t>(info_.UserInfo.Attribute | (1u << kUserAttrPagePause));
  }
};

// One row of the table below. The strings in shown and notShown are looked up anywhere in the sent
// text, so they can be headings or parts of a line as well as file names.
struct ModeCase {
  const char* name;
  const char* options;
  uint8_t mode;
  const char* keys;  // what the caller types (the search, then Enter at the end)
  std::vector<std::string> shown;
  std::vector<std::string> notShown;
};

// GoogleTest finds this by the argument's namespace and prints the case's name in a failure
// instead of the bytes of the struct. It has to stay in the same namespace as ModeCase.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter to the fixture by a second base, so that FileListing itself stays usable for
// the plain TEST_F tests.
class ListingModes : public FileListing, public ::testing::WithParamInterface<ModeCase> {};

// All cases run over the same catalogue, in which each file has its own reason to be listed or
// left out. A new file added here has to be checked against every row of the table.
TEST_P(ListingModes, ListWhatTheModeAndOptionsSelect) {
  CatalogueFile hidden, gone, away;
  // The descriptions of these three all hold "cats", so a keyword search would find them if their
  // attribute bits (1, 0 and 5) were not looked at.
  hidden.name = "hidden.txt", hidden.attr = 1u << 1, hidden.description = "cats";
  gone.name = "gone.txt", gone.attr = 1u << 0, gone.description = "cats";
  away.name = "away.zip", away.attr = 1u << 5, away.description = "cats";
  CatalogueFile beta;
  // The upload date is later than the caller's last call, so beta is the one new file of area 1.
  beta.name = "beta.zip", beta.description = "dogs", beta.uploaded = DosDate(2027, 1, 10);
  AddFile(1, "alpha.txt", "A first text about cats");
  AddFile(1, beta);
  for (const CatalogueFile& f : {hidden, gone, away}) AddFile(1, f);
  // An entry with an empty name is a comment line. It belongs to the plain area listing, and the
  // searches must pass it over.
  AddFile(1, "", "-- Comment line --");
  CatalogueFile gamma = beta;
  // Gamma keeps beta's upload date. In the new-files case only its area, which is outside the
  // scan, can keep it from being listed.
  gamma.name = "gamma.zip", gamma.description = "cats and dogs";
  AddFile(2, gamma);
  AddFile(3, "secret.zip", "cats");
  // Areas 1 to 3 are of the caller's file group 1, area 4 of group 2.
  info_.UserInfo.FileGroup = 1;
  AddArea(4, "Group two");
  // The loop takes references because it changes the records themselves; WriteAreas then stores
  // them for the command to read.
  for (FilesRecord& a : areas_) a.FileGroup1 = a.AreaNum.get() == 4 ? 2 : 1;
  WriteAreas();
  AddFile(4, "delta.zip", "cats of group two");

  const ModeCase& c = GetParam();
  const std::string out = List(c.options, c.mode, c.keys);
  for (const std::string& n : c.shown) EXPECT_NE(out.find(n), std::string::npos) << n << "\n" << Screen();
  for (const std::string& n : c.notShown) EXPECT_EQ(out.find(n), std::string::npos) << n << "\n" << Screen();
  EXPECT_NE(out.find("Press Enter"), std::string::npos) << "without numbers the listing waits at its end";
  // The flag must be down again after the command, whatever the mode was.
  EXPECT_FALSE(ListingFiles);
}

const std::vector<std::string> kNeverListed = {"hidden.txt", "gone.txt", "away.zip", "secret.zip"};

// The first list is taken by value, so kNeverListed itself is not changed when a case adds its own
// names.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// In the search cases the first Enter ends the search text and the second answers the prompt at
// the end; the other cases need only the last one. "/F" keeps to the caller's area, "/FG" to the
// caller's group, "/FG=2" to group 2, and an empty option string takes every area the caller may
// list. With "/Q" the word "cats" finds nothing, since it stands in descriptions and in no file
// name. "1  ... " is the start of an area's heading line, so its absence shows that an area was
// not listed at all.
INSTANTIATE_TEST_SUITE_P(
    Modes, ListingModes,
    ::testing::Values(
        ModeCase{"AreaOfTheCaller", "/F", kListArea, "\r", {"alpha.txt", "beta.zip", "-- Comment line --"},
                 With(kNeverListed, {"gamma.zip"})},
        ModeCase{"AreaByNumber", "2", kListArea, "\r", {"gamma.zip"}, {"alpha.txt", "beta.zip"}},
        ModeCase{"KeywordInTheCallersAreaOnly", "/F", kListKeywordSearch, "cats\r\r", {"alpha.txt", "1  ... "},
                 With(kNeverListed, {"gamma.zip", "beta.zip", "Comment"})},
        ModeCase{"KeywordInEveryAreaTheCallerMayList", "", kListKeywordSearch, "cats\r\r",
                 {"alpha.txt", "gamma.zip", "2  ... Archive", "delta.zip"}, With(kNeverListed, {"beta.zip", "Private"})},
        ModeCase{"KeywordInTheCallersGroup", "/FG", kListKeywordSearch, "cats\r\r", {"alpha.txt", "gamma.zip"},
                 With(kNeverListed, {"delta.zip", "Group two"})},
        ModeCase{"KeywordInAGivenGroup", "/FG=2", kListKeywordSearch, "cats\r\r", {"delta.zip"},
                 With(kNeverListed, {"alpha.txt", "gamma.zip"})},
        ModeCase{"QuickKeywordSkipsDescriptions", "/Q", kListKeywordSearch, "cats\r\r", {}, {"alpha.txt", "gamma.zip"}},
        ModeCase{"KeywordInAnAreaList", "1 2", kListKeywordSearch, "dogs\r\r", {"beta.zip", "gamma.zip"},
                 {"alpha.txt"}},
        ModeCase{"NewFilesSkipAreasOutsideTheScan", "", kListNewSince, "\r", {"beta.zip", "New files -"},
                 {"alpha.txt", "gamma.zip", "2  ... "}},
        ModeCase{"NameMask", "", kListNameSearch, "*.zip\r\r", {"beta.zip", "gamma.zip"},
                 With(kNeverListed, {"alpha.txt", "Comment"})}),
    NameFromCase());

// Enter alone must not count as a pattern that matches everything. The missing heading shows that
// the command ended before any listing began.
TEST_F(FileListing, AnEmptySearchEndsTheCommand) {
  AddFile(1, "alpha.txt", "cats");
  const std::string out = List("", kListKeywordSearch, "\r");
  EXPECT_EQ(out.find("alpha.txt"), std::string::npos);
  EXPECT_EQ(out.find("Keyword search -"), std::string::npos);
}

// The upload date, 1 June 2026, lies between the two possible start dates, so the answer alone
// decides whether the file is listed. "N" is followed by the date and its Enter; the last Enter is
// for the end prompt.
TEST_F(FileListing, TheNewFilesDateIsTheCallersChoiceWhenAsked) {
  CatalogueFile older;
  older.name = "older.zip", older.uploaded = DosDate(2026, 6, 1);
  AddFile(1, older);
  // The last call was 12-20-26: not since then, but since 05-01-26.
  const std::string out = List("1", kListNewSince, "N05-01-26\r\r", true);
  EXPECT_NE(out.find("Since"), std::string::npos);
  EXPECT_NE(out.find("older.zip"), std::string::npos) << Screen();
  // With "Y" the last call is the start date, and the same file is now too old.
  EXPECT_EQ(List("1", kListNewSince, "Y\r", true).find("older.zip"), std::string::npos);
}

// An empty last date must count as earlier than any upload, so even a file of 1999 is new.
TEST_F(FileListing, ACallerWithoutALastCallGetsEveryFileAsNew) {
  CatalogueFile older;
  older.name = "older.zip", older.uploaded = DosDate(1999, 6, 1);
  AddFile(1, older);
  info_.UserInfo.LastDate = "";
  // Asked (yes: since the last call) and not asked, as after the logon.
  for (const bool interactive : {true, false}) {
    SCOPED_TRACE(interactive ? "asked" : "at logon");
    // The "Y" is queued only when the question comes. Otherwise it would be left over as a key for
    // the end prompt.
    const std::string out = List("1", kListNewSince, interactive ? "Y\r" : "\r", interactive);
    EXPECT_NE(out.find("New files -"), std::string::npos) << Screen();
    EXPECT_NE(out.find("older.zip"), std::string::npos) << Screen();
  }
}

// The same catalogue is listed twice, and only ConfigByte2164 changes between the runs, so that
// setting alone brings the entry in.
TEST_F(FileListing, OfflineEntriesShowOnlyWhenAskedWithTheirOwnTemplateAndNoNumber) {
  config_.FileListFormat = "@NE OFFLINE @DF";
  CatalogueFile away;
  away.name = "away.zip", away.attr = 1u << 5, away.description = "on a shelf";
  AddFile(1, "alpha.txt", "here");
  AddFile(1, away);
  EXPECT_EQ(List("/F /T", kListArea, "\r").find("away.zip"), std::string::npos);
  config_.ConfigByte2164 = true;
  const std::string out = List("/F /T", kListArea, "\r");
  EXPECT_NE(out.find(Numbered(1, "alpha.txt")), std::string::npos) << Screen();
  // Three blanks stand where "01 " would be, so the name keeps its column. The name is padded to
  // 12 places, and one more blank comes from the template.
  EXPECT_NE(Screen().find("   away.zip     OFFLINE on a shelf"), std::string::npos) << Screen();
}

TEST_F(FileListing, NumbersRunFrom1To99AndStartAgain) {
  // 101 files go two past the wrap: the 99th is number 99, the 100th is number 1 again and the
  // 101st is number 2.
  for (int i = 1; i <= 101; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    AddFile(1, name);
  }
  // At the end prompt number 1 is the 100th file.
  const std::string out = List("/F /T", kListArea, "T1\r\r");
  EXPECT_NE(out.find(Numbered(99, "f099.txt")), std::string::npos);
  EXPECT_NE(out.find(Numbered(1, "f100.txt")), std::string::npos);
  EXPECT_NE(out.find(Numbered(2, "f101.txt")), std::string::npos);
  EXPECT_EQ(out.find("100 f"), std::string::npos);
  // Number 1 was given out twice, to f001.txt and to f100.txt. The prompt must take the later one,
  // which replaced the first.
  EXPECT_EQ(TaggedNames(), std::vector<std::string>{"F100.TXT"});
}

// "/T" asks for numbers, but the caller's level is below the area's DownloadSecurity. The number's
// place stays blank, and the end prompt is the plain "Press Enter".
TEST_F(FileListing, WithoutDownloadAccessNothingIsNumbered) {
  areas_[0].DownloadSecurity = 100;
  WriteAreas();
  AddFile(1, "alpha.txt");
  const std::string out = List("/F /T", kListArea, "\r");
  EXPECT_EQ(out.find("01 alpha"), std::string::npos);
  EXPECT_NE(out.find("   alpha.txt"), std::string::npos);
  EXPECT_NE(out.find("Press Enter"), std::string::npos);
}

TEST_F(FileListing, TheStopKeyEndsTheListingAndThePauseKeyWaits) {
  for (int i = 1; i <= 30; ++i) AddFile(1, "s" + std::to_string(i) + ".txt");
  com_.FeedOnLook("s", 8);
  // No keys are queued here, as a stopped listing must return without asking for anything.
  std::string out = List("/F /T", kListArea, "");
  EXPECT_NE(out.find("s1.txt"), std::string::npos);
  EXPECT_EQ(out.find("s30.txt"), std::string::npos);
  EXPECT_EQ(out.find("Tag, View"), std::string::npos) << "a stopped listing has no end prompt";
  // The stop must not outlast the command, or it would carry over into the listing that follows.
  EXPECT_FALSE(InOutObj->Stopped());

  // The keys carry times on the test's clock. If the listing really pauses, the clock must have
  // reached t + 5000, when the first of them arrives, before the rest is sent.
  const uint64_t t = clock_->MonotonicMs();
  com_.FeedOnLook("p", 8);
  com_.Feed("x", t + 5000);  // the key that ends the pause
  com_.Feed("\r", t + 6000);
  out = List("/F", kListArea, "");
  EXPECT_GE(clock_->MonotonicMs(), t + 5000);
  EXPECT_NE(out.find("s30.txt"), std::string::npos);
}

TEST_F(FileListing, ThePagePromptTagsViewsAndEditsAndDrawsThePageAgain) {
  // With 14 lines the heading and 12 files do not fit on one page, so a page prompt comes before
  // the last file.
  PagePausing(14);
  for (int i = 1; i <= 12; ++i) AddFile(1, "f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt");
  // Only f03 needs a file on disk, because it is the one that is viewed; tagging the others works
  // from their catalogue entries.
  dir_.write("area1/f03.txt", "Text of f03\r\n");
  // At the first page prompt: tag 2 and 3, view 3, edit the list (Enter
  // leaves it), then go on; Enter at the end prompt.
  const std::string out = List("/F /T", kListArea, "T2 3\rV3\r\rE\rC\r");
  EXPECT_EQ(TaggedNames(), (std::vector<std::string>{"F02.TXT", "F03.TXT"}));
  EXPECT_NE(out.find("Text of f03"), std::string::npos);
  EXPECT_NE(out.find("Your tags:"), std::string::npos);
  // The page came back after the view and after the edit: the first draw
  // and two redraws.
  int drawn = 0;
  // Counts the line of file 1 in the sent text, looking on from one character past each find. Each
  // drawing of the first page sends that line once.
  for (size_t p = out.find(Numbered(1, "f01.txt")); p != std::string::npos;
       p = out.find(Numbered(1, "f01.txt"), p + 1))
    ++drawn;
  EXPECT_EQ(drawn, 3) << Screen();
  EXPECT_NE(out.find(Numbered(12, "f12.txt")), std::string::npos);
  EXPECT_FALSE(MoreTagChoice);
}

// "A" at the first page prompt gives up the rest of area 1 but not the command. So f12.zip is
// never sent, while the search goes on in area 2.
TEST_F(FileListing, NextAreaAtThePagePromptLeavesTheArea) {
  PagePausing(10);
  for (int i = 1; i <= 12; ++i) AddFile(1, "f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".zip");
  areas_[1].FileAreaAttr = 1;
  WriteAreas();
  AddFile(2, "other.zip");
  const std::string out = List("1 2 /T", kListNameSearch, "*.zip\rA\r");
  EXPECT_EQ(out.find("f12.zip"), std::string::npos);
  EXPECT_NE(out.find("other.zip"), std::string::npos) << Screen();
}

// The name, uploader and description hold colour codes, escape sequences and a line break. If a
// redraw treated this text differently from the first drawing, the two would no longer match byte
// for byte.
TEST_F(FileListing, TheRedrawSendsThePageAsFirstDrawn) {
  SetTerm(Term::Ansi);
  config_.DefaultFileDesc = "`A14:@NE `A3:@UL|`A10:@DF";
  CatalogueFile f;
  f.name = "evil`S:.txt";
  f.uploader = "Up\x1b[2Jloader`A12:";
  f.description = "First line\nsecond `A12: line \x1b[1;31m red";
  AddFile(1, f);
  AddFile(1, "plain.txt", "one");
  // At the end prompt: edit the (empty) tag list, then leave.
  const std::string out = List("/F /T", kListArea, "E\r\r");
  // The bytes that clear the screen mark where each drawing begins. The positions kept in at are
  // those just behind them.
  const std::string cls = "\x1b[40m\x1b[1H\x1b[2J";
  std::vector<size_t> at;
  for (size_t p = out.find(cls); p != std::string::npos; p = out.find(cls, p + 1)) at.push_back(p + cls.size());
  ASSERT_EQ(at.size(), 3u) << "the listing, the tag list, the redraw";
  // The page ends where the prompt's line is erased, so the prompt is not part of the comparison.
  const std::string redraw = out.substr(at[2], out.find("\r\x1b[K", at[2]) - at[2]);
  // An empty or very short redraw would match the first page without proving anything.
  ASSERT_GT(redraw.size(), 40u);
  EXPECT_EQ(out.substr(at[0], redraw.size()), redraw);
}

// In the first case the number takes 3 places, the name 12 and a blank 1, so the description
// starts in column 17. The 63 places left up to column 79 hold the words up to "twelve" (62
// characters), and "thirteen" wraps. In the second case "|" starts a new row with two blanks, the
// column is 3 and 77 places are left: "thirteen" still fits, "fourteen" does not.
TEST_F(FileListing, ADescriptionWrapsUnderItsColumn) {
  const std::string words =
      "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen";
  AddFile(1, "wrap.txt", words + "\nsecond line");
  struct Case {
    const char* options;
    int column;  // of the description
    const char* wrapped;  // the first line's wrapped part
  } cases[] = {{"/F /A=@NE @DF", 17, "thirteen fourteen fifteen sixteen"},
               {"/F /A=@NE|  @DF", 3, "fourteen fifteen sixteen"}};
  for (const Case& c : cases) {
    List(c.options, kListArea, "\r");
    const std::string s = Screen();
    const std::string indent(static_cast<size_t>(c.column - 1), ' ');
    EXPECT_NE(s.find("\n" + indent + "second line\n"), std::string::npos) << c.options << "\n" << s;
    // The wrapped part of the first line stands under it too.
    EXPECT_NE(s.find("\n" + indent + c.wrapped + "\n"), std::string::npos) << c.options << "\n" << s;
  }
}

TEST_F(FileListing, ADescriptionBesideALongNameStaysOnTheScreen) {
  // The starter's template: the name's field is 12 wide, the description
  // column is worked out for that.
  config_.DefaultFileDesc = "`A14:@NE `A13:@SB `A10:@FD `A3:@DF";
  const std::string words = "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike";
  struct Case {
    const char* name;
    std::string file;
  } const cases[] = {{"FitsItsField", "short.txt"},
                     {"LongerThanItsField", std::string(30, 'n') + ".txt"},
                     {"FillsTheRow", std::string(52, 'r') + ".txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty file base; otherwise the files of the case before would be
    // listed first and take numbers 1 and 2.
    std::filesystem::remove_all(dir_.file("fb"));
    for (const char* d : {"fb/HDR", "fb/IDX", "fb/TXT"}) std::filesystem::create_directories(dir_.file(d));
    AddFile(1, c.file, words);
    AddFile(1, "next.txt", "the next one");
    List("/F /T", kListArea, "\r");
    const std::string screen = Screen();
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) rows.push_back(ScreenRow(row));
    // No row reaches the last column (a terminal would wrap it), and every
    // row the description goes on in starts at its column.
    std::string shown;
    for (const std::string& r : rows) {
      // For a blank row find_last_not_of gives npos, and adding 1 makes it 0, so the text is
      // empty.
      const std::string text = r.substr(0, r.find_last_not_of(' ') + 1);
      EXPECT_LE(text.size(), 79u) << screen;
      if (text.rfind("next.txt") != std::string::npos) break;
      // Collects the description from behind the name on the first row, then from rows that begin
      // with a blank. Text that wrapped to the left margin is not collected, so its words are
      // missed in the check below.
      if (text.rfind("01 ", 0) == 0) shown += text.substr(text.rfind(".txt") + 4);
      else if (!text.empty() && text[0] == ' ') shown += " " + text;
    }
    // The words, in order, and nothing of the description on a row of its
    // own at the left margin.
    size_t at = 0;
    // Each search starts where the last word was found, which checks the order of the words as
    // well as their presence.
    for (const char* w : {"alpha", "delta", "hotel", "mike"}) {
      at = shown.find(w, at);
      EXPECT_NE(at, std::string::npos) << w << "\n" << screen;
    }
    EXPECT_NE(screen.find("\n02 next.txt"), std::string::npos) << screen;
  }
}

TEST_F(FileListing, OutsideTextIsShownAndNeverActs) {
  int programs = 0;
  // Counts programs instead of running them, so a code in the text that started one would show up
  // as a count above 0.
  Hooks.RunExternalProgram = [&](const ShortString&, bool, bool, uint16_t&, bool) { ++programs; };
  config_.DefaultFileDesc = "@NE @UL @DF";
  const std::string hostile = "\x18rm\x0bX\x1b[2J`S:";
  CatalogueFile f;
  f.name = "x" + hostile + "long name.txt";
  f.uploader = "Up" + hostile;
  f.description = "Desc" + hostile + "end";
  AddFile(1, f);
  AddFile(1, "", "Note" + hostile);
  const std::string out = List("/F", kListArea, "\r");
  // The search starts at the heading, because the command may itself clear the screen before that.
  EXPECT_EQ(out.find("\x1b[2J", out.find("Files")), std::string::npos);
  EXPECT_EQ(out.find('\x18'), std::string::npos);
  EXPECT_EQ(out.find('\x0b'), std::string::npos);
  EXPECT_EQ(programs, 0);
  EXPECT_EQ(terminateCalls, 0) << "Ctrl-K X did not end the call";
  EXPECT_FALSE(SessionEnded);
  const std::string s = Screen();
  // Each control character becomes one blank and the printable rest stays, so "\x18rm\x0bX\x1b[2J"
  // is shown as " rm X [2J".
  EXPECT_NE(s.find("x rm X [2J`S:long name.txt"), std::string::npos) << s;
  EXPECT_NE(s.find("Note rm X [2J`S:"), std::string::npos) << s;
  EXPECT_NE(s.find("Files"), std::string::npos) << "the screen was not cleared";
}

// The file does exist one level above the area's directory, so "Not found" means that the name was
// refused and not that there was nothing to open.
TEST_F(FileListing, ALongNameThatClimbsOutIsNeverViewed) {
  dir_.write("secret.txt", "TOP SECRET");
  CatalogueFile f;
  f.name = "../secret.txt";
  AddFile(1, f);
  const std::string out = List("/F /T", kListArea, "V1\r\rT1\r\r");
  EXPECT_EQ(out.find("TOP SECRET"), std::string::npos);
  EXPECT_NE(out.find("Not found"), std::string::npos);
  EXPECT_EQ(TaggingObj().Count(), 0) << "nor tagged, to be joined to a path when sent";
}

// The command leaves early here, and ListingFiles has to be down on this way out too.
TEST_F(FileListing, WithoutFilesRaTheListingSaysSo) {
  std::filesystem::remove(dir_.file("files.ra"));
  const std::string out = List("1", kListArea, "\r");
  EXPECT_NE(out.find("No files.ra"), std::string::npos);
  EXPECT_FALSE(ListingFiles);
}

// Each menu type is known by its heading. Type 37 asks for the date, and one as early as 01-01-20
// is given so that alpha.txt counts as new.
TEST_F(FileListing, MenuTypesRunTheirModes) {
  AddFile(1, "alpha.txt", "cats");
  struct Case {
    uint8_t type;
    const char* keys;
    const char* heading;
  } cases[] = {{31, "\r", "Files"}, {35, "cats\r\r", "Keyword search -"}, {36, "*\r\r", "Name search -"},
               {37, "N01-01-20\r\r", "New files -"}};
  for (const Case& c : cases) {
    const size_t mark = Sent().size();
    Keys(c.keys);
    bool changed = false;
    ExecuteMenuCommand(c.type, "/F", "", changed);
    const std::string out = Sent(mark);
    EXPECT_NE(out.find(c.heading), std::string::npos) << int(c.type);
    EXPECT_NE(out.find("alpha.txt"), std::string::npos) << int(c.type);
  }
}

}  // namespace
}  // namespace korvix::test
