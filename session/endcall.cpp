#include "session/endcall.h"

#include "comms/comobject.h"
#include "comms/open_com_port.h"
#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "foundation/userfile.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "session/application.h"
#include "session/sessioncheck.h"
#include "session/startup.h"
#include "session/useron.h"
#include "session/windows/main_window.h"
#include "terminal/console.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "terminal/stdout_device.h"

namespace korvix {

bool TerminateCallDone = false;
bool RecordsSettled = false;
bool UserRecordsSaved = false;
// The call statistics (lastcall.bbs, sysinfo.bbs, timelog.bbs) have been written.
bool CallStatisticsWritten = false;
PendingEventWrite PendingEvent;

namespace {

constexpr uint32_t kSysopNextWaitMs = 120000;
bool gCallTaken = false;

bool CallIsRemote() { return Exitinfo && Exitinfo->Speed.get() != 0; }

uint8_t ColorOf(uint8_t fg, uint8_t bg) { return static_cast<uint8_t>((bg & 0x07) * 16 + (fg & 0x0F)); }

void TerminatingBox(const char* text, int col) {
  uint8_t boxFg = RaConfig ? RaConfig->BoxFg : 7, boxBg = RaConfig ? RaConfig->BoxBg : 1;
  uint8_t stFg = RaConfig ? RaConfig->StatusFg : 15, stBg = RaConfig ? RaConfig->StatusBg : 1;
  DrawBox(30, 12, 50, 16, boxFg, boxBg, ShortString());
  LocalWriteAt(col, 14, ColorOf(stFg, stBg), text);
  RefreshScreen(false);
  LocalConsole().Present();
}

// The fields a guest may have changed during the call go back to the
// account's own values.
void RestoreGuestRecord() {
  if (!GuestUser || !SaveGuestRecord || !Exitinfo) return;
  UsersRecord& u = Exitinfo->UserInfo;
  const UsersRecord& g = *SaveGuestRecord;
  u.Comment = g.Comment;
  u.Attribute = g.Attribute;
  u.Attribute2 = g.Attribute2;
  u.Flags = g.Flags;
  u.Credit = g.Credit;
  u.Pending = g.Pending;
  u.Security = g.Security;
  for (int i = 0; i < 200; ++i) u.CombinedInfo[i] = g.CombinedInfo[i];
  u.UserLanguage = g.UserLanguage;
  u.DateFormat = g.DateFormat;
  u.ForwardTo = g.ForwardTo;
  u.MsgArea = g.MsgArea;
  u.FileArea = g.FileArea;
  u.DefaultProtocol = g.DefaultProtocol;
  u.FileGroup = g.FileGroup;
  u.Sex = g.Sex;
  u.MsgGroup = g.MsgGroup;
  u.Attribute3 = g.Attribute3;
  u.PasswordText = g.PasswordText;
}

// Keys typed at the console for up to two minutes, until Enter.
void WaitForSysopEnter() {
  Clock& clock = GetClock();
  uint64_t start = clock.MonotonicMs();
  // The console may already be closing (a key read found the call gone);
  // the sysop's Enter is still wanted here.
  TColorConsole& con = LocalConsole();
  bool closing = con.Terminating();
  con.SetTerminating(false);
  const uint32_t signalsBefore = EndSignalsSeen();
  while (clock.MonotonicMs() - start < kSysopNextWaitMs && EndSignalsSeen() == signalsBefore) {
    if (InputObj && InputObj->LocalKeyPressed()) {
      if (InputObj->ReadLocalKey() == 13) break;
      continue;
    }
    WaitForInput(10);
  }
  con.SetTerminating(closing);
}

// The -FEND batch file: started, not waited for.  A file that exists is run
// by the shell (executable or not); anything else is a command line.
void StartBatchFile(const ShortString& batch) {
  std::string host;
  FsFileInfo info;
  int err = 0;
  if (ResolveDosPath(batch.view(), host) == 0 && FsStat(host, info) == 0 && info.isRegular)
    SpawnProgram({"/bin/sh", host}, &err);
  else
    SpawnShellCommand(batch.str(), &err);
  if (err != 0) WriteSysLog('!', ShortString("Unable to execute batch ") + batch);
}

void ErasedExitinfo() {
  ShortString name = ExitinfoFileName();
  if (FileExist(name)) EraseFile(name);
}

}  // namespace

void SetCallTaken(bool taken) { gCallTaken = taken; }
bool CallTaken() { return gCallTaken; }

void TerminateCall() {
  if (TerminateCallDone) return;
  TerminateCallDone = true;
  SessionEnded = true;
  if (gCallTaken) {
    if (CallIsRemote() && ComPortObj && !ComPortObj->Carrier()) WriteSysLog('>', "Lost carrier");
    WriteSysLog('!', "User off-line");
  }
  RestoreGuestRecord();
  SaveCurrentUser();
  TerminatingBox("Terminating call", 33);
  FlushOutBlock();
  if (ComPortObj) ComPortObj->FlushOutput(nullptr);
  if (Exitinfo && Exitinfo->SysopNext) {
    TerminatingBox("SYSOP: Press (CR)", 32);
    LocalOnly = true;
    WaitForSysopEnter();
    LocalOnly = false;
  }
  SaveRecordsAtExit();
  Application.Terminate();
  Application.ExitCode = defExitCode;
  Application.ProcessMessages();
  TerminateCallDone = true;
  SessionEnded = true;
}

void SaveRecordsAtExit() {
  if (!ProgramStarted || !Exitinfo) return;
  ExitinfoRecord& x = *Exitinfo;
  ShortString now;
  GetTimeStr(false, false, now);
  if (now.substr(0, 5) == x.NextEvent.StartTime.get()) EventDue = true;
  // The end of the call may be settled several times (the hang-up, a halt,
  // the exit procedure); the call itself is counted and listed once.
  if (!CallStatisticsWritten) {
    CallStatisticsWritten = true;
    WriteCallStatistics();
  }
  if (EventDue && EventNumber > 0 && UpCaseStr(x.NextEvent.StartTime.get()) != "NONE") {
    if (!EventTimeGiven) defExitCode = x.NextEvent.ErrorLevel;
    StdOut.WriteLn(Trust::System,
                   (ShortString("\xFE Executing event; exiting at errorlevel ") + NumToStr(defExitCode)).view());
    ShortString today;
    GetDateStr(today);
    x.NextEvent.LastTimeRun = today;
    // Whether events.ra gets the new date is settled when the exit code is.
    if (!EventTimeGiven) PendingEvent = PendingEventWrite{true, EventNumber, x.NextEvent.ErrorLevel};
  }
  if (x.UserInfo.Name.empty() || RecordsSettled || UserRecordsSaved) return;
  RecordsSettled = true;
  UserRecordsSaved = true;
  ClearUseron();
  if (UserLoggedOn) {
    x.UserInfo.LastDate = x.LogonDate.get();
    x.UserInfo.LastTime = x.LogonTime.get();
    if (x.UserInfo.Elapsed.get() - static_cast<int32_t>(EventMinutesCut) < -32000) EventMinutesCut = 0;
    x.UserInfo.Elapsed = static_cast<int16_t>(x.UserInfo.Elapsed.get() - EventMinutesCut);
    AdjustTimeLeftNow(0, false);
    SaveCurrentUser();
  }
  ErasedExitinfo();
  RecordsSettled = false;
}

void WritePendingEvent(uint8_t exitCode) {
  PendingEventWrite ev = PendingEvent;
  PendingEvent = PendingEventWrite{};
  if (!ev.Pending || ev.ErrorLevel != exitCode || !Exitinfo) return;
  tFileObj* f = nullptr;
  if (OpenFileObj(f, EventsFileName, sizeof(EventRecord), kModeWriteDenyNone, true, false) == 0) {
    SeekFileObj(f, ev.EventNumber - 1);
    WriteFileObj(f, &Exitinfo->NextEvent, 1);
  }
  CloseFileObj(f);
}

uint8_t DecideExitCode(uint8_t exitCode, const ExitinfoRecord* rec, bool leftToSystem) {
  if (!rec || leftToSystem) return exitCode;
  if (rec->NetmailPosted) exitCode = 3;
  if (rec->EchomailPosted) exitCode = 4;
  if (rec->NetmailPosted && rec->EchomailPosted) exitCode = 5;
  if (rec->SysopNext) exitCode = 2;
  return exitCode;
}

uint8_t ProgramExitProc(uint8_t exitCode) {
  if (ClientExitHook) {
    void (*hook)() = ClientExitHook;
    ClientExitHook = nullptr;
    hook();
  }
  RestoreConsoleTitle();
  SetBusySemaphore(true);
  SaveRecordsAtExit();
  if (RaConfig) SetBusySemaphore(true);
  if (Useron) ClearUseron();
  CloseComPort(true);
  ShortString batch = TrimBlanks(FendBatch);
  if (!batch.empty()) {
    WriteSysLog('>', ShortString("Executing batch ") + FendBatch);
    StartBatchFile(batch);
  }
  FreeSessionObjects();
  ClosePrinterLog();
  if (!StartDirectory.empty()) FsChangeDir(StartDirectory.view());
  // After the exit-to-system command the program that follows decides: the
  // errorlevel of the menu item stands, the posting flags stay in exitinfo.bbs.
  exitCode = DecideExitCode(exitCode, Exitinfo, RecordsSettled);
  // A call that a fatal file error ended did not succeed, whatever the
  // default errorlevel says.
  if (FatalFileErrorSeen && exitCode == 0) exitCode = 1;
  WritePendingEvent(exitCode);
  FreeSessionRecords();
  SessionEnded = true;
  return exitCode;
}

void ResetEndCall() {
  gCallTaken = false;
  TerminateCallDone = false;
  RecordsSettled = false;
  UserRecordsSaved = false;
  CallStatisticsWritten = false;
  PendingEvent = PendingEventWrite{};
}

}  // namespace korvix
