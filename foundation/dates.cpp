/*
 * Turns readings of the clock into the date and time forms used elsewhere: "MM-DD-YY" and "HH:MM"
 * texts, packed DOS values, day numbers, Unix seconds and timer ticks. Texts are split into
 * numbers, made into a DosDateTime and then packed or turned into a day number, so differences
 * between dates are plain subtractions. The Unix conversions alone apply the time zone offset.
 * GetCurrentSecs compares the day with the shared CurrentDay and lets ResetDayTimers move the
 * session's time base when it has changed.
 */
#include "foundation/dates.h"

#include "foundation/local_dos_time.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "platform/clock.h"
#include "platform/local_time.h"

namespace korvix {

// 0 is no day of the month, so the first GetCurrentSecs sets the session timers even without an
// earlier ResetDayTimers.
int CurrentDay = 0;

namespace {

const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

// February has its common-year length; LocalDateToUnix adds the leap day itself.
constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kMinutesPerDay = 1440;

LocalTime Now() { return GetClock().Now(); }

ShortString Two(int v) { return ZeroPadNum(v, 2); }

ShortString MakeDateStr(int year, int month, int day) {
  ShortString s = Two(month);
  s += "-";
  s += Two(day);
  s += "-";
  // The second remainder keeps the result in 0..99 even for a negative year; 2024 gives "24".
  s += Two(((year % 100) + 100) % 100);
  return s;
}

// The numbers of a "MM-DD-YY" text (two-digit year as written).
void SplitDateStr(const ShortString& date, int& month, int& day, int& yy) {
  // Fields are taken by position, counted from 1, and the separators are not checked: "12-31-99"
  // gives 12, 31 and 99.
  month = StrToNum(date.Copy(1, 2));
  day = StrToNum(date.Copy(4, 2));
  yy = StrToNum(date.Copy(7, 2));
}

// Minutes since midnight of a "HH:MM" text.
int TimeStrMinutes(const ShortString& time) { return StrToNum(time.Copy(1, 2)) * 60 + StrToNum(time.Copy(4, 2)); }

int NowMinutes() {
  LocalTime t = Now();
  return t.hour * 60 + t.minute;
}

int32_t TodayJulian() { return JulianDayNumber(ToDosDateTime(Now())); }

// The date of a "MM-DD-YY" text, at midnight.
DosDateTime DateStrDosDate(const ShortString& date) {
  int month, day, yy;
  SplitDateStr(date, month, day, yy);
  DosDateTime dt;
  dt.Year = static_cast<uint16_t>(ExpandYear(yy));
  dt.Month = static_cast<uint16_t>(month);
  dt.Day = static_cast<uint16_t>(day);
  return dt;
}

int32_t DateStrJulian(const ShortString& date) { return JulianDayNumber(DateStrDosDate(date)); }

int32_t SecondsOfDay(const LocalTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

struct ZoneEntry {
  const char* name;
  int offset;
};

// Hours to add to UTC.  A zone with a daylight-saving suffix is its summer
// time, one hour east of its standard zone (EST05EDT is UTC-4).
constexpr ZoneEntry kZones[] = {
    {"EST05", -5},    {"EST05EDT", -4}, {"CST06", -6},  {"CST06CDT", -5}, {"MST07", -7}, {"MST07MDT", -6},
    {"PST08", -8},    {"PST08PDT", -7}, {"YST09", -9},  {"AST10", -10},   {"BST11", -11}, {"CET-1", 1},
    {"CET-01", 1},    {"EST-10", 10},   {"WST-8", 8},   {"WST-08", 8},
};

}  // namespace

// ---- Clock ----

void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek) {
  // One reading fills all the fields, so they belong to the same moment even around midnight;
  // separate GetDay and GetMonth calls do not give that.
  LocalTime t = Now();
  year = static_cast<uint16_t>(t.year);
  month = static_cast<uint16_t>(t.month);
  day = static_cast<uint16_t>(t.day);
  dayOfWeek = static_cast<uint16_t>(t.dayOfWeek);
}

void GetTime(uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec) {
  LocalTime t = Now();
  hour = static_cast<uint16_t>(t.hour);
  min = static_cast<uint16_t>(t.minute);
  sec = static_cast<uint16_t>(t.second);
  msec = static_cast<uint16_t>(t.msec);
}

int GetHour() { return Now().hour; }
int GetMinute() { return Now().minute; }
int GetDay() { return Now().day; }
int GetMonth() { return Now().month; }
int GetYear() { return Now().year; }
int GetDayOfWeek() { return Now().dayOfWeek; }

void GetDateStr(ShortString& s) {
  LocalTime t = Now();
  s = MakeDateStr(t.year, t.month, t.day);
}

void GetTimeStr(bool withSeconds, bool withFraction, ShortString& s) {
  LocalTime t = Now();
  s = Two(t.hour);
  s += ":";
  s += Two(t.minute);
  if (withSeconds) {
    s += ":";
    s += Two(t.second);
  }
  if (withFraction) {
    s += ".";
    s += ZeroPadNum(t.msec, 2);  // three digits when above 99
  }
}

void GetDayName(ShortString& s) {
  int d = GetDayOfWeek();
  s = (d >= 0 && d < 7) ? kDayNames[d] : "Unknown";
}

void GetMonthName(int month, ShortString& s) { s = (month >= 1 && month <= 12) ? kMonthNames[month - 1] : "Unknown"; }

// ---- DOS forms ----

void PackDosDateTime(const DosDateTime& dt, uint32_t& packed) {
  // The year has seven bits, enough for 1980 + 127 = 2107. PackedDateStr treats the 0 returned
  // here as "no date".
  if (dt.Year < 1980 || dt.Year > 2107) {
    packed = 0;
    return;
  }
  // The factors place the fields as bit shifts would: 2024-03-15 gives 44 * 512 + 3 * 32 + 15 =
  // 22639. Seconds are stored halved, so an odd second is lost.
  uint32_t date = (uint32_t{dt.Year} - 1980) * 512 + uint32_t{dt.Month} * 32 + dt.Day;
  uint32_t time = uint32_t{dt.Hour} * 2048 + uint32_t{dt.Min} * 32 + dt.Sec / 2;
  packed = (date << 16) + time;
}

void UnpackDosDateTime(uint32_t packed, DosDateTime& dt) {
  dt.Year = static_cast<uint16_t>((packed >> 25) + 1980);
  dt.Month = static_cast<uint16_t>((packed >> 21) & 15);
  dt.Day = static_cast<uint16_t>((packed >> 16) & 31);
  dt.Hour = static_cast<uint16_t>((packed >> 11) & 31);
  dt.Min = static_cast<uint16_t>((packed >> 5) & 63);
  dt.Sec = static_cast<uint16_t>((packed & 31) * 2);
}

// Only hours and minutes are read from the time text; the seconds stay at the 0 of a new
// DosDateTime.
uint32_t PackDateTimeStr(const ShortString& date, const ShortString& time) {
  DosDateTime dt = DateStrDosDate(date);
  dt.Hour = static_cast<uint16_t>(StrToNum(time.Copy(1, 2)));
  dt.Min = static_cast<uint16_t>(StrToNum(time.Copy(4, 2)));
  uint32_t packed;
  PackDosDateTime(dt, packed);
  return packed;
}

void PackedDateStr(uint32_t packed, ShortString& s) {
  // Unpacking 0 would give month 0 and day 0, so the first DOS date is shown instead.
  if (packed == 0) {
    s = "01-01-80";
    return;
  }
  DosDateTime dt;
  UnpackDosDateTime(packed, dt);
  s = MakeDateStr(dt.Year, dt.Month, dt.Day);
}

int ExpandYear(int yy) {
  if (yy >= 100) return yy;  // already four digits
  return yy >= 80 ? 1900 + yy : 2000 + yy;
}

int ExpandBirthYear(int yy) {
  if (yy >= 100) return yy;
  return yy <= 10 ? 2000 + yy : 1900 + yy;
}

// ---- Day arithmetic ----

int32_t JulianDayNumber(const DosDateTime& dt) {
  int32_t y = dt.Year;
  int32_t m = dt.Month;
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year. For 2000-01-01, y = 1999 and m = 13, and the sum is 1 + 306 +
  // 36159 + 693960 + 1721119 = 2451545.
  if (m <= 2) {
    y -= 1;
    m += 12;
  }
  return dt.Day + (153 * m - 457) / 5 + (y % 100 * 1461) / 4 + (y / 100 * 146097) / 4 + 1721119;
}

int32_t DaysSinceDate(const ShortString& date) { return TodayJulian() - DateStrJulian(date); }

int32_t DaysUntilDate(const ShortString& date) { return DateStrJulian(date) - TodayJulian(); }

void DateAfterDays(uint8_t days, ShortString& s) {
  LocalTime t = Now();
  int y, m, d;
  // Adding to a day number carries over month and year ends, leap days included.
  CivilFromDays(DaysFromCivil(t.year, t.month, t.day) + days, y, m, d);
  s = MakeDateStr(y, m, d);
}

int AgeFromBirthDate(const ShortString& birthDate) {
  int month, day, yy;
  SplitDateStr(birthDate, month, day, yy);
  // Empty, "  -  -  " and other texts without a month hold no birth date.
  if (month < 1 || month > 12) return 0;
  LocalTime t = Now();
  int age = t.year - ExpandBirthYear(yy);
  // The birthday itself already counts: born 06-15-90, the age is 33 on 2024-06-14 and 34 a day
  // later.
  if (t.month < month || (t.month == month && t.day < day)) --age;
  return age < 0 ? 0 : age;
}

// ---- Time of day ----

void TimeAfterMinutes(int minutes, ShortString& s) {
  // The added day keeps the sum positive for negative minutes: at 00:30, -60 gives 30 - 60 + 1440
  // = 1410, which is 23:30.
  int m = (NowMinutes() + minutes % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
  s = Two(m / 60);
  s += ":";
  s += Two(m % 60);
}

int32_t MinutesUntil(const ShortString& time) {
  // 10000 lies above the 1439 minutes that a valid time of day can give at most, so "NONE" sorts
  // after every real time.
  if (UpCaseStr(TrimBlanks(time)) == "NONE") return 10000;
  int target = TimeStrMinutes(time);
  int now = NowMinutes();
  // A time already past today means tomorrow: at 23:00, "01:00" gives 60 + 1440 - 1380 = 120. The
  // current minute gives 0, not a whole day.
  return target >= now ? target - now : target + kMinutesPerDay - now;
}

int32_t MinutesSince(const ShortString& time) {
  int then = TimeStrMinutes(time);
  int now = NowMinutes();
  return now >= then ? now - then : now + kMinutesPerDay - then;
}

// ---- Unix time ----

int GetTimeZoneOffset() {
  ShortString tz = UpCaseStr(ShortString(TimeZoneSetting()));
  // The whole text must match, so "EST05" does not catch "EST05EDT".
  for (const ZoneEntry& z : kZones)
    if (tz == z.name) return z.offset;
  return 0;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

uint32_t LocalDateToUnix(int year, int month, int day, int hour, int min, int sec) {
  int64_t secs = int64_t{hour} * 3600 + int64_t{min} * 60 + sec;
  // The offset is what is added to UTC, so going from local time to UTC subtracts it;
  // UnixToLocalDate adds it back.
  secs -= int64_t{GetTimeZoneOffset()} * 3600;
  int64_t days = day - 1;
  // Keeps the index below inside the twelve table entries.
  if (month > 12) month = 12;
  for (int m = 1; m < month; ++m) days += kDaysInMonth[m - 1] + ((m == 2 && IsLeapYear(year)) ? 1 : 0);
  for (int y = 1970; y < year; ++y) days += IsLeapYear(y) ? 366 : 365;
  // With offset 0, midnight of 2000-03-01 is 10957 days for the years plus 60 for January and
  // February: 11017 * 86400 = 951868800.
  return static_cast<uint32_t>(secs + days * 86400);
}

void UnixToLocalDate(uint32_t secs, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour, uint16_t& min,
                     uint16_t& sec) {
  LocalTime t = LocalTimeFromEpochSeconds(int64_t{secs} + int64_t{GetTimeZoneOffset()} * 3600);
  year = static_cast<uint16_t>(t.year);
  month = static_cast<uint16_t>(t.month);
  day = static_cast<uint16_t>(t.day);
  hour = static_cast<uint16_t>(t.hour);
  min = static_cast<uint16_t>(t.minute);
  sec = static_cast<uint16_t>(t.second);
}

uint32_t GetUnixNow() {
  LocalTime t = Now();
  return LocalDateToUnix(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// ---- Session clock ----

int32_t GetCurrentSecs() {
  LocalTime t = Now();
  // Past midnight the session clock starts again from the new day.  The
  // seconds are those of the clock, not 0: a check made well after
  // midnight (after a door, say) must not see a time that lies behind the
  // time base just set.
  if (t.day != CurrentDay) ResetDayTimers();
  return SecondsOfDay(t);
}

void ResetDayTimers() {
  LocalTime t = Now();
  CurrentDay = t.day;
  SessionState.TimeBase = SecondsOfDay(t);
  SessionState.NextMinuteCharge = SecondsOfDay(t);
}

// ---- Tick timers ----

uint32_t GetTickNow() { return CurrentTick(); }

void StartTimer(Timer& t, uint32_t ticks) {
  uint32_t now = GetTickNow();
  t.StartTick = now;
  // A wait is cut to one day, since the checks below can allow for only one restart of the tick
  // count. ExpireTick may lie beyond kTicksPerDay.
  t.ExpireTick = now + (ticks < kTicksPerDay ? ticks : kTicksPerDay);
}

void StartTimerSecs(Timer& t, uint32_t secs) { StartTimer(t, SecondsToTicks(secs)); }

bool IsTimerExpired(const Timer& t) {
  uint32_t now = GetTickNow();
  if (t.ExpireTick < now) return true;
  // A reading below StartTick means the count restarted with a new day, so a day is added before
  // comparing. Started at 1573000 for 100 ticks, the timer expires at 1573100; a reading of 61
  // counts as 1573101 and is past it.
  return now < t.StartTick && t.ExpireTick < now + kTicksPerDay;
}

uint32_t TimerElapsed(const Timer& t) {
  uint32_t now = GetTickNow();
  uint32_t elapsed = now - t.StartTick;
  // The unsigned difference has wrapped below zero here, and adding a day brings it back: 60 -
  // 1573000 + 1573040 = 100.
  if (now < t.StartTick) elapsed += kTicksPerDay;
  return elapsed;
}

void SleepMs(uint32_t ms) { GetClock().SleepMs(ms); }

}  // namespace korvix
