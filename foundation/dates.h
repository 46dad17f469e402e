// Dates, times and tick timers: the clock readers, the DOS, "MM-DD-YY",
// Julian-day and Unix forms, the two-digit-year rules and 55-ms tick timers.
// Every reading goes through the clock seam (platform/clock.h).
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

// Year 1980..2107, the years the packed form can hold.
struct DosDateTime {
  uint16_t Year = 1980, Month = 1, Day = 1, Hour = 0, Min = 0, Sec = 0;
};

struct Timer {
  uint32_t StartTick = 0;
  uint32_t ExpireTick = 0;
};

constexpr uint32_t kTicksPerDay = 1573040;

// Day of the month when the session clock was last set.
extern int CurrentDay;

// ---- Clock ----
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek);
void GetTime(uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);
int GetHour();
int GetMinute();
int GetDay();
int GetMonth();
int GetYear();
int GetDayOfWeek();
void GetDateStr(ShortString& s);
void GetTimeStr(bool withSeconds, bool withFraction, ShortString& s);
void GetDayName(ShortString& s);
void GetMonthName(int month, ShortString& s);

// ---- DOS forms ----
// A year outside 1980..2107 packs to 0.
void PackDosDateTime(const DosDateTime& dt, uint32_t& packed);
void UnpackDosDateTime(uint32_t packed, DosDateTime& dt);
uint32_t PackDateTimeStr(const ShortString& date, const ShortString& time);
void PackedDateStr(uint32_t packed, ShortString& s);

// Two-digit-year rules: messages, files, events, callers (80..99 -> 19xx,
// 00..79 -> 20xx) and birth dates (00..10 -> 20xx, 11..99 -> 19xx).  A year
// of 100 or more is taken as already written in full.
int ExpandYear(int yy);
int ExpandBirthYear(int yy);

// ---- Day arithmetic ----
int32_t JulianDayNumber(const DosDateTime& dt);
int32_t DaysSinceDate(const ShortString& date);
int32_t DaysUntilDate(const ShortString& date);
void DateAfterDays(uint8_t days, ShortString& s);
// Age from a "MM-DD-YY" birth date; 0 when none is set.  The session's
// GetUserAge applies it to the caller's record and stores UserAge.
int AgeFromBirthDate(const ShortString& birthDate);

// ---- Time of day ----
void TimeAfterMinutes(int minutes, ShortString& s);
int32_t MinutesUntil(const ShortString& time);
int32_t MinutesSince(const ShortString& time);

// ---- Unix time ----
// Hours to add to UTC for the TZ setting (0 when unset or not in the table).
// Used only by the Unix conversions; wall time comes from the clock.
int GetTimeZoneOffset();
uint32_t LocalDateToUnix(int year, int month, int day, int hour, int min, int sec);
void UnixToLocalDate(uint32_t secs, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour, uint16_t& min,
                     uint16_t& sec);
uint32_t GetUnixNow();
bool IsLeapYear(int year);

// ---- Session clock ----
// Seconds since midnight; on a new day of the month ResetDayTimers runs
// first.
int32_t GetCurrentSecs();
// CurrentDay := today; SessionState.TimeBase and .NextMinuteCharge := the
// seconds since midnight.
void ResetDayTimers();

// ---- Tick timers ----
uint32_t GetTickNow();  // 55-ms ticks of the clock seam
inline uint32_t SecondsToTicks(uint32_t secs) { return static_cast<uint32_t>(uint64_t{secs} * 1675 / 92); }
void StartTimer(Timer& t, uint32_t ticks);
void StartTimerSecs(Timer& t, uint32_t secs);
bool IsTimerExpired(const Timer& t);
uint32_t TimerElapsed(const Timer& t);
void SleepMs(uint32_t ms);

}  // namespace korvix
