// The main window on the memory console, for the tests of what the sysop's
// windows do: made (with its event pump installed) when the object is, and
// the console given back when it goes.  Keys are typed into `console`.
#pragma once

#include <memory>

#include "foundation/hooks.h"
#include "session/windows/main_window.h"
#include "terminal/console.h"

namespace korvix::test {

class MemoryWindow {
 public:
  MemoryWindow() {
    auto backend = std::make_unique<MemoryConsoleBackend>();
    console = backend.get();
    CreateMainWindowForTest(std::move(backend));
    Hooks.PumpEvents = PumpEvents;
  }
  ~MemoryWindow() {
    LocalConsole().KeyFilter = nullptr;
    LocalConsole().SetBackend(nullptr);
  }
  MemoryWindow(const MemoryWindow&) = delete;
  MemoryWindow& operator=(const MemoryWindow&) = delete;

  MemoryConsoleBackend* console = nullptr;
};

}  // namespace korvix::test
