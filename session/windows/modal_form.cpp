/*
 * Runs the sysop's small dialogs, which can lie one over another on a stack of forms. ShowModal
 * pushes the form and pumps events in a loop; a key or the form's own timer calls Close, which
 * sets done_ and ends the loop. DrawModalOverlay asks the top form for its lines afresh at each
 * drawing, so a form changes its look by changing its state. The functions at the end build a form
 * as a local, run it and read its answer, which starts with a default in case the loop never ran.
 */
#include "session/windows/modal_form.h"

#include <algorithm>

#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "platform/clock.h"
#include "session/windows/main_window.h"

namespace korvix {

namespace {

// Open forms, the newest last. The pointers are not owned: a form must live until its ShowModal
// returns.
std::vector<ModalForm*> gStack;

constexpr uint8_t kFrameAttr = 0x1F;  // bright white on blue
constexpr uint8_t kTextAttr = 0x17;
constexpr uint8_t kCaptionAttr = 0x1E;

class YesNoForm final : public ModalForm {
 public:
  YesNoForm(const ShortString& caption, const ShortString& q) : caption_(caption), question_(q) {}
  std::vector<ShortString> Lines() override {
    return {caption_, "", question_, "", "        [Y]es          [N]o"};
  }
  bool OnKey(const ConsoleKey& key) override {
    if (key.kind != ConsoleKey::kChar) return true;
    uint8_t c = key.code;
    if (c == 'y' || c == 'Y' || c == 13) {
      answer = true;
      Close();
    } else if (c == 'n' || c == 'N' || c == 27) {
      answer = false;
      Close();
    }
    return true;
  }
  // Stays false when the window never ran or was ended with the program, so such a question counts
  // as No.
  bool answer = false;

 private:
  ShortString caption_, question_;
};

class YesNoCancelForm final : public ModalForm {
 public:
  YesNoCancelForm(const ShortString& caption, const ShortString& q) : caption_(caption), question_(q) {}
  std::vector<ShortString> Lines() override {
    return {caption_, "", question_, "", "   [Y]es      [N]o      [C]ancel"};
  }
  bool OnKey(const ConsoleKey& key) override {
    if (key.kind != ConsoleKey::kChar) return true;
    uint8_t c = key.code;
    // Letters are folded to upper case, 'y' (121) to 'Y' (89), and Esc becomes 'C', so the one
    // test below covers every key that answers.
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    if (c == 27) c = 'C';
    if (c == 'Y' || c == 'N' || c == 'C') {
      answer = c;
      Close();
    }
    return true;
  }
  uint8_t answer = 'N';

 private:
  ShortString caption_, question_;
};

class MessageForm final : public ModalForm {
 public:
  MessageForm(const ShortString& caption, const ShortString& text) : caption_(caption), text_(text) {}
  std::vector<ShortString> Lines() override { return {caption_, "", text_, "", "              [OK]"}; }
  bool OnKey(const ConsoleKey& key) override {
    if (key.kind == ConsoleKey::kChar && (key.code == 13 || key.code == 27 || key.code == ' ')) Close();
    return true;
  }

 private:
  ShortString caption_, text_;
};

class TimedMessageForm final : public ModalForm {
 public:
  TimedMessageForm(const ShortString& caption, const ShortString& text, uint32_t ms)
      : caption_(caption), text_(text), ms_(ms), start_(GetClock().MonotonicMs()) {}
  std::vector<ShortString> Lines() override { return {caption_, "", text_, ""}; }
  bool OnKey(const ConsoleKey&) override {
    Close();
    return true;
  }
  void OnIdle() override {
    // The time counts from construction, not from ShowModal. It is checked once a round of the
    // pump, so the window can stay a little longer than ms_.
    if (GetClock().MonotonicMs() - start_ >= ms_) Close();
  }

 private:
  ShortString caption_, text_;
  uint32_t ms_;
  uint64_t start_;
};

class InputBoxForm final : public ModalForm {
 public:
  InputBoxForm(const ShortString& caption, const ShortString& value, size_t maxLen)
      : caption_(caption), value_(value), maxLen_(maxLen) {}
  std::vector<ShortString> Lines() override {
    // The end of a long text shows, with the cursor mark after it.
    ShortString shown = value_;
    if (shown.size() > kShownWidth) shown = shown.substr(shown.size() - kShownWidth);
    return {caption_, "", ShortString("> ") + shown + "_", "", "   Enter  OK          Esc  Cancel"};
  }
  bool OnKey(const ConsoleKey& key) override {
    if (key.kind != ConsoleKey::kChar) return true;
    uint8_t c = key.code;
    if (c == 13) {
      accepted = true;
      Close();
    } else if (c == 27) {
      accepted = false;
      Close();
    } else if (c == 8 || c == 127) {
      if (!value_.empty()) value_.pop_back();
    } else if (c >= 32 && value_.size() < maxLen_) {
      value_.push_back(c);
    }
    RedrawMainWindow();
    return true;
  }
  // True from the start, so that a window that never ran hands the value back as accepted.
  bool accepted = true;
  const ShortString& value() const { return value_; }

 private:
  static constexpr size_t kShownWidth = 60;
  ShortString caption_, value_;
  size_t maxLen_;
};

// A window is taken off the stack however its run ends (a halt unwinds
// through it).
struct StackEntry {
  explicit StackEntry(ModalForm* f) : form(f) { gStack.push_back(f); }
  ~StackEntry() {
    // Removed by pointer, whatever stands on top. The redraw must come after it, so that the form
    // below, or the plain screen, is shown.
    gStack.erase(std::remove(gStack.begin(), gStack.end(), form), gStack.end());
    RedrawMainWindow();
  }
  ModalForm* form;
};

}  // namespace

ModalForm* TopModalForm() { return gStack.empty() ? nullptr : gStack.back(); }

void ModalForm::ShowModal() {
  // Cleared before the headless test, so a form can be shown again and Done() is false when the
  // window returns unshown.
  done_ = false;
  if (MainWindowHeadless()) return;
  StackEntry entry(this);
  RedrawMainWindow();
  while (!done_) {
    Hooks.PumpEvents(10);
    OnIdle();
    // A window is closed with the program (a signal, the end of the call).
    if (MainWindowHeadless()) break;
  }
}

void DrawModalOverlay(std::vector<ConsoleCell>& cells, int cols, int rows) {
  ModalForm* f = TopModalForm();
  if (!f) return;
  std::vector<ShortString> lines = f->Lines();
  if (lines.empty()) return;
  // Four cells are added to the longest line: an edge and a blank on each side. A question of 30
  // characters gives a width of 34, and on 80 columns left becomes 23.
  size_t width = 20;
  for (const ShortString& l : lines) width = std::max(width, l.size() + 4);
  width = std::min<size_t>(width, static_cast<size_t>(cols));
  int w = static_cast<int>(width);
  // The caption shares the top edge, so only the bottom edge adds a row. Five lines give a height
  // of 6: the caption, four text rows and the edge.
  int h = std::min(static_cast<int>(lines.size()) + 1, rows);
  int left = (cols - w) / 2, top = std::max(0, (rows - h) / 2);
  // Drops whatever falls outside the screen, so the drawing below needs no clipping of its own
  // when the box is larger than the console.
  auto put = [&](int x, int y, uint8_t ch, uint8_t attr) {
    if (x >= 0 && y >= 0 && x < cols && y < rows) cells[static_cast<size_t>(y) * cols + x] = {ch, attr};
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) put(left + x, top + y, ' ', kTextAttr);
  for (int x = 1; x < w - 1; ++x) {
    put(left + x, top, 0xCD, kFrameAttr);
    put(left + x, top + h - 1, 0xCD, kFrameAttr);
  }
  for (int y = 1; y < h - 1; ++y) {
    put(left, top + y, 0xBA, kFrameAttr);
    put(left + w - 1, top + y, 0xBA, kFrameAttr);
  }
  put(left, top, 0xC9, kFrameAttr);
  put(left + w - 1, top, 0xBB, kFrameAttr);
  put(left, top + h - 1, 0xC8, kFrameAttr);
  put(left + w - 1, top + h - 1, 0xBC, kFrameAttr);
  // The caption sits in the top edge.
  const ShortString& cap = lines[0];
  // The 2 is for the blank on each side of the caption. With w 34 and a caption of 10, it starts
  // 11 cells in and leaves 11 on the right.
  int cx = left + (w - static_cast<int>(cap.size()) - 2) / 2;
  put(cx, top, ' ', kCaptionAttr);
  for (size_t i = 0; i < cap.size(); ++i) put(cx + 1 + static_cast<int>(i), top, cap[i], kCaptionAttr);
  put(cx + 1 + static_cast<int>(cap.size()), top, ' ', kCaptionAttr);
  for (size_t li = 1; li < lines.size() && static_cast<int>(li) < h - 1; ++li)
    for (size_t i = 0; i < lines[li].size() && static_cast<int>(i) < w - 4; ++i)
      put(left + 2 + static_cast<int>(i), top + static_cast<int>(li), lines[li][i], kTextAttr);
}

bool AskYesNoWindow(const ShortString& caption, const ShortString& question) {
  YesNoForm f(caption, question);
  f.ShowModal();
  return f.answer;
}

uint8_t AskYesNoCancelWindow(const ShortString& caption, const ShortString& question) {
  YesNoCancelForm f(caption, question);
  f.ShowModal();
  return f.answer;
}

void MessageWindow(const ShortString& caption, const ShortString& text) {
  MessageForm f(caption, text);
  f.ShowModal();
}

void TimedMessageWindow(const ShortString& caption, const ShortString& text, uint32_t ms) {
  TimedMessageForm f(caption, text, ms);
  f.ShowModal();
}

bool InputBoxWindow(const ShortString& caption, ShortString& value, size_t maxLen) {
  InputBoxForm f(caption, value, maxLen);
  f.ShowModal();
  if (f.accepted) value = f.value();
  return f.accepted;
}

}  // namespace korvix
