// The clock seam: every reading of wall time, ticks and every sleep of the
// system goes through the current Clock, so tests can put a fake one in.
#pragma once

#include <cstdint>
#include <string>

namespace korvix {

// A broken-down local time, as the wall clock shows it under TZ.
struct LocalTime {
  int year = 1980;   // four digits
  int month = 1;     // 1..12
  int day = 1;       // 1..31
  int hour = 0;      // 0..23
  int minute = 0;    // 0..59
  int second = 0;    // 0..59
  int msec = 0;      // 0..999
  int dayOfWeek = 2; // 0 = Sunday
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall time in the local zone (localtime_r under TZ for the real clock).
  virtual LocalTime Now() = 0;
  // Milliseconds since the process started; never goes back, never wraps.
  virtual uint64_t MonotonicMs() = 0;
  // Gives up the processor for about ms milliseconds.
  virtual void SleepMs(uint32_t ms) = 0;
};

// The clock of the operating system.
Clock& SystemClock();

// The clock every reading uses: the system clock unless a test set another.
Clock& GetClock();
// Makes clock the current one; nullptr puts the system clock back.
void SetClock(Clock* clock);

// 55-ms ticks since process start (the tick timers of the system count these).
inline uint32_t CurrentTick() { return static_cast<uint32_t>(GetClock().MonotonicMs() / 55); }

// The TZ setting of the environment, empty when it is not set.
std::string TimeZoneSetting();

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int year, int month, int day);
void CivilFromDays(int64_t days, int& year, int& month, int& day);

}  // namespace korvix
