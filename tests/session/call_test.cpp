/*
 * Drives the stages of a call, from the mailer's error level through logon and the screens after
 * it to opening the port, with hooks in place of the real parts. The display and questionnaire
 * hooks record the names they are asked for, and the tests compare those names, the system log and
 * the session globals. The fake clock and the user set up in SetUp determine which names are
 * expected. Cases that share one test must reset the globals the case before may have changed,
 * such as SessionEnded.
 */
#include <vector>

#include "foundation/dates.h"
#include "terminal/output.h"
#include "tests/session/session_fixture.h"
#include "tests/support/fake_clock.h"

namespace korvix::test {
namespace {

class CallTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    Hooks.DisplayFile = [this](const ShortString& name, const CharSet&) -> uint8_t {
      shown_.push_back(name.str());
      return 1;  // none of them exists
    };
    Hooks.RunQuestionnaire = [this](const ShortString& name, bool, ShortString& result) -> uint16_t {
      scripts_.push_back(name.str());
      result.clear();
      return 0;
    };
    Exitinfo->UserInfo.Name = "Jane Caller";
    Exitinfo->UserInfo.Security = 50;
    Exitinfo->UserInfo.PasswordCrc = 1234;
    RaConfig->MailCheckAtLogon = 1;
    RaConfig->NewFilesAtLogon = 1;
  }
  int Count(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<int>(std::count(v.begin(), v.end(), s));
  }
  // The count is cut to eight bits, so it must lie within 0 to 255. The table's -1 and 1000 never
  // get here, because those rows carry a date text.
  ShortString DaysFromToday(int days) {
    ShortString s;
    DateAfterDays(static_cast<uint8_t>(days), s);
    return s;
  }

  // Hour 9 gives the screen name TIME09, and 21 December gives 12-21.
  ScopedFakeClock clock_{2026, 12, 21, 9, 15, 0};
  std::vector<std::string> shown_;
  std::vector<std::string> scripts_;
};

TEST_F(CallTest, MailerErrorLevels) {
  RaConfig->MailerExitLocal = 0;
  RaConfig->MailerExit[2] = 13;  // 2400
  RaConfig->MailerExit115200 = 40;
  struct {
    uint8_t level;
    bool found;
    // The speed is a 16-bit value, which cannot hold 115200, so that speed is kept as a tenth:
    // 11520.
    uint16_t speed;
  } cases[] = {{13, true, 2400}, {40, true, 11520}, {0, true, 0}, {99, false, 0}};
  for (auto& c : cases) {
    // No case expects 7, so a match that fails to write the speed is noticed.
    uint16_t speed = 7;
    EXPECT_EQ(MailerSpeedFor(c.level, speed), c.found) << int(c.level);
    if (c.found) {
      EXPECT_EQ(speed, c.speed) << int(c.level);
    }
  }
  // RunMailer itself, with a real mailer: tests/session/doors_test.cpp.
}

TEST_F(CallTest, SubscriptionScreens) {
  struct {
    const char* name;
    int daysAhead;  // -1: in the past; 1000: the empty forms
    const char* date;
    const char* script;
    bool cleared;
  } cases[] = {
      {"5 days ahead", 5, nullptr, "SUBDAY5 /N", false},
      {"150 days ahead", 150, nullptr, nullptr, false},
      {"expired", -1, "01-01-20", "SUBDATE /N", true},
      {"empty", 1000, "", nullptr, false},
      {"blank form", 1000, "  -  -  ", nullptr, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    scripts_.clear();
    SessionEnded = false;
    // Only a null date is computed from the day count; an empty text is passed on as it is.
    ShortString date = c.date ? ShortString(c.date) : DaysFromToday(c.daysAhead);
    Exitinfo->UserInfo.SubDate = date;
    PostLogonSequence();
    EXPECT_EQ(scripts_.size(), c.script ? 1u : 0u);
    if (c.script && !scripts_.empty()) {
      EXPECT_EQ(scripts_[0], c.script);
    }
    // The expired date must be wiped. The blank form "  -  -  " is not empty and has to stay as it
    // was, with no script run.
    EXPECT_EQ(Exitinfo->UserInfo.SubDate.empty(), c.cleared || date.empty());
  }
}

TEST_F(CallTest, TheHourScreenComesTwiceAroundTheNews) {
  PostLogonSequence();
  EXPECT_EQ(Count(shown_, "TIME09"), 2);
  EXPECT_EQ(Count(shown_, "NEWS"), 1);
  EXPECT_EQ(Count(shown_, "WELCOME"), 1);
  EXPECT_EQ(Count(shown_, "SEC50"), 1);
  EXPECT_EQ(Count(shown_, "12-21"), 1);
  EXPECT_TRUE(UserLoggedOn);
}

TEST_F(CallTest, RelogonSkipsThePostLogonScreensButLogsAndEntersTheMenus) {
  RelogonUser = true;
  int menus = 0;
  SessionParts.EnterMenu = [&] { ++menus; };
  SessionParts.PrepareRelogon = [] {};
  // Relogon must skip this part entirely, so reaching it is itself a failure.
  SessionParts.LogonUser = [] {
    ADD_FAILURE() << "no logon at -R";
    return false;
  };
  // With this daily limit the log line says "no time limit" instead of a number of minutes.
  LimitsInfo->DailyMinutes = 32767;
  RunSession();
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(menus, 1);
  EXPECT_TRUE(UserLoggedOn);
  EXPECT_NE(Log().find("Logging Jane Caller back on-line"), std::string::npos);
  EXPECT_NE(Log().find("Security level 50, no time limit"), std::string::npos);
}

TEST_F(CallTest, ACallDroppedDuringLogonLogsNobodyOn) {
  struct {
    const char* name;
    bool completed;
  } cases[] = {{"dropped at the end of the logon", true}, {"dropped before the logon ended", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool completed = c.completed;
    SessionEnded = false;
    UserLoggedOn = false;
    // In the first case the logon reports success although the line has dropped, so its result
    // alone must not count: SessionEnded has to be checked as well before the user is marked as
    // logged on.
    SessionParts.LogonUser = [completed] {
      SessionEnded = true;
      return completed;
    };
    int menus = 0;
    SessionParts.EnterMenu = [&] { ++menus; };
    RunSession();
    EXPECT_FALSE(UserLoggedOn);
    EXPECT_EQ(menus, 0);
    EXPECT_EQ(Log().find("Security level"), std::string::npos) << Log();
  }
}

TEST_F(CallTest, ASpeedFromTheCommandLineNeedsNoWaitingForACaller) {
  int waits = 0;
  SessionParts.RunWaitForCaller = [&] { ++waits; };
  Modem->ComPort = 1;
  Exitinfo->Speed = 0;
  LocalLogon = false;
  // No line and no speed: the waiting-for-caller window runs (the port itself
  // cannot be opened here, so the test stops at the open).
  Exitinfo->Speed = 2400;
  // Points port 1 at a path that cannot be opened, so PrepareCall gets as far as the open and
  // halts with exit code 1. The halt arrives as an exception, and catching it lets the variable be
  // removed again before other tests run.
  setenv("KORVIX_COM1", "/nonexistent", 1);
  try {
    PrepareCall();
  } catch (const ProgramHalt& h) {
    EXPECT_EQ(h.ExitCode, 1);
  }
  unsetenv("KORVIX_COM1");
  EXPECT_EQ(waits, 0);
  EXPECT_NE(Log().find("Unable to open communications port, aborting!"), std::string::npos);
}

}  // namespace
}  // namespace korvix::test
