// Error texts, fatal.err, bugrep.frm and run-time errors.
#include "foundation/errors.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/session_state.h"
#include "foundation/syslog.h"
#include "tests/support/current_dir.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_pieces.h"

namespace korvix {
namespace {

// A code without a text gives its number, sign included. 7 lies in a gap between known codes, and
// 217, which an uncaught exception reports further down, has no text of its own either.
TEST(ErrorTextTest, KnownAndUnknownCodes) {
  struct Case {
    int16_t code;
    const char* text;
  } cases[] = {
      {2, "File not found"},
      {18, "No More Files"},
      {100, "Disk read error"},
      {162, "Hardware failure"},
      {200, "Division by zero"},
      {216, "General Protection fault"},
      {0, "Unknown error, code 0"},
      {7, "Unknown error, code 7"},
      {217, "Unknown error, code 217"},
      {-1, "Unknown error, code -1"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
}

// Empty lines stay in the result; the tests count on that when they index lines such as lines[5]
// and lines[6].
std::vector<std::string> Lines(const std::string& text) { return test::SplitText(text, "\r\n"); }

// Runs fn in a child process whose current directory is dir; returns the
// child's exit status (or 1000 + signal).
template <typename Fn>
int InChild(const std::string& dir, Fn fn) {
  // RunError ends its process, so it has to run in a child. Status 99 means that the directory
  // could not be entered, 98 that fn came back without ending the process; the run-time error
  // codes tested here start at 200 and do not collide with these. A result of 1000 or more cannot
  // be an exit status, which stops at 255.
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(99);
    fn();
    _exit(98);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  return WIFSIGNALED(st) ? 1000 + WTERMSIG(st) : -1;
}

// SetUp resets the globals in the parent, and fork copies them, so a child starts from the default
// state. What the child changes in memory is lost when it ends; the files in dir are what it
// leaves behind.
class RuntimeErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSysLogSettings();
    ResetSessionGlobals();
    BugReport = BugReportInfo{};
  }
  test::TempDir dir;
};

TEST_F(RuntimeErrors, FatalErrIsAppendedAcrossRunsAndTheFormReplaced) {
  EXPECT_EQ(InChild(dir.path(), [] { RunError(203); }), 203);
  // Read before the second run, because that run replaces the form.
  std::string firstForm = dir.read("bugrep.frm");
  EXPECT_EQ(InChild(dir.path(), [] { RunError(204); }), 204);

  std::string fatal = dir.read("fatal.err");
  std::vector<std::string> lines = Lines(fatal);
  ASSERT_EQ(lines.size(), 14u);  // seven lines a report
  EXPECT_EQ(lines[0], "Critical error in this program.");
  // The address may differ from run to run, so just the 21 characters of fixed text before it are
  // compared. The same goes for the time after "Program halted at ", 18 characters in.
  EXPECT_EQ(lines[1].substr(0, 21), "Runtime Error 203 at ");
  EXPECT_EQ(lines[2], "Heap overflow error");
  EXPECT_EQ(lines[3].substr(0, 18), "Program halted at ");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "Critical error in this program.");  // the second run follows
  EXPECT_EQ(lines[8].substr(0, 21), "Runtime Error 204 at ");
  EXPECT_EQ(lines[9], "Invalid pointer operation");

  // The form holds the last error only.
  std::string form = dir.read("bugrep.frm");
  EXPECT_NE(firstForm.find("203 / Heap overflow error"), std::string::npos);
  EXPECT_EQ(form.find("203 /"), std::string::npos);
  EXPECT_NE(form.find("Error....................................: 204 / Invalid pointer operation\r\n"),
            std::string::npos);

  // Each fatal.err line is in the log too, but empty ones are not (they would
  // read as a new call's separator).
  std::string log = dir.read("korvix.log");
  EXPECT_NE(log.find("KO01 Critical error in this program.\r\n"), std::string::npos);
  EXPECT_NE(log.find("KO01 Heap overflow error\r\n"), std::string::npos);
  EXPECT_EQ(log.find("\r\n\r\n"), std::string::npos);
}

TEST_F(RuntimeErrors, ReportAtAKnownTime) {
  ASSERT_EQ(InChild(dir.path(),
                    [] {
                      // Time and address come in as arguments, so whole lines can be compared.
                      // ReportRuntimeError returns to its caller, unlike RunError; without the
                      // _exit(0) the child would end with InChild's 98.
                      LocalTime t;
                      t.year = 2025;
                      t.month = 7;
                      t.day = 4;
                      t.hour = 18;
                      t.minute = 5;
                      t.second = 9;
                      ReportRuntimeError(200, 0x4012AB, "Division by zero", t);
                      _exit(0);
                    }),
            0);
  std::vector<std::string> lines = Lines(dir.read("fatal.err"));
  ASSERT_GE(lines.size(), 5u);
  // The address is padded to eight hex digits in capitals: 0x4012AB becomes 004012AB.
  EXPECT_EQ(lines[1], "Runtime Error 200 at 004012AB");
  // The two files write the same moment differently: fatal.err puts the date first with a
  // two-digit year, the form puts the time first and writes the year in full.
  EXPECT_EQ(lines[3], "Program halted at 07-04-25, on 18:05:09");
  EXPECT_NE(dir.read("bugrep.frm").find("Time and Date............................: 18:05:09 / 07-04-2025\r\n"),
            std::string::npos);
}

TEST_F(RuntimeErrors, FormLabelsAndTheMaskedKeyBuffer) {
  ASSERT_EQ(InChild(dir.path(),
                    [] {
                      BugReport.ConfigLoaded = true;
                      BugReport.SystemName = "Night Owl";
                      BugReport.SysopName = "Ann Sysop";
                      BugReport.Location = "Leeds";
                      BugReport.SysPath = "C:\\BBS\\";
                      BugReport.Multiline = true;
                      BugReport.ProgramName = "/usr/bin/korvix";
                      BugReport.RunsAsNode = true;
                      BugReport.HaveExitinfo = true;
                      BugReport.UserName = "Joe Caller";
                      // The form shows this value as 115200, ten times the number stored here.
                      BugReport.Baud = 11520;
                      defExitCode = 4;
                      LocalOnly = true;
                      AnsiOn = true;
                      UserKbLimit = 500;
                      const char typed[] = "secret\r";
                      // The loop stops at the terminator, after six letters and the CR, which
                      // gives the 7 keys that KeyCount states.
                      for (int i = 0; typed[i]; ++i) SessionState.KeyBuffer[i].Ch = static_cast<uint8_t>(typed[i]);
                      SessionState.KeyCount = 7;
                      WriteBugReport(216);
                      _exit(0);
                    }),
            0);
  std::vector<std::string> lines = Lines(dir.read("bugrep.frm"));
  // Whole lines are compared, so a change to a label, its row of dots or its value makes the check
  // fail.
  auto has = [&](const std::string& want) {
    for (const std::string& l : lines)
      if (l == want) return true;
    return false;
  };
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[9], std::string(89, '-'));
  EXPECT_TRUE(has("The program is part of...................: Korvix/GUI 0.07"));
  EXPECT_TRUE(has("Error....................................: 216 / General Protection fault"));
  EXPECT_TRUE(has("defExitCode..............................: 4"));
  EXPECT_TRUE(has("System name..............................: Night Owl"));
  EXPECT_TRUE(has("System operator..........................: Ann Sysop"));
  EXPECT_TRUE(has("Location.................................: Leeds"));
  EXPECT_TRUE(has("System path..............................: C:\\BBS\\"));
  EXPECT_TRUE(has("Multiline system.........................: TRUE"));
  EXPECT_TRUE(has("Program name.............................: /usr/bin/korvix"));
  EXPECT_TRUE(has("User logged on...........................: Joe Caller"));
  EXPECT_TRUE(has("Baudrate logged on.......................: 115200"));
  EXPECT_TRUE(has("Current processing in keypress array.....: 7"));
  EXPECT_TRUE(has("LocalOnly................................: TRUE"));
  EXPECT_TRUE(has("Users KB download limit..................: 500"));
  EXPECT_TRUE(has("Ansi/Avatar/Rip..........................: TRUE / FALSE / FALSE"));
  EXPECT_TRUE(has("Processinglowlevel.......................: 0"));
  EXPECT_TRUE(has("Transfermodetype.........................: 0"));
  EXPECT_FALSE(has("EMSI_User.Name...........................: "));  // no IEMSI session
  EXPECT_TRUE(has("Can you reproduce the error..............: ( )es, ( )o"));
  EXPECT_TRUE(has("Is this the first time you get this error: ( )es, ( )o"));

  // The typed-ahead keys: printable ones masked, CR kept, 231 characters.
  std::string form = dir.read("bugrep.frm");
  const std::string label = "Complete not processed key buffer........: ";
  // The keys are cut from the raw text and not from the split lines, because they hold a CR and
  // zero bytes. Seven typed keys and 224 unused zero bytes make 231, and CR LF follows at once:
  // the field has its full length however few keys are waiting.
  size_t at = form.find(label);
  ASSERT_NE(at, std::string::npos);
  std::string keys = form.substr(at + label.size(), 231);
  EXPECT_EQ(keys.substr(0, 7), "******\r");
  EXPECT_EQ(keys.substr(7), std::string(224, '\0'));
  // The search covers the whole form, so the typed text may not turn up under another label
  // either.
  EXPECT_EQ(form.find("secret"), std::string::npos);
  EXPECT_EQ(form.substr(at + label.size() + 231, 2), "\r\n");
}

TEST_F(RuntimeErrors, WithoutConfigurationTheSystemLinesAreLeftOut) {
  ASSERT_EQ(InChild(dir.path(),
                    [] {
                      // BugReport still has its defaults here. The system and user lines are then
                      // missing altogether, label included, instead of being printed empty, while
                      // the error line stays.
                      WriteBugReport(2);
                      _exit(0);
                    }),
            0);
  std::string form = dir.read("bugrep.frm");
  EXPECT_EQ(form.find("System name"), std::string::npos);
  EXPECT_EQ(form.find("User logged on"), std::string::npos);
  EXPECT_NE(form.find("Error....................................: 2 / File not found"), std::string::npos);
}

// The handlers turn a signal or an uncaught exception into a report and an exit status: SIGSEGV,
// SIGBUS and SIGILL share 216, SIGFPE is 200, std::bad_alloc is 203, another exception is 217. A
// SIGSEGV that killed the child unhandled would show as 1000 + 11 = 1011.
TEST_F(RuntimeErrors, SignalsAndUncaughtExceptionsBecomeRunTimeErrors) {
  struct Case {
    int (*run)();
    int code;
    const char* text;
  } cases[] = {
      {[] { return raise(SIGSEGV); }, 216, "General Protection fault"},
      {[] { return raise(SIGBUS); }, 216, "General Protection fault"},
      {[] { return raise(SIGILL); }, 216, "General Protection fault"},
      {[] { return raise(SIGFPE); }, 200, "Division by zero"},
      {[] { throw std::bad_alloc(); return 0; }, 203, "Heap overflow error"},
      {[] { throw std::runtime_error("x"); return 0; }, 217, "Unknown error, code 217"},
  };
  for (const Case& c : cases) {
    // fatal.err is appended to, so each case needs its own directory; in a shared one lines[1]
    // would still belong to the first case.
    test::TempDir run;
    int (*fn)() = c.run;
    int status = InChild(run.path(), [fn]() noexcept {
      // Installed in the child, so the test program keeps its own signal and terminate handling.
      InstallRuntimeErrorHandlers();
      fn();  // an exception cannot pass this frame: it ends in std::terminate
    });
    EXPECT_EQ(status, c.code) << c.text;
    std::vector<std::string> lines = Lines(run.read("fatal.err"));
    ASSERT_GE(lines.size(), 3u) << c.text;
    EXPECT_EQ(lines[1].substr(0, 17), "Runtime Error " + std::to_string(c.code)) << c.text;
    EXPECT_EQ(lines[2], c.text);
    EXPECT_TRUE(run.exists("bugrep.frm"));
  }
}

TEST_F(RuntimeErrors, AbstractOperationIs211) {
  EXPECT_EQ(InChild(dir.path(), [] { AbstractError(); }), 211);
  EXPECT_NE(dir.read("fatal.err").find("Call to abstract method"), std::string::npos);
}

// This one runs in the test process, without a child. fatal.err and korvix.log go to the current
// directory, so CurrentDir moves into the temp directory and has to move back out before that is
// removed.
TEST(FatalErr, WriteFatalErrAppendsAndLogs) {
  test::TempDir dir;
  test::ScopedFakeClock clock(2024, 1, 2, 3, 4, 5);
  ResetSysLogSettings();
  ResetSessionGlobals();
  test::CurrentDir cwd;
  ASSERT_TRUE(cwd.Enter(dir.path()));
  dir.write("fatal.err", "earlier\r\n");
  WriteFatalErr("one");
  // An empty text still writes its CR LF, which is the blank line at the end of fatal.err.
  WriteFatalErr("");
  ASSERT_TRUE(cwd.Leave());
  EXPECT_EQ(dir.read("fatal.err"), "earlier\r\none\r\n\r\n");
  EXPECT_NE(dir.read("korvix.log").find("! 02-Jan 03:04:05 KO01 one\r\n"), std::string::npos);
}

}  // namespace
}  // namespace korvix
