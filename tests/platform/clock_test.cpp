/*
 * Checks the conversion between dates and day numbers, then the fake clock that stands in for
 * GetClock while it is in scope, and last the real system clock.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"

namespace korvix {
namespace {

TEST(CivilDays, RoundTripsAcrossCenturies) {
  // The range includes negative day numbers before 1970 and the years 1900, 2100 and 2200, which
  // are not leap years.
  for (int64_t d = DaysFromCivil(1900, 1, 1); d <= DaysFromCivil(2200, 12, 31); ++d) {
    int y, m, dd;
    CivilFromDays(d, y, m, dd);
    ASSERT_EQ(DaysFromCivil(y, m, dd), d);
  }
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(DaysFromCivil(2000, 3, 1) - DaysFromCivil(2000, 2, 28), 2);  // 29 Feb 2000
}

TEST(FakeClockTest, SleepAdvancesTicksAndWallTime) {
  test::ScopedFakeClock clock(2026, 12, 31, 23, 59, 59);
  EXPECT_EQ(&GetClock(), &*clock);
  EXPECT_EQ(CurrentTick(), 0u);
  // 1100 ms make 20 ticks of about 55 ms and carry 23:59:59 past midnight, with 100 ms left over.
  GetClock().SleepMs(1100);
  EXPECT_EQ(CurrentTick(), 20u);
  LocalTime t = GetClock().Now();
  EXPECT_EQ(t.year, 2027);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.msec, 100);
  EXPECT_EQ(t.dayOfWeek, 5);  // 1 January 2027 is a Friday
}

TEST(SystemClockTest, MonotonicNeverGoesBack) {
  Clock& c = SystemClock();
  uint64_t a = c.MonotonicMs();
  c.SleepMs(2);
  EXPECT_GE(c.MonotonicMs(), a + 2);
}

}  // namespace
}  // namespace korvix
