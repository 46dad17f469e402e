// The sysop's modal windows in the terminal UI: a framed box drawn over the
// caller's screen (which is left as it is underneath), run from the one
// event pump until it is closed.  Keys of the sysop's keyboard go to the
// topmost modal window while one is open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/shortstring.h"
#include "terminal/console.h"

namespace korvix {

class ModalForm {
 public:
  virtual ~ModalForm() = default;

  // Runs the window until Close (pumping events).  In headless mode, or once
  // the session has no console keys to give, a window that needs the sysop
  // returns at once with its default answer.
  void ShowModal();
  void Close() { done_ = true; }
  bool Done() const { return done_; }

  // The window's text (CP437), one entry a line; the first is the caption.
  virtual std::vector<ShortString> Lines() = 0;
  // A key of the sysop's keyboard; true when the window used it.
  virtual bool OnKey(const ConsoleKey& key) = 0;
  // Called on every round of the pump while the window is open (timers).
  virtual void OnIdle() {}

 protected:
  bool done_ = false;
};

// The window that gets the keys now, nullptr when none is open.
ModalForm* TopModalForm();
// The cells of the topmost window drawn over a copy of the console's cells
// (Cols x Rows).
void DrawModalOverlay(std::vector<ConsoleCell>& cells, int cols, int rows);

// "Are you sure ...?" with Yes and No (Y, N, Enter = Yes, Esc = No).
bool AskYesNoWindow(const ShortString& caption, const ShortString& question);
// A question with Yes, No and Cancel: 'Y', 'N' or 'C' (Esc is Cancel).
// Headless: 'N'.
uint8_t AskYesNoCancelWindow(const ShortString& caption, const ShortString& question);
// A message with an OK button.
void MessageWindow(const ShortString& caption, const ShortString& text);
// A message that closes by itself after ms (or at a key).
void TimedMessageWindow(const ShortString& caption, const ShortString& text, uint32_t ms);
// A line of text to edit, at most maxLen characters: Enter takes it (true),
// Esc keeps value as it was (false).  Headless: value taken as it stands.
bool InputBoxWindow(const ShortString& caption, ShortString& value, size_t maxLen);

}  // namespace korvix
