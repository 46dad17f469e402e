// A wall-clock time in the DOS forms: the date-time record and its packed
// 32-bit form (file dates, search records).
#pragma once

#include <cstdint>

#include "foundation/dates.h"
#include "platform/clock.h"

namespace korvix {

inline DosDateTime ToDosDateTime(const LocalTime& t) {
  DosDateTime dt;
  dt.Year = static_cast<uint16_t>(t.year);
  dt.Month = static_cast<uint16_t>(t.month);
  dt.Day = static_cast<uint16_t>(t.day);
  dt.Hour = static_cast<uint16_t>(t.hour);
  dt.Min = static_cast<uint16_t>(t.minute);
  dt.Sec = static_cast<uint16_t>(t.second);
  return dt;
}

inline LocalTime FromDosDateTime(const DosDateTime& dt) {
  LocalTime t;
  t.year = dt.Year;
  t.month = dt.Month;
  t.day = dt.Day;
  t.hour = dt.Hour;
  t.minute = dt.Min;
  t.second = dt.Sec;
  return t;
}

// The local time of a packed DOS date-time.
inline LocalTime UnpackLocalTime(uint32_t packed) {
  DosDateTime dt;
  UnpackDosDateTime(packed, dt);
  return FromDosDateTime(dt);
}

// 0 for a year the packed form cannot hold.
inline uint32_t PackLocalTime(const LocalTime& t) {
  uint32_t packed = 0;
  PackDosDateTime(ToDosDateTime(t), packed);
  return packed;
}

}  // namespace korvix
