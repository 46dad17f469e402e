/*
 * Works the sysop's main window on a console in memory and a fake clock. Tests queue keys with the
 * time they fall due, pump events until the window has handled them, and then read the session's
 * globals, the form's fields or the text of the panel. Dialogs such as the user editor are
 * replaced through MainWindowHooks. The last tests run the whole application loop with a
 * substitute logon, to see how a call starts and how an exception ends the program.
 */
#include <sys/stat.h>

#include <csignal>
#include <optional>
#include <stdexcept>

#include "platform/end_signals.h"
#include "terminal/output.h"
#include "session/limits.h"
#include "session/paging.h"
#include "session/questionnaire_statements.h"
#include "terminal/statuspages.h"
#include "tests/session/memory_window.h"
#include "tests/session/session_fixture.h"
#include "tests/support/fake_clock.h"

namespace korvix::test {
namespace {

class MainWindowTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The window is optional so that it can be made after the session's SetUp and destroyed before
    // its TearDown. The console pointer belongs to the window and is valid only between the two.
    window_.emplace();
    console_ = window_->console;
    InstallSessionHooks();
    PageStatFileName = ShortString(dir_.path()) + "/pagestat.ra";
    MainWindowHooks = MainWindowHookTable{};
  }
  void TearDown() override {
    // Hooks set by a test may hold references to its local variables, so they must not outlive it.
    MainWindowHooks = MainWindowHookTable{};
    window_.reset();
    SessionTest::TearDown();
  }
  void Alt(char letter, uint64_t atMs = 0) { console_->TypeExtended(scan::AltLetter(letter), atMs); }
  // Pumps for the given milliseconds of the fake clock.
  void Pump(uint64_t ms) {
    // The loop ends only because waiting in PumpEvents moves the fake clock forward; no real time
    // has to pass.
    uint64_t end = clock_->MonotonicMs() + ms;
    while (clock_->MonotonicMs() < end) PumpEvents(10);
  }
  std::string PanelText() {
    std::string s;
    // Cells count from 1, and the text is what was last shown. A test must pump after a change
    // before it reads the panel.
    for (int y = 1; y <= console_->shownPanelRows; ++y) {
      for (int x = 1; x <= console_->shownPanelCols; ++x) s += static_cast<char>(console_->ShownPanel(x, y).Ch);
      s += "\n";
    }
    return s;
  }
  uint64_t Now() { return clock_->MonotonicMs(); }

  // Declared before the window, so the clock exists first and is destroyed last.
  ScopedFakeClock clock_{2026, 12, 21, 12, 0, 0};
  std::optional<MemoryWindow> window_;
  MemoryConsoleBackend* console_ = nullptr;
};

TEST_F(MainWindowTest, TheBarListsEveryButtonWithTheKeyOfTheTable) {
  Pump(20);
  std::string panel = PanelText();
  for (const char* item : {"Alt+ C Chat H Hangup L Lockout E Edituser S Security O Paging:on G Garbage",
                           "Alt+ R Print Y Copy D [x]Snooping P [ ]Printer logging B [x]Statusbar X Close",
                           "Alt+ K [ ]ScrLk", "Page 8", "Minutes 00000"})
    EXPECT_NE(panel.find(item), std::string::npos) << item << "\n" << panel;
}

TEST_F(MainWindowTest, HangupEndsTheSessionAndDisablesTheCallButtons) {
  Alt('H');
  Pump(20);
  EXPECT_TRUE(SessionEnded);
  const TForm1& f = Form1();
  EXPECT_FALSE(f.HangupEnabled || f.ChatEnabled || f.LockoutEnabled || f.EditUserEnabled);
}

TEST_F(MainWindowTest, ClosingAsksFirst) {
  Alt('X');
  // The key falls due 50 ms later, when the question raised by Alt+X is open and can take it. The
  // pump of 100 ms covers both.
  console_->Type("n", Now() + 50);
  Pump(100);
  EXPECT_FALSE(SessionEnded) << "No keeps the call running";
  EXPECT_FALSE(Application.Terminated);
  Alt('X');
  console_->Type("y", Now() + 50);
  Pump(100);
  EXPECT_TRUE(SessionEnded);
  EXPECT_TRUE(Application.Terminated);
}

TEST_F(MainWindowTest, ASignalClosesTheWindowWithoutAsking) {
  // Called directly, so the test process gets no real signal. The signal is only noted here; the
  // next PumpEvents acts on it, with no question and no key needed.
  NoteEndSignal(SIGTERM);
  PumpEvents(0);
  EXPECT_TRUE(SessionEnded);
  EXPECT_TRUE(Application.Terminated);
  EXPECT_NE(Log().find("Signal 15 received"), std::string::npos);
}

TEST_F(MainWindowTest, TheMinutesFieldGivesTheDifference) {
  LimitsInfo->DailyMinutes = 60;
  Exitinfo->UserInfo.Elapsed = 30;
  Exitinfo->MinutesLeft = 30;
  // Raising the field from 30 to 45 takes the 15 minutes off the elapsed time, so left and elapsed
  // still add up to the 60 of the day. PgDn then takes one minute away.
  Form1().SpinEdit1Change(45);
  EXPECT_EQ(Exitinfo->MinutesLeft.get(), 45);
  EXPECT_EQ(Exitinfo->UserInfo.Elapsed.get(), 15);
  console_->TypeExtended(scan::kPgDn);
  Pump(20);
  EXPECT_EQ(Exitinfo->MinutesLeft.get(), 44);
}

// limits.ra with one level per pair of level and daily minutes.
void WriteLimits(TempDir& dir, std::initializer_list<std::pair<uint16_t, uint16_t>> levels) {
  std::string bytes;
  for (auto [security, minutes] : levels) {
    LimitsRecord r;
    // Fields not set below are zero in the file.
    ZeroRecord(r);
    r.Security = security;
    r.DailyMinutes = minutes;
    bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  dir.write("limits.ra", bytes);
}

TEST_F(MainWindowTest, EdituserWaitsForALogon) {
  WriteLimits(dir_, {{10, 30}, {77, 60}});
  SetUserLimits(10);
  int opened = 0;
  // Stands in for the editor dialog: it changes the user and the minutes through its references,
  // and the window applies both afterwards.
  MainWindowHooks.EditUser = [&](UsersRecord& u, uint16_t& minutes) {
    ++opened;
    u.Security = 77;
    minutes = 12;
  };
  // Before a logon the button is disabled, so the key does nothing and the editor must not open.
  Alt('E');
  Pump(20);
  EXPECT_EQ(opened, 0);
  EnableEditUserButton();
  Alt('E');
  Pump(20);
  EXPECT_EQ(opened, 1);
  // The new level's limits, then the minutes the sysop set.
  EXPECT_EQ(Exitinfo->UserInfo.Security.get(), 77);
  EXPECT_EQ(LimitsInfo->DailyMinutes.get(), 60);
  EXPECT_EQ(Exitinfo->MinutesLeft.get(), 12);
  // The minutes set by the sysop win over the new level's full day: 60 - 12 = 48 count as elapsed.
  EXPECT_EQ(Exitinfo->UserInfo.Elapsed.get(), 48);
  EXPECT_EQ(Form1().MinutesField, 12);
}

TEST_F(MainWindowTest, ANewLevelBringsItsLimitsAndKeepsTheTimeUsed) {
  WriteLimits(dir_, {{10, 30}, {50, 90}});
  StatusBarEnabled = true;
  Exitinfo->UserInfo.Security = 10;
  SetUserLimits(10);
  Exitinfo->UserInfo.Elapsed = 20;
  // The second call works out the minutes left anew from the elapsed time just set: 30 - 20 = 10.
  SetUserLimits(10);
  ASSERT_EQ(Exitinfo->MinutesLeft.get(), 10);
  for (bool editor : {false, true}) {
    SCOPED_TRACE(editor ? "user editor" : "security window");
    // Each pass starts from level 10 again, with the 20 used minutes kept, so both ways of
    // changing the level must give the same result.
    Exitinfo->UserInfo.Security = 10;
    SetUserLimits(10);
    if (editor) {
      // Unlike the editor in the test above, this one leaves the minutes alone, so they must come
      // from the new level.
      MainWindowHooks.EditUser = [](UsersRecord& u, uint16_t&) { u.Security = 50; };
      EnableEditUserButton();
      Form1().EditUserButtonClick();
    } else {
      MainWindowHooks.AskSecurityLevel = [](uint16_t) -> uint16_t { return 50; };
      Form1().SecurityButtonClick();
    }
    EXPECT_EQ(LimitsInfo->DailyMinutes.get(), 90);
    EXPECT_EQ(Exitinfo->MinutesLeft.get(), 70) << "90 minutes a day, 20 used";
    EXPECT_EQ(Form1().MinutesField, 70);
    EXPECT_NE(StatusBarLine(1).view().find("Security: 50"), std::string_view::npos) << StatusBarLine(1).view();
  }
}

TEST_F(MainWindowTest, PagingHasThreeStatesKeptInPagestat) {
  // No pagestat.ra: the sysop can be paged at any hour, and the file is made.
  EXPECT_EQ(ReadPageStat(), 0);
  // Reading the state also creates the file, with "0" in it. This check therefore depends on the
  // read before it.
  EXPECT_EQ(dir_.read("pagestat.ra"), "0");
  for (char choice : {'3', '2', '1'}) {
    Alt('O');
    // The digit comes 30 ms after Alt+O, when the choice is open. It is stored as typed, as the
    // whole content of the file.
    console_->Type(std::string(1, choice), Now() + 30);
    Pump(60);
    EXPECT_EQ(ReadPageStat(), choice - '0');
    EXPECT_EQ(dir_.read("pagestat.ra"), std::string(1, choice));
  }
  Alt('O');
  console_->Type("3", Now() + 30);
  Pump(60);
  // A further pump lets the bar be drawn with the new state before its text is read.
  Pump(20);
  EXPECT_NE(PanelText().find("Paging:on"), std::string::npos);
}

TEST_F(MainWindowTest, ScrollLockIsTheSysopsToggleAndAChatRequestShowsOnTheBar) {
  InstallPagingParts();
  EXPECT_FALSE(IsScrollLockOn());
  Alt('K');
  Pump(20);
  EXPECT_TRUE(IsScrollLockOn());
  // The questionnaire's hook must report the same toggle as the window's own function.
  EXPECT_TRUE(QuestionnaireSessionHooks.IsScrollLockOn());
  EXPECT_NE(PanelText().find("K [x]ScrLk"), std::string::npos) << PanelText();
  Alt('K');
  Pump(20);
  EXPECT_FALSE(IsScrollLockOn());
  SetWantChatTrayIcon(true, "Jane Caller wants to chat");
  Pump(20);
  EXPECT_NE(PanelText().find(" Jane Caller wants to chat "), std::string::npos) << PanelText();
  SetWantChatTrayIcon(false, "");
  Pump(20);
  EXPECT_EQ(PanelText().find("wants to chat"), std::string::npos);
}

TEST_F(MainWindowTest, CheckBoxesAndPages) {
  Alt('D');
  Alt('P');
  Alt('B');
  // The key two after F1 is F3. Pages count from 0, so it selects tab 2.
  console_->TypeExtended(scan::kF1 + 2);
  Pump(20);
  EXPECT_FALSE(LocalScreenOn);
  EXPECT_TRUE(PrinterLogOn);
  EXPECT_FALSE(Form1().StatusbarChecked);
  EXPECT_EQ(console_->shownPanelRows, 3) << "the status area is hidden";
  EXPECT_EQ(Form1().SelectedTab, 2);
}

// The window's settings are written at the end of the program, but only
// when they changed: an unchanged file is left as it is (a rewrite makes a
// new file in the system directory, for every node to notice).
TEST_F(MainWindowTest, UnchangedWindowSettingsAreNotWrittenAgain) {
  // The first save creates the file; the second, with nothing changed, must leave it alone.
  SaveWindowSettings();
  std::string path = WindowSettingsPath();
  struct stat first {};
  ASSERT_EQ(stat(path.c_str(), &first), 0) << path;
  // The read takes a path relative to the temporary directory, so the directory and the slash
  // after it are cut off.
  std::string text = dir_.read(path.substr(dir_.path().size() + 1));
  EXPECT_NE(text.find("ActiveControl=ColorConsole1"), std::string::npos) << text;
  SaveWindowSettings();
  struct stat second {};
  ASSERT_EQ(stat(path.c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino);  // not replaced through a new file
}

TEST_F(MainWindowTest, TheTimerStartsTheCallOnce) {
  int logons = 0;
  uint64_t startedAt = 0;
  SessionParts.LogonUser = [&] {
    ++logons;
    startedAt = Now();
    // Keeps the substitute logon running until the session ends, as a real call would, so that the
    // queued Alt+H is what stops it.
    HoldLineUntilEnd();
    return false;
  };
  LocalLogon = true;
  // Must be queued before Application.Run, which does not return until the call is over.
  Alt('H', Now() + 200);
  uint64_t timerSet = Now();
  StartCallTimer();
  Application.Run();
  EXPECT_EQ(logons, 1);
  EXPECT_EQ(startedAt, timerSet);  // at once: no wait before the call starts
  EXPECT_EQ(Form1().Tag, 1);
  EXPECT_TRUE(LocalLogon);
  // The timer is switched on and fired by hand once more; the count of logons must stay at 1.
  Form1().Timer1Enabled = true;
  Form1().Timer1Timer();
  EXPECT_EQ(logons, 1);
  RefreshScreen(true);
  EXPECT_NE(LocalConsole().ScreenText("\n").find("\xFE Local mode, node 1"), std::string::npos);
}

TEST_F(MainWindowTest, AnUncaughtExceptionEndsTheProgramThroughTheHalt) {
  defExitCode = 6;
  LocalLogon = true;
  SessionParts.LogonUser = []() -> bool { throw std::runtime_error("broken"); };
  StartCallTimer();
  try {
    Application.Run();
    // Run must not return normally here: the halt arrives as a ProgramHalt that carries
    // defExitCode, and the log line is checked after it is caught.
    FAIL() << "no halt";
  } catch (const ProgramHalt& h) {
    EXPECT_EQ(h.ExitCode, 6);
  }
  EXPECT_NE(Log().find("Invalid exception: \"broken\" at address 00000000. Program terminated"), std::string::npos)
      << Log();
}

}  // namespace
}  // namespace korvix::test
