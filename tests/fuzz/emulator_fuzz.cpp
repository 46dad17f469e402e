// Arbitrary output for the local ANSI/AVATAR emulator, as the caller's
// bytes pass it.  Every input runs three times, on a fresh screen each: for
// an ANSI caller on 25 rows, an AVATAR caller on 23 rows (a status page
// shown), and a plain-text caller on 25 rows, so display files serve as
// seeds as they stand.
//
// Besides a crash or a read out of bounds, a finding is, after any byte:
//   - the cursor outside columns 1..80 or rows 1..LocalScreenRows;
//   - the music or argument buffers past their ends;
//   - the console's attribute differing from EmuAttr outside a sequence;
//   - a cell written past the rows a window may name (the buffer beyond
//     row 50 is a fence);
// and, for a plain-text caller, a drawn character in any attribute but 7.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/session_state.h"
#include "terminal/console.h"
#include "terminal/emulator.h"
#include "terminal/screen.h"

namespace {

using namespace korvix;

constexpr size_t kFenceStart = static_cast<size_t>(kScrollRowLimit) * kScreenBufferCols * 2;
constexpr uint8_t kFence = 0xA5;

struct Caller {
  bool ansi;
  bool avatar;
  uint8_t rows;
};

constexpr Caller kCallers[] = {{true, false, 25}, {true, true, 23}, {false, false, 25}};

__attribute__((no_sanitize("coverage"))) void Fresh(const Caller& c) {
  ResetSessionGlobals();
  InitScreen();
  AnsiOn = c.ansi;
  AvatarOn = c.avatar;
  LocalScreenRows = c.rows;
  LocalConsole().SetTextAttr(7);
  ResetEmulator();
  for (size_t i = 0; i < kFenceStart; i += 2) {
    ScreenBuffer[i] = ' ';
    ScreenBuffer[i + 1] = 7;
  }
  std::memset(ScreenBuffer + kFenceStart, kFence, kScreenBufferSize - kFenceStart);
  EmuAttr = 7;
}

void CheckState(const Caller& c) {
  if (EmuCol < 1 || EmuCol > kEmuCols || EmuRow < 1 || EmuRow > c.rows) abort();
  if (EmuMusicLength > kEmuMusicMax) abort();
  if (EmuParamCount > kEmuMaxArgs + 1) abort();
  if (EmuState == kEmuPlain && LocalConsole().GetTextAttr() != EmuAttr) abort();
}

// The target's own loops are left out of the coverage the fuzzer steers by.
__attribute__((no_sanitize("coverage"))) void CheckScreen(const Caller& c) {
  static uint8_t fence[kScreenBufferSize - kFenceStart];
  if (fence[0] != kFence) std::memset(fence, kFence, sizeof fence);
  if (std::memcmp(ScreenBuffer + kFenceStart, fence, sizeof fence) != 0) abort();
  if (c.ansi || c.avatar) return;
  for (size_t i = 0; i < static_cast<size_t>(ScreenRows) * kScreenBufferCols * 2; i += 2)
    if (ScreenBuffer[i] != ' ' && ScreenBuffer[i + 1] != 7) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korvix::LocalConsole().SetBackend(std::make_unique<korvix::MemoryConsoleBackend>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const Caller& c : kCallers) {
    Fresh(c);
    for (size_t i = 0; i < size; ++i) {
      EmulateChar(data[i]);
      CheckState(c);
    }
    CheckScreen(c);
  }
  return 0;
}
