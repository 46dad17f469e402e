// The local screen: the virtual screen that the ANSI/AVATAR emulator writes
// the caller's output into, painted onto the sysop's console on demand; and
// the sysop's own direct console writes (boxes, local lines, saved screens
// around pop-ups).
//
// Coordinates are 1-based columns (X) and rows (Y).  A cell of a screen
// buffer is two bytes, the character and then the attribute (low nibble
// foreground, bits 4-6 background, bit 7 blink), row after row, 80 cells a
// row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/shortstring.h"

namespace korvix {

// ---- The virtual screen ----

constexpr size_t kScreenBufferSize = 32768;
constexpr int kScreenBufferCols = 80;  // the layout's row width
// The highest row a window scroll may name (the buffer has room for it).
constexpr int kScrollRowLimit = 50;

extern uint8_t ScreenBuffer[kScreenBufferSize];
extern uint16_t ScreenRows;  // 25
extern uint16_t ScreenCols;  // 80

// Called with the buffer by every refresh before the console is painted (the
// remote monitor sends what changed).  Empty by default.
using ScreenHook = std::function<void(const uint8_t* buffer)>;
extern ScreenHook ScreenUpdateHook;
void InstallScreenHook(ScreenHook hook);

// The buffer writes and fills refresh the console when they finish while
// this is set; the emulator writes without refreshing.
extern bool AutoRefresh;
// A BEL written through the local writer beeps.
extern bool BellOn;

// The remote monitor's side of the local console, filled in by the session
// when a monitor exists: LocalWriteAt tells it the console changed, and
// LocalBeep sends it the beep.
extern std::function<void()> MonitorScreenChanged;
extern std::function<void()> MonitorBeep;

// Start-up: the buffer zeroed, 25 rows of 80 columns, no hook,
// AutoRefresh and BellOn set, box style 1.
void InitScreen();

// With redraw: the hook gets the buffer, then the console is painted from it
// (unless the sysop switched the local screen off) and shown.
void RefreshScreen(bool redraw);
// Paints every cell of the buffer onto the console by its address: the
// cursor, the console's attribute and the console's scrolling are not
// touched, and control-range characters show as their glyphs.
void RedrawConsole(const uint8_t* buf);

// Store into the buffer when 1 <= X <= ScreenCols and 1 <= Y <= ScreenRows.
void PutScreenChar(int x, int y, uint8_t ch);
void PutScreenAttr(int x, int y, uint8_t attr);
// One cell of any buffer of this layout (0 and 0 past its end).
void GetBufferCell(const uint8_t* buf, int x, int y, uint8_t& attr, uint8_t& ch);
// Count cells (2 bytes each) from X, Y of buf into dest, or from cells into
// the screen buffer; cells past the end of the buffer are left out.
void CopyBufferCells(const uint8_t* buf, int x, int y, uint8_t* dest, int count);
void PutBufferCells(int x, int y, int count, const uint8_t* cells);
// X and Y clamped into the screen; the characters of s from X on, while
// within the width, stored with attr; then RefreshScreen(AutoRefresh).
void ScreenWriteAt(int x, int y, uint8_t attr, const ShortString& s);
// Every cell of the rectangle set to ch and attr, then RefreshScreen with
// AutoRefresh as it was.
void ScreenFillArea(int x1, int y1, int x2, uint8_t ch, uint8_t attr, int y2);
// Within columns x1..x2 and rows y1..y2 the contents move up (down) by
// lines rows; the rows freed are blanked with attr; then
// RefreshScreen(refresh).  Nothing unless x1 and x2 lie in 1..ScreenCols and
// y1 and y2 in 1..50.
void ScreenScrollUp(int x1, int y1, int x2, bool refresh, uint8_t attr, int lines, int y2);
void ScreenScrollDown(int x1, int y1, int x2, bool refresh, uint8_t attr, int lines, int y2);

// ---- Direct console writes ----

// A saved console: the cells (character, attribute; row after row, 80 a
// row; room for 50 rows, the first 25 used), then the cursor's column and
// row.
struct SaveArrayType {
  uint8_t Cells[50 * 80 * 2];
  uint8_t CursorCol;
  uint8_t CursorRow;
  uint8_t Spare[4];
};
static_assert(sizeof(SaveArrayType) == 8006);
static_assert(offsetof(SaveArrayType, CursorCol) == 8000);
static_assert(offsetof(SaveArrayType, CursorRow) == 8001);
using SavedScreen = std::unique_ptr<SaveArrayType>;

// Keeps every console cell with its whole attribute and the cursor; leaves
// the handle empty once the session has ended or without memory.
void SaveScreen(SavedScreen& saved);
// Puts every saved cell back (stopping once the session ends), then the
// cursor, and frees the block.  Nothing for an empty handle.
void RestoreScreen(SavedScreen& saved);
void FreeSavedScreen(SavedScreen& saved);

// The frame styles, ten characters each: top-left, top edge, top-right,
// left side, right T-piece, bottom-right, bottom-left, left T-piece, right
// side, bottom edge.
constexpr int kFrameStyleCount = 5;
extern const uint8_t FrameStyles[kFrameStyleCount][10];
extern uint8_t BoxStyle;  // 1-based; DrawBox uses 1

// s (cut to 80 characters) written into the console's cells from col, row
// with attr (cells past column 80 are dropped).
void LocalWriteAt(int col, int row, uint8_t attr, const ShortString& s);
// Rows top..bottom get right - left + 1 copies of ch from left (left and
// right taken in order).
void FillLocalArea(int left, int top, int right, uint8_t attr, uint8_t ch, int bottom);
// Recolours the rectangle, keeping the characters.
void FillAttrArea(int x1, int y1, int x2, uint8_t attr, int y2);
// A framed box in colour bg * 16 + fg with the title (if any) at the right
// of the top edge, and a shadow (attribute 8) when right < 78 and
// bottom < 24.
void DrawBox(int left, int top, int right, int bottom, uint8_t fg, uint8_t bg, const ShortString& title);
// s on the local console only, through the emulator's character output and
// cursor (no sequences are interpreted); before the program has started,
// through the console's own text output.
void LocalWrite(const ShortString& s);
void LocalWriteLn(const ShortString& s);
// The console's beep, and the remote monitor's.
void LocalBeep();
void GetLocalCell(int x, int y, uint8_t& ch, uint8_t& attr);
void PutLocalCell(int x, int y, uint8_t ch, uint8_t attr);

}  // namespace korvix
