/*
 * Checks the text helpers mostly through tables of inputs and wanted results, so a new edge case
 * is usually one more row. The helpers share several conventions: positions, words and fields
 * count from 1, colour and column codes that begin with a backquote take no room on the screen,
 * and letter case follows code page 437. Functions ending in Ansi work on std::string and must go
 * beyond the 255 bytes at which a ShortString is cut, so several rows run through both forms.
 * WordDelims and WrapDelims are the shared sets for splitting words and wrapping lines.
 */
#include "foundation/strings.h"

#include <gtest/gtest.h>

#include <string>

namespace korvix {
namespace {

// ---- Numbers and texts ----

TEST(StrNumbers, StrToNumReadsLikeVal) {
  // The whole text must be a number, otherwise the result is 0; there is no partial reading, so
  // "4a" does not give 4. Blanks around the number are accepted but a tab is not. After "$" the
  // digits are hexadecimal and may fill all 32 bits, which is why "$FFFFFFFF" wraps to -1, while a
  // decimal number outside the signed range gives 0. A caller cannot tell a bad text from a real
  // zero.
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"42", 42},          {"  42  ", 42},     {"007", 7},
      {"+7", 7},           {"-7", -7},         {"4a", 0},
      {"", 0},             {"   ", 0},         {"-", 0},
      {"4 2", 0},          {"\t5", 0},         {"3.5", 0},
      {"$1F", 31},         {"$ff", 255},       {"-$10", -16},
      {"$", 0},            {"$G", 0},          {"$FFFFFFFF", -1},
      {"$100000000", 0},   {"2147483647", 2147483647}, {"2147483648", 0},
      {"-2147483648", -2147483647 - 1},        {"-2147483649", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToNum(c.text), c.value) << "text: \"" << c.text << '"';
}

TEST(StrNumbers, Formatting) {
  EXPECT_EQ(NumToStr(-1234), "-1234");
  EXPECT_EQ(ZeroPadNum(5, 2), "05");
  // The width is a minimum; a longer number keeps its digits.
  EXPECT_EQ(ZeroPadNum(123, 2), "123");
  EXPECT_EQ(ZeroPadNum(0, 3), "000");
  // Only 11520 is changed here, to ten times its value; 38400 and 0 pass through.
  EXPECT_EQ(FixBaudRate(11520), 115200u);
  EXPECT_EQ(FixBaudRate(38400), 38400u);
  EXPECT_EQ(FixBaudRate(0), 0u);

  // Minutes do not roll over into hours, so 3600 gives "60:00". The sign is taken off before
  // dividing: -65 becomes 65 = 1 * 60 + 5 and prints as "-1:05".
  struct MinSec {
    int32_t secs;
    const char* text;
  } minsec[] = {{125, "2:05"}, {0, "0:00"}, {59, "0:59"}, {3600, "60:00"}, {-65, "-1:05"}};
  for (const auto& c : minsec) EXPECT_EQ(FormatMinSec(c.secs), c.text) << c.secs;

  // The sign must not count as a digit when groups of three are formed, or -123456 would come out
  // with a separator straight after the minus.
  struct Thousands {
    int64_t value;
    const char* text;
  } thousands[] = {{0, "0"},           {999, "999"},       {1000, "1,000"},     {1234567, "1,234,567"},
                   {-123, "-123"},     {-1234, "-1,234"},  {-123456, "-123,456"}, {100000, "100,000"}};
  for (const auto& c : thousands) EXPECT_EQ(FormatThousands(c.value), c.text) << c.value;
  // The separator is a global that other tests read too, so the old value is put back.
  uint8_t saved = ThousandsSeparator;
  ThousandsSeparator = '.';
  EXPECT_EQ(FormatThousands(1234), "1.234");
  ThousandsSeparator = saved;
}

TEST(StrNumbers, HexTexts) {
  // In a two-character text a bad digit counts as zero: "G1" is 0x01 and "1G" is 0x10 = 16. In the
  // longer rows a single bad character, even a trailing blank, makes the whole result 0, as do
  // nine digits, which do not fit 32 bits.
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"1F", 31},  {"ff", 255}, {"G1", 1},   {"1G", 16},          {"GG", 0},         {"", 0},
      {"G", 0},    {"12G", 0},  {"1F ", 0},  {"FFFFFFFF", 0xFFFFFFFFu}, {"100000000", 0}, {"  ", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(HexStrToInt(c.text), c.value) << "text: \"" << c.text << '"';
  EXPECT_EQ(HexByte(0x0F), "0F");
  EXPECT_EQ(HexByte(0xAB), "AB");
  EXPECT_EQ(HexWord(0x1234), "1234");
  EXPECT_EQ(HexLong(0xDEADBEEF), "DEADBEEF");
  EXPECT_EQ(HexLong(0), "00000000");
}

TEST(StrNumbers, RangesAndBounds) {
  EXPECT_TRUE(InRange(5, 1, 10));
  EXPECT_TRUE(InRange(5, 10, 1));  // bounds in either order
  EXPECT_TRUE(InRange(10, 10, 1));
  EXPECT_FALSE(InRange(0, 1, 10));
  EXPECT_FALSE(InRange(11, 10, 1));
  EXPECT_EQ(MinLong(-3, 2), -3);
  EXPECT_EQ(MaxLong(-3, 2), 2);
}

// ---- Case ----

TEST(StrCase, CodePage437PairsAndNothingElse) {
  // The two tables run in parallel: lower[i] and upper[i] are the same letter, and the mapping
  // must hold in both directions.
  const uint8_t lower[] = {0x81, 0x82, 0x84, 0x86, 0x87, 0x91, 0x94, 0xA4};
  const uint8_t upper[] = {0x9A, 0x90, 0x8E, 0x8F, 0x80, 0x92, 0x99, 0xA5};
  for (size_t i = 0; i < sizeof(lower); ++i) {
    EXPECT_EQ(UpCaseChar(lower[i]), upper[i]) << int(lower[i]);
    EXPECT_EQ(LoCaseChar(upper[i]), lower[i]) << int(upper[i]);
  }
  // Sweeps all 256 byte values, so that a byte which is neither an ASCII letter nor in the tables
  // is proved unchanged in both directions. The counter is an int because a uint8_t would never
  // reach 256.
  for (int c = 0; c < 256; ++c) {
    auto ch = static_cast<uint8_t>(c);
    bool paired = false;
    for (size_t i = 0; i < sizeof(lower); ++i) paired = paired || lower[i] == ch || upper[i] == ch;
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!paired && !letter) {
      EXPECT_EQ(UpCaseChar(ch), ch) << c;
      EXPECT_EQ(LoCaseChar(ch), ch) << c;
    }
  }
  EXPECT_EQ(UpCaseChar(0x83), 0x83);  // no capital in the code page
  EXPECT_EQ(UpCaseChar(0xE1), 0xE1);
  EXPECT_EQ(UpCaseChar('q'), 'Q');
  EXPECT_EQ(LoCaseChar('Q'), 'q');
}

TEST(StrCase, Strings) {
  // Holds both kinds of accented letter: 0x81 changes only when going up and 0x8E only when going
  // down, so each direction also meets a byte that is already right.
  const uint8_t mixed[] = {'j', 0x81, 'R', 'g', 0x8E, 'n'};
  const uint8_t up[] = {'J', 0x9A, 'R', 'G', 0x8E, 'N'};
  const uint8_t down[] = {'j', 0x81, 'r', 'g', 0x84, 'n'};
  EXPECT_EQ(UpCaseStr(ShortString(mixed, 6)), ShortString(up, 6));
  EXPECT_EQ(LoCaseStr(ShortString(mixed, 6)), ShortString(down, 6));
  EXPECT_EQ(CapitalizeFirst("hello World"), "Hello World");
  EXPECT_EQ(CapitalizeFirst(""), "");
}

// ---- Trimming, padding, centring ----

TEST(StrLayout, TrimAndBlanks) {
  EXPECT_EQ(TrimLeadBlanks("  a b  "), "a b  ");
  EXPECT_EQ(TrimTrailBlanks("  a b  "), "  a b");
  EXPECT_EQ(TrimBlanks("  a b  "), "a b");
  EXPECT_EQ(TrimBlanks("    "), "");
  EXPECT_EQ(TrimBlanks("\ta\t"), "\ta\t");  // only blanks
  // Each run of blanks shrinks to one, including the runs at the ends; nothing is trimmed.
  EXPECT_EQ(CollapseBlanks(" a   b  c "), " a b c ");
  EXPECT_EQ(UnderscoresToBlanks("John_Doe_"), "John Doe ");
  EXPECT_EQ(DupChar('x', 3), "xxx");
  EXPECT_EQ(DupChar('x', 0), "");
  EXPECT_EQ(DupChar('x', -1), "");
  EXPECT_EQ(DupChar('x', 300).size(), 255u);
  EXPECT_EQ(PadRight("ab", 5, '.'), "ab...");
  EXPECT_EQ(PadLeft("ab", 5), "   ab");
  // Padding never shortens a text; FitToWidth is the function that also cuts.
  EXPECT_EQ(PadLeft("abcdef", 3), "abcdef");
  EXPECT_EQ(PadRight("abcdef", 3), "abcdef");
  EXPECT_EQ(PadRight("", 300).size(), 255u);
}

TEST(StrLayout, FitToWidth) {
  // atFront picks the side that is padded and also the side that is cut: with 1, "abcdef" at width
  // 3 loses its front and leaves "def". blank chooses between blanks and zeros as filler. With
  // byVisible the five characters of "`A14:" count as nothing, so "`A14:ab" at width 4 has two
  // visible columns and gets two blanks.
  struct Case {
    const char* text;
    int width;
    bool blank;
    int atFront;
    bool byVisible;
    const char* want;
  } cases[] = {
      {"abc", 5, true, 0, false, "abc  "},
      {"abc", 5, false, 1, false, "00abc"},
      {"abc", 5, false, 0, false, "abc00"},
      {"abcdef", 3, true, 0, false, "abc"},
      {"abcdef", 3, true, 1, false, "def"},
      {"abcdef", 0, true, 0, false, "abcdef"},  // width 0 never cuts
      {"`A14:ab", 4, true, 0, true, "`A14:ab  "},
      {"`A14:abcdef", 3, true, 0, true, "`A14:abc"},
      {"`A14:ab", 4, true, 0, false, "`A14"},  // raw lengths cut into the code
      {"abc", 3, true, 0, true, "abc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FitToWidth(c.text, c.width, c.blank, c.atFront, c.byVisible), c.want) << c.text << " / " << c.width;
}

TEST(StrLayout, Centring) {
  EXPECT_EQ(CenterJustify("ab", 10, false), "    ab");
  // The flag asks for filling on the right as well: 10 - 2 = 8 spare columns, four on each side.
  EXPECT_EQ(CenterJustify("ab", 10, true), "    ab    ");
  // Seven spare columns do not divide evenly; the extra one goes to the left.
  EXPECT_EQ(CenterJustify("abc", 10, true), "    abc   ");
  EXPECT_EQ(CenterJustify("`A14:ab", 10, true), "    `A14:ab    ");  // by visible length
  // Only the filled form guarantees the width, so it cuts a longer text; the other form returns
  // the text whole.
  EXPECT_EQ(CenterJustify("abcdefghijkl", 10, true), "abcdefghij");
  EXPECT_EQ(CenterJustify("abcdefghijkl", 10, false), "abcdefghijkl");
  EXPECT_EQ(CenterWithChar("ab", 10, '-', true), "----ab----");
  EXPECT_EQ(CenterWithChar("ab", 10, '-', false), "----ab");
  EXPECT_EQ(CenterWithChar("`A3:ab", 10, '*', false), "****`A3:ab");
  // The blanks around the text are dropped first. Then 80 - 5 = 75 spare columns leave 37 before
  // the text, which puts its first letter in column 38.
  EXPECT_EQ(CenterByColumnCode("  hello  ", 80), "`X38:hello");
  // Wider than the screen: column 1, never a relative move to the left.
  EXPECT_EQ(CenterByColumnCode(ShortString(100, 'x'), 80).Copy(1, 4), "`X1:");
}

TEST(StrLayout, FormatFieldAlignsCodeValues) {
  // The align byte selects the side: ',' sets the value right, '?' left, '`' in the middle, and
  // '.' sets numbers right but other text left. Centring "ab" in 5 leaves three spare columns, one
  // before and two after. A value that is too long keeps its front part. Width 0 and an unknown
  // align byte both leave the text as it is.
  struct Case {
    const char* text;
    int width;
    bool isNumber;
    uint8_t align;
    const char* want;
  } cases[] = {
      {"12", 5, true, ',', "   12"},    {"ab", 5, false, ',', "   ab"},
      {"ab", 5, false, '?', "ab   "},    {"12", 5, true, '?', "12   "},
      {"12", 5, true, '.', "   12"},    {"ab", 5, false, '.', "ab   "},
      {"ab", 5, false, '`', " ab  "},    {"abcdefg", 3, false, ',', "abc"},
      {"abcdefg", 3, false, '`', "abc"}, {"ab", 0, false, ',', "ab"},
      {"ab", 5, false, 'x', "ab"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatField(c.text, c.width, c.isNumber, c.align), c.want) << c.text << " " << c.align;
}

TEST(StrLayout, InsertPaddedCountsScreenColumns) {
  // pos is a screen column counted from 1, not a byte index. For "`A14:ab" and column 5 the code
  // is skipped, two visible characters are found, and two blanks fill columns 3 and 4 before the
  // X. With "`A14:abcd" and column 3 the X lands after the code and "ab".
  struct Case {
    const char* target;
    int pos;
    const char* want;
  } cases[] = {
      {"ab", 5, "ab  X"},
      {"abcdef", 3, "abXcdef"},
      {"", 1, "X"},
      {"ab", 3, "abX"},
      {"`A14:ab", 5, "`A14:ab  X"},
      {"`A14:abcd", 3, "`A14:abXcd"},
  };
  for (const auto& c : cases) {
    ShortString t(c.target);
    InsertPadded("X", t, c.pos);
    EXPECT_EQ(t, c.want) << c.target << " @" << c.pos;
    // The std::string form must give the same results on short texts.
    std::string l(c.target);
    InsertPaddedAnsi("X", l, c.pos);
    EXPECT_EQ(l, c.want) << c.target << " @" << c.pos;
  }
  std::string longLine(300, '.');
  // Column 290 is index 289, and the line grows from 300 to 301 bytes because no 255-byte limit
  // applies.
  InsertPaddedAnsi("X", longLine, 290);
  EXPECT_EQ(longLine.size(), 301u);
  EXPECT_EQ(longLine[289], 'X');
}

TEST(StrLayout, CopyColoredKeepsCodes) {
  // The count covers visible characters only: five from "Hello" and two from "World". The colour
  // code between them is copied without using up any of the seven.
  EXPECT_EQ(CopyColored("`A14:Hello`A12:World", 1, 7), "`A14:Hello`A12:Wo");
  EXPECT_EQ(CopyColored("abcdef", 2, 3), "bcd");
  EXPECT_EQ(CopyColored("abcdef", 2, 0), "");
  EXPECT_EQ(CopyColored("abcdef", 4, 10), "def");
  // A start beyond the end gives an empty text, and FirstChar answers 0 when there is no
  // character.
  EXPECT_EQ(CopyColored("abc", 5, 2), "");
  EXPECT_EQ(FirstChar(""), 0);
  EXPECT_EQ(LastChar("abc"), 'c');
  CharSet set = StrToCharSet("a;\x84");
  EXPECT_TRUE(set.contains(uint8_t{0x84}));
  EXPECT_TRUE(set.contains(';'));
  EXPECT_FALSE(set.contains('b'));
}

// ---- Words and options ----

TEST(StrWords, ExtractAndCount) {
  // A run of delimiters separates only once, so "one two  three" has three words, and delimiters
  // in front are skipped. With quotes on, a quoted part is one word returned without its quotes,
  // and a missing closing quote extends it to the end of the text. keepDelim returns the delimiter
  // after the word as well, which the last word does not have. Word 0 and a number past the last
  // word both give an empty text.
  struct Case {
    const char* text;
    int n;
    bool quotes;
    bool keepDelim;
    const char* want;
  } cases[] = {
      {"one two  three", 2, false, false, "two"},
      {"one two  three", 3, false, false, "three"},
      {"one two  three", 4, false, false, ""},
      {"one two  three", 0, false, false, ""},
      {"  ;lead", 1, false, false, "lead"},
      {"a\tb;c", 3, false, false, "c"},
      {"say \"hello world\" now", 2, true, false, "hello world"},
      {"say \"hello world\" now", 3, true, false, "now"},
      {"say \"hello world\" now", 2, false, false, "\"hello"},
      {"say \"open to the end", 2, true, false, "open to the end"},
      {"a;b", 1, false, true, "a;"},
      {"a b", 2, false, true, "b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExtractWord(c.text, c.n, WordDelims, c.quotes, c.keepDelim), c.want) << c.text << " #" << c.n;

  EXPECT_EQ(WordCount(""), 0);
  EXPECT_EQ(WordCount(" ;\t "), 0);
  EXPECT_EQ(WordCount("a b"), 2);
  EXPECT_EQ(WordCount("say \"hello world\" now", WordDelims, true), 3);
  EXPECT_EQ(WordCount("say \"hello world\" now"), 4);
  // Empty places between commas do not count as words here; GetCommaField treats them differently.
  EXPECT_EQ(WordCount("1,2,,3", CharSet{','}), 3);
  EXPECT_EQ(LastWord("a b c"), "c");
  EXPECT_EQ(LastWord(""), "");
  EXPECT_EQ(LastWord("x \"y z\"", WordDelims, true), "y z");
}

TEST(StrWords, DeleteAndTake) {
  // The word goes together with the delimiters after it, so the remaining words stay separated by
  // those in front. That is why deleting the last word leaves "one two " with its blank. A number
  // past the last word changes nothing.
  struct Case {
    const char* text;
    int n;
    bool quotes;
    const char* want;
  } cases[] = {
      {"one two three", 2, false, "one three"},
      {"one two three", 1, false, "two three"},
      {"one two three", 3, false, "one two "},
      {"one two three", 5, false, "one two three"},
      {"a \"b c\" d", 2, true, "a d"},
  };
  for (const auto& c : cases) {
    ShortString s(c.text);
    DeleteWord(s, c.n, WordDelims, c.quotes);
    EXPECT_EQ(s, c.want) << c.text << " #" << c.n;
    std::string l(c.text);
    DeleteWordAnsi(l, c.n, WordDelims, c.quotes);
    EXPECT_EQ(l, c.want) << c.text << " #" << c.n;
  }

  // The remainder is trimmed at both ends, so the blank after arg2 disappears too and the next
  // call starts directly on a word.
  ShortString s("  menu  arg1 arg2 ");
  ShortString word;
  TakeFirstWord(s, WordDelims, false, word);
  EXPECT_EQ(word, "menu");
  EXPECT_EQ(s, "arg1 arg2");
  s = "\"my file\" rest";
  TakeFirstWord(s, WordDelims, true, word);
  EXPECT_EQ(word, "my file");
  EXPECT_EQ(s, "rest");
  // With only delimiters left both results must be empty; word still holds "my file" from the call
  // before.
  s = "   ";
  TakeFirstWord(s, WordDelims, false, word);
  EXPECT_EQ(word, "");
  EXPECT_EQ(s, "");

  // Neither the 300-byte word nor the remainder may be cut at 255.
  std::string l = std::string(300, 'x') + " tail";
  std::string lw;
  TakeFirstWordAnsi(l, WordDelims, false, lw);
  EXPECT_EQ(lw.size(), 300u);
  EXPECT_EQ(l, "tail");
}

TEST(StrWords, FirstWordCommaFieldsInitials) {
  EXPECT_EQ(FirstWord("hello big world"), "hello");
  EXPECT_EQ(FirstWord("single"), "single");
  EXPECT_EQ(AfterFirstWord("hello big world"), "big world");
  EXPECT_EQ(AfterFirstWord("single"), "");
  // Each comma ends a field, so the empty third one keeps its number. Asking for field 5 of 4
  // gives an empty text, the same answer as for an empty field.
  const char* fields[] = {"a", "b", "", "d", ""};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(GetCommaField("a,b,,d", i + 1), fields[i]) << i + 1;
  EXPECT_EQ(GetCommaField("a,b", 0), "");
  EXPECT_EQ(GetInitials("john ronald;reuel\ttolkien"), "JRRT");
  // The initial is raised through the code page 437 table: 0x84 becomes 0x8E.
  const uint8_t name[] = {0x84, 'r', 'n', ' ', 'b'};
  const uint8_t initials[] = {0x8E, 'B'};
  EXPECT_EQ(GetInitials(ShortString(name, 5)), ShortString(initials, 2));
  // The first argument is the byte position to start from and the last is how many words to skip.
  // Skipping two from position 1 reaches the quoted path, and skipping none from position 6
  // returns "file", which begins there.
  EXPECT_EQ(ExtractWordFrom(1, "Sent file \"C:\\x y.zip\" ok", 2), "C:\\x y.zip");
  EXPECT_EQ(ExtractWordFrom(6, "Sent file \"C:\\x y.zip\" ok", 0), "file");
}

TEST(StrWords, OptionsAndReplace) {
  ShortString opts("/a=25 /B=x");
  // The option name is matched without regard to case, and the value runs up to the next blank.
  EXPECT_EQ(GetOptionValue("/A=", opts, false), "25");
  EXPECT_EQ(opts, "/a=25 /B=x");
  EXPECT_EQ(GetOptionValue("/A=", opts, true), "25");
  // Taking an option out removes its name and value but not the blank after it.
  EXPECT_EQ(opts, " /B=x");
  EXPECT_EQ(GetOptionValue("/b=", opts, true), "x");
  EXPECT_EQ(opts, " ");
  // An absent option gives an empty value and leaves the text alone even when removal is asked
  // for.
  EXPECT_EQ(GetOptionValue("/SERVER=", opts, true), "");
  EXPECT_EQ(opts, " ");

  ShortString s("Hello WORLD world");
  // The search ignores case, so "WORLD" is the first match and the later "world" stays.
  ReplaceFirst("world", "There", s);
  EXPECT_EQ(s, "Hello There world");
  ReplaceFirst("absent", "x", s);
  EXPECT_EQ(s, "Hello There world");
  // The last argument limits the length of the result: "Goodbye There world" is cut to ten
  // characters.
  ReplaceFirst("hello", "Goodbye", s, 10);
  EXPECT_EQ(s, "Goodbye Th");
  ShortString big(250, 'a');
  // 250 - 1 + 10 = 259, so four bytes fall off the end while the replacement survives whole.
  ReplaceFirst("a", "bbbbbbbbbb", big);
  EXPECT_EQ(big.size(), 255u);
  EXPECT_EQ(big.Copy(1, 10), "bbbbbbbbbb");
}

TEST(StrWords, SplitAtWrap) {
  // The text is cut after the last wrap character within the width, and that character stays with
  // the kept part. At width 11 the blank after "world" is character 12 and just out of reach, so
  // the cut falls back to the one after "hello"; width 12 includes it.
  struct Case {
    const char* text;
    int width;
    const char* kept;
    const char* rest;
  } cases[] = {
      {"hello world foo", 8, "hello ", "world foo"},
      {"hello world foo", 11, "hello ", "world foo"},
      {"hello world foo", 12, "hello world ", "foo"},
      {"abc.", 10, "abc.", ""},        // fits and ends at a wrap point
      {"abcdef", 3, "abcdef", ""},     // no wrap point: unchanged
      {"abc def", 10, "abc ", "def"},  // fits, but does not end at one
      {"x,y", 1, "x,y", ""},
      {"", 5, "", ""},
  };
  for (const auto& c : cases) {
    // rest starts with old contents to show that it is cleared when nothing is split off.
    std::string s(c.text), rest("old");
    SplitAtWrap(s, rest, c.width);
    EXPECT_EQ(s, c.kept) << c.text << " / " << c.width;
    EXPECT_EQ(rest, c.rest) << c.text << " / " << c.width;
  }
  // The blank is character 1200, the last one the width allows, so the kept part is exactly 1200
  // long.
  std::string longLine = std::string(1199, 'a') + " " + std::string(500, 'b');
  std::string rest;
  SplitAtWrap(longLine, rest, 1200);
  EXPECT_EQ(longLine.size(), 1200u);
  EXPECT_EQ(rest, std::string(500, 'b'));
}

// ---- Addresses, EMSI, flags ----

TEST(StrFidoAddress, FormatAndParse) {
  ShortString s;
  // Point 0 is left out of the text.
  FormatFidoAddress(s, 2, 280, 100, 0);
  EXPECT_EQ(s, "2:280/100");
  FormatFidoAddress(s, 2, 280, 100, 5);
  EXPECT_EQ(s, "2:280/100.5");

  // Parts missing from the text keep the values passed in, except the point, which falls back to
  // 0. "281/6" therefore gets zone 2, and "4:" changes the zone but keeps 280/1. Blanks around the
  // address and a domain after "@" are dropped.
  struct Case {
    const char* text;
    const char* full;
  } cases[] = {
      {"5", "2:280/5"},                // a bare number is a node
      {"281/6", "2:281/6"},
      {"3:100/1.2", "3:100/1.2"},
      {"100.4", "2:280/100.4"},
      {" 1:2/3@fidonet ", "1:2/3"},
      {"", "2:280/1"},                 // nothing given: all kept, point 0
      {"4:", "4:280/1"},
  };
  for (const auto& c : cases) {
    // The point starts at 7 so that a row without one shows the reset to 0.
    uint16_t zone = 2, net = 280, node = 1, point = 7;
    // The text is passed by reference and comes back as the full address.
    ShortString t(c.text);
    ParseFidoAddress(t, zone, net, node, point);
    EXPECT_EQ(t, c.full) << "text: " << c.text;
  }
}

TEST(StrEmsi, EscapeAndUnescape) {
  // Backslash and the closing brackets are doubled; the opening brace is left alone.
  EXPECT_EQ(EscapeEmsiText("a\\b]c}d{"), "a\\\\b]]c}}d{");
  const uint8_t raw[] = {0x01, 'A', 0xFF, 0x7F, ' '};
  // Bytes 0x01 and 0xFF become a backslash and two hex digits, while 0x7F and the blank pass
  // unchanged.
  EXPECT_EQ(EscapeEmsiText(ShortString(raw, 5)), "\\01A\\FF\x7F ");
  EXPECT_EQ(UnescapeEmsiText("\\\\x"), "\\x");
  EXPECT_EQ(UnescapeEmsiText("\\41\\ff\\0d"), ShortString("A\xFF\r"));
  EXPECT_EQ(UnescapeEmsiText("]]}}"), "]]}}");  // doubled brackets stay
  // A backslash without two hex digits after it is kept as plain text.
  EXPECT_EQ(UnescapeEmsiText("\\zz\\4"), "\\zz\\4");

  // Every byte but the brackets comes back; the long form is not cut.
  std::string all;
  // Two rounds of 254 byte values give 508 bytes, enough to exceed a ShortString even before
  // escaping. Closing brackets are left out because unescaping keeps them doubled, so they could
  // not compare equal.
  for (int rep = 0; rep < 2; ++rep)
    for (int c = 0; c < 256; ++c)
      if (c != ']' && c != '}') all.push_back(static_cast<char>(c));
  std::string escaped = EscapeEmsiText(all);
  EXPECT_GT(escaped.size(), 255u);
  EXPECT_EQ(UnescapeEmsiText(escaped), all);
}

TEST(StrFlags, BitsTextsAndRecords) {
  ShortString s;
  // The lowest bit is written first: 5 has bits 0 and 2 set, so the marks stand in places 1 and 3.
  FlagsToStr(5, s);
  EXPECT_EQ(s, "X-X-----");
  FlagsToStr(0x80, s);
  EXPECT_EQ(s, "-------X");
  uint8_t b = 0;
  SetBit(b, 7);
  SetBit(b, 0);
  EXPECT_EQ(b, 0x81);
  ClearBit(b, 7);
  EXPECT_EQ(b, 1);
  EXPECT_TRUE(ReadBit(b, 0));
  EXPECT_FALSE(ReadBit(b, 1));
  const uint8_t x[] = {1, 2, 3}, y[] = {1, 2, 4};
  // The third argument is the number of bytes compared, so the difference in byte 3 is seen only
  // with a count of 3; with 0 there is nothing that could differ.
  EXPECT_FALSE(RecordsDiffer(x, y, 2));
  EXPECT_TRUE(RecordsDiffer(x, y, 3));
  EXPECT_FALSE(RecordsDiffer(x, y, 0));
}

TEST(StrDelims, Sets) {
  for (uint8_t c : {'\t', ' ', ';'}) EXPECT_TRUE(WordDelims.contains(c));
  EXPECT_FALSE(WordDelims.contains(','));
  // A zero byte is a member too, so the set cannot be built from a text that ends at its first
  // zero.
  for (uint8_t c : {'\0', '\n', ' ', '!', ')', '*', ',', '.', '?', ']', '_'}) EXPECT_TRUE(WrapDelims.contains(c));
  EXPECT_FALSE(WrapDelims.contains('-'));
}

}  // namespace
}  // namespace korvix
