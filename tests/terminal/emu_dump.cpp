// Feeds bytes to the emulator and prints the virtual screen, for the Python
// tests that hold the emulator against other renderings.
//
//   emu_dump --bin [--avatar] < bytes       the 25 x 80 cells as a .BIN file
//   emu_dump --streams [--avatar] < lines   each line a stream in hex; for
//       each, one line: the 4000 bytes of cells in hex, the cursor column
//       and row
//
// Each stream starts on a blank screen (blanks in attribute 7, cursor home)
// with ANSI on.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "foundation/session_state.h"
#include "terminal/console.h"
#include "terminal/emulator.h"
#include "terminal/screen.h"

using namespace korvix;

namespace {

void Start(bool avatar) {
  ResetSessionGlobals();
  AnsiOn = true;
  AvatarOn = avatar;
  InitScreen();
  LocalConsole().Reset();
  ResetEmulator();
  EmulateString("\x1b[0m\x1b[2J");
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  bool bin = false, streams = false, avatar = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--bin")) bin = true;
    else if (!std::strcmp(argv[i], "--streams")) streams = true;
    else if (!std::strcmp(argv[i], "--avatar")) avatar = true;
    else {
      std::fprintf(stderr, "usage: emu_dump --bin|--streams [--avatar]\n");
      return 2;
    }
  }
  if (bin == streams) {
    std::fprintf(stderr, "usage: emu_dump --bin|--streams [--avatar]\n");
    return 2;
  }
  if (bin) {
    Start(avatar);
    std::string all((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    EmulateString(all);
    std::fwrite(ScreenBuffer, 1, 25 * 80 * 2, stdout);
    return 0;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string line, out;
  while (std::getline(std::cin, line)) {
    Start(avatar);
    for (size_t i = 0; i + 1 < line.size(); i += 2) {
      int hi = Hex(line[i]), lo = Hex(line[i + 1]);
      if (hi < 0 || lo < 0) break;
      EmulateChar(static_cast<uint8_t>(hi * 16 + lo));
    }
    out.clear();
    for (int i = 0; i < 25 * 80 * 2; ++i) {
      out += kDigits[ScreenBuffer[i] >> 4];
      out += kDigits[ScreenBuffer[i] & 15];
    }
    out += ' ' + std::to_string(EmuCursorX()) + ' ' + std::to_string(EmuCursorY()) + '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return 0;
}
