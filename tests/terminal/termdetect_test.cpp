// Terminal detection: the fake line on the fake clock (RIP and ANSI
// answers, a slow line, no answer, a line that never stops sending, carrier
// lost, calls that skip it), and a real terminal: a caller running under
// tmux, which answers the cursor-position request.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "comms/serial_com.h"
#include "terminal/termdetect.h"
#include "tests/terminal/caller_fixture.h"

namespace korvix::test {
namespace {

const std::string kProbeRound = "\f\x1b[!\x1b[6n\f";

// The caller's terminal on the fake line: it answers the probes as a
// RIPscrip or an ANSI terminal would (after a latency, optionally a byte at
// a time), or not at all.
struct AnsweringTerminal {
  enum Answers { kNone, kAnsi, kRip };

  Answers answers = kNone;
  uint64_t latencyMs = 40;
  uint64_t byteGapMs = 0;  // between the bytes of an answer
  uint64_t firstSendMs = UINT64_MAX;

  void Attach(FakeLine& line) {
    line.onSend = [this, &line](const std::string& s) {
      uint64_t now = GetClock().MonotonicMs();
      if (firstSendMs == UINT64_MAX) firstSendMs = now;
      uint64_t at = now + latencyMs;
      // A terminal reads a stream: the probes may come in one piece or apart.
      if (s.find("\x1b[!") != std::string::npos && answers == kRip) line.Feed("RIPSCRIP015400", at, byteGapMs);
      if (s.find("\x1b[6n") != std::string::npos && answers != kNone)
        line.Feed("\x1b[24;80R", at + (answers == kRip ? 20 : 0), byteGapMs);
    };
  }
};

class TermDetectTest : public CallerFixture {
 protected:
  void SetUp() override {
    CallerFixture::SetUp();
    term_ = AnsweringTerminal();
    term_.Attach(com_);
    start_ = clock_->MonotonicMs();
  }
  // A fresh call for the next case of a table.
  void Fresh() {
    TearDown();
    SetUp();
  }
  uint64_t Elapsed() { return clock_->MonotonicMs() - start_; }
  int Rounds() { return com_.Count(kProbeRound); }
  // The line the detection left on the sysop's screen.
  std::string LocalLine() {
    for (int row = 1; row <= 25; ++row)
      if (ScreenRow(row).find("Testing remote capabilities") != std::string::npos) return ScreenRow(row);
    return "";
  }

  AnsweringTerminal term_;
  uint64_t start_ = 0;
};

TEST_F(TermDetectTest, AnswersSetTheTerminalAbilities) {
  struct Case {
    const char* what;
    AnsweringTerminal::Answers answers;
    uint64_t byteGapMs;
    bool ansiBefore;
    bool ansi, rip;
    const char* localLine;
  } const cases[] = {
      {"RIPscrip", AnsweringTerminal::kRip, 0, false, true, true, "\xfe Testing remote capabilities (RIP)"},
      {"ANSI", AnsweringTerminal::kAnsi, 0, false, true, false, "\xfe Testing remote capabilities (ANSI)"},
      {"ANSI on a slow line", AnsweringTerminal::kAnsi, 20, false, true, false,
       "\xfe Testing remote capabilities (ANSI)"},
      // A terminal that answers neither way keeps what the caller had.
      {"no answer", AnsweringTerminal::kNone, 0, true, true, false, "\xfe Testing remote capabilities"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    term_.answers = c.answers;
    term_.byteGapMs = c.byteGapMs;
    com_.Feed("noise from before");
    AnsiOn = c.ansiBefore;
    DetectTerminal();
    EXPECT_EQ(AnsiOn, c.ansi);
    EXPECT_EQ(RipOn, c.rip);
    EXPECT_EQ(LocalLine(), c.localLine);
    EXPECT_EQ(com_.sent.substr(0, kProbeRound.size()), kProbeRound);
    // The rest of the answer is read away: nothing waits for the logon.
    EXPECT_EQ(com_.pendingIn(), 0u);
    EXPECT_EQ(SessionState.KeyCount, 0);
    if (c.answers != AnsweringTerminal::kNone) {
      EXPECT_EQ(Rounds(), 1);
      EXPECT_LT(Elapsed(), 1500u);
    } else {
      // About five seconds of rounds, one a second.
      EXPECT_EQ(Rounds(), 5);
      EXPECT_GE(Elapsed(), 5000u);
      EXPECT_LE(Elapsed(), 5600u);
    }
  }
}

TEST_F(TermDetectTest, ALineThatKeepsSendingHoldsTheQuietPhaseForTenSeconds) {
  com_.endless = 'x';  // a line that never stops sending (1 ms a byte)
  com_.endlessGapMs = 1;
  DetectTerminal();
  EXPECT_GE(term_.firstSendMs - start_, 9900u);
  EXPECT_LE(term_.firstSendMs - start_, 10200u);
  EXPECT_EQ(Rounds(), 1);
  EXPECT_FALSE(AnsiOn);
  EXPECT_FALSE(RipOn);
  // Bounded however long the line keeps sending.
  EXPECT_LT(Elapsed(), 20000u);
}

TEST_F(TermDetectTest, LostCarrierEndsTheRounds) {
  com_.carrierLostAtMs = start_ + 1500;  // during the second round's wait
  DetectTerminal();
  EXPECT_EQ(Rounds(), 2);
  EXPECT_LT(Elapsed(), 2200u);
  EXPECT_FALSE(AnsiOn);
}

TEST_F(TermDetectTest, CallsWithoutARemoteLineSkipIt) {
  struct Case {
    const char* what;
    bool localLogon;
    uint16_t speed;
    bool comObject;
  } const cases[] = {
      {"local logon", true, 38400, true},
      {"speed 0", false, 0, true},
      {"no com object", false, 38400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    term_.answers = AnsweringTerminal::kAnsi;
    LocalLogon = c.localLogon;
    info_.Speed = c.speed;
    if (!c.comObject) ComPortObj = nullptr;
    DetectTerminal();
    EXPECT_EQ(com_.sent, "");
    EXPECT_EQ(LocalLine(), "");
    EXPECT_FALSE(AnsiOn);
    EXPECT_EQ(Elapsed(), 0u);
  }
}

// ---- A real terminal ----

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs inside the tmux pane started below: the caller's line is the pane's
// tty, opened as a serial line is.
TEST(TermDetectTtyChild, DetectsOnItsOwnTty) {
  const char* out = std::getenv("KORVIX_TERMDETECT_RESULT");
  if (!out) GTEST_SKIP() << "runs only inside the tmux pane of the test below";
  std::ofstream result(out);
  ResetSessionGlobals();
  ResetHooks();
  ExitinfoRecord info;
  ZeroRecord(info);
  info.Speed = 38400;
  Exitinfo = &info;
  Win32ComObject com;
  com.OpenHandle(dup(0));
  if (com.InitFailed) {
    result << "open failed\n";
    return;
  }
  ComPortObj = &com;
  ClearOutBlock();
  InputObj->Init();
  InOutObj->Init();
  DetectTerminal();
  result << "ansi=" << AnsiOn << " rip=" << RipOn << "\n";
  result.close();
  ComPortObj = nullptr;
  com.Close();
  Exitinfo = nullptr;
}

TEST(TermDetectTty, ACallerUnderTmuxIsFoundToSpeakAnsi) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  std::string resultFile = dir.file("result");
  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string server = "korvix-t3-detect-" + std::to_string(getpid());
  std::string inner = "KORVIX_TERMDETECT_RESULT=" + ShellQuote(resultFile) + " " + ShellQuote(exe) + " " +
                      ShellQuote("--gtest_filter=TermDetectTtyChild.DetectsOnItsOwnTty");
  std::string start = "tmux -L " + server + " -f /dev/null new-session -d -x 80 -y 25 " + ShellQuote(inner);
  ASSERT_EQ(std::system(start.c_str()), 0) << start;

  // Waits for the other process, not for time to pass: bounded, 20 s.
  std::string text;
  for (int i = 0; i < 400; ++i) {
    std::ifstream in(resultFile);
    std::getline(in, text);
    if (!text.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::system(("tmux -L " + server + " kill-server >/dev/null 2>&1").c_str());
  EXPECT_EQ(text, "ansi=1 rip=0");
}

}  // namespace
}  // namespace korvix::test
