/*
 * Turns a byte stream holding plain text, ANSI and AVATAR sequences and ANSI music into
 * characters, colours and cursor moves on the local screen. EmulateChar is a state machine:
 * EmuState says what the next byte means and outlives the call, so a sequence may arrive in
 * pieces. Text goes through ShowChar, which draws at the cursor and then moves it; finished
 * sequences call the window primitives, which work on ScreenBuffer. Colours are held twice, in
 * EmuAttr and in the console, and drawing takes the console's. The last functions go the other way
 * and build ANSI colour sequences from PC colours.
 */
#include "terminal/emulator.h"

#include <algorithm>
#include <cstring>

#include "foundation/session_state.h"
#include "terminal/console.h"
#include "terminal/screen.h"

namespace korvix {

uint8_t EmuCol = 1, EmuRow = 1;
uint16_t EmuState = kEmuPlain;
uint8_t EmuAttr = 3;
// Shared by ANSI parameters and AVATAR arguments, so only one sequence can be collected at a time.
// The extra slot takes the one byte too many that marks an AVATAR command as too long.
uint8_t EmuParams[kEmuMaxArgs + 1];
// In an ANSI sequence this starts at 1 and the current parameter is slot EmuParamCount - 1; for
// AVATAR it starts at 0 and counts the bytes received.
uint8_t EmuParamCount = 0;
uint8_t EmuArgsLeft = 0;
uint8_t EmuPending = 0;
uint8_t EmuSavedCol = 0, EmuSavedRow = 0;
bool EmuInsertMode = false;
uint8_t EmuMusicLength = 0;
uint8_t EmuMusic[kEmuMusicMax];

namespace {

uint8_t gRepeatChar = 0;     // the character of ^Y
uint8_t gAvatarRow = 0;      // the row of ^V^H
uint8_t gPatternLength = 0;  // the length of ^V^Y's pattern
int gSkipLeft = 0;           // characters still skipped after ESC [ ?

// Columns and rows count from 1, and a cell is two bytes, character then attribute: column 3 of
// row 1 starts at byte 4.
inline size_t CellOffset(int x, int y) {
  return (static_cast<size_t>(y - 1) * kScreenBufferCols + static_cast<size_t>(x - 1)) * 2;
}

inline uint8_t ConsoleAttr() { return LocalConsole().GetTextAttr(); }

inline int Rows() { return LocalScreenRows; }

// Sets both copies of the colour; a change to EmuAttr alone does not show until it is handed to
// the console.
void SetAttr(uint8_t attr) {
  EmuAttr = attr;
  LocalConsole().SetTextAttr(attr);
}

// PC colour of the ANSI colour digits 0-7.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Changes EmuAttr only; the "m" case passes the result to the console after the last parameter.
// Bits 0-2 are the foreground, 3 bright, 4-6 the background and 7 blink. From 0x07, ESC[1;33;44m
// gives 0x0F, then 0x0E, then 0x1E.
void ApplySgr(uint8_t n) {
  if (n == 0) {
    EmuAttr = 7;
  } else if (n == 1) {
    EmuAttr |= 0x08;
  } else if (n == 4) {
    EmuAttr = static_cast<uint8_t>((EmuAttr & 0xF8) | 1);  // underline shows as blue
  } else if (n == 5) {
    EmuAttr |= 0x80;
  } else if (n == 7) {
    // Swaps the two colours and leaves bright and blink in place: 0x1E becomes 0x69.
    uint8_t fg = EmuAttr & 0x07, bg = (EmuAttr >> 4) & 0x07;
    EmuAttr = static_cast<uint8_t>((EmuAttr & 0x88) | (fg << 4) | bg);
  } else if (n == 8) {
    EmuAttr &= 0x88;
  } else if (n >= 30 && n <= 37) {
    EmuAttr = static_cast<uint8_t>((EmuAttr & 0xF8) | kAnsiToPc[n - 30]);
  } else if (n >= 40 && n <= 47) {
    EmuAttr = static_cast<uint8_t>((EmuAttr & 0x8F) | (kAnsiToPc[n - 40] << 4));
  }
}

bool Drawn(uint8_t ch) { return ch != 7 && ch != 8 && ch != 10 && ch != 13; }

// A character of plain text: opened room for it in insert mode, drawn, and
// the cursor moved on.  Insert mode opens room only for characters that are
// drawn: a line end must not push the row to the right.
void ShowChar(uint8_t ch) {
  if (EmuInsertMode && Drawn(ch)) EmuInsertChar(EmuCol, EmuRow, ' ');
  if (ch != 7) {
    // Draw before moving: EmuPutChar uses the cursor position that EmuAdvance then changes.
    EmuPutChar(ch);
    EmuAdvance(ch);
  }
}

void StartAvatarArgs(uint8_t command, uint8_t count) {
  EmuPending = command;
  EmuArgsLeft = count;
  EmuParamCount = 0;
  EmuState = kEmuAvatarArgs;
}

// Every command that finishes here also ends insert mode, which is why ^V^I, the one that turns it
// on, returns without coming this way.
void EndAvatar() {
  EmuInsertMode = false;
  EmuState = kEmuPlain;
}

// Commands that are complete at once break and reach EndAvatar; those that wait for more bytes set
// their next state and return.
void AvatarCommand(uint8_t ch) {
  switch (ch) {
    case 1:
      EmuState = kEmuAvatarAttr;
      return;
    case 2:
      SetAttr(EmuAttr | 0x80);
      break;
    case 3:
      if (EmuRow > 1) --EmuRow;
      LocalScreenChanged = true;
      break;
    case 4:
      if (EmuRow < Rows()) ++EmuRow;
      LocalScreenChanged = true;
      break;
    case 5:
      if (EmuCol > 1) --EmuCol;
      LocalScreenChanged = true;
      break;
    case 6:
      if (EmuCol < kEmuCols) ++EmuCol;
      LocalScreenChanged = true;
      break;
    case 7:
      EmuClrEol();
      break;
    case 8:
      EmuState = kEmuAvatarRow;
      return;
    case 9:
      EmuInsertMode = true;
      EmuState = kEmuPlain;
      return;
    case 10:
      StartAvatarArgs(kAvtScrollUp, 5);
      return;
    case 11:
      StartAvatarArgs(kAvtScrollDown, 5);
      return;
    case 12:
      StartAvatarArgs(kAvtClearArea, 3);
      return;
    case 13:
      StartAvatarArgs(kAvtInitArea, 4);
      return;
    case 14:
      EmuDeleteChar(EmuCol, EmuRow);
      break;
    case 25:
      StartAvatarArgs(kAvtPatternLength, 1);
      return;
    default:
      return;  // not a command: the next byte may be one
  }
  EndAvatar();
}

void RunAvatarArgs() {
  const uint8_t* a = EmuParams;
  switch (EmuPending) {
    case kAvtScrollUp:
      // The bytes arrive as lines, top row, left column, bottom row, right column, and are
      // reordered for the call.
      EmuScrollUp(a[2], a[1], a[4], a[0], a[3]);
      break;
    case kAvtScrollDown:
      EmuScrollDown(a[2], a[1], a[4], a[0], a[3]);
      break;
    case kAvtClearArea:
      // The attribute must be set before the fill, which takes the console's colour, and it stays
      // in force afterwards.
      SetAttr(a[0]);
      EmuFillArea(EmuCol, EmuRow, EmuCol + a[2], ' ', EmuRow + a[1]);
      break;
    case kAvtInitArea:
      SetAttr(a[0]);
      EmuFillArea(EmuCol, EmuRow, EmuCol + a[3], a[1], EmuRow + a[2]);
      break;
    case kAvtPatternLength:
      gPatternLength = a[0];
      // The length is kept aside because the body overwrites EmuParams from slot 0. One byte more
      // than the length is awaited, the repeat count: length 3 waits for 4 bytes, the pattern in
      // a[0] to a[2] and the count in a[3].
      StartAvatarArgs(kAvtPatternBody, static_cast<uint8_t>(std::min(255, gPatternLength + 1)));
      return;
    case kAvtPatternBody: {
      uint8_t pattern[kEmuMaxArgs];
      int len = std::min<int>(gPatternLength, kEmuMaxArgs);
      std::memcpy(pattern, a, static_cast<size_t>(len));
      int count = a[len];
      // Done before drawing, so insert mode is already off while the pattern is shown. The pattern
      // goes to ShowChar, not EmulateChar, so codes inside it start no sequence.
      EndAvatar();
      for (int t = 0; t < count; ++t)
        for (int i = 0; i < len; ++i) ShowChar(pattern[i]);
      return;
    }
    default:
      break;
  }
  EndAvatar();
}

void AnsiFinal(uint8_t ch) {
  uint8_t p0 = EmuParams[0];
  // A parameter left out is 0, as "[" cleared the slots, and counts as 1 for moves, inserts and
  // deletes.
  int n = p0 == 0 ? 1 : p0;
  // Plain is the default outcome; the cases that go on collecting set another state after this.
  EmuState = kEmuPlain;
  switch (ch) {
    case ';':
      // The cap keeps digits within the slots cleared at "["; past it they go on into the last
      // one.
      if (EmuParamCount < kEmuMaxParams) ++EmuParamCount;
      EmuState = kEmuAnsiParams;
      return;
    case '?':
      gSkipLeft = 2;
      EmuState = kEmuSkipPrivate;
      return;
    case '@':
      // More than a row's width of inserts would only shift blanks, so the count is limited.
      for (int i = 0; i < std::min(n, kEmuCols); ++i) EmuInsertChar(EmuCol, EmuRow, ' ');
      break;
    case 'A':
      EmuRow = static_cast<uint8_t>(std::max(1, EmuRow - n));
      break;
    case 'B':
      EmuRow = static_cast<uint8_t>(std::min(Rows(), EmuRow + n));
      break;
    case 'C':
      EmuCol = static_cast<uint8_t>(std::min(kEmuCols, EmuCol + n));
      break;
    case 'D':
      EmuCol = static_cast<uint8_t>(std::max(1, EmuCol - n));
      break;
    case 'H':
    case 'f':
      // The sequence gives row, then column. EmuGotoXY raises 0 to 1, so ESC[H goes to the top
      // left and ESC[5H to column 1 of row 5.
      EmuGotoXY(EmuParamCount >= 2 ? EmuParams[1] : 0, p0);
      break;
    case 'J':
      if (p0 == 0) {
        EmuFillArea(EmuCol, EmuRow, kEmuCols, ' ', EmuRow);
        EmuFillArea(1, EmuRow + 1, kEmuCols, ' ', ScreenRows);
      } else if (p0 == 1) {
        // On row 1 the end row is 0, so this fill draws nothing.
        EmuFillArea(1, 1, kEmuCols, ' ', EmuRow - 1);
        EmuFillArea(1, EmuRow, EmuCol - 1, ' ', EmuRow);
      } else if (p0 == 2) {
        LocalConsole().SetTextAttr(EmuAttr);
        EmuClrScr();
      }
      break;
    case 'K':
      if (p0 == 0) {
        EmuClrEol();
      } else if (p0 == 1) {
        EmuFillArea(1, EmuRow, EmuCol - 1, ' ', EmuRow);
      } else if (p0 == 2) {
        EmuFillArea(1, EmuRow, kEmuCols, ' ', EmuRow);
      }
      break;
    case 'L':
      // Inserting lines is a scroll down of the area from the cursor's row to the bottom; deleting
      // them, below, is the same area scrolled up.
      EmuScrollDown(1, EmuRow, kEmuCols, n, Rows());
      break;
    case 'M':
      // Without a number ESC[M starts music; ESC[1M and higher delete lines.
      if (EmuParamCount == 1 && p0 == 0) {
        EmuMusicLength = 0;
        EmuState = kEmuMusicStart;
        return;
      }
      EmuScrollUp(1, EmuRow, kEmuCols, n, Rows());
      break;
    case 'P':
      for (int i = 0; i < std::min(n, kEmuCols); ++i) EmuDeleteChar(EmuCol, EmuRow);
      break;
    case 'm':
      // A bare ESC[m still has one parameter, 0, and so resets the colours to 7.
      for (int i = 0; i < EmuParamCount; ++i) ApplySgr(EmuParams[i]);
      LocalConsole().SetTextAttr(EmuAttr);
      break;
    case 's':
      EmuSavedCol = EmuCol;
      EmuSavedRow = EmuRow;
      break;
    case 'u':
      // With nothing saved both values are 0, which EmuGotoXY turns into the top left corner.
      EmuGotoXY(EmuSavedCol, EmuSavedRow);
      break;
    default:
      break;
  }
  LocalScreenChanged = true;
}

// EmulateChar passes only these bytes to AnsiFinal, so a case added there has no effect until its
// byte is listed here too.
bool IsAnsiFinal(uint8_t ch) {
  switch (ch) {
    case ';': case '?': case '@': case 'A': case 'B': case 'C': case 'D': case 'H': case 'J':
    case 'K': case 'L': case 'M': case 'P': case 'f': case 'm': case 's': case 'u':
      return true;
    default:
      return false;
  }
}

bool IsMusicChar(uint8_t ch) {
  if (ch >= '0' && ch <= '9') return true;
  if (ch >= 'A' && ch <= 'G') return true;
  switch (ch) {
    case ' ': case '#': case '+': case '-': case '.': case '<': case '>':
    case 'L': case 'N': case 'O': case 'P': case 'S': case 'T':
      return true;
    default:
      return false;
  }
}

void Plain(uint8_t ch);

// One character of ANSI music; false when it ends the music without being
// part of it.
bool Music(uint8_t ch) {
  uint8_t up = (ch >= 'a' && ch <= 'z') ? static_cast<uint8_t>(ch - 32) : ch;
  if (up == 10) return true;
  // A CR empties the collected music, but the state stays in music.
  if (up == 13) {
    EmuMusicLength = 0;
    return true;
  }
  if (up == 14) {
    EmuState = kEmuPlain;
    return true;
  }
  if (up == 27) {
    EmuState = kEmuEscape;
    return true;
  }
  if (IsMusicChar(up)) {
    // A full buffer starts again from the front, which keeps the write below in bounds.
    if (EmuMusicLength >= kEmuMusicMax) EmuMusicLength = 0;
    EmuMusic[EmuMusicLength++] = up;
    return true;
  }
  // The state must be plain before the caller hands this byte to Plain, which may itself start a
  // new sequence.
  EmuState = kEmuPlain;
  return false;
}

void Plain(uint8_t ch) {
  switch (ch) {
    case 9:
      if (EmuCol <= 71) {
        // Tab goes to the next column that is a multiple of 8: 1 goes to 8, 8 to 16, 71 to 72.
        // From 72 on it goes to the start of the next row.
        EmuCol = static_cast<uint8_t>((EmuCol / 8 + 1) * 8);
      } else {
        EmuCol = 1;
        EmuAdvance(10);
      }
      LocalScreenChanged = true;
      return;
    case 12:
      EmuFormFeed();
      return;
    // Without AVATAR this byte and ^Y below are ordinary characters and are drawn.
    case 22:
      if (AvatarOn) {
        EmuState = kEmuAvatarCommand;
        return;
      }
      break;
    case 25:
      if (AvatarOn) {
        EmuState = kEmuRepeatChar;
        return;
      }
      break;
    case 27:
      EmuState = kEmuEscape;
      return;
    default:
      break;
  }
  ShowChar(ch);
}

}  // namespace

void EmulateString(std::string_view s) {
  for (char c : s) EmulateChar(static_cast<uint8_t>(c));
}

void EmulateChar(uint8_t ch) {
  if (EmuParamCount > kEmuMaxArgs) {
    EmuState = kEmuPlain;
    EmuParamCount = 0;  // else every later sequence would be cut short too
  }
  // Resetting before each byte means no sequence gets past its first byte: ESC[1m shows as "[1m".
  if (BinaryDisplay) EmuState = kEmuPlain;
  switch (EmuState) {
    case kEmuPlain:
      Plain(ch);
      return;
    case kEmuEscape:
      if (ch == 12) {
        EmuFormFeed();
      } else if (ch == '[') {
        std::memset(EmuParams, 0, kEmuMaxParams);
        EmuParamCount = 1;
        EmuState = kEmuAnsiParams;
      } else if (ch == 27) {
        // The first ESC is drawn and the state stays, so the second can still open a sequence.
        ShowChar(27);
      } else if ((ch == 25 || ch == 22) && AvatarOn) {
        ShowChar(27);
        EmuState = ch == 25 ? kEmuRepeatChar : kEmuAvatarCommand;
      } else {
        EmuState = kEmuPlain;
        ShowChar(27);
        ShowChar(ch);
      }
      return;
    case kEmuAnsiParams:
      if (ch >= '0' && ch <= '9') {
        // Parameters stop at 255: a larger count means "as far as it goes".
        uint8_t& p = EmuParams[EmuParamCount - 1];
        // Typing 300 runs through 3 and 30 and ends at 255 instead of wrapping round in the byte.
        p = static_cast<uint8_t>(std::min(255, p * 10 + (ch - '0')));
      } else if (ch == 27) {
        // A new ESC breaks off the sequence: its start is drawn as text, its digits are lost, and
        // the new ESC counts as the start of another.
        ShowChar(27);
        ShowChar('[');
        EmuState = kEmuEscape;
      } else if (IsAnsiFinal(ch)) {
        AnsiFinal(ch);
      } else {
        // An unknown final byte drops the whole sequence, itself included, without drawing
        // anything.
        EmuState = kEmuPlain;
      }
      return;
    case kEmuRepeatChar:
      gRepeatChar = ch;
      EmuState = kEmuRepeatCount;
      return;
    case kEmuRepeatCount:
      EmuState = kEmuPlain;
      // A count of 0 draws nothing. The character goes straight to ShowChar, so a repeated ESC or
      // ^V is not taken as a code.
      for (int i = 0; i < ch; ++i) ShowChar(gRepeatChar);
      return;
    case kEmuAvatarCommand:
      AvatarCommand(ch);
      return;
    case kEmuAvatarAttr:
      SetAttr(ch);
      EndAvatar();
      return;
    case kEmuAvatarRow:
      gAvatarRow = ch;
      EmuState = kEmuAvatarCol;
      return;
    case kEmuAvatarCol:
      // AVATAR sends the row first, so it is held in gAvatarRow until the column arrives.
      EmuGotoXY(ch, gAvatarRow);
      EndAvatar();
      return;
    case kEmuAvatarArgs:
      if (EmuParamCount <= kEmuMaxArgs) EmuParams[EmuParamCount] = ch;
      ++EmuParamCount;
      if (EmuParamCount > kEmuMaxArgs) return;  // too long: dropped at the next byte
      if (--EmuArgsLeft == 0) RunAvatarArgs();
      return;
    case kEmuMusicStart:
      EmuState = kEmuMusic;
      // A leading B or F is swallowed and not stored; any other first byte is already treated as
      // music.
      if (ch == 'B' || ch == 'F' || ch == 'b' || ch == 'f') return;
      if (!Music(ch)) Plain(ch);
      return;
    case kEmuMusic:
      if (!Music(ch)) Plain(ch);
      return;
    case kEmuSkipPrivate:
      // ESC [ ? takes its parameters and a final letter (ESC[?7h, ESC[?25l):
      // all of it is skipped, at least two characters.
      if (gSkipLeft > 0) --gSkipLeft;
      // For ?7h the count reaches 0 on the "h", which ends it; for ?25l it reaches 0 on the 5, and
      // being a digit that waits for the "l".
      if (gSkipLeft == 0 && !((ch >= '0' && ch <= '9') || ch == ';')) EmuState = kEmuPlain;
      return;
    default:
      EmuState = kEmuPlain;
      return;
  }
}

// True in the middle of any sequence, music included. DisplayFile relies on it to add no CR inside
// a sequence and to close one left open at the end of a file.
bool EmulatorBusy() { return EmuState != kEmuPlain; }

uint8_t EmuCursorX() {
  if (EmuCol > kEmuCols) EmuCol = kEmuCols;
  return EmuCol;
}

uint8_t EmuCursorY() {
  // The corrected row is stored, so asking for the position can also move the cursor back inside
  // LocalScreenRows.
  if (EmuRow > Rows()) EmuRow = static_cast<uint8_t>(Rows());
  return EmuRow;
}

void EmuGotoXY(int col, int row) {
  if (col < 1) col = 1;
  if (col > kEmuCols) col = kEmuCols;
  if (row < 1) row = 1;
  if (row > Rows()) row = Rows();
  EmuCol = static_cast<uint8_t>(col);
  EmuRow = static_cast<uint8_t>(row);
  LocalScreenChanged = true;
}

void EmuPutChar(uint8_t ch) {
  if (SessionEnded) return;
  if (!AnsiOn && !AvatarOn) SetAttr(7);  // a plain-text caller is shown light grey
  if (ch == 7) {
    if (BellOn) LocalBeep();
    return;
  }
  if (!Drawn(ch)) return;
  PutScreenChar(EmuCol, EmuRow, ch);
  PutScreenAttr(EmuCol, EmuRow, ConsoleAttr());
  LocalScreenChanged = true;
}

// Moves the cursor without drawing. A character in the last column wraps at once, and on the
// bottom row that scrolls the screen straight away.
void EmuAdvance(uint8_t ch) {
  int col = EmuCol, row = EmuRow;
  switch (ch) {
    case 7:
      break;
    case 8:
      if (col > 1) --col;
      break;
    case 10:
      ++row;
      break;
    case 13:
      col = 1;
      break;
    default:
      ++col;
      break;
  }
  if (col > kEmuCols) {
    col = 1;
    ++row;
  }
  if (row > Rows()) {
    EmuScrollUp(1, 1, kEmuCols, 1, Rows());
    row = Rows();
  }
  EmuCol = static_cast<uint8_t>(std::min(col, kEmuCols));
  EmuRow = static_cast<uint8_t>(std::min(row, Rows()));
}

// ---- Window primitives ----

void FillEmuArea(int x1, int y1, int x2, uint8_t ch, uint8_t attr, int y2) {
  // Only the cells on the screen, each row's in one run.
  x1 = std::max(x1, 1);
  y1 = std::max(y1, 1);
  x2 = std::min<int>(x2, ScreenCols);
  y2 = std::min<int>(y2, ScreenRows);
  for (int y = y1; y <= y2; ++y) {
    uint8_t* cell = ScreenBuffer + CellOffset(x1, y);
    for (int x = x1; x <= x2; ++x, cell += 2) {
      cell[0] = ch;
      cell[1] = attr;
    }
  }
  LocalScreenChanged = true;
}

void ScrollEmuUp(int x1, int y1, int x2, bool refresh, uint8_t attr, int lines, int y2) {
  ScreenScrollUp(x1, y1, x2, refresh, attr, lines, y2);
  LocalScreenChanged = true;
}

void ScrollEmuDown(int x1, int y1, int x2, bool refresh, uint8_t attr, int lines, int y2) {
  ScreenScrollDown(x1, y1, x2, refresh, attr, lines, y2);
  LocalScreenChanged = true;
}

void EmuScrollUp(int x1, int y1, int x2, int lines, int y2) {
  // A count of 0, or one at least as high as the area, blanks it: rows 5 to 10 are cleared by 0 or
  // by 6 and more. Only smaller counts reach the real scroll.
  if (lines == 0 || lines >= y2 - y1 + 1) {
    EmuFillArea(x1, y1, x2, ' ', y2);
  } else {
    ScrollEmuUp(x1, y1, x2, false, ConsoleAttr(), lines, y2);
  }
}

void EmuScrollDown(int x1, int y1, int x2, int lines, int y2) {
  if (lines == 0 || lines >= y2 - y1 + 1) {
    EmuFillArea(x1, y1, x2, ' ', y2);
  } else {
    ScrollEmuDown(x1, y1, x2, false, ConsoleAttr(), lines, y2);
  }
}

// Mind the argument order: the character stands between the right column and the bottom row.
void EmuFillArea(int x1, int y1, int x2, uint8_t ch, int y2) { FillEmuArea(x1, y1, x2, ch, ConsoleAttr(), y2); }

void EmuClrEol() { EmuFillArea(EmuCol, EmuRow, kEmuCols, ' ', EmuRow); }

void EmuClrScr() {
  EmuCol = 1;
  EmuRow = 1;
  EmuFillArea(1, 1, kEmuCols, ' ', ScreenRows);
}

void EmuInsertChar(int col, int row, uint8_t ch) {
  if (col < 1 || col > kEmuCols || row < 1 || row > ScreenRows) return;
  size_t at = CellOffset(col, row);
  // The source and target overlap, hence memmove. The row's last cell falls off, and at the last
  // column zero bytes move and only the cell itself is replaced.
  std::memmove(ScreenBuffer + at + 2, ScreenBuffer + at, static_cast<size_t>(kEmuCols - col) * 2);
  ScreenBuffer[at] = ch;
  ScreenBuffer[at + 1] = ConsoleAttr();
  LocalScreenChanged = true;
}

void EmuDeleteChar(int col, int row) {
  if (col < 1 || col > kEmuCols || row < 1 || row > ScreenRows) return;
  size_t at = CellOffset(col, row);
  std::memmove(ScreenBuffer + at, ScreenBuffer + at + 2, static_cast<size_t>(kEmuCols - col) * 2);
  size_t last = CellOffset(kEmuCols, row);
  // The shift leaves the old last cell in place, so it is blanked in the current colour.
  ScreenBuffer[last] = ' ';
  ScreenBuffer[last + 1] = ConsoleAttr();
  LocalScreenChanged = true;
}

void EmuFormFeed() {
  EmuState = kEmuPlain;
  // Set before the clear so that the blanks take this colour.
  SetAttr(3);
  EmuClrScr();
  EmuInsertMode = false;
}

// Neither the screen nor the console's colour is touched. The repeat character, AVATAR row and
// pattern length need no reset, as each is written before it is read.
void ResetEmulator() {
  EmuSavedCol = EmuSavedRow = 0;
  EmuCol = EmuRow = 1;
  EmuState = kEmuPlain;
  EmuAttr = 3;
  EmuParamCount = 0;
  EmuArgsLeft = 0;
  EmuPending = 0;
  EmuInsertMode = false;
  EmuMusicLength = 0;
  gSkipLeft = 0;
}

// ---- Colour sequences for callers ----

uint8_t AnsiColorDigit(uint8_t color) {
  static const char kDigits[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  return static_cast<uint8_t>(kDigits[color & 7]);
}

// The leading 0 clears bright and blink left from earlier text, so the result does not depend on
// the previous colour. Colours above 7 become 1 (bright) or 5 (blink) plus the colour less 8: fore
// 14 on back 1 gives ESC[0;1;33;44m.
ShortString AttrToAnsi(uint8_t fore, uint8_t back) {
  ShortString s("\x1b[0;");
  if (fore > 7) {
    s += "1;";
    fore = static_cast<uint8_t>(fore - 8);
  }
  if (back > 7) {
    s += "5;";
    back = static_cast<uint8_t>(back - 8);
  }
  s += '3';
  s.push_back(AnsiColorDigit(fore));
  s += ";4";
  s.push_back(AnsiColorDigit(back));
  s += 'm';
  return s;
}

}  // namespace korvix
