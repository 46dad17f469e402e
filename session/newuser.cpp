/*
 * Takes a caller with an unknown name through the questions for a user record and adds that record
 * to the user file. RunNewUserProcedure drives it: AskNewUserDetails fills Exitinfo->UserInfo in
 * place, the caller confirms the answers, the phone is checked, the NEWUSER questionnaire runs and
 * AppendUser writes the record. No record is appended before that last step. SessionEnded is
 * tested after groups of questions, so a call that ends halfway leaves by a false return.
 * Exitinfo, RaConfig and InputObj must be set before the procedure starts.
 */
#include "session/newuser.h"

#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "foundation/userfile.h"
#include "session/caller_output.h"
#include "session/iemsi.h"
#include "session/logon.h"
#include "session/usersettings.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"
#include "terminal/statuspages.h"

namespace korvix {

namespace {

// Gives a reference, so the fallback is a static empty string that outlives the call. n is not
// checked; callers pass the kEmsi constants.
const ShortString& EmsiText(int n) {
  static const ShortString kEmpty;
  return Emsi_User ? Emsi_User->Fields[n] : kEmpty;
}

// A speed of 0 marks a local session.
bool RemoteCall() { return Exitinfo->Speed.get() != 0; }

// Status page 10 is left on the screen when it is showing; from another page the bar goes to page
// 1.
void StatusPageOne() {
  if (CurrentStatusPage() != 10) ShowStatusBar(1);
}

// One yes/no question of the new-user list.
void AskAttribute(uint8_t ask, uint16_t promptNo, const char* colour, uint8_t& flags, int bit, const char* emsiWord,
                  const ShortString& emsiList, bool evenWithEmsi = false) {
  // The value 2 means ask the caller; with another value the question is left out. IEMSI data
  // suppresses the question too, unless evenWithEmsi is set.
  if (ask == 2 && (evenWithEmsi || !UseEmsiUserData())) {
    if (colour) Sys(colour);
    if (InputObj->AskYesNo(promptNo))
      SetBit(flags, bit);
    else
      ClearBit(flags, bit);
    NewLine();
  }
  // With IEMSI data the caller's list decides, whatever ask says: the bit is set or cleared by the
  // word. Without it this call changes nothing, so an answer given above stands.
  if (emsiWord) SetBitFromEmsiList(emsiWord, emsiList, flags, bit);
}

void AskPhone(bool ask, uint16_t promptNo, int emsiField, PStr<15>& phone) {
  if (!ask) return;
  if (UseEmsiUserData()) {
    // The packet's number is trimmed and cut to the 15 characters of the field. The caller is
    // asked when the result is empty or fails the check.
    ShortString p = TrimBlanks(EmsiText(emsiField)).Copy(1, 15);
    if (p.empty() || !IsPhoneNumberValid(p)) AskPhoneNumber(p, 15, promptNo);
    phone = p;
    return;
  }
  ShortString p;
  AskPhoneNumber(p, 15, promptNo);
  phone = p;
}

// The control file is looked for where data files are.
bool ListedIn(const char* ctlName, const ShortString& text) { return IsListedInTextFile(ctlName, text, false); }

}  // namespace

bool UseEmsiUserData() {
  return Exitinfo && Exitinfo->IemsiSession.get() && RaConfig && RaConfig->IemsiSkipsQuestions.get() &&
         Emsi_User != nullptr;
}

void SetBitFromEmsiList(const ShortString& word, const ShortString& list, uint8_t& flags, int bit) {
  if (!UseEmsiUserData()) return;
  // The test ignores case and finds the word at any place in the list: "ansi" is found in
  // "VT100,ANSI".
  if (UpCaseStr(list).Pos(UpCaseStr(word)) > 0)
    SetBit(flags, bit);
  else
    ClearBit(flags, bit);
}

// Fills Exitinfo->UserInfo question by question and appends nothing. It returns kNewUserStartOver
// for a name not confirmed, a refused caller or an ended session. Fields written before an early
// return keep their values.
int AskNewUserDetails() {
  ExitinfoRecord& x = *Exitinfo;
  UsersRecord& u = x.UserInfo;
  const ConfigRecord& c = *RaConfig;

  DisplayFile("NOTFOUND");
  NewLine();
  SysLn(Prompt(4));
  NewLine();
  Sys(Prompt(5));
  Lit(u.Name.get());
  SysLn(".");
  NewLine();
  if (!InputObj->AskYesNo(6) || SessionEnded) return kNewUserStartOver;

  // A security level of 0 for new users closes the system to them: the caller sees a text and the
  // call is ended.
  if (c.NewSecurity.get() == 0) {
    if (DisplayFile("Private") == kDisplayNotFound) SysLn(Prompt(7));
    Hooks.TerminateCall();
    return kNewUserStartOver;
  }
  if (ListedIn("trashcan.ctl", u.Name.get())) {
    if (DisplayFile("trashcan") == kDisplayNotFound) SysLn(ShortString("`A12:") + Prompt(8));
    WriteSysLog('!', "Name entered is unacceptable, Trashcan message given");
    Hooks.TerminateCall();
    return kNewUserStartOver;
  }

  MorePromptOn = true;
  StatusBarEnabled = true;
  StatusPageOne();
  DisplayFile("NEWUSER1");
  NewLine();
  NewLine();

  const ShortString terminal = EmsiText(kEmsiTerminal);
  const ShortString requests = EmsiText(kEmsiRequests);
  // Both speeds go through FixBaudRate, so they are compared on the same scale. A local session
  // never counts as slow.
  const bool slow = RemoteCall() && FixBaudRate(x.Speed.get()) < FixBaudRate(c.MinGraphicsSpeed.get());
  // A slow line gets ANSI switched off instead of the question. With IEMSI data AskAttribute runs
  // all the same and the terminal list decides.
  if (slow && c.NewAnsi == 2 && !UseEmsiUserData())
    ClearBit(u.Attribute, kUserAttrAnsi);
  else
    AskAttribute(c.NewAnsi, 9, nullptr, u.Attribute, kUserAttrAnsi, "ANSI", terminal);
  AskAttribute(c.NewAvatar, 11, nullptr, u.Attribute2, kUserAttr2Avatar, "AVT0", terminal);
  // A terminal that speaks AVATAR speaks ANSI as well.
  if (UseEmsiUserData() && ReadBit(u.Attribute2, kUserAttr2Avatar)) SetBit(u.Attribute, kUserAttrAnsi);
  // The answers go into the live flags here, before the remaining questions are shown.
  AnsiOn = ReadBit(u.Attribute, kUserAttrAnsi);
  AvatarOn = ReadBit(u.Attribute2, kUserAttr2Avatar);
  // This question is put with IEMSI data as well, since no word of the packet is looked up for it.
  AskAttribute(c.NewFullScreenViewer, 13, nullptr, u.Attribute2, kUserAttr2FsViewer, nullptr, ShortString(), true);
  int32_t length = 24;
  PromptNumber(length, Prompt(14), 10, 24, 66);
  u.ScreenLength = static_cast<uint16_t>(length);
  AskAttribute(c.NewPagePausing, 15, "`A14:", u.Attribute, kUserAttrPagePause, "MORE", requests);
  AskAttribute(c.NewClearScreen, 16, "`A13:", u.Attribute, kUserAttrClearScreen, "CLR", requests);
  if (SessionEnded) return kNewUserStartOver;

  if (UseEmsiUserData()) {
    u.Location = EmsiText(kEmsiLocation).Copy(1, 25);
  } else {
    ShortString loc;
    PromptString(loc, 25, Prompt(17), 1, PrintableChars(), 0, 3, false, c.ConfigByte2946.get(), 25);
    u.Location = loc;
  }
  NewLine();

  StatusPageOne();
  if (c.NewAskAddress.get()) AskAddress(true);
  if (c.NewAskSex.get()) {
    NewLine();
    AskSex();
    NewLine();
  }
  if (c.NewNoEchomailScan == 2) {
    // The question asks whether new echomail is to be included.
    if (InputObj->AskYesNo(648))
      ClearBit(u.Attribute2, kUserAttr2NoEchoScan);
    else
      SetBit(u.Attribute2, kUserAttr2NoEchoScan);
    NewLine();
  }
  AskPhone(c.NewAskHomePhone.get(), 18, kEmsiVoicePhone, u.HomePhone);
  AskPhone(c.NewAskDataPhone.get(), 19, kEmsiDataPhone, u.DataPhone);

  if (UseEmsiUserData()) {
    // An alias from the packet is used if it is free. A taken or empty one leads to the question
    // when the system asks for handles; a handle still blank after that becomes the user's name.
    ShortString alias = TrimBlanks(EmsiText(kEmsiAlias)).Copy(1, 35);
    if (!alias.empty() && IsHandleAvailable(alias))
      u.Handle = alias;
    else if (c.NewAskHandle.get())
      AskHandle();
  } else if (c.NewAskHandle.get()) {
    AskHandle();
  }
  if (TrimBlanks(u.Handle.get()).empty()) u.Handle = u.Name.get();
  if (SessionEnded) return kNewUserStartOver;

  if (c.DefaultDateFormat == 0) {
    SelectDateFormat();
    NewLine();
  }

  const ShortString dobPrompt = ShortString("`A3:") + Prompt(22) + " ";
  bool askBirthDate = c.NewAskBirthDate.get();
  if (UseEmsiUserData() && !EmsiText(kEmsiBirthDate).empty()) {
    uint16_t yy, mm, dd, h, m, s;
    // The packet gives the birth date as hexadecimal Unix seconds. A result of 5 March 1970
    // becomes the text "03-05-70", the year keeping two digits.
    UnixToLocalDate(HexStrToInt(TrimBlanks(EmsiText(kEmsiBirthDate))), yy, mm, dd, h, m, s);
    ShortString text = ZeroPadNum(mm, 2) + "-" + ZeroPadNum(dd, 2) + "-" + ZeroPadNum(yy % 100, 2);
    int py, pd, pm;
    // The text is month, day, year whatever the caller's format: it is read
    // in that layout.
    if (ParseDate(text, 2, true, py, pd, pm)) {
      // Only a date that parses is stored and cancels the question; otherwise the configured
      // setting stays in force.
      u.BirthDate = text;
      askBirthDate = false;
    }
  }
  if (askBirthDate) {
    ShortString date;
    InputDate(date, 8, false, dobPrompt, true, false);
    u.BirthDate = date;
  }
  if (SessionEnded) return kNewUserStartOver;

  // -1 stands for no password. RunNewUserProcedure tests for it before it appends the record, so
  // an old value has to go before a new password is tried.
  u.PasswordCrc = -1;
  u.PasswordText = "";
  bool fromEmsi = false;
  if (UseEmsiUserData()) {
    ShortString pw = NormalizePassword(EmsiText(kEmsiPassword));
    // 0 is the result for an acceptable password. If the packet's password is empty or refused,
    // the caller has to choose one below.
    if (!pw.empty() && CheckNewPassword(pw) == 0) {
      SetUserPassword(u, pw);
      fromEmsi = true;
    }
  }
  if (!fromEmsi) ChangePassword(true, false);
  if (SessionEnded) return kNewUserStartOver;

  UserAge = static_cast<uint8_t>(AgeFromBirthDate(u.BirthDate.get()));
  return kNewUserAnswered;
}

// Compares the home phone with phonenum.ctl and with the users on file. A hit shows a prompt and
// writes a log line, but it neither stops the procedure nor changes the record.
void CheckPhoneNumber() {
  if (!RaConfig->CheckPhoneNumbers.get()) return;
  const UsersRecord& u = Exitinfo->UserInfo;
  NewLine();
  SysLn(ShortString("`A11:") + Prompt(28));
  const ShortString phone = u.HomePhone.get();
  if (!phone.empty() && ListedIn("phonenum.ctl", phone)) {
    SysLn(ShortString("`A12:") + Prompt(29));
    WriteSysLog('!', "Entered an unacceptable Home/Voice phone number");
  }
  tFileObj* f = nullptr;
  if (OpenFileObj(f, ShortString(RaConfig->MsgBasePath.get()) + "users.bbs", sizeof(UsersRecord), kModeReadDenyNone,
                  false, false) == 0) {
    UsersRecord other;
    // The loop goes on after a match, so each user who shares the number gets a log line. An empty
    // number matches nobody, because records with an empty one are passed over.
    while (ReadFileObj(f, &other, 1) == 0) {
      if (other.HomePhone.empty() || other.HomePhone.get() != phone) continue;
      SysLn(ShortString("`A12:") + Prompt(30));
      WriteSysLog('!', (ShortString("Entered the same Home/Voice phone number as ") + other.Name.get()).Copy(1, 79));
    }
  }
  CloseFileObj(f);
}

bool RunNewUserProcedure() {
  ExitinfoRecord& x = *Exitinfo;
  // Answering no to question 27 runs the questions again on the same UserInfo. The loop is left
  // with confirmed answers or by a false return.
  for (;;) {
    if (AskNewUserDetails() == kNewUserStartOver || SessionEnded) return false;
    Sys("`A15:");
    NewLine();
    NewLine();
    if (InputObj->AskYesNo(27)) break;
    if (SessionEnded) return false;
  }
  if (SessionEnded) return false;
  NewLine();
  CheckPhoneNumber();
  DisplayFile("NEWUSER2");
  ShortString result;
  Hooks.RunQuestionnaire("NEWUSER", true, result);
  // Only a caller who is still there, with a password set, is added.
  if (SessionEnded || x.UserInfo.PasswordCrc.get() == -1) return false;
  // A negative result means that no record was added; UserRecNo is set only after a good append.
  int32_t rec = AppendUser();
  if (rec < 0) return false;
  x.UserRecNo = static_cast<int16_t>(rec);

  ShortString welcome;
  LocateDataFile("newuser.msg", welcome);
  // The welcome text is posted as a message in NoticeMsgArea once the user exists. Without
  // newuser.msg or the posting hook it is left out, and the procedure still succeeds.
  if (FileExist(welcome) && LogonMessages.PostFileAsMessage) {
    LogonMessages.PostFileAsMessage(RaConfig->NoticeMsgArea, welcome, RaConfig->SysopName.get(), x.UserInfo.Name.get(),
                                    Prompt(682), ShortString());
  }
  WriteSysLog('>', "Completed new-user procedure");
  return true;
}

}  // namespace korvix
