// A window of fields for the sysop to edit (the user editor and its
// sub-windows, the password and security-level windows): text and number
// fields, check boxes, lists of choices and rows of eight flags.  Up and
// Down (or Tab and Shift-Tab) move the mark between fields; the keys edit
// the field under the mark: characters and Backspace a text or number,
// Space a check box, Space or Left/Right a list, 1 to 8 the flags of a row.
// Enter and Esc, and Alt with a button's letter, press the buttons.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "session/windows/modal_form.h"

namespace korvix {

struct FormField {
  enum Kind : uint8_t { kText, kNumber, kCheck, kChoice, kFlags, kReadOnly, kPassword };
  ShortString Label;
  Kind Type = kText;
  ShortString Text;           // text, number digits, read-only text, password
  size_t MaxLen = 0;          // characters a text (or digits a number) may hold
  int64_t Min = 0, Max = 0;   // a number's range
  bool UpperCase = false;     // what is typed into a text goes to upper case
  bool Checked = false;       // a check box
  std::vector<ShortString> Choices;
  int Choice = -1;            // a list: -1 when no entry is chosen
  uint8_t Bits = 0;           // a row of flags: box n is bit n - 1
  ShortString Hint;           // shown while the mark is on the field
  ShortString Original;       // a text's or number's text as the window filled it

  static FormField TextField(const ShortString& label, const ShortString& value, size_t maxLen);
  static FormField NumberField(const ShortString& label, int64_t value, int64_t min, int64_t max);
  static FormField CheckField(const ShortString& label, bool checked, const ShortString& hint = "");
  static FormField ChoiceField(const ShortString& label, std::vector<ShortString> choices, int choice);
  static FormField FlagsField(const ShortString& label, uint8_t bits);

  // A number's value, cut into its range (an empty field is its minimum).
  int64_t Number() const;
  // The sysop changed the text of a text or number field.
  bool Edited() const { return Text != Original; }
};

struct FormButton {
  ShortString Label;
  uint8_t AltLetter = 0;  // the letter with Alt that presses it; 0 for none
  std::function<void()> Click;
};

class FieldForm : public ModalForm {
 public:
  ShortString Caption;
  std::vector<FormField> Fields;
  std::vector<FormButton> Buttons;
  size_t Current = 0;
  // What Enter and Esc press.  Unset: nothing.
  std::function<void()> OnEnter, OnEscape;

  std::vector<ShortString> Lines() override;
  bool OnKey(const ConsoleKey& key) override;

  FormField& operator[](size_t i) { return Fields[i]; }

 private:
  void EditField(FormField& f, const ConsoleKey& key);
};

}  // namespace korvix
