// The language object over .ral files, the texts built from prompts, and the
// shapes the screens need from the English prompts.
#include "foundation/language.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "foundation/colorcodes.h"
#include "foundation/config.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/session_state.h"
#include "foundation/syslog.h"
#include "tests/foundation/hand_made_ral.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace korvix {
namespace {

std::string ReadSourceFile(const std::string& rel) {
  const char* env = std::getenv("KORVIX_SOURCE");
  std::string root = env ? env : std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/"));
  std::ifstream in(root + "/" + rel, std::ios::binary);
  EXPECT_TRUE(in.good()) << rel;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A language object, a scratch directory for .ral files and a log of our
// own; every test starts with no file open.
class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSessionGlobals();
    SetSysLogFileName(ShortString(dir_.file("korvix.log")));
    lang_.Init();
    LangObj = &lang_;
    PromptColorCodes = true;
  }
  void TearDown() override {
    CloseLanguageFile();
    LangObj = nullptr;
    RaConfig = nullptr;
    Exitinfo = nullptr;
    PromptColorCodes = true;
    ResetSysLogSettings();
  }

  // Writes the bytes as a file and opens it as the language file.
  void OpenBytes(const std::string& ral, const std::string& name = "test.ral") {
    dir_.write(name, ral);
    ASSERT_TRUE(OpenLanguageFile(ShortString(dir_.file(name))));
  }
  void OpenSource(const std::string& source) {
    std::string ral, error;
    ASSERT_TRUE(CompileRalSource(source, ral, error)) << error;
    OpenBytes(ral);
  }
  std::string Prompt(uint16_t nr) {
    ShortString s;
    lang_.GetPrompt(nr, s);
    return s.str();
  }
  std::string Body(uint16_t nr) {
    ShortString s;
    lang_.GetPromptBody(nr, s);
    return s.str();
  }
  std::string Keyword(uint16_t nr) {
    ShortString s;
    lang_.GetKeyword(nr, s);
    return s.str();
  }
  std::string Log() { return dir_.read("korvix.log"); }

  test::ScopedFakeClock clock_;  // the file layer's retries wait on it
  test::TempDir dir_;
  LanguageObject lang_;
};

const char* const kFixture =
    "  1 0E \"y Yes\\h\"\n"
    "  2 00 \"NoBlank\"\n"
    "  3 FF \"  CSN  More: go on? \\h\"\n"
    "  4 1F \"coloured\"\n"
    "  5 0C \"X\\h\"\n"
    "  6 00 \"D Delete\\h\"\n"
    "  7 00 \"\"\n"
    "  8 07 \"last one\"\n";

TEST_F(LanguageTest, FetchesPromptsWithTheirColourKeyAndBody) {
  OpenSource(kFixture);
  const std::string k = "\x0B[";
  struct Case {
    uint16_t nr;
    std::string prompt, body, keyword;
    uint8_t hotkey;
  };
  const Case cases[] = {
      {1, k + "0Ey Yes\xFF", k + "0EYes", "y", 'Y'},
      {2, "NoBlank", "NoBlank", "", 'N'},                          // colour 0: no code; no blank: no keyword
      {3, "  CSN  More: go on? \xFF", " CSN  More: go on? ", "", ' '},  // colour 255: no code
      {4, k + "1Fcoloured", k + "1Fcoloured", "", 'C'},
      {5, k + "0CX\xFF", k + "0CX", "", 'X'},                      // a hot-key prompt without a blank
      {6, "D Delete\xFF", "Delete", "D", 'D'},
      {7, "", "", "", 0},
      {8, k + "07last one", k + "07last one", "last", 'L'},
      {0, "", "", "", 0},
      {9, "", "", "", 0},    // above the count
      {689, "", "", "", 0},
      {690, "", "", "", 0},  // above the index
      {65535, "", "", "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Prompt(c.nr), c.prompt) << c.nr;
    EXPECT_EQ(Body(c.nr), c.body) << c.nr;
    EXPECT_EQ(Keyword(c.nr), c.keyword) << c.nr;
    EXPECT_EQ(lang_.GetHotkey(c.nr), c.hotkey) << c.nr;
  }
  EXPECT_TRUE(PromptColorCodes);  // put back by the hot key and keyword reads
  EXPECT_EQ(lang_.PromptCount(), 8);

  PromptColorCodes = false;
  EXPECT_EQ(Prompt(1), "y Yes\xFF");
  EXPECT_EQ(Body(1), "Yes");
}

TEST_F(LanguageTest, BracketedPromptsUseTheConfiguredBrackets) {
  OpenSource(kFixture);
  ShortString s;
  lang_.GetBracketedPrompt(6, s);
  EXPECT_EQ(s, "[D] Delete");
  ConfigRecord config;
  config.LeftBracket = '<';
  config.RightBracket = '>';
  RaConfig = &config;
  lang_.GetBracketedPrompt(1, s);
  EXPECT_EQ(s, "<Y> \x0B[0EYes");
}

TEST_F(LanguageTest, LastPromptRunsToTheEndOfTheFile) {
  std::string source;
  for (int n = 1; n <= 689; ++n) source += std::to_string(n) + " 00 \"p" + std::to_string(n) + "\"\n";
  source.replace(source.rfind("p689"), 4, "the very end");
  OpenSource(source);
  EXPECT_EQ(lang_.PromptCount(), 689);
  EXPECT_EQ(Prompt(689), "the very end");
  EXPECT_EQ(Prompt(688), "p688");
  EXPECT_EQ(Prompt(690), "");
}

TEST_F(LanguageTest, IndexWords256And257PointAtBytes255And256) {
  // A short index leaves room for bodies inside the first 1380 bytes.
  std::string ral = test::RalWithIndexWords(3, {{1, 256}, {2, 257}, {3, 261}}, 1380,
                                            {{255, "\x0E"}, {256, "\x0C" "two"}, {260, "\x07" "three"}});
  OpenBytes(ral);
  EXPECT_EQ(Prompt(1), "\x0B[0E");  // its colour byte, then prompt 2's
  EXPECT_EQ(Prompt(2), "\x0B[0Ctwo");
  EXPECT_EQ(Prompt(3).substr(0, 9), "\x0B[07three");
}

TEST_F(LanguageTest, AnAbsentPromptLeavesTheOneBeforeItWhole) {
  // Prompt 2 is absent: prompt 1 (colour byte at 1381) runs up to prompt 3
  // (at 1386), not to a position taken from the empty entry.
  OpenBytes(test::RalWithIndexWords(3, {{1, 1386}, {3, 1391}}, 1390, {{1382, "one"}, {1387, "six"}}));
  EXPECT_EQ(Prompt(1), std::string("one") + std::string(1, '\0'));
  EXPECT_EQ(Prompt(2), "");
  EXPECT_EQ(Prompt(3), "six");
}

TEST_F(LanguageTest, PromptsAcrossTheEdgeOfTheReadWindowComeOutWhole) {
  // 200 prompts of 200 distinct bytes: the file is about 41 KB, so reads
  // move the 16 KB window along and prompts straddle its edges.
  std::string source;
  std::vector<std::string> texts;
  for (int n = 1; n <= 200; ++n) {
    std::string t;
    for (int i = 0; t.size() < 200; ++i) t += std::to_string(n) + ":" + std::to_string(i) + " ";
    t.resize(200);
    texts.push_back(t);
    source += std::to_string(n) + " 00 \"" + t + "\"\n";
  }
  OpenSource(source);
  // Forward, backward and jumping: every prompt is read whole whatever
  // the window held before.
  for (int n = 1; n <= 200; ++n) ASSERT_EQ(Prompt(static_cast<uint16_t>(n)), texts[n - 1]) << n;
  for (int n = 200; n >= 1; --n) ASSERT_EQ(Prompt(static_cast<uint16_t>(n)), texts[n - 1]) << n;
  for (int n : {1, 200, 82, 83, 81, 164, 163, 2, 199}) ASSERT_EQ(Prompt(static_cast<uint16_t>(n)), texts[n - 1]) << n;

  // Reading on through the file costs one load per window, not one per
  // prompt: about 41 KB in 16 KB windows.
  uint32_t before = lang_.WindowLoads();
  for (int n = 1; n <= 200; ++n) Prompt(static_cast<uint16_t>(n));
  EXPECT_LE(lang_.WindowLoads() - before, 3u);
}

TEST_F(LanguageTest, FailedOpensAreLoggedAndLeaveNoPrompts) {
  OpenSource(kFixture);
  std::string good = CurrentLanguageFile.str();

  EXPECT_FALSE(OpenLanguageFile(ShortString(dir_.file("missing.ral"))));
  EXPECT_NE(Log().find("Could not open language definition file " + dir_.file("missing.ral")), std::string::npos);
  EXPECT_EQ(Prompt(1), "");
  EXPECT_EQ(lang_.PromptCount(), 0);
  EXPECT_EQ(CurrentLanguageFile.str(), good);

  dir_.write("short.ral", std::string(1379, '\x01'));
  EXPECT_FALSE(OpenLanguageFile(ShortString(dir_.file("short.ral"))));
  EXPECT_NE(Log().find("Error reading language definition file " + dir_.file("short.ral")), std::string::npos);
  EXPECT_EQ(Prompt(1), "");

  ASSERT_TRUE(OpenLanguageFile(ShortString(good)));
  EXPECT_EQ(Prompt(6), "D Delete\xFF");
  CloseLanguageFile();
  EXPECT_EQ(Prompt(6), "");
}

TEST_F(LanguageTest, OpeningAnotherFileForgetsTheWindowOfTheFirst) {
  OpenSource("1 00 \"first file\"\n");
  EXPECT_EQ(Prompt(1), "first file");
  std::string ral, error;
  ASSERT_TRUE(CompileRalSource("1 00 \"second\"\n", ral, error));
  OpenBytes(ral, "other.ral");
  EXPECT_EQ(Prompt(1), "second");
  EXPECT_EQ(CurrentLanguageFile.str(), dir_.file("other.ral"));
}

// The caller's language at logon is most often the default one already
// open: it is kept, window and all, unless the file changed meanwhile.
TEST_F(LanguageTest, TheLanguageInUseIsNotOpenedAgain) {
  OpenSource("1 00 \"first text\"\n");
  ShortString name = CurrentLanguageFile;
  EXPECT_EQ(Prompt(1), "first text");
  uint32_t loads = lang_.WindowLoads();
  ASSERT_TRUE(UseLanguageFile(name));
  EXPECT_EQ(Prompt(1), "first text");
  EXPECT_EQ(lang_.WindowLoads(), loads);  // the same file, the same window

  std::string ral, error;
  ASSERT_TRUE(CompileRalSource("1 00 \"the file was compiled again\"\n", ral, error));
  dir_.write("test.ral", ral);
  ASSERT_TRUE(UseLanguageFile(name));
  EXPECT_EQ(Prompt(1), "the file was compiled again");
}

TEST_F(LanguageTest, FileHeaderIsWhatLiesBeforePromptOne) {
  OpenSource("header \"Korvix English\"\n1 00 \"one\"\n");
  ShortString s;
  lang_.GetFileHeader(s);
  EXPECT_EQ(s, "Korvix English");
}

// ---- Texts built from prompts ----

const char* const kHelperSource =
    "1 0A \"Y Ja\\h\"\n2 00 \"N Nein\\h\"\n";

std::string HelperSource() {
  // Prompts 1 and 2, then numbered fillers, with the prompts the helpers
  // read put in by number.
  std::vector<std::string> texts(690);
  for (int n = 3; n <= 689; ++n) texts[n] = "p" + std::to_string(n);
  texts[117] = "An";
  texts[118] = "Aus";
  texts[251] = "Sonntag";
  texts[252] = "Montag";
  texts[651] = "Keins";
  texts[652] = "Mann";
  texts[653] = "Frau";
  texts[384] = "Jan";
  texts[385] = "Feb";
  texts[395] = "Dez";
  texts[396] = "\?\?\?";
  texts[477] = "TT-MM-JJ";
  texts[689] = "TT-Mmm-JJJJ";
  std::string s = kHelperSource;
  for (int n = 3; n <= 689; ++n) s += std::to_string(n) + " 00 \"" + texts[n] + "\"\n";
  return s;
}

TEST_F(LanguageTest, HelpersTakeTheirTextsFromPromptsOrFixedTexts) {
  OpenSource(HelperSource());
  ShortString s;
  GetYesNoText(true, s);
  EXPECT_EQ(s, "\x0B[0AJa");
  GetYesNoText(false, s);
  EXPECT_EQ(s, "Nein");
  GetOnOffText(true, s);
  EXPECT_EQ(s, "An");
  GetOnOffText(false, s);
  EXPECT_EQ(s, "Aus");
  GetGenderText(1, true, s);
  EXPECT_EQ(s, "Mann");
  GetGenderText(2, true, s);
  EXPECT_EQ(s, "Frau");
  GetGenderText(7, true, s);
  EXPECT_EQ(s, "Keins");
  GetGenderText(2, false, s);
  EXPECT_EQ(s, "Female ");
  GetDateFormatText(1, true, s);
  EXPECT_EQ(s, "TT-MM-JJ");
  GetDateFormatText(0, true, s);
  EXPECT_EQ(s, "TT-MM-JJ");
  GetDateFormatText(9, true, s);
  EXPECT_EQ(s, "TT-MM-JJ");
  GetDateFormatText(8, true, s);
  EXPECT_EQ(s, "TT-Mmm-JJJJ");
  GetDateFormatText(7, false, s);
  EXPECT_EQ(s, "YYYY-MM-DD");

  // The fake clock stands on a Monday.
  GetLangDayName(true, s);
  EXPECT_EQ(s, "Montag");
  GetLangDayName(false, s);
  EXPECT_EQ(s, "Mon");
  clock_->Advance(6 * 24 * 3600 * 1000ull);
  GetLangDayName(true, s);
  EXPECT_EQ(s, "Sonntag");

  LangObj = nullptr;
  GetYesNoText(true, s);
  EXPECT_EQ(s, "Yes");
  GetOnOffText(true, s);
  EXPECT_EQ(s, "On ");
  GetGenderText(1, true, s);
  EXPECT_EQ(s, "Male   ");
  GetGenderText(0, true, s);
  EXPECT_EQ(s, "Unknown");
  GetDateFormatText(4, true, s);
  EXPECT_EQ(s, "DD-Mmm-YY");
  GetLangDayName(false, s);
  EXPECT_EQ(s, "Sun");
}

TEST_F(LanguageTest, UserDatesInEveryFormat) {
  OpenSource(HelperSource());
  struct Case {
    const char* date;
    uint8_t format, yearRule;
    const char* expected;
  };
  const Case cases[] = {
      {"02-01-99", 1, 0, "01-02-99"},
      {"02-01-99", 2, 0, "02-01-99"},
      {"02-01-99", 3, 0, "99-02-01"},
      {"02-01-99", 4, 0, "01-Feb-99"},
      {"02-01-99", 5, 0, "01-02-1999"},
      {"02-01-99", 6, 0, "02-01-1999"},
      {"02-01-99", 7, 0, "1999-02-01"},
      {"12-31-05", 8, 0, "31-Dez-2005"},
      // Two-digit years by rule: 0 puts 15..99 in 19xx, 1-3 put 80..99 there.
      {"01-01-15", 5, 0, "01-01-1915"},
      {"01-01-14", 5, 0, "01-01-2014"},
      {"01-01-79", 5, 1, "01-01-2079"},
      {"01-01-80", 5, 3, "01-01-1980"},
      {"01-01-07", 5, 4, "01-01-07"},
      {"01-01-7", 5, 4, "01-01-07"},
      // A stored four-digit year.
      {"01-02-1999", 1, 0, "02-01-99"},
      {"01-02-2004", 7, 0, "2004-01-02"},
      {"01-02-2004", 5, 1, "02-01-2004"},
      // Dates that cannot be shown, and a month above 12.
      {"", 1, 0, ""},
      {"00-05-99", 1, 0, ""},
      {"05-00-99", 1, 0, ""},
      {"13-05-99", 4, 0, "05-\?\?\?-99"},
  };
  for (const Case& c : cases) {
    ShortString s;
    FormatUserDate(ShortString(c.date), c.format, c.yearRule, s);
    EXPECT_EQ(s, c.expected) << c.date << " format " << int(c.format) << " rule " << int(c.yearRule);
  }

  // Format 0 is the caller's own; out of range it becomes 5.
  ExitinfoRecord exitinfo;
  ZeroRecord(exitinfo);
  exitinfo.UserInfo.DateFormat = 3;
  Exitinfo = &exitinfo;
  ShortString s;
  FormatUserDate("02-01-99", 0, 0, s);
  EXPECT_EQ(s, "99-02-01");
  exitinfo.UserInfo.DateFormat = 0;
  FormatUserDate("02-01-99", 0, 0, s);
  EXPECT_EQ(s, "01-02-1999");

  LangObj = nullptr;
  FormatUserDate("12-31-99", 4, 0, s);
  EXPECT_EQ(s, "31-Dec-99");
}

// ---- The English prompts ----

class EnglishPromptsTest : public LanguageTest {
 protected:
  void SetUp() override {
    LanguageTest::SetUp();
    OpenSource(ReadSourceFile("data/lang/english.txt"));
  }
  // The prompt as shown: colour codes off.
  std::string Plain(uint16_t nr) {
    PromptColorCodes = false;
    std::string s = Prompt(nr);
    PromptColorCodes = true;
    return s;
  }
};

TEST_F(EnglishPromptsTest, EveryPromptIsThereAndFitsOnALine) {
  EXPECT_EQ(lang_.PromptCount(), 689);
  for (uint16_t n = 1; n <= 689; ++n) {
    std::string s = Plain(n);
    ASSERT_FALSE(s.empty()) << n;
    ShortString shown;
    lang_.GetPromptBody(n, shown);
    EXPECT_LE(VisibleLength(shown), 79) << n;
    // "#" and digits are dropped when a screen measures a text.
    for (size_t i = 0; i + 1 < s.size(); ++i)
      EXPECT_FALSE(s[i] == '#' && std::isdigit(static_cast<unsigned char>(s[i + 1]))) << n;
    // Only the formats of the network clients take a value with %.
    bool format = n == 673 || n == 674 || n == 675 || n == 678 || n == 679 || n == 681;
    size_t percent = s.find('%');
    if (format) {
      EXPECT_NE(percent, std::string::npos) << n;
      EXPECT_EQ(s.find("%s"), percent) << n;
      EXPECT_EQ(s.find('%', percent + 1), std::string::npos) << n;
    } else {
      EXPECT_EQ(percent, std::string::npos) << n;
    }
  }
}

TEST_F(EnglishPromptsTest, YesNoQuestionsEndInTheirDefault) {
  // The questions asked through the yes/no routine, with the answer that
  // Enter gives: a destructive or costly step defaults to No.
  const std::string yes = "Y", no = "N";
  const std::pair<uint16_t, std::string> questions[] = {
      {6, yes},   {9, yes},   {11, no},   {13, no},   {15, yes},  {16, yes},  {27, yes},  {36, no},
      {41, yes},  {42, yes},  {56, no},   {63, yes},  {101, no},  {112, yes}, {116, no},  {119, yes},
      {131, no},  {248, yes}, {271, no},  {299, no},  {300, no},  {308, no},  {313, no},  {321, no},
      {325, no},  {332, no},  {333, yes}, {334, no},  {337, yes}, {339, no},  {369, yes}, {370, no},
      {371, no},  {476, no},  {483, no},  {501, yes}, {615, no},  {617, no},  {623, yes}, {624, no},
      {634, yes}, {639, no},  {643, no},  {648, yes}, {659, no},  {668, no},
  };
  for (const auto& [nr, answer] : questions) {
    std::string s = Plain(nr);
    ASSERT_GE(s.size(), 3u) << nr;
    EXPECT_EQ(s.substr(s.size() - 1), answer) << nr << ": " << s;
    EXPECT_EQ(s[s.size() - 2], ' ') << nr << ": the question and its default are apart";
    EXPECT_NE(s[s.size() - 3], '?') << nr << ": the program adds the question mark";
  }
}

TEST_F(EnglishPromptsTest, HotKeyMenusHaveDistinctKeysAndBodies) {
  // Each group is one screen's keys; every prompt in it is shown by its
  // body, so it ends in the marker and starts with its key and a blank.
  struct Group {
    const char* screen;
    std::vector<uint16_t> prompts;
    std::string reserved;  // keys the screen takes for itself
  };
  const Group groups[] = {
      {"yes and no", {1, 2}, ""},
      {"message bar", {424, 425, 426, 427, 428, 429, 430, 431}, "+-/!*XU="},
      {"read type", {446, 447, 448, 449, 450, 451, 452, 459}, ""},
      {"search", {462, 463, 464, 57, 465}, ""},
      {"mail found", {1, 2, 264, 265, 266, 267, 268}, "?"},
      {"line editor", {289, 290, 291, 292, 293, 294, 295, 296, 297}, ""},
      {"header editor", {409, 410}, "123456"},
      {"scan marking", {1, 2, 445}, ""},
  };
  for (const Group& g : groups) {
    std::set<uint8_t> keys;
    for (uint16_t nr : g.prompts) {
      std::string s = Plain(nr);
      ASSERT_GE(s.size(), 3u) << nr;
      EXPECT_EQ(static_cast<uint8_t>(s.back()), 255) << g.screen << " " << nr;
      EXPECT_EQ(s[1], ' ') << g.screen << " " << nr << ": a one-letter key word";
      EXPECT_EQ(Keyword(nr).size(), 1u) << nr;
      uint8_t key = lang_.GetHotkey(nr);
      EXPECT_TRUE(keys.insert(key).second) << g.screen << ": key " << key << " twice";
      EXPECT_EQ(g.reserved.find(static_cast<char>(key)), std::string::npos) << g.screen << " " << nr;
      EXPECT_FALSE(Body(nr).empty()) << nr;
    }
  }
  // Bar choices that are known by the first letter of their echo.
  EXPECT_EQ(lang_.GetHotkey(455), lang_.GetHotkey(448));
  EXPECT_EQ(lang_.GetHotkey(457), lang_.GetHotkey(451));
  // The quit key of the message bar echoes prompt 445's body.
  EXPECT_EQ(lang_.GetHotkey(429), lang_.GetHotkey(445));
}

TEST_F(EnglishPromptsTest, KeywordPromptsListTheirAnswerKeys) {
  struct Case {
    uint16_t nr;
    size_t keys;   // how many answer keys the screen reads from the first word
    bool marker;   // shown by its body
  };
  const Case cases[] = {
      {68, 3, true},   {603, 6, true},  {683, 7, true},  {115, 3, true},  {326, 2, true},
      {654, 2, true},  {199, 4, false}, {608, 3, false}, {610, 3, false}, {612, 3, false},
      {627, 2, false},
  };
  for (const Case& c : cases) {
    std::string word = Keyword(c.nr);
    ASSERT_GE(word.size(), c.keys) << c.nr;
    std::set<char> distinct(word.begin(), word.begin() + static_cast<long>(c.keys));
    EXPECT_EQ(distinct.size(), c.keys) << c.nr << ": " << word;
    for (char ch : word) EXPECT_TRUE(std::isupper(static_cast<unsigned char>(ch))) << c.nr << ": " << word;
    EXPECT_EQ(static_cast<uint8_t>(Plain(c.nr).back()) == 255, c.marker) << c.nr;
  }
  // The more prompts: continue, stop, non-stop first; S stops.
  for (uint16_t nr : {68, 603, 683}) EXPECT_EQ(Keyword(nr).substr(0, 3), "CSN") << nr;
  // The tag prompts of a listing share their first keys with the more prompt.
  EXPECT_EQ(Keyword(603).substr(3), "TVE");
  EXPECT_EQ(Keyword(683).substr(3, 3), "TVE");
  // The change-header screen: 327's key, then 326's first two letters.
  EXPECT_EQ(lang_.GetHotkey(327), 'T');
  EXPECT_EQ(Keyword(326), "SB");
  // The progress text of the mail check names the area it scans.
  EXPECT_NE(Plain(259).find("\x0BY"), std::string::npos);
}

TEST_F(EnglishPromptsTest, FragmentsCarryNoColourAndKeepTheirWidths) {
  // Prompts that the program builds into other texts, files and fields:
  // a colour code would land in a date, an exported file, a subject or a
  // column.
  std::vector<uint16_t> fragments = {1, 2, 40, 117, 118, 216, 235, 262, 263, 319, 323, 354, 355, 356, 380,
                                     381, 382, 383, 472, 601, 602, 651, 652, 653, 662, 663, 682, 684};
  for (uint16_t n = 170; n <= 175; ++n) fragments.push_back(n);
  for (uint16_t n = 251; n <= 257; ++n) fragments.push_back(n);
  for (uint16_t n = 344; n <= 353; ++n) fragments.push_back(n);
  for (uint16_t n = 384; n <= 395; ++n) fragments.push_back(n);
  for (uint16_t n : {477, 478, 479, 480, 686, 687, 688, 689, 571, 573}) fragments.push_back(n);
  for (uint16_t nr : fragments) EXPECT_EQ(Prompt(nr), Plain(nr)) << nr;

  for (uint16_t nr : {651, 652, 653}) EXPECT_EQ(Plain(nr).size(), 7u) << nr;
  for (uint16_t nr : {117, 118}) EXPECT_EQ(Plain(nr).size(), 3u) << nr;
  for (uint16_t nr : {170, 171, 172, 173, 174, 175, 571, 573}) EXPECT_LE(Plain(nr).size(), 10u) << nr;
  for (uint16_t nr = 384; nr <= 395; ++nr) EXPECT_EQ(Plain(nr).size(), 3u) << nr;

  // The date-format descriptions are the formats themselves.
  const char* formats[8] = {"DD-MM-YY",   "MM-DD-YY",   "YY-MM-DD",   "DD-Mmm-YY",
                            "DD-MM-YYYY", "MM-DD-YYYY", "YYYY-MM-DD", "DD-Mmm-YYYY"};
  for (uint8_t f = 1; f <= 8; ++f) {
    ShortString s;
    GetDateFormatText(f, true, s);
    EXPECT_EQ(s, formats[f - 1]);
  }
}

}  // namespace
}  // namespace korvix
