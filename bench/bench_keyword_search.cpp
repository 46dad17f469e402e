// A keyword search of a listing ("+zmodem -fax") over a catalogue of
// 100,000 entries: every record read through the page cache, every
// description through the text cache, each tested with MatchListEntry.
// Beside it, the anchor: grep -c -i over the same descriptions as one text
// file, run as a process in the same run.  The figure is the ratio of the
// two times (goal: at most 2).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_figure.h"
#include "bench/bench_support.h"
#include "files/file_database.h"
#include "files/list_templates.h"
#include "foundation/config.h"
#include "foundation/exitinfo.h"

namespace korvix {
namespace {

constexpr int kEntries = 100000;
using bench::BenchCatalogue;
using bench::Rng;

// A catalogue of descriptions as uploaders write them: one to four lines
// of words, now and then a protocol or a fax program named.
struct Fixture {
  std::string dir;
  std::string plainText;  // the descriptions, one text file for grep
  ConfigRecord config{};

  Fixture() {
    char tmpl[] = "/tmp/korvix-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    static const char* const words[] = {"the",   "utility", "for",    "your",   "modem", "archive", "files",  "with",
                                        "fast",  "new",     "version", "of",    "a",     "great",   "game",   "doors",
                                        "BBS",   "terminal", "program", "ansi", "editor", "tools",  "Zmodem", "FAX"};
    Rng rng(1701);
    BenchCatalogue catalogue;
    std::ofstream plain(dir + "/descriptions.txt", std::ios::binary);
    for (int i = 0; i < kEntries; ++i) {
      std::string d;
      const int lines = 1 + static_cast<int>(rng.Below(4));
      for (int l = 0; l < lines; ++l) {
        if (l) d += "\r\n";
        const int n = 4 + static_cast<int>(rng.Below(8));
        for (int w = 0; w < n; ++w) {
          if (w) d += ' ';
          d += words[rng.Below(22)];
        }
        if (rng.Below(8) == 0) d += " Zmodem";
        if (rng.Below(10) == 0) d += " and fax";
      }
      catalogue.Add("F" + std::to_string(i) + ".ZIP", 1000 + i, d);
      for (char c : d)
        if (c != '\r') plain.put(c);
      plain.put('\n');
    }
    catalogue.Write(dir, 1);
    plainText = dir + "/descriptions.txt";
    ZeroRecord(config);
    config.FileBasePath = (dir + "/").c_str();
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& TheFixture() {
  static Fixture f;
  return f;
}

void BM_KeywordSearch(benchmark::State& state) {
  Fixture& f = TheFixture();
  RaConfig = &f.config;
  const ShortString search("+zmodem -fax");
  int64_t matches = 0;
  for (auto _ : state) {
    FdbFileObj db(1, false);
    matches = 0;
    const int32_t count = db.RecordCount();
    for (int32_t i = 0; i < count; ++i) {
      db.Read(i);
      db.ReadDescription(db.GetDescriptionOffset());
      ShortString name;
      db.GetLongName(name);
      matches += MatchListEntry(kListKeywords, db.IndexRecord(), db.DescriptionText(), name, false, search) ? 1 : 0;
    }
    benchmark::DoNotOptimize(matches);
  }
  RaConfig = nullptr;
  state.counters["matches"] = static_cast<double>(matches);
  state.counters["entries"] = kEntries;
}
BENCHMARK(BM_KeywordSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: one grep process over the same descriptions.
void BM_GrepCountAnchor(benchmark::State& state) {
  Fixture& f = TheFixture();
  const std::string cmd = "grep -c -i zmodem '" + f.plainText + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("grep failed");
  }
}
BENCHMARK(BM_GrepCountAnchor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvix

int main(int argc, char** argv) {
  return korvix::bench::RunWithFigures(argc, argv, [](const korvix::bench::FigureReporter& r) {
    r.TimeFigure("keyword search \"+zmodem -fax\", 100,000 entries", "BM_KeywordSearch",
                 "grep -c -i over the descriptions", "BM_GrepCountAnchor", "<= 2x");
  });
}
