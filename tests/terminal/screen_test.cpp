// The virtual screen and the sysop's direct console writes: buffer writes
// and scrolls, painting by cell address, boxes, saved screens, local lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/terminal/screen_fixture.h"

namespace korvix::test {
namespace {

// The tests write to the virtual screen or straight to the local console, then compare characters
// and attributes cell by cell. ScreenBuffer is read through Char, Attr and Text, and the console's
// own cells through Cell and ConsoleRow, so a check also tells which of the two was reached.
// RefreshScreen carries the buffer to the console while LocalScreenOn is set. Cell coordinates
// count from 1; the console's cursor and the string offsets count from 0.
class ScreenTest : public ScreenFixture {
 protected:
  // GetCell fills the attribute first, but a ConsoleCell is built character first, so the two
  // change places here.
  static ConsoleCell Cell(int x, int y) {
    uint8_t attr, ch;
    LocalConsole().GetCell(x, y, attr, ch);
    return {ch, attr};
  }
  static std::string ConsoleRow(int y) { return LocalConsole().GetRowText(y).str(); }
};

TEST_F(ScreenTest, WriteAtClampsAndCutsAtTheRightEdge) {
  // Only columns 79 and 80 are left, so "ab" is written and "cde" is dropped.
  ScreenWriteAt(79, 1, 0x1E, "abcde");
  EXPECT_EQ('a', Char(79, 1));
  EXPECT_EQ('b', Char(80, 1));
  EXPECT_EQ(0x1E, Attr(80, 1));
  EXPECT_EQ("", Text(2));  // nothing spills into the next row
  // Column 0 is raised to 1 and row 99 lowered to 25.
  ScreenWriteAt(0, 99, 0x07, "z");
  EXPECT_EQ('z', Char(1, 25));
}

TEST_F(ScreenTest, RefreshPaintsEveryCellByAddress) {
  // 7, 8, 10 and 13 are bell, backspace, line feed and carriage return. Written as a text stream
  // they would act; painted by address they must land as glyphs, without a beep.
  const uint8_t glyphs[] = {7, 8, 10, 13, 0xDB};
  for (int i = 0; i < 5; ++i) {
    PutScreenChar(1 + i, 1, glyphs[i]);
    PutScreenAttr(1 + i, 1, 0x4E);
  }
  // Text output into the bottom right cell can scroll a console. Finding the Z still at (80, 25)
  // shows that painting does not.
  PutScreenChar(80, 25, 'Z');
  PutScreenAttr(80, 25, 0x9F);
  LocalConsole().MoveCursorTo(10, 5);
  LocalConsole().SetTextAttr(0x07);
  const uint8_t* seen = nullptr;
  InstallScreenHook([&](const uint8_t* buf) { seen = buf; });

  RefreshScreen(true);

  EXPECT_EQ(ScreenBuffer, seen);
  for (int i = 0; i < 5; ++i) EXPECT_EQ((ConsoleCell{glyphs[i], 0x4E}), Cell(1 + i, 1));
  EXPECT_EQ((ConsoleCell{'Z', 0x9F}), Cell(80, 25));
  EXPECT_EQ((ConsoleCell{'Z', 0x9F}), mem_->Shown(80, 25));  // shown, and the screen did not scroll
  EXPECT_EQ(' ', Cell(1, 24).Ch);
  // MoveCursorTo counts from 1 and CursorX and CursorY from 0, so (10, 5) reads back as 9 and 4.
  EXPECT_EQ(9, LocalConsole().CursorX());  // cursor and attribute untouched
  EXPECT_EQ(4, LocalConsole().CursorY());
  EXPECT_EQ(0x07, LocalConsole().GetTextAttr());
  EXPECT_EQ(0, mem_->beeps);
}

TEST_F(ScreenTest, SnoopingOffStopsOnlyThePainting) {
  int hooked = 0;
  InstallScreenHook([&](const uint8_t*) { ++hooked; });
  LocalScreenOn = false;
  EmulateString("caller text");
  RefreshScreen(true);
  EXPECT_EQ(1, hooked);  // the monitor still gets the screen
  EXPECT_EQ(std::string(80, ' '), ConsoleRow(1));
  // The text went into the virtual screen all along, so a refresh is enough to bring it to the
  // console.
  LocalScreenOn = true;
  RefreshScreen(true);
  EXPECT_EQ("caller text", ConsoleRow(1).substr(0, 11));
}

TEST_F(ScreenTest, WritesRefreshOnlyWithAutoRefresh) {
  int hooked = 0;
  InstallScreenHook([&](const uint8_t*) { ++hooked; });
  AutoRefresh = false;
  ScreenWriteAt(1, 1, 7, "a");
  ScreenFillArea(1, 2, 5, '#', 0x1F, 3);
  EXPECT_EQ(0, hooked);
  AutoRefresh = true;
  // The arguments run left, top, right, character, attribute, bottom: columns 1 to 5 of rows 2 and
  // 3. Both rows together cause a single refresh, and the switch must still be on afterwards.
  ScreenFillArea(1, 2, 5, '*', 0x1F, 3);
  EXPECT_EQ(1, hooked);
  EXPECT_TRUE(AutoRefresh);
  EXPECT_EQ("*****", Text(3));
  EXPECT_EQ(0x1F, Attr(5, 3));
  EXPECT_EQ(' ', Char(6, 3));
}

TEST_F(ScreenTest, ScrollWindowsMoveOnlyTheirCells) {
  // Each row holds eight copies of its own number, so a moved cell shows which row it came from.
  for (int y = 1; y <= 5; ++y) ScreenWriteAt(1, y, 7, std::string(8, static_cast<char>('0' + y)));
  // Columns 3 to 5 of rows 2 to 4 move up one line. Row 2 takes three 3s and becomes 22333222, and
  // the freed cells of row 4 turn blank in attribute 0x1F.
  ScreenScrollUp(3, 2, 5, false, 0x1F, 1, 4);
  EXPECT_EQ("11111111", Text(1));
  EXPECT_EQ("22333222", Text(2));
  EXPECT_EQ("33444333", Text(3));
  EXPECT_EQ("44   444", Text(4));
  EXPECT_EQ(0x1F, Attr(3, 4));
  EXPECT_EQ("55555555", Text(5));

  ScreenScrollDown(1, 1, 2, false, 7, 9, 5);  // more lines than the window: all blank
  for (int y = 1; y <= 5; ++y) EXPECT_EQ(' ', Char(2, y));

  // 4000 bytes are 25 rows of 80 cells at two bytes each. Left 0, right 81 and bottom 51 are out
  // of range, and such calls must change nothing here.
  std::vector<uint8_t> before(ScreenBuffer, ScreenBuffer + 4000);
  ScreenScrollUp(0, 1, 5, false, 7, 1, 5);
  ScreenScrollUp(1, 1, 81, false, 7, 1, 5);
  ScreenScrollDown(1, 1, 5, false, 7, 1, 51);
  EXPECT_EQ(before, std::vector<uint8_t>(ScreenBuffer, ScreenBuffer + 4000));
}

TEST_F(ScreenTest, BufferCellCopiesStopAtTheEndOfTheBuffer) {
  // The buffer's last cell is column 64 of row 205.
  uint8_t cells[10] = {'a', 1, 'b', 2, 'c', 3, 'd', 4, 'e', 5};
  // The cell starts at byte (204 * 80 + 63) * 2 = 32766, so only the first of the five pairs fits.
  PutBufferCells(64, 205, 5, cells);
  uint8_t attr, ch;
  GetBufferCell(ScreenBuffer, 64, 205, attr, ch);
  EXPECT_EQ('a', ch);
  EXPECT_EQ(1, attr);
  // A read past the end gives zeros instead of touching foreign memory.
  GetBufferCell(ScreenBuffer, 65, 205, attr, ch);
  EXPECT_EQ(0, ch);
  uint8_t out[10] = {};
  CopyBufferCells(ScreenBuffer, 64, 205, out, 5);
  EXPECT_EQ('a', out[0]);
  EXPECT_EQ(0, out[2]);
}

TEST_F(ScreenTest, BoxWithShadow) {
  // Dots in attribute 7 everywhere let a shadow be told from an overwrite: the dot stays and only
  // the attribute changes.
  FillLocalArea(1, 1, 80, 0x07, '.', 25);
  // Foreground 15 on background 1 gives 1 * 16 + 15 = 0x1F.
  DrawBox(23, 10, 57, 14, 15, 1, "");
  const uint8_t a = 0x1F;
  EXPECT_EQ((ConsoleCell{0xDA, a}), Cell(23, 10));
  EXPECT_EQ((ConsoleCell{0xC4, a}), Cell(40, 10));
  EXPECT_EQ((ConsoleCell{0xBF, a}), Cell(57, 10));
  EXPECT_EQ((ConsoleCell{0xB3, a}), Cell(23, 12));
  EXPECT_EQ((ConsoleCell{' ', a}), Cell(40, 12));
  EXPECT_EQ((ConsoleCell{0xB3, a}), Cell(57, 12));
  EXPECT_EQ((ConsoleCell{0xC0, a}), Cell(23, 14));
  EXPECT_EQ((ConsoleCell{0xC4, a}), Cell(40, 14));
  EXPECT_EQ((ConsoleCell{0xD9, a}), Cell(57, 14));
  // The shadow recolours and keeps the characters under it.
  for (int y = 11; y <= 14; ++y) {
    EXPECT_EQ((ConsoleCell{'.', 8}), Cell(58, y));
    EXPECT_EQ((ConsoleCell{'.', 8}), Cell(59, y));
  }
  // The shadow is the box moved two columns right and one row down: columns 25 to 59, rows 11 to
  // 15. These cells lie just outside it.
  EXPECT_EQ((ConsoleCell{'.', 7}), Cell(58, 10));
  EXPECT_EQ((ConsoleCell{'.', 7}), Cell(60, 12));
  EXPECT_EQ((ConsoleCell{'.', 7}), Cell(24, 15));
  for (int x = 25; x <= 59; ++x) EXPECT_EQ((ConsoleCell{'.', 8}), Cell(x, 15));
  EXPECT_EQ((ConsoleCell{'.', 7}), Cell(25, 16));
}

TEST_F(ScreenTest, BoxesAtTheEdgesHaveNoShadow) {
  struct {
    int left, top, right, bottom;
  } boxes[] = {{60, 10, 78, 14}, {10, 18, 30, 24}, {1, 1, 80, 25}};
  // The first two shadows would just fit, ending at column 80 and row 25, yet they are left out
  // too.
  for (const auto& b : boxes) {
    FillLocalArea(1, 1, 80, 0x07, '.', 25);
    DrawBox(b.left, b.top, b.right, b.bottom, 14, 4, "");
    // The fill has attribute 7 and the box 0x4E, so an 8 could come only from a shadow.
    for (int y = 1; y <= 25; ++y)
      for (int x = 1; x <= 80; ++x) EXPECT_NE(8, Cell(x, y).Attr) << x << "," << y;
  }
}

TEST_F(ScreenTest, BoxTitleEndsBeforeTheCorner) {
  DrawBox(30, 12, 50, 16, 15, 1, "Title");
  EXPECT_EQ(" Title ", ConsoleRow(12).substr(42, 7));  // columns 43..49
  EXPECT_EQ(0xC4, Cell(42, 12).Ch);
  EXPECT_EQ(0xBF, Cell(50, 12).Ch);
  // Between the corners at 30 and 36 there are five columns for a title of 20 characters.
  DrawBox(30, 12, 36, 16, 15, 1, "A title far too long");  // cut to the room inside
  EXPECT_EQ(0xDA, Cell(30, 12).Ch);
  EXPECT_EQ(0xBF, Cell(36, 12).Ch);
}

TEST_F(ScreenTest, SaveAndRestoreKeepCharactersColoursAndCursor) {
  TColorConsole& con = LocalConsole();
  // Characters and attributes follow different formulas, so a shifted or swapped cell does not
  // match after the restore.
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x)
      con.PutCell(x, y, static_cast<uint8_t>((x * 7 + y * 13) & 0xFF), static_cast<uint8_t>((x + y * 80) & 0xFF));
  const uint8_t controls[] = {7, 8, 10, 13};
  for (int i = 0; i < 4; ++i) con.PutCell(10 + i, 3, 0x9E, controls[i]);
  con.PutCell(80, 25, 0xCF, 'Q');
  con.MoveCursorTo(33, 7);
  std::vector<ConsoleCell> before(con.Cells(), con.Cells() + 2000);

  SavedScreen saved;
  SaveScreen(saved);
  ASSERT_TRUE(saved);
  DrawBox(1, 1, 80, 25, 15, 4, "pop-up");
  con.ClrScr();
  RestoreScreen(saved);

  // Restoring empties the handle, so one save serves one restore.
  EXPECT_FALSE(saved);
  EXPECT_EQ(before, std::vector<ConsoleCell>(con.Cells(), con.Cells() + 2000));
  EXPECT_EQ(32, con.CursorX());
  EXPECT_EQ(6, con.CursorY());
  EXPECT_EQ(0, mem_->beeps);
}

TEST_F(ScreenTest, NoSavedScreenOnceTheSessionEnded) {
  // SaveScreen checks this flag and leaves the handle empty, which restoring and freeing must both
  // accept.
  SessionEnded = true;
  SavedScreen saved;
  SaveScreen(saved);
  EXPECT_FALSE(saved);
  RestoreScreen(saved);  // an empty handle does nothing
  FreeSavedScreen(saved);
}

TEST_F(ScreenTest, LocalWriteAtCutsAtColumn80AndTellsTheMonitor) {
  int changed = 0;
  MonitorScreenChanged = [&] { ++changed; };
  // Five characters fit from column 76 on. The monitor is told once for the whole string, not once
  // a character.
  LocalWriteAt(76, 2, 0x4F, "abcdefgh");
  EXPECT_EQ("abcde", ConsoleRow(2).substr(75, 5));
  EXPECT_EQ(0x4F, Cell(80, 2).Attr);
  EXPECT_EQ(' ', Cell(1, 3).Ch);
  EXPECT_EQ(1, changed);
  // The end of the call still shows its lines.
  SessionEnded = true;
  LocalWriteAt(33, 14, 0x1F, "Terminating call");
  EXPECT_EQ("Terminating call", ConsoleRow(14).substr(32, 16));
}

TEST_F(ScreenTest, AreaFills) {
  FillLocalArea(10, 2, 5, 0x2A, '#', 3);  // left and right taken in order
  EXPECT_EQ("    ######", ConsoleRow(2).substr(0, 10));
  EXPECT_EQ(0x2A, Cell(5, 3).Attr);
  // Only columns 6 and 7 are recoloured; column 8 keeps the colour of the fill.
  FillAttrArea(6, 2, 7, 0x71, 2);
  EXPECT_EQ((ConsoleCell{'#', 0x71}), Cell(6, 2));
  EXPECT_EQ((ConsoleCell{'#', 0x2A}), Cell(8, 2));
}

TEST_F(ScreenTest, LocalWriteShowsCharactersWithoutInterpretingThem) {
  int monitorBeeps = 0;
  MonitorBeep = [&] { ++monitorBeeps; };
  // The escape sequence appears as plain characters and clears nothing. The bell is taken out of
  // the text and sounds on both the console and the monitor.
  LocalWriteLn("\x1b[2Jhi\x07");
  LocalWrite("next");
  EXPECT_EQ("\x1b[2Jhi", Text(1));
  EXPECT_EQ("next", Text(2));
  EXPECT_EQ(1, mem_->beeps);
  EXPECT_EQ(1, monitorBeeps);
  BellOn = false;
  LocalWrite("\x07");
  EXPECT_EQ(1, mem_->beeps);
}

TEST_F(ScreenTest, LocalWriteBeforeTheStartGoesToTheConsoleText) {
  ProgramStarted = false;
  // Until ProgramStarted is set, text bypasses the virtual screen. The carriage return and line
  // feed still take effect, so "line" starts at column 1 of row 2.
  LocalWrite("early\r\nline");
  EXPECT_EQ("", Text(1));
  EXPECT_EQ("early", ConsoleRow(1).substr(0, 5));
  EXPECT_EQ("line", ConsoleRow(2).substr(0, 4));
}

}  // namespace
}  // namespace korvix::test
