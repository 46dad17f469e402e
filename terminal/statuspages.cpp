/*
 * Builds two 80-character status lines in gLines and hands them to the remote monitor's hook and
 * the console's panel. ShowStatusBar is the main path: it settles the page, sets LocalScreenRows,
 * has BuildStatusPage blank the lines and lay the page's text over them through PutStatusText,
 * then lets DrawStatusPanel paint them. Text from SetInfoPanelText replaces the first line only
 * while painting, so gLines keeps the page underneath. The key filter set by InstallStatusPageKeys
 * enters the same path, turning a bound function key into a ShowStatusBar call.
 */
#include "terminal/statuspages.h"

#include <algorithm>

#include "foundation/config.h"
#include "foundation/dates.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"

namespace korvix {

ShortString StatusLine8[2];
int StatusPanelRow = 1;
StatusBarHookTable StatusBarHooks;

namespace {

// Not yet padded to 80 here; BuildStatusPage sets that width, and DrawStatusPanel pads its own
// copies.
ShortString gLines[2] = {ShortString("Gathering information"), ShortString()};
ShortString gPanelText;
uint8_t gShownPage = kStatusBlankPage;

constexpr uint16_t kTelnetSpeed = 65529;
constexpr uint16_t kUnlimitedMinutes = 32767;

ShortString Num(int64_t v) { return NumToStr(v); }

bool ValidPage(uint8_t page) { return page >= 1 && page <= kStatusBlankPage; }

// Both places are written so that CurrentStatusPage gives the same answer with or without a
// session record.
void SetCurrentPage(uint8_t page) {
  if (Exitinfo) Exitinfo->StatusPage = page;
  StatusBarPage = page;
}

// The connect speed as page 1 shows it.
ShortString SpeedText(const ExitinfoRecord& ei) {
  uint16_t speed = ei.Speed;
  // 65529 is a marker, not a rate, so it is caught before FixBaudRate and gets no "BPS".
  if (speed == kTelnetSpeed) return "telnet";
  ShortString s = Num(FixBaudRate(speed));
  if (ei.ErrorFree && Modem) {
    s += "/";
    s += Modem->ErrorFreeTag.get();
  }
  s += " BPS";
  return s;
}

// Dates as the caller's last and first call show them (DD-Mmm-YYYY); these
// are dates of calls, so two-digit years from 80 on are 19xx.
ShortString CallDate(const ShortString& date) {
  ShortString s;
  FormatUserDate(date, 8, 1, s);
  return s;
}

ShortString Flags(uint8_t b) {
  ShortString s;
  FlagsToStr(b, s);
  return s;
}

void Page1(const ExitinfoRecord& ei) {
  const UsersRecord& u = ei.UserInfo;
  // Later calls overwrite earlier ones in the same columns. A long name and location therefore
  // lose what reaches column 60 or 70, where the paging state and the node number are laid over
  // them.
  PutStatusText(1, 24, u.Name.get() + " of " + u.Location.get() + " at " + SpeedText(ei));
  PutStatusText(70, 24, "(Node " + Num(NodeNumber) + ")");
  PutStatusText(1, 25, "Security: " + Num(u.Security));
  int32_t daily = LimitsInfo ? static_cast<int32_t>(LimitsInfo->DailyMinutes) : 0;
  // The allowance less the elapsed minutes picks the wording, not MinutesLeft: 32767 with 0
  // elapsed reads "unlimited time". Without a limits record the allowance counts as 0.
  if (daily - u.Elapsed == kUnlimitedMinutes)
    PutStatusText(18, 25, "unlimited time");
  else
    PutStatusText(18, 25, "Time: " + Num(ei.MinutesLeft) + " mins");
  if (ei.SysopNext) PutStatusText(53, 25, "(SN)");
  if (ei.IemsiSession) PutStatusText(35, 25, "(IEMSI)");
  if (AnsiOn && !RipOn) PutStatusText(42, 25, "(ANSI)");
  if (AvatarOn && !RipOn) PutStatusText(48, 25, "(AVT)");
  if (RipOn) PutStatusText(42, 25, "(RIP)");
  if (ei.WantsChat) PutStatusText(57, 25, "(Wants Chat)");
  bool available = StatusBarHooks.SysopAvailable ? StatusBarHooks.SysopAvailable() : true;
  PutStatusText(60, 24, available ? "(PAGE ON)" : "(PAGE OFF)");
}

void Page2(const ExitinfoRecord& ei) {
  const UsersRecord& u = ei.UserInfo;
  PutStatusText(1, 24, "Voice#: " + u.HomePhone.get());
  PutStatusText(26, 24, "Last Call: " + u.LastTime.get() + " on " + CallDate(u.LastDate.get()));
  PutStatusText(59, 24, "First Call:" + CallDate(u.FirstDate.get()));
  PutStatusText(1, 25, "Data #: " + u.DataPhone.get());
  PutStatusText(23, 25, "Times Called: " + Num(u.NoCalls));
  // Zero means the age is not worked out yet, so it is computed here once and kept in UserAge. The
  // clamp comes before the narrowing cast: a result of 300 becomes 255, where the bare cast would
  // wrap to 44.
  if (UserAge == 0) UserAge = static_cast<uint8_t>(std::clamp(AgeFromBirthDate(u.BirthDate.get()), 0, 255));
  PutStatusText(48, 25, "Age: " + Num(UserAge));
  PutStatusText(60, 25, "Birthdate:" + u.BirthDate.get());
}

void Page3(const ExitinfoRecord& ei) {
  const UsersRecord& u = ei.UserInfo;
  PutStatusText(1, 24, "Uploads: " + Num(u.UploadsK) + "k (" + Num(u.Uploads) + ")");
  PutStatusText(25, 24, "Downloads: " + Num(u.DownloadsK) + "k (" + Num(u.Downloads) + ")");
  PutStatusText(50, 24, "Tagged: " + Num(Hooks.TaggedKBytes()) + "k (" + Num(Hooks.TaggedCount()) + ")");
  PutStatusText(1, 25, "Flags: (A):" + Flags(u.Flags[0]) + "  (B):" + Flags(u.Flags[1]) + "  (C):" +
                           Flags(u.Flags[2]) + "  (D):" + Flags(u.Flags[3]));
}

void Page4(const ExitinfoRecord& ei) {
  PutStatusText(1, 24, "Last Caller: " + ei.SysInfo.LastCaller.get());
  PutStatusText(32, 24, "Total System Calls: " + Num(ei.SysInfo.TotalCalls));
  ShortString now;
  GetTimeStr(false, false, now);
  PutStatusText(68, 24, "(Time:" + now + ")");
  ShortString start = ei.NextEvent.StartTime.get();
  if (start == "00:00") start = "none";
  PutStatusText(46, 25, "Next Event: " + start + ", errorlevel: " + Num(ei.NextEvent.ErrorLevel));
  PutStatusText(20, 25, LocalScreenOn ? "(Local screen ON )" : "(Local screen OFF)");
}

void Page5(const ExitinfoRecord& ei) {
  const UsersRecord& u = ei.UserInfo;
  PutStatusText(1, 24, "Msgs posted    : " + Num(u.MsgsPosted));
  PutStatusText(28, 24, "Highread : " + Num(u.HighMsgRead));
  if (Language) PutStatusText(56, 24, Language->LanguageName.get());
  PutStatusText(70, 24, "Group " + Num(u.Group));
  PutStatusText(1, 25, "Credit         : " + Num(u.Credit));
  PutStatusText(28, 25, "Handle   : " + u.Handle.get());
}

void Page6(const ExitinfoRecord& ei) {
  PutStatusText(1, 24, ei.UserInfo.Comment.get());
  if (!ei.PageReason.empty())
    PutStatusText(1, 25, "Chat (" + ei.UserInfo.Name.get() + "): " + ei.PageReason.get());
}

void Page7(const ExitinfoRecord& ei) {
  if (ei.IemsiSession) {
    PutStatusText(1, 24, "Remote is using : " + ei.IemsiProgramName.get());
    PutStatusText(1, 25, ei.IemsiRequests.get());
  } else {
    PutStatusText(1, 24, "No EMSI session established.");
  }
}

// Page 9: the console's keys, from the binding table.
void Page9() {
  // Four blanks match the width of "ALT:", so both lists start in the same column. With the
  // table's present labels the lines come to 77 and 76 characters; a longer list would lose its
  // end at column 80.
  ShortString line[2] = {ShortString("ALT:"), ShortString("    ")};
  for (int i = 0; i < ConsoleKeyBindingCount; ++i) {
    const ConsoleKeyBinding& b = ConsoleKeyBindings[i];
    if (!b.Label[0]) continue;
    ShortString& l = line[b.Line == 2 ? 1 : 0];
    l += " ";
    l += b.Label;
  }
  PutStatusText(1, 24, line[0]);
  PutStatusText(1, 25, line[1]);
}

// Packs the configured colours into one attribute, so foreground 15 on background 1 gives 0x1F.
// Equal colours would make the text invisible, so they keep the default 0x70, as does a missing
// configuration. The background mask of three bits leaves the blink bit clear.
uint8_t PanelAttr() {
  uint8_t attr = 0x70;
  if (RaConfig) {
    uint8_t fg = RaConfig->StatusFg & 0x0F, bg = RaConfig->StatusBg & 0x07;
    if (fg != bg) attr = static_cast<uint8_t>(bg << 4 | fg);
  }
  return attr;
}

}  // namespace

const ShortString& StatusBarLine(int index) { return gLines[index == 1 ? 1 : 0]; }

uint8_t ShownStatusPage() { return gShownPage; }

// A page outside 1..10 in the record falls through to StatusBarPage, and if that is out of range
// too, to page 1.
uint8_t CurrentStatusPage() {
  if (Exitinfo && ValidPage(Exitinfo->StatusPage)) return Exitinfo->StatusPage;
  return ValidPage(StatusBarPage) ? StatusBarPage : 1;
}

// Overwrites characters in place and never lengthens the line, so BuildStatusPage must have sized
// it to 80 first. "abc" at column 79 stores "ab" and drops the "c"; at column 0 the "a" is dropped
// and "b" lands in column 1. Other rows are ignored.
void PutStatusText(int col, int row, const ShortString& text) {
  if (row != 24 && row != 25) return;
  ShortString& line = gLines[row - kStatusFirstRow];
  for (size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (c < 1) continue;
    if (c > kStatusLineWidth) break;
    line[static_cast<size_t>(c - 1)] = text[i];
  }
}

void BuildStatusPage(uint8_t page) {
  for (ShortString& l : gLines) {
    l.clear();
    l.resize(kStatusLineWidth, ' ');
  }
  // Pages 8 and 9 take nothing from the session record and can be built without it; any other page
  // then stays blank. Returning before PromptColorCodes is changed leaves nothing to restore.
  if (!Exitinfo && page != 9 && page != 8) return;
  // A month name from the language file comes without its colour code here.
  bool promptColors = PromptColorCodes;
  PromptColorCodes = false;
  switch (page) {
    case 1: Page1(*Exitinfo); break;
    case 2: Page2(*Exitinfo); break;
    case 3: Page3(*Exitinfo); break;
    case 4: Page4(*Exitinfo); break;
    case 5: Page5(*Exitinfo); break;
    case 6: Page6(*Exitinfo); break;
    case 7: Page7(*Exitinfo); break;
    case 8:
      PutStatusText(1, 24, StatusLine8[0]);
      PutStatusText(1, 25, StatusLine8[1]);
      break;
    case 9: Page9(); break;
    default: break;
  }
  PromptColorCodes = promptColors;
}

void ShowStatusBar(uint8_t page) {
  // Reduces the request to 1..10: 13 becomes 3, while 0, 21 or 99 take the current page.
  uint8_t asked;
  if (page >= 1 && page <= 10)
    asked = page;
  else if (page >= 11 && page <= 20)
    asked = static_cast<uint8_t>(page - 10);
  else
    asked = CurrentStatusPage();

  // The request is recorded only when the bar is enabled; otherwise the blank page is shown and
  // the current page stays as it was.
  uint8_t shown = kStatusBlankPage;
  if (StatusBarEnabled) {
    SetCurrentPage(asked);
    shown = asked;
  }
  gShownPage = shown;

  bool hidden = RaConfig && RaConfig->HideStatusBar;
  // Two of the 25 rows go to the bar. A hidden bar gives them back to the caller's screen, but its
  // page is still built, sent to the monitor and drawn on the panel.
  LocalScreenRows = (!hidden && shown != kStatusBlankPage) ? 23 : 25;

  if (StatusBarHooks.SetMinutes) StatusBarHooks.SetMinutes(Exitinfo ? Exitinfo->MinutesLeft.get() : 0);
  // Pages 9 and 10 have no tab, so the selected tab stays as it is for them.
  if (shown >= 1 && shown <= 8 && StatusBarHooks.SelectTab) StatusBarHooks.SelectTab(shown);

  // The lines must be built first, since the monitor hook and DrawStatusPanel both read gLines.
  BuildStatusPage(shown);
  if (StatusBarHooks.Monitor) StatusBarHooks.Monitor(shown, gLines[0], gLines[1]);
  DrawStatusPanel();
}

void SetInfoPanelText(const ShortString& text) {
  gPanelText = text;
  DrawStatusPanel();
}

const ShortString& InfoPanelText() { return gPanelText; }

void DrawStatusPanel() {
  TColorConsole& con = LocalConsole();
  int rows = StatusPanelRow + 1;
  // Each dimension only grows, so a panel already wider or taller keeps its size.
  if (con.PanelCols() < kStatusLineWidth || con.PanelRows() < rows)
    con.SetPanelSize(std::max(con.PanelCols(), kStatusLineWidth), std::max(con.PanelRows(), rows));
  uint8_t attr = PanelAttr();
  // Works on copies padded to the full width, so a short text such as the 21 characters of
  // "Gathering information" also blanks what stood behind it.
  ShortString first = gPanelText.empty() ? gLines[0] : gPanelText;
  first.resize(kStatusLineWidth, ' ');
  ShortString second = gLines[1];
  second.resize(kStatusLineWidth, ' ');
  con.PanelWrite(1, StatusPanelRow, attr, first.substr(0, kStatusLineWidth).view());
  con.PanelWrite(1, StatusPanelRow + 1, attr, second.substr(0, kStatusLineWidth).view());
}

// ---- Key bindings ----

const ConsoleKeyBinding ConsoleKeyBindings[] = {
    {ConsoleKeyBinding::kAlt, 'C', ConsoleAction::Chat, 0, 1, "(C)hat"},
    {ConsoleKeyBinding::kAlt, 'H', ConsoleAction::Hangup, 0, 1, "(H)angup"},
    {ConsoleKeyBinding::kAlt, 'L', ConsoleAction::Lockout, 0, 1, "(L)ockout"},
    {ConsoleKeyBinding::kAlt, 'E', ConsoleAction::EditUser, 0, 1, "(E)dit"},
    {ConsoleKeyBinding::kAlt, 'S', ConsoleAction::Security, 0, 1, "(S)ecurity"},
    {ConsoleKeyBinding::kAlt, 'G', ConsoleAction::Garbage, 0, 1, "(G)arbage"},
    {ConsoleKeyBinding::kAlt, 'O', ConsoleAction::Paging, 0, 1, "(O)Paging"},
    {ConsoleKeyBinding::kAlt, 'K', ConsoleAction::ScrollLock, 0, 1, "(K)ScrLk"},
    {ConsoleKeyBinding::kAlt, 'D', ConsoleAction::Snooping, 0, 2, "(D)Snoop"},
    {ConsoleKeyBinding::kAlt, 'P', ConsoleAction::PrinterLogging, 0, 2, "(P)rinter"},
    {ConsoleKeyBinding::kAlt, 'B', ConsoleAction::StatusBar, 0, 2, "Status(B)ar"},
    {ConsoleKeyBinding::kAlt, 'R', ConsoleAction::PrintScreen, 0, 2, "P(R)int"},
    {ConsoleKeyBinding::kAlt, 'Y', ConsoleAction::CopyScreen, 0, 2, "Cop(Y)"},
    {ConsoleKeyBinding::kExtended, scan::kPgUp, ConsoleAction::MoreTime, 0, 2, "PgUp/PgDn=Time"},
    {ConsoleKeyBinding::kExtended, scan::kPgDn, ConsoleAction::LessTime, 0, 2, ""},
    {ConsoleKeyBinding::kExtended, scan::kF1, ConsoleAction::StatusPage, 1, 2, "F1-F8=Page"},
    {ConsoleKeyBinding::kExtended, scan::kF1 + 1, ConsoleAction::StatusPage, 2, 2, ""},
    {ConsoleKeyBinding::kExtended, scan::kF1 + 2, ConsoleAction::StatusPage, 3, 2, ""},
    {ConsoleKeyBinding::kExtended, scan::kF1 + 3, ConsoleAction::StatusPage, 4, 2, ""},
    {ConsoleKeyBinding::kExtended, scan::kF1 + 4, ConsoleAction::StatusPage, 5, 2, ""},
    {ConsoleKeyBinding::kExtended, scan::kF1 + 5, ConsoleAction::StatusPage, 6, 2, ""},
    {ConsoleKeyBinding::kExtended, scan::kF1 + 6, ConsoleAction::StatusPage, 7, 2, ""},
    {ConsoleKeyBinding::kExtended, scan::kF1 + 7, ConsoleAction::StatusPage, 8, 2, ""},
};
// Counted here because the header declares the array without a size, so sizeof works only beside
// the definition.
const int ConsoleKeyBindingCount = static_cast<int>(sizeof(ConsoleKeyBindings) / sizeof(ConsoleKeyBindings[0]));

// Alt combinations arrive as extended keys too, so a letter binding is first turned into its scan
// code. A plain typed letter never matches, and neither does a code of 0.
bool BindingMatches(const ConsoleKeyBinding& b, const ConsoleKey& key) {
  if (key.kind != ConsoleKey::kExtended) return false;
  uint8_t code = b.Kind == ConsoleKeyBinding::kAlt ? scan::AltLetter(b.Code) : b.Code;
  return code != 0 && key.code == code;
}

// The first matching entry wins. The pointer refers to the constant table and stays valid for the
// whole run.
const ConsoleKeyBinding* FindConsoleKeyBinding(const ConsoleKey& key) {
  for (int i = 0; i < ConsoleKeyBindingCount; ++i)
    if (BindingMatches(ConsoleKeyBindings[i], key)) return &ConsoleKeyBindings[i];
  return nullptr;
}

// F3, for example, finds the entry with Arg 3 and shows page 3. False leaves the key to the next
// filter, also when it is bound to another action.
bool HandleStatusPageKey(const ConsoleKey& key) {
  const ConsoleKeyBinding* b = FindConsoleKeyBinding(key);
  if (!b || b->Action != ConsoleAction::StatusPage) return false;
  ShowStatusBar(b->Arg);
  return true;
}

void InstallStatusPageKeys() {
  TColorConsole& con = LocalConsole();
  // The earlier filter is copied before KeyFilter is replaced, and captured by value; a reference
  // to KeyFilter would make the new filter call itself. When there was none, unhandled keys return
  // false.
  std::function<bool(const ConsoleKey&)> next = con.KeyFilter;
  con.KeyFilter = [next](const ConsoleKey& key) { return HandleStatusPageKey(key) || (next && next(key)); };
}

}  // namespace korvix
