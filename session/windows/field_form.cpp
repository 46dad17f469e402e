/*
 * Shows a form of labelled fields as text rows and edits it by keyboard. The factory functions
 * build the fields, Lines draws them with the buttons and the current field's hint, and OnKey
 * moves between fields, runs a button or callback, or hands the key to EditField. Typing changes
 * only the FormField itself, and a number's limits are applied when Number reads it, not while it
 * is typed.
 */
#include "session/windows/field_form.h"

#include <algorithm>

#include "foundation/strings.h"
#include "session/windows/main_window.h"

namespace korvix {

namespace {

// The longest label ("Full screen editor") and a blank after it.
constexpr int kLabelWidth = 19;
// A text longer than this shows its end.
constexpr size_t kShownWidth = 50;
constexpr uint8_t kBs = 8, kTab = 9, kCr = 13, kEsc = 27, kDel = 127;

// The box is as wide as MaxLen, kept between 1 and 50. A text of 60 characters with MaxLen 80 is
// shown from index 10 on, so the end, where typing and deleting happen, stays visible.
ShortString ShownText(const ShortString& text, size_t maxLen) {
  size_t width = std::min(std::max<size_t>(maxLen, 1), kShownWidth);
  ShortString s = text.size() > width ? text.substr(text.size() - width) : text;
  return ShortString("[") + PadRight(s, static_cast<int>(width)) + "]";
}

// A password appears as one star per character, and a choice without a valid index as "-". Flags
// are drawn from the lowest bit up to match the keys 1 to 8: Bits 5 gives "X-X-----".
ShortString ShownValue(const FormField& f) {
  switch (f.Type) {
    case FormField::kText: return ShownText(f.Text, f.MaxLen);
    case FormField::kNumber: return ShownText(f.Text, f.MaxLen);
    case FormField::kPassword: return ShownText(DupChar('*', static_cast<int>(f.Text.size())), f.MaxLen);
    case FormField::kReadOnly: return f.Text;
    case FormField::kCheck: return f.Checked ? "[x]" : "[ ]";
    case FormField::kChoice:
      return ShortString("< ") +
             (f.Choice >= 0 && f.Choice < static_cast<int>(f.Choices.size()) ? f.Choices[f.Choice] : ShortString("-")) +
             " >";
    case FormField::kFlags: {
      ShortString s("[");
      for (int i = 0; i < 8; ++i) s.push_back((f.Bits >> i) & 1 ? 'X' : '-');
      return s + "]  1-8";
    }
  }
  return "";
}

}  // namespace

FormField FormField::TextField(const ShortString& label, const ShortString& value, size_t maxLen) {
  FormField f;
  f.Label = label;
  f.Type = kText;
  f.Text = value.substr(0, maxLen);
  // Taken after the cut to maxLen, so a value that was too long does not differ from Text before
  // the user has edited it.
  f.Original = f.Text;
  f.MaxLen = maxLen;
  return f;
}

FormField FormField::NumberField(const ShortString& label, int64_t value, int64_t min, int64_t max) {
  FormField f;
  f.Label = label;
  f.Type = kNumber;
  f.Min = min;
  f.Max = max;
  f.Text = ShortString(std::to_string(value));
  // Room for the longer of the two limits as printed: -100 to 50 allows four characters, sign
  // included.
  f.MaxLen = std::max(std::to_string(max).size(), std::to_string(min).size());
  f.Original = f.Text;
  return f;
}

FormField FormField::CheckField(const ShortString& label, bool checked, const ShortString& hint) {
  FormField f;
  f.Label = label;
  f.Type = kCheck;
  f.Checked = checked;
  f.Hint = hint;
  return f;
}

FormField FormField::ChoiceField(const ShortString& label, std::vector<ShortString> choices, int choice) {
  FormField f;
  f.Label = label;
  f.Type = kChoice;
  f.Choices = std::move(choices);
  // The index is checked against f.Choices because the parameter has already been moved from. An
  // index out of range becomes -1, meaning nothing chosen.
  f.Choice = choice >= 0 && choice < static_cast<int>(f.Choices.size()) ? choice : -1;
  return f;
}

FormField FormField::FlagsField(const ShortString& label, uint8_t bits) {
  FormField f;
  f.Label = label;
  f.Type = kFlags;
  f.Bits = bits;
  return f;
}

// Reads the leading digits and forces the result into the limits, so half-typed input still yields
// a usable number. With Min 5 and Max 120, "3" gives 5, "300" gives 120 and an empty text gives 5.
int64_t FormField::Number() const {
  int64_t v = 0;
  bool negative = !Text.empty() && Text[0] == '-';
  for (size_t i = negative ? 1 : 0; i < Text.size(); ++i) {
    if (Text[i] < '0' || Text[i] > '9') break;
    v = v * 10 + (Text[i] - '0');
    // Stops long before another multiplication by ten could overflow int64_t.
    if (v > (int64_t{1} << 40)) break;
  }
  if (negative) v = -v;
  if (Text.empty()) v = Min;
  // std::clamp requires Min not to be above Max.
  return std::clamp(v, Min, Max);
}

std::vector<ShortString> FieldForm::Lines() {
  std::vector<ShortString> l;
  l.push_back(Caption);
  for (size_t i = 0; i < Fields.size(); ++i) {
    const FormField& f = Fields[i];
    l.push_back(ShortString(i == Current ? "> " : "  ") + PadRight(f.Label, kLabelWidth) + ShownValue(f));
  }
  ShortString buttons;
  for (const FormButton& b : Buttons) {
    if (!buttons.empty()) buttons += "  ";
    buttons += b.Label;
  }
  l.push_back(buttons);
  // The hint takes an extra row only when there is one; the index test covers a form without
  // fields.
  if (Current < Fields.size() && !Fields[Current].Hint.empty()) l.push_back(Fields[Current].Hint);
  return l;
}

void FieldForm::EditField(FormField& f, const ConsoleKey& key) {
  const bool ch = key.kind == ConsoleKey::kChar;
  const uint8_t c = key.code;
  switch (f.Type) {
    case FormField::kText:
    case FormField::kPassword:
      if (!ch) return;
      if (c == kBs || c == kDel) {
        if (!f.Text.empty()) f.Text.pop_back();
      } else if (c >= 32 && f.Text.size() < f.MaxLen) {
        f.Text.push_back(f.UpperCase ? UpCaseChar(c) : c);
      }
      return;
    case FormField::kNumber:
      if (!ch) return;
      if (c == kBs || c == kDel) {
        // A minus is taken only as the first character, and only if the field allows negative
        // values.
        if (!f.Text.empty()) f.Text.pop_back();
      } else if (((c >= '0' && c <= '9') || (c == '-' && f.Text.empty() && f.Min < 0)) && f.Text.size() < f.MaxLen) {
        f.Text.push_back(c);
      }
      return;
    case FormField::kCheck:
      if (ch && (c == ' ' || c == 'x' || c == 'X')) f.Checked = !f.Checked;
      return;
    case FormField::kChoice: {
      const int n = static_cast<int>(f.Choices.size());
      if (n == 0) return;
      bool back = key.kind == ConsoleKey::kExtended && key.code == scan::kLeft;
      bool forward = (ch && c == ' ') || (key.kind == ConsoleKey::kExtended && key.code == scan::kRight);
      // Both directions wrap around, and both work from -1: forward goes to the first choice, back
      // to the last.
      if (forward) f.Choice = (f.Choice + 1) % n;
      if (back) f.Choice = f.Choice <= 0 ? n - 1 : f.Choice - 1;
      return;
    }
    case FormField::kFlags:
      // Each digit flips its own bit, so '3' turns Bits 0 into 4 and, pressed again, back into 0.
      if (ch && c >= '1' && c <= '8') f.Bits = static_cast<uint8_t>(f.Bits ^ (1u << (c - '1')));
      return;
    case FormField::kReadOnly: return;
  }
}

// Form keys are tested before the field sees anything, so Enter and Esc run their callbacks and
// are not edited in. Left, Right and other unclaimed keys fall through to EditField. The result is
// true even for a key that did nothing.
bool FieldForm::OnKey(const ConsoleKey& key) {
  RedrawMainWindow();
  if (key.kind == ConsoleKey::kExtended) {
    if ((key.code == scan::kDown) && !Fields.empty()) {
      Current = (Current + 1) % Fields.size();
      return true;
    }
    if ((key.code == scan::kUp || key.code == scan::kShiftTab) && !Fields.empty()) {
      Current = Current == 0 ? Fields.size() - 1 : Current - 1;
      return true;
    }
    for (FormButton& b : Buttons)
      if (b.AltLetter && key.code == scan::AltLetter(b.AltLetter)) {
        if (b.Click) b.Click();
        return true;
      }
  }
  if (key.kind == ConsoleKey::kChar) {
    if (key.code == kTab && !Fields.empty()) {
      Current = (Current + 1) % Fields.size();
      return true;
    }
    if (key.code == kCr) {
      if (OnEnter) OnEnter();
      return true;
    }
    if (key.code == kEsc) {
      if (OnEscape) OnEscape();
      return true;
    }
  }
  if (Current < Fields.size()) EditField(Fields[Current], key);
  return true;
}

}  // namespace korvix
