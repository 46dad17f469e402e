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

#include "bench/bench_files.h"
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
  uint32_t crcs[50];
  for (int i = 0; i < 50; ++i) crcs[i] = JamNameCrc("User " + std::to_string(i));
  std::string areas;
  for (int a = 1; a <= kAreas; ++a) {
    const std::string base = Dir() + "/area" + std::to_string(a);
    JamBaseHeader bh;
    ZeroRecord(bh);
    std::memcpy(bh.Signature.b, "JAM", 4);
    bh.BaseMsgNum = 1;
    bh.ActiveMsgs = kPerArea;
    std::string jhr, jdx;
    Append(jhr, bh);
    auto header = [&](uint32_t num, const std::string& to) {
      uint32_t at = static_cast<uint32_t>(jhr.size());
      JamMsgHeader h;
      ZeroRecord(h);
      std::memcpy(h.Signature.b, "JAM", 4);
      h.Revision = 1;
      h.MsgNum = num;
      JamSubfieldHead sf;
      sf.LoID = kJamSfReceiverName;
      sf.DatLen = static_cast<uint32_t>(to.size());
      h.SubfieldLen = static_cast<uint32_t>(8 + to.size());
      Append(jhr, h);
      Append(jhr, sf);
      jhr += to;
      return at;
    };
    const uint32_t shared = header(1, "Someone");
    const bool hit = a % 40 == 10;
    for (int m = 0; m < kPerArea; ++m) {
      JamIndexRecord r;
      const bool mine = hit && m == kPerArea / 2;
      r.UserCRC = mine ? JamNameCrc(kCaller) : crcs[m % 50];
      r.HdrOffset = mine ? header(static_cast<uint32_t>(m + 1), kCaller) : shared;
      Append(jdx, r);
    }
    WriteFile(base + ".jhr", jhr);
    WriteFile(base + ".jdx", jdx);
    WriteFile(base + ".jdt", "");
    WriteFile(base + ".jlr", "");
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
    for (const std::string& base : bases) {
      int fd = open((base + ".jdx").c_str(), O_RDONLY | O_CLOEXEC);
      while (read(fd, buf.data(), buf.size()) > 0) {
      }
      close(fd);
      benchmark::DoNotOptimize(buf.data());
    }
  }
}
BENCHMARK(BM_ReadIndexes100Areas)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
