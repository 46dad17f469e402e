#include "messaging/fullscreen_editor.h"

#include <algorithm>
#include <vector>

#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "session/screen_script.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace korvix {

bool FsedInsertMode = true;

namespace {

constexpr uint8_t kCtrlA = 1, kCtrlB = 2, kCtrlC = 3, kCtrlD = 4, kCtrlE = 5, kCtrlF = 6, kCtrlG = 7, kCtrlH = 8,
                  kCtrlI = 9, kCtrlJ = 10, kCtrlK = 11, kCtrlL = 12, kCr = 13, kCtrlO = 15, kCtrlP = 16, kCtrlQ = 17,
                  kCtrlR = 18, kCtrlS = 19, kCtrlT = 20, kCtrlV = 22, kCtrlW = 23, kCtrlX = 24, kCtrlY = 25,
                  kCtrlZ = 26, kEsc = 27, kDel = 127;

// The editor writes its own echo: it never tests the pause and stop keys,
// which would take the caller's typing for an order to stop the output.
void Macro(const ShortString& s) { InOutObj->Write(s, Trust::System, false, CharSet()); }
void Text(const ShortString& s) { InOutObj->Write(s, Trust::Literal, false, CharSet()); }

bool IsDelim(uint8_t c) { return WordDelims.contains(c); }
int TrimmedLen(const ShortString& s) { return static_cast<int>(TrimTrailBlanks(s).size()); }

enum class Leave { Stay, Save, Abort };

class FsedSession {
 public:
  FsedSession(StringArrayObj& text, const StringArrayObj& quote, const FsedHeader& header)
      : edit_(text), quote_(quote), header_(header) {}

  bool Run(bool quoting) {
    quoting_ = quoting;
    InOutObj->ClrScr();
    left_ = 1;
    right_ = 80;
    top_ = 4;
    bottom_ = 20;
    col_ = 1;
    row_ = 4;
    line_ = 1;
    quoteMode_ = readOnly_ = false;
    ShowHeader();
    ShowFooter();
    RedrawWindow();
    const bool save = Loop();
    if (quoteMode_) LeaveQuoteMode();
    return save;
  }

  // ---- Text access (the list shown) ----
  int32_t MaxLine() const { return readOnly_ ? std::min(quote_.Count, kFsedQuoteLines) : std::min(edit_.Count, kFsedLines); }
  ShortString Get(int32_t n) const {
    const StringArrayObj& l = readOnly_ ? quote_ : edit_;
    return n >= 1 && n <= l.Count ? l.Get(n) : ShortString();
  }
  void Put(int32_t n, const ShortString& s) {
    if (n >= 1 && n <= edit_.Count && n <= kFsedLines) edit_.Put(n, s);
  }

  // Lines from Current + 1 move down (the last is lost); Text becomes
  // line Current + 1.
  void InsertLineAfter(int32_t current, const ShortString& s) {
    const int32_t max = std::min(edit_.Count, kFsedLines);
    if (current >= max) return;
    for (int32_t n = max; n > current + 1; --n) Put(n, Get(n - 1));
    Put(current + 1, s);
  }
  void DeleteLine(int32_t n) {
    const int32_t max = std::min(edit_.Count, kFsedLines);
    for (int32_t k = n; k < max; ++k) Put(k, Get(k + 1));
    Put(max, ShortString());
  }

  // ---- Drawing ----
  void Goto(int c, int r) { Macro("`G" + NumToStr(c) + "," + NumToStr(r) + ":"); }
  void DrawLine(int row, const ShortString& s) {
    Goto(1, row);
    Text(s);
    Macro("`E:");
    InOutObj->SetLineCount(1);
  }
  void RedrawWindow() {
    Macro("`A" + NumToStr(quoteMode_ && readOnly_ ? quoteColor_ : editColor_) + ":");
    int32_t first = line_ - (row_ - top_);
    if (first < 1) first = 1;
    for (int r = top_; r <= bottom_; ++r) DrawLine(r, Get(first + (r - top_)));
    sentCol_ = sentRow_ = -1;
  }
  void ShowHeader() {
    std::vector<ShortString> v(8);
    v[1] = header_.From;
    v[2] = header_.To;
    v[3] = header_.Subject;
    v[4] = NumToStr(header_.MsgNumber);
    v[5] = header_.AreaName;
    v[6] = header_.Private ? "YES" : "NO";
    v[7] = FsedInsertMode ? "YES" : "NO";
    RunScript("EDITHDR /N", v);
    FlushOutBlock();
    editColor_ = LocalTextAttr();
    top_ = InOutObj->WhereY();
  }
  void ShowFooter() {
    RunScript("EDITFTR /N", {});
    bottom_ = std::max<int>(InOutObj->WhereY(), top_);
  }
  void RedrawAll() {
    ShowHeader();
    ShowFooter();
    RedrawWindow();
    UpdateCursor(true);
  }
  static bool RunScript(const ShortString& name, const std::vector<ShortString>& vars) {
    ShortString result;
    return ScreenScripts.RunScreenScript && ScreenScripts.RunScreenScript(name, vars, ScreenRecordHook(), result);
  }
  static ShortString RunScriptResult(const ShortString& name) {
    ShortString result;
    if (!ScreenScripts.RunScreenScript || !ScreenScripts.RunScreenScript(name, {}, ScreenRecordHook(), result))
      return ShortString();
    return UpCaseStr(TrimBlanks(result));
  }

  // Keeps the row on the current line's place in the window: the first
  // line shown is never above line 1.
  void KeepRowOnLine() {
    if (row_ - top_ > line_ - 1) row_ = top_ + line_ - 1;
  }
  void UpdateCursor(bool force) {
    col_ = std::clamp(col_, left_, right_);
    KeepRowOnLine();
    if (row_ < top_) {
      row_ = top_;
      RedrawWindow();
    } else if (row_ > bottom_) {
      row_ = bottom_;
      RedrawWindow();
    }
    bool moved = false;
    if (col_ != sentCol_ || force) {
      Macro("`X" + NumToStr(col_) + ":");
      moved = true;
    }
    if (row_ != sentRow_ || force) {
      Macro("`Y" + NumToStr(row_) + ":");
      moved = true;
    }
    sentCol_ = col_;
    sentRow_ = row_;
    if (moved) InputObj->UpdateScreen();
  }

  // ---- Moving ----
  void LineUp() {
    if (line_ > 1) {
      --line_;
      --row_;
    }
  }
  void LineDown() {
    if (line_ < MaxLine()) {
      ++line_;
      ++row_;
    }
  }
  void ToEndOfPrevious() {
    if (line_ <= 1) return;
    LineUp();
    col_ = TrimmedLen(Get(line_)) + 1;
  }
  void Right() {
    if (col_ < right_) {
      ++col_;
    } else if (line_ < MaxLine()) {
      col_ = 1;
      LineDown();
    }
  }
  void Left() {
    if (col_ > 1)
      --col_;
    else
      ToEndOfPrevious();
  }
  void WordLeft() {
    if (col_ <= 1) {
      ToEndOfPrevious();
      return;
    }
    const ShortString s = Get(line_);
    int i = std::min<int>(col_ - 2, static_cast<int>(s.size()));
    while (i >= 1 && !IsDelim(s[static_cast<size_t>(i - 1)])) --i;
    col_ = i >= 1 ? i + 1 : 1;
  }
  void WordRight() {
    const ShortString s = Get(line_);
    const int len = static_cast<int>(s.size());
    if (col_ > len) return;
    if (col_ == len) {
      if (line_ < MaxLine()) {
        col_ = 1;
        LineDown();
      }
      return;
    }
    int i = col_;
    while (i <= len && !IsDelim(s[static_cast<size_t>(i - 1)])) ++i;
    col_ = i <= len ? std::min(i + 1, len) : len;
  }
  void PageDown() {
    const int h = bottom_ - top_;
    line_ = std::min(line_ + h, MaxLine());
    row_ += h;
  }
  void PageUp() {
    const int h = bottom_ - top_;
    line_ = std::max(line_ - h, 1);
    row_ -= h;
  }

  // ---- Changing the text ----
  void RewriteRowFrom(int col) {
    const ShortString s = Get(line_);
    Macro("`X" + NumToStr(col) + ":");
    if (col <= static_cast<int>(s.size())) Text(s.Copy(col, 255));
    Macro("`E:");
    sentCol_ = -1;
  }

  // The line's last word and where it starts (1-based); 0 for a line of
  // one word or none.
  static int LastWordStart(const ShortString& s) {
    if (WordCount(s) <= 1) return 0;
    int end = TrimmedLen(s);
    int i = end;
    while (i >= 1 && !IsDelim(s[static_cast<size_t>(i - 1)])) --i;
    return i + 1;
  }

  // A wrapped word goes before the next line's text, a blank between,
  // when there is room for both; else onto a new line of its own.
  void MoveToNextLine(const ShortString& moved) {
    const ShortString next = Get(line_ + 1);
    if (TrimBlanks(next).empty())
      Put(line_ + 1, moved);
    else if (TrimmedLen(next) + static_cast<int>(moved.size()) + 1 < right_)
      Put(line_ + 1, moved + " " + TrimLeadBlanks(next));
    else
      InsertLineAfter(line_, moved);
  }

  void TypeChar(uint8_t ch) {
    if (ch == 0 || ch == 255 || readOnly_) return;
    ShortString s = Get(line_);
    if (!FsedInsertMode) {
      if (col_ > right_ - 1) {
        if (line_ >= MaxLine()) return;
        col_ = 1;
        LineDown();
        s = Get(line_);
      }
      if (static_cast<int>(s.size()) < col_) s.resize(static_cast<size_t>(col_ - 1), ' ');
      if (static_cast<int>(s.size()) >= col_)
        s[static_cast<size_t>(col_ - 1)] = ch;
      else
        s.push_back(ch);
      Put(line_, s);
      RewriteRowFrom(col_);
      ++col_;
      return;
    }
    const int len = TrimmedLen(s);
    if (len < right_ - 1) {
      if (static_cast<int>(s.size()) < col_ - 1) s.resize(static_cast<size_t>(col_ - 1), ' ');
      s.Insert(ShortString(1, ch), col_);
      Put(line_, s);
      RewriteRowFrom(col_);
      ++col_;
      return;
    }
    // The line is full: its last word goes to the next line.
    if (line_ >= MaxLine()) return;
    const ShortString full = TrimTrailBlanks(s);
    const int start = LastWordStart(full);
    ShortString rest = start ? full.Copy(1, start - 1) : full;
    ShortString word = start ? full.Copy(start, 255) : ShortString();
    if (col_ > len) {
      const ShortString moved = word + ShortString(1, ch);
      Put(line_, rest);
      MoveToNextLine(moved);
      LineDown();
      col_ = static_cast<int>(moved.size()) + 1;
    } else if (start == 0) {
      return;  // one word fills the line: nothing fits
    } else if (col_ < start) {
      rest.Insert(ShortString(1, ch), col_);
      Put(line_, rest);
      MoveToNextLine(word);
      ++col_;
    } else {
      // The cursor is in the last word: the word takes the character along.
      word.Insert(ShortString(1, ch), col_ - start + 1);
      Put(line_, rest);
      MoveToNextLine(word);
      const int at = col_ - start + 2;
      LineDown();
      col_ = at;
    }
    RedrawWindow();
  }

  void Enter() {
    if (readOnly_) {
      CopyQuoteLine();
      return;
    }
    if (line_ >= MaxLine()) return;
    if (FsedInsertMode) {
      ShortString s = Get(line_);
      ShortString tail = col_ <= static_cast<int>(s.size()) ? s.Copy(col_, 255) : ShortString();
      if (TrimBlanks(tail).empty()) tail.clear();
      if (col_ <= static_cast<int>(s.size())) s.resize(static_cast<size_t>(col_ - 1));
      Put(line_, s);
      InsertLineAfter(line_, tail);
    }
    col_ = 1;
    LineDown();
    RedrawWindow();
  }

  // Takes the leading words of line N onto the end of line N - 1.
  void JoinWords(int32_t n) {
    ShortString prev = Get(n - 1);
    ShortString s = Get(n);
    const int prevLen = static_cast<int>(prev.size());
    int taken = 0;
    const int len = static_cast<int>(s.size());
    while (taken < len) {
      int end = taken;
      while (end < len && !IsDelim(s[static_cast<size_t>(end)])) ++end;
      const bool last = end >= len;
      if (end < len) ++end;  // the delimiter that ends the word
      const int total = prevLen + end;
      if (total >= 80) break;
      if (!last && total > 78) break;
      taken = end;
    }
    Put(n - 1, prev + s.Copy(1, taken));
    Put(n, s.Copy(taken + 1, 255));
  }

  void Backspace() {
    if (readOnly_) return;
    if (col_ > 1) {
      ShortString s = Get(line_);
      if (col_ - 1 <= static_cast<int>(s.size())) {
        s.Delete(col_ - 1, 1);
        Put(line_, s);
      }
      --col_;
      Macro("`X1:`E:");
      Text(s);
      sentCol_ = -1;
      return;
    }
    if (line_ <= 1) return;
    const ShortString prev = Get(line_ - 1);
    const ShortString s = Get(line_);
    int newCol;
    if (!s.empty()) {
      newCol = TrimmedLen(prev) + 1;
      JoinWords(line_);
      if (Get(line_).empty()) DeleteLine(line_);
    } else {
      newCol = static_cast<int>(prev.size()) + 1;
      DeleteLine(line_);
    }
    LineUp();
    col_ = std::min(newCol, right_);
    RedrawWindow();
  }

  void DeleteUnderCursor() {
    if (readOnly_) return;
    ShortString s = Get(line_);
    if (col_ > static_cast<int>(s.size())) return;
    s.Delete(col_, 1);
    Put(line_, s);
    RewriteRowFrom(col_);
  }

  void DeleteCurrentLine() {
    if (readOnly_) return;
    DeleteLine(line_);
    col_ = 1;
    RedrawWindow();
  }

  void DeleteFirstWord() {
    if (readOnly_) return;
    ShortString s = Get(line_);
    if (s.empty()) return;
    if (s.front() == ' ') {
      s = TrimLeadBlanks(s);
    } else {
      int i = 0;
      while (i < static_cast<int>(s.size()) && !IsDelim(s[static_cast<size_t>(i)])) ++i;
      s = s.Copy(i + 1, 255);
    }
    Put(line_, s);
    RedrawWindow();
  }

  void CentreLine() {
    if (readOnly_) return;
    Put(line_, CenterJustify(TrimBlanks(Get(line_)), right_ - left_, false));
    RedrawWindow();
  }

  // ---- The quote window ----
  void EnterQuoteMode() {
    savedTop_ = top_;
    savedBottom_ = bottom_;
    savedCol_ = col_;
    savedRow_ = row_;
    savedLine_ = line_;
    insertAfter_ = line_ - 1;
    quoteMode_ = readOnly_ = true;
    line_ = 1;
    col_ = 1;
    top_ = std::max(1, bottom_ - 7);
    row_ = top_;
    RunScript("EDITQTO " + NumToStr(top_ - 1) + " /N", {});
    quoteColor_ = LocalTextAttr();
    RedrawWindow();
  }

  void CopyQuoteLine() {
    const ShortString q = Get(line_);
    const int quoteTop = top_, quoteBottom = bottom_, quoteRow = row_;
    const int32_t quoteLine = line_;
    // The edit window above the quote window.
    readOnly_ = false;
    top_ = savedTop_;
    bottom_ = std::max(savedTop_, quoteTop - 2);
    InsertLineAfter(insertAfter_, q);
    if (insertAfter_ < std::min(edit_.Count, kFsedLines)) ++insertAfter_;
    line_ = insertAfter_;
    row_ = std::clamp(savedRow_ + (insertAfter_ - savedLine_), top_, bottom_);
    KeepRowOnLine();
    RedrawWindow();
    // Back in the quote window, one line on.
    readOnly_ = true;
    top_ = quoteTop;
    bottom_ = quoteBottom;
    line_ = quoteLine;
    row_ = quoteRow;
    LineDown();
    if (row_ > bottom_) {
      row_ = bottom_;
      RedrawWindow();
    } else {
      Macro("`A" + NumToStr(quoteColor_) + ":");
    }
    sentCol_ = sentRow_ = -1;
  }

  void LeaveQuoteMode() {
    quoteMode_ = readOnly_ = false;
    top_ = savedTop_;
    bottom_ = savedBottom_;
    col_ = savedCol_;
    row_ = savedRow_;
    line_ = savedLine_;
    Macro("`A" + NumToStr(editColor_) + ":");
    RedrawAll();
  }

  Leave Menu() {
    const ShortString answer = RunScriptResult("EDITMNU /N");
    sentCol_ = sentRow_ = -1;
    if (answer == "ABORT") return Leave::Abort;
    if (answer == "SAVE") return Leave::Save;
    if (answer == "HELP") {
      RunScript("EDITHLP /N", {});
      RedrawAll();
    }
    return Leave::Stay;
  }

  Leave Key(uint8_t key) {
    if (key == '/' && !readOnly_ && TrimBlanks(Get(line_)).empty()) return Menu();
    switch (key) {
      case kEsc:
        switch (ReadAnsiCursorKey()) {
          case 'A': LineUp(); break;
          case 'B': LineDown(); break;
          case 'C': Right(); break;
          case 'D': Left(); break;
          case 'H': col_ = 1; break;
          case 'K': col_ = TrimmedLen(Get(line_)) + 1; break;
          case kEsc: return Menu();
          default: break;
        }
        return Leave::Stay;
      case kCtrlA: WordLeft(); break;
      case kCtrlB:
      case kCtrlJ: CentreLine(); break;
      case kCtrlC: PageDown(); break;
      case kCtrlD: Right(); break;
      case kCtrlE: LineUp(); break;
      case kCtrlF: WordRight(); break;
      case kCtrlG: DeleteUnderCursor(); break;
      case kCtrlH:
      case kDel: Backspace(); break;
      case kCtrlI:
        for (int i = 0; i < 6; ++i) TypeChar(' ');
        break;
      case kCtrlK: break;
      case kCtrlL: RedrawAll(); break;
      case kCr: Enter(); break;
      case kCtrlO: return Menu();
      case kCtrlP: col_ = TrimmedLen(Get(line_)) + 1; break;
      case kCtrlQ:
        if (!quoting_) break;
        if (quoteMode_)
          LeaveQuoteMode();
        else
          EnterQuoteMode();
        break;
      case kCtrlR: PageUp(); break;
      case kCtrlS: Left(); break;
      case kCtrlT: DeleteFirstWord(); break;
      case kCtrlV:
        FsedInsertMode = !FsedInsertMode;
        ShowHeader();
        if (InputObj->KeyPressed()) InputObj->ReadKey();
        sentCol_ = sentRow_ = -1;
        break;
      case kCtrlW: col_ = 1; break;
      case kCtrlX: LineDown(); break;
      case kCtrlY: DeleteCurrentLine(); break;
      case kCtrlZ: return Leave::Save;
      default: TypeChar(key); break;
    }
    return Leave::Stay;
  }

  bool Loop() {
    for (;;) {
      UpdateCursor(false);
      const uint8_t key = InputObj->ReadKey();
      if (SessionEnded) return false;
      const Leave l = Key(key);
      if (l != Leave::Stay) return l == Leave::Save;
    }
  }

  // For the result: the last line that holds text.
  int32_t LastTextLine() const {
    for (int32_t n = std::min(edit_.Count, kFsedLines); n >= 1; --n)
      if (!TrimBlanks(edit_.Get(n)).empty()) return n;
    return 0;
  }

 private:
  StringArrayObj& edit_;
  const StringArrayObj& quote_;
  FsedHeader header_;
  bool quoting_ = false;
  int left_ = 1, right_ = 80, top_ = 4, bottom_ = 20;
  int col_ = 1, row_ = 4, sentCol_ = -1, sentRow_ = -1;
  int32_t line_ = 1;
  bool quoteMode_ = false, readOnly_ = false;
  int savedTop_ = 4, savedBottom_ = 20, savedCol_ = 1, savedRow_ = 4;
  int32_t savedLine_ = 1, insertAfter_ = 0;
  uint8_t editColor_ = 7, quoteColor_ = 7;
};

}  // namespace

int32_t FsedEdit(StringArrayObj& text, const StringArrayObj& quote, bool quoting, const FsedHeader& header) {
  FsedSession s(text, quote, header);
  const bool save = s.Run(quoting);
  if (!save) return -1;
  return s.LastTextLine();
}

}  // namespace korvix
