// The broken-down local time of a system time, as the clock, the file dates,
// the run-time error path and the Unix-time conversions show it.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/clock.h"

namespace korvix {

// In the local zone (TZ); a leap second shows as 59, the milliseconds as 0.
inline LocalTime LocalTimeFromTimeT(time_t secs) {
  struct tm tm{};
  localtime_r(&secs, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  t.msec = 0;
  t.dayOfWeek = tm.tm_wday;
  return t;
}

// Seconds since 1970-01-01 00:00:00 UTC of a local time (TZ), the inverse of
// LocalTimeFromTimeT; an hour that daylight saving skips or repeats is taken
// as the C library takes it.
inline int64_t EpochSecondsFromLocalTime(const LocalTime& t) {
  struct tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

// The date and time of day secs seconds after 1970-01-01 00:00:00 (a zone's
// offset is added first by the caller), milliseconds 0.  Arithmetic only, so
// a signal handler may use it.
inline LocalTime LocalTimeFromEpochSeconds(int64_t secs) {
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  LocalTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rem / 3600);
  t.minute = static_cast<int>(rem / 60 % 60);
  t.second = static_cast<int>(rem % 60);
  t.msec = 0;
  t.dayOfWeek = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return t;
}

}  // namespace korvix
