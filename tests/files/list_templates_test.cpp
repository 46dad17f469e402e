// List-line templates, the description column, and the search tests of
// listings (keywords, new files since a date, name masks).
#include <string>
#include <vector>

#include "files/fdb_manager.h"
#include "files/list_templates.h"
#include "foundation/crc.h"
#include "foundation/dates.h"
#include "tests/support/test_names.h"
#include "tests/terminal/caller_fixture.h"

namespace korvix::test {
namespace {

// Writes the packed date into p by reference. The hour is fixed at 13, so each stamp lies inside
// its day, and the date searches below have to count 13:00 as part of that day.
uint32_t Packed(int y, int m, int d) {
  DosDateTime dt;
  dt.Year = static_cast<uint16_t>(y);
  dt.Month = static_cast<uint16_t>(m);
  dt.Day = static_cast<uint16_t>(d);
  dt.Hour = 13;
  uint32_t p = 0;
  PackDosDateTime(dt, p);
  return p;
}

ListTemplateEntry SampleEntry() {
  ListTemplateEntry e;
  ZeroRecord(e.Hdr);
  ZeroRecord(e.Area);
  // Differs from Name, so an expansion that took the name codes from the header would show
  // README~1 where the table expects ReadMe.
  e.Hdr.FileName = "README~1.TXT";
  e.Name = "ReadMe.txt";
  e.Hdr.FileSize = 123456;
  e.Hdr.UploaderName = "Anna Berg";
  // The same day as LastDate in the fixture's SetUp, which is just enough for the @NW mark; the
  // case marks_clear moves it back one day to lose the mark.
  e.Hdr.UploadDate = Packed(2026, 12, 20);
  e.Hdr.FileDate = Packed(2026, 11, 5);
  e.Hdr.LastDownloadDate = Packed(1999, 1, 2);
  e.Hdr.DownloadCount = 7;
  e.Hdr.DownloadCost = 5;
  e.Hdr.Keywords[0] = "zmodem";
  e.FirstDescLine = "First line";
  return e;
}

struct TemplateCase {
  const char* name;
  std::string tmpl;
  std::string lines;  // the expanded lines joined by "\n"
  // Changes the sample entry before the expansion; null leaves it as it is. The lambdas in the
  // table capture nothing, which is what lets them convert to this plain pointer.
  void (*setup)(ListTemplateEntry&) = nullptr;
  bool widthCodes = true;
};

void PrintTo(const TemplateCase& c, std::ostream* os) { *os << c.name; }

class Templates : public CallerFixture, public ::testing::WithParamInterface<TemplateCase> {
 protected:
  void SetUp() override {
    CallerFixture::SetUp();
    SetPrompts({{216, "(Free!)"}, {601, "(Pw!)"}, {602, "(Gone!)"}});
    info_.UserInfo.DateFormat = 7;  // YYYY-MM-DD
    info_.UserInfo.LastDate = "12-20-26";
  }
};

TEST_P(Templates, ExpandToTheirLines) {
  const TemplateCase& c = GetParam();
  ListTemplateEntry e = SampleEntry();
  if (c.setup) c.setup(e);
  std::vector<ListLine> lines;
  // The count comes back as the index of the last line, so three lines give 2. Starting at -1
  // makes a call fail that returns lines but does not set it.
  int count = -1;
  ExpandListTemplate(e, ShortString(c.tmpl), c.widthCodes, lines, count);
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + ListLineText(lines[i]).str();
  EXPECT_EQ(joined, c.lines);
  EXPECT_EQ(count, static_cast<int>(lines.size()) - 1);
}

// In the first row @NE pads ReadMe.txt to 12 places and #07 makes the size " 123456", which
// together give the four blanks between them. A width holds past a | until the next one, so #05
// also turns @TD into 00007. Cutting keeps the left end: #03 leaves " 12" of " 123456". @SK drops
// the fraction: 123456 / 1024 gives 120. An unknown code loses its @ once a width applies to it.
INSTANTIATE_TEST_SUITE_P(
    Table, Templates,
    ::testing::Values(
        TemplateCase{"name_size_and_description", "@NE #07@SB @DF", "ReadMe.txt    123456 First line"},
        TemplateCase{"caret_percent_and_letters_in_either_case", "^NE|%ne|@Ne", "README.TXT  \nreadme.txt  \nReadMe.txt  "},
        TemplateCase{"width_holds_on_later_lines_and_cuts", "#05@NE|@TD|#02@TD|#03@SB", "ReadM\n00007\n07\n 12"},
        TemplateCase{"name_without_extension", "@NN.", "ReadMe      ."},
        TemplateCase{"unknown_codes_stay_unless_fitted", "@XY %qq #04@XY.", "@XY %qq XY  ."},
        TemplateCase{"width_codes_left_alone", "#07@SB", "#07 123456", nullptr, false},
        TemplateCase{"numbers_names_keywords_dates", "@SK|@UL.|@K1.|@CS|@UD|@FD|@LD",
                     " 120\nAnna Berg                          .\nzmodem         .\n005\n2026-12-20\n2026-11-05\n"
                     "1999-01-02"},
        TemplateCase{"marks_clear", "[@NA][@FR][@PW][@NW]", "[ ][ ][ ][ ]",
                     [](ListTemplateEntry& e) { e.Hdr.UploadDate = Packed(2026, 12, 19); }},
        TemplateCase{"marks_from_the_language_file", "[@NA][@FR][@PW][@NW]", "[(Gone!)][(Free!)][(Pw!)][*]",
                     [](ListTemplateEntry& e) {
                       e.Hdr.FileAttributes = (1 << kFdbAttrNotAvail) | (1 << kFdbAttrFree);
                       e.Hdr.FilePassword = "secret";
                     }},
        TemplateCase{"fixed_marks_and_the_areas_own", "[@NA][@FR][@PW]", "[(Notavail)][(Free)][(Password)]",
                     [](ListTemplateEntry& e) {
                       // With the fixed texts chosen, the free and password marks come from the
                       // area's attribute and password, since the header has neither here; the
                       // not-available mark still comes from the header.
                       e.LanguageMarks = false;
                       e.Hdr.FileAttributes = 1 << kFdbAttrNotAvail;
                       e.Area.FileAreaAttr = 1 << kFileAttrFree;
                       e.Area.FileAreaPassword = "area";
                     }},
        TemplateCase{"line_separators", "a\r\nb\rc|d", "a\nb\nc\nd"},
        TemplateCase{"at_most_26_lines", std::string(26, '|') + "dropped", std::string(25, '\n')}),
    NameFromCase());

TEST_F(Templates, FieldValuesAreOutsideTextAndTheTemplateIsNot) {
  ListTemplateEntry e = SampleEntry();
  // Has the same form as the template's own `A14: code and holds a control byte, yet as a field
  // value it must come out unchanged in a part flagged Literal. The \x0b escape ends at the
  // bracket, which is no hex digit.
  e.FirstDescLine = "`A12:red\x0b[0C";
  e.Hdr.FileAttributes = 1 << kFdbAttrFree;
  std::vector<ListLine> lines;
  int count = 0;
  ExpandListTemplate(e, "`A14:@DF @FR", true, lines, count);
  ASSERT_EQ(lines.size(), 1u);
  const ListLine& l = lines[0];
  // The blank and the mark share one flag and are joined into a single part, so four pieces become
  // three.
  ASSERT_EQ(l.size(), 3u);
  EXPECT_FALSE(l[0].Literal);
  EXPECT_EQ(l[0].Text, "`A14:");
  EXPECT_TRUE(l[1].Literal);
  EXPECT_EQ(l[1].Text, "`A12:red\x0b[0C");
  // The template's blank and the mark from the language file.
  EXPECT_FALSE(l[2].Literal);
  EXPECT_EQ(l[2].Text, " (Free!)");
}

TEST_F(Templates, TheDescriptionColumnIsFoundInTheLastLine) {
  struct Case {
    const char* tmpl;
    int column;
    bool multiLine;
  } cases[] = {
      {"@NE #07@SB @DF", 22, false},
      {"`A11:@NE|`A14:  @DF", 3, true},
      {"@NE @SB", 1, false},  // no description: column 1
  };
  // Columns count from 1 and by expanded width. In the first row 12 for the name, a blank, 7 for
  // the size and a blank make 21, so the description starts at 22. In the second the `A14: code
  // takes no column, and two blanks put it at 3.
  for (const Case& c : cases) {
    int column = -1;
    // Starts as the opposite of the expected value, so a call that leaves it unset fails.
    bool multi = !c.multiLine;
    GetDescriptionPos(c.tmpl, true, column, multi);
    EXPECT_EQ(column, c.column) << c.tmpl;
    EXPECT_EQ(multi, c.multiLine) << c.tmpl;
  }
}

// ---- Searches ----

struct MatchCase {
  const char* name;
  uint8_t mode;
  const char* search;
  const char* description;
  bool match;
  const char* longName = "";   // '' = the index's FileName
  const char* keyword = "";    // the file's first keyword
  bool quick = false;
  uint32_t uploadDate = 0;
  const char* fileName = "MODEM.ZIP";
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class Matches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(Matches, DecideWhatAListingShows) {
  const MatchCase& c = GetParam();
  FilesHdrRecord h;
  ZeroRecord(h);
  h.FileName = c.fileName;
  h.Keywords[0] = c.keyword;
  h.UploadDate = c.uploadDate;
  FilesIdxRecord idx;
  // MatchListEntry does not get the header: FileName, keyword and upload date reach it through
  // this index record, so they must be set before it is made.
  FdbManagerObj::MakeIndexRecord(h, idx);
  EXPECT_EQ(MatchListEntry(c.mode, idx, c.description, c.longName, c.quick, c.search), c.match);
}

// Dates are read as month-day-year and pulled into range, so 13-40-99 means 31 December 1999.
// Without any plus word, a minus sign is part of the text searched for: "-fax" is found in "no
// -fax here" but not in "fax". A keyword equal to the whole search text, in either case, matches
// before the signs are looked at.
INSTANTIATE_TEST_SUITE_P(
    Table, Matches,
    ::testing::Values(
        MatchCase{"plain_listing_shows_all", kListAll, "", "", true, "", "", false, 0, ""},
        MatchCase{"comment_entries_match_no_search", kListByName, "*.*", "", false, "", "", false, 0, ""},
        MatchCase{"plus_found_minus_missing", kListKeywords, "+modem -fax", "A fast Modem driver", true},
        MatchCase{"minus_found_forbids", kListKeywords, "+modem -fax", "modem and FAX", false},
        MatchCase{"words_without_signs_need_all", kListKeywords, "modem fax", "modem only", false},
        MatchCase{"words_without_signs_all_found", kListKeywords, "modem fax", "fax and modem", true},
        MatchCase{"minus_without_a_plus_is_searched_with_it", kListKeywords, "-fax", "fax", false},
        MatchCase{"minus_without_a_plus_found", kListKeywords, "-fax", "no -fax here", true},
        MatchCase{"unsigned_beside_a_plus_alone", kListKeywords, "+fast zmodem", "zmodem", false},
        MatchCase{"unsigned_beside_a_plus", kListKeywords, "+fast zmodem", "fast zmodem", true},
        MatchCase{"the_whole_text_as_a_keyword", kListKeywords, "faxmodem", "nothing of it", true, "", "FaxModem"},
        MatchCase{"a_keyword_wins_over_a_forbidden_word", kListKeywords, "fax -x", "no such words", true, "", "fax -x"},
        MatchCase{"quick_skips_the_description", kListKeywords, "+driver", "driver", false, "", "", true},
        MatchCase{"the_whole_text_in_the_name", kListKeywords, "modem", "", true, "", "", true},
        MatchCase{"the_name_is_compared_as_it_stands", kListKeywords, "modem", "", false, "modem.zip", "", true},
        MatchCase{"a_day_above_31_and_a_month_above_12", kListNewFiles, "13-40-99", "", true, "", "", false,
                  Packed(1999, 12, 31)},
        MatchCase{"the_day_before_is_older", kListNewFiles, "13-40-99", "", false, "", "", false,
                  Packed(1999, 12, 30)},
        MatchCase{"a_year_below_80_is_20xx", kListNewFiles, "01-01-05", "", true, "", "", false, Packed(2005, 1, 1)},
        MatchCase{"the_last_day_of_2004_is_older", kListNewFiles, "01-01-05", "", false, "", "", false,
                  Packed(2004, 12, 31)},
        MatchCase{"a_mask_on_the_long_name", kListByName, "*.ZIP", "", true, "modem driver.zip"},
        MatchCase{"a_mask_that_does_not_fit", kListByName, "A*", "", false, "modem driver.zip"},
        MatchCase{"an_unknown_mode_shows_nothing", 7, "", "", false}),
    NameFromCase());

TEST(KeywordCrcs, AreTheUpperCaseCrcOfEachKeyword) {
  FilesHdrRecord h;
  ZeroRecord(h);
  h.Keywords[1] = "Zmodem";
  FilesIdxRecord idx;
  FdbManagerObj::MakeIndexRecord(h, idx);
  // Keyword slot 1 fills CRC slot 1, and Zmodem gives the same value as ZMODEM, so keywords can be
  // compared without regard to case.
  EXPECT_EQ(static_cast<uint32_t>(idx.KeywordCrcs[1].get()), UpCaseCrc32("ZMODEM"));
  // An empty keyword gives the CRC of an empty text.
  EXPECT_EQ(static_cast<uint32_t>(idx.KeywordCrcs[0].get()), UpCaseCrc32(""));
}

}  // namespace
}  // namespace korvix::test
