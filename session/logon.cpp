/*
 * Takes a caller from the first screen to an accepted logon. LogonUser sets provisional limits,
 * checks the connect speed, repeats the name and password questions until an account is accepted,
 * and then applies lock-out, multiple-logon and event rules. Exitinfo->UserInfo is the shared
 * working record: AskUserName puts the name there and ReadUser replaces it with the stored
 * account. LogonPassword carries a password typed along with the name to CheckUserPassword. Steps
 * that wait for the caller can end the session, so SessionEnded is tested after them.
 */
#include "session/logon.h"

#include "comms/comobject.h"
#include "foundation/config.h"
#include "foundation/crc.h"
#include "foundation/datafiles.h"
#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "foundation/userfile.h"
#include "session/access.h"
#include "session/application.h"
#include "session/call.h"
#include "session/caller_output.h"
#include "session/iemsi.h"
#include "session/limits.h"
#include "session/newuser.h"
#include "session/sessioncheck.h"
#include "session/startup.h"
#include "session/user_commands.h"
#include "session/useron.h"
#include "session/usersettings.h"
#include "session/windows/main_window.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "terminal/statuspages.h"
#include "terminal/termdetect.h"

namespace korvix {

ShortString LogonPassword;
LogonMessageHookTable LogonMessages;

namespace {

// False means the screen file is missing, which callers use to print a built-in prompt instead.
bool Shown(const char* name) { return DisplayFile(ShortString(name)) != kDisplayNotFound; }

bool Remote() { return Exitinfo->Speed.get() != 0; }

// Background times 16 plus foreground makes the attribute: background 1 and foreground 14 give
// "`A30:".
ShortString NormalColour() {
  return ShortString("`A") + NumToStr(RaConfig->NormalBg * 16 + RaConfig->NormalFg) + ":";
}

void RedrawStatusBar() {
  if (StatusBarPage != 10) ShowStatusBar(static_cast<uint8_t>(StatusBarPage + 10));
}

void EndCall() { Hooks.TerminateCall(); }

// Two blank names do not match, so a user with no handle is not taken for a sysop whose name is
// not configured.
bool SameName(const ShortString& a, const ShortString& b) {
  return UpCaseStr(TrimBlanks(a)) == UpCaseStr(TrimBlanks(b)) && !TrimBlanks(a).empty();
}

// The language and the limits of the security level now known.
void PrepareLanguageAndLimits() {
  UsersRecord& u = Exitinfo->UserInfo;
  int lang = u.UserLanguage;
  // UserLanguage counts from 1 and the language records from 0, so 3 reads record 2. An unset
  // language reads record 0.
  ReadLanguageRecord(lang > 0 ? lang - 1 : 0);
  if (!Language || Language->LanguageFile.empty() || !UseLanguageFile(Language->LanguageFile.get()))
    OpenDefaultLanguage();
  SetUserLimits(u.Security.get());
}

// The covered screen is kept in the caller's variable; AskUserName restores it after the
// handshake.
void ShowEmsiBox(SavedScreen& saved) {
  SaveScreen(saved);
  DrawBox(25, 11, 55, 15, RaConfig->BoxFg, RaConfig->BoxBg, "Message");
  LocalWriteAt(27, 13, static_cast<uint8_t>(RaConfig->BoxBg * 16 + RaConfig->BoxFg), "Negotiating IEMSI session.");
}

}  // namespace

// Returns with a name in UserInfo, or without storing one when the session ended or too many blank
// entries were made. LogonUser therefore tests SessionEnded before it uses the name.
void AskUserName() {
  UsersRecord& u = Exitinfo->UserInfo;
  CheckInactivity = true;
  Hooks.ResetInactivityTimer();
  // The count starts at 1 and rises before the test, so a threshold of 3 ends the call on the
  // third blank entry (3 < 4). A threshold of 0 switches the test off.
  int counter = 1;
  ShortString name;
  do {
    name.clear();
    Sys(NormalColour());
    Sys(RaConfig->NamePrompt.get());
    InputString(name, 35, 35, RaConfig->IemsiMode == 0, false, false, KoConfig && KoConfig->CapitalizeNames.get(),
                PrintableChars());
    name = CollapseBlanks(TrimBlanks(name)).Copy(1, 35);
    if (SessionEnded) return;
    // The caller's terminal answers the IEMSI request by sending a packet, which arrives here as
    // if typed. After a successful exchange the name comes from the user record.
    if (UpCaseStr(name).Pos("**EMSI_") > 0) {
      SavedScreen saved;
      ShowEmsiBox(saved);
      if (ReceiveEmsiIci())
        name = CollapseBlanks(TrimBlanks(u.Name.get())).Copy(1, 35);
      // After a failed exchange the packet text is still in name; clearing it makes the loop ask
      // again.
      if (UpCaseStr(name).Pos("**EMSI_") > 0) name.clear();
      // Drops what is left of the packet, which would otherwise be read as the next answer.
      InputObj->ClearKeys();
      RestoreScreen(saved);
      counter = 1;
    }
    CheckAbortKeys = true;
    LogonPassword.clear();
    // A caller may type name and password together: in "john doe;secret" the semicolon is at 9, so
    // "secret" goes to LogonPassword and "john doe" stays. Both share the 35 characters of the
    // input.
    int semi = name.Pos(';');
    if (semi > 0) {
      LogonPassword = name.Copy(semi + 1, 255);
      name = TrimBlanks(name.Copy(1, semi - 1));
    }
    NewLine();
    ++counter;
    const int threshold = RaConfig->BlankLoginThreshold;
    if (threshold != 0 && threshold < counter && name.empty()) {
      WriteSysLog('!', "Blank login threshold exceeded, exiting.");
      EndCall();
      return;
    }
  } while (name.empty() && !SessionEnded);
  u.Name = name;
}

// Returns whether the account may be used. autoSysop is cleared only when a password matched, so
// the caller can tell that from the other ways out.
bool CheckUserPassword(const ShortString& typed, bool& autoSysop) {
  ExitinfoRecord& x = *Exitinfo;
  UsersRecord& u = x.UserInfo;
  StatusBarEnabled = true;
  if (CurrentStatusPage() != 10) ShowStatusBar(1);

  if (static_cast<uint32_t>(u.PasswordCrc.get()) == UpCaseCrc32("") && u.PasswordText.empty()) {
    // An account without a password: only the sysop's console may use it
    // (and is then made to set one).  From outside it would be open to
    // anyone who knows the name.
    if (!Remote()) return true;
    WriteSysLog('!', ShortString("Logon refused: account ") + u.Name.get() + " has no password");
    NewLine();
    SysLn("`A12:This account has no password; the sysop must set one before it can be used.");
    NewLine();
    EndCall();
    return false;
  }

  ShortString answer = typed;
  // In an IEMSI session the password from the handshake takes the place of the typed one.
  if (x.IemsiSession.get() && Emsi_User) answer = Emsi_User->Fields[kEmsiPassword];
  answer = NormalizePassword(answer);
  if (answer.empty()) NewLine();

  const int tries = RaConfig->PasswordTries.get();
  // A password supplied in advance uses up the first attempt without a prompt: with three tries
  // and a wrong one supplied, two prompts remain.
  for (int attempt = 1; attempt <= tries; ++attempt) {
    if (answer.empty()) {
      Sys(NormalColour());
      Sys(Prompt(60));
      InputString(answer, 255, 15, false, false, true, false, PrintableChars());
      answer = NormalizePassword(answer);
      // At the automatic sysop logon an empty answer declines it. It is not logged as a wrong
      // password, and LogonUser goes on to ask for a name.
      if (answer.empty() && autoSysop) return false;
    }
    if (SessionEnded) return false;
    Sys("`A7:");
    NewLine();
    // An empty answer never opens an account.
    bool right = !answer.empty() && CheckUserPassword(u, answer);
    // Must be emptied before the next pass, which prompts only for an empty answer; otherwise the
    // same wrong password would use up all the tries.
    answer.clear();
    if (right) {
      autoSysop = false;
      return true;
    }
    NewLine();
    if (attempt < tries) SysLn(Prompt(34));
    WriteSysLog('!', "Entered an incorrect password");
    NewLine();
  }

  SysLn(Prompt(35));
  WriteSysLog('!', "Exceeded maximum password attempts, user disconnected");
  // Area 0 turns the notice off. A missing watchdog.msg is only logged, and the call ends in the
  // same way.
  if (RaConfig->NoticeMsgArea != 0) {
    WriteSysLog('!', "WatchDog: User notified of password attempt");
    LocalWriteLn(ShortString("\xfe Security watchdog activated, notifying user."));
    ShortString file;
    LocateDataFile("watchdog.msg", file);
    if (!FileExist(file)) {
      WriteSysLog('!', ShortString("Unable to open watchdog.msg") + HostPathNote(file));
    } else if (LogonMessages.PostFileAsMessage) {
      LogonMessages.PostFileAsMessage(RaConfig->NoticeMsgArea, file, RaConfig->SysopName.get(), u.Name.get(),
                                      "Incorrect password logon attempt",
                                      "!!! WARNING - THIS USER ENTERED AN INVALID PASSWORD !!!");
    }
  }
  if (Shown("BADPWD")) InputObj->PressEnter(false, true);
  // The question is put only when an area is configured and the caller is still there; a yes leads
  // to a message to the sysop.
  if (RaConfig->BadPwdMsgArea != 0 && !SessionEnded && InputObj->AskYesNo(36) && LogonMessages.EnterMessage)
    LogonMessages.EnterMessage(RaConfig->BadPwdMsgArea, RaConfig->SysopName.get());
  EndCall();
  return false;
}

void CutTimeForEvent() {
  ExitinfoRecord& x = *Exitinfo;
  ShortString start = UpCaseStr(TrimBlanks(x.NextEvent.StartTime.get()));
  // No start time, "NONE" or a negative MinutesToEvent means there is no event to make room for.
  if (start.empty() || start == "NONE" || MinutesToEvent < 0) return;
  const int daily = LimitsInfo->DailyMinutes.get();
  const int before = x.MinutesLeft.get();
  // The caller's time runs out before the event, or just at it, so nothing is taken.
  if (before <= MinutesToEvent) return;
  // Raises Elapsed until the rest equals the minutes to the event. With 60 daily minutes, 50 left
  // and an event in 20, Elapsed becomes 40, MinutesLeft 20, and 30 are added to EventMinutesCut.
  x.UserInfo.Elapsed = static_cast<int16_t>(daily - MinutesToEvent);
  int left = daily - x.UserInfo.Elapsed.get();
  x.MinutesLeft = static_cast<uint16_t>(left < 0 ? 0 : left);
  RedrawStatusBar();
  // A later cut (a new security level after the logon's) adds to the first:
  // the end of the call gives back all that was taken.
  EventMinutesCut = static_cast<uint16_t>(EventMinutesCut + before - x.MinutesLeft.get());
  ResetDayTimers();
}

void WarnEventTimeCut() {
  if (EventMinutesCut == 0) return;
  InOutObj->ClrScr();
  WriteSysLog('!', ShortString("Event at ") + Exitinfo->NextEvent.StartTime.get() + ", time adjusted downwards");
  // A TIMEWARN screen replaces the built-in text and its pause.
  if (Shown("TIMEWARN")) return;
  SysLn("`A12:");
  SysLn(Prompt(38) + " " + NumToStr(MinutesToEvent) + " " + Prompt(40));
  SysLn(Prompt(39) + " " + NumToStr(MinutesToEvent) + " " + Prompt(40));
  InputObj->PressEnter(false, true);
}

void PrepareRelogon() {
  PrepareLanguageAndLimits();
  // The caller is back on line: he shows in useron.bbs again and holds his
  // one-logon claim, as after a logon.
  SetUseronLogonAccepted(true);
  // Guests are exempt, as at the logon, and a record number below 0 leaves no account to claim.
  if (RaConfig && RaConfig->CheckMultiLogon.get() && !GuestUser && Exitinfo->UserRecNo.get() >= 0)
    ClaimUserLogon(Exitinfo->UserRecNo.get());
  UpdateUseron("", kUseronNormal);
}

// True only for an accepted caller whose session is still alive. The references x and u point into
// Exitinfo, so changes made by the functions called here show up in them at once.
bool LogonUser() {
  ExitinfoRecord& x = *Exitinfo;
  UsersRecord& u = x.UserInfo;
  const ConfigRecord& c = *RaConfig;
  const bool local = !Remote();

  ShowStatusBar(StatusBarPage);
  InitNewUser(u);
  if (local) AnsiOn = true;
  SetInactivityLimit(c.InactivityTimeout.get());
  // Until an account is known the logon has its own time allowance. MinutesLeft, the daily minutes
  // and Elapsed are set together so that a recalculation in the meantime gives the same rest.
  x.MinutesLeft = c.LogonTimeLimit.get();
  LimitsInfo->DailyMinutes = c.LogonTimeLimit.get();
  u.Elapsed = 0;
  MorePromptOn = false;
  if (c.DetectTerminal.get() && !local) DetectTerminal();

  ShowStatusBar(10);
  InOutObj->ClrScr();
  ReadSysInfo(x.SysInfo);
  Sys("`A7:");
  Hooks.ResetInactivityTimer();
  DisplayFile("DUMMY");
  if (!local || !c.LocalSysopLogon.get()) DisplayFile("LOGO");
  if (SessionEnded) return false;
  MorePromptOn = false;
  WriteSysLog(' ', "");
  Sys(NormalColour());

  // The stored speed word is converted to a real rate, which the minimum-speed tests and the log
  // use.
  const uint32_t speed = FixBaudRate(x.Speed.get());
  // This refuses 300 BPS callers only within the configured hours; the test after it applies to
  // remote callers at any hour.
  if (x.Speed.get() == 300 && IsInTimeWindow(c.Slow300Start.get(), c.Slow300End.get(), false)) {
    WriteSysLog('!', ShortString("Connect speed too slow for this timewindow, user disconnected (") + NumToStr(speed) +
                         " BPS)");
    if (!Shown("NO300")) SysLn(Prompt(32));
    EndCall();
    return false;
  }
  if (!local && speed < FixBaudRate(c.MinLogonSpeed.get())) {
    WriteSysLog('!', ShortString("Connect speed too slow, user disconnected (") + NumToStr(speed) + " BPS)");
    if (!Shown("TOOSLOW")) SysLn(Prompt(31));
    EndCall();
    return false;
  }

  NewLine();
  CheckAbortKeys = false;
  SendEmsiIrq();
  SysLn(ProductVersionText);

  // Holds for the first pass only: the end of the loop clears it, so a declined sysop logon leads
  // to the name question.
  bool autoSysop = local && c.LocalSysopLogon.get();
  int32_t recNo = -1;
  int16_t elapsed = 0;
  for (;;) {
    if (SessionEnded) return false;
    // Each pass starts from a blank user, so nothing of an account refused in the pass before
    // stays in the record.
    InitNewUser(u);
    recNo = -1;
    x.UserRecNo = -1;
    if (!autoSysop) {
      AskUserName();
    } else {
      u.Name = c.SysopName.get();
      LogonPassword.clear();
    }
    if (SessionEnded) return false;
    CheckAbortKeys = true;
    NewLine();
    Sys(Prompt(320));
    // Sends the text out before the search, so the caller sees it while the user file is read.
    FlushOutBlock();

    ShortString name = TrimBlanks(u.Name.get());
    bool known = false;
    recNo = SearchUser(name);
    if (recNo < 0) {
      // The new-user level must be in place before PrepareLanguageAndLimits, which picks the
      // limits by it.
      u.Security = c.NewSecurity.get();
      u.UserLanguage = 1;
      if (!c.AllowOneWordNames.get() && name.Pos(' ') == 0) {
        NewLine();
        NewLine();
        SysLn(Prompt(227));
        // The empty name skips the whole block below and leaves known false, so the question is
        // asked again. Only names that are not in the user file come here; an existing one-word
        // account still gets in.
        name.clear();
        u.Name = "";
      }
    } else {
      ReadUser(recNo, u, true);
      x.UserRecNo = static_cast<int16_t>(recNo);
      known = true;
      const ShortString sysop = c.SysopName.get();
      // The sysop's account is refused to remote callers before a password is asked for, whether
      // the stored name or the handle matches.
      if (!local && (SameName(u.Name.get(), sysop) || SameName(u.Handle.get(), sysop)) && !c.AllowRemoteSysop.get()) {
        NewLine();
        SysLn(Prompt(33));
        NewLine();
        NewLine();
        EndCall();
        return false;
      }
    }

    if (!name.empty()) {
      const ShortString who = u.Name.get();
      WriteSysLog('>', who + " on-line at " + NumToStr(speed) + " BPS");
      const ShortString title = ShortString("Korvix - ") + who + " (node " + NumToStr(NodeNumber) + ")";
      Application.Title = title;
      Form1().Caption = title;
      PrepareLanguageAndLimits();
      // The account's elapsed minutes are set aside and put back once the caller is accepted.
      // Meanwhile MinutesLeft holds the logon allowance, not the rest of the day.
      elapsed = u.Elapsed.get();
      x.MinutesLeft = c.LogonTimeLimit.get();
      RedrawStatusBar();
      NewLine();

      if (known) {
        bool as = autoSysop;
        bool accepted = CheckUserPassword(LogonPassword, as);
        LogonPassword.clear();
        if (SessionEnded) return false;
        // Either a refusal or an automatic logon not confirmed by a password sends the loop back
        // to the name question.
        if (as || !accepted) {
          u.Name = "";
          known = false;
        }
      } else {
        LogonPassword.clear();
        WriteSysLog('!', "Name not in user file");
        // With a default language of 0 no choice is offered; the caller gets the default texts and
        // language 1.
        if (c.DefaultLanguage != 0) {
          SelectLanguage(true);
        } else {
          OpenDefaultLanguage();
          u.UserLanguage = 1;
        }
        if (SessionEnded) return false;
        known = RunNewUserProcedure();
        if (SessionEnded) return false;
        if (known) {
          // Record number and elapsed time were taken before the account existed, so both are read
          // again.
          recNo = x.UserRecNo.get();
          elapsed = u.Elapsed.get();
        }
      }
    }
    NewLine();
    autoSysop = false;
    if (known) break;
  }

  // ---- Accepted ----
  if (!local && speed < FixBaudRate(c.MinGraphicsSpeed.get())) {
    AnsiOn = false;
    AvatarOn = false;
  }
  StatusBarEnabled = true;
  RedrawStatusBar();

  // Level 0 marks a locked-out account, the level LockOutUser sets; a correct password does not
  // help.
  if (u.Security.get() == 0) {
    if (!Shown("LOCKOUT")) {
      NewLine();
      SysLn(Prompt(37));
    }
    WriteSysLog('!', "User disconnected after lockout message");
    EndCall();
    return false;
  }
  if (c.CheckMultiLogon.get() && !GuestUser) {
    // The claim and the check belong together: the claim stops a second
    // node that is past its own check, the check finds a node that holds
    // the user without a claim.
    if (!ClaimUserLogon(recNo) || IsUserOnline(u.Name.get())) {
      WriteSysLog('!', "Attempted to log on to multiple lines");
      if (!Shown("1ATATIME")) {
        NewLine();
        SysLn(Prompt(3));
        NewLine();
      }
      EndCall();
      return false;
    }
  }

  x.UserRecNo = static_cast<int16_t>(recNo);
  // Elapsed must be back before SetUserLimits, which derives the remaining time from it.
  u.Elapsed = elapsed;
  int left = static_cast<int>(LimitsInfo->DailyMinutes.get()) - elapsed;
  // SetUserLimits works this out again for limited levels but leaves it alone for unlimited ones,
  // where this value stands.
  x.MinutesLeft = static_cast<uint16_t>(left < 0 ? 0 : left);
  SetUserLimits(u.Security.get());
  PrepareExitinfo(x);
  // The day's counters start from zero for each guest. This has to come before CutTimeForEvent,
  // whose change to Elapsed it would otherwise wipe out.
  if (GuestUser) {
    u.Elapsed = 0;
    u.Uploads = 0;
    u.Downloads = 0;
    u.UploadsK = 0;
    u.DownloadsK = 0;
    u.TodayK = 0;
  }
  CutTimeForEvent();
  // Language 0 means the account has no choice stored yet.
  if (u.UserLanguage == 0) SelectLanguage(true);
  RedrawStatusBar();
  SetConsoleTitleText(ShortString("Korvix - Node #") + NumToStr(NodeNumber) + " - " + u.Name.get());
  if (SessionEnded) return false;
  WarnEventTimeCut();
  UserAge = static_cast<uint8_t>(AgeFromBirthDate(u.BirthDate.get()));
  if (IsListedInTextFile("vip.ctl", u.Name.get(), false)) DisplayFile("VIP");
  // The flag is set first so that the entry written next already counts as an accepted logon.
  SetUseronLogonAccepted(true);
  UpdateUseron("", kUseronNormal);
  // The screens shown since the last test may have ended the session, so it is checked once more.
  return !SessionEnded;
}

// Connects the logon to the session through hook tables. It has to run before the session starts a
// logon, and before limits are loaded if the event cut is to apply.
void InstallLogonParts() {
  SessionParts.LogonUser = LogonUser;
  // Every change of limits (-R, a new security level) cuts the time for a
  // coming event, as the logon does.
  LimitsHooks.CutTimeForEvent = CutTimeForEvent;
  SessionParts.PrepareRelogon = PrepareRelogon;
  SessionParts.AskSex = AskSex;
  // The hook takes only a date and a prompt; the lambda fixes the remaining arguments of
  // InputDate.
  SessionParts.InputDate = [](ShortString& date, const ShortString& prompt) {
    InputDate(date, 8, true, prompt, true, false);
  };
  SessionParts.ChangePasswordForced = [] { ChangePassword(false, true); };
  RegisterUserMenuCommands();
}

}  // namespace korvix
