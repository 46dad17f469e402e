// What the fatal file-error path and the start-up checks need from the
// sysop's console, as a small interface the console fills in.  Until one is
// installed (headless, or before the console exists) the path only logs.
#pragma once

#include "foundation/shortstring.h"

namespace korvix {

// The fatal-error window: "FATAL ERROR", the message and the error text, a
// Close button and a 10-second close timer.  Shown modally: returns when the
// sysop closes it or the timer runs out.
class FatalErrorWindow {
 public:
  virtual ~FatalErrorWindow() = default;
  virtual void ShowModal(const ShortString& message, const ShortString& errorText) = 0;
};

// nullptr removes it.
void SetFatalErrorWindow(FatalErrorWindow* window);
FatalErrorWindow* GetFatalErrorWindow();

// The fatal path's lines on the local screen, through the terminal layer.
// Each hook may be left empty; then that step goes nowhere but the log.
// Telling the application to terminate goes through Hooks.TerminateApplication
// (foundation/hooks.h).
struct FatalScreenHooks {
  // A blank line to the output.
  void (*WriteBlankLine)() = nullptr;
  // Clears the top rows of the local screen (blank on the given colour).
  void (*ClearTopRows)(int rows, uint8_t attr) = nullptr;
  // One line on the local console.
  void (*WriteLocalLine)(const ShortString& line) = nullptr;
  // Whether the program runs as the node (not a tool): the local screen is
  // cleared only then.
  bool (*RunsAsNode)() = nullptr;
};

extern FatalScreenHooks FatalScreen;

// Shows the fatal-error window when one is installed (the start-up checks
// call this for a missing path as well).
void ShowFatalErrorWindow(const ShortString& message, const ShortString& errorText);

}  // namespace korvix
