// The ANSI/AVATAR emulator: byte strings against the cells and cursor they
// must leave.  Every case runs twice, the bytes given whole and one byte at
// a time, and both runs must leave the same screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/terminal/screen_fixture.h"
#include "tests/support/test_names.h"

namespace korvix::test {
namespace {

using namespace std::string_literals;

// x and y count from 1, as the cursor does. The text is held against as many cells of row y as it
// has characters, so trailing blanks are checks too: {1, 1, "X ", 3} demands a blank in column 2
// and attribute 3 on both cells.
struct Expect {
  int x, y;
  std::string text;
  int attr = -1;  // -1: not checked
};

// The rows of kCases fill these fields by position, so a new field belongs at the end, and a row
// that sets a late one must give those before it: the 23-row case writes 2, 23, false, 23 to reach
// rows.
struct Case {
  const char* name;
  // A std::string because the bytes may include NUL. A literal with \x00 in it needs the s suffix,
  // as in AvtScrollAreaZeroLinesBlanks; as a plain char pointer it would end at the NUL and the
  // command would lose its arguments.
  std::string input;
  std::vector<Expect> cells;
  // col alone decides whether the cursor is checked; a row given with col 0 is not looked at.
  int col = 0, row = 0;  // the cursor afterwards (0: not checked)
  bool avatar = false;
  int rows = 25;
  bool ansi = true;
  bool binary = false;
};

// Fills a row exactly, which already puts the cursor on column 1 of the next row; a CR LF after it
// therefore leaves a blank row. This string and those below must stay above kCases: objects at
// namespace scope in one file are constructed in order of definition, and the table is built from
// them.
const std::string A80(80, 'A');
// Rows 1 to 4 start with r1 .. r4.
const std::string kRows4 = "\x1b[1;1Hr1\x1b[2;1Hr2\x1b[3;1Hr3\x1b[4;1Hr4";
// Rows 1 to 3 hold "abcdef".
const std::string kAbc3 = "\x1b[1;1Habcdef\x1b[2;1Habcdef\x1b[3;1Habcdef";
// A different letter on each row shows which row a cell came from. Clearing back from row 2,
// column 5 blanks columns 1 to 4 and leaves the cursor's own cell, so six b's remain; clearing
// forward takes that cell too and leaves four.
const std::string kAbc3Rows = "\x1b[1;1Haaaaaaaaaa\x1b[2;1Hbbbbbbbbbb\x1b[3;1Hcccccccccc";

// A hex escape takes in whatever hex digits follow it, so a literal is split where a letter from a
// to f comes next, as in "\x16\x19\x02" "ab\x03". The tab cases fix the stops at 8, 16 and so on
// to 72: a tab on column 8 goes to 16, and one on column 72 goes to column 1 of the next row.
const std::vector<Case> kCases = {
    // Wrapping, scrolling, tab stops
    {"Wrap80ThenCrLfLeavesBlankRow", A80 + "\r\nB", {{1, 1, A80}, {1, 2, std::string(80, ' ')}, {1, 3, "B"}}, 2, 3},
    {"Char81StartsRow2", A80 + "B", {{1, 2, "B"}}, 2, 2},
    {"LfOnLastRowScrolls", "\x1b[1;1Htop\x1b[2;1Hsecond\x1b[25;1HX\r\nY", {{1, 1, "second"}, {1, 24, "X"}, {1, 25, "Y"}}, 2, 25},
    {"Column80OnLastRowScrolls", "\x1b[1;1Htop\x1b[25;1H" + A80, {{1, 1, "   "}, {1, 24, A80}, {1, 25, "  "}}, 1, 25},
    {"TwentyThreeRowsClampAndScroll", "\x1b[30;1HX\r\nY", {{1, 22, "X"}, {1, 23, "Y"}, {1, 24, " "}}, 2, 23, false, 23},
    {"TabFromColumn1", "\tX", {{8, 1, "X"}}, 9, 1},
    {"TabFromColumn8", "\x1b[1;8H\tX", {{16, 1, "X"}}, 17, 1},
    {"TabFromColumn71", "\x1b[1;71H\tX", {{72, 1, "X"}}, 73, 1},
    {"TabFromColumn72GoesToNextRow", "\x1b[1;72H\tX", {{1, 2, "X"}}, 2, 2},
    {"TabOnLastRowScrolls", "\x1b[25;1Hlast\x1b[25;75H\tX", {{1, 24, "last"}, {1, 25, "X"}}, 2, 25},
    {"FormFeedClearsWithAttribute3", "\x1b[1;31mabc\fX", {{1, 1, "X ", 3}}, 2, 1},
    // Cursor moves
    {"CursorUp", "\x1b[5;10H\x1b[2AX", {{10, 3, "X"}}, 11, 3},
    {"CursorUpDefaultsToOne", "\x1b[5;10H\x1b[AX", {{10, 4, "X"}}, 11, 4},
    {"CursorUpStopsAtRow1", "\x1b[5;10H\x1b[9AX", {{10, 1, "X"}}, 11, 1},
    {"CursorDown", "\x1b[5;10H\x1b[3BX", {{10, 8, "X"}}, 11, 8},
    {"CursorDownStopsAtLastRow", "\x1b[5;10H\x1b[40B", {}, 10, 25},
    {"CursorRight", "\x1b[5;10H\x1b[5CX", {{15, 5, "X"}}, 16, 5},
    {"CursorRightLargeCountStopsAt80", "\x1b[300CX", {{80, 1, "X"}}, 1, 2},
    {"CursorLeft", "\x1b[5;10H\x1b[4DX", {{6, 5, "X"}}, 7, 5},
    {"CursorLeftStopsAtColumn1", "\x1b[5;10H\x1b[20DX", {{1, 5, "X"}}, 2, 5},
    {"GotoRowColumn", "\x1b[5;10HX", {{10, 5, "X"}}, 11, 5},
    {"GotoHome", "\x1b[5;10H\x1b[HX", {{1, 1, "X"}}, 2, 1},
    {"GotoWithF", "\x1b[3;7fX", {{7, 3, "X"}}, 8, 3},
    {"GotoRowOnly", "\x1b[5HX", {{1, 5, "X"}}, 2, 5},
    {"GotoClampsToScreen", "\x1b[99;99H", {}, 80, 25},
    {"SaveAndRestore", "\x1b[5;10H\x1b[s\x1b[1;1H\x1b[uX", {{10, 5, "X"}}, 11, 5},
    {"RestoreWithoutSaveGoesHome", "\x1b[5;5H\x1b[uX", {{1, 1, "X"}}, 2, 1},
    // Clears
    {"ClearScreenKeepsAttribute", "\x1b[1;44mabc\x1b[2JX", {{1, 1, "X  ", 0x1F}}, 2, 1},
    {"ClearToEndOfScreen", kAbc3Rows + "\x1b[2;5H\x1b[J", {{1, 1, "aaaaaaaaaa"}, {1, 2, "bbbb      "}, {1, 3, "          "}}, 5, 2},
    {"ClearToEndOfScreen0", kAbc3Rows + "\x1b[2;5H\x1b[0J", {{1, 2, "bbbb      "}, {1, 3, "          "}}, 5, 2},
    {"ClearToStartOfScreen", kAbc3Rows + "\x1b[2;5H\x1b[1J", {{1, 1, "          "}, {1, 2, "    bbbbbb"}, {1, 3, "cccccccccc"}}, 5, 2},
    {"ClearToEndOfRow", "abcdefgh\x1b[1;4H\x1b[K", {{1, 1, "abc     "}}, 4, 1},
    {"ClearToStartOfRow", "abcdefgh\x1b[1;4H\x1b[1K", {{1, 1, "   defgh"}}, 4, 1},
    {"ClearRow", "abcdefgh\x1b[1;4H\x1b[2K", {{1, 1, "        "}}, 4, 1},
    // Lines and characters
    {"InsertLine", kRows4 + "\x1b[2;1H\x1b[L", {{1, 1, "r1"}, {1, 2, "  "}, {1, 3, "r2"}, {1, 4, "r3"}, {1, 5, "r4"}}, 1, 2},
    {"InsertTwoLines", kRows4 + "\x1b[2;1H\x1b[2L", {{1, 2, "  "}, {1, 3, "  "}, {1, 4, "r2"}}, 1, 2},
    {"DeleteLineTakesCursorRow", kRows4 + "\x1b[2;1H\x1b[1M", {{1, 1, "r1"}, {1, 2, "r3"}, {1, 3, "r4"}, {1, 4, "  "}}, 1, 2},
    {"DeleteTwoLines", kRows4 + "\x1b[2;1H\x1b[2M", {{1, 1, "r1"}, {1, 2, "r4"}, {1, 3, "  "}}, 1, 2},
    {"InsertBlanks", "abcdef\x1b[1;3H\x1b[2@", {{1, 1, "ab  cdef"}}, 3, 1},
    {"DeleteCharacters", "abcdef\x1b[1;3H\x1b[2P", {{1, 1, "abef  "}}, 3, 1},
    // Colours
    {"SgrBrightRed", "\x1b[1;31mX", {{1, 1, "X", 0x0C}}},
    {"SgrResetGivesLightGrey", "\x1b[1;31m\x1b[0mX", {{1, 1, "X", 0x07}}},
    {"SgrEmptyResets", "\x1b[1;31m\x1b[mX", {{1, 1, "X", 0x07}}},
    {"SgrUnderlineIsBlue", "\x1b[4mX", {{1, 1, "X", 0x01}}},
    {"SgrBlink", "\x1b[5mX", {{1, 1, "X", 0x87}}},
    {"SgrReverseKeepsBrightAndBlink", "\x1b[1;5;33;44m\x1b[7mX", {{1, 1, "X", 0xE9}}},
    {"SgrConcealed", "\x1b[1;33;44;8mX", {{1, 1, "X", 0x08}}},
    {"SgrForegroundKeepsBright", "\x1b[1m\x1b[34mX", {{1, 1, "X", 0x09}}},
    {"SgrBackground", "\x1b[42;30mX", {{1, 1, "X", 0x20}}},
    {"SgrOtherNumbersChangeNothing", "\x1b[1;22;39mX", {{1, 1, "X", 0x0F}}},
    {"PlainCallerAlwaysLightGrey", "\x1b[1;31mX\x1b[44mY", {{1, 1, "XY", 0x07}}, 3, 1, false, 25, false},
    // Music and skipped sequences
    {"MusicUpToCtrlN", "\x1b[MT120L8CDE\x0eok", {{1, 1, "ok "}}, 3, 1},
    {"MusicWithZeroParameter", "\x1b[0MCDE\x0eok", {{1, 1, "ok "}}, 3, 1},
    {"MusicModeLetterSkipped", "\x1b[MBCDEFG\x0eok", {{1, 1, "ok "}}, 3, 1},
    {"MusicEndsAtOtherCharacter", "\x1b[MCD Zok", {{1, 1, "Zok "}}, 4, 1},
    {"MusicLineEndsIgnored", "\x1b[MCD\r\nE\x0eok", {{1, 1, "ok "}}, 3, 1},
    {"EscapeInsideMusic", "\x1b[MCDE\x1b[1;31mX", {{1, 1, "X", 0x0C}}, 2, 1},
    {"PrivateModeSkipped", "\x1b[?7hok", {{1, 1, "ok "}}, 3, 1},
    {"PrivateModeLongParameterSkipped", "\x1b[?25lok\x1b[?25h!", {{1, 1, "ok! "}}, 4, 1},
    {"UnknownFinalIgnored", "\x1b[5zok", {{1, 1, "ok "}}, 3, 1},
    {"EscapeOtherShowsBoth", "\x1bxok", {{1, 1, "\x1bxok"}}, 5, 1},
    {"EscapeEscapeShowsOne", "\x1b[5;1H\x1b\x1b[AX", {{1, 5, "\x1b "}, {2, 4, "X"}}, 3, 4},
    {"EscapeInsideParameters", "\x1b[5\x1b[1;1HX", {{1, 1, "X["}}, 2, 1},
    {"BinaryDisplayInterpretsNothing", "\x1b[1mX", {{1, 1, "[1mX"}}, 5, 1, false, 25, true, true},
    // AVATAR
    {"AvtAttribute", "\x16\x01\x1eX", {{1, 1, "X", 0x1E}}, 2, 1, true},
    {"AvtBlink", "\x16\x01\x1e\x16\x02X", {{1, 1, "X", 0x9E}}, 2, 1, true},
    {"AvtUp", "\x1b[5;10H\x16\x03X", {{10, 4, "X"}}, 11, 4, true},
    {"AvtUpAtRow1", "\x16\x03X", {{1, 1, "X"}}, 2, 1, true},
    {"AvtDown", "\x1b[5;10H\x16\x04X", {{10, 6, "X"}}, 11, 6, true},
    {"AvtLeft", "\x1b[5;10H\x16\x05X", {{9, 5, "X"}}, 10, 5, true},
    {"AvtRight", "\x1b[5;10H\x16\x06X", {{11, 5, "X"}}, 12, 5, true},
    {"AvtClearToEndOfRow", "abcdef\x1b[1;3H\x16\x07", {{1, 1, "ab    "}}, 3, 1, true},
    {"AvtGoto", "\x16\x08\x03\x0aX", {{10, 3, "X"}}, 11, 3, true},
    // A menu prompt, backspaces to the first bar, the bar drawn on its row by
    // an AVATAR goto, then back to the prompt's row and on to its end: the
    // backspaces move, they do not erase, and the prompt keeps its last
    // letters.
    {"AvtMenuPromptKeepsItsEnd",
     "\x16\x08\x04\x01Move the bar or press a key" + std::string(26, '\b') +
         "\x16\x08\x01\x02" "ALPHA\x16\x08\x04\x07\x16\x08\x04\x1c",
     {{1, 4, "Move the bar or press a key "}, {1, 1, " ALPHA "}},
     28,
     4,
     true},
    {"AvtInsertMode", "abc\x1b[1;1H\x16\x09XY", {{1, 1, "XYabc "}}, 3, 1, true},
    {"AvtInsertModeLineEndInsertsNothing", "abc\x1b[1;1H\x16\x09X\rY", {{1, 1, "YXabc "}}, 2, 1, true},
    {"AvtInsertModeEndsAtCommand", "abc\x1b[1;1H\x16\x09X\x16\x06Y", {{1, 1, "XaYc "}}, 4, 1, true},
    {"AvtScrollAreaUp", kRows4 + "\x16\x0a\x01\x02\x01\x04\x50", {{1, 1, "r1"}, {1, 2, "r3"}, {1, 3, "r4"}, {1, 4, "  "}}, 0, 0, true},
    {"AvtScrollAreaZeroLinesBlanks", kRows4 + "\x16\x0a\x00\x02\x01\x03\x50"s, {{1, 1, "r1"}, {1, 2, "  "}, {1, 3, "  "}, {1, 4, "r4"}}, 0, 0, true},
    {"AvtScrollAreaDown", kRows4 + "\x16\x0b\x01\x01\x01\x03\x50", {{1, 1, "  "}, {1, 2, "r1"}, {1, 3, "r2"}, {1, 4, "r4"}}, 0, 0, true},
    {"AvtScrollAreaColumns", kRows4 + "\x16\x0a\x01\x01\x02\x02\x50", {{1, 1, "r2"}, {1, 2, "r "}}, 0, 0, true},
    {"AvtClearArea", kAbc3 + "\x1b[1;2H\x16\x0c\x1f\x01\x02", {{1, 1, "a   ef"}, {2, 1, "   ", 0x1F}, {1, 2, "a   ef"}, {1, 3, "abcdef"}}, 2, 1, true},
    {"AvtInitArea", kAbc3 + "\x1b[1;2H\x16\x0d\x1f*\x01\x02", {{1, 1, "a***ef"}, {1, 2, "a***ef"}, {2, 2, "***", 0x1F}, {1, 3, "abcdef"}}, 2, 1, true},
    {"AvtDeleteChar", "abcdef\x1b[1;3H\x16\x0e", {{1, 1, "abdef "}}, 3, 1, true},
    {"AvtRepeatPattern", "\x16\x19\x02" "ab\x03", {{1, 1, "ababab "}}, 7, 1, true},
    {"AvtRepeatChar", "\x19*\x0a", {{1, 1, "********** "}}, 11, 1, true},
    {"AvtUnknownCommandWaits", "\x16z\x06X", {{1, 1, " X"}}, 3, 1, true},
    {"EscapeThenAvatarCommand", "\x1b\x16\x06X", {{1, 1, "\x1b X"}}, 4, 1, true},
    {"EscapeThenRepeat", "\x1b\x19*\x03", {{1, 1, "\x1b***"}}, 5, 1, true},
    {"CtrlVPlainWithoutAvatar", "\x16\x06X", {{1, 1, "\x16\x06X"}}, 4, 1},
    {"CtrlYPlainWithoutAvatar", "\x19*\x03", {{1, 1, "\x19*\x03"}}, 4, 1},
};

// googletest finds this function through the namespace of Case, so the two must stay together.
// Without it a failure would print the case as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EmulatorTable : public ScreenFixture, public ::testing::WithParamInterface<Case> {
 protected:
  // googletest has already run SetUp once when the test body starts; calling it again here gives
  // the second run the same fresh start as the first. The case's settings are assigned afterwards,
  // so they are the ones in force when the bytes are fed.
  void Prepare(const Case& c) {
    SetUp();
    AvatarOn = c.avatar;
    // Decides where scrolling happens. With 23, a goto to row 30 stops at row 23, and the CR LF
    // after the X moves the X up to row 22 while row 24 stays blank.
    LocalScreenRows = static_cast<uint8_t>(c.rows);
    // With ANSI off a colour sequence still takes no cells, but its colours are not applied: the X
    // and Y of PlainCallerAlwaysLightGrey both keep attribute 7.
    AnsiOn = c.ansi;
    BinaryDisplay = c.binary;
  }
};

TEST_P(EmulatorTable, LeavesCellsAndCursor) {
  const Case& c = GetParam();
  Prepare(c);
  EmulateString(c.input);
  // 4000 is 25 rows of 80 cells at two bytes a cell, character and attribute. It has to be a copy,
  // because the second Prepare starts the same buffer afresh.
  std::vector<uint8_t> whole(ScreenBuffer, ScreenBuffer + 4000);
  int wholeCol = EmuCol, wholeRow = EmuRow;

  Prepare(c);
  // The emulator has to carry a half-read sequence from one call to the next, so state lost at a
  // call boundary shows up as a difference in the comparisons below.
  for (char ch : c.input) EmulateChar(static_cast<uint8_t>(ch));
  EXPECT_EQ(whole, std::vector<uint8_t>(ScreenBuffer, ScreenBuffer + 4000)) << "fed one byte at a time";
  EXPECT_EQ(wholeCol, EmuCol);
  EXPECT_EQ(wholeRow, EmuRow);
  // The input of a case must close the sequences it opens; one that ends inside a parameter list
  // or among a command's arguments fails here.
  EXPECT_FALSE(EmulatorBusy());

  // Only the second run's screen is left at this point, but it stands for both, since the
  // comparison above covers all 4000 bytes.
  for (const Expect& e : c.cells) {
    EXPECT_EQ(e.text, Row(e.y).substr(static_cast<size_t>(e.x - 1), e.text.size())) << "row " << e.y;
    if (e.attr < 0) continue;
    // Blanks in the text are checked as well: "X  " with 0x1F after a clear demands that the two
    // cleared cells took the attribute too.
    for (size_t i = 0; i < e.text.size(); ++i)
      EXPECT_EQ(e.attr, Attr(e.x + static_cast<int>(i), e.y)) << "column " << e.x + i << " row " << e.y;
  }
  if (c.col) {
    EXPECT_EQ(c.col, EmuCursorX());
    EXPECT_EQ(c.row, EmuCursorY());
  }
}

// A new case needs only a row in kCases: ValuesIn makes one test out of each.
INSTANTIATE_TEST_SUITE_P(Sequences, EmulatorTable, ::testing::ValuesIn(kCases), NameFromCase());

class EmulatorTest : public ScreenFixture {};

// Cuts one colour sequence into three pieces within its parameters. The 1 from the first piece and
// the 31 from the second must both act once the m arrives: bright is 8 and red is 4 in the
// attribute, hence 0x0C.
TEST_F(EmulatorTest, BusyWhileASequenceIsOpen) {
  EmulateString("\x1b[1");
  EXPECT_TRUE(EmulatorBusy());
  EmulateString(";31");
  EXPECT_TRUE(EmulatorBusy());
  EmulateString("mX");
  EXPECT_FALSE(EmulatorBusy());
  EXPECT_EQ(0x0C, Attr(1, 1));
  EXPECT_EQ(0x0C, LocalConsole().GetTextAttr());  // the console's attribute follows
}

TEST_F(EmulatorTest, BellFromTheCallerIsNotDrawnNorBeeped) {
  // The literal is split because \x07b would be read as a single escape. The bell takes no cell,
  // so the b lands in column 2.
  EmulateString("a\x07" "b");
  EXPECT_EQ("ab", Text(1));
  EXPECT_EQ(0, mem_->beeps);
}

TEST_F(EmulatorTest, OverlongAvatarArgumentsAreDroppedAndLaterSequencesWork) {
  AvatarOn = true;
  // A pattern longer than the argument room: dropped, and the emulator is
  // back in plain text for the next sequence.
  std::string s = "\x16\x19\xf0" + std::string(240, 'p') + "\x05";
  // 0xf0 announces a pattern of 240 characters, the p's supply them and 0x05 is the repeat count,
  // so the command is complete when the string ends. Were the emulator still collecting, it would
  // swallow the goto below as arguments.
  EmulateString(s);
  EmulateString("\x1b[3;3HX");
  EXPECT_EQ('X', Char(3, 3));
}

TEST_F(EmulatorTest, CellsAreKeptWithTheLocalScreenOff) {
  // Switching the local display off must not stop the cells and cursor from being kept. Six
  // letters from column 3 leave the cursor on column 9, and bright green is 8 + 2, or 0x0A.
  LocalScreenOn = false;
  EmulateString("\x1b[2;3H\x1b[1;32mhidden");
  EXPECT_EQ("  hidden", Text(2));
  EXPECT_EQ(0x0A, Attr(3, 2));
  EXPECT_EQ(9, EmuCursorX());
  EXPECT_TRUE(LocalScreenChanged);
}

TEST_F(EmulatorTest, NothingIsDrawnOnceTheSessionEnded) {
  SessionEnded = true;
  EmulateString("late");
  EXPECT_EQ("", Text(1));
  EXPECT_EQ(5, EmuCursorX());  // the cursor still follows the caller's
}

// Red and blue trade places between attribute numbers and ANSI ones. Foreground 14 is bright (1)
// plus 6, which is ANSI 3, and background 1 is ANSI 4, giving 0;1;33;44. A background above 7 asks
// for blink, so 15 gives 5 and 47.
TEST(AttrToAnsi, BuildsTheCallersColourSequence) {
  struct {
    uint8_t fore, back;
    const char* want;
  } cases[] = {
      {14, 1, "\x1b[0;1;33;44m"},
      {7, 0, "\x1b[0;37;40m"},
      {1, 4, "\x1b[0;34;41m"},
      {15, 15, "\x1b[0;1;5;37;47m"},
      {3, 6, "\x1b[0;36;43m"},
  };
  // The int casts make a failure print the colours as numbers; a uint8_t goes to a stream as a
  // character.
  for (const auto& c : cases) EXPECT_EQ(c.want, AttrToAnsi(c.fore, c.back).str()) << int(c.fore) << "/" << int(c.back);
  // The digit at position n is the ANSI number of colour n. Adding 8 sets the bright bit, which
  // must not change the digit: 9 gives 4.
  const char digits[] = "04261537";
  for (int i = 0; i < 8; ++i) EXPECT_EQ(digits[i], AnsiColorDigit(static_cast<uint8_t>(i + 8)));
}

}  // namespace
}  // namespace korvix::test
