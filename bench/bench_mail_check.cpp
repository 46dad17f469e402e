// The personal-mail check beside its anchor, in the same run: the whole
// check (messages.ra, every area's index, the search in the areas that hold
// the caller's mail, the list and the menu, answered "no") over 100 JAM
// areas of 10,000 messages with 3 messages to the caller, beside reading
// those 100 .jdx files whole (target: at most 2 times the read).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_figure.h"
#include "bench/bench_files.h"
#include "bench/bench_jam_areas.h"
#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/exitinfo.h"
#include "foundation/language.h"
#include "foundation/ral_format.h"
#include "foundation/session_state.h"
#include "messaging/jam_base.h"
#include "messaging/jam_records.h"
#include "messaging/mail_check.h"
#include "terminal/emulator.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/screen.h"

namespace {

using namespace korvix;

constexpr int kAreas = 100;
constexpr int kPerArea = 10000;
const char* kCaller = "Test Caller";

using korvix_bench::Append;
using korvix_bench::WriteFile;

const std::string& Dir() {
  static const std::string dir = korvix_bench::MakeScratchDir("mailcheck");
  return dir;
}

// The areas, messages.ra and a caller: 100 JAM areas of 10,000 messages to
// 50 other users in turn; areas 10, 50 and 90 hold one message each to the
// caller (only those have headers of their own, the others share one).
std::vector<std::string> MakeSystem() {
  std::vector<std::string> bases;
  std::string areas;
  for (int a = 1; a <= kAreas; ++a) {
    const std::string base = Dir() + "/area" + std::to_string(a);
    const bool hit = a % 40 == 10;
    korvix_bench::WriteAddresseeBase(base, kPerArea, kCaller, [hit](int m) { return hit && m == kPerArea / 2; });
    bases.push_back(base);
    MessageRecord rec;
    ZeroRecord(rec);
    rec.AreaNum = static_cast<uint16_t>(a);
    rec.AreaName = ("Area " + std::to_string(a)).c_str();
    rec.AreaAttr = 0x80;
    rec.ReadSecurity = 10;
    rec.JamBase = base.c_str();
    Append(areas, rec);
  }
  WriteFile(Dir() + "/messages.ra", areas);
  std::string index;  // messages.rdx: area n is record n
  for (int a = 1; a <= kAreas; ++a) {
    LE16 w;
    w = static_cast<uint16_t>(a);
    Append(index, w);
  }
  WriteFile(Dir() + "/messages.rdx", index);
  MessagesFileName = (Dir() + "/messages.ra").c_str();

  // The caller, local, with the two answers of the menu in the language.
  static ConfigRecord config;
  static ExitinfoRecord info;
  ZeroRecord(config);
  ZeroRecord(info);
  // The display files are looked for in the text directory and the node's
  // own, both nearly empty as on a small system (MAILHELP is not there).
  if (mkdir((Dir() + "/text").c_str(), 0755) != 0 || mkdir((Dir() + "/node").c_str(), 0755) != 0 ||
      chdir((Dir() + "/node").c_str()) != 0)
    abort();
  config.TextPath = (Dir() + "/text/").c_str();
  config.LeftBracket = '[';
  config.RightBracket = ']';
  info.UserInfo.Name = kCaller;
  info.UserInfo.Security = 20;
  info.UserInfo.ScreenLength = 24;
  RaConfig = &config;
  Exitinfo = &info;
  RalContents prompts;
  for (int n = 1; n <= kRalMaxPrompts; ++n) {
    RalPrompt p;
    if (n <= 2) {
      p.Text = n == 1 ? "Y Yes\xff" : "N No\xff";
    } else {
      p.Text = "P";
      p.Text += std::to_string(n);
    }
    prompts.Prompts.push_back(p);
  }
  std::string ral, error;
  if (!WriteRalFile(prompts, ral, error)) abort();
  WriteFile(Dir() + "/bench.ral", ral);
  LangObj = new LanguageObject();
  if (!LangObj->Init() || !OpenLanguageFile((Dir() + "/bench.ral").c_str())) abort();
  InitScreen();
  ResetEmulator();
  InOutObj->Init();
  InputObj->Init();
  MorePromptOn = false;
  return bases;
}

const std::vector<std::string>& Bases() {
  static std::vector<std::string> bases = MakeSystem();
  return bases;
}

void BM_CheckMailBox100Areas(benchmark::State& state) {
  Bases();
  for (auto _ : state) {
    InputObj->StuffString("N", kKeySourceCaller);
    CheckMailBox();
    ClearOutBlock();
  }
}
BENCHMARK(BM_CheckMailBox100Areas)->Unit(benchmark::kMillisecond);

void BM_ReadIndexes100Areas(benchmark::State& state) {
  const auto& bases = Bases();
  std::vector<char> buf(1 << 16);
  for (auto _ : state) {
    korvix_bench::ReadIndexes(bases, buf);
    benchmark::DoNotOptimize(buf.data());
  }
}
BENCHMARK(BM_ReadIndexes100Areas)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return korvix::bench::RunWithFigures(argc, argv, [](const korvix::bench::FigureReporter& r) {
    r.TimeFigure("personal-mail check, 100 JAM areas, 3 hits", "BM_CheckMailBox100Areas",
                 "reading the 100 .jdx files", "BM_ReadIndexes100Areas", "<= 2x");
  });
}
