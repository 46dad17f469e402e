// The broken-down local time of a system time, as the clock and the file
// dates show it.
#pragma once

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

}  // namespace korvix
