// Waiting for a caller on a modem line, against a modem scripted on the fake
// line: initialisation and its tries, rings answered or not, the CONNECT
// table, the error-free mark, and what else ends the wait (an event, a RAXIT
// semaphore, the window's buttons).
#include "session/wait_for_caller.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "comms/modem.h"
#include "session/application.h"
#include "session/windows/main_window.h"
#include "session/windows/waiting_for_caller_window.h"
#include "terminal/output.h"
#include "tests/session/caller_session_fixture.h"
#include "tests/session/memory_window.h"

namespace korvix {
namespace {

// A modem on the fake line: each command line the node sends (up to its CR)
// is noted, and the reply set for it arrives at once.
class ScriptedModem {
 public:
  explicit ScriptedModem(test::FakeLine& line) : line_(line) {}
  // Listens to what the node sends (after the line's last Reset).
  void Attach() {
    // The callback captures this, so the modem must live as long as the line can send. Text is
    // gathered in pending_ across calls, because one command may come in several blocks, for
    // instance a character at a time when CharDelay is set.
    line_.onSend = [this](const std::string& block) {
      for (char c : block) {
        if (c == '\r') {
          commands.push_back(pending_);
          auto it = replies.find(pending_);
          // Stamped with the current clock, the reply is readable at once and goes ahead of bytes
          // fed for a later time. A command without an entry is still noted but gets silence.
          if (it != replies.end()) line_.Feed(it->second, GetClock().MonotonicMs());
          pending_.clear();
        } else if (c != '\n') {
          // LF is dropped: the LF of "ATZ\r\n" would otherwise stand in front of the next command,
          // which would then match no reply.
          pending_.push_back(c);
        }
      }
    };
  }
  int Count(const std::string& command) const {
    int n = 0;
    for (const std::string& c : commands) n += c == command;
    return n;
  }
  std::map<std::string, std::string> replies;
  std::vector<std::string> commands;

 private:
  test::FakeLine& line_;
  std::string pending_;
};

class RecordingDisplay final : public WaitDisplay {
 public:
  void SetWaitStatus(const ShortString& t) override { statuses.push_back(t.str()); }
  void AddModemLine(const ShortString& t) override {
    lines.push_back(t.str());
    // Called after the line is stored, so a callback may look at lines; tests also use it to
    // change the node's state in the middle of a wait.
    if (onLine) onLine(t.str());
  }
  std::vector<std::string> statuses, lines;
  std::function<void(const std::string&)> onLine;
};

class WaitForCallerTest : public test::CallerSession {
 protected:
  void SetUp() override {
    CallerSession::SetUp();
    info_.Speed = 0;
    Application = TApplication{};
    ResetWaitForCaller();
    ModemHooks.ApplicationTerminating = [] { return Application.Terminated; };
    ModemHooks.HaltWithErrorLevel = [] { HaltWithErrorLevel(); };
    modem_.ComPort = 1;
    modem_.InitString1 = "ATZ|";
    modem_.OkResponse = "OK";
    modem_.RingResponse = "RING";
    modem_.AnswerString = "ATA|";
    modem_.ErrorFreeTag = "ARQ";
    modem_.AutoAnswer = true;
    // "CONNECT 1200" is also the beginning of "CONNECT 12000", so the order in which the table is
    // compared matters; the "faster first" case below relies on having both.
    modem_.Connect1200 = "CONNECT 1200";
    modem_.Connect2400 = "CONNECT 2400";
    modem_.Connect12000 = "CONNECT 12000";
    modem_.Connect115200 = "CONNECT 115200";
    modem_.ConnectOther = "CONNECT FAX";
    config_.ConnectOtherExitLevel = 17;
    // Attach sets com_.onSend, which a later com_.Reset() would clear along with the rest of the
    // line's state.
    modem.Attach();
    modem.replies["ATZ"] = "\r\nOK\r\n";
    modem.replies["ATA"] = "\r\nCONNECT 2400\r\n";
  }
  void TearDown() override {
    // The hook table is global, so it is emptied here to keep these lambdas out of other tests.
    ModemHooks = ModemHookTable{};
    ResetWaitForCaller();
    CallerSession::TearDown();
  }
  // Runs the dialogue; the exit code when it halted the program, else -1.
  int Run() {
    try {
      AnswerModemLoop(display);
    } catch (const ProgramHalt& h) {
      return h.ExitCode;
    }
    return -1;
  }
  uint64_t Now() { return clock_->MonotonicMs(); }

  ScriptedModem modem{com_};
  RecordingDisplay display;
};

TEST_F(WaitForCallerTest, TheModemIsTriedInitTriesPlusOneTimesThenTheNodeEndsWithOne) {
  modem.replies.clear();  // a modem that never answers
  for (uint8_t tries : {0, 3}) {
    SCOPED_TRACE(static_cast<int>(tries));
    modem.commands.clear();
    display.statuses.clear();
    modem_.InitTries = tries;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(modem.Count("ATZ"), tries + 1);
    EXPECT_EQ(display.statuses.front(), "Initialising the modem");
    if (tries) {
      // With InitTries 3, ATZ goes out four times but the last status shown is failure #3. With 0
      // there is one attempt, and only its first status is checked.
      EXPECT_EQ(display.statuses.back(), "Initialise failure (#" + std::to_string(tries) + ")");
    }
  }
  EXPECT_NE(log().find("The modem did not answer its initialisation"), std::string::npos);
}

TEST_F(WaitForCallerTest, EmptyInitStringsSendNothingAndTheModemIsInitialisedOnce) {
  modem_.InitString1 = "";
  modem_.InitString2 = "";
  com_.Feed("RING\r\n", Now() + 2000);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(modem.commands, std::vector<std::string>{"ATA"});
  EXPECT_TRUE(ModemInitialised);
  // The speed comes from the "CONNECT 2400" that SetUp scripted as the reply to ATA.
  EXPECT_EQ(info_.Speed.get(), 2400);
  EXPECT_TRUE(WaitEnded);
  EXPECT_EQ(display.lines.front(), "OK") << "the OK response is listed after the initialisation";
  EXPECT_EQ(display.statuses.back(), "Waiting for a caller");
}

TEST_F(WaitForCallerTest, ARingIsAnsweredOnlyWhileAnswerIsChecked) {
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer ? "Answer on" : "Answer off");
    ResetWaitForCaller();
    modem.commands.clear();
    info_.Speed = 0;
    modem_.AutoAnswer = answer;
    com_.Feed("RING\r\n", Now() + 1000);
    com_.Feed("RING\r\n", Now() + 4000);
    // Without an answer the test ends the wait after the second ring.
    int rings = 0;
    display.onLine = [&](const std::string& l) {
      if (l == "RING" && ++rings == 2) WaitEnded = true;
    };
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(modem.Count("ATA"), answer ? 1 : 0);
    // CONNECT comes only as the reply to ATA, so without an answer Speed keeps the 0 set above.
    EXPECT_EQ(info_.Speed.get(), answer ? 2400 : 0);
  }
}

TEST_F(WaitForCallerTest, TheConnectTableAndTheErrorFreeMark) {
  struct Case {
    std::string name;
    std::string lines;      // what the modem reports after the ring
    std::string tag;
    // 16 bits wide: 115200 is above 65535, so that connection is expected as its tenth, 11520.
    uint16_t speed;
    bool errorFree;
    size_t leftForTheSession;  // the caller's first bytes, not read by the wait
  };
  // A tag inside the connect line matches in either case ("arq" finds "/ARQ"), while a tag on its
  // own line must match exactly. The leftovers show how far the wait read: after the 18 characters
  // of "CONNECT 115200/ARQ", CR LF and "hello" make 7 and CR LF and "**EMSI_" make 9. When "ARQ"
  // is found on its own line, reading stops at its CR and leaves 1, the LF.
  const Case cases[] = {
      {"faster first", "\r\nCONNECT 12000\r\n", "ARQ", 12000, false, 0},
      // The connect line is 18 characters: its CR LF is left too.
      {"the tag in the connect line", "\r\nCONNECT 115200/ARQ\r\nhello", "arq", 11520, true, 7},
      {"an empty tag never", "\r\nCONNECT 115200/ARQ\r\n**EMSI_", "", 11520, false, 9},
      {"the tag on a line of its own", "\r\nCONNECT 2400\r\nARQ\r\n", "ARQ", 2400, true, 1},
      {"the tag line is exact", "\r\nCONNECT 2400\r\narq\r\n", "ARQ", 2400, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWaitForCaller();
    info_.Speed = 0;
    // Cleared for each case, since the true left by the second case would spoil the third, which
    // expects false.
    info_.ErrorFree = false;
    modem_.ErrorFreeTag = c.tag;
    modem.replies["ATA"] = c.lines;
    com_.Feed("RING\r\n", Now() + 500);
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(info_.Speed.get(), c.speed);
    EXPECT_EQ(static_cast<bool>(info_.ErrorFree), c.errorFree);
    EXPECT_EQ(com_.pendingIn(), c.leftForTheSession);
  }
}

TEST_F(WaitForCallerTest, ConnectOtherEndsTheNodeAtItsLevel) {
  modem.replies["ATA"] = "\r\nCONNECT FAX\r\n";
  com_.Feed("RING\r\n", Now() + 500);
  EXPECT_EQ(Run(), 17);
  // 65535, the largest 16-bit value, is stored in place of a line speed, and the exit code is the
  // ConnectOtherExitLevel from SetUp.
  EXPECT_EQ(info_.Speed.get(), 65535);
}

TEST_F(WaitForCallerTest, ADueEventOrARaxitSemaphoreEndsTheWait) {
  {
    SCOPED_TRACE("event");
    info_.NextEvent.StartTime = "12:01";
    info_.NextEvent.ErrorLevel = 42;
    EXPECT_EQ(Run(), 42) << "the clock reaches 12:01 while the node waits";
    // No ring is fed, so the clock moves only through the node's own waiting; a full minute of
    // ticks shows that it waited for the event.
    EXPECT_GE(Now(), 60000u);
  }
  {
    SCOPED_TRACE("RAXIT");
    ResetWaitForCaller();
    // Takes the event out of play. Its ErrorLevel is still 42, so an exit with 9 can only come
    // from the semaphore.
    info_.NextEvent.StartTime = "none";
    const uint64_t at = Now() + 3000;
    // The semaphore appears while the node waits.
    display.onLine = nullptr;
    com_.Feed("\r\n", at);
    display.onLine = [&](const std::string&) { dir_.write("RAXIT1.9", ""); };
    EXPECT_EQ(Run(), 9);
    // The exit level 9 matches the file's extension, and the file must be gone afterwards, or the
    // next wait would find it again.
    EXPECT_FALSE(dir_.exists("RAXIT1.9"));
  }
}

TEST_F(WaitForCallerTest, ResponseLinesAreCutAtEighteenCharacters) {
  com_.Feed("CONNECT 115200/ARQ/V42BIS\r\n");
  ShortString a, b, c;
  // This read stops at 18 characters without reaching the CR; the remaining "/V42BIS" stays on the
  // line for the next one.
  ReadModemResponse(a);
  ReadModemResponse(b);
  ReadModemResponse(c);
  EXPECT_EQ(a.str(), "CONNECT 115200/ARQ");
  EXPECT_EQ(b.str(), "/V42BIS");
  EXPECT_EQ(c.str(), "") << "the LF after the CR is a line of its own";
  ReadModemResponse(a);
  EXPECT_EQ(a.str(), "") << "nothing pending: empty at once";
}

TEST_F(WaitForCallerTest, TheModemStringLanguage) {
  // With the ATZ reply still set, an OK would arrive during the send and the check for empty input
  // below would fail.
  modem.replies.clear();
  modem_.CharDelay = 5;
  com_.Feed("stale");
  const uint64_t start = Now();
  // Traced: "^" raises DTR, "A" and "T" are sent, "v" drops DTR, "~" pauses, "Z" is sent and "|"
  // becomes CR LF. The control characters themselves never reach the line.
  SendModemString("^ATv~Z|");
  EXPECT_EQ(com_.sent, "ATZ\r\n");
  EXPECT_EQ(com_.dtr, (std::vector<bool>{true, false}));
  EXPECT_EQ(com_.pendingIn(), 0u) << "the input is discarded first";
  // Three characters and the line end wait 5 ms each, "~" 250 ms.
  EXPECT_EQ(Now() - start, 3 * 5 + 5 + 250u);
}

// ---- The window ----

class WaitingWindowTest : public WaitForCallerTest {
 protected:
  void SetUp() override {
    WaitForCallerTest::SetUp();
    window_.emplace();
    // Points into the window, so it is valid only until window_ is reset.
    memory_ = window_->console;
    // The buttons free the com object as the real one would be freed.
    heapLine_ = new test::FakeLine;
    // From here the node talks to this line and not to com_, so it needs a scripted modem of its
    // own.
    ComPortObj = heapLine_;
    heapModem_ = std::make_unique<ScriptedModem>(*heapLine_);
    heapModem_->Attach();
    heapModem_->replies["ATZ"] = "\r\nOK\r\n";
    LocalLogon = false;
  }
  void TearDown() override {
    // If a button has closed the port, ComPortObj is null and the line is already freed; deleting
    // it again would be a double free. heapLine_ is therefore only compared, not followed.
    if (ComPortObj == heapLine_) {
      delete heapLine_;
      ComPortObj = nullptr;
    }
    window_.reset();
    WaitForCallerTest::TearDown();
  }
  std::optional<test::MemoryWindow> window_;
  MemoryConsoleBackend* memory_ = nullptr;
  test::FakeLine* heapLine_ = nullptr;
  std::unique_ptr<ScriptedModem> heapModem_;
};

TEST_F(WaitingWindowTest, LocalLogonAndExitDuringTheWait) {
  struct Case {
    const char* name;
    char key;
    bool sessionEnded;
  };
  const Case cases[] = {{"Local logon", 'L', false}, {"Exit", '\x1b', true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWaitForCaller();
    // The first case ends with the port closed and freed, so the second needs a new line and
    // modem.
    if (!ComPortObj) {
      heapLine_ = new test::FakeLine;
      ComPortObj = heapLine_;
      heapModem_ = std::make_unique<ScriptedModem>(*heapLine_);
      heapModem_->Attach();
      heapModem_->replies["ATZ"] = "\r\nOK\r\n";
    }
    SessionEnded = false;
    LocalLogon = false;
    // A marker value: Exit must set it to 0, while Local logon must leave the 5 alone.
    defExitCode = 5;
    // The timer runs the dialogue after a second; the key comes during the wait.
    memory_->Type(std::string(1, c.key), Now() + 3000);
    TWaitingForCallerForm& form = WaitingForCallerForm();
    form.Show();
    // Exit sets LocalLogon too, so only SessionEnded and defExitCode tell the two buttons apart.
    EXPECT_TRUE(LocalLogon);
    EXPECT_TRUE(WaitEnded);
    EXPECT_EQ(SessionEnded, c.sessionEnded);
    EXPECT_EQ(ComPortObj, nullptr) << "the port is closed";
    EXPECT_EQ(info_.Speed.get(), 0);
    EXPECT_EQ(defExitCode, c.sessionEnded ? 0 : 5);
    EXPECT_EQ(form.StatusText.str(), "Waiting for a caller");
    EXPECT_EQ(form.Caption.str(), "Waiting for caller [Waiting for a caller]");
  }
}

TEST_F(WaitingWindowTest, TheLabelsAndThePagingChoice) {
  dir_.write("pagestat.ra", "0");
  PageStatFileName = ShortString(dir_.file("pagestat.ra"));
  info_.NextEvent.StartTime = "00:00";
  TWaitingForCallerForm& form = WaitingForCallerForm();
  // Called directly to see the selection read from the file before any key can change it.
  form.FormShow();
  EXPECT_EQ(form.PagingSelection, -1) << "pagestat.ra holding 0 chooses no entry";
  // Key "3" takes the third entry: index 2 in PagingSelection, but "3" in the file, which counts
  // from 1. The "L" that follows ends the wait so that Show returns.
  memory_->Type("3", Now() + 100);
  memory_->Type("L", Now() + 200);
  form.Show();
  EXPECT_EQ(form.NextEventLabel.str(), "none") << "an event at 00:00 shows as none";
  EXPECT_EQ(form.PagingSelection, 2);
  EXPECT_EQ(dir_.read("pagestat.ra"), "3");
  EXPECT_NE(form.PortLabel.str().find("COM1"), std::string::npos);
}

}  // namespace
}  // namespace korvix
