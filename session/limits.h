// Limits: the minutes a caller may spend per day and the kilobytes that may
// be downloaded depend on the security level.  limits.ra holds one 80-byte
// record per level in ascending order; after logon, a re-logon, an outside
// program and every change of level the matching record is loaded into
// LimitsInfo, the day's time left is recomputed and the download limit for
// the connect speed chosen (UserKbLimit).  Also the sysop's lock-out.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/datafile_records.h"

namespace korvix {

// Daily minutes and kilobytes of this value mean "no limit".
constexpr uint16_t kUnlimited = 32767;

// Which of Records (ascending levels) serves Security: the record of that
// level, else the one below the first higher level, else the last; the first
// record when it is already higher.  -1 for level 0 or an empty list (the
// cleared record: no minutes, no kilobytes).
int SelectLimitsRecord(const std::vector<LimitsRecord>& records, uint16_t security);

// The kilobytes per day of Rec for a connect speed word (0 local; 11520
// stands for 115200).
uint16_t KbLimitForSpeed(const LimitsRecord& rec, uint16_t speedWord);

// Cuts every field the system uses to at most 32767.
void ClampLimits(LimitsRecord& rec);

// Loads the record for a security level from limits.ra into LimitsInfo and
// recomputes the time left and UserKbLimit.  limits.ra that cannot be opened
// ends the program through the fatal file-error path.
void SetUserLimits(uint16_t security);
// Gives Minutes to the caller (negative Minutes take time) and recomputes the
// time left; with Check the session check runs afterwards.
void AdjustTimeLeft(int minutes, bool check);
// Sets the time left to Minutes.
void SetTimeLeft(int minutes);
// The sysop's lock-out: security 0, three minutes, the LOCKOUT screen; the
// call ends when that screen is missing.
void LockOutUser();

// Whether the caller's level has no daily time limit.
bool DailyTimeUnlimited();

// The parts of other tasks the limits call: the cut of the caller's time for
// a coming event (logon).  Unset: no cut.
struct LimitsHookTable {
  std::function<void()> CutTimeForEvent;
};
extern LimitsHookTable LimitsHooks;

// Puts LimitsHooks into the data files' hook table (the time-left
// adjustment they call on a new day).
void InstallLimitsHooks();

}  // namespace korvix
