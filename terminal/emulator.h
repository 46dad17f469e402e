// The local ANSI/AVATAR emulator: everything sent to the caller is fed to it
// byte by byte, so that the virtual screen (and through it the sysop's
// console) shows what the caller sees.  It is a state machine that does no
// I/O: bytes in, cells of the virtual screen and the cursor changed.  A
// sequence may be split across calls at any byte.
//
// It understands plain text with CR, LF, BS, TAB and FF; ANSI sequences
// (cursor moves, clears, line and character insertion and deletion,
// colours); AVATAR commands (Ctrl-V sequences and the Ctrl-Y repeat) while
// AvatarOn is set (for other callers ^V and ^Y are plain characters); and
// it swallows ANSI music.  Its cursor is the system's idea of where the
// caller's cursor stands.  Characters are drawn in the console's current
// attribute, which the emulator keeps equal to EmuAttr.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/shortstring.h"

namespace korvix {

constexpr int kEmuCols = 80;
constexpr int kEmuMaxParams = 10;
constexpr int kEmuMaxArgs = 200;
constexpr int kEmuMusicMax = 120;

// The states of EmuState.
enum : uint16_t {
  kEmuPlain = 0,
  kEmuEscape = 1,
  kEmuAnsiParams = 2,
  kEmuRepeatChar = 5,    // after ^Y: the character
  kEmuRepeatCount = 6,   // its count
  kEmuAvatarCommand = 7, // after ^V: the command byte
  kEmuAvatarAttr = 8,    // ^V^A's attribute
  kEmuAvatarRow = 9,     // ^V^H's row
  kEmuAvatarCol = 10,    // ^V^H's column
  kEmuAvatarArgs = 11,   // argument bytes of ^V^J, ^K, ^L, ^M, ^Y
  kEmuMusicStart = 12,   // just after ESC [ M
  kEmuMusic = 13,
  kEmuSkipPrivate = 14,  // ESC [ ? ...
};

// The pending AVATAR command of kEmuAvatarArgs.
enum : uint8_t {
  kAvtScrollUp = 1,
  kAvtScrollDown = 2,
  kAvtClearArea = 3,
  kAvtInitArea = 4,
  kAvtPatternLength = 5,
  kAvtPatternBody = 6,
};

extern uint8_t EmuCol, EmuRow;  // the cursor, 1-based
extern uint16_t EmuState;
extern uint8_t EmuAttr;
extern uint8_t EmuParams[kEmuMaxArgs + 1];  // ANSI parameters, then AVATAR argument bytes
extern uint8_t EmuParamCount;  // ANSI parameters given, or the next argument position
extern uint8_t EmuArgsLeft;    // AVATAR argument bytes still expected
extern uint8_t EmuPending;     // the pending AVATAR command
extern uint8_t EmuSavedCol, EmuSavedRow;  // saved by ESC [ s
extern bool EmuInsertMode;     // AVATAR insert mode
extern uint8_t EmuMusicLength; // the music collected (never played)
extern uint8_t EmuMusic[kEmuMusicMax];

// Feeds each character to EmulateChar.
void EmulateString(std::string_view s);
void EmulateChar(uint8_t ch);
// True while a sequence is open.
bool EmulatorBusy();
// The cursor, clamped (and stored back) to 80 columns and LocalScreenRows.
uint8_t EmuCursorX();
uint8_t EmuCursorY();
// Col 0 becomes 1 and is cut to 80; row 0 becomes 1 and is cut to
// LocalScreenRows.
void EmuGotoXY(int col, int row);
// One character at the cursor (BEL beeps when BellOn; BEL, BS, LF and CR
// are not drawn); and the cursor's move for it (scrolling at the bottom).
void EmuPutChar(uint8_t ch);
void EmuAdvance(uint8_t ch);

// Window primitives on the virtual screen.  Rows up to 50 may be named;
// freed rows and cleared cells take the console's current attribute.
void FillEmuArea(int x1, int y1, int x2, uint8_t ch, uint8_t attr, int y2);
void ScrollEmuUp(int x1, int y1, int x2, bool refresh, uint8_t attr, int lines, int y2);
void ScrollEmuDown(int x1, int y1, int x2, bool refresh, uint8_t attr, int lines, int y2);
// The window blank when lines is 0 or not smaller than its height, else
// scrolled by lines rows.
void EmuScrollUp(int x1, int y1, int x2, int lines, int y2);
void EmuScrollDown(int x1, int y1, int x2, int lines, int y2);
void EmuFillArea(int x1, int y1, int x2, uint8_t ch, int y2);
void EmuClrEol();
void EmuClrScr();  // cursor home, the whole screen blank
void EmuInsertChar(int col, int row, uint8_t ch);
void EmuDeleteChar(int col, int row);
// FF: plain state, attribute 3, screen cleared, insert mode off.
void EmuFormFeed();

// Saved position 0, 0, cursor home, plain state, attribute 3, insert mode
// off, no music.
void ResetEmulator();

// The ANSI colour sequence of a foreground and background colour:
// ESC [ 0 ; (1 ;) (5 ;) 3 f ; 4 b m.  AttrToAnsi(14, 1) is ESC[0;1;33;44m.
ShortString AttrToAnsi(uint8_t fore, uint8_t back);
// The ANSI digit of a PC colour (low three bits): 0 0, 1 4, 2 2, 3 6, 4 1,
// 5 5, 6 3, 7 7.
uint8_t AnsiColorDigit(uint8_t color);

}  // namespace korvix
