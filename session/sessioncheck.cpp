/*
 * Watches over a running call. CheckSession is called again and again: each time it tests the
 * carrier, and at most about twice a second it also serves the remote monitor, checks for
 * inactivity, charges time and gives warnings, looks for a RAXIT semaphore and does the slower
 * periodic work. SessionEnded carries the outcome, and once it is set further calls return false
 * at once. Times are kept in SessionState as the second at which something falls due, so a late
 * check still acts on it.
 */
#include "session/sessioncheck.h"

#include <cmath>

#include "comms/comobject.h"
#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/fs.h"
#include "session/endcall.h"
#include "session/useron.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "terminal/statuspages.h"
#include "terminal/stdout_device.h"

namespace korvix {

// Starts true, so CheckSession tests nothing but the carrier until this is set to false.
bool SessionCheckBusy = true;
bool EventDue = false;
Timer SessionCheckTimer;
Timer MonitorPollTimer;
MonitorServerHooks MonitorServer;

namespace {

// round(1675 * 0.5) div 92: about half a second of 55-ms ticks.
constexpr uint32_t kHalfSecondTicks = 9;
// As a daily limit this value means that minutes are not counted.
constexpr uint16_t kUnlimited = 32767;

void Line(const ShortString& s) { StdOut.WriteLn(Trust::System, s.view()); }

bool CallIsRemote() { return Exitinfo && Exitinfo->Speed.get() != 0; }

uint16_t DailyMinutes() { return LimitsInfo ? LimitsInfo->DailyMinutes.get() : 0; }

// True = go on.
bool InactivityCheck() {
  if (!CallIsRemote() || !CheckInactivity) return true;
  // Switched off while the check runs, so a nested call made by the output below returns at once
  // instead of warning again.
  CheckInactivity = false;
  bool ok = true;
  SessionStateRec& st = SessionState;
  if (st.InactivityLimit != 0) {
    int32_t now = GetCurrentSecs();
    // With a limit of 120 seconds the warning comes once more than 90 have passed without a reset.
    // Limits of 30 or less get no warning, since they would be warned from the start.
    if (st.InactivityLimit > 30 && !st.InactivityWarned && st.InactivityDeadline - now < 30) {
      st.InactivityWarned = true;
      if (InOutObj) InOutObj->SetLineCount(1);
      StdOut.WriteLn();
      StdOut.Write(Trust::System, "`A12:");
      Line(Prompt(67) + "\x07\x07");
      RefreshScreen(true);
    }
    if (now >= st.InactivityDeadline) {
      StdOut.WriteLn();
      StdOut.WriteLn();
      Line(Prompt(66));
      WriteSysLog('!', "Inactivity timeout");
      SessionEnded = true;
      TerminateCall();
      ok = false;
    }
  }
  CheckInactivity = true;
  return ok;
}

// 90 seconds left brings the two-minute warning, 45 the one-minute warning, each once. A call that
// starts with 45 seconds skips the first. Exitinfo needs no test here, because UpdateTimeLeft
// returns more than 0 only when it exists.
void TimeWarnings(int32_t secondsLeft) {
  SessionStateRec& st = SessionState;
  bool two = secondsLeft >= 60 && secondsLeft < 120 && !st.TwoMinuteWarned;
  bool one = secondsLeft < 60 && !st.OneMinuteWarned;
  if (!two && !one) return;
  if (two)
    st.TwoMinuteWarned = true;
  else
    st.OneMinuteWarned = true;
  ColorCodesOn = true;
  StdOut.WriteLn();
  StdOut.WriteLn();
  Line(ShortString("`A12:") + Prompt(65) + " " + NumToStr(Exitinfo->MinutesLeft.get()) + " " + Prompt(40) + "!");
  if (InputObj) InputObj->PressEnter(false, true);
}

void DailyLimitEnding() {
  SessionStateRec& st = SessionState;
  // The flag is set before any output, so later or nested checks do not end the call twice.
  if (st.DailyLimitHandled) return;
  st.DailyLimitHandled = true;
  StdOut.WriteLn();
  StdOut.WriteLn();
  StdOut.WriteLn();
  Line(ShortString("`A12:") + Prompt(64));
  WriteSysLog('!', "Daily timelimit exceeded");
  TerminateCall();
}

// On-line messages from other nodes: shown with only the node's own codes
// acting (the lines other callers typed are written as they stand), then the
// file is emptied under its lock.
void ShowOnlineMessages() {
  // While this is off PeriodicWork does not start a second showing. It can be set back to true
  // without being saved, as the only caller has just found it on.
  SessionState.OnlineMessagesOn = false;
  ShowNodeMessages();
  SessionState.OnlineMessagesOn = true;
}

void PeriodicWork() {
  int32_t now = GetCurrentSecs();
  // The system record and the messages are looked at no more than once in three seconds.
  if (now < SessionState.LastPeriodicCheck + 3) return;
  SessionState.LastPeriodicCheck = now;
  if (Exitinfo) ReadSysInfo(Exitinfo->SysInfo);
  if (SessionState.OnlineMessagesOn) ShowOnlineMessages();
}

}  // namespace

void ResetInactivityTimer() {
  SessionState.InactivityDeadline = GetCurrentSecs() + SessionState.InactivityLimit;
  SessionState.InactivityWarned = false;
}

// Stores the limit alone; the deadline moves at the next ResetInactivityTimer.
void SetInactivityLimit(uint16_t seconds) { SessionState.InactivityLimit = seconds; }

bool IsEventDue() {
  if (!Exitinfo) return false;
  ShortString now;
  GetTimeStr(false, false, now);
  // Compares hours and minutes, so the event is due during the whole of its minute. A match also
  // sets the exit code.
  if (now.substr(0, 5) != Exitinfo->NextEvent.StartTime.get()) return false;
  defExitCode = Exitinfo->NextEvent.ErrorLevel;
  return true;
}

// Returns the seconds left and, when the current minute is used up, charges the next one. The
// result is worked out before the charge: with 2 minutes left and a charge due it returns 120, and
// the next call finds 1 minute plus the 60 seconds just begun.
int32_t UpdateTimeLeft() {
  if (!Exitinfo) return 0;
  ExitinfoRecord& x = *Exitinfo;
  int32_t now = GetCurrentSecs();
  if (x.MinutesLeft.get() == 0) {
    // The last minute was charged when it began: the caller still has what
    // is left of it (so the one-minute warning comes), and nothing more is
    // charged for it.
    return SessionState.NextMinuteCharge > now ? SessionState.NextMinuteCharge - now : 0;
  }
  int32_t result = static_cast<int32_t>(x.MinutesLeft.get()) * 60;
  if (SessionState.NextMinuteCharge > now) result += SessionState.NextMinuteCharge - now;
  if (IsEventDue()) EventDue = true;
  // Frozen time still reports what is left but charges nothing.
  if (TimeFrozen || SessionState.NextMinuteCharge > now) return result;
  const uint16_t daily = DailyMinutes();
  if (daily == kUnlimited) {
    x.UserInfo.Elapsed = static_cast<int16_t>(EventMinutesCut);
  } else {
    x.UserInfo.Elapsed = static_cast<int16_t>(x.UserInfo.Elapsed.get() + 1);
  }
  // Worked out signed and then held at 0, since a negative rest would become a huge unsigned
  // number: a limit of 60 with 65 elapsed gives 0, not 65531.
  int32_t left = static_cast<int32_t>(daily) - x.UserInfo.Elapsed.get();
  x.MinutesLeft = static_cast<uint16_t>(left < 0 ? 0 : left);
  SessionState.NextMinuteCharge = now + 60;
  ShowStatusBar(kStatusShowCurrent);
  ++SessionMinutes;
  return result;
}

bool CheckRaxitSemaphore() {
  // The semaphore directory is looked at twice a second for the whole call:
  // its host path is resolved once and again only when the configured path
  // changes or the directory cannot be listed any more.
  static ShortString resolvedFrom;
  static std::string host;
  ShortString dir = SemaphoreDir();
  if (host.empty() || dir != resolvedFrom) {
    host.clear();
    if (ResolveDosPath(dir.view(), host) != 0) {
      host.clear();
      return true;
    }
    resolvedFrom = dir;
  }
  // Only names that can be a RAXIT semaphore are looked at: with many busy
  // nodes the directory holds many others, and none of them is stat'ed.
  std::vector<FsDirName> entries;
  // Compares the first five letters without regard to case, and refuses names too long for a
  // ShortString before one is made.
  auto raxit = [](std::string_view n) {
    if (n.size() < 5 || n.size() > ShortString::kCapacity) return false;
    for (size_t i = 0; i < 5; ++i)
      if (UpCaseChar(static_cast<uint8_t>(n[i])) != static_cast<uint8_t>("RAXIT"[i])) return false;
    return true;
  };
  if (FsListNames(host, entries, raxit) != 0) {
    host.clear();
    return true;
  }
  for (const FsDirName& e : entries) {
    if (e.isDir) continue;
    ShortString name = UpCaseStr(ShortString(e.name));
    if (!MatchWildcard("RAXIT*.*", name)) continue;
    int dot = name.Pos('.');
    // For RAXIT12.30 the dot is at position 8, so the node is "12" and the level "30".
    ShortString nodePart = dot ? name.Copy(6, dot - 6) : name.substr(5);
    ShortString levelPart = dot ? name.substr(static_cast<size_t>(dot)) : ShortString();
    if (StrToNum(nodePart) != NodeNumber) continue;
    // Removed before halting, or the node would find the same file and halt again at its next
    // start.
    FsUnlink(host + "/" + e.name);
    defExitCode = static_cast<uint8_t>(StrToNum(levelPart) & 0xFF);
    HaltWithErrorLevel();
  }
  return true;
}

void PollRemoteMonitor() {
  if (!RemoteMonitorOn || !IsTimerExpired(MonitorPollTimer)) return;
  ShortString password = KoConfig ? KoConfig->MonitorPassword() : ShortString();
  if (password.empty()) {
    WriteSysLog('!', "KorMON server module disabled, no password set");
    RemoteMonitorOn = false;
  }
  // The timer is restarted before the server hooks are asked, so an absent server is also polled
  // only twice a second.
  StartTimer(MonitorPollTimer, kHalfSecondTicks);
  if (!RemoteMonitorOn || !MonitorServer.Exists || !MonitorServer.Exists()) return;
  if (MonitorServer.ClientConnected && MonitorServer.ClientConnected()) {
    if (MonitorServer.ServeClient) MonitorServer.ServeClient();
  } else if (MonitorServer.TryAccept && MonitorServer.TryAccept()) {
    if (MonitorServer.StartPasswordExchange)
      MonitorServer.StartPasswordExchange(reinterpret_cast<const char*>(password.data()), password.size());
  }
}

bool CheckSession() {
  if (SessionEnded) return false;
  bool ok = true;
  if (CallIsRemote() && ComPortObj && !ComPortObj->Carrier()) ok = false;
  SessionEnded = !ok;
  // A lost carrier returns here at once, without the timed work.
  if (SessionCheckBusy || !ok || !IsTimerExpired(SessionCheckTimer)) return ok;
  // Restarted before the work below, so a nested check during its output does not begin another
  // round straight away.
  StartTimer(SessionCheckTimer, kHalfSecondTicks);
  PollRemoteMonitor();
  if (!InactivityCheck()) ok = false;
  int32_t secondsLeft = UpdateTimeLeft();
  if (secondsLeft >= 1) {
    TimeWarnings(secondsLeft);
  } else {
    DailyLimitEnding();
  }
  SessionCheckBusy = true;
  // The steps above may have ended the session; this is taken into ok because SessionEnded is
  // written from ok at the end.
  if (SessionEnded) ok = false;
  CheckRaxitSemaphore();
  PeriodicWork();
  if (!ok) TerminateCall();
  SessionCheckBusy = false;
  SessionEnded = !ok;
  return ok;
}

// Positive minutes give time and negative ones take it: a limit of 60 with 20 elapsed and 5 given
// makes 15 elapsed and 45 left. An installed DataHooks entry does the whole job instead.
void AdjustTimeLeftNow(int minutes, bool check) {
  if (DataHooks.AdjustTimeLeft) {
    DataHooks.AdjustTimeLeft(minutes, check);
    return;
  }
  if (!Exitinfo) return;
  ExitinfoRecord& x = *Exitinfo;
  const uint16_t daily = DailyMinutes();
  if (daily == kUnlimited) {
    x.UserInfo.Elapsed = static_cast<int16_t>(EventMinutesCut);
  } else {
    x.UserInfo.Elapsed = static_cast<int16_t>(x.UserInfo.Elapsed.get() - minutes);
    int32_t left = static_cast<int32_t>(daily) - x.UserInfo.Elapsed.get();
    x.MinutesLeft = static_cast<uint16_t>(left < 0 ? 0 : left);
  }
  if (check) CheckSession();
}

void StartRemoteMonitor() {
  // Each node listens on its own port: a base of 2000 gives node 3 port 2003.
  if (MonitorServer.Start) MonitorServer.Start(static_cast<uint16_t>(MonitorBasePort + NodeNumber));
}

void ResetSessionCheck() {
  SessionCheckBusy = true;
  EventDue = false;
  SessionCheckTimer = Timer{};
  MonitorPollTimer = Timer{};
}

}  // namespace korvix
