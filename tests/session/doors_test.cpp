// Doors and outside programs, with real sh children in a scratch system:
// the "*" macros as a door sees them in its argv, values that try to act
// in the command line, the errorlevel through the catcher and without it,
// exitinfo.bbs and the caller's time, the door files, the who-is-online
// status, the wait screen, the tag-list hooks, the caller's line handed to
// the door (*W) or taken back around it, a line that drops and a call that
// ends while the door runs, and the front-end mailer.
#include "session/doors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "comms/comobject.h"
#include "comms/open_com_port.h"
#include "comms/port_layer.h"
#include "foundation/dates.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "session/call.h"
#include "session/doorfiles.h"
#include "session/sessioncheck.h"
#include "session/useron.h"
#include "terminal/interpreter.h"
#include "tests/comms/loopback.h"
#include "tests/session/caller_session_fixture.h"
#include "tests/support/text_pieces.h"

namespace korvix {
namespace {

// The exit status of a shell command line (for dash -n and shellcheck).
int Shell(const std::string& command) {
  int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class DoorTest : public test::CallerSession {
 protected:
  void SetUp() override {
    CallerSession::SetUp();
    // A call with a speed but no com object unless a test gives it one.
    ComPortObj = nullptr;
    info_.Speed = 11520;
    NodeNumber = 3;
    modem_.ComPort = 2;
    config_.MultiLine = true;
    info_.UserInfo.Elapsed = 10;
    LimitsRecord level;
    ZeroRecord(level);
    level.Security = 20;
    level.DailyMinutes = 60;
    dir_.write("limits.ra", std::string(reinterpret_cast<const char*>(&level), sizeof level));
    SetPrompts({{473, "Please wait, the program is starting..."}, {173, "Outside program"}});
    SetUseronLogonAccepted(true);
    ResetDayTimers();
    Hooks.PumpEvents = [this](uint32_t ms) {
      pumpedMs += ms;
      if (onPump) onPump();
      DefaultPumpEvents(ms);
    };
    // The door has started and is waiting for the test (see Running).
    Door("args.sh", "printf '%s\\0' \"$@\" > argv.out\n");
  }

  void TearDown() override {
    if (ComPortObj == &com_) ComPortObj = nullptr;
    CloseComPort(true);
    TelnetMode = false;
    ComHandle = -1;
    SetUseronLogonAccepted(false);
    ResetExternalProgramHooks();
    CallerSession::TearDown();
  }

  void Door(const std::string& name, const std::string& body) { dir_.write(name, "#!/bin/sh\n" + body); }
  std::string DoorPath(const std::string& name) { return "sh " + dir_.file(name); }

  uint16_t Run(const std::string& command, bool showWait = true) {
    uint16_t level = 999;
    RunExternalProgram(ShortString(command), false, showWait, level, false);
    return level;
  }
  // What args.sh was given, one argument a piece.
  std::vector<std::string> Argv() {
    if (!dir_.exists("argv.out")) return {"<no door ran>"};
    return test::SplitText(dir_.read("argv.out"), std::string_view("\0", 1));
  }

  // The door marks itself running with a file and sleeps: the first pump
  // that sees the file runs What once (the program is running then).
  void WhileRunning(std::function<void()> what) {
    onPump = [this, what, done = false]() mutable {
      if (!done && dir_.exists("running")) {
        done = true;
        what();
      }
    };
  }

  std::function<void()> onPump;
  uint64_t pumpedMs = 0;  // what the pump was asked to wait
};

// ---- The macros, as the door sees its argv ----

struct MacroCase {
  const char* name;
  const char* command;  // after "sh args.sh "
  std::function<void(ExitinfoRecord&)> setup;
  std::vector<std::string> argv;
};

TEST_F(DoorTest, MacrosReachTheDoorAsItsArguments) {
  setenv("COMSPEC", "/bin/sh", 1);
  fileArea_.FilePath = (dir_.path() + "/files/").c_str();
  ::mkdir(dir_.file("files").c_str(), 0755);
  const MacroCase cases[] = {
      {"node and speed 115200", "*N *B", nullptr, {"3", "115200"}},
      {"speed given with *O", "*O19200 *B", nullptr, {"19200"}},
      {"port of a remote call", "*P", nullptr, {"2"}},
      {"port of a local call", "*P", [](ExitinfoRecord& x) { x.Speed = 0; }, {"1"}},
      {"minutes left capped", "*T", [](ExitinfoRecord& x) { x.MinutesLeft = 40000; }, {"32767"}},
      {"one-word name", "*F *L", [](ExitinfoRecord& x) { x.UserInfo.Name = "Cher"; }, {"Cher", ""}},
      {"three-word name", "*F *L", [](ExitinfoRecord& x) { x.UserInfo.Name = "Anna Maria Berg"; },
       {"Anna", "Maria Berg"}},
      {"record number", "*R", [](ExitinfoRecord& x) { x.UserRecNo = 4; }, {"4"}},
      {"ANSI", "*G", [](ExitinfoRecord&) { AnsiOn = true; }, {"1"}},
      {"no ANSI", "*G", [](ExitinfoRecord&) { AnsiOn = false; }, {"0"}},
      {"message area", "*1", [](ExitinfoRecord& x) { x.UserInfo.MsgArea = 7; }, {"7"}},
      {"comspec", "*C", nullptr, {"/bin/sh"}},
      {"switches leave nothing", "a*M*!*#*A*D*X*Vb", nullptr, {"ab"}},
      {"a star before no macro stays", "5**N x*", nullptr, {"5**N", "x*"}},
      {"lower case", "*n", nullptr, {"3"}},
  };
  for (const MacroCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExitinfoRecord saved = info_;
    if (c.setup) c.setup(info_);
    std::remove(dir_.file("argv.out").c_str());
    EXPECT_EQ(Run(DoorPath("args.sh") + " " + c.command), 0);
    EXPECT_EQ(Argv(), c.argv);
    info_ = saved;
  }
  // The file area's path, as this system names the directory.
  Run(DoorPath("args.sh") + " *0");
  EXPECT_EQ(Argv(), std::vector<std::string>{dir_.path() + "/files/"});
  unsetenv("COMSPEC");
}

TEST_F(DoorTest, DoorSpeedGoesIntoTheDoorFiles) {
  info_.ErrorFree = true;
  Run(DoorPath("args.sh") + " *O19200 *B");
  EXPECT_EQ(Argv(), std::vector<std::string>{"19200"});
  std::vector<std::string> doorSys = test::SplitText(dir_.read("door.sys"), "\r\n");
  ASSERT_GE(doorSys.size(), 5u);
  EXPECT_EQ(doorSys[0], "COM2:");
  EXPECT_EQ(doorSys[1], "19200");
  EXPECT_EQ(doorSys[4], "19200");
  EXPECT_EQ(test::SplitText(dir_.read("dorinfo1.def"), "\r\n")[4], "19200 BAUD-R,N,8,1");
  Run(DoorPath("args.sh") + " *D");
  EXPECT_EQ(test::SplitText(dir_.read("dorinfo1.def"), "\r\n")[4], "115200 BAUD,N,8,1");
  // *A: dorinfo1.def names the caller by handle.
  info_.UserInfo.Handle = "Lady Bird";
  Run(DoorPath("args.sh") + " *A");
  std::vector<std::string> dorinfo = test::SplitText(dir_.read("dorinfo1.def"), "\r\n");
  EXPECT_EQ(dorinfo[6] + " " + dorinfo[7], "LADY BIRD");
  Run(DoorPath("args.sh"));
  dorinfo = test::SplitText(dir_.read("dorinfo1.def"), "\r\n");
  EXPECT_EQ(dorinfo[6] + " " + dorinfo[7], "ANNA BERG");
  // A local call's door.sys names port 0.
  info_.Speed = 0;
  Run(DoorPath("args.sh") + " *P");
  EXPECT_EQ(Argv(), std::vector<std::string>{"1"});
  EXPECT_EQ(test::SplitText(dir_.read("door.sys"), "\r\n")[0], "COM0:");
}

TEST_F(DoorTest, TemplateDoorFileAndPrivateFiles) {
  dir_.write("CALLER.RAT", "Name: \x06" "A\r\n");
  Door("modes.sh",
       "stat -c '%a %n' exitinfo.bbs door.sys dorinfo1.def CALLER > modes.out\n"
       "cat CALLER > caller.out\n");
  Run(DoorPath("modes.sh") + " *SCALLER");
  EXPECT_EQ(dir_.read("caller.out"), "Name: Anna Berg\r\n");
  // exitinfo.bbs carries the password check; the door files the caller's
  // details: none of them for other users of the machine.
  EXPECT_EQ(dir_.read("modes.out"), "600 exitinfo.bbs\n600 door.sys\n600 dorinfo1.def\n600 CALLER\n");
}

// ---- Values that try to act ----

TEST_F(DoorTest, ValuesFromTheCallerStayOneLiteralArgumentEach) {
  const char* hostile[] = {
      "O'Hara",      "$(touch pwned)", "a;touch pwned", "`touch pwned`", "line\nbreak",
      "Joe *N *W",   "x'; touch pwned; '", "$HOME \\ \"q\"",
  };
  for (const char* value : hostile) {
    SCOPED_TRACE(value);
    info_.UserInfo.Name = value;
    info_.UserInfo.Location = value;
    std::remove(dir_.file("argv.out").c_str());
    // ^FA the name, ^FB the location; *F the name's first word.
    EXPECT_EQ(Run(DoorPath("args.sh") + " \x06" "A \x06" "B *F"), 0);
    std::vector<std::string> argv = Argv();
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[0], value);
    EXPECT_EQ(argv[1], value);
    EXPECT_EQ(argv[2], FirstNameWord(value).str());
    EXPECT_FALSE(dir_.exists("pwned"));
    EXPECT_EQ(Shell("dash -n " + dir_.file("TMP3.BAT")), 0);
    EXPECT_EQ(Shell("shellcheck -S warning -s sh " + dir_.file("TMP3.BAT") + " >&2"), 0);
  }
  ASSERT_TRUE(WriteCatcherProgram());
  EXPECT_EQ(Shell("dash -n '" + dir_.file("GT$RR3.EXE") + "'"), 0);
  EXPECT_EQ(Shell("shellcheck -S warning -s sh '" + dir_.file("GT$RR3.EXE") + "' >&2"), 0);
}

TEST_F(DoorTest, ShellTextQuotesEveryValue) {
  ProgramRunSwitches run;
  run.DoorSpeed = 2400;
  info_.UserInfo.Name = "It's *N";
  EXPECT_EQ(ExpandProgramCommand("door *B \x06" "A*N", false, run), "door '2400' 'It'\\''s *N''3'");
  EXPECT_EQ(ShellQuote(std::string("a\0b", 3)), "'ab'");
}

// ---- The errorlevel ----

TEST_F(DoorTest, ErrorlevelThroughTheCatcherAndWithoutIt) {
  Door("seven.sh", "cd /\nexit 7\n");
  // Through TMP3.BAT and GT$RR3.EXE; the door changed directory, the
  // catcher still finds the node's.
  EXPECT_EQ(Run(DoorPath("seven.sh")), 7);
  EXPECT_FALSE(dir_.exists("GT$RR3.EXE"));
  EXPECT_FALSE(dir_.exists("$!$EXIT3.E$$"));
  EXPECT_NE(dir_.read("TMP3.BAT").find("GT$RR3.EXE' 3 sh "), std::string::npos);
  EXPECT_NE(log().find("OS shell : sh "), std::string::npos);
  EXPECT_NE(log().find("Returned from OS shell, errorlevel 7"), std::string::npos);
  // *W: the program itself, its own exit code.
  EXPECT_EQ(Run(DoorPath("seven.sh") + " *W"), 7);
  // -XC: the batch without the catcher; its status is the door's.
  KeepPortOpen = true;
  EXPECT_EQ(Run(DoorPath("seven.sh")), 7);
  EXPECT_EQ(dir_.read("TMP3.BAT").find("GT$RR"), std::string::npos);
  KeepPortOpen = false;
  // A program that cannot be started: logged, errorlevel 0, the call goes on.
  EXPECT_EQ(Run("no-such-door-here *N"), 0);
  EXPECT_NE(log().find("Unable to start no-such-door-here"), std::string::npos);
  EXPECT_EQ(terminateCalls, 0);
}

TEST_F(DoorTest, CatcherFilesAndTheBatchFileParts) {
  ASSERT_TRUE(WriteCatcherProgram());
  // The catcher leaves the errorlevel as a little-endian word.
  EXPECT_EQ(Shell("cd / && sh '" + dir_.file("GT$RR3.EXE") + "' 3 sh -c 'exit 200'"), 200);
  EXPECT_EQ(dir_.read("$!$EXIT3.E$$"), std::string("\xC8\x00", 2));
  EXPECT_EQ(ReadCatcherErrorlevel(), 200);
  EXPECT_FALSE(dir_.exists("$!$EXIT3.E$$"));
  EXPECT_FALSE(dir_.exists("GT$RR3.EXE"));
  EXPECT_EQ(ReadCatcherErrorlevel(), 0) << "a missing file reads as 0";
  // SFOS.BAT before the door's line and UFOS.BAT after it, in a remote call.
  dir_.write("SFOS.BAT", "echo start >> fossil.out\r\n");
  dir_.write("UFOS.BAT", "echo stop >> fossil.out\n");
  Door("seven.sh", "echo door >> fossil.out\nexit 7\n");
  EXPECT_EQ(Run(DoorPath("seven.sh")), 7);
  EXPECT_EQ(dir_.read("fossil.out"), "start\ndoor\nstop\n");
  // Not in a local call.
  info_.Speed = 0;
  std::remove(dir_.file("fossil.out").c_str());
  EXPECT_EQ(Run(DoorPath("seven.sh")), 7);
  EXPECT_EQ(dir_.read("fossil.out"), "door\n");
}

// ---- exitinfo.bbs and the caller's time ----

struct TimeCase {
  const char* name;
  const char* doorBody;  // after "touch running; sleep 0.2"
  const char* options;
  int startHour, startMinute;
  int elapsedAfter;  // from 10 before the door, 60 minutes a day
};

// The door runs for ten minutes of the fake clock.  A door that leaves
// exitinfo.bbs alone is charged its minutes less one (nine), then the
// running minute as the call goes on; one that rewrites it has its own
// figure taken (5, and the running minute); *! keeps the time exactly.
const TimeCase kTimeCases[] = {
    {"untouched", "", "", 12, 0, 20},
    {"untouched across midnight", "", "", 23, 55, 20},
    {"rewritten with less time used", "printf '\\005\\000' | dd of=exitinfo.bbs bs=1 seek=721 conv=notrunc 2>/dev/null",
     "", 12, 0, 6},
    {"not charged", "", " *!", 12, 0, 10},
};

class DoorTime : public DoorTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(DoorTime, TimeOfTheDoor) {
  const TimeCase& c = GetParam();
  clock_->SetLocal(2026, 12, 21, c.startHour, c.startMinute, 30);
  ResetDayTimers();
  UpdateTimeLeft();  // the running minute is charged as it begins
  ASSERT_EQ(info_.UserInfo.Elapsed.get(), 11);
  info_.UserInfo.Elapsed = 10;
  info_.MinutesLeft = 50;
  Door("timed.sh", std::string("touch running\nsleep 0.2\n") + c.doorBody + "\nrm running\n");
  WhileRunning([this] { clock_->AdvanceSeconds(600); });
  Run(DoorPath("timed.sh") + c.options);
  EXPECT_EQ(info_.UserInfo.Elapsed.get(), c.elapsedAfter);
  EXPECT_EQ(info_.MinutesLeft.get(), 60 - c.elapsedAfter);
  EXPECT_FALSE(dir_.exists("exitinfo.bbs")) << "erased after the door";
}

INSTANTIATE_TEST_SUITE_P(Doors, DoorTime, ::testing::ValuesIn(kTimeCases),
                         [](const ::testing::TestParamInfo<TimeCase>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST_F(DoorTest, DoorThatDeletesExitinfoEndsTheCall) {
  Door("eraser.sh", "rm exitinfo.bbs\n");
  Run(DoorPath("eraser.sh"));
  EXPECT_EQ(terminateCalls, 1);
  EXPECT_NE(log().find("Unable to open EXITINFO.BBS, terminating call"), std::string::npos);
  config_.MultiLine = false;
  Run(DoorPath("eraser.sh"));
  EXPECT_NE(log().find("Unable to open EXITINFO.BBS, terminating call (not ml)"), std::string::npos);
}

TEST_F(DoorTest, ARecordCutShortIsNotTaken) {
  Door("cutter.sh", "printf 'xx' > exitinfo.bbs\n");
  info_.UserInfo.Name = "Anna Berg";
  Run(DoorPath("cutter.sh"));
  EXPECT_EQ(info_.UserInfo.Name.get(), "Anna Berg");
  EXPECT_EQ(info_.Speed.get(), 11520);
  EXPECT_EQ(terminateCalls, 0);
}

// ---- Who is on line, the screen, the page, the tag list ----

TEST_F(DoorTest, WhoIsOnlineShowsTheDoorWhileItRuns) {
  Door("wait.sh", "touch running\nsleep 0.2\nrm running\n");
  UseronRecord during;
  WhileRunning([&] { ReadUseronRecord(3, during); });
  Run(DoorPath("wait.sh"));
  EXPECT_EQ(during.Status, kUseronOutsideProgram);
  EXPECT_EQ(during.Name.get(), "Anna Berg");
  UseronRecord after;
  ReadUseronRecord(3, after);
  EXPECT_EQ(after.Status, kUseronNormal);
  // *U: the status text instead (its underscores blanks, ten characters),
  // and the option is gone from the command.
  WhileRunning([&] { ReadUseronRecord(3, during); });
  Door("wait.sh", "touch running\nsleep 0.2\nrm running\nprintf '%s\\0' \"$@\" > argv.out\n");
  Run(DoorPath("wait.sh") + " *UPlaying_Chess_Now x");
  EXPECT_EQ(during.Status, kUseronStatusText);
  EXPECT_EQ(during.StatusText.get(), "Playing Ch");
  ShortString shown;
  GetUseronStatusText(during, shown);
  EXPECT_EQ(shown, "Playing Ch");
  EXPECT_EQ(Argv(), std::vector<std::string>{"x"});
}

TEST_F(DoorTest, WaitScreenAndTheScreenAfter) {
  info_.Speed = 0;
  Door("wait.sh", "touch running\nsleep 0.2\nrm running\n");
  std::string row;
  WhileRunning([&] { row = ScreenRow(1); });
  Run(DoorPath("wait.sh"));
  EXPECT_EQ(row, "Please wait, the program is starting...");
  EXPECT_EQ(ScreenRow(1), "") << "cleared after the door";
  // *V: no wait screen, nothing cleared.
  InOutObj->Write("menu text", Trust::System);
  row = "?";
  WhileRunning([&] { row = ScreenRow(1); });
  Run(DoorPath("wait.sh") + " *V");
  EXPECT_EQ(row, "menu text");
  EXPECT_EQ(ScreenRow(1), "menu text");
  // A caller that passes no wait screen (a script's EXEC) still has the
  // screen cleared after.
  row = "?";
  WhileRunning([&] { row = ScreenRow(1); });
  Run(DoorPath("wait.sh"), false);
  EXPECT_EQ(row, "menu text");
  EXPECT_EQ(ScreenRow(1), "");
}

TEST_F(DoorTest, PageAndTagList) {
  std::vector<std::string> calls;
  ExternalProgramHooks.CloseTagList = [&](bool keep) { calls.push_back(keep ? "close keep" : "close"); };
  ExternalProgramHooks.ReopenTagList = [&] { calls.push_back("reopen"); };
  info_.WantsChat = true;
  Run(DoorPath("args.sh"));
  EXPECT_TRUE(info_.WantsChat);
  Run(DoorPath("args.sh") + " *X*#");
  EXPECT_FALSE(info_.WantsChat);
  EXPECT_EQ(calls, (std::vector<std::string>{"close", "reopen", "close keep", "reopen"}));
}

// ---- The caller's line ----

class DoorLine : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    ASSERT_TRUE(test::MakeTcpPair(pair_));
    TelnetMode = true;
    ComHandle = pair_.ReleaseNode();
    OpenComPort(false, 11520);
    ASSERT_NE(ComPortObj, nullptr);
    test::RecvUntil(pair_.peer, std::string("\xFF\xFB\x00", 3), 2000);  // the node's telnet offers
  }
  static int openFds() {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) n += fcntl(fd, F_GETFD) != -1;
    return n;
  }
  // The node says something and the caller hears it: the line is the node's.
  void ExpectNodeHasTheLine(const std::string& text) {
    InOutObj->Write(ShortString(text), Trust::System);
    FlushOutBlock();
    EXPECT_NE(test::RecvUntil(pair_.peer, text).find(text), std::string::npos);
  }
  test::TcpPair pair_;
};

TEST_F(DoorLine, DoorTalksOverTheHandedLineAndGetsNothingElse) {
  // A program the door starts lists what it inherited (its own listing of
  // the directory left out).
  Door("talk.sh",
       "printf 'hello %s' \"$1\" >&\"$1\"\n"
       "ls -l /proc/self/fd > fds.out\n"
       "printf '%s' \"$1\" > passed.out\n"
       "exit 7\n");
  // The log, which the node keeps open from its first line on (the door
  // must not get it), is open in both counts.
  WriteSysLog('>', "Before the door");
  const int fdsBefore = openFds();
  EXPECT_EQ(Run(DoorPath("talk.sh") + " *W"), 7);
  const std::string passed = dir_.read("passed.out");
  std::vector<std::string> fds;
  const std::string listing = dir_.read("fds.out");
  for (const std::string& line : test::SplitText(listing, "\n")) {
    // "lrwx------ 1 bbs bbs 64 Dec 21 12:00 3 -> socket:[123]"
    size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos || line.find("/proc/", arrow) != std::string::npos) continue;
    fds.push_back(line.substr(line.rfind(' ', arrow - 1) + 1, arrow - line.rfind(' ', arrow - 1) - 1));
  }
  std::sort(fds.begin(), fds.end(),
            [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
  EXPECT_EQ(passed, "3");
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"})) << listing;
  EXPECT_NE(test::RecvUntil(pair_.peer, "hello 3").find("hello 3"), std::string::npos);
  EXPECT_EQ(openFds(), fdsBefore) << "the node closed its duplicate";
  ExpectNodeHasTheLine("back at the menu");
}

TEST_F(DoorLine, PortClosedOrHeldAroundTheDoor) {
  Door("quiet.sh", "exit 0\n");
  // Through the catcher the com object is closed and made anew; the
  // handed-over socket stays, and so does the caller.
  pumpedMs = 0;
  Run(DoorPath("quiet.sh"));
  EXPECT_NE(ComPortObj, nullptr);
  EXPECT_EQ(pumpedMs, 500u) << "the line settles for half a second";
  ExpectNodeHasTheLine("after the catcher");
  // *H: only paused, the same object, no settling wait.
  ComObject* before = ComPortObj;
  pumpedMs = 0;
  Run(DoorPath("quiet.sh") + " *H");
  EXPECT_EQ(ComPortObj, before);
  EXPECT_EQ(pumpedMs, 0u);
  ExpectNodeHasTheLine("after the pause");
}

TEST_F(DoorLine, CallerWhoDropsTheLineEndsTheDoor) {
  for (const char* options : {" *W", ""}) {
    SCOPED_TRACE(options);
    if (std::string(options).empty()) {
      // The second round: a new line, handed over again.
      CloseComPort(true);
      pair_ = test::TcpPair{};
      ASSERT_TRUE(test::MakeTcpPair(pair_));
      ComHandle = pair_.ReleaseNode();
      OpenComPort(false, 11520);
    }
    // The first door does not listen to the hang-up and is killed after its
    // grace; the second ends on it.
    Door("stubborn.sh", std::string(*options ? "trap '' HUP TERM\n" : "") + "touch running\nsleep 30\n");
    WhileRunning([this] {
      ::close(pair_.peer);
      pair_.peer = -1;
    });
    auto start = std::chrono::steady_clock::now();
    Run(DoorPath("stubborn.sh") + options);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(secs, 5.0) << "a door that ignores the hang-up is killed";
    std::remove(dir_.file("running").c_str());
  }
}

TEST_F(DoorTest, HangupWhileTheDoorRunsEndsIt) {
  Door("sleeper.sh", "touch running\nexec sleep 30\n");
  WhileRunning([] { SessionEnded = true; });
  auto start = std::chrono::steady_clock::now();
  Run(DoorPath("sleeper.sh"));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

// ---- The front-end mailer ----

TEST_F(DoorTest, MailerModeGivesTheSpeedAndWritesNoDoorFiles) {
  config_.MailerExitLocal = 0;
  config_.MailerExit[2] = 13;  // 2400
  config_.MailerExit115200 = 40;
  Door("mailer.sh", "exit \"$1\"\n");
  struct {
    const char* level;
    uint16_t speed;
  } cases[] = {{"3", 2400}, {"40", 11520}, {"0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    info_.Speed = 7;
    RunMailer(ShortString("sh_mailer.sh_") + c.level);
    EXPECT_EQ(info_.Speed.get(), c.speed);
  }
  EXPECT_FALSE(dir_.exists("door.sys"));
  EXPECT_FALSE(dir_.exists("dorinfo1.def"));
  EXPECT_FALSE(dir_.exists("exitinfo.bbs"));
  EXPECT_EQ(log().find("OS shell"), std::string::npos);
  // No match: the node ends with the mailer's errorlevel.
  try {
    RunMailer("sh_mailer.sh_99");
    FAIL();
  } catch (const ProgramHalt& h) {
    EXPECT_EQ(h.ExitCode, 99);
  }
}

// ---- ReplaceAll ----

TEST(ReplaceAllTest, CaseBlindAndBounded) {
  struct {
    const char* find;
    const char* replace;
    const char* text;
    uint8_t maxLen;
    const char* want;
  } cases[] = {
      {"@", "C:\\UP\\FILE.ZIP", "scan @ now", 255, "scan C:\\UP\\FILE.ZIP now"},
      {"ab", "x", "AB ab Ab", 255, "x x x"},
      {"a", "aa", "aaa", 255, "aaaaaa"},  // the replacement is not searched again
      {"a", "bb", "aaaa", 5, "bbbbb"},
      {"", "x", "abc", 255, "abc"},
  };
  for (const auto& c : cases) {
    ShortString s = c.text;
    ReplaceAll(c.find, c.replace, s, c.maxLen);
    EXPECT_EQ(s, c.want) << c.text;
  }
  ShortString many(200, 'a');
  ReplaceAll("a", "b", many, 255);
  EXPECT_EQ(many, ShortString(120, 'b') + ShortString(80, 'a')) << "at most 120 times";
}

}  // namespace
}  // namespace korvix
