/*
 * Keeps a grid of character and attribute cells, a cursor and a small key buffer, and shows them
 * through an exchangeable back-end. Writers change the cells and set changed_; Present then passes
 * one frame to the back-end, or nothing when neither cells, cursor nor terminal call for it. Keys
 * travel the other way: PollInput drains the back-end, TakeKey offers each key to KeyFilter and
 * buffers what is left, and ReadKey and ReadLn consume the buffer. While they wait they run the
 * event pump, so other code can write to the console or end the read in between.
 */
#include "terminal/console.h"

#include <algorithm>
#include <cstring>

#include "foundation/hooks.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/printer.h"
#include "platform/tty_console.h"

namespace korvix {

const ConsoleRgb ConsolePalette[16] = {
    {0, 0, 0},     {0, 0, 128},    {0, 128, 0},    {0, 170, 170}, {255, 0, 0},    {128, 0, 128},
    {170, 170, 0}, {192, 192, 192}, {128, 128, 128}, {0, 0, 255},   {0, 255, 0},    {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 0},  {255, 255, 255},
};

namespace scan {
// Adds the letter's place in its keyboard row to the scan code of that row's first key: 'c'
// becomes 'C', index 2 in the third row, giving 0x2C + 2 = 0x2E. Digits run on from 0x78 for '1'
// to 0x80 for '9', with '0' after them at 0x81.
uint8_t AltLetter(uint8_t ch) {
  static const char kRow1[] = "QWERTYUIOP";
  static const char kRow2[] = "ASDFGHJKL";
  static const char kRow3[] = "ZXCVBNM";
  if (ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 'a' + 'A');
  // strchr also finds the terminating zero, so without the test of ch a character 0 would pass as
  // an eleventh key of this row.
  if (const char* p = std::strchr(kRow1, ch); p && ch) return static_cast<uint8_t>(0x10 + (p - kRow1));
  if (const char* p = std::strchr(kRow2, ch); p && ch) return static_cast<uint8_t>(0x1E + (p - kRow2));
  if (const char* p = std::strchr(kRow3, ch); p && ch) return static_cast<uint8_t>(0x2C + (p - kRow3));
  if (ch >= '1' && ch <= '9') return static_cast<uint8_t>(0x78 + (ch - '1'));
  if (ch == '0') return 0x81;
  return 0;
}
}  // namespace scan

// ---------------------------------------------------------------------------
// Back-ends

void HeadlessConsoleBackend::WaitForInput(uint32_t maxMs) { GetClock().SleepMs(maxMs); }

void MemoryConsoleBackend::Present(const ConsoleFrame& frame) {
  ++presents;
  shownCols = frame.cols;
  shownRows = frame.rows;
  // Copied, because the frame only points into the console's own cells, which go on changing after
  // this call.
  shown_.assign(frame.cells, frame.cells + static_cast<size_t>(frame.cols) * frame.rows);
  shownPanelCols = frame.panelCols;
  shownPanelRows = frame.panelRows;
  shownPanel_.assign(frame.panel, frame.panel + static_cast<size_t>(frame.panelCols) * frame.panelRows);
  cursorX = frame.cursorX;
  cursorY = frame.cursorY;
  cursorVisible = frame.cursorVisible;
}

// Looks at the front key only, so keys come out in the order they were typed in, even when a later
// one has an earlier time.
bool MemoryConsoleBackend::PollKey(ConsoleKey& key) {
  if (pending_.empty() || pending_.front().atMs > GetClock().MonotonicMs()) return false;
  key = pending_.front().key;
  pending_.pop_front();
  return true;
}

void MemoryConsoleBackend::WaitForInput(uint32_t maxMs) {
  uint64_t now = GetClock().MonotonicMs();
  if (!pending_.empty() && pending_.front().atMs <= now) return;
  uint64_t wait = maxMs;
  // Sleeps no longer than until the front key is due: with maxMs 100 and a key due in 30 ms the
  // wait is 30 ms.
  if (!pending_.empty()) wait = std::min<uint64_t>(wait, pending_.front().atMs - now);
  GetClock().SleepMs(static_cast<uint32_t>(wait));
}

bool MemoryConsoleBackend::TerminalSize(int& cols, int& rows) const {
  if (terminalCols <= 0 || terminalRows <= 0) return false;
  cols = terminalCols;
  rows = terminalRows;
  return true;
}

void MemoryConsoleBackend::Type(std::string_view chars, uint64_t atMs) {
  for (char c : chars) TypeKey({ConsoleKey::kChar, static_cast<uint8_t>(c)}, atMs);
}

void MemoryConsoleBackend::TypeExtended(uint8_t scanCode, uint64_t atMs) {
  TypeKey({ConsoleKey::kExtended, scanCode}, atMs);
}

void MemoryConsoleBackend::TypeKey(ConsoleKey key, uint64_t atMs) { pending_.push_back({key, atMs}); }

ConsoleCell MemoryConsoleBackend::Shown(int x, int y) const {
  if (x < 1 || y < 1 || x > shownCols || y > shownRows) return {0, 0};
  return shown_[static_cast<size_t>(y - 1) * shownCols + (x - 1)];
}

ConsoleCell MemoryConsoleBackend::ShownPanel(int x, int y) const {
  if (x < 1 || y < 1 || x > shownPanelCols || y > shownPanelRows) return {0, 0};
  return shownPanel_[static_cast<size_t>(y - 1) * shownPanelCols + (x - 1)];
}

std::string MemoryConsoleBackend::ShownRow(int y) const {
  std::string s;
  for (int x = 1; x <= shownCols; ++x) s += static_cast<char>(Shown(x, y).Ch);
  return s;
}

namespace {

// The sysop's terminal.  The caller's screen sits at the top left with the
// panel right below it; on a terminal too small for both, the panel keeps
// the bottom rows and the view of the screen follows the cursor.
class TerminalConsoleBackend final : public ConsoleBackend {
 public:
  // Needs a non-null terminal, since the methods use it unchecked; CreateConsoleBackend builds
  // this class only after Open gave one.
  explicit TerminalConsoleBackend(std::unique_ptr<TtyConsole> tty) : tty_(std::move(tty)) {}

  const char* Name() const override { return "terminal"; }

  void Present(const ConsoleFrame& f) override {
    tty_->TakeRedrawRequest();
    int tc = tty_->Cols(), tr = tty_->Rows();
    int panelRows = std::min(f.panelRows, tr);
    // With 25 screen rows and 3 panel rows, a terminal of 30 rows puts the panel at row 25, right
    // below the screen. A terminal of 24 rows puts it at 21, leaving 21 rows of view; with the
    // cursor on row 24, Follow then moves the origin to 4, so screen rows 4 to 24 show.
    int panelTop = tr >= f.rows + panelRows ? f.rows : tr - panelRows;
    int viewRows = std::max(0, std::min(f.rows, panelTop));
    int viewCols = std::min(f.cols, tc);
    originY_ = Follow(originY_, f.cursorY, viewRows, f.rows);
    originX_ = Follow(originX_, f.cursorX, viewCols, f.cols);
    // The remembered layout starts at -1, so the first frame also takes this path.
    if (tc != lastCols_ || tr != lastRows_ || panelTop != lastPanelTop_ || f.panelCols != lastPanelCols_ ||
        panelRows != lastPanelRows_) {
      tty_->Invalidate();  // the layout moved: blank, then draw it all
      lastCols_ = tc;
      lastRows_ = tr;
      lastPanelTop_ = panelTop;
      lastPanelCols_ = f.panelCols;
      lastPanelRows_ = panelRows;
    }
    for (int y = 0; y < viewRows; ++y) {
      const ConsoleCell* row = f.cells + static_cast<size_t>(originY_ + y) * f.cols + originX_;
      for (int x = 0; x < viewCols; ++x) tty_->PutCell(y, x, row[x].Ch, row[x].Attr);
    }
    int panelCols = std::min(f.panelCols, tc);
    for (int y = 0; y < panelRows; ++y) {
      const ConsoleCell* row = f.panel + static_cast<size_t>(y) * f.panelCols;
      for (int x = 0; x < panelCols; ++x) tty_->PutCell(panelTop + y, x, row[x].Ch, row[x].Attr);
    }
    int cy = f.cursorY - originY_, cx = f.cursorX - originX_;
    // The cursor is given relative to the view and hidden when it falls outside the visible part.
    tty_->SetCursor(cy, cx, f.cursorVisible && cy >= 0 && cy < viewRows && cx >= 0 && cx < viewCols);
    tty_->Update();
  }

  bool PollKey(ConsoleKey& key) override {
    TtyKey k;
    if (!tty_->ReadKey(k)) return false;
    key.kind = k.kind == TtyKey::kChar ? ConsoleKey::kChar
               : k.kind == TtyKey::kExtended ? ConsoleKey::kExtended
                                             : ConsoleKey::kResize;
    key.code = k.code;
    return true;
  }

  void WaitForInput(uint32_t maxMs) override { tty_->WaitForInput(static_cast<int>(maxMs)); }
  int InputDescriptor() const override { return tty_->InputDescriptor(); }
  void Beep() override { tty_->Beep(); }
  void SendClipboard(std::string_view utf8) override { tty_->SendClipboard(utf8); }
  bool TerminalSize(int& cols, int& rows) const override {
    cols = tty_->Cols();
    rows = tty_->Rows();
    return true;
  }
  bool NeedsRedraw() const override { return tty_->RedrawPending(); }

 private:
  // Moves the origin only as far as needed to bring the cursor into view, so the picture stays
  // still while the cursor moves inside it. A view that holds everything starts at 0, and the
  // clamp keeps the view from running past the last row or column.
  static int Follow(int origin, int cursor, int view, int total) {
    if (view >= total || view <= 0) return 0;
    if (cursor < origin) origin = cursor;
    if (cursor >= origin + view) origin = cursor - view + 1;
    return std::clamp(origin, 0, total - view);
  }

  std::unique_ptr<TtyConsole> tty_;
  int originX_ = 0, originY_ = 0;
  int lastCols_ = -1, lastRows_ = -1, lastPanelTop_ = -1, lastPanelCols_ = -1, lastPanelRows_ = -1;
};

// The extended keys that TakeKey buffers; others, such as the function keys, can act only through
// KeyFilter.
bool IsCursorOrEditKey(uint8_t code) {
  switch (code) {
    case scan::kHome:
    case scan::kUp:
    case scan::kLeft:
    case scan::kRight:
    case scan::kEnd:
    case scan::kDown:
    case scan::kInsert:
    case scan::kDelete:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<ConsoleBackend> CreateConsoleBackend(ConsoleMode mode, int callerFd, std::string* why) {
  if (mode == ConsoleMode::kHeadless) {
    if (why) *why = "headless mode asked for";
    return std::make_unique<HeadlessConsoleBackend>();
  }
  if (auto tty = TtyConsole::Open(callerFd, why)) return std::make_unique<TerminalConsoleBackend>(std::move(tty));
  // Only kTerminal reports failure as null; kAuto goes on to the headless back-end, and why still
  // holds what Open put there.
  if (mode == ConsoleMode::kTerminal) return nullptr;
  return std::make_unique<HeadlessConsoleBackend>();
}

// ---------------------------------------------------------------------------
// TColorConsole

TColorConsole::TColorConsole(std::unique_ptr<ConsoleBackend> backend) {
  SetBackend(std::move(backend));
  cells_.assign(static_cast<size_t>(cols_) * rows_, ConsoleCell{' ', textAttr_});
}

TColorConsole::~TColorConsole() = default;

void TColorConsole::SetBackend(std::unique_ptr<ConsoleBackend> backend) {
  // A null back-end is replaced here, so the other methods can use backend_ without a check.
  backend_ = backend ? std::move(backend) : std::make_unique<HeadlessConsoleBackend>();
  // The new back-end has shown nothing yet, so the next Present must give it a full frame even if
  // no cell changes.
  changed_ = true;
  shownCx_ = shownCy_ = -1;
}

void TColorConsole::Reset() {
  Options = coLazyWrite;
  LineBreak = TConsoleLineBreak::CRLF;
  ProcessControlCodes = nullptr;
  AdvanceOnLineEnd = true;
  KeyFilter = nullptr;
  // Set before SetSize, which blanks the cells in the current attribute. The back-end and the two
  // file paths survive a reset.
  textAttr_ = 7;
  SetSize(80, 25);
  keyCount_ = 0;
  readActive_ = false;
  terminating_ = false;
  lastError_ = "";
  SetPanelSize(0, 0);
  changed_ = true;
}

void TColorConsole::SetSize(int cols, int rows) {
  // At least one column and one row, which the scrolling and the cursor clamps rely on.
  cols_ = std::max(1, cols);
  rows_ = std::max(1, rows);
  cells_.assign(static_cast<size_t>(cols_) * rows_, ConsoleCell{' ', textAttr_});
  cx_ = cy_ = 0;
  changed_ = true;
}

// Does not set changed_: Present notices a moved cursor by comparing it with the position last
// shown.
void TColorConsole::MoveCursorTo(int x, int y) {
  cx_ = std::clamp(x, 1, cols_) - 1;
  cy_ = std::clamp(y, 1, rows_) - 1;
}

void TColorConsole::Write(const uint8_t* buf, size_t count) {
  if (ProcessControlCodes) {
    // The hook replaces WriteBlock entirely and must call it for what should reach the cells;
    // calling Write from the hook would enter the hook again.
    ProcessControlCodes(buf, count);
  } else {
    WriteBlock(buf, count);
  }
}

void TColorConsole::ScrollUpOne() {
  // The ranges overlap, hence memmove; with a single row nothing is moved and the fill below just
  // blanks it.
  std::memmove(cells_.data(), cells_.data() + cols_, sizeof(ConsoleCell) * cols_ * (rows_ - 1));
  std::fill(cells_.end() - cols_, cells_.end(), ConsoleCell{' ', textAttr_});
  changed_ = true;
}

void TColorConsole::NewRow() {
  if (cy_ + 1 >= rows_) {
    ScrollUpOne();
    cy_ = rows_ - 1;
  } else {
    ++cy_;
  }
}

// Stores printable bytes in runs and handles control characters one at a time. A run stops at the
// row's end: with 80 columns and the cursor at 78, five characters go out as two, then three on
// the next row. The wrap comes as soon as the last column is filled, so cx_ is below cols_ again
// before the next byte, and filling the bottom-right cell scrolls at once.
void TColorConsole::WriteBlock(const uint8_t* buf, size_t count) {
  size_t i = 0;
  while (i < count) {
    size_t j = i;
    size_t room = static_cast<size_t>(cols_ - cx_);
    while (j < count && buf[j] >= 32 && j - i < room) ++j;
    if (j > i) {
      int n = static_cast<int>(j - i);
      WriteChars(cx_, cy_, buf + i, n);
      cx_ += n;
      if (cx_ >= cols_) {
        cx_ = 0;
        // When switched off, the cursor goes back to column 0 of the same row, and further text
        // overwrites that row.
        if (AdvanceOnLineEnd) NewRow();
      }
      i = j;
      continue;
    }
    uint8_t ch = buf[i++];
    switch (ch) {
      case 7:
        backend_->Beep();
        break;
      case 8:
        // Erases within the row only; at column 0 it does nothing and never climbs to the row
        // above.
        if (cx_ > 0) {
          --cx_;
          At(cx_, cy_) = {' ', textAttr_};
          changed_ = true;
        }
        break;
      case 10:
        // In CRLF mode LF moves down and keeps the column, while CR only returns to column 0, so a
        // new line takes both. In LF or CR mode that one character does both steps.
        if (LineBreak == TConsoleLineBreak::LF) cx_ = 0;
        NewRow();
        break;
      case 13:
        cx_ = 0;
        if (LineBreak == TConsoleLineBreak::CR) NewRow();
        break;
      default:
        break;  // other control characters are not shown
    }
  }
  // Without lazy writing the screen is shown once per block, not once per character.
  if (!(Options & coLazyWrite)) Present();
}

void TColorConsole::WriteChars(int x, int y, const uint8_t* chars, int count) {
  if (y < 0 || y >= rows_ || x >= cols_) return;
  for (int k = 0; k < count; ++k) {
    int cx = x + k;
    // A negative x cuts the start of the text: from x = -2 the third character lands in column 0.
    if (cx < 0) continue;
    if (cx >= cols_) break;
    At(cx, y) = {chars[k], textAttr_};
  }
  changed_ = true;
}

void TColorConsole::FillChars(int x, int y, int count, uint8_t ch) {
  if (x < 0 || y < 0 || x >= cols_ || y >= rows_) return;
  size_t start = static_cast<size_t>(y) * cols_ + x;
  size_t end = std::min(cells_.size(), start + static_cast<size_t>(std::max(0, count)));
  for (size_t k = start; k < end; ++k) cells_[k] = {ch, textAttr_};
  changed_ = true;
}

void TColorConsole::ClrScr() {
  std::fill(cells_.begin(), cells_.end(), ConsoleCell{' ', textAttr_});
  cx_ = cy_ = 0;
  changed_ = true;
}

// FillChars would run on into the next row, so the count is held to what is left of this one.
void TColorConsole::ClrEol() { FillChars(cx_, cy_, cols_ - cx_, ' '); }

void TColorConsole::GetCell(int x, int y, uint8_t& attr, uint8_t& ch) const {
  if (x < 1 || y < 1 || x > cols_ || y > rows_) {
    attr = ch = 0;
    return;
  }
  const ConsoleCell& c = cells_[static_cast<size_t>(y - 1) * cols_ + (x - 1)];
  attr = c.Attr;
  ch = c.Ch;
}

void TColorConsole::PutCell(int x, int y, uint8_t attr, uint8_t ch) {
  if (x < 1 || y < 1 || x > cols_ || y > rows_) return;
  ConsoleCell& c = At(x - 1, y - 1);
  // An unchanged cell does not set changed_, so repainting the same picture causes no new frame.
  if (c.Ch == ch && c.Attr == attr) return;
  c = {ch, attr};
  changed_ = true;
}

// pairs must hold two bytes for each cell taken, which is count or the row's width, whichever is
// less. Like PutCell, it marks the screen changed only when a cell really differs.
void TColorConsole::PutRow(int y, const uint8_t* pairs, int count) {
  if (y < 1 || y > rows_) return;
  count = std::min(count, cols_);
  ConsoleCell* row = &At(0, y - 1);
  bool changed = false;
  for (int x = 0; x < count; ++x) {
    const ConsoleCell cell{pairs[2 * x], pairs[2 * x + 1]};
    if (row[x] == cell) continue;
    row[x] = cell;
    changed = true;
  }
  if (changed) changed_ = true;
}

ShortString TColorConsole::GetRowText(int row) const {
  ShortString s;
  if (row < 1 || row > rows_) return s;
  for (int x = 0; x < cols_; ++x) s.push_back(cells_[static_cast<size_t>(row - 1) * cols_ + x].Ch);
  return s;
}

// ---- Keys ----

bool TColorConsole::StoreKey(uint8_t ch) {
  // A key that finds the buffer full is dropped.
  if (keyCount_ >= kKeyBufferSize) return false;
  keys_[keyCount_++] = ch;
  return true;
}

bool TColorConsole::StoreExtended(uint8_t scanCode) {
  // Needs two free places, so that the 0 is never stored without its scan code. With 63 bytes held
  // a character still fits, but an extended key is dropped.
  if (keyCount_ >= kKeyBufferSize - 1) return false;
  keys_[keyCount_++] = 0;
  keys_[keyCount_++] = scanCode;
  return true;
}

void TColorConsole::TakeKey(const ConsoleKey& key) {
  // A key the filter takes goes no further, so it never reaches the buffer.
  if (KeyFilter && KeyFilter(key)) return;
  switch (key.kind) {
    case ConsoleKey::kChar:
      StoreKey(key.code);
      break;
    case ConsoleKey::kExtended:
      if (IsCursorOrEditKey(key.code)) StoreExtended(key.code);
      break;
    case ConsoleKey::kResize:
      changed_ = true;
      break;
  }
}

void TColorConsole::PollInput() {
  ConsoleKey key;
  while (backend_->PollKey(key)) TakeKey(key);
}

bool TColorConsole::KeyPressed() {
  if (terminating_) return false;
  if (keyCount_ > 0) return true;
  PollInput();
  // Shows lazily written text before the event pump runs.
  Present();
  if (keyCount_ > 0) return true;
  // The pump may let keys arrive or set terminating_, so both are looked at again afterwards.
  Hooks.PumpEvents(0);
  PollInput();
  return !terminating_ && keyCount_ > 0;
}

uint8_t TColorConsole::ReadKey() {
  if (terminating_) return 0;
  // Bytes already buffered are handed out even while an outer read is waiting; only a read that
  // would itself have to wait is refused.
  if (keyCount_ == 0) {
    if (readActive_) {
      lastError_ = "Read already active";
      return 0;
    }
    // The pump below can run code that reads the console too; this flag makes such a nested wait
    // return at once.
    readActive_ = true;
    changed_ = true;  // the cursor shows while a key is awaited
    for (;;) {
      PollInput();
      if (keyCount_ > 0 || terminating_) break;
      Present();
      // Kept short so that the event pump still runs about every 10 ms while no key comes.
      backend_->WaitForInput(10);
      Hooks.PumpEvents(0);
    }
    readActive_ = false;
    // The cursor may have to disappear again now that no key is awaited.
    changed_ = true;
    if (keyCount_ == 0) return 0;
  }
  uint8_t k = keys_[0];
  std::memmove(keys_, keys_ + 1, static_cast<size_t>(keyCount_ - 1));
  --keyCount_;
  return k;
}

ShortString TColorConsole::ReadLn(int len) {
  ShortString s;
  if (readActive_) {
    lastError_ = "Read already active";
    return s;
  }
  // Two places are kept for the closing CR LF, so len 10 allows 8 typed characters.
  int limit = std::max(0, len - 2);
  for (;;) {
    uint8_t k = ReadKey();
    if (k == 0) {
      if (keyCount_ == 0) break;  // terminating
      ReadKey();                  // the scan code of an extended key
      continue;
    }
    if (k == 13) {
      WriteBlock(reinterpret_cast<const uint8_t*>("\r\n"), 2);
      s.append("\r\n");
      break;
    }
    if (k == 26 && (Options & coCheckEOF)) {
      s.push_back(26);
      break;
    }
    if (k == 8) {
      // On an empty line BS is not echoed, so it cannot erase a prompt written before the input.
      if (!s.empty()) {
        s.pop_back();
        WriteBlock(&k, 1);
      }
      continue;
    }
    if (k < 32) continue;
    // Characters past the limit are neither stored nor echoed; CR still ends the line.
    if (static_cast<int>(s.size()) < limit) {
      s.push_back(k);
      WriteBlock(&k, 1);
    }
  }
  return s;
}

// ---- Showing ----

void TColorConsole::Present() {
  bool cursorVisible = readActive_ || (Options & coFulltimeCursor);
  bool redraw = backend_->NeedsRedraw();
  // The cursor's place and visibility are compared separately, since moving it does not set
  // changed_. A back-end that asks for a redraw gets the frame even when nothing differs.
  if (!changed_ && !redraw && cx_ == shownCx_ && cy_ == shownCy_ && cursorVisible == shownCursorVisible_) return;
  ConsoleFrame f;
  f.cells = cells_.data();
  f.cols = cols_;
  f.rows = rows_;
  f.cursorX = cx_;
  f.cursorY = cy_;
  f.cursorVisible = cursorVisible;
  f.panel = panel_.data();
  f.panelCols = panelCols_;
  f.panelRows = panelRows_;
  backend_->Present(f);
  changed_ = false;
  shownCx_ = cx_;
  shownCy_ = cy_;
  shownCursorVisible_ = cursorVisible;
}

// ---- Panel ----

void TColorConsole::SetPanelSize(int cols, int rows) {
  panelCols_ = std::max(0, cols);
  panelRows_ = std::max(0, rows);
  // The old panel contents are lost, and the blanks use attribute 7 whatever the current text
  // attribute is. A size of 0 means no panel.
  panel_.assign(static_cast<size_t>(panelCols_) * panelRows_, ConsoleCell{' ', 7});
  changed_ = true;
}

void TColorConsole::PanelPut(int x, int y, uint8_t attr, uint8_t ch) {
  if (x < 1 || y < 1 || x > panelCols_ || y > panelRows_) return;
  panel_[static_cast<size_t>(y - 1) * panelCols_ + (x - 1)] = {ch, attr};
  changed_ = true;
}

void TColorConsole::PanelWrite(int x, int y, uint8_t attr, std::string_view text) {
  // PanelPut drops each character outside the panel, so text is cut on both sides: from x = -1 the
  // third character is the first to show.
  for (size_t i = 0; i < text.size(); ++i) PanelPut(x + static_cast<int>(i), y, attr, static_cast<uint8_t>(text[i]));
}

ConsoleCell TColorConsole::PanelCell(int x, int y) const {
  if (x < 1 || y < 1 || x > panelCols_ || y > panelRows_) return {0, 0};
  return panel_[static_cast<size_t>(y - 1) * panelCols_ + (x - 1)];
}

// ---- Screen as text ----

std::string TColorConsole::ScreenText(std::string_view sep) const {
  std::string s;
  for (int y = 1; y <= rows_; ++y) {
    if (y > 1) s += sep;
    s += GetRowText(y).view();
  }
  return s;
}

bool TColorConsole::CopyToClipboard() {
  std::string text = Cp437ToUtf8(ScreenText(""));
  backend_->SendClipboard(text);
  // The result tells only whether the file was written; the clipboard transfer reports nothing
  // back.
  return WriteTextFile(ClipboardFile, text, false, nullptr);
}

PrintResult TColorConsole::PrintScreen() {
  std::string text;
  for (int y = 1; y <= rows_; ++y) text += Cp437ToUtf8(GetRowText(y).view()) + "\n";
  // Any result other than kSpooled leads to the file instead.
  if (SpoolToPrinter(text, nullptr) == SpoolResult::kSpooled) return PrintResult::kPrinted;
  // The additional newline leaves a blank line after each screen, which separates the prints
  // gathered in the file.
  return WriteTextFile(PrintFile, text + "\n", true, nullptr) ? PrintResult::kSavedToFile : PrintResult::kFailed;
}

TColorConsole& LocalConsole() {
  // Built on first use and shared by all callers, so one caller's settings, such as KeyFilter or
  // LineBreak, hold for the others too.
  static TColorConsole console;
  return console;
}

}  // namespace korvix
