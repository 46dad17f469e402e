/*
 * Takes a node from an unprepared line to the menu loop, and turns the call away when the port or
 * the system's files cannot be used. PrepareCall settles the speed word and the port, which
 * RunSession relies on when it logs a user on, or back on, and enters the menu. Both work on the
 * shared Exitinfo record, where speed 0 stands for a local call. Steps built elsewhere are reached
 * through SessionParts, whose defaults are set here. SessionEnded is the common stop signal: it is
 * tested between steps, and the fatal paths set it before they throw ProgramHalt.
 */
#include "session/call.h"

#include <cstring>

#include "comms/comobject.h"
#include "comms/open_com_port.h"
#include "comms/port_object.h"
#include "comms/port_status.h"
#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/errors.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "foundation/userfile.h"
#include "platform/fs.h"
#include "session/application.h"
#include "session/cmdline.h"
#include "session/doors.h"
#include "session/endcall.h"
#include "session/sessioncheck.h"
#include "session/startup.h"
#include "session/useron.h"
#include "session/windows/main_window.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "terminal/statuspages.h"
#include "terminal/stdout_device.h"

namespace korvix {

SessionPartHooks SessionParts;

namespace {

// A DailyMinutes of exactly this value is logged as no time limit instead of as a number of
// minutes.
constexpr uint16_t kUnlimited = 32767;

void Line(const ShortString& s) { StdOut.WriteLn(Trust::System, s.view()); }
void Text(const ShortString& s) { StdOut.Write(Trust::System, s.view()); }

// Gives 0 both for a local call and while no exitinfo record exists, so a test for 0 alone does
// not prove that the record is there.
uint16_t SpeedWord() { return Exitinfo ? Exitinfo->Speed.get() : 0; }

bool Ended() { return SessionEnded; }

uint8_t ShowFile(const ShortString& name) { return Hooks.DisplayFile(name, CharSet()); }

ShortString Questionnaire(const ShortString& nameAndOptions) {
  ShortString result;
  Hooks.RunQuestionnaire(nameAndOptions, false, result);
  return result;
}

// Both names are trimmed and upper-cased, so blanks and case do not matter. The speed must be 0 as
// well: the sysop calling in over the line is checked like other callers. Exitinfo and RaConfig
// must be loaded.
bool IsSysopAtConsole() {
  return SpeedWord() == 0 &&
         UpCaseStr(TrimBlanks(RaConfig->SysopName.get())) == UpCaseStr(TrimBlanks(Exitinfo->UserInfo.Name.get()));
}

// Days from today to a "MM-DD-YY" date (negative in the past).
int32_t DaysAhead(const ShortString& date) { return DaysUntilDate(date); }

// A date field can be blank in two ways, empty or with only its dashes; both count as not set.
bool DateIsSet(const ShortString& date) { return !date.empty() && date != "  -  -  "; }

// The false result makes RunSession skip the post-logon sequence and leave UserLoggedOn alone.
bool LogonPlaceholder() {
  // Until the logon is built in: the caller's line is held with the logon's
  // own limits, and nobody is logged on.
  ExitinfoRecord& x = *Exitinfo;
  ShowStatusBar(StatusBarPage);
  InitNewUser(x.UserInfo);
  if (SpeedWord() == 0) AnsiOn = true;
  SetInactivityLimit(RaConfig->InactivityTimeout);
  // The time left and the day's limit get the same value, so the caller held here has the logon
  // time limit and no user's own limit.
  x.MinutesLeft = RaConfig->LogonTimeLimit;
  LimitsInfo->DailyMinutes = RaConfig->LogonTimeLimit;
  x.UserInfo.Elapsed = 0;
  MorePromptOn = false;
  ResetInactivityTimer();
  WriteSysLog(' ', "");
  HoldLineUntilEnd();
  // The new-user defaults were only a start: no user is known.
  x.UserInfo.Name = "";
  return false;
}

// UserLanguage counts from 1 and the language records from 0: language 3 reads record 2, while 0
// and 1 both read record 0. A record without a file name, or a file that does not open, falls back
// to the default language.
void RelogonPlaceholder() {
  uint8_t lang = Exitinfo->UserInfo.UserLanguage;
  ReadLanguageRecord(lang > 0 ? lang - 1 : 0);
  if (Language->LanguageFile.empty() || !UseLanguageFile(Language->LanguageFile.get())) OpenDefaultLanguage();
}

// The stored number is used only if that record can be read and still carries the same name,
// compared without case or outer blanks. A negative number skips the read and goes straight to the
// search by name.
int32_t RelogonRecordNumber(const ExitinfoRecord& x) {
  const ShortString name = x.UserInfo.Name.get();
  int32_t stored = x.UserRecNo.get();
  if (stored >= 0) {
    UsersRecord u;
    if (ReadUser(stored, u, false) && UpCaseStr(TrimBlanks(u.Name.get())) == UpCaseStr(TrimBlanks(name))) return stored;
  }
  return SearchUser(name);
}

// PrepareCall runs this after OpenNodePort, so the port has to be given up here as well as the
// speed and the handle.
void LocalLogonInstead() {
  LocalLogon = true;
  if (Exitinfo) Exitinfo->Speed = 0;
  ComHandle = -1;
  CloseComPort();
}

}  // namespace

// Replaces every entry, so routines installed earlier are lost and must be installed again
// afterwards. No entry is left empty, which is why the code here calls them without testing.
void ResetSessionParts() {
  SessionParts.LogonUser = LogonPlaceholder;
  SessionParts.PrepareRelogon = RelogonPlaceholder;
  SessionParts.EnterMenu = HoldLineUntilEnd;
  SessionParts.CheckMailBox = [] {};
  SessionParts.ListNewFiles = [](const ShortString&) {};
  SessionParts.AskSex = [] {};
  SessionParts.InputDate = [](ShortString&, const ShortString&) {};
  SessionParts.ChangePasswordForced = [] {};
  SessionParts.RunWaitForCaller = LocalLogonInstead;
  SessionParts.CheckLanguageAccess = [](const LanguageRecord&) { return true; };
}

namespace {
// Runs during static initialization. SessionParts is defined above it in the same source, so it is
// constructed first; moving it below would let its own construction wipe the defaults.
struct InitParts {
  InitParts() { ResetSessionParts(); }
} gInitParts;
}  // namespace

// Ends when SessionEnded is set or when CheckSession returns false. Keys are read only to restart
// the inactivity count; what was typed is thrown away.
void HoldLineUntilEnd() {
  while (!SessionEnded) {
    if (!CheckSession()) break;
    uint8_t key = 0;
    while (InputObj && InputObj->TryReadKey(key)) ResetInactivityTimer();
    if (LocalScreenChanged && InputObj) InputObj->UpdateScreen();
    WaitForInput(10);
  }
}

// The table is searched in order, so when two settings share an errorlevel the earlier row wins.
// Without a match speed keeps its old value.
bool MailerSpeedFor(uint8_t level, uint16_t& speed) {
  const ConfigRecord& c = *RaConfig;
  struct Entry {
    uint8_t Level;
    uint16_t Speed;
  };
  // The speed word has 16 bits and holds at most 65535, so 115200 is represented by 11520 while
  // 64000 still fits.
  const Entry table[] = {
      {c.MailerExitLocal, 0},      {c.MailerExit[0], 300},    {c.MailerExit[1], 1200},   {c.MailerExit[2], 2400},
      {c.MailerExit[3], 4800},     {c.MailerExit[4], 9600},   {c.MailerExit[5], 19200},  {c.MailerExit[6], 38400},
      {c.MailerExit3[0], 7200},    {c.MailerExit3[1], 12000}, {c.MailerExit3[2], 14400}, {c.MailerExit16800, 16800},
      {c.MailerExit2[0], 21600},   {c.MailerExit2[1], 24000}, {c.MailerExit2[2], 26400}, {c.MailerExit2[3], 28800},
      {c.MailerExit2[4], 57600},   {c.MailerExit2[5], 64000}, {c.MailerExit115200, 11520},
      {c.MailerExit4[0], 31200},   {c.MailerExit4[1], 33600},
  };
  for (const Entry& e : table) {
    if (e.Level == level) {
      speed = e.Speed;
      return true;
    }
  }
  return false;
}

void RunMailer(const ShortString& command) {
  LocalWriteLn(ShortString("\xFE Shelling to front-end (") + command + ")");
  ShortString cmd = UnderscoresToBlanks(command);
  uint16_t errorLevel = 0;
  RunExternalProgram(cmd, true, false, errorLevel, true);
  LocalWriteLn(ShortString("\xFE Returning from front-end shell, errorlevel ") + NumToStr(errorLevel));
  // Only the low byte counts: an errorlevel of 266 becomes 10.
  uint8_t level = static_cast<uint8_t>(errorLevel & 0xFF);
  // Levels 1 to 5 are moved up to 11 to 15 before the lookup, so 3 is looked up as 13 and, if
  // nothing matches, also ends the program as 13. A speed meant for them has to be configured
  // under the moved number.
  if (level >= 1 && level <= 5) level = static_cast<uint8_t>(level + 10);
  uint16_t speed = 0;
  if (MailerSpeedFor(level, speed)) {
    Exitinfo->Speed = speed;
    return;
  }
  // The mailer asked the node to end with its errorlevel.
  defExitCode = level;
  HaltWithErrorLevel();
}

// A local logon returns with no port object. Otherwise this returns only with an open port; a
// failure is shown, logged and ends in ProgramHalt.
void OpenNodePort() {
  // Cleared before the attempt, so that the test after OpenComPort cannot take an older object for
  // a new one.
  ComPortObj = nullptr;
  if (LocalLogon) return;
  // The configuration counts ports from 1 and ComPortNumber from 0, so COM2 becomes 1.
  ComPortNumber = static_cast<uint8_t>(Modem->ComPort - 1);
  if (PortOpenDelay > 0) Delay(static_cast<uint32_t>(PortOpenDelay));
  AsyncStatus = 0;
  OpenComPort(Modem->SpeedLocked, SpeedWord());
  if (ComPortObj && PortObj && AsyncStatus == 0) return;
  LocalWriteLn(ShortString("\xFE Unable to open comport: COM") + NumToStr(Modem->ComPort));
  Exitinfo->Speed = 0;
  if (AsyncStatus != 0) {
    ShortString text = StatusCodeText(AsyncStatus);
    LocalWriteLn(ShortString("\xFE ") + text);
    WriteSysLog('!', text);
  }
  Delay(2000);
  WriteSysLog('!', "Unable to open communications port, aborting!");
  SessionEnded = true;
  throw ProgramHalt{1};
}

namespace {

// What a caller the node cannot serve reads before the line is dropped.
constexpr const char* kRefusedLine = "\r\nSorry, this system cannot take your call now. Please call again later.\r\n";

// Returns quietly whenever the line cannot be had, because RefuseCall still has to end the program
// after it.
void TellRemoteCaller() {
  if (!ComPortObj) {
    // The start-up ended before the line was opened: it is opened for this
    // one line, if the command line names one.
    if (!Modem || !Exitinfo) return;
    // Comes before the tests below, so that they see the local logon or port given on the command
    // line.
    ParseLineOptions();
    // Port 0 has to be caught here, since subtracting 1 would wrap to 255 in the byte.
    if (LocalLogon || Modem->ComPort == 0) return;
    ComPortNumber = static_cast<uint8_t>(Modem->ComPort - 1);
    AsyncStatus = 0;
    OpenComPort(Modem->SpeedLocked, SpeedWord());
    if (!ComPortObj || AsyncStatus != 0) return;
  }
  // Output still waiting goes out first, because the refusal is sent straight to the port object
  // and would overtake it.
  FlushOutBlock();
  int32_t written = 0;
  ComPortObj->SendBlockWait(kRefusedLine, static_cast<int32_t>(std::strlen(kRefusedLine)), written, nullptr);
  ComPortObj->FlushOutput(nullptr);
}

}  // namespace

// The sysop is told before the line is touched, so the reason is on the screen even if the port
// cannot be opened for the caller. The closing throw means that code after a call to this never
// runs.
void RefuseCall(const CallRefusal& r) {
  if (r.Log) WriteSysLog('!', r.Why);
  LocalWriteLn(ShortString("\xFE ") + r.Why);
  if (!r.Shown) TellSysop(r.Why, r.Detail);
  TellRemoteCaller();
  SessionEnded = true;
  throw ProgramHalt{1};
}

void RefuseCallUnlessWritable() {
  ShortString name;
  uint16_t error = 0;
  if (SystemWritable(name, error)) return;
  // The current directory is named by its host path, as a bare dot would not tell the sysop which
  // directory is meant.
  RefuseCall({ShortString("Cannot write ") + (name == "." ? HostPathOf(".") : name + HostPathNote(name)) + ": " +
                  ErrorText(error) + "; call refused",
              "The node needs to write its own directory and the system's data files.", true, false});
}

// Directories are tested before files and the first failure ends the search. The two output
// parameters are set only when the result is false.
bool SystemWritable(ShortString& name, uint16_t& error) {
  const ShortString sys = EnsureBackslash(RaConfig->SysPath.get());
  const ShortString msg = EnsureBackslash(RaConfig->MsgBasePath.get());
  // Directories the call makes files in: its own (exitinfo.bbs, door
  // files), the system path, the message-base path (the user file) and
  // the semaphores.
  const ShortString dirs[] = {".", GetDirPart(ExitinfoFileName()), sys, msg, SemaphoreDir()};
  for (const ShortString& d : dirs) {
    // A file name without a path has no directory part; the empty name is then tested as the
    // current directory.
    ShortString dir = d.empty() ? ShortString(".") : StripBackslash(d);
    int err = FsCanWrite(dir.view());
    if (err != 0) {
      name = dir;
      error = static_cast<uint16_t>(err);
      return false;
    }
  }
  // The shared files that are there already, each opened for writing by
  // the call.
  const ShortString files[] = {msg + "users.bbs",  msg + "usersidx.bbs", msg + "lastread.bbs", UseronFileName(),
                               SysInfoFileName,    TimeLogFileName,      LastcallFileName,     CurrentSysLogName()};
  for (const ShortString& f : files) {
    if (f.empty()) continue;
    int err = FsCanWrite(f.view());
    // A missing file passes, since the call can create it; another error, such as denied access,
    // refuses the call.
    if (err != 0 && err != kErrFileNotFound) {
      name = f;
      error = static_cast<uint16_t>(err);
      return false;
    }
  }
  return true;
}

// The order matters: the mailer sets the speed that OpenNodePort passes on, and the waiting window
// needs the port opened before it.
void PrepareCall() {
  SetCallTaken(true);
  if (!MailerCommand.empty()) {
    HideMainWindow();
    RunMailer(MailerCommand);
    ShowMainWindow();
    Application.ProcessMessages();
  }
  OpenNodePort();
  SetConsoleTitleText(ShortString("Korvix - Node #") + NumToStr(NodeNumber));
  // Waiting makes sense only when nothing has settled the call yet: a mailer, a local logon, a
  // known speed such as 2400 or a re-logon each skip the window.
  if (MailerCommand.empty() && !LocalLogon && SpeedWord() == 0 && !RelogonUser) {
    // The waiting-for-caller window is drawn on the sysop's terminal, over
    // the main window: the terminal stays the node's.
    SessionParts.RunWaitForCaller();
    ResetInactivityTimer();
  }
  if (SpeedWord() != 0)
    LocalWriteLn(ShortString("\xFE Incoming call at ") + NumToStr(SpeedWord()) + " BPS, node " + NumToStr(NodeNumber));
  else
    LocalWriteLn(ShortString("\xFE Local mode, node ") + NumToStr(NodeNumber));
  // Speed 0 and LocalLogon are brought into line in both directions. This follows the waiting
  // window, which may have changed the speed.
  if (SpeedWord() == 0 || LocalLogon) {
    Exitinfo->Speed = 0;
    LocalLogon = true;
  }
  // The count starts here, so time spent in the mailer or waiting for a call is not charged to the
  // caller.
  ResetInactivityTimer();
  CheckInactivity = true;
  SessionCheckBusy = false;
  StartTimerSecs(SessionCheckTimer, 1);
}

// Needs PrepareCall to have run. A re-logon restores the terminal flags from the stored user and
// skips the post-logon screens; a fresh call goes through LogonUser and then PostLogonSequence.
void RunSession() {
  ExitinfoRecord& x = *Exitinfo;
  EraseFile(SemaphoreDir() + "NODE" + NumToStr(NodeNumber) + ".RA");
  // A user logged back on from exitinfo.bbs keeps a record number: the one
  // stored there when that record still holds the user, else the one found by
  // name, so what the call changes is written back at its end.
  int32_t relogonRecNo = RelogonUser ? RelogonRecordNumber(x) : -1;
  x.UserRecNo = static_cast<int16_t>(relogonRecNo);
  ResetDayTimers();
  TimeFrozen = false;
  SetBusySemaphore(false);
  bool completed = false;
  if (RelogonUser) {
    WriteSysLog('>', ShortString("Logging ") + x.UserInfo.Name.get().Copy(1, 43) + " back on-line");
    SessionParts.PrepareRelogon();
    AnsiOn = ReadBit(x.UserInfo.Attribute, kUserAttrAnsi);
    AvatarOn = ReadBit(x.UserInfo.Attribute2, kUserAttr2Avatar);
    GuestUser = ReadBit(x.UserInfo.Attribute2, kUserAttr2Guest);
    // Has to follow the reading of the user's bits, which would otherwise switch ANSI off again
    // for a RIP caller.
    if (RipOn) AnsiOn = true;
    StatusBarEnabled = true;
    ShowStatusBar(static_cast<uint8_t>(StatusBarPage + 10));
    completed = true;
  } else {
    completed = SessionParts.LogonUser();
    if (completed && !SessionEnded) PostLogonSequence();
  }
  // Only a logon that finished, in a call that goes on, counts: a call that
  // drops during logon writes nothing back for a user, and its log tells of
  // no security level.
  const bool loggedOn = completed && !SessionEnded && !Application.Terminated;
  if (loggedOn) {
    ShortString sec = ShortString("Security level ") + NumToStr(x.UserInfo.Security.get()) + ", ";
    if (LimitsInfo->DailyMinutes.get() == kUnlimited)
      WriteSysLog('>', sec + "no time limit");
    else
      WriteSysLog('>', sec + NumToStr(x.MinutesLeft.get()) + " mins today");
  }
  MorePromptOn = true;
  CheckAbortKeys = true;
  if (completed) EnableEditUserButton();
  // A re-logon gets its flag here, because it does not pass through PostLogonSequence, which sets
  // it for a fresh logon.
  if (loggedOn) UserLoggedOn = true;
  BugReport.HaveExitinfo = true;
  BugReport.UserName = x.UserInfo.Name.get();
  BugReport.Baud = x.Speed.get();
  SessionState.OnlineMessagesOn = RaConfig->MultiLine;
  // Only SessionEnded keeps the menu from opening, so a LogonUser routine that returns false must
  // end the session too.
  if (!SessionEnded) SessionParts.EnterMenu();
}

// Runs the checks first, then the screens, mail and file scans. Ended() is tested again and again
// on the way so that a dropped caller is not sent through the remaining steps.
void PostLogonSequence() {
  ExitinfoRecord& x = *Exitinfo;
  UsersRecord& u = x.UserInfo;
  if (InOutObj) InOutObj->SetLineCount(1);
  MorePromptOn = true;
  CheckBirthDate();
  if (Ended()) return;
  CheckPasswordChange();
  if (Ended()) return;
  if (InOutObj) InOutObj->ClrScr();
  // Set only after the birth date and password checks, so a call that ends in one of them does not
  // get the flag from this sequence.
  UserLoggedOn = true;
  EnableEditUserButton();
  ShowFile("WELCOME");
  if (Ended()) return;
  ShortString sub = u.SubDate.get();
  if (DateIsSet(sub)) {
    int32_t days = DaysAhead(sub);
    // A subscription ending today already counts as expired. With 7 days left the questionnaire is
    // SUBDAY7; beyond 99 days nothing is run.
    if (days <= 0) {
      Questionnaire("SUBDATE /N");
      // Cleared before the Ended() test, so the expiry questionnaire does not come again even if
      // the caller drops during it.
      u.SubDate = "";
      if (Ended()) return;
    } else if (days <= 99) {
      Questionnaire(ShortString("SUBDAY") + NumToStr(days) + " /N");
      if (Ended()) return;
    }
  }
  ShowFile("WELCOME1");
  if (Ended()) return;
  ShowFile(ShortString("SEC") + NumToStr(u.Security.get()));
  MorePromptOn = true;
  StdOut.WriteLn();
  const ConfigRecord& c = *RaConfig;
  const ShortString requests = UpCaseStr(x.IemsiRequests.get());
  const bool iemsi = x.IemsiSession;
  bool mail = false;
  // With setting 2 an IEMSI session is not asked: its request text must contain MAIL. Setting 0
  // checks the mail in either kind of session.
  if (iemsi && c.MailCheckAtLogon == 2)
    mail = requests.Pos("MAIL") > 0;
  else if (c.MailCheckAtLogon == 0)
    mail = true;
  else if (c.MailCheckAtLogon == 2)
    mail = InputObj->AskYesNo(41);
  if (mail && !Ended()) SessionParts.CheckMailBox();
  if (Ended()) return;
  ShortString options = c.ConfigByte3150 ? "/T" : "";
  StdOut.WriteLn();
  if (!iemsi) {
    bool list = false;
    if (u.NoCalls.get() > 1) {
      if (c.NewFilesAtLogon == 0)
        list = true;
      else if (c.NewFilesAtLogon == 2)
        list = InputObj->AskYesNo(42);
    } else {
      list = requests.Pos("FILE") > 0 && c.NewFilesAtLogon != 1;
    }
    if (list && !Ended()) SessionParts.ListNewFiles(options);
    if (Ended()) return;
  }
  if (u.Sex != 1 && u.Sex != 2 && !GuestUser && c.NewAskSex) SessionParts.AskSex();
  ShortString onceOnly;
  if (FindDisplayFile("ONCEONLY", onceOnly)) {
    // The file is shown when it is newer than the previous call, so LastDate and LastTime must not
    // have been moved to this call yet.
    uint32_t fileDate = GetPackedFileDate(onceOnly);
    uint32_t lastCall = PackDateTimeStr(u.LastDate.get(), u.LastTime.get());
    if (fileDate > lastCall) {
      ShowFile("ONCEONLY");
      if (Ended()) return;
    }
  }
  // Built once, for example TIME09 at nine, so the showings before and after the news use the same
  // name even if the hour turns between them.
  const ShortString hourFile = ShortString("TIME") + ZeroPadNum(GetHour(), 2);
  ShowFile(hourFile);
  if (Ended()) return;
  if (!iemsi || requests.Pos("NEWS"))
    ShowFile("NEWS");
  else
    ShowFile("ALTNEWS");
  ShowFile(hourFile);
  if (Ended()) return;
  ShortString today;
  GetDateStr(today);
  // Only the first five characters, month and day, are compared; the year of birth plays no part.
  if (today.Copy(1, 5) == u.BirthDate.get().Copy(1, 5)) ShowFile("BIRTHDAY");
  ShowFile(ZeroPadNum(GetMonth(), 2) + "-" + ZeroPadNum(GetDay(), 2));
}

// A setting of 0 switches the check off. With 5 it runs once LastDobCheck has reached 5, and a
// right answer sets that count back to 0; a wrong one leaves it as it is.
void CheckBirthDate() {
  ExitinfoRecord& x = *Exitinfo;
  UsersRecord& u = x.UserInfo;
  const ConfigRecord& c = *RaConfig;
  if (IsSysopAtConsole() || GuestUser || c.BirthDateCheck == 0 || u.LastDobCheck < c.BirthDateCheck) return;
  const ShortString prompt = ShortString("`A3:") + Prompt(22) + " ";
  ShortString stored = u.BirthDate.get();
  // A missing date is asked for and stored first, then asked for again below, so a new date has to
  // be entered twice alike.
  if (stored.empty() || TrimBlanks(stored) == "-  -") {
    ShortString asked;
    SessionParts.InputDate(asked, prompt);
    u.BirthDate = asked.Copy(1, 8);
    stored = u.BirthDate.get();
  }
  if (Ended()) return;
  ShortString again;
  SessionParts.InputDate(again, prompt);
  if (Ended()) return;
  if (UpCaseStr(again) != UpCaseStr(stored)) {
    WriteSysLog('!', "Failed date of birth security check");
    Questionnaire("DOBCFAIL /N");
    Text("`A12:");
    StdOut.WriteLn();
    Line(Prompt(35));
    StdOut.WriteLn();
    TerminateCall();
    return;
  }
  u.LastDobCheck = 0;
}

void CheckPasswordChange() {
  UsersRecord& u = Exitinfo->UserInfo;
  const ConfigRecord& c = *RaConfig;
  // A stored CRC of -1 marks a user without a password. That forces the change even for the sysop
  // at the console, whom the test below otherwise lets pass; guests are still left out.
  const bool noPassword = u.PasswordCrc.get() == -1;
  if (IsSysopAtConsole() && !noPassword) return;
  // With ForcePwdChange at 30 the change is due once LastPwdChange reaches 30; 0 turns this rule
  // off but not the one for a missing password.
  bool forced = noPassword || (c.ForcePwdChange.get() != 0 && u.LastPwdChange >= c.ForcePwdChange.get());
  if (!forced || GuestUser) return;
  WriteSysLog('!', "System forced a password change");
  // The built-in text appears only when there is no EXPIRED file to show instead.
  if (ShowFile("EXPIRED") == kDisplayNotFound) {
    if (InOutObj) InOutObj->ClrScr();
    Text("`A13:");
    StdOut.WriteLn();
    Line(ShortString("`A13:") + Prompt(43));
    StdOut.WriteLn();
    Line(ShortString("`A12:") + Prompt(44));
    Line(ShortString("`A12:") + NumToStr(c.ForcePwdChange.get()) + " " + Prompt(45) + " " + c.SystemName.get());
    Text("`A14:");
  }
  SessionParts.ChangePasswordForced();
  u.LastPwdChange = 0;
}

}  // namespace korvix
