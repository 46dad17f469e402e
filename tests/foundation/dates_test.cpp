/*
 * Tests the conversions between calendar dates, Unix seconds, Julian day numbers, packed DOS
 * values and text, and the timers built on the clock. A table with one row per month lets a loop
 * check each day from 1970 to 2099; the other tests use hand-picked edge cases. Code that reads
 * the time gets a fake clock, which a test must create before the call. The fixture clears TZ, so
 * local time equals UTC until a test sets a zone.
 */
#include "foundation/dates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/session_state.h"
#include "platform/clock.h"
#include "tests/support/fake_clock.h"

namespace korvix {
namespace {

// Holds values for the first of a month; a later day d is checked by adding d - 1 days to them.
struct MonthRow {
  int year, month, days;
  int64_t unixFirst;  // 00:00 UTC on the 1st
  int32_t julianFirst;
  int weekdayFirst;
};

const MonthRow kMonths[] = {
#include "tests/foundation/dates_test_table.inc"
};

// Runs each test with TZ as the test sets it and puts the old value back.
class DatesTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz) saved_ = tz;
    // Without this the zone of the machine running the tests would shift the Unix conversions.
    unsetenv("TZ");
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }
  static void SetTz(const char* tz) { setenv("TZ", tz, 1); }

 private:
  // Empty when TZ was not set, which is different from TZ set to an empty text. The string is a
  // copy, because the pointer from getenv may not survive a later setenv.
  std::optional<std::string> saved_;
};

DosDateTime Dos(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  DosDateTime dt;
  dt.Year = static_cast<uint16_t>(y);
  dt.Month = static_cast<uint16_t>(mo);
  dt.Day = static_cast<uint16_t>(d);
  dt.Hour = static_cast<uint16_t>(h);
  dt.Min = static_cast<uint16_t>(mi);
  dt.Sec = static_cast<uint16_t>(s);
  return dt;
}

uint32_t Pack(const DosDateTime& dt) {
  // Starts as a value other than 0, so the cases that expect 0 show that PackDosDateTime stored
  // it.
  uint32_t p = 0xDEADBEEF;
  PackDosDateTime(dt, p);
  return p;
}

// ---- Every day from 1970 to 2099 against Python's calendar ----

TEST_F(DatesTest, EveryDayRoundTripsThroughUnixJulianAndDosForms) {
  ASSERT_EQ(std::size(kMonths), 130u * 12);
  // Close to midnight, so an error of a few seconds would change the day. The seconds are even
  // because the DOS form keeps them in steps of two.
  const int h = 23, mi = 59, s = 58;
  for (const MonthRow& m : kMonths) {
    if (m.month == 2) {
      EXPECT_EQ(IsLeapYear(m.year), m.days == 29) << m.year;
    }
    for (int d = 1; d <= m.days; ++d) {
      SCOPED_TRACE(testing::Message() << m.year << "-" << m.month << "-" << d);
      const int64_t want = m.unixFirst + (d - 1) * 86400LL + h * 3600 + mi * 60 + s;
      const uint32_t secs = LocalDateToUnix(m.year, m.month, d, h, mi, s);
      ASSERT_EQ(secs, static_cast<uint32_t>(want));
      uint16_t y2, mo2, d2, h2, mi2, s2;
      UnixToLocalDate(secs, y2, mo2, d2, h2, mi2, s2);
      ASSERT_EQ(y2, m.year);
      ASSERT_EQ(mo2, m.month);
      ASSERT_EQ(d2, d);
      ASSERT_EQ(h2, h);
      ASSERT_EQ(mi2, mi);
      ASSERT_EQ(s2, s);
      ASSERT_EQ(JulianDayNumber(Dos(m.year, m.month, d)), m.julianFirst + d - 1);
      // The DOS form begins with 1980; earlier years pack to 0 and cannot be read back.
      if (m.year >= 1980) {
        DosDateTime back;
        UnpackDosDateTime(Pack(Dos(m.year, m.month, d, h, mi, s)), back);
        ASSERT_EQ(back.Year, m.year);
        ASSERT_EQ(back.Month, m.month);
        ASSERT_EQ(back.Day, d);
        ASSERT_EQ(back.Hour, h);
        ASSERT_EQ(back.Min, mi);
        ASSERT_EQ(back.Sec, s);
      }
    }
  }
}

TEST_F(DatesTest, LeapDaysAndYears) {
  EXPECT_EQ(LocalDateToUnix(2000, 3, 1, 0, 0, 0) - LocalDateToUnix(2000, 2, 29, 0, 0, 0), 86400u);
  EXPECT_EQ(LocalDateToUnix(2096, 3, 1, 0, 0, 0) - LocalDateToUnix(2096, 2, 28, 0, 0, 0), 2 * 86400u);
  EXPECT_EQ(LocalDateToUnix(2000, 1, 1, 0, 0, 0), 946684800u);
  EXPECT_EQ(LocalDateToUnix(2000, 14, 1, 0, 0, 0), LocalDateToUnix(2000, 12, 1, 0, 0, 0));  // month above 12
  struct {
    int year;
    bool leap;
  } years[] = {{1900, false}, {1996, true}, {2000, true}, {2096, true}, {2100, false}, {2023, false}};
  for (const auto& y : years) EXPECT_EQ(IsLeapYear(y.year), y.leap) << y.year;
}

// ---- Packed DOS date-time ----

TEST_F(DatesTest, DosPackingCoversItsWholeRange) {
  // The date is in the high word: years since 1980 from bit 9, the month from bit 5, then the day.
  // 1980-01-01 is 1 * 32 + 1 = 0x21, and 2000 adds 20 * 512 = 0x2800. Seven bits of year end at
  // 2107, so 2108 gives 0, as does 1979.
  EXPECT_EQ(Pack(Dos(1980, 1, 1)), 0x00210000u);
  EXPECT_EQ(Pack(Dos(2000, 1, 1)), 0x28210000u);
  EXPECT_EQ(Pack(Dos(1979, 12, 31, 23, 59, 58)), 0u);
  EXPECT_EQ(Pack(Dos(2108, 1, 1)), 0u);
  EXPECT_EQ(Pack(Dos(2100, 1, 1)), 0xF0210000u);  // beyond 2099 the form still holds it
  DosDateTime back;
  UnpackDosDateTime(Pack(Dos(2107, 12, 31, 23, 59, 58)), back);
  EXPECT_EQ(back.Year, 2107);
  EXPECT_EQ(back.Month, 12);
  EXPECT_EQ(back.Day, 31);
  UnpackDosDateTime(Pack(Dos(2024, 2, 29, 7, 8, 59)), back);
  EXPECT_EQ(back.Sec, 58);  // two-second steps
  EXPECT_EQ(back.Hour, 7);
  EXPECT_EQ(back.Min, 8);

  EXPECT_EQ(PackDateTimeStr("12-21-26", "13:45"), Pack(Dos(2026, 12, 21, 13, 45)));
  EXPECT_EQ(PackDateTimeStr("01-01-79", "00:00"), Pack(Dos(2079, 1, 1)));
  EXPECT_EQ(PackDateTimeStr("01-01-80", "00:00"), Pack(Dos(1980, 1, 1)));
  ShortString s;
  PackedDateStr(0, s);
  EXPECT_EQ(s, "01-01-80");
  PackedDateStr(Pack(Dos(2026, 12, 21, 13, 45)), s);
  EXPECT_EQ(s, "12-21-26");
  PackedDateStr(Pack(Dos(1999, 3, 7)), s);
  EXPECT_EQ(s, "03-07-99");
}

// The two functions split the century at different years. ExpandYear puts 0 to 79 in the 2000s,
// while ExpandBirthYear does so up to 10 and takes 11 as 1911. A year with four digits passes
// unchanged.
TEST_F(DatesTest, TwoDigitYears) {
  struct {
    int yy, message, birth;
  } cases[] = {{0, 2000, 2000}, {5, 2005, 2005}, {10, 2010, 2010}, {11, 2011, 1911},
               {79, 2079, 1979}, {80, 1980, 1980}, {99, 1999, 1999}, {1995, 1995, 1995}};
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandYear(c.yy), c.message) << c.yy;
    EXPECT_EQ(ExpandBirthYear(c.yy), c.birth) << c.yy;
  }
}

// ---- Time zones ----

TEST_F(DatesTest, TimeZoneTable) {
  // The number in TZ counts hours west of UTC, so its sign is turned round: EST05 is -5 and CET-1
  // is 1. A daylight name after it adds an hour, which makes EST05EDT -4. Text that is not
  // recognised gives 0.
  struct {
    const char* tz;
    int offset;
  } zones[] = {
      {"EST05", -5},   {"EST05EDT", -4}, {"est05edt", -4}, {"CST06", -6},   {"CST06CDT", -5}, {"MST07", -7},
      {"MST07MDT", -6}, {"PST08", -8},   {"PST08PDT", -7}, {"YST09", -9},   {"AST10", -10},   {"BST11", -11},
      {"CET-1", 1},    {"CET-01", 1},    {"EST-10", 10},   {"WST-8", 8},    {"WST-08", 8},    {"UTC", 0},
      {"Europe/Berlin", 0}, {"", 0},
  };
  for (const auto& z : zones) {
    SetTz(z.tz);
    EXPECT_EQ(GetTimeZoneOffset(), z.offset) << z.tz;
  }
  unsetenv("TZ");
  EXPECT_EQ(GetTimeZoneOffset(), 0);
}

// Midnight at UTC-4 is 04:00 UTC, so 4 * 3600 seconds are added, and the way back gives 20:00 on
// the day before. The daylight hour counts although the date is in January: the offset does not
// depend on the season.
TEST_F(DatesTest, UnixConversionsApplyTheZone) {
  SetTz("EST05EDT");  // UTC-4
  EXPECT_EQ(LocalDateToUnix(2000, 1, 1, 0, 0, 0), 946684800u + 4 * 3600);
  uint16_t y, mo, d, h, mi, s;
  UnixToLocalDate(946684800u, y, mo, d, h, mi, s);
  EXPECT_EQ(y, 1999);
  EXPECT_EQ(mo, 12);
  EXPECT_EQ(d, 31);
  EXPECT_EQ(h, 20);
  SetTz("CET-1");
  UnixToLocalDate(946684800u, y, mo, d, h, mi, s);
  EXPECT_EQ(y, 2000);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(LocalDateToUnix(y, mo, d, h, mi, s), 946684800u);
}

// ---- Wall-clock readers ----

TEST_F(DatesTest, ClockReadersAndTexts) {
  test::ScopedFakeClock clock(2026, 12, 21, 9, 5, 7);
  clock->Advance(5);  // 5 ms
  uint16_t y, mo, d, dow, h, mi, s, ms;
  GetDate(y, mo, d, dow);
  GetTime(h, mi, s, ms);
  EXPECT_EQ(y, 2026);
  EXPECT_EQ(mo, 12);
  EXPECT_EQ(d, 21);
  EXPECT_EQ(dow, 1);  // a Monday
  EXPECT_EQ(h, 9);
  EXPECT_EQ(mi, 5);
  EXPECT_EQ(s, 7);
  EXPECT_EQ(ms, 5);
  EXPECT_EQ(GetYear(), 2026);
  EXPECT_EQ(GetMonth(), 12);
  EXPECT_EQ(GetDay(), 21);
  EXPECT_EQ(GetHour(), 9);
  EXPECT_EQ(GetMinute(), 5);
  EXPECT_EQ(GetDayOfWeek(), 1);

  ShortString t;
  GetDateStr(t);
  EXPECT_EQ(t, "12-21-26");
  GetTimeStr(false, false, t);
  EXPECT_EQ(t, "09:05");
  GetTimeStr(true, false, t);
  EXPECT_EQ(t, "09:05:07");
  // Milliseconds are padded to two digits, not three, so 5 ms is written .05 while 123 ms is
  // written .123.
  GetTimeStr(true, true, t);
  EXPECT_EQ(t, "09:05:07.05");
  clock->Advance(118);  // 123 ms
  GetTimeStr(true, true, t);
  EXPECT_EQ(t, "09:05:07.123");
  GetDayName(t);
  EXPECT_EQ(t, "Monday");
  GetMonthName(1, t);
  EXPECT_EQ(t, "January");
  GetMonthName(12, t);
  EXPECT_EQ(t, "December");
  GetMonthName(0, t);
  EXPECT_EQ(t, "Unknown");
  GetMonthName(13, t);
  EXPECT_EQ(t, "Unknown");

  clock->SetLocal(2000, 1, 1, 0, 0, 0);
  EXPECT_EQ(GetUnixNow(), 946684800u);
  GetDayName(t);
  EXPECT_EQ(t, "Saturday");
}

// Dates ahead of the clock give negative days since. The year 79 is read as 2079, so that case is
// negative, while 80 is 1980 and positive.
TEST_F(DatesTest, DayArithmetic) {
  test::ScopedFakeClock clock(2026, 12, 21, 12, 0, 0);
  const int64_t today = DaysFromCivil(2026, 12, 21);
  struct {
    const char* date;
    int64_t since;
  } cases[] = {
      {"12-21-26", 0},
      {"12-20-26", 1},
      {"01-01-80", today - DaysFromCivil(1980, 1, 1)},
      {"01-01-79", today - DaysFromCivil(2079, 1, 1)},  // 79 is 2079
      {"02-29-96", today - DaysFromCivil(1996, 2, 29)},
      {"03-01-00", today - DaysFromCivil(2000, 3, 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DaysSinceDate(c.date), c.since) << c.date;
    EXPECT_EQ(DaysUntilDate(c.date), -c.since) << c.date;
  }

  ShortString s;
  DateAfterDays(0, s);
  EXPECT_EQ(s, "12-21-26");
  DateAfterDays(11, s);
  EXPECT_EQ(s, "01-01-27");
  DateAfterDays(255, s);
  EXPECT_EQ(s, "09-02-27");
  clock->SetLocal(2096, 2, 28, 12, 0, 0);
  DateAfterDays(1, s);
  EXPECT_EQ(s, "02-29-96");
  DateAfterDays(2, s);
  EXPECT_EQ(s, "03-01-96");
}

// The month is compared before the day: 05-31 has passed on 06-15 although 31 is above 15. Blank
// dates and month 13 give 0.
TEST_F(DatesTest, AgeFromBirthDate) {
  test::ScopedFakeClock clock(2026, 6, 15, 12, 0, 0);
  struct {
    const char* birth;
    int age;
  } cases[] = {
      {"06-15-05", 21},  // birthday today
      {"06-16-05", 20},  // tomorrow
      {"05-31-05", 21},
      {"01-01-11", 115},  // 11 is 1911
      {"06-14-10", 16},
      {"12-31-80", 45},
      {"", 0},
      {"  -  -  ", 0},
      {"13-01-90", 0},
      {"01-01-30", 96},  // 30 is 1930
  };
  for (const auto& c : cases) EXPECT_EQ(AgeFromBirthDate(c.birth), c.age) << "birth: \"" << c.birth << '"';
}

// Seconds are ignored, so 23:50 is 0 minutes away at 23:50:30. A time already past counts for
// tomorrow: 23:40 is 1440 - 10 = 1430 minutes ahead. NONE gives 10000, more than a day can hold.
TEST_F(DatesTest, TimeOfDay) {
  test::ScopedFakeClock clock(2026, 12, 21, 23, 50, 30);
  struct {
    const char* time;
    int32_t until, since;
  } cases[] = {
      {"23:50", 0, 0},
      {"23:55", 5, 1435},
      {"00:10", 20, 1420},
      {"23:40", 1430, 10},
      {"12:00", 730, 710},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MinutesUntil(c.time), c.until) << c.time;
    EXPECT_EQ(MinutesSince(c.time), c.since) << c.time;
  }
  for (const char* none : {"NONE", "none", "None"}) EXPECT_EQ(MinutesUntil(none), 10000) << none;

  ShortString s;
  TimeAfterMinutes(15, s);
  EXPECT_EQ(s, "00:05");
  TimeAfterMinutes(0, s);
  EXPECT_EQ(s, "23:50");
  TimeAfterMinutes(-60, s);
  EXPECT_EQ(s, "22:50");
  TimeAfterMinutes(1440 * 3 + 10, s);
  EXPECT_EQ(s, "00:00");
}

// ---- Session clock ----

TEST_F(DatesTest, SessionClockRestartsOnANewDay) {
  ResetSessionGlobals();
  // No real day is 0, so the first reading is treated as a new day and sets the time base.
  CurrentDay = 0;
  test::ScopedFakeClock clock(2026, 12, 21, 10, 0, 0);
  EXPECT_EQ(GetCurrentSecs(), 36000);
  EXPECT_EQ(CurrentDay, 21);
  EXPECT_EQ(SessionState.TimeBase, 36000);
  EXPECT_EQ(SessionState.NextMinuteCharge, 36000);

  // Moved away from the time base, so that a reset on the same day would show.
  SessionState.NextMinuteCharge = 36060;
  clock->AdvanceSeconds(5);
  EXPECT_EQ(GetCurrentSecs(), 36005);
  EXPECT_EQ(SessionState.TimeBase, 36000);  // same day: nothing reset
  EXPECT_EQ(SessionState.NextMinuteCharge, 36060);

  // First reading of the next day comes an hour after midnight (say after a
  // door): it gives the real seconds, and the time base moves to them.
  clock->SetLocal(2026, 12, 22, 1, 0, 0);
  EXPECT_EQ(GetCurrentSecs(), 3600);
  EXPECT_EQ(CurrentDay, 22);
  EXPECT_EQ(SessionState.TimeBase, 3600);
  EXPECT_EQ(SessionState.NextMinuteCharge, 3600);

  clock->SetLocal(2026, 12, 22, 1, 30, 0);
  ResetDayTimers();
  EXPECT_EQ(SessionState.TimeBase, 5400);
}

// ---- Tick timers ----

TEST_F(DatesTest, TicksFromSeconds) {
  // A second is a little over 18.2 ticks, and the fraction is dropped after multiplying: 5 seconds
  // give 91, not 5 * 18 = 90.
  struct {
    uint32_t secs, ticks;
  } cases[] = {{0, 0}, {1, 18}, {5, 91}, {10, 182}, {20, 364}, {25, 455}, {60, 1092}, {86400, 1573043}};
  for (const auto& c : cases) EXPECT_EQ(SecondsToTicks(c.secs), c.ticks) << c.secs;
  EXPECT_EQ(SecondsToTicks(4000000), 72826086u);  // no overflow on the way
}

TEST_F(DatesTest, TimersRunOnTheClockTicks) {
  test::ScopedFakeClock clock(2026, 12, 21, 12, 0, 0, 55 * 1000);  // at tick 1000
  EXPECT_EQ(GetTickNow(), 1000u);
  Timer t;
  StartTimerSecs(t, 1);
  EXPECT_EQ(t.StartTick, 1000u);
  EXPECT_EQ(t.ExpireTick, 1018u);
  // A tick lasts 55 ms, so this brings the counter exactly to the mark, 1018. Expiry needs a tick
  // beyond it, which the next step adds.
  clock->Advance(18 * 55);
  EXPECT_FALSE(IsTimerExpired(t));  // expires once past its mark
  EXPECT_EQ(TimerElapsed(t), 18u);
  clock->Advance(55);
  EXPECT_TRUE(IsTimerExpired(t));

  // More than a day of ticks is cut to a day.
  StartTimer(t, 2000000);
  EXPECT_EQ(t.ExpireTick - t.StartTick, kTicksPerDay);
  clock->Advance(uint64_t{kTicksPerDay} * 55);
  EXPECT_FALSE(IsTimerExpired(t));
  clock->Advance(55);
  EXPECT_TRUE(IsTimerExpired(t));

  // A start mark ahead of the counter is read as a counter that wrapped.
  const uint32_t now = GetTickNow();
  // The start lies 40 ticks ahead, so the counter is taken to have restarted at midnight:
  // kTicksPerDay - 40 ticks have passed. That is far more than the timer's 60, so it has expired
  // although its mark is still ahead.
  Timer wrapped{now + 40, now + 100};
  EXPECT_TRUE(IsTimerExpired(wrapped));
  EXPECT_EQ(TimerElapsed(wrapped), kTicksPerDay - 40);

  const uint64_t before = clock->totalSleptMs();
  // The sleep goes to the fake clock, which adds it to its total.
  SleepMs(250);
  EXPECT_EQ(clock->totalSleptMs() - before, 250u);
}

}  // namespace
}  // namespace korvix
