// The sysop's own terminal, driven full-screen: cells of CP437 character and
// PC attribute drawn in the 16 colours through the CP437 glyph table, keys
// decoded into characters and PC scan codes.
//
// The terminal is put back as it was on every way out: Close and the
// destructor, the end of the process (atexit), a fatal signal (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT: restored, then the handler that was there
// before runs, else the default action), and SIGTERM, SIGHUP, SIGINT and
// SIGQUIT when nothing else handles them (restored, then the default action
// ends the process).  SIGTSTP gives the terminal back before the process
// stops; SIGCONT takes it again and asks for a full redraw, as does a change
// of the terminal's size.
//
// Only one terminal is open at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvix {

struct TtyKey {
  enum Kind : uint8_t { kChar, kExtended, kResize };
  Kind kind = kChar;
  uint8_t code = 0;  // kChar: CP437 character; kExtended: PC scan code
};

class TtyConsole {
 public:
  // Opens /dev/tty.  Null when there is none, when it is the same terminal
  // as callerFd (the caller's line; -1 for none), when TERM names no
  // terminal that can address the cursor, or when another TtyConsole is
  // open; why says which.
  static std::unique_ptr<TtyConsole> Open(int callerFd, std::string* why);
  ~TtyConsole();
  TtyConsole(const TtyConsole&) = delete;
  TtyConsole& operator=(const TtyConsole&) = delete;

  // Gives the terminal back (idempotent).
  void Close();

  int Cols() const;
  int Rows() const;
  // True when the terminal shows 16 colours (else bright colours become bold
  // and bright backgrounds dark).
  bool SixteenColors() const { return colors16_; }

  // Draws one cell at 0-based row and column; nothing when the terminal
  // already shows it there or the cell lies outside the terminal.
  void PutCell(int row, int col, uint8_t ch, uint8_t attr);
  void SetCursor(int row, int col, bool visible);
  // Sends what changed to the terminal.
  void Update();
  // Blanks the terminal and forgets what it shows, so the next PutCells
  // draw everything.
  void Invalidate();
  // True once after a resize or a return from a stop: the caller must draw
  // every cell again (Invalidate has been done).
  bool TakeRedrawRequest();
  // True while such a redraw waits.
  bool RedrawPending() const;

  // The next key, without waiting.
  bool ReadKey(TtyKey& key);
  // Waits at most ms for input on the terminal.
  void WaitForInput(int ms);
  // The descriptor the sysop's keys arrive on (-1 when closed), for waits
  // that watch it together with the caller's line.
  int InputDescriptor() const { return open_ ? fd_ : -1; }

  void Beep();
  // Puts text (UTF-8) on the terminal's clipboard with an OSC 52 sequence.
  void SendClipboard(std::string_view utf8);

 private:
  TtyConsole() = default;
  bool Start(int callerFd, std::string* why);

  int fd_ = -1;
  void* screen_ = nullptr;  // the curses SCREEN
  void* in_ = nullptr;      // FILE*
  void* out_ = nullptr;     // FILE*
  bool open_ = false;
  bool colors16_ = false;
  bool colors8_ = false;
  int cursorRow_ = -1, cursorCol_ = -1;
  int cursorShown_ = -1;  // -1 unknown, 0 hidden, 1 shown
  bool wantCursor_ = false;
  int wantRow_ = 0, wantCol_ = 0;
  int shadowCols_ = 0, shadowRows_ = 0;
  std::vector<uint16_t> shadow_;  // character << 8 | attribute + 1; 0 = unknown
};

// Puts the terminal of the open TtyConsole back as it was found, from inside
// a signal handler (async-signal-safe).  For handlers of fatal signals that
// end the process themselves without returning to ours.
void RestoreTtyFromSignal();

// Base64 of bytes (the OSC 52 payload).
std::string Base64Encode(std::string_view bytes);

}  // namespace korvix
