// Throughput of the local ANSI emulator on a few hundred kilobytes of ANSI
// art, beside libvterm (bench_libvterm.h) fed the same bytes.
//
// The art is made here from a fixed seed the way such pictures are drawn:
// rows of shaded blocks and half blocks with a colour change every few
// characters, runs of blanks skipped with cursor moves, lines ended with
// CR LF (so the screen scrolls as the picture goes by), and now and then a
// jump to a row and column, a saved and restored position, a line of text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "bench/bench_figure.h"
#include "bench/bench_libvterm.h"
#include "foundation/session_state.h"
#include "terminal/console.h"
#include "terminal/emulator.h"
#include "terminal/screen.h"

namespace {

class Rng {
 public:
  explicit Rng(uint32_t seed) : s_(seed) {}
  uint32_t Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

 private:
  uint32_t s_;
};

std::string MakeArt(size_t size) {
  static const char kShades[] = "\xB0\xB1\xB2\xDB\xDC\xDF\xDD\xDE";
  static const char* kWords[] = {"welcome", "to the", "board", "sysop", "node", "files", "messages", "doors"};
  Rng rng(20260101);
  std::string out = "\x1b[0m\x1b[2J";
  int row = 1;
  while (out.size() < size) {
    int col = 1;
    int width = 60 + rng.Below(20);  // short of the right edge
    while (col < width) {
      int pick = rng.Below(10);
      if (pick < 6) {  // a colour and a run of blocks
        out += "\x1b[";
        if (rng.Below(3) == 0) out += "1;";
        out += std::to_string(30 + rng.Below(8)) + ";" + std::to_string(40 + rng.Below(8)) + "m";
        int run = 1 + rng.Below(6);
        char shade = kShades[rng.Below(8)];
        for (int i = 0; i < run && col < width; ++i, ++col) out += shade;
      } else if (pick < 8) {  // blanks skipped
        int n = 1 + rng.Below(8);
        out += "\x1b[" + std::to_string(n) + "C";
        col += n;
      } else if (pick == 8) {  // a word in light grey
        const char* w = kWords[rng.Below(8)];
        out += "\x1b[0;37m";
        out += w;
        col += static_cast<int>(std::strlen(w));
      } else {  // plain blocks without a colour change
        int run = 1 + rng.Below(4);
        for (int i = 0; i < run && col < width; ++i, ++col) out += "\xDB";
      }
    }
    out += "\x1b[0m\r\n";
    ++row;
    if (rng.Below(12) == 0) {
      out += "\x1b[s\x1b[" + std::to_string(1 + rng.Below(24)) + ";" + std::to_string(1 + rng.Below(70)) + "H";
      out += "\x1b[1;33;41m \xFE NEW \xFE \x1b[u";
    }
  }
  return out;
}

const std::string& Art() {
  static const std::string art = MakeArt(400 * 1024);
  return art;
}

void BM_KorvixEmulator(benchmark::State& state) {
  using namespace korvix;
  const std::string& art = Art();
  ResetSessionGlobals();
  AnsiOn = true;
  for (auto _ : state) {
    InitScreen();
    ResetEmulator();
    EmulateString(art);
    benchmark::DoNotOptimize(ScreenBuffer[0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(art.size()));
}
BENCHMARK(BM_KorvixEmulator)->Unit(benchmark::kMillisecond);

void BM_Libvterm(benchmark::State& state) {
  const std::string& art = Art();
  korvix::bench::LibvtermScreen vt;
  for (auto _ : state) {
    vt.Reset();
    vt.Write(art.data(), art.size());
    vt.Touch();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(art.size()));
}
BENCHMARK(BM_Libvterm)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return korvix::bench::RunWithFigures(argc, argv, [](const korvix::bench::FigureReporter& r) {
    r.RateFigure("emulator, ANSI art", "BM_KorvixEmulator", "libvterm", "BM_Libvterm");
  });
}
