// Listing an archive as the file viewer does it (detection, the pre-scan
// and the walk, the file opened and closed for every header), beside one
// plain read of the same file from start to end.  The ratio of the two is
// what reading header by header costs; the archive is a ZIP of 10,000
// members of 100 bytes each.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_figure.h"
#include "files/archives/archive_detect.h"
#include "platform/fs.h"
#include "tests/files/archive_fixtures.h"

namespace korvix {
namespace {

constexpr int kMembers = 10000;

const std::string& ArchivePath() {
  static std::string path = [] {
    std::vector<test::ArchiveMember> members;
    for (int i = 0; i < kMembers; ++i)
      members.push_back({"FILE" + std::to_string(i) + ".TXT", std::string(100, 'a' + i % 26), test::kFixtureDosTime});
    char dir[] = "/tmp/korvix-bench-archives-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    std::string p = std::string(dir) + "/many.zip";
    FILE* f = std::fopen(p.c_str(), "wb");
    std::string bytes = test::MakeZip(members);
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    return p;
  }();
  return path;
}

void BM_ArchiveListing(benchmark::State& state) {
  const std::string& path = ArchivePath();
  for (auto _ : state) {
    ArchiveLister* lister = nullptr;
    if (!DetectArchive(path, lister)) std::abort();
    lister->PreScan();
    int entries = 0;
    for (lister->FindFirst(); !lister->AtEnd(); lister->FindNext()) {
      ArchiveEntry e;
      lister->GetEntry(e);
      benchmark::DoNotOptimize(e);
      ++entries;
    }
    if (entries != kMembers) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_ArchiveListing)->Unit(benchmark::kMillisecond);

void BM_ReadWholeArchive(benchmark::State& state) {
  const std::string& path = ArchivePath();
  std::vector<char> buf(65536);
  FsOpenOptions opt;
  opt.access = kFsRead;
  for (auto _ : state) {
    int fd = -1;
    if (FsOpen(path, opt, fd) != 0) std::abort();
    size_t got = 0;
    do {
      FsRead(fd, buf.data(), buf.size(), got);
      benchmark::DoNotOptimize(buf.data());
    } while (got == buf.size());
    FsClose(fd);
  }
  state.SetItemsProcessed(state.iterations() * kMembers);
}
BENCHMARK(BM_ReadWholeArchive)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvix

int main(int argc, char** argv) {
  return korvix::bench::RunWithFigures(argc, argv, [](const korvix::bench::FigureReporter& r) {
    r.TimeFigure("archive listing, ZIP of 10,000 members", "BM_ArchiveListing", "one read of the whole file",
                 "BM_ReadWholeArchive");
  });
}
