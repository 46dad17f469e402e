// The sysop's console: a text screen of Cols x Rows cells (character and PC
// attribute) with a cursor and a small key buffer, shown through one of
// three back-ends:
//   - the terminal back-end: the sysop's own terminal (/dev/tty), drawn
//     full-screen in 16 colours with the CP437 glyphs, changed cells only;
//   - the headless back-end: draws nothing, has no keys (a node without a
//     terminal, or whose terminal is the caller's own line);
//   - the memory back-end: keeps what was shown and takes typed keys, for
//     tests.
// The console also carries a panel of extra rows that the terminal back-end
// draws below the caller's screen (the status lines and the bar of the
// sysop's buttons live there), and hands every key of the sysop's keyboard
// to a filter first, so the sysop's windows can bind their own keys.
//
// Cell positions given to the operations are 1-based where the operation
// says so (MoveCursorTo, GetCell, PutCell, GetRowText) and 0-based for the
// cursor readings and the low-level cell writes, as the console always had
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/shortstring.h"

namespace korvix {

struct ConsoleCell {
  uint8_t Ch = ' ';
  uint8_t Attr = 7;
  bool operator==(const ConsoleCell&) const = default;
};

struct ConsoleRgb {
  uint8_t R, G, B;
};

// The colours of the 16 PC attributes' colour numbers as the console shows
// them (a set blink bit shows as a bright background).
extern const ConsoleRgb ConsolePalette[16];

enum class TConsoleLineBreak : uint8_t { CRLF, CR, LF };

// The console's options that mean something here.  coLazyWrite: what is
// written is shown at the next pass of the event pump (or an explicit
// Present), not at once.  coFulltimeCursor: the cursor shows always, not
// only while a key is awaited.  coCheckEOF: ReadLn also ends at Ctrl-Z.
enum TConsoleOption : uint8_t {
  coCheckEOF = 0x01,
  coFulltimeCursor = 0x02,
  coLazyWrite = 0x04,
};

// PC scan codes of the keys that are not characters.  A key read from the
// console gives 0 followed by one of them; the input layer turns the cursor
// and edit keys (Home, Up, Left, Right, End, Down, Insert, Delete) into
// terminal sequences.
namespace scan {
constexpr uint8_t kShiftTab = 0x0F;
constexpr uint8_t kF1 = 0x3B;  // F1..F10 are 0x3B..0x44
constexpr uint8_t kHome = 0x47;  // 'G'
constexpr uint8_t kUp = 0x48;    // 'H'
constexpr uint8_t kPgUp = 0x49;  // 'I'
constexpr uint8_t kLeft = 0x4B;  // 'K'
constexpr uint8_t kRight = 0x4D; // 'M'
constexpr uint8_t kEnd = 0x4F;   // 'O'
constexpr uint8_t kDown = 0x50;  // 'P'
constexpr uint8_t kPgDn = 0x51;  // 'Q'
constexpr uint8_t kInsert = 0x52;  // 'R'
constexpr uint8_t kDelete = 0x53;  // 'S'
constexpr uint8_t kShiftF1 = 0x54;  // Shift-F1..F10 are 0x54..0x5D
constexpr uint8_t kF11 = 0x85;
constexpr uint8_t kF12 = 0x86;
// Alt with a letter: the PC scan code of the letter's key (Alt-C 0x2E,
// Alt-H 0x23, ...); 0 for a character without one.
uint8_t AltLetter(uint8_t ch);
}  // namespace scan

// One key of the sysop's keyboard as a back-end decoded it.
struct ConsoleKey {
  enum Kind : uint8_t { kChar, kExtended, kResize };
  Kind kind = kChar;
  uint8_t code = 0;  // kChar: the CP437 character; kExtended: the scan code
};

// What a back-end is asked to show: the console's cells (row by row), its
// cursor (0-based) and the panel's cells.
struct ConsoleFrame {
  const ConsoleCell* cells = nullptr;
  int cols = 0;
  int rows = 0;
  int cursorX = 0;
  int cursorY = 0;
  bool cursorVisible = false;
  const ConsoleCell* panel = nullptr;
  int panelCols = 0;
  int panelRows = 0;
};

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // "terminal", "headless" or "memory".
  virtual const char* Name() const = 0;
  // Shows the frame (a back-end draws only what differs from what it shows).
  virtual void Present(const ConsoleFrame& frame) = 0;
  // The next key typed, without waiting.
  virtual bool PollKey(ConsoleKey& key) = 0;
  // Waits at most maxMs for a key (or returns at once when one waits).
  virtual void WaitForInput(uint32_t maxMs) = 0;
  // A descriptor that becomes readable when a key is typed, so one wait can
  // watch it beside the caller's line; -1 when the back-end has none.
  virtual int InputDescriptor() const { return -1; }
  virtual void Beep() = 0;
  // Puts text (UTF-8) on the clipboard of the sysop's terminal.
  virtual void SendClipboard(std::string_view utf8) = 0;
  // True when the back-end must be given the frame again although nothing
  // in it changed (the terminal was resized or came back from a stop).
  virtual bool NeedsRedraw() const { return false; }
  // The size of the sysop's terminal; false when there is none.
  virtual bool TerminalSize(int& cols, int& rows) const {
    (void)cols;
    (void)rows;
    return false;
  }
};

// Draws nothing and has no keys; waiting lets the clock run.
class HeadlessConsoleBackend final : public ConsoleBackend {
 public:
  const char* Name() const override { return "headless"; }
  void Present(const ConsoleFrame&) override {}
  bool PollKey(ConsoleKey&) override { return false; }
  void WaitForInput(uint32_t maxMs) override;
  void Beep() override {}
  void SendClipboard(std::string_view) override {}
};

// For tests: keeps a copy of the last frame shown and the beeps and
// clipboard texts; keys are typed into it, optionally to arrive only when
// the clock reaches a given time.
class MemoryConsoleBackend final : public ConsoleBackend {
 public:
  const char* Name() const override { return "memory"; }
  void Present(const ConsoleFrame& frame) override;
  bool PollKey(ConsoleKey& key) override;
  void WaitForInput(uint32_t maxMs) override;
  void Beep() override { ++beeps; }
  void SendClipboard(std::string_view utf8) override { clipboard.emplace_back(utf8); }
  bool TerminalSize(int& cols, int& rows) const override;

  // Characters typed (CP437), or one extended key, arriving at once or once
  // the clock's milliseconds reach atMs.
  void Type(std::string_view chars, uint64_t atMs = 0);
  void TypeExtended(uint8_t scanCode, uint64_t atMs = 0);
  void TypeKey(ConsoleKey key, uint64_t atMs = 0);
  size_t pendingKeys() const { return pending_.size(); }

  // The cell shown at 1-based column x, row y.
  ConsoleCell Shown(int x, int y) const;
  ConsoleCell ShownPanel(int x, int y) const;
  std::string ShownRow(int y) const;  // the characters of a row

  int presents = 0;
  int beeps = 0;
  std::vector<std::string> clipboard;
  int shownCols = 0, shownRows = 0, shownPanelCols = 0, shownPanelRows = 0;
  int cursorX = 0, cursorY = 0;
  bool cursorVisible = false;
  int terminalCols = 0, terminalRows = 0;  // reported by TerminalSize when set

 private:
  struct Pending {
    ConsoleKey key;
    uint64_t atMs;
  };
  std::deque<Pending> pending_;
  std::vector<ConsoleCell> shown_, shownPanel_;
};

enum class ConsoleMode : uint8_t {
  kAuto,      // the terminal when there is a usable one, else headless
  kHeadless,  // never draw
  kTerminal,  // the terminal or nothing
};

// Makes the back-end for the mode.  The terminal back-end is chosen only
// when /dev/tty opens, is not the caller's line (callerFd, -1 when the call
// has no descriptor) and the terminal can be driven full-screen; why tells
// why it was not.  kTerminal gives null then.
std::unique_ptr<ConsoleBackend> CreateConsoleBackend(ConsoleMode mode, int callerFd, std::string* why);

// What PrintScreen did.
enum class PrintResult : uint8_t {
  kPrinted,      // handed to the print spooler
  kSavedToFile,  // no spooler (or it refused): the screen went to PrintFile
  kFailed,       // neither worked
};

class TColorConsole {
 public:
  explicit TColorConsole(std::unique_ptr<ConsoleBackend> backend = nullptr);
  ~TColorConsole();
  TColorConsole(const TColorConsole&) = delete;
  TColorConsole& operator=(const TColorConsole&) = delete;

  // The back-end (headless when given none).
  void SetBackend(std::unique_ptr<ConsoleBackend> backend);
  ConsoleBackend& Backend() { return *backend_; }
  // Back to the start: cells blank, cursor home, attribute 7, no keys, not
  // terminating, no panel, default options.
  void Reset();

  // ---- Size ----
  int Cols() const { return cols_; }
  int Rows() const { return rows_; }
  // New size; the cells are blank-filled and the cursor goes home.
  void SetSize(int cols, int rows);

  // ---- Settings ----
  uint8_t Options = coLazyWrite;
  TConsoleLineBreak LineBreak = TConsoleLineBreak::CRLF;
  // When set, Write hands its bytes here instead of to WriteBlock.
  std::function<void(const uint8_t* buf, size_t count)> ProcessControlCodes;
  // The end of a row moves the cursor to the next row (writers that fill a
  // row themselves switch it off).
  bool AdvanceOnLineEnd = true;
  // Host paths of the files that CopyToClipboard and PrintScreen write.
  std::string ClipboardFile = "clipboard.txt";
  std::string PrintFile = "printout.txt";

  // ---- Cursor ----
  void MoveCursorTo(int x, int y);  // 1-based, clamped into the screen
  int CursorX() const { return cx_; }  // 0-based
  int CursorY() const { return cy_; }

  // ---- Writing ----
  void Write(const uint8_t* buf, size_t count);
  void Write(std::string_view s) { Write(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  void WriteBlock(const uint8_t* buf, size_t count);
  void WriteChar(uint8_t ch) { Write(&ch, 1); }
  void WriteString(const ShortString& s) { Write(s.data(), s.size()); }
  // Stores count characters from 0-based (x, y) in the current attribute,
  // cut at the end of the row; the cursor does not move.
  void WriteChars(int x, int y, const uint8_t* chars, int count);
  // Stores count copies of ch from 0-based (x, y), going on in the following
  // rows; stops at the end of the screen.
  void FillChars(int x, int y, int count, uint8_t ch);
  void ClrScr();  // all blank in the current attribute, cursor home
  void ClrEol();  // blank from the cursor to the end of its row

  // ---- Attributes ----
  uint8_t GetTextAttr() const { return textAttr_; }
  void SetTextAttr(uint8_t attr) { textAttr_ = attr; }
  void SetForeground(uint8_t color) { textAttr_ = static_cast<uint8_t>((color & 0x0F) + (textAttr_ & 0x70)); }
  void SetBackground(uint8_t color) { textAttr_ = static_cast<uint8_t>(color * 16 + (textAttr_ & 0x8F)); }

  // ---- Cells ----
  // The character and the whole attribute of cell (x, y), 1-based; 0 and 0
  // outside the screen.
  void GetCell(int x, int y, uint8_t& attr, uint8_t& ch) const;
  // Stores one cell, 1-based: nothing else happens (a 7, 8, 10 or 13 is a
  // glyph here; the cursor stays; the bottom-right cell does not scroll).
  void PutCell(int x, int y, uint8_t attr, uint8_t ch);
  // Stores the first count cells of row y (1-based) from pairs of a
  // character and its attribute, as PutCell does each.
  void PutRow(int y, const uint8_t* pairs, int count);
  // The characters of a row (1-based), Cols of them.
  ShortString GetRowText(int row) const;
  const ConsoleCell* Cells() const { return cells_.data(); }

  // ---- Keys ----
  static constexpr int kKeyBufferSize = 64;
  // False once terminating; true when a key waits; else takes what the
  // sysop typed, lets the event pump run once and looks again.
  bool KeyPressed();
  // The next key, waiting for one; 0 once terminating.  An extended key
  // comes as 0 followed by its scan code.  A read started while another is
  // waiting answers 0 at once and leaves LastError "Read already active".
  uint8_t ReadKey();
  // A line typed with echo until CR (the text ends in CR LF) or, with
  // coCheckEOF, Ctrl-Z; BS takes back the last character; other control
  // characters are not kept; at most len - 2 characters.
  ShortString ReadLn(int len);
  // Takes every key the back-end has into the buffer (through KeyFilter).
  void PollInput();
  int KeyCount() const { return keyCount_; }
  // Sees every key before the buffer; true when it took the key (the
  // sysop's buttons).  Keys it leaves are buffered when they are characters
  // or one of the eight cursor and edit keys; others are dropped.
  std::function<bool(const ConsoleKey&)> KeyFilter;
  const char* LastError() const { return lastError_; }

  // The application is closing: reads answer at once.
  void SetTerminating(bool on) { terminating_ = on; }
  bool Terminating() const { return terminating_; }

  // ---- Showing ----
  // Hands the cells to the back-end when anything changed since last time.
  void Present();
  bool TerminalSize(int& cols, int& rows) const { return backend_->TerminalSize(cols, rows); }

  // ---- The panel below the screen ----
  void SetPanelSize(int cols, int rows);
  int PanelCols() const { return panelCols_; }
  int PanelRows() const { return panelRows_; }
  // 1-based; text is cut at the panel's width.
  void PanelPut(int x, int y, uint8_t attr, uint8_t ch);
  void PanelWrite(int x, int y, uint8_t attr, std::string_view text);
  ConsoleCell PanelCell(int x, int y) const;

  // ---- The screen as text ----
  // The rows one after another without line ends (Cols x Rows characters)
  // on the clipboard of the sysop's terminal and in ClipboardFile, as UTF-8.
  bool CopyToClipboard();
  // The rows, one line each, to the print spooler, else appended to
  // PrintFile, as UTF-8.
  PrintResult PrintScreen();
  // The whole screen as CP437 text, rows joined by sep.
  std::string ScreenText(std::string_view sep) const;

  void MessageBeep() { backend_->Beep(); }

 private:
  ConsoleCell& At(int x, int y) { return cells_[static_cast<size_t>(y) * cols_ + x]; }
  void NewRow();
  void ScrollUpOne();
  bool StoreKey(uint8_t ch);
  bool StoreExtended(uint8_t scanCode);
  void TakeKey(const ConsoleKey& key);

  std::unique_ptr<ConsoleBackend> backend_;
  int cols_ = 80, rows_ = 25;
  std::vector<ConsoleCell> cells_;
  int cx_ = 0, cy_ = 0;
  uint8_t textAttr_ = 7;
  uint8_t keys_[kKeyBufferSize] = {};
  int keyCount_ = 0;
  bool readActive_ = false;
  bool terminating_ = false;
  bool changed_ = true;
  const char* lastError_ = "";
  int panelCols_ = 0, panelRows_ = 0;
  std::vector<ConsoleCell> panel_;
  // What the back-end was last given, to skip presents that change nothing.
  int shownCx_ = -1, shownCy_ = -1;
  bool shownCursorVisible_ = false;
};

// The console of the node (headless until a back-end is set).
TColorConsole& LocalConsole();

}  // namespace korvix
