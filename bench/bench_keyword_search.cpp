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

#include "files/fdb_manager.h"
#include "files/file_database.h"
#include "files/list_templates.h"
#include "foundation/config.h"
#include "foundation/exitinfo.h"

namespace korvix {
namespace {

constexpr int kEntries = 100000;

class Rng {
 public:
  explicit Rng(uint32_t seed) : s_(seed) {}
  uint32_t Below(uint32_t n) {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_ % n;
  }

 private:
  uint32_t s_;
};

// A catalogue of descriptions as uploaders write them: one to four lines
// of words, now and then a protocol or a fax program named.
struct Fixture {
  std::string dir;
  std::string plainText;  // the descriptions, one text file for grep
  ConfigRecord config{};

  Fixture() {
    char tmpl[] = "/tmp/korvix-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    for (const char* d : {"HDR", "IDX", "TXT"}) std::filesystem::create_directories(dir + "/" + d);
    static const char* const words[] = {"the",   "utility", "for",    "your",   "modem", "archive", "files",  "with",
                                        "fast",  "new",     "version", "of",    "a",     "great",   "game",   "doors",
                                        "BBS",   "terminal", "program", "ansi", "editor", "tools",  "Zmodem", "FAX"};
    Rng rng(1701);
    std::string hdr, idx, txt;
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
      FilesHdrRecord h;
      ZeroRecord(h);
      h.FileName = ("F" + std::to_string(i) + ".ZIP").c_str();
      h.FileSize = 1000 + i;
      h.DescriptionOffset = static_cast<int32_t>(txt.size());
      FilesIdxRecord x;
      FdbManagerObj::MakeIndexRecord(h, x);
      hdr.append(reinterpret_cast<const char*>(&h), sizeof h);
      idx.append(reinterpret_cast<const char*>(&x), sizeof x);
      txt += d;
      txt += '\0';
      for (char c : d)
        if (c != '\r') plain.put(c);
      plain.put('\n');
    }
    std::ofstream(dir + "/HDR/fdb1.hdr", std::ios::binary) << hdr;
    std::ofstream(dir + "/IDX/fdb1.idx", std::ios::binary) << idx;
    std::ofstream(dir + "/TXT/fdb1.txt", std::ios::binary) << txt;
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

BENCHMARK_MAIN();
