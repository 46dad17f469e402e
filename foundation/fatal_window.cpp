#include "foundation/fatal_window.h"

namespace korvix {

FatalScreenHooks FatalScreen;

namespace {
FatalErrorWindow* gWindow = nullptr;
}  // namespace

void SetFatalErrorWindow(FatalErrorWindow* window) { gWindow = window; }
FatalErrorWindow* GetFatalErrorWindow() { return gWindow; }

void ShowFatalErrorWindow(const ShortString& message, const ShortString& errorText) {
  if (gWindow) gWindow->ShowModal(message, errorText);
}

}  // namespace korvix
