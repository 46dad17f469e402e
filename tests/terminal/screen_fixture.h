// The local screen for tests: a blank virtual screen (blanks in attribute 7,
// cursor home), the emulator reset, the console on a memory back-end, the
// session switches at their start values with ANSI on.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "terminal/console.h"
#include "terminal/emulator.h"
#include "terminal/screen.h"

namespace korvix::test {

class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSessionGlobals();
    ResetHooks();
    AnsiOn = true;
    InitScreen();
    auto backend = std::make_unique<MemoryConsoleBackend>();
    mem_ = backend.get();
    LocalConsole().Reset();
    LocalConsole().SetBackend(std::move(backend));
    ResetEmulator();
    EmulateString("\x1b[0m\x1b[2J");
    LocalScreenChanged = false;
  }
  void TearDown() override {
    LocalConsole().SetBackend(nullptr);
    LocalConsole().Reset();
    MonitorScreenChanged = nullptr;
    MonitorBeep = nullptr;
    ResetHooks();
  }

  // The characters of a row of the virtual screen.
  static std::string Row(int y) {
    std::string s;
    for (int x = 1; x <= 80; ++x) s += static_cast<char>(ScreenBuffer[((y - 1) * 80 + (x - 1)) * 2]);
    return s;
  }
  static uint8_t Attr(int x, int y) { return ScreenBuffer[((y - 1) * 80 + (x - 1)) * 2 + 1]; }
  static uint8_t Char(int x, int y) { return ScreenBuffer[((y - 1) * 80 + (x - 1)) * 2]; }
  // A row's text without its trailing blanks.
  static std::string Text(int y) {
    std::string s = Row(y);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  MemoryConsoleBackend* mem_ = nullptr;
};

}  // namespace korvix::test
