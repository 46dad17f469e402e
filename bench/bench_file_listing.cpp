// A caller lists a file area of 10,000 files non-stop (no page pause) to a
// channel that takes everything at once: the catalogue read through its
// caches, each file drawn through the starter system's list-line template
// with its description wrapped, the page record kept and every line written
// through the output object.  Beside it, the anchor: the same listing's
// bytes, as the channel received them in the first run, written through the
// output object alone.  The figure is the ratio of the two times (goal: at
// most 2).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_figure.h"
#include "bench/bench_support.h"
#include "files/file_listing.h"
#include "files/file_parts.h"
#include "foundation/config.h"
#include "foundation/datafile_records.h"
#include "foundation/datafiles.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/syslog.h"
#include "terminal/emulator.h"
#include "terminal/input.h"
#include "terminal/interpreter.h"
#include "terminal/output.h"
#include "terminal/screen.h"

namespace korvix {
namespace {

constexpr int kFiles = 10000;

struct Fixture {
  std::string dir;
  ConfigRecord config{};
  ExitinfoRecord info{};
  std::string listingBytes;  // what one listing sent

  Fixture() {
    char tmpl[] = "/tmp/korvix-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    static const char* const words[] = {"the",  "utility", "for", "your",    "modem",   "archive", "files", "with",
                                        "fast", "new",     "version", "of", "a", "great", "game",    "doors"};
    bench::Rng rng(42);
    bench::BenchCatalogue catalogue;
    for (int i = 0; i < kFiles; ++i) {
      std::string d;
      const int lines = 1 + static_cast<int>(rng.Below(3));
      for (int l = 0; l < lines; ++l) {
        if (l) d += "\r\n";
        const int n = 5 + static_cast<int>(rng.Below(10));
        for (int w = 0; w < n; ++w) {
          if (w) d += ' ';
          d += words[rng.Below(16)];
        }
      }
      catalogue.Add("FILE" + std::to_string(i) + ".ZIP", 1000 + 37 * i, d, 0x5A2B6000);
    }
    catalogue.Write(dir, 1);
    FilesRecord area;
    ZeroRecord(area);
    area.AreaNum = 1;
    area.AreaName = "Benchmark files";
    area.FileAreaAttr = 1;
    area.FilePath = (dir + "/").c_str();
    std::ofstream(dir + "/files.ra", std::ios::binary).write(reinterpret_cast<const char*>(&area), sizeof area);
    // Its index: area 1 is record 1.
    std::ofstream(dir + "/files.rdx", std::ios::binary).write("\x01\x00", 2);
    ZeroRecord(config);
    config.FileBasePath = (dir + "/").c_str();
    config.DefaultFileDesc = "`A14:@NE `A13:@SB `A10:@FD `A3:@DF";
    ZeroRecord(info);
    info.Speed = 11520;
    info.UserInfo.Security = 10;
    info.UserInfo.ScreenLength = 24;
    info.UserInfo.FileArea = 1;
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& TheFixture() {
  static Fixture f;
  return f;
}

// A node in a call, the caller on the sink: ANSI, no page pause.
void StartCall(Fixture& f, ComObject& com) {
  bench::ResetOutputPath();
  RaConfig = &f.config;
  Exitinfo = &f.info;
  FilesFileName = ShortString(f.dir + "/files.ra");
  SetSysLogFileName(ShortString(f.dir + "/korvix.log"));
  ComPortObj = &com;
  // The node's event pump without a window: nothing to wait for.
  Hooks.PumpEvents = [](uint32_t) {};
  AnsiOn = true;
  MorePromptOn = false;
  InputObj->Init();
  InOutObj->Init();
}

void EndCall() {
  ComPortObj = nullptr;
  Exitinfo = nullptr;
  RaConfig = nullptr;
}

void BM_ListArea(benchmark::State& state) {
  Fixture& f = TheFixture();
  bench::SinkComObject com;
  StartCall(f, com);
  InstallFileParts();
  for (auto _ : state) {
    com.input = "\r";  // Enter at the listing's end
    ListFiles("1", kListArea, false);
    FlushOutBlock();
  }
  state.counters["files"] = kFiles;
  state.counters["bytes"] = static_cast<double>(com.bytes) / static_cast<double>(state.iterations());
  EndCall();
}
BENCHMARK(BM_ListArea)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: the bytes one listing sent, written through the output object.
void BM_WriteListingBytesAnchor(benchmark::State& state) {
  Fixture& f = TheFixture();
  bench::SinkComObject com;
  if (f.listingBytes.empty()) {
    StartCall(f, com);
    InstallFileParts();
    com.keep = &f.listingBytes;
    com.input = "\r";
    ListFiles("1", kListArea, false);
    FlushOutBlock();
    com.keep = nullptr;
  }
  StartCall(f, com);
  for (auto _ : state) {
    const std::string& text = f.listingBytes;
    for (size_t pos = 0; pos < text.size(); pos += 255)
      InOutObj->Write(ShortString(std::string_view(text).substr(pos, 255)), Trust::System, false, CharSet());
    FlushOutBlock();
  }
  EndCall();
}
BENCHMARK(BM_WriteListingBytesAnchor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvix

int main(int argc, char** argv) {
  return korvix::bench::RunWithFigures(argc, argv, [](const korvix::bench::FigureReporter& r) {
    r.TimeFigure("file listing, 10,000 files", "BM_ListArea", "its bytes through the output object",
                 "BM_WriteListingBytesAnchor", "<= 2x");
  });
}
