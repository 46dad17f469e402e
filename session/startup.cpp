/*
 * Takes the node from the command line to its process exit code. ProgramMain sets the global
 * pointers to null, fills the hook tables, opens the window, allocates the records, reads the
 * configuration, claims the line and runs the call. One table of records drives clearing,
 * allocation and release, so the three agree on pointer and size. The order counts: the records
 * must exist before the configuration is read into them, and the configuration comes before the
 * second pass over the command line. A halt arrives as a ProgramHalt exception, after which the
 * exit procedure still runs.
 */
#include "session/startup.h"

#include <cstdio>
#include <exception>

#include "comms/comobject.h"
#include "comms/port_object.h"
#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/errors.h"
#include "foundation/exitinfo.h"
#include "foundation/fatal_window.h"
#include "foundation/fileobj.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/memblock.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/cp437.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/signals.h"
#include "session/application.h"
#include "session/call.h"
#include "session/cmdline.h"
#include "session/doors.h"
#include "session/endcall.h"
#include "session/limits.h"
#include "session/logon.h"
#include "session/menu_engine.h"
#include "session/questionnaire_hook.h"
#include "session/sessioncheck.h"
#include "session/sysop_parts.h"
#include "session/useron.h"
#include "session/windows/main_window.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "terminal/stdout_device.h"

namespace korvix {

namespace {

constexpr const char* kProc = "InitVariables";
// The IEMSI user data: 13 fields of 256 bytes.
constexpr size_t kEmsiUserSize = 13 * 256;

// InOutObj and InputObj point at these two static objects, so those pointers must not be deleted;
// LangObj, in contrast, comes from the heap.
InOutObject gOutput;
InputObject gInput;

// Ptr is the address of the global pointer, not of the record, so the same slot can clear the
// global, receive a new block and release it.
struct RecordSlot {
  void** Ptr;
  size_t Size;
  const char* Name;
  const char* CheckText;  // nullptr: not checked
};

// The records in the order of allocation and checking.
const RecordSlot* RecordSlots(size_t& count) {
  // A new global record is added as a slot here. The order decides which failed allocation is
  // reported, because InitVariables halts at the first one that has a text; Telnet has none, so
  // its failure does not stop the start.
  static const RecordSlot slots[] = {
      {reinterpret_cast<void**>(&Exitinfo), sizeof(ExitinfoRecord), "Exitinfo", "Exitinfo is not initialized!"},
      {reinterpret_cast<void**>(&SaveGuestRecord), sizeof(UsersRecord), "SaveGuestRecord",
       "SaveGuestRecord is not initialized!"},
      {reinterpret_cast<void**>(&RaConfig), sizeof(ConfigRecord), "RaConfig", "RaConfig is not initialized!"},
      {reinterpret_cast<void**>(&KoConfig), sizeof(KoConfigRecord), "KoConfig", "KOCONFIG is not initialized!"},
      {reinterpret_cast<void**>(&Language), sizeof(LanguageRecord), "Language", "Language is not initialized!"},
      {reinterpret_cast<void**>(&Modem), sizeof(ModemRecord), "Modem", "Modem is not initialized!"},
      {reinterpret_cast<void**>(&LimitsInfo), sizeof(LimitsRecord), "LimitsInfo", "LimitsInfo is not initialized!"},
      {reinterpret_cast<void**>(&Useron), sizeof(UseronRecord), "Useron", "UserOn is not initialized!"},
      {reinterpret_cast<void**>(&CurFilesRecord), sizeof(FilesRecord), "CurFilesRecord",
       "CurFilesRecord is not initialized!"},
      {reinterpret_cast<void**>(&CurMessageRecord), sizeof(MessageRecord), "CurMessageRecord",
       "CurMessageRecord is not initialized!"},
      {reinterpret_cast<void**>(&Emsi_User), kEmsiUserSize, "Emsi_User", "EMSI_USER is not initialized!"},
      {reinterpret_cast<void**>(&Telnet), sizeof(TelnetRecord), "Telnet", nullptr},
  };
  count = sizeof slots / sizeof slots[0];
  return slots;
}

// Writes on the local console, so InitScreen must have run. The old attribute is put back before
// the halt, since control does not come back here after it.
void MemoryError(const char* checkText) {
  uint8_t attr = LocalTextAttr();
  SetLocalTextAttr(15);
  LocalWriteLn("\xFE Memory error occured.");
  LocalWriteLn(ShortString("\xFE ") + checkText);
  SetLocalTextAttr(attr);
  HaltWithErrorLevel();
}

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// False for a path that does not resolve to a host path, for a missing one, and for a name that
// exists but is not a directory.
bool DirectoryExists(const ShortString& path) {
  std::string host;
  if (ResolveDosPath(StripBackslash(path).view(), host) != 0) return false;
  FsFileInfo info;
  return FsStat(host, info) == 0 && info.isDir;
}

// An empty field counts as not configured and passes. Otherwise MakeDirPrefix rewrites the field
// itself, so later users of the configuration see that form, and the copy to be tested is taken
// after it.
void CheckPath(PStr<60>& field, const char* text) {
  if (field.empty()) return;
  MakeDirPrefix(field);
  ShortString path = field.get();
  if (!DirectoryExists(path)) FatalFileError(text, path, 3);
}

// A copy that failed, told to the caller (prompts 53 to 55).
void ShowFileError(int promptNr) {
  StdOut.Write(Trust::System, "`A15:");
  StdOut.WriteLn();
  StdOut.Write(Trust::System, (ShortString("`A12:") + Prompt(static_cast<uint16_t>(promptNr))).view());
  // The hook is installed before InitVariables sets InputObj, so the pointer can still be null
  // here.
  if (InputObj) InputObj->PressEnter(false, true);
}

// Copies from RaConfig, so it has to run after ReadConfigFiles has filled that record.
void FillBugReportSystemPart() {
  BugReport.ConfigLoaded = true;
  BugReport.SystemName = RaConfig->SystemName.get();
  BugReport.SysopName = RaConfig->SysopName.get();
  BugReport.Location = RaConfig->SystemLocation.get();
  BugReport.SysPath = RaConfig->SysPath.get();
  BugReport.Multiline = RaConfig->MultiLine;
  BugReport.RunsAsNode = true;
}

}  // namespace

// Runs before InitVariables, while the records and the output object are still null. The lambdas
// therefore look up the globals when they are called, not when they are installed.
void InstallSessionHooks() {
  Hooks.CheckSession = CheckSession;
  Hooks.TerminateCall = TerminateCall;
  Hooks.ResetInactivityTimer = ResetInactivityTimer;
  // Both flags are needed: SelectLanguage leaves its loop on SessionEnded, while ProgramMain
  // decides by Application.Terminated whether to go on.
  Hooks.TerminateApplication = [] {
    Application.Terminate();
    SessionEnded = true;
  };
  Hooks.SaveRecordsAtExit = SaveRecordsAtExit;
  Hooks.PumpEvents = PumpEvents;
  InstallDisplayFileHook();
  FatalScreen.WriteBlankLine = [] { StdOut.WriteLn(); };
  FatalScreen.ClearTopRows = [](int rows, uint8_t attr) { FillLocalArea(1, 1, 80, attr, ' ', rows); };
  FatalScreen.WriteLocalLine = [](const ShortString& line) { LocalWriteLn(line); };
  FatalScreen.RunsAsNode = [] { return true; };
  InstallLimitsHooks();
  DataHooks.ShowFileError = ShowFileError;
  // A routine that is already installed is kept; this one only fills an empty place.
  if (!MainWindowHooks.LockOutUser) MainWindowHooks.LockOutUser = LockOutUser;
}

bool LanguageAvailable(const LanguageRecord& rec) { return rec.LangAvailable && !rec.LanguageFile.empty(); }

// Frees nothing, so it belongs before InitVariables; run later, it would lose the blocks the
// pointers hold. The nulls are what tests such as the one in InstallOutputDriver rely on.
void ClearGlobalPointers() {
  ComPortObj = nullptr;
  PortObj = nullptr;
  RalFile = nullptr;
  LangObj = nullptr;
  InOutObj = nullptr;
  InputObj = nullptr;
  ralArray = nullptr;
  size_t n = 0;
  const RecordSlot* slots = RecordSlots(n);
  for (size_t i = 0; i < n; ++i) *slots[i].Ptr = nullptr;
}

// Creates the language object first and halts at once if that fails. Then it requests all the
// blocks, and only afterwards looks at the results, ralArray before the table's records. Past
// those checks the records may be used without a null test, apart from Telnet.
void InitVariables() {
  LangObj = new LanguageObject;
  if (!LangObj->Init()) {
    WriteSysLog('!', "Unable to initialize RAL buffer, program halted");
    HaltWithErrorLevel();
  }
  InOutObj = &gOutput;
  InputObj = &gInput;
  bool ralOk = AllocateMem(ralArray, sizeof(RalIndex), "ralArray", kProc);
  size_t n = 0;
  const RecordSlot* slots = RecordSlots(n);
  // One result per slot. The table has 12 slots now, so this array must grow before the table
  // passes 16.
  bool ok[16] = {};
  for (size_t i = 0; i < n; ++i) ok[i] = AllocateMem(*slots[i].Ptr, slots[i].Size, slots[i].Name, kProc);
  if (!LangObj) MemoryError("LangObj is not initialized!");
  if (!ralOk) MemoryError("ralArray is not initialized!");
  for (size_t i = 0; i < n; ++i)
    if (!ok[i] && slots[i].CheckText) MemoryError(slots[i].CheckText);
  // AllocateMem hands out zero-filled blocks.
  InOutObj->Init();
  InputObj->Init();
  ClearOutBlock();
  AnsiOn = AvatarOn = LocalOnly = Processinglowlevel = CheckInactivity = false;
  UserKbLimit = 0;
  InitExitinfoRecord(*Exitinfo);
  LimitsInfo->DailyMinutes = 0;
  SessionState.NextMinuteCharge = GetCurrentSecs();
}

// Does nothing before InitVariables, because InOutObj is still null then.
void InstallOutputDriver() {
  if (InOutObj) InOutObj->ClrScr();
}

namespace {

// Without config.ra nothing of a system is there: one message that says
// where the node looked and how a system is made, and nothing written.
void RefuseWithoutSystem() {
  ShortString sysDir;
  GetSystemDir(sysDir);
  CallRefusal r;
  // Without a system there is no place of its own for a log, so the refusal is only shown.
  r.Log = false;
  if (sysDir.empty()) {
    r.Why = ShortString("No system: KORVIX is not set and ") + HostPathOf(".") + " holds no config.ra.";
    r.Detail = "Make one with korvix-mksys DIR --sysop-name NAME and set KORVIX=DIR.";
  } else {
    const ShortString host = HostPathOf(sysDir);
    // Names the variable the user has to correct: KORVIX when it has a value, otherwise RA.
    const char* var = EnvLookup("KORVIX").empty() ? "RA" : "KORVIX";
    r.Why = ShortString("No system in ") + host + " (" + var + "): " +
            (DirectoryExists(sysDir) ? "it holds no config.ra." : "no such directory.");
    r.Detail = ShortString("Make one with korvix-mksys ") + host + " --sysop-name NAME.";
  }
  RefuseCall(r);
}

}  // namespace

// Needs the records from InitVariables. The test for config.ra comes before the banner and before
// any reading, so a node without a system gets just the refusal. The limits file and the five
// paths are checked once the configuration is known, and the default language comes last because
// its number is in RaConfig.
void LoadConfiguration() {
  if (!FileExist(ConfigFilesDir() + "config.ra")) RefuseWithoutSystem();
  LocalTime t = GetClock().Now();
  SetLocalTextAttr(7);
  // Hour, minute and day are padded to two digits, and the month number is turned into an index
  // from 0: 9:05 on the 7th of month 3 reads "09:05 on 07-Mar-" and then the year.
  ShortString banner = ShortString("\xFE ") + ProductName + " firing up at " + ZeroPadNum(t.hour, 2) + ":" +
                       ZeroPadNum(t.minute, 2) + " on " + ZeroPadNum(t.day, 2) + "-" + kMonths[(t.month - 1) % 12] +
                       "-" + NumToStr(t.year);
  LocalWriteLn(banner);
  ReadConfigFiles();
  InitDataFileNames();
  ReadTelnetConfig();
  ReadModemConfig();
  FillBugReportSystemPart();
  if (!FileExist(LimitsFileName)) FatalFileError("Unable to open", GetNamePart(LimitsFileName), 2);
  CheckPath(RaConfig->SysPath, "Path does not exist (syspath)");
  CheckPath(RaConfig->MenuPath, "Path does not exist (menupath)");
  CheckPath(RaConfig->TextPath, "Path does not exist (textpath)");
  CheckPath(RaConfig->MsgBasePath, "Path does not exist (msgbasepath)");
  CheckPath(RaConfig->FileBasePath, "Path does not exist (filebasepath)");
  OpenDefaultLanguage();
  CtrlXCodesOn = RaConfig->CtrlXCodes;
}

void OpenDefaultLanguage() {
  // The configured number counts from 1 and the records from 0: language 1 is record 0. A
  // configured 0 gives -1, which the next line raises to 0.
  int recNo = RaConfig ? RaConfig->DefaultLanguage - 1 : 0;
  ReadLanguageRecord(recNo < 0 ? 0 : recNo);
  ShortString file = Language ? Language->LanguageFile.get() : ShortString();
  // Stays false without trying when the record has no file name. A file that opens is still not
  // enough: the record must also be marked available.
  bool opened = !file.empty() && OpenLanguageFile(file);
  if (opened && LanguageAvailable(*Language)) return;
  // The file layer has logged a file that would not open; a language that is
  // switched off is logged here.
  if (opened || file.empty()) WriteSysLog('!', ShortString("Could not open language definition file ") + file.Copy(1, 100));
  defExitCode = 255;
  FatalFileError("Could not open language definition file", file, 2);
  // Logged, and shown in the window when there is one, by the fatal path.
  RefuseCall({ShortString("Could not open language definition file ") + file + HostPathNote(file), ShortString(),
              false, !MainWindowHeadless()});
}

// Shows the choices if asked, reads a number, then loads that record and its language file. The
// number is the record's position in the file counted from 1, the same count as
// RaConfig->DefaultLanguage, which is offered as the default.
void SelectLanguage(bool showList) {
  if (showList && DisplayFile("LANGUAGE") == kDisplayNotFound) {
    StdOut.WriteLn();
    StdOut.WriteLn(Trust::System, (ShortString("`A15:") + RaConfig->LanguagePromptText.get()).view());
    StdOut.WriteLn();
    tFileObj* f = nullptr;
    if (OpenFileObj(f, LanguageFileName, sizeof(LanguageRecord), kModeReadDenyWrite, false, false) == 0) {
      int32_t count = f->FileSize();
      int shown = 0;
      for (int32_t i = 0; i < count && !SessionEnded; ++i) {
        LanguageRecord rec;
        SeekFileObj(f, i);
        if (ReadFileObj(f, &rec, 1) != 0) break;
        // As long as no CheckLanguageAccess routine is installed, no language is listed.
        if (!LanguageAvailable(rec) || !(SessionParts.CheckLanguageAccess && SessionParts.CheckLanguageAccess(rec))) continue;
        // Two columns: shown counts the listed languages, i the records. If records 1, 3 and 4 may
        // be listed, 1 goes left, 3 goes to column 43 and ends the line, and 4 goes left again;
        // the odd total then needs the line end after the loop.
        ShortString item = ShortString(shown % 2 ? "`X43:" : "") + "`A14:" + PadLeft(NumToStr(i + 1), 3) +
                           "`A7: ..... `A3:";
        StdOut.Write(Trust::System, item.view());
        // The name comes from a data file, so it is written as Literal, unlike the program's own
        // text around it.
        StdOut.Write(Trust::Literal, rec.LanguageName.get().view());
        if (++shown % 2 == 0) StdOut.WriteLn();
      }
      if (shown % 2) StdOut.WriteLn();
      StdOut.WriteLn();
    }
    CloseFileObj(f);
  }
  StdOut.Write(Trust::System, "`A15:");
  StdOut.WriteLn();
  int32_t choice = RaConfig->DefaultLanguage;
  PromptNumber(choice, ShortString("`A15:") + RaConfig->LanguageQuestion.get().Copy(1, 45), 1,
               RaConfig->DefaultLanguage, 100);
  // When the call ends during the question, the language in use and the user's record stay as they
  // were.
  if (SessionEnded) return;
  ReadLanguageRecord(choice - 1);
  // A record without a file name, or whose file cannot be used, falls back to the default
  // language, so the caller is not left without texts.
  if (Language->LanguageFile.empty() || !UseLanguageFile(Language->LanguageFile.get())) OpenDefaultLanguage();
  StdOut.WriteLn();
  StdOut.WriteLn();
  if (Exitinfo) Exitinfo->UserInfo.UserLanguage = static_cast<uint8_t>(choice);
}

// Closes the language file before its object goes. The output and input objects are static and are
// not deleted here; what is still in the output block is flushed last.
void FreeSessionObjects() {
  CloseLanguageFile();
  delete LangObj;
  LangObj = nullptr;
  FlushOutBlock();
}

// Sizes must equal those given to AllocateMem. The table ensures that for the records, but
// ralArray stands outside it and its size is repeated here.
void FreeSessionRecords() {
  ReleaseMem(ralArray, sizeof(RalIndex));
  size_t n = 0;
  const RecordSlot* slots = RecordSlots(n);
  for (size_t i = 0; i < n; ++i) ReleaseMem(*slots[i].Ptr, slots[i].Size);
}

int ProgramMain(const std::vector<std::string>& params) {
  uint8_t code = 0;
  SetProgramParams(params);
  ShortString unknown;
  if (FindUnknownOption(unknown)) {
    // Before anything is made or written: one line, and the way to the list.
    std::string line = "korvix: unknown option " + Cp437ToUtf8(unknown.view()) + " (-? shows the options)\n";
    // Goes to standard error, as no screen exists yet, and is converted from the CP437 character
    // set to UTF-8 for the host's terminal.
    SafeWriteAll(2, line.data(), line.size());
    return 1;
  }
  try {
    ProgramStarted = true;
    SessionEnded = false;
    SetCallTaken(false);
    ClearGlobalPointers();
    ReadDebugSwitches();
    // First pass, before the screen and the records exist; the second follows LoadConfiguration.
    ParseCommandLine(false);
    InitScreen();
    InstallSessionHooks();
    InstallLogonParts();
    InstallMenuSystem();
    InstallQuestionnaireHooks();
    InstallDoorParts();
    InstallSysopParts();
    Application.Title = "Korvix";
    CreateMainWindow();
    SessionCheckBusy = true;
    MorePromptOn = false;
    ResetInactivityTimer();
    InitVariables();
    InstallOutputDriver();
    ReadDebugSwitches();
    LoadConfiguration();
    ParseCommandLine(true);
    if (RemoteMonitorOn) StartRemoteMonitor();
    // A configured port of 0 means there is no modem line, so the call becomes local even without
    // the option. Modem must have been read by now.
    if (LocalLogon || Modem->ComPort == 0) {
      LocalLogon = true;
      Exitinfo->Speed = 0;
    }
    // Any number below 1 becomes node 1. This has to precede the line claim, which uses the
    // number.
    if (NodeNumber < 1) NodeNumber = 1;
    ApplyLogSettings();
    // One node per line: a line that a live node holds is not taken again.
    if (ClaimedLine() != NodeNumber && ClaimLine(NodeNumber) == kErrLockViolation && !Application.Terminated)
      RefuseCall({ShortString("Line ") + NumToStr(NodeNumber) + " is in use by another node; this node ends",
                  "Start it with another -N<node>, or with -N-1 for the first free line.", true, false});
    if (!Application.Terminated) RefuseCallUnlessWritable();
    if (!Application.Terminated) {
      ClearLeftRecord();
      Hooks.ClearLineStaging();
    }
    // The tag list lives in the node's directory, which -N-1 enters only in
    // the second pass: emptied before it, nodes that start in one directory
    // would all empty (and share) the one list there.  A node refused its
    // line leaves the list of the node that holds it.
    Hooks.StartTagList();
    StartCallTimer();
    // A start that was terminated skips the run, but still passes through TerminateCall and takes
    // its exit code from Application.
    if (!Application.Terminated) Application.Run();
    TerminateCall();
    code = Application.ExitCode;
  } catch (const ProgramHalt& h) {
    code = h.ExitCode;
  }
  // The window's settings belong to the node of the line: a node that did
  // not get its line (or found no system) leaves them alone.
  if (ClaimedLine() == NodeNumber) SaveWindowSettings();
  try {
    // Runs after a normal end and after a halt alike. It can halt too, and then that exit code
    // replaces the earlier one.
    code = ProgramExitProc(code);
  } catch (const ProgramHalt& h) {
    code = h.ExitCode;
  }
  DestroyMainWindow();
  return code;
}

}  // namespace korvix
