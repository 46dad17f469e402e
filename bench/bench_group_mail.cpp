// Group mail beside its anchor, in the same run: a message to "@ALL" posted
// to each of 1,000 users in a local JAM area (the user file read, every
// record matched, a post a user with its control lines, log line and the
// screen line), beside 1,000 bare WriteMessage calls of the same text into
// an open base (target: at most 1.5 times the anchor).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_figure.h"
#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/exitinfo.h"
#include "foundation/syslog.h"
#include "foundation/userfile.h"
#include "messaging/mail_interface.h"
#include "messaging/message_writer.h"
#include "messaging/msgbase_open.h"
#include "terminal/emulator.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/screen.h"

namespace {

using namespace korvix;

constexpr int kUsers = 1000;

const std::string& Dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/korvix-bench-groupmail-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) abort();
    return std::string(d);
  }();
  return dir;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
  fclose(f);
}

StringArrayObj& Text() {
  static StringArrayObj text(10);
  return text;
}

// messages.ra with one local JAM area, users.bbs of 1,000 users, a caller.
void MakeSystem() {
  static bool made = false;
  if (made) return;
  made = true;
  static ConfigRecord config;
  static ExitinfoRecord info;
  ZeroRecord(config);
  ZeroRecord(info);
  config.MsgBasePath = (Dir() + "/").c_str();
  config.SysPath = (Dir() + "/").c_str();
  RaConfig = &config;
  Exitinfo = &info;
  info.UserInfo.Name = "Sam Sysop";
  info.UserInfo.Security = 255;
  std::string users;
  for (int i = 0; i < kUsers; ++i) {
    UsersRecord u;
    ZeroRecord(u);
    u.Name = ("User " + std::to_string(i)).c_str();
    u.Security = 10;
    users.append(reinterpret_cast<const char*>(&u), sizeof u);
  }
  WriteFile(Dir() + "/users.bbs", users);
  // Who is on line, as on a system with a caller: one record, this node's.
  std::string useron(214, '\0');
  WriteFile(Dir() + "/useron.bbs", useron);
  SetSysLogFileName((Dir() + "/korvix.log").c_str());
  MessagesFileName = (Dir() + "/messages.ra").c_str();
  InitScreen();
  ResetEmulator();
  InOutObj->Init();
  InputObj->Init();
  for (int i = 1; i <= 5; ++i) Text().Put(i, "A line of the message that every user gets, number " + std::to_string(i));
}

// A fresh area: messages.ra names a new JAM base.
MessageRecord FreshArea(const char* name) {
  static int n = 0;
  MessageRecord rec;
  ZeroRecord(rec);
  rec.AreaNum = 1;
  rec.AreaName = "Local";
  rec.AreaAttr = 0x80;
  rec.JamBase = (Dir() + "/" + name + std::to_string(++n)).c_str();
  WriteFile(Dir() + "/messages.ra", std::string(reinterpret_cast<const char*>(&rec), sizeof rec));
  return rec;
}

void RemoveBase(const MessageRecord& rec) {
  for (const char* ext : {".jhr", ".jdx", ".jdt", ".jlr"}) std::filesystem::remove(rec.JamBase.get().str() + ext);
}

void BM_GroupMailToAll(benchmark::State& state) {
  MakeSystem();
  for (auto _ : state) {
    state.PauseTiming();
    const MessageRecord area = FreshArea("group");
    state.ResumeTiming();
    PostMessageArgs p;
    p.AreaRecNo = 1;
    p.From = "Sam Sysop";
    p.Subject = "News for everybody";
    p.LineCount = 5;
    p.Lines = &Text();
    p.LogAndNotify = true;
    p.Date = "12-27-26";
    p.Time = "01:00";
    int32_t last = 0;
    if (PostGroupMail("@ALL", p, last) != kUsers) abort();
    ClearOutBlock();
    state.PauseTiming();
    RemoveBase(area);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GroupMailToAll)->Unit(benchmark::kMillisecond);

void BM_BareWriteMessage1000(benchmark::State& state) {
  MakeSystem();
  for (auto _ : state) {
    state.PauseTiming();
    const MessageRecord area = FreshArea("bare");
    state.ResumeTiming();
    MsgBasePtr b;
    if (!OpenOrCreateMsgBase(b, MsgAreaIdOf(area))) abort();
    for (int i = 0; i < kUsers; ++i) {
      b->SetMailType(MailType::Local);
      b->StartNewMessage();
      b->SetFrom("Sam Sysop");
      b->SetTo(("User " + std::to_string(i)).c_str());
      b->SetSubject("News for everybody");
      b->SetDate("12-27-26");
      b->SetTime("01:00");
      b->SetLocal(true);
      for (int l = 1; l <= 5; ++l) b->WriteLine(Text().Get(l));
      if (b->WriteMessage() != 0) abort();
    }
    CloseMsgBase(b);
    state.PauseTiming();
    RemoveBase(area);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareWriteMessage1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return korvix::bench::RunWithFigures(argc, argv, [](const korvix::bench::FigureReporter& r) {
    r.TimeFigure("group mail to 1,000 users, local JAM area", "BM_GroupMailToAll",
                 "1,000 bare WriteMessage calls", "BM_BareWriteMessage1000", "<= 1.5x");
  });
}
