// Limits: the record for a security level, the kilobytes for a speed, the
// minutes left, giving and taking time, and the sysop's lock-out.
#include "session/limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/hooks.h"
#include "tests/session/caller_session_fixture.h"

namespace korvix {
namespace {

// Fields not given are zero, so a limit read from the wrong speed's field would show up as 0.
LimitsRecord Level(uint16_t security, uint16_t minutes, uint16_t kb) {
  LimitsRecord r;
  ZeroRecord(r);
  r.Security = security;
  r.DailyMinutes = minutes;
  r.KbLocal = kb;
  return r;
}

// Runs each test as a local session, where the kilobytes come from KbLocal. The session check is
// replaced by one that counts its runs, so tests can tell whether a change of time triggered it.
class Limits : public test::CallerSession {
 protected:
  void WriteLimits(const std::vector<LimitsRecord>& recs) {
    std::string bytes;
    for (const LimitsRecord& r : recs) bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    dir_.write("limits.ra", bytes);
  }
  void SetUp() override {
    CallerSession::SetUp();
    Local();
    Hooks.CheckSession = [this] {
      ++checks;
      return !SessionEnded;
    };
  }
  int checks = 0;
};

TEST_F(Limits, RecordForASecurityLevel) {
  WriteLimits({Level(10, 30, 100), Level(20, 60, 200), Level(50, 90, 500)});
  struct Case {
    uint16_t security;
    uint16_t wantLevel, wantMinutes;
    int32_t wantKb;
  } cases[] = {
      {30, 20, 60, 200},  // between two levels: the lower one
      {60, 50, 90, 500},  // above the last
      {5, 10, 30, 100},   // below the first
      {20, 20, 60, 200},  // exactly a level
      {0, 0, 0, 0},       // level 0 reads nothing: no minutes, no kilobytes
  };
  // Each row starts from zeroed values, so the last row proves that level 0 reads no record and
  // does not merely keep an earlier result.
  for (const Case& c : cases) {
    ZeroRecord(limits_);
    info_.UserInfo.Elapsed = 0;
    info_.MinutesLeft = 0;
    SetUserLimits(c.security);
    EXPECT_EQ(limits_.Security, c.wantLevel) << c.security;
    EXPECT_EQ(limits_.DailyMinutes, c.wantMinutes) << c.security;
    EXPECT_EQ(info_.MinutesLeft, c.wantMinutes) << c.security;
    EXPECT_EQ(UserKbLimit, c.wantKb) << c.security;
  }
}

TEST_F(Limits, KilobytesForEachSpeed) {
  // Every field holds its own offset in the record, so the answer names the
  // field that was chosen.
  LimitsRecord r;
  ZeroRecord(r);
  r.Kb300 = 4, r.Kb1200 = 6, r.Kb2400 = 8, r.Kb4800 = 10, r.Kb7200 = 12, r.Kb9600 = 14, r.Kb12000 = 16;
  r.Kb14400 = 18, r.Kb16800 = 20, r.Kb19200 = 22, r.Kb38400 = 24, r.KbLocal = 26, r.Kb21600 = 38;
  r.KbUnused40 = 40, r.Kb26400 = 42, r.Kb28800 = 44, r.Kb57600 = 46, r.Kb64000 = 48, r.Kb31200 = 63;
  r.Kb33600 = 65, r.Kb115200 = 67;
  // A speed between two rates takes the lower one: 24000 uses the field for 21600. Below 300 the
  // local field is used, and above 64000 the one for 64000. Only exactly 11520 stands for 115200;
  // 11519 and 11521 both fall back to the field for 9600.
  struct Case {
    uint16_t speed;
    uint16_t offset;
  } cases[] = {
      {0, 26},     {299, 26},   {300, 4},    {1199, 4},   {1200, 6},   {2400, 8},   {4800, 10},
      {7200, 12},  {9600, 14},  {11519, 14}, {11520, 67}, {11521, 14}, {12000, 16}, {14400, 18},
      {16800, 20}, {19200, 22}, {21600, 38}, {24000, 38}, {26400, 42}, {28800, 44}, {31200, 63},
      {33600, 65}, {38400, 24}, {57600, 46}, {64000, 48}, {65529, 48}, {65535, 48},
  };
  for (const Case& c : cases) EXPECT_EQ(KbLimitForSpeed(r, c.speed), c.offset) << c.speed;
}

TEST_F(Limits, LimitsAboveTheMaximumReadAsUnlimited) {
  // Both values lie above the maximum: 50000 minutes become kUnlimited, and 40000 kilobytes become
  // 32767. The second call, at speed 11520, does the same with 65535 from Kb115200.
  LimitsRecord r = Level(20, 50000, 40000);
  r.Kb115200 = 65535;
  WriteLimits({r});
  info_.UserInfo.Elapsed = 12;
  info_.MinutesLeft = 7;
  SetUserLimits(20);
  EXPECT_EQ(limits_.DailyMinutes, kUnlimited);
  EXPECT_EQ(UserKbLimit, 32767);
  EXPECT_EQ(info_.MinutesLeft, 7) << "the minutes of an unlimited level are left as they are";
  info_.Speed = 11520;
  SetUserLimits(20);
  EXPECT_EQ(UserKbLimit, 32767);
}

// Minutes left are the daily 30 less those used, and never below zero: 40 used gives 0. Time given
// to the caller makes Elapsed negative, so -15 gives 45.
TEST_F(Limits, MinutesLeftAfterTimeUsedToday) {
  WriteLimits({Level(20, 30, 100)});
  struct Case {
    int16_t elapsed;
    uint16_t want;
  } cases[] = {{0, 30}, {10, 20}, {30, 0}, {40, 0}, {-15, 45}};
  for (const Case& c : cases) {
    info_.UserInfo.Elapsed = c.elapsed;
    SetUserLimits(20);
    EXPECT_EQ(info_.MinutesLeft, c.want) << c.elapsed;
  }
}

TEST_F(Limits, SettingTheLimitsRunsTheCheckAndTheEventCut) {
  WriteLimits({Level(20, 30, 100)});
  int cuts = 0;
  LimitsHooks.CutTimeForEvent = [&] { ++cuts; };
  SetUserLimits(20);
  // The hook refers to the local counter, so it must be taken out before the test returns.
  LimitsHooks.CutTimeForEvent = nullptr;
  EXPECT_EQ(cuts, 1);
  EXPECT_EQ(checks, 1);
}

// No limits file is written, so the lookup must end the session, mark the fatal error and log it.
TEST_F(Limits, MissingLimitsFileIsFatal) {
  SetUserLimits(20);
  EXPECT_TRUE(SessionEnded);
  EXPECT_TRUE(FatalFileErrorSeen);
  EXPECT_NE(log().find("Unable to open file"), std::string::npos) << log();
}

TEST_F(Limits, GivingTakingAndSettingTime) {
  limits_.DailyMinutes = 60;
  info_.UserInfo.Elapsed = 20;
  // Giving time lowers Elapsed: 20 - 10 leaves 10 used and 60 - 10 = 50 minutes. The second
  // argument decides whether the session check runs, so the count stays 0 here and rises to 1 with
  // the next call.
  AdjustTimeLeft(10, false);
  EXPECT_EQ(info_.UserInfo.Elapsed, 10);
  EXPECT_EQ(info_.MinutesLeft, 50);
  EXPECT_EQ(checks, 0);
  AdjustTimeLeft(-70, true);
  EXPECT_EQ(info_.UserInfo.Elapsed, 80);
  EXPECT_EQ(info_.MinutesLeft, 0) << "a day over its limit leaves no minutes";
  EXPECT_EQ(checks, 1);

  // Works backwards from the minutes wanted: 60 - 25 gives an Elapsed of 35.
  SetTimeLeft(25);
  EXPECT_EQ(info_.UserInfo.Elapsed, 35);
  EXPECT_EQ(info_.MinutesLeft, 25);

  // An unlimited level counts only the minutes cut for a coming event.
  limits_.DailyMinutes = kUnlimited;
  EventMinutesCut = 12;
  info_.MinutesLeft = 500;
  // The 10 minutes do not count here: Elapsed becomes the 12 of EventMinutesCut, whatever it was
  // before. SetTimeLeft then puts it to 0, and MinutesLeft stays at 500 through both.
  AdjustTimeLeft(10, true);
  EXPECT_EQ(info_.UserInfo.Elapsed, 12);
  EXPECT_EQ(info_.MinutesLeft, 500);
  SetTimeLeft(3);
  EXPECT_EQ(info_.UserInfo.Elapsed, 0);
  EXPECT_EQ(info_.MinutesLeft, 500);
}

// If there is a lockout screen to show, the caller drops to security 0 with three minutes left,
// and the call is not ended.
TEST_F(Limits, LockOutWithTheLockoutScreenKeepsTheCaller) {
  dir_.write("text/lockout.asc", "You are locked out.\r\n");
  LockOutUser();
  EXPECT_EQ(info_.UserInfo.Security, 0);
  EXPECT_EQ(info_.MinutesLeft, 3);
  EXPECT_FALSE(MorePromptOn);
  EXPECT_EQ(terminateCalls, 0);
  EXPECT_NE(ScreenRow(2).find("You are locked out."), std::string::npos) << ScreenRow(2);
}

TEST_F(Limits, LockOutWithoutTheScreenEndsTheCallAtZero) {
  SetPrompts({{74, "Sorry, the sysop does not want you here."}, {75, "Good bye."}});
  defExitCode = 9;
  // In the tests a halt arrives as a ProgramHalt exception, so LockOutUser must not return
  // normally.
  try {
    LockOutUser();
    FAIL() << "the program should halt";
  } catch (const ProgramHalt& h) {
    EXPECT_EQ(h.ExitCode, 0);
  }
  // The default of 9 set above must be replaced as well, so that the lock-out ends with 0 by
  // either route.
  EXPECT_EQ(defExitCode, 0);
  EXPECT_EQ(terminateCalls, 1);
  EXPECT_EQ(ScreenRow(3), "Sorry, the sysop does not want you here.");
  EXPECT_EQ(ScreenRow(4), "Good bye.");
}

}  // namespace
}  // namespace korvix
