/*
 * Looks after two pictures of the local screen: the cells in ScreenBuffer and the sysop's console.
 * The buffer routines change memory, with the character before the attribute in each cell, and
 * RefreshScreen then passes the buffer to the hook and paints it. The direct routines write to the
 * console and leave the buffer alone, so the next painted refresh covers what they drew;
 * SaveScreen and RestoreScreen therefore work on console cells. Coordinates count from 1
 * throughout.
 */
#include "terminal/screen.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/session_state.h"
#include "terminal/console.h"
#include "terminal/emulator.h"

namespace korvix {

uint8_t ScreenBuffer[kScreenBufferSize];
uint16_t ScreenRows = 25;
uint16_t ScreenCols = 80;
ScreenHook ScreenUpdateHook;
bool AutoRefresh = true;
bool BellOn = true;
uint8_t BoxStyle = 1;
std::function<void()> MonitorScreenChanged;
std::function<void()> MonitorBeep;

// DrawBox reads a row as: 0 top left, 1 top edge, 2 top right, 3 left side, 5 bottom right, 6
// bottom left, 8 right side, 9 bottom edge.
const uint8_t FrameStyles[kFrameStyleCount][10] = {
    {0xDA, 0xC4, 0xBF, 0xB3, 0xB4, 0xD9, 0xC0, 0xC3, 0xB3, 0xC4},  // single
    {0xC9, 0xCD, 0xBB, 0xBA, 0xB9, 0xBC, 0xC8, 0xCC, 0xBA, 0xCD},  // double
    {0xD6, 0xC4, 0xB7, 0xBA, 0xB6, 0xBD, 0xD3, 0xC7, 0xBA, 0xC4},  // double sides
    {0xD5, 0xCD, 0xB8, 0xB3, 0xB5, 0xBE, 0xD4, 0xC6, 0xB3, 0xCD},  // double top and bottom
    {0xDA, 0xC4, 0xB7, 0xB3, 0xB5, 0xBC, 0xD4, 0xC6, 0xBA, 0xCD},  // mixed
};

namespace {

// Cell (3, 1) starts at byte 4. Nothing is checked here, and a coordinate below 1 would wrap in
// the unsigned arithmetic, so the range has to be tested first.
inline size_t CellOffset(int x, int y) {
  return (static_cast<size_t>(y - 1) * kScreenBufferCols + static_cast<size_t>(x - 1)) * 2;
}

// The offset of cell (x, y) in a screen buffer and how many bytes of count
// cells from there lie inside it; 0 when none do.
size_t CellBytesInside(int x, int y, int count, size_t& o) {
  // A run may go on past the end of a row; only the end of the buffer cuts it. If 10 cells are
  // asked for and 4 are left, the result is 8 bytes. The offset means something only when the
  // result is not 0.
  if (x < 1 || y < 1 || count <= 0) return 0;
  o = CellOffset(x, y);
  if (o >= kScreenBufferSize) return 0;
  return std::min(static_cast<size_t>(count) * 2, kScreenBufferSize - o);
}

bool ScrollWindowValid(int x1, int y1, int x2, int y2) {
  // Rows are held to kScrollRowLimit, not to ScreenRows. Corners in the wrong order pass here;
  // ScrollWindow then moves nothing but still refreshes.
  return x1 >= 1 && x1 <= ScreenCols && x2 >= 1 && x2 <= ScreenCols && y1 >= 1 && y1 <= kScrollRowLimit && y2 >= 1 &&
         y2 <= kScrollRowLimit;
}

void BlankRow(int x1, int x2, int y, uint8_t attr) {
  for (int x = x1; x <= x2; ++x) {
    ScreenBuffer[CellOffset(x, y)] = ' ';
    ScreenBuffer[CellOffset(x, y) + 1] = attr;
  }
}

void CopyRow(int x1, int x2, int from, int to) {
  std::memmove(ScreenBuffer + CellOffset(x1, to), ScreenBuffer + CellOffset(x1, from),
               static_cast<size_t>(x2 - x1 + 1) * 2);
}

// Moves the rows of a window up (or down) by lines rows, blanking the rows
// that come in with attr; nothing for a window off the screen.
void ScrollWindow(int x1, int y1, int x2, int y2, bool refresh, uint8_t attr, int lines, bool up) {
  if (!ScrollWindowValid(x1, y1, x2, y2)) return;
  if (x1 <= x2 && y1 <= y2) {
    // Once each row has been blanked, more passes change nothing: rows 5 to 10 take at most 6,
    // however large lines is. A negative value moves nothing.
    int times = std::min(std::max(lines, 0), y2 - y1 + 1);
    for (int t = 0; t < times; ++t) {
      if (up) {
        // Works from the top down so that each row is copied before it is overwritten.
        for (int y = y1 + 1; y <= y2; ++y) CopyRow(x1, x2, y, y - 1);
        BlankRow(x1, x2, y2, attr);
      } else {
        // Works from the bottom up for the same reason; the other order would copy the top row
        // over the whole window.
        for (int y = y2 - 1; y >= y1; --y) CopyRow(x1, x2, y, y + 1);
        BlankRow(x1, x2, y1, attr);
      }
    }
  }
  RefreshScreen(refresh);
}

}  // namespace

void InitScreen() {
  // Cells start as character 0 with attribute 0, not as blanks. The two Monitor callbacks keep
  // their values.
  std::memset(ScreenBuffer, 0, sizeof ScreenBuffer);
  ScreenRows = 25;
  ScreenCols = 80;
  ScreenUpdateHook = nullptr;
  AutoRefresh = true;
  BellOn = true;
  BoxStyle = 1;
}

void InstallScreenHook(ScreenHook hook) { ScreenUpdateHook = std::move(hook); }

void RefreshScreen(bool redraw) {
  if (!redraw) return;
  // The hook gets the buffer even while LocalScreenOn is off, so it can follow a screen that is
  // not painted here.
  if (ScreenUpdateHook) ScreenUpdateHook(ScreenBuffer);
  // With snooping off the buffer goes on being kept; only the painting
  // stops, so switching it back on shows the screen as it is.
  if (LocalScreenOn) RedrawConsole(ScreenBuffer);
  LocalConsole().Present();
}

void RedrawConsole(const uint8_t* buf) {
  TColorConsole& con = LocalConsole();
  // The smaller size wins: a 50-row screen on a 25-row console paints its first 25 rows.
  int rows = std::min<int>(ScreenRows, con.Rows());
  int cols = std::min<int>(ScreenCols, con.Cols());
  for (int y = 1; y <= rows; ++y) con.PutRow(y, buf + CellOffset(1, y), cols);
}

void PutScreenChar(int x, int y, uint8_t ch) {
  // Cells off the current screen are dropped without a word, which lets callers pass areas that
  // stick out. Painting is left to the caller.
  if (x < 1 || x > ScreenCols || y < 1 || y > ScreenRows) return;
  ScreenBuffer[CellOffset(x, y)] = ch;
}

void PutScreenAttr(int x, int y, uint8_t attr) {
  if (x < 1 || x > ScreenCols || y < 1 || y > ScreenRows) return;
  ScreenBuffer[CellOffset(x, y) + 1] = attr;
}

void GetBufferCell(const uint8_t* buf, int x, int y, uint8_t& attr, uint8_t& ch) {
  // The + 1 makes sure that the attribute byte lies inside the buffer as well; outside it both
  // results are 0.
  if (x < 1 || y < 1 || CellOffset(x, y) + 1 >= kScreenBufferSize) {
    attr = ch = 0;
    return;
  }
  size_t o = CellOffset(x, y);
  ch = buf[o];
  attr = buf[o + 1];
}

void CopyBufferCells(const uint8_t* buf, int x, int y, uint8_t* dest, int count) {
  size_t o = 0;
  // dest must have room for two bytes per cell. Cells beyond the buffer are not filled in, so that
  // part of dest keeps its old content.
  if (size_t n = CellBytesInside(x, y, count, o)) std::memmove(dest, buf + o, n);
}

void PutBufferCells(int x, int y, int count, const uint8_t* cells) {
  size_t o = 0;
  // Does not refresh, so several runs can be put before one painting.
  if (size_t n = CellBytesInside(x, y, count, o)) std::memmove(ScreenBuffer + o, cells, n);
}

void ScreenWriteAt(int x, int y, uint8_t attr, const ShortString& s) {
  // The start is pulled onto the screen, while the text is cut at the right edge and not wrapped:
  // from column 78 of 80, three characters are written.
  x = std::clamp(x, 1, static_cast<int>(ScreenCols));
  y = std::clamp(y, 1, static_cast<int>(ScreenRows));
  for (size_t i = 0; i < s.size() && x + static_cast<int>(i) <= ScreenCols; ++i) {
    PutScreenChar(x + static_cast<int>(i), y, s[i]);
    PutScreenAttr(x + static_cast<int>(i), y, attr);
  }
  RefreshScreen(AutoRefresh);
}

void ScreenFillArea(int x1, int y1, int x2, uint8_t ch, uint8_t attr, int y2) {
  bool old = AutoRefresh;
  // Held off during the fill, so the area is painted once at the end, and only if AutoRefresh was
  // on before.
  AutoRefresh = false;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) {
      PutScreenChar(x, y, ch);
      PutScreenAttr(x, y, attr);
    }
  AutoRefresh = old;
  RefreshScreen(AutoRefresh);
}

void ScreenScrollUp(int x1, int y1, int x2, bool refresh, uint8_t attr, int lines, int y2) {
  // Painting follows the refresh argument here, not AutoRefresh.
  ScrollWindow(x1, y1, x2, y2, refresh, attr, lines, true);
}

void ScreenScrollDown(int x1, int y1, int x2, bool refresh, uint8_t attr, int lines, int y2) {
  ScrollWindow(x1, y1, x2, y2, refresh, attr, lines, false);
}

// ---- Direct console writes ----

void SaveScreen(SavedScreen& saved) {
  // Emptied first, so a save that is refused or gets no memory leaves nothing behind and a later
  // RestoreScreen does nothing.
  saved.reset();
  if (SessionEnded) return;
  SavedScreen block(new (std::nothrow) SaveArrayType);
  if (!block) return;
  TColorConsole& con = LocalConsole();
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) {
      size_t o = CellOffset(x, y);
      con.GetCell(x, y, block->Cells[o + 1], block->Cells[o]);
    }
  // The console counts its cursor from 0; it is stored from 1, as RestoreScreen passes it to
  // MoveCursorTo.
  block->CursorCol = static_cast<uint8_t>(con.CursorX() + 1);
  block->CursorRow = static_cast<uint8_t>(con.CursorY() + 1);
  saved = std::move(block);
}

void RestoreScreen(SavedScreen& saved) {
  if (!saved) return;
  TColorConsole& con = LocalConsole();
  // The session can end during the loop, so it is tested at every cell. The block is released
  // either way, and a second restore has no effect.
  for (int y = 1; y <= 25 && !SessionEnded; ++y)
    for (int x = 1; x <= 80 && !SessionEnded; ++x) {
      size_t o = CellOffset(x, y);
      con.PutCell(x, y, saved->Cells[o + 1], saved->Cells[o]);
    }
  con.MoveCursorTo(saved->CursorCol, saved->CursorRow);
  saved.reset();
}

void FreeSavedScreen(SavedScreen& saved) { saved.reset(); }

void LocalWriteAt(int col, int row, uint8_t attr, const ShortString& s) {
  // Written also after the session has ended: the end of the call shows its
  // "Terminating call" and the sysop-next prompt this way.
  TColorConsole& con = LocalConsole();
  size_t n = std::min<size_t>(s.size(), 80);
  for (size_t i = 0; i < n; ++i) {
    int x = col + static_cast<int>(i);
    if (x > 80) break;
    con.PutCell(x, row, attr, s[i]);
  }
  if (MonitorScreenChanged) MonitorScreenChanged();
}

void FillLocalArea(int left, int top, int right, uint8_t attr, uint8_t ch, int bottom) {
  // Only the columns are put in order; a top below the bottom fills nothing.
  if (left > right) std::swap(left, right);
  TColorConsole& con = LocalConsole();
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) con.PutCell(x, y, attr, ch);
}

void FillAttrArea(int x1, int y1, int x2, uint8_t attr, int y2) {
  TColorConsole& con = LocalConsole();
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) {
      uint8_t a, ch;
      con.GetCell(x, y, a, ch);
      // Puts the character just read back under the new attribute, so the text stays readable.
      con.PutCell(x, y, attr, ch);
    }
}

void DrawBox(int left, int top, int right, int bottom, uint8_t fg, uint8_t bg, const ShortString& title) {
  BoxStyle = 1;
  const uint8_t* f = FrameStyles[BoxStyle - 1];
  // Foreground 14 on background 1 gives 30.
  uint8_t attr = static_cast<uint8_t>(bg * 16 + fg);
  TColorConsole& con = LocalConsole();

  // Top row: corner, edge, then " title " ending just before the corner.
  ShortString area;
  if (!title.empty()) area = ShortString(" ") + title + " ";
  int inner = right - left - 1;
  if (inner < 0) inner = 0;
  if (static_cast<int>(area.size()) > inner) area.resize(static_cast<size_t>(inner));
  // For a box from column 10 to 30, the title "Menu" with its blanks takes 6 of the 19 inner
  // columns and starts at 24, ending at 29 beside the corner. A title that is too long is cut to
  // the 19 and starts at 11.
  int titleStart = right - static_cast<int>(area.size());
  con.PutCell(left, top, attr, f[0]);
  for (int x = left + 1; x < titleStart; ++x) con.PutCell(x, top, attr, f[1]);
  for (size_t i = 0; i < area.size(); ++i) con.PutCell(titleStart + static_cast<int>(i), top, attr, area[i]);
  con.PutCell(right, top, attr, f[2]);

  for (int y = top + 1; y < bottom; ++y) {
    con.PutCell(left, y, attr, f[3]);
    for (int x = left + 1; x < right; ++x) con.PutCell(x, y, attr, ' ');
    con.PutCell(right, y, attr, f[8]);
  }
  // A box of a single row has only its top edge; drawing the bottom would overwrite the title.
  if (bottom > top) {
    con.PutCell(left, bottom, attr, f[6]);
    for (int x = left + 1; x < right; ++x) con.PutCell(x, bottom, attr, f[9]);
    con.PutCell(right, bottom, attr, f[5]);
  }

  // The shadow recolours two columns on the right and one row below, keeping their characters. The
  // limits keep it on an 80 by 25 screen: a right edge at 77 puts it in columns 78 and 79.
  if (right < 78 && bottom < 24) {
    FillAttrArea(right + 1, top + 1, right + 2, 8, bottom);
    FillAttrArea(left + 2, bottom + 1, right + 2, 8, bottom + 1);
  }
}

void LocalWrite(const ShortString& s) {
  // Before the program has started the text goes straight to the console. Afterwards it takes the
  // emulator's way, so that the cursor position kept there stays in step with what is shown.
  if (!ProgramStarted) {
    LocalConsole().WriteString(s);
    return;
  }
  for (size_t i = 0; i < s.size(); ++i) {
    EmuPutChar(s[i]);
    EmuAdvance(s[i]);
  }
}

void LocalWriteLn(const ShortString& s) {
  LocalWrite(s);
  LocalWrite("\r\n");
}

void LocalBeep() {
  LocalConsole().MessageBeep();
  if (MonitorBeep) MonitorBeep();
}

// The console takes the attribute before the character; this pair of routines has them the other
// way round, and as both are bytes the compiler would not notice a mix-up.
void GetLocalCell(int x, int y, uint8_t& ch, uint8_t& attr) { LocalConsole().GetCell(x, y, attr, ch); }

void PutLocalCell(int x, int y, uint8_t ch, uint8_t attr) { LocalConsole().PutCell(x, y, attr, ch); }

}  // namespace korvix
