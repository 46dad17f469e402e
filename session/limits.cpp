/*
 * Turns a security level into the limits in force and keeps the caller's time figures consistent.
 * SetUserLimits loads the record into LimitsInfo; the time functions then treat Elapsed as the
 * stored figure and derive MinutesLeft as daily minutes minus Elapsed. Levels without a daily
 * limit leave that calculation out. LockOutUser builds on SetTimeLeft.
 */
#include "session/limits.h"

#include <algorithm>

#include "foundation/datafiles.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/output.h"
#include "terminal/statuspages.h"

namespace korvix {

LimitsHookTable LimitsHooks;

namespace {

// Before any limits are loaded this gives 0 minutes, which is not the unlimited value.
int32_t DailyMinutes() { return LimitsInfo ? static_cast<int32_t>(LimitsInfo->DailyMinutes.get()) : 0; }

// Elapsed is a signed 16-bit field; a sum past its range stays at the end.
int16_t ClampElapsed(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// With 60 daily minutes and 75 elapsed the difference is -15; it becomes 0 instead of wrapping to
// 65521.
uint16_t ClampMinutesLeft(int32_t v) { return static_cast<uint16_t>(std::clamp<int32_t>(v, 0, 65535)); }

}  // namespace

bool DailyTimeUnlimited() { return DailyMinutes() == kUnlimited; }

int SelectLimitsRecord(const std::vector<LimitsRecord>& records, uint16_t security) {
  if (security == 0 || records.empty()) return -1;
  // With levels 10, 50 and 100, security 60 stops at 100 and takes index 1, security 5 takes index
  // 0, and security 200 runs off the end and takes index 2.
  for (size_t i = 0; i < records.size(); ++i) {
    uint16_t level = records[i].Security;
    if (level == security) return static_cast<int>(i);
    if (level > security) return i == 0 ? 0 : static_cast<int>(i - 1);
  }
  return static_cast<int>(records.size() - 1);
}

uint16_t KbLimitForSpeed(const LimitsRecord& r, uint16_t speed) {
  // 115200 is stored as 11520, which would otherwise fall between 9600 and
  // 12000.
  if (speed == 11520) return r.Kb115200;
  // The tests rise, so each needs only its upper bound and a speed between two steps gets the
  // lower one: 14000 takes Kb12000. Their order must be kept.
  if (speed < 300) return r.KbLocal;
  if (speed < 1200) return r.Kb300;
  if (speed < 2400) return r.Kb1200;
  if (speed < 4800) return r.Kb2400;
  if (speed < 7200) return r.Kb4800;
  if (speed < 9600) return r.Kb7200;
  if (speed < 12000) return r.Kb9600;
  if (speed < 14400) return r.Kb12000;
  if (speed < 16800) return r.Kb14400;
  if (speed < 19200) return r.Kb16800;
  if (speed < 21600) return r.Kb19200;
  if (speed < 26400) return r.Kb21600;
  if (speed < 28800) return r.Kb26400;
  if (speed < 31200) return r.Kb28800;
  if (speed < 33600) return r.Kb31200;
  if (speed < 38400) return r.Kb33600;
  if (speed < 57600) return r.Kb38400;
  if (speed < 64000) return r.Kb57600;
  return r.Kb64000;
}

// A stored 40000 becomes 32767 and so counts as unlimited.
void ClampLimits(LimitsRecord& r) {
  LE16* fields[] = {&r.DailyMinutes, &r.Kb300,    &r.Kb1200,  &r.Kb2400,   &r.Kb4800,  &r.Kb7200,
                    &r.Kb9600,       &r.Kb12000,  &r.Kb14400, &r.Kb16800,  &r.Kb19200, &r.Kb38400,
                    &r.KbLocal,      &r.Kb21600,  &r.KbUnused40, &r.Kb26400, &r.Kb28800, &r.Kb57600,
                    &r.Kb64000,      &r.Kb31200,  &r.Kb33600, &r.Kb115200};
  for (LE16* f : fields)
    if (f->get() > kUnlimited) f->set(kUnlimited);
}

void SetUserLimits(uint16_t security) {
  if (!LimitsInfo || !Exitinfo) return;
  // Clearing first means that level 0 or an empty file leaves zero limits, not those of the
  // previous level.
  ZeroRecord(*LimitsInfo);
  tFileObj* f = nullptr;
  if (OpenFileObj(f, LimitsFileName, sizeof(LimitsRecord), kModeReadDenyNone, false, false) != 0) {
    CloseFileObj(f);
    FatalFileError("Unable to open file", LimitsFileName, 2);
    return;
  }
  std::vector<LimitsRecord> records;
  if (security != 0) {
    // The file is small and sorted; reading it whole picks the same record
    // as walking it.
    LimitsRecord rec;
    while (f->BlkRead(&rec, 1) == 1) {
      records.push_back(rec);
      // The first record at or above the level is kept as well, since SelectLimitsRecord needs it
      // to recognise that the one before it applies.
      if (rec.Security >= security) break;
    }
  }
  CloseFileObj(f);
  int pick = SelectLimitsRecord(records, security);
  if (pick >= 0) *LimitsInfo = records[static_cast<size_t>(pick)];
  ClampLimits(*LimitsInfo);

  UsersRecord& u = Exitinfo->UserInfo;
  if (!DailyTimeUnlimited())
    Exitinfo->MinutesLeft = ClampMinutesLeft(DailyMinutes() - u.Elapsed.get());
  UserKbLimit = KbLimitForSpeed(*LimitsInfo, Exitinfo->Speed);
  // Zero minutes change nothing in a limited level's balance, but the call runs the session check.
  // For an unlimited level it only resets Elapsed.
  AdjustTimeLeft(0, true);
  // This comes last because the cut starts from the MinutesLeft just worked out.
  if (LimitsHooks.CutTimeForEvent) LimitsHooks.CutTimeForEvent();
}

void AdjustTimeLeft(int minutes, bool check) {
  if (!Exitinfo) return;
  UsersRecord& u = Exitinfo->UserInfo;
  if (DailyTimeUnlimited()) {
    u.Elapsed = static_cast<int16_t>(EventMinutesCut);
    return;
  }
  // Giving time lowers Elapsed: with 60 daily minutes and 30 elapsed, a gift of 10 leaves 20
  // elapsed and 50 to go. Elapsed may drop below zero, which grants more than the daily minutes.
  u.Elapsed = ClampElapsed(static_cast<int32_t>(u.Elapsed.get()) - minutes);
  Exitinfo->MinutesLeft = ClampMinutesLeft(DailyMinutes() - u.Elapsed.get());
  if (check) Hooks.CheckSession();
}

void SetTimeLeft(int minutes) {
  if (!Exitinfo) return;
  UsersRecord& u = Exitinfo->UserInfo;
  if (DailyTimeUnlimited()) {
    u.Elapsed = 0;
    return;
  }
  // Works backwards from the wanted rest: 60 daily minutes and 3 wanted give 57 elapsed.
  u.Elapsed = ClampElapsed(DailyMinutes() - minutes);
  Exitinfo->MinutesLeft = ClampMinutesLeft(DailyMinutes() - u.Elapsed.get());
  ShowStatusBar(kStatusShowCurrent);
}

void LockOutUser() {
  if (!Exitinfo) return;
  Exitinfo->UserInfo.Security = 0;
  SetTimeLeft(3);
  MorePromptOn = false;
  // When the screen exists the function returns, and the caller keeps the three minutes at level
  // 0.
  if (DisplayFile("LOCKOUT") != kDisplayNotFound) return;
  InOutObj->NewLine();
  InOutObj->NewLine();
  InOutObj->WriteLn(Prompt(74), Trust::System);
  InOutObj->WriteLn(Prompt(75), Trust::System);
  InOutObj->NewLine();
  Hooks.TerminateCall();
  defExitCode = 0;
  throw ProgramHalt{0};
}

void InstallLimitsHooks() { DataHooks.AdjustTimeLeft = AdjustTimeLeft; }

}  // namespace korvix
