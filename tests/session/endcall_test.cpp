/*
 * Exercises the end of a call: which exit code the program returns, and what TerminateCall and
 * SaveRecordsAtExit leave in the data files. The fixtures write raw records into a scratch
 * directory, set the globals the end of a call reads, such as Exitinfo, EventNumber and
 * defExitCode, and then read the files back by record offset. Waits and dates come from a fake
 * clock. The globals outlive a single table row, so the table-driven tests on the fixture reset
 * them before each one.
 */
#include <cstring>

#include "foundation/dates.h"
#include "foundation/userfile.h"
#include "terminal/output.h"
#include "terminal/stdout_device.h"
#include "tests/session/session_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sample_user.h"

namespace korvix::test {
namespace {

class EndCallTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    RaConfig->MsgBasePath = ShortString(dir_.path()) + "/";
  }

  // Event number n gets errorlevel 19 + n, so event 2 has the 21 that the exit code table expects.
  // LastTimeRun is a day other than the fake clock's, which lets a test see whether the event was
  // marked as run today.
  void WriteEvents(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
      EventRecord ev;
      ev.StartTime = "03:00";
      ev.ErrorLevel = static_cast<uint8_t>(20 + i);
      ev.LastTimeRun = "01-01-26";
      bytes += std::string(reinterpret_cast<const char*>(&ev), sizeof ev);
    }
    dir_.write("events.ra", bytes);
  }
  // Event numbers start at 1: event 2 is read from offset sizeof ev. The file must hold at least
  // nr records, as the copy does not look at the length.
  EventRecord ReadEvent(int nr) {
    EventRecord ev;
    std::string bytes = dir_.read("events.ra");
    std::memcpy(static_cast<void*>(&ev), bytes.data() + (nr - 1) * sizeof ev, sizeof ev);
    return ev;
  }
  // Unlike event numbers, user record numbers start at 0, so record 0 is at the start of the file.
  UsersRecord ReadUserFile(int recNo) {
    UsersRecord u;
    std::string bytes = dir_.read("users.bbs");
    std::memcpy(static_cast<void*>(&u), bytes.data() + recNo * sizeof u, sizeof u);
    return u;
  }

  // Noon on 21 December 2026: the "12-21-26" that the user tests expect, and well away from the
  // 03:00 start time that WriteEvents gives its events.
  ScopedFakeClock clock_{2026, 12, 21, 12, 0, 0};
};

// Netmail alone gives 3, echomail alone 4 and both 5. SysopNext outranks them with 2, and leaving
// to the system outranks everything, so the last row keeps the 9 passed in.
TEST(DecideExitCodeTest, PostingsAndSysopNext) {
  struct {
    bool netmail, echomail, sysopNext, leftToSystem;
    int expected;
  } cases[] = {
      {false, false, false, false, 9}, {true, false, false, false, 3}, {false, true, false, false, 4},
      {true, true, false, false, 5},   {true, true, true, false, 2},   {false, false, true, false, 2},
      {true, true, true, true, 9},
  };
  for (auto& c : cases) {
    ExitinfoRecord rec;
    InitExitinfoRecord(rec);
    rec.NetmailPosted = c.netmail;
    rec.EchomailPosted = c.echomail;
    rec.SysopNext = c.sysopNext;
    EXPECT_EQ(DecideExitCode(9, &rec, c.leftToSystem), c.expected)
        << c.netmail << c.echomail << c.sysopNext << c.leftToSystem;
  }
  // Without an exitinfo record there are no flags to look at, and the code comes back unchanged.
  EXPECT_EQ(DecideExitCode(9, nullptr, false), 9);
}

// The end of a call as the program ends it: TerminateCall (or a halt at a
// given code), then the exit procedure.
TEST_F(EndCallTest, TheExitCodeOfEachWayOut) {
  // A row with haltCode -1 runs TerminateCall and takes the code it leaves in
  // Application.ExitCode; any other value goes straight to ProgramExitProc. eventWritten tells
  // whether event 2 must carry today's date afterwards.
  struct Case {
    const char* name;
    bool netmail;
    bool eventDue;
    bool eventTimeGiven;
    bool leftToSystem;
    int haltCode;  // -1: the normal end
    int expected;
    bool eventWritten;
  } cases[] = {
      {"default", false, false, false, false, -1, 7, false},
      {"netmail", true, false, false, false, -1, 3, false},
      {"a due event", false, true, false, false, -1, 21, true},
      {"a due event with -T", false, true, true, false, -1, 7, false},
      {"a due event and netmail", true, true, false, false, -1, 3, false},
      {"exit to system", true, false, false, true, 42, 42, false},
      {"RAXIT", false, false, false, false, 30, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The end of a call does its work once however often it runs, so what it remembers has to be
    // cleared or a later row would test nothing.
    ResetEndCall();
    ResetSessionCheck();
    SessionEnded = false;
    Application = TApplication{};
    // The lines below write through Exitinfo, so it is set up again if the row before left it
    // null.
    if (!Exitinfo) InitVariables();
    WriteEvents(3);
    defExitCode = 7;
    Exitinfo->NetmailPosted = c.netmail;
    EventTimeGiven = c.eventTimeGiven;
    EventNumber = 2;
    Exitinfo->NextEvent = ReadEvent(2);
    if (c.eventDue) {
      // An event is made due by starting it at the present minute. Only the first five characters
      // of the time are kept, the HH:MM form of "03:00".
      ShortString now;
      GetTimeStr(false, false, now);
      Exitinfo->NextEvent.StartTime = now.substr(0, 5);
    }
    RecordsSettled = c.leftToSystem;
    uint8_t code;
    if (c.haltCode < 0) {
      TerminateCall();
      code = Application.ExitCode;
    } else {
      code = static_cast<uint8_t>(c.haltCode);
    }
    EXPECT_EQ(ProgramExitProc(code), c.expected);
    EventRecord ev = ReadEvent(2);
    ShortString today;
    GetDateStr(today);
    // Comparing the two truth values checks both directions: a row that runs the event must date
    // it, and a row where netmail or a given event time wins must leave the old date.
    EXPECT_EQ(ev.LastTimeRun.get() == today, c.eventWritten);
  }
}

// A call that a fatal file error ended did not succeed: it never ends with
// exit code 0; a default errorlevel of its own stands.
TEST_F(EndCallTest, AFatalFileErrorNeverEndsWithZero) {
  // Level 0 must come out as 1, while level 5 is already a failure code and stays 5.
  for (uint8_t level : {0, 5}) {
    // The plus sign turns the uint8_t into an int, so the trace prints a number and not a
    // character.
    SCOPED_TRACE(+level);
    ResetEndCall();
    SessionEnded = false;
    Application = TApplication{};
    if (!Exitinfo) InitVariables();
    defExitCode = level;
    FatalFileError("Unable to open file.", "users.bbs", 5);
    TerminateCall();
    EXPECT_EQ(ProgramExitProc(Application.ExitCode), level == 0 ? 1 : level);
  }
}

// Event 1 has errorlevel 20, but with EventTimeGiven set the default of 4 stands. The announcement
// must name that 4.
TEST_F(EndCallTest, ADueEventIsAnnouncedWithTheCodeItWillHave) {
  WriteEvents(2);
  EventNumber = 1;
  Exitinfo->NextEvent = ReadEvent(1);
  EventDue = true;
  EventTimeGiven = true;
  defExitCode = 4;
  StdOut.WriteLn();
  SaveRecordsAtExit();
  EXPECT_EQ(defExitCode, 4);
  RefreshScreen(true);
  EXPECT_NE(LocalConsole().ScreenText("\n").find("Executing event; exiting at errorlevel 4"), std::string::npos);
}

TEST_F(EndCallTest, SysopNextWaitsForEnterAtTheConsole) {
  auto backend = std::make_unique<MemoryConsoleBackend>();
  // The backend is moved into the console, so a plain pointer is kept for typing keys later.
  MemoryConsoleBackend* keys = backend.get();
  CreateMainWindowForTest(std::move(backend));
  Exitinfo->SysopNext = true;
  uint64_t start = clock_->MonotonicMs();
  // The console was already told to close (a key read found the call gone).
  Hooks.TerminateApplication();
  // Enter arrives five seconds into the wait, after an x that must not end it. The elapsed time
  // then has to lie between 5 and 10 seconds.
  keys->Type("x\r", start + 5000);
  TerminateCall();
  uint64_t waited = clock_->MonotonicMs() - start;
  EXPECT_GE(waited, 5000u);
  EXPECT_LT(waited, 10000u);
  EXPECT_NE(LocalConsole().ScreenText("\n").find("SYSOP: Press (CR)"), std::string::npos);
  EXPECT_FALSE(LocalOnly);
  // Takes the test's memory backend off the console again, after which keys must not be used.
  LocalConsole().SetBackend(nullptr);
}

// Nobody types here, so the wait has to end by itself, between 120 and 121 seconds on the fake
// clock.
TEST_F(EndCallTest, SysopNextGivesUpAfterTwoMinutes) {
  Exitinfo->SysopNext = true;
  uint64_t start = clock_->MonotonicMs();
  TerminateCall();
  uint64_t waited = clock_->MonotonicMs() - start;
  EXPECT_GE(waited, 120000u);
  EXPECT_LT(waited, 121000u);
}

// Adds a caller to the end of a call: the same user record on disk, in Exitinfo and as the guest
// copy, plus a useron.bbs entry and an exitinfo.bbs whose removal can be seen. Tests change only
// the copy in memory, so a difference on disk shows what was written.
class UserPartTest : public EndCallTest {
 protected:
  void SetUp() override {
    EndCallTest::SetUp();
    UsersRecord u = SampleUser("Jane Caller");
    u.Elapsed = 20;
    dir_.write("users.bbs", std::string(reinterpret_cast<const char*>(&u), sizeof u));
    UseronRecord on;
    on.Name = "Jane Caller";
    on.Line = 1;
    on.NodeNumber = 1;
    dir_.write("useron.bbs", std::string(reinterpret_cast<const char*>(&on), sizeof on));
    dir_.write("exitinfo.bbs", std::string(sizeof(ExitinfoRecord), '\0'));
    Exitinfo->UserInfo = u;
    Exitinfo->UserRecNo = 0;
    Exitinfo->LogonDate = "12-21-26";
    Exitinfo->LogonTime = "11:30";
    LimitsInfo->DailyMinutes = 60;
    EventMinutesCut = 5;
    *SaveGuestRecord = u;
  }
};

// The record starts with Elapsed 20 and EventMinutesCut is 5, so one pass writes 15; a second
// would take off another 5.
TEST_F(UserPartTest, WrittenOnceHoweverOftenTheEndRuns) {
  UserLoggedOn = true;
  Exitinfo->UserInfo.Security = 200;  // not a guest: the change stays
  TerminateCall();
  TerminateCall();
  SaveRecordsAtExit();
  SaveRecordsAtExit();
  UsersRecord u = ReadUserFile(0);
  EXPECT_EQ(u.Elapsed.get(), 15) << "the event minutes are given back once";
  EXPECT_EQ(u.Security.get(), 200);
  EXPECT_EQ(u.LastDate.get(), "12-21-26");
  EXPECT_EQ(u.LastTime.get(), "11:30");
  EXPECT_FALSE(dir_.exists("exitinfo.bbs"));
  UseronRecord on;
  // The string returned by read lives until the end of this statement, long enough for the copy.
  std::memcpy(static_cast<void*>(&on), dir_.read("useron.bbs").data(), sizeof on);
  EXPECT_TRUE(on.Name.empty());
  std::string log = Log();
  // Equal first and last positions mean the log line does not occur twice.
  EXPECT_EQ(log.find("User off-line"), log.rfind("User off-line"));
  // The call is one call: one lastcall.bbs record, counted once.
  EXPECT_EQ(dir_.read("lastcall.bbs").size(), sizeof(LastcallRecord));
}

// Both changes exist only in memory. For a guest the file must end up like the copy in
// SaveGuestRecord, with security 20 and no comment.
TEST_F(UserPartTest, AGuestsRecordIsRestored) {
  UserLoggedOn = true;
  GuestUser = true;
  Exitinfo->UserInfo.Security = 200;
  Exitinfo->UserInfo.Comment = "changed by the guest";
  TerminateCall();
  UsersRecord u = ReadUserFile(0);
  EXPECT_EQ(u.Security.get(), 20);
  EXPECT_TRUE(u.Comment.empty());
}

TEST_F(UserPartTest, NothingIsWrittenForALogonThatNeverFinished) {
  UserLoggedOn = false;
  Exitinfo->UserInfo.Elapsed = 50;
  TerminateCall();
  EXPECT_EQ(ReadUserFile(0).Elapsed.get(), 20);
}

// With RecordsSettled set, the exit neither writes the 50 minutes from memory nor deletes
// exitinfo.bbs.
TEST_F(UserPartTest, AfterTheExitToSystemExitinfoStays) {
  UserLoggedOn = true;
  RecordsSettled = true;
  Exitinfo->UserInfo.Elapsed = 50;
  SaveRecordsAtExit();
  EXPECT_TRUE(dir_.exists("exitinfo.bbs"));
  EXPECT_EQ(ReadUserFile(0).Elapsed.get(), 20);
}

}  // namespace
}  // namespace korvix::test
