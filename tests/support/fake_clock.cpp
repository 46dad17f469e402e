/*
 * Keeps wall time as a single count of milliseconds since 1970-01-01, which SetLocal builds from
 * calendar fields and Now takes apart again; the tick counter has no part in either.
 */
#include "tests/support/fake_clock.h"

namespace korvix::test {

FakeClock::FakeClock(int year, int month, int day, int hour, int minute, int second, uint64_t ms)
    : ms_(ms), wallMs_(0) {
  SetLocal(year, month, day, hour, minute, second);
}

FakeClock::~FakeClock() {
  // Uninstalls only itself, so a different clock installed in the meantime stays in place.
  if (&GetClock() == this) SetClock(nullptr);
}

void FakeClock::SetLocal(int year, int month, int day, int hour, int minute, int second, int msec) {
  wallMs_ = ((DaysFromCivil(year, month, day) * 86400) + hour * 3600 + minute * 60 + second) * 1000 + msec;
}

LocalTime FakeClock::Now() {
  int64_t days = wallMs_ / 86400000;
  int64_t rest = wallMs_ % 86400000;
  LocalTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600000);
  t.minute = static_cast<int>(rest / 60000 % 60);
  t.second = static_cast<int>(rest / 1000 % 60);
  t.msec = static_cast<int>(rest % 1000);
  t.dayOfWeek = static_cast<int>((days + 4) % 7);  // 1970-01-01 was a Thursday
  return t;
}

}  // namespace korvix::test
