// The application object: the node's title, its message loop and the
// "terminate" request that ends the loop.  The loop is the event pump run
// until the application is told to terminate; the call itself runs nested
// inside it, from the main window's one-shot timer.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

struct TApplication {
  ShortString Title = "Korvix";
  // Told to terminate: the message loop ends (or is never entered).
  bool Terminated = false;
  // The exit code the process ends with (before the exit procedure's rules).
  uint8_t ExitCode = 0;

  void Terminate();
  // One round of the event pump without waiting.
  void ProcessMessages();
  // The message loop: pumps events and fires the main window's timer until
  // Terminated.
  void Run();
};

extern TApplication Application;

}  // namespace korvix
