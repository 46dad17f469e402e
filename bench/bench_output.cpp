// The whole output path: InOutObj->Write (the control-code interpreter), the
// output block with its sends to the com object, and the local ANSI/AVATAR
// emulator that paints the sysop's copy of the screen.  Fed with generated
// ANSI art and with plain text, in the pieces of at most 255 characters that
// the writers use; reported as bytes per second of text written, beside
// libvterm (bench_libvterm.h) fed the same pieces.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "bench/bench_figure.h"
#include "bench/bench_libvterm.h"
#include "bench/bench_support.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "terminal/emulator.h"
#include "terminal/interpreter.h"
#include "terminal/output.h"
#include "terminal/screen.h"

namespace korvix {
namespace {

using bench::SinkComObject;

// ANSI art as drawing programs write it: colour changes, shaded and solid
// blocks, runs of blanks, cursor moves and saved positions, line ends.
std::string MakeAnsiArt(size_t size) {
  std::mt19937 rng(1701);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  const char blocks[] = {'\xb0', '\xb1', '\xb2', '\xdb', '\xdc', '\xdf', '\xde', '\xdd', ' '};
  std::string s = "\x1b[0m\x1b[2J";
  while (s.size() < size) {
    int col = 1;
    while (col < 80) {
      switch (pick(6)) {
        case 0:
          s += "\x1b[" + std::to_string(pick(2)) + ";" + std::to_string(30 + pick(8)) + ";" +
               std::to_string(40 + pick(8)) + "m";
          break;
        case 1: {
          int n = 1 + pick(6);
          s += "\x1b[" + std::to_string(n) + "C";
          col += n;
          break;
        }
        default: {
          int n = 1 + pick(8);
          char b = blocks[pick(9)];
          for (int i = 0; i < n && col < 80; ++i, ++col) s.push_back(b);
          break;
        }
      }
    }
    if (pick(10) == 0) s += "\x1b[s\x1b[1A\x1b[u";
    s += "\x1b[0m\r\n";
  }
  return s;
}

std::string MakePlainText(size_t size) {
  std::mt19937 rng(42);
  const char* words[] = {"the", "caller", "reads", "a", "message", "about", "files", "and", "doors",
                         "on", "node", "seven", "tonight", "with", "new", "uploads"};
  std::string s;
  while (s.size() < size) {
    size_t line = 0;
    while (line < 70) {
      const char* w = words[rng() % 16];
      s += w;
      s += ' ';
      line += std::char_traits<char>::length(w) + 1;
    }
    s += "\r\n";
  }
  return s;
}

void Run(benchmark::State& state, const std::string& text, bool ansi, Trust trust) {
  bench::ResetOutputPath();
  SinkComObject com;
  ComPortObj = &com;
  AnsiOn = ansi;
  MorePromptOn = false;
  for (auto _ : state) {
    for (size_t pos = 0; pos < text.size(); pos += 255)
      InOutObj->Write(ShortString(std::string_view(text).substr(pos, 255)), trust, false, CharSet());
    FlushOutBlock();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  benchmark::DoNotOptimize(com.bytes);
  ComPortObj = nullptr;
}

const std::string& AnsiArt() {
  static const std::string art = MakeAnsiArt(300 * 1024);
  return art;
}
const std::string& PlainText() {
  static const std::string text = MakePlainText(300 * 1024);
  return text;
}

void BM_OutputAnsiArt(benchmark::State& state) { Run(state, AnsiArt(), true, Trust::System); }
BENCHMARK(BM_OutputAnsiArt)->Unit(benchmark::kMillisecond);

void BM_OutputPlainText(benchmark::State& state) { Run(state, PlainText(), false, Trust::System); }
BENCHMARK(BM_OutputPlainText)->Unit(benchmark::kMillisecond);

// Message text: the same plain text, written as outside text.
void BM_OutputLiteralText(benchmark::State& state) { Run(state, PlainText(), false, Trust::Literal); }
BENCHMARK(BM_OutputLiteralText)->Unit(benchmark::kMillisecond);

// The anchor: libvterm fed the same pieces.
void RunLibvterm(benchmark::State& state, const std::string& text) {
  bench::LibvtermScreen vt;
  for (auto _ : state) {
    vt.Reset();
    for (size_t pos = 0; pos < text.size(); pos += 255) vt.Write(text.data() + pos, std::min<size_t>(255, text.size() - pos));
    vt.Touch();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_LibvtermAnsiArt(benchmark::State& state) { RunLibvterm(state, AnsiArt()); }
BENCHMARK(BM_LibvtermAnsiArt)->Unit(benchmark::kMillisecond);

void BM_LibvtermPlainText(benchmark::State& state) { RunLibvterm(state, PlainText()); }
BENCHMARK(BM_LibvtermPlainText)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvix

int main(int argc, char** argv) {
  return korvix::bench::RunWithFigures(argc, argv, [](const korvix::bench::FigureReporter& r) {
    r.RateFigure("output path, ANSI art", "BM_OutputAnsiArt", "libvterm", "BM_LibvtermAnsiArt");
    r.RateFigure("output path, plain text", "BM_OutputPlainText", "libvterm", "BM_LibvtermPlainText");
    r.RateFigure("output path, message text (literal)", "BM_OutputLiteralText", "libvterm", "BM_LibvtermPlainText");
  });
}
