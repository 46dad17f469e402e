/*
 * Lets a caller ring the sysop and keeps the state that says whether this is possible now.
 * PageSysop checks the page limit, asks for a reason, marks the chat request, tests
 * IsSysopAvailable and rings; the answer leads to RunSysopChat or to a no-answer screen and the
 * offer of a message. Availability is read from the state file at each call, so a changed digit
 * counts from the next one. InstallPagingParts connects this to the menu, the questionnaires and
 * the status bar.
 */
#include "session/paging.h"

#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/fs.h"
#include "session/access.h"
#include "session/chat.h"
#include "session/logon.h"
#include "session/menu_dispatch.h"
#include "session/questionnaire_statements.h"
#include "session/windows/chat_request_window.h"
#include "session/windows/main_window.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"
#include "terminal/statuspages.h"
#include "terminal/stdout_device.h"

namespace korvix {

namespace {

// Kept in memory alone, so it starts as off in each run of the program.
bool gScrollLock = false;

// Both helpers write with system trust, so they are meant for text from the program, its
// configuration or the menu.
void Line(const ShortString& s) { StdOut.WriteLn(Trust::System, s.view()); }
void Text(const ShortString& s) { StdOut.Write(Trust::System, s.view()); }

bool Shown(const char* file) { return DisplayFile(file) != kDisplayNotFound; }

ShortString CallerName() { return Exitinfo ? Exitinfo->UserInfo.Name.get() : ShortString(); }

// The screen after a page nobody answered: the display file, else prompt 111.
void NoAnswerScreen(const char* file) {
  if (Shown(file)) return;
  StdOut.WriteLn();
  Line(ShortString("`A12:") + Prompt(111));
  InputObj->PressEnter(false, true);
}

// The caller may leave the sysop a message instead (when an area is set for
// them and the message writer is there).
void OfferMessageToSysop() {
  const uint8_t area = RaConfig->PageMsgArea;
  if (area == 0 || SessionEnded || !LogonMessages.EnterMessage) return;
  if (InputObj->AskYesNo(112)) LogonMessages.EnterMessage(area, "SysOp");
}

// The page sound: a name the menu gives, else page.wav, looked for where the
// data files are.
ShortString SoundFile(const ShortString& named) {
  // With no name given the result is PageWavFileName as it stands; a given name goes through
  // LocateDataFile.
  if (named.empty()) return PageWavFileName;
  ShortString path;
  LocateDataFile(named, path);
  return path;
}

}  // namespace

uint8_t ReadPageStat(bool createMissing) {
  const ShortString name = PageStatFileName;
  uint8_t status = 0;
  tFileObj* f = nullptr;
  if (!FileExist(name)) {
    // The new file holds "0", so the 0 returned here matches it without a read.
    if (createMissing) WritePageStat(0);
    return 0;
  }
  if (OpenFileObj(f, name, 1, kModeReadDenyNone, false, false) == 0) {
    uint8_t c = 0;
    // The status starts at 0, so a failed open, an empty file or a byte that is no digit gives 0.
    // The digit '2' gives 2.
    if (f->BlkRead(&c, 1) == 1 && c >= '0' && c <= '9') status = static_cast<uint8_t>(c - '0');
  }
  CloseFileObj(f);
  return status;
}

void WritePageStat(uint8_t status) {
  tFileObj* f = nullptr;
  if (OpenFileObj(f, PageStatFileName, 1, kModeWriteDenyNone, true, false) == 0) {
    // % 10 keeps the state to one digit: 12 is stored as '2'. Truncating before the write removes
    // longer old contents.
    uint8_t c = static_cast<uint8_t>('0' + status % 10);
    FsTruncate(f->Handle, 0);
    f->Seek(0);
    f->BlkWrite(&c, 1);
  }
  CloseFileObj(f);
}

bool IsSysopAvailable() {
  switch (ReadPageStat()) {
    case 2: return false;
    case 1: {
      if (!RaConfig) return false;
      // The hours are kept per day of the week, and today's index picks the window.
      int day = GetDayOfWeek();
      return IsInTimeWindow(RaConfig->PageStart[day].get(), RaConfig->PageEnd[day].get(), false);
    }
    default: return true;
  }
}

bool IsScrollLockOn() { return gScrollLock; }

void SetScrollLock(bool on) {
  gScrollLock = on;
  RedrawMainWindow();
}

void PageSysop(const ShortString& optionsIn) {
  if (!Exitinfo || !RaConfig) return;
  ExitinfoRecord& x = *Exitinfo;
  const ConfigRecord& c = *RaConfig;
  // The count is compared before this page adds to it: with MaxPages at 3, counts 0 to 2 pass and
  // a fourth page is refused.
  if (x.PageCount.get() >= c.MaxPages.get()) {
    if (!Shown("MAXPAGE")) {
      StdOut.WriteLn();
      Line(ShortString("`A12:") + Prompt(108) + " " + NumToStr(c.MaxPages.get()) + " " + Prompt(109));
      InputObj->PressEnter(false, true);
    }
    return;
  }
  ShortString options = optionsIn;
  // "/P=" and its value are taken out of options here, so the caller later sees just the rest.
  ShortString named = UpCaseStr(options).Pos("/P=") > 0 ? GetOptionValue("/P=", options, true) : ShortString();
  const ShortString sound = SoundFile(TrimBlanks(named));
  options = TrimBlanks(options);

  ShortString reason;
  if (c.AskPageReason) {
    InOutObj->ClrScr();
    Line(ShortString("`A12:") + CenterJustify(Prompt(110), 79, false));
    StdOut.WriteLn();
    ShortString field = ShortString("`A14:`X3:");
    field.push_back(c.LeftBracket);
    field += DupChar('-', 75);
    field.push_back(c.RightBracket);
    Text(field);
    Text("`X4:");
    InputString(reason, 80, 75, false, false, false, false, PrintableChars());
    StdOut.WriteLn();
    x.PageReason = reason;
    // An empty reason drops the page before it is counted, logged or marked on the status line.
    if (SessionEnded || TrimBlanks(reason).empty()) return;
  }

  // The request is marked before the availability test, so a page outside the hours still shows
  // the sysop that a chat is wanted. Such a page does not raise PageCount.
  x.WantsChat = true;
  SetWantChatTrayIcon(true, CallerName() + " wants to chat");
  ShowStatusBar(kStatusShowCurrent);

  if (!IsSysopAvailable()) {
    WriteSysLog('>', "Sysop paged (outside paging hours)");
    if (!Shown("NOTAVAIL")) {
      Line("`A12:");
      Line(Prompt(107));
      int day = GetDayOfWeek();
      Line(c.PageStart[day].get() + " - " + c.PageEnd[day].get());
      InputObj->PressEnter(false, true);
    }
    OfferMessageToSysop();
    return;
  }

  if (!reason.empty()) WriteSysLog('>', ShortString("Page reason : ") + reason);
  StdOut.WriteLn();
  StdOut.WriteLn();
  Line(ShortString("`A10:") + options);
  // The text is sent out before the ring window holds the session up.
  FlushOutBlock();
  x.PageCount = static_cast<uint16_t>(x.PageCount.get() + 1);

  uint8_t answer = 0;
  // The state is read once more. If paging was switched off meanwhile, answer stays 0 and the page
  // ends as not answered.
  if (IsSysopAvailable()) {
    // PageSeconds becomes milliseconds: 30 gives 30000. The answer is raised to upper case, so 'c'
    // starts a chat as 'C' does.
    answer = UpCaseChar(RingChatRequest(ShortString("Page request - ") + CallerName(),
                                        static_cast<uint32_t>(c.PageSeconds.get()) * 1000, sound));
    ShowStatusBar(kStatusShowCurrent);
  }
  if (SessionEnded) return;
  if (answer == 'C') {
    WriteSysLog('>', "Sysop paged (chatted with user)");
    // The request is withdrawn before the chat starts, so the status line no longer shows it while
    // the two are talking.
    x.WantsChat = false;
    SetWantChatTrayIcon(false, "");
    ShowStatusBar(kStatusShowCurrent);
    RunSysopChat();
    return;
  }
  if (answer == 'A') {
    WriteSysLog('>', "Sysop paged (aborted at local console)");
    NoAnswerScreen("PAGEABRT");
  } else {
    WriteSysLog('>', "Sysop paged (no response)");
    NoAnswerScreen("PAGED");
  }
  // The request stays on the status line until a chat takes place.
  OfferMessageToSysop();
}

void InstallPagingParts() {
  RegisterMenuCommand(11, [](MenuCommandCall& call) -> uint8_t {
    PageSysop(call.Options);
    return 0;
  });
  QuestionnaireSessionHooks.IsSysopAvailable = IsSysopAvailable;
  QuestionnaireSessionHooks.IsScrollLockOn = IsScrollLockOn;
  StatusBarHooks.SysopAvailable = IsSysopAvailable;
}

}  // namespace korvix
