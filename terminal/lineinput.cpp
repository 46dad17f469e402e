#include "terminal/lineinput.h"

#include <algorithm>

#include "foundation/config.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "terminal/config_texts.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/stdout_device.h"

namespace korvix {

namespace {

constexpr uint8_t kBs = 8, kCr = 13, kEsc = 27, kCtrlY = 25, kDel = 127;
// Scrolling keeps this many columns of context at the edge.
constexpr int kScrollMargin = 5;

bool IsNameBreak(uint8_t c) { return c == ' ' || c == ',' || c == '-' || c == '.'; }

// The editor's state and drawing.  Everything the caller typed is written
// literally; only the editor's own column macros act.
class LineEditor {
 public:
  LineEditor(ShortString& buf, uint8_t maxLen, uint8_t fieldLen, bool loginMode, bool showField, bool autoReturn,
             uint8_t fillChar, bool passwordMode, bool capitalize, const CharSet& allowed)
      : buf_(buf),
        maxLen_(maxLen),
        loginMode_(loginMode),
        showField_(showField),
        autoReturn_(autoReturn),
        fill_(fillChar),
        passwordMode_(passwordMode),
        capitalize_(capitalize),
        allowed_(allowed) {
    const ConfigRecord& cfg = Cfg();
    ShortString mask = cfg.InputFillChar.get();
    hasMask_ = !mask.empty();
    mask_ = hasMask_ ? mask[0] : '*';
    if (loginMode_) {
      allowed_.add('*');
      allowed_.add('_');
    }
    echo_ = !(passwordMode_ && !hasMask_);
    start_ = InOutObj->WhereX();
    width_ = std::max(1, std::min<int>(fieldLen, 78 - (start_ - 1)));
    fieldColors_ = cfg.InputFieldFg != 0 || cfg.InputFieldBg != 0;
  }

  void Run() {
    if (showField_ && echo_) DrawEmptyField();
    cursor_ = static_cast<int>(buf_.size()) + 1;
    offset_ = 0;
    MoveToCursor();
    for (;;) {
      KeepCursorInText();
      if (echo_) MoveToCursor();
      InputObj->UpdateScreen();
      // The read sends what is held before it waits; the echo of keys
      // typed ahead goes out together with the next wait.
      uint8_t key = InputObj->ReadKey();
      if (!Hooks.CheckSession() || SessionEnded) return;
      if (key == kBs || key == kDel) {
        Backspace();
      } else if (key == kCtrlY) {
        ClearAll();
      } else if (key == kEsc) {
        CursorKey(ReadAnsiCursorKey());
      } else if (key == kCr) {
        return;
      } else if (allowed_.contains(key) && buf_.size() < maxLen_) {
        Insert(key);
      }
      if (loginMode_ && UpCaseStr(buf_).Pos(ShortString("**EMSI_")) != 0) return;
      if (autoReturn_ && buf_.size() >= maxLen_) return;
    }
  }

 private:
  int Len() const { return static_cast<int>(buf_.size()); }

  // The character as the caller's screen shows it: the mask in password
  // mode, and in login mode for everything after the first ";" (the
  // password typed along with the name).
  uint8_t EchoForm(int pos /* 1-based in buf */) const {
    if (passwordMode_) return mask_;
    if (loginMode_) {
      int semi = buf_.Pos(static_cast<uint8_t>(';'));
      if (semi != 0 && pos > semi) return mask_;
    }
    return buf_[static_cast<size_t>(pos - 1)];
  }

  // What the editor writes is the echo of the caller's own typing: it never
  // tests the pause and stop keys, which would take keys typed ahead (a "p"
  // or an "s" of the line itself) as an order to pause or stop the output
  // and throw the rest of the line away.  The session check still runs.
  void Macro(const ShortString& s) { InOutObj->Write(s, Trust::System, false, CharSet()); }
  void Text(const ShortString& s) { InOutObj->Write(s, Trust::Literal, false, CharSet()); }

  void GotoColumn(int col) {
    ShortString m("`X");
    m += NumToStr(std::clamp(col, 1, 80));
    m += ":";
    Macro(m);
  }
  void MoveToCursor() {
    if (!echo_) return;
    int target = start_ + cursor_ - 1;
    int cur = InOutObj->WhereX();
    if (target > cur && (AvatarOn || !AnsiOn) && cur >= start_) {
      // Without ANSI a move to the right is made of blanks, which would wipe
      // the characters passed over: write those characters again instead.
      ShortString s;
      for (int col = cur - start_ + 1; col < cursor_; ++col) {
        int pos = offset_ + col;
        s.push_back(pos <= Len() ? EchoForm(pos) : fill_);
      }
      Text(s);
      return;
    }
    GotoColumn(target);
  }

  void DrawEmptyField() {
    GotoColumn(start_);
    Text(RepeatChar(fill_, width_));
    Text(RepeatChar(kBs, width_));
  }

  // The visible part of the buffer from field column From to the end of the
  // field, padded with the fill character.
  void RedrawFrom(int from) {
    if (!echo_) return;
    GotoColumn(start_ + from - 1);
    ShortString s;
    for (int col = from; col <= width_; ++col) {
      int pos = offset_ + col;
      s.push_back(pos <= Len() ? EchoForm(pos) : fill_);
    }
    Text(s);
  }

  void KeepCursorInText() {
    if (cursor_ + offset_ > Len() + 1) cursor_ = Len() + 1 - offset_;
    if (cursor_ > width_ + 1) {
      offset_ += cursor_ - kScrollMargin;
      cursor_ = kScrollMargin;
      RedrawFrom(1);
    } else if (cursor_ < 1) {
      if (offset_ == 0) {
        cursor_ = 1;
      } else {
        offset_ = std::max(0, offset_ - (width_ - kScrollMargin));
        cursor_ = std::max(1, width_ - kScrollMargin);
        RedrawFrom(1);
      }
    }
  }

  void Backspace() {
    int pos = cursor_ + offset_ - 1;  // the character left of the cursor
    if (buf_.empty() || pos < 1) return;
    bool atEnd = pos == Len();
    buf_.Delete(pos, 1);
    --cursor_;
    if (!echo_) return;
    if (atEnd) {
      ShortString s;
      s.push_back(kBs);
      s.push_back(fill_);
      s.push_back(kBs);
      Text(s);
    } else if (cursor_ >= 1) {
      RedrawFrom(cursor_);
    }
  }

  void ClearAll() {
    if (buf_.empty()) return;
    buf_.clear();
    cursor_ = 1;
    offset_ = 0;
    if (!echo_) return;
    const ConfigRecord& cfg = Cfg();
    if (fieldColors_) Macro(ColorMacros(cfg.InputFieldFg, cfg.InputFieldBg));
    DrawEmptyField();
  }

  void CursorKey(uint8_t k) {
    switch (k) {
      case 'C':
        ++cursor_;
        break;
      case 'D':
        --cursor_;
        break;
      case 'H':
        offset_ = 0;
        cursor_ = 1;
        RedrawFrom(1);
        break;
      case 'K':
        cursor_ = Len() - offset_ + 1;
        break;
      default:
        break;
    }
  }

  uint8_t CapitalizeChar(uint8_t c) const {
    if (buf_.empty() || IsNameBreak(buf_.back())) return UpCaseChar(c);
    // After "Mc" and "Mac" the next letter keeps the case it was typed in
    // (McDonald, MacLeod); the c must be a small one.
    ShortString up = UpCaseStr(buf_);
    bool endsMc = up.size() >= 2 && up.substr(up.size() - 2) == "MC";
    bool endsMac = up.size() >= 3 && up.substr(up.size() - 3) == "MAC";
    if ((endsMc || endsMac) && buf_.back() == 'c') return c;
    return LoCaseChar(c);
  }

  void Insert(uint8_t c) {
    if (capitalize_) c = CapitalizeChar(c);
    int pos = cursor_ + offset_;
    bool atEnd = pos == Len() + 1;
    buf_.Insert(ShortString(1, c), pos);
    ++cursor_;
    if (!echo_) return;
    // A character that takes the cursor past the field is shown by the
    // scroll that follows, not written beyond the field's edge.
    if (cursor_ > width_ + 1) return;
    if (atEnd) {
      Text(ShortString(1, EchoForm(pos)));
    } else {
      RedrawFrom(cursor_ - 1);
    }
  }

  ShortString& buf_;
  uint8_t maxLen_;
  bool loginMode_, showField_, autoReturn_;
  uint8_t fill_;
  bool passwordMode_, capitalize_;
  CharSet allowed_;
  bool hasMask_ = false;
  uint8_t mask_ = '*';
  bool echo_ = true;
  bool fieldColors_ = false;
  int start_ = 1;
  int width_ = 1;
  int cursor_ = 1;
  int offset_ = 0;
};

}  // namespace

CharSet PrintableChars() {
  CharSet s;
  for (int c = ' '; c <= 254; ++c) s.add(static_cast<uint8_t>(c));
  return s;
}

void EditInputLine(ShortString& buf, uint8_t maxLen, uint8_t fieldLen, bool loginMode, bool showField,
                   bool autoReturn, uint8_t fillChar, bool passwordMode, bool capitalize,
                   const CharSet& allowedChars) {
  LineEditor editor(buf, maxLen, fieldLen, loginMode, showField, autoReturn, fillChar, passwordMode, capitalize,
                    allowedChars);
  editor.Run();
}

void InputString(ShortString& buf, uint8_t maxLen, uint8_t fieldLen, bool loginMode, bool autoReturn,
                 bool passwordMode, bool capitalize, const CharSet& allowedChars) {
  const ConfigRecord& cfg = Cfg();
  if (cfg.InputFieldFg != 0 || cfg.InputFieldBg != 0)
    StdOut.Write(Trust::System, ColorMacros(cfg.InputFieldFg, cfg.InputFieldBg).view());
  bool showField = cfg.InputFieldBg != 0 && (AnsiOn || AvatarOn);
  EditInputLine(buf, maxLen, fieldLen, loginMode, showField, autoReturn, ' ', passwordMode, capitalize, allowedChars);
  StdOut.Write(Trust::System, ColorMacros(cfg.NormalFg, cfg.NormalBg).view());
}

void PromptString(ShortString& buf, uint8_t maxLen, const ShortString& prompt, uint8_t minLen,
                  const CharSet& allowedChars, uint8_t bg, uint8_t fg, bool extraLine, bool capitalize,
                  uint8_t fieldLen) {
  for (;;) {
    buf.clear();
    StdOut.Write(Trust::System, ColorMacros(fg, bg).view());
    StdOut.Write(Trust::System, prompt.view());
    InputString(buf, maxLen, fieldLen, false, false, false, capitalize, allowedChars);
    StdOut.WriteLn();
    if (extraLine) StdOut.WriteLn();
    if (buf.size() < minLen) buf.clear();
    if (!buf.empty() || SessionEnded) return;
  }
}

void PromptNumber(int32_t& value, const ShortString& prompt, int32_t min, int32_t defaultValue, int32_t max) {
  int width = static_cast<int>(std::max(NumToStr(min).size(), NumToStr(max).size()));
  CharSet digits = CharSet::Of("0123456789");
  ShortString answer;
  for (;;) {
    StdOut.Write(Trust::System, "`A2:");
    StdOut.Write(Trust::System, prompt.view());
    answer.clear();
    InputString(answer, static_cast<uint8_t>(width), static_cast<uint8_t>(width), false, false, false, false, digits);
    StdOut.WriteLn();
    if (answer.empty() || SessionEnded) break;
    if (InRange(StrToNum(answer), min, max)) break;
    ShortString msg = Prompt(59);
    msg += " ";
    msg += NumToStr(min);
    msg += "-";
    msg += NumToStr(max);
    StdOut.WriteLn();
    StdOut.WriteLn(Trust::System, msg.view());
  }
  value = answer.empty() ? defaultValue : StrToNum(answer);
}

}  // namespace korvix
