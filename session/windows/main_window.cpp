/*
 * Turns the sysop's keys, end signals and a one-shot timer into calls on the single form gForm,
 * and draws the key bar below the caller's screen. FilterKey queues the actions, PumpEvents runs
 * them, and the handlers change shared switches such as SessionEnded and set gRedraw, so that
 * Present lays the panel out again. Run fires Timer1Timer, which carries out the whole call before
 * it returns, so handlers may run nested in the call and in each other. CreateMainWindow must come
 * before StartCallTimer, because it replaces gForm and with it the timer's state.
 */
#include "session/windows/main_window.h"

#include <cstdlib>
#include <deque>
#include <memory>

#include "comms/comobject.h"
#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/dosfile.h"
#include "foundation/errors.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/clock.h"
#include "platform/console_title.h"
#include "platform/cp437.h"
#include "platform/end_signals.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/ini_file.h"
#include "platform/signals.h"
#include "platform/tty_console.h"
#include "session/application.h"
#include "session/call.h"
#include "session/endcall.h"
#include "session/limits.h"
#include "session/paging.h"
#include "session/sessioncheck.h"
#include "session/windows/error_window.h"
#include "session/windows/modal_form.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "terminal/stdout_device.h"

namespace korvix {

TApplication Application;
MainWindowHookTable MainWindowHooks;

namespace {

TForm1 gForm;
bool gHeadless = true;
// Set between HideMainWindow and ShowMainWindow. It is kept apart from gHeadless, so that a window
// hidden for a while still counts as one on the terminal.
bool gHidden = false;
bool gRedraw = true;
bool gOverlayShown = false;
bool gCloseRequested = false;
bool gClosing = false;
// While this is set, SpinEdit1Change returns at once, so minutes filled in by the program are not
// taken for a change by the sysop.
bool gSpinUpdating = false;
bool gTrayIconActive = false;
ShortString gTrayIconHint;
uint32_t gEndSignals = 0;
// Actions chosen by key but not yet run. The pointers are those FindConsoleKeyBinding returned, so
// the bindings must stay in place until PumpEvents has taken them.
std::deque<const ConsoleKeyBinding*> gPendingActions;
TErrorForm gErrorForm;

constexpr const char* kSettingsSection = "Korvix_Window_Settings";
constexpr int kPanelWithStatus = 6;
constexpr int kPanelKeysOnly = 3;
constexpr uint8_t kBarAttr = 0x70;
constexpr uint8_t kBarKeyAttr = 0x74;
constexpr uint8_t kBarOffAttr = 0x78;
constexpr uint8_t kTabAttr = 0x30;
constexpr uint8_t kTabSelAttr = 0x1F;
constexpr uint8_t kTrayAttr = 0x4F;  // white on red

bool HeadlessAskedFor() {
  std::string v = EnvLookup("KORVIX_HEADLESS");
  return !v.empty() && v != "0";
}

// Returns 0 for an action without an Alt binding; BarRow::Item then leaves the item out.
uint8_t KeyLetterOf(ConsoleAction action) {
  for (int i = 0; i < ConsoleKeyBindingCount; ++i)
    if (ConsoleKeyBindings[i].Action == action && ConsoleKeyBindings[i].Kind == ConsoleKeyBinding::kAlt)
      return ConsoleKeyBindings[i].Code;
  return 0;
}

// The paging state as the bar names it (a state that is none of the three
// lets the sysop be paged at any hour).
const char* PagingName(uint8_t state) {
  switch (state) {
    case 1: return "hours";
    case 2: return "off";
    default: return "on";
  }
}

// One row of the bar: "Alt+" and then the items, each its key letter (in
// the key colour) and its label; greyed when the button is disabled.
class BarRow {
 public:
  explicit BarRow(int row) : row_(row) {
    TColorConsole& con = LocalConsole();
    for (int x = 1; x <= con.PanelCols(); ++x) con.PanelPut(x, row_, kBarAttr, ' ');
    con.PanelWrite(1, row_, kBarAttr, "Alt+");
  }
  // The letter stands at x_, a blank after it and the label from x_ + 2. "Chat" at column 6 fills
  // 8 to 11, and the next item starts at 13. An item that would pass the right edge is dropped
  // without moving x_, so a shorter one after it can still take the place.
  void Item(uint8_t letter, const ShortString& label, bool enabled) {
    TColorConsole& con = LocalConsole();
    if (!letter || x_ + 2 + static_cast<int>(label.size()) - 1 > con.PanelCols()) return;
    con.PanelPut(x_, row_, enabled ? kBarKeyAttr : kBarOffAttr, letter);
    con.PanelWrite(x_ + 2, row_, enabled ? kBarAttr : kBarOffAttr, label.view());
    x_ += 2 + static_cast<int>(label.size()) + 1;
  }
  void Button(ConsoleAction action, const ShortString& label, bool enabled = true) {
    Item(KeyLetterOf(action), label, enabled);
  }
  void Box(ConsoleAction action, const char* label, bool checked) {
    Item(KeyLetterOf(action), ShortString(checked ? "[x]" : "[ ]") + label, true);
  }

 private:
  int row_;
  // "Alt+" fills columns 1 to 4 and column 5 stays blank.
  int x_ = 6;
};

void DrawBar() {
  TColorConsole& con = LocalConsole();
  const TForm1& f = gForm;
  // With the status bar on, rows 1 and 2 hold the status lines and row 3 the tabs, so the three
  // key rows are 4 to 6; otherwise they are 1 to 3. This must agree with kPanelWithStatus and
  // kPanelKeysOnly.
  const int firstKeyRow = f.StatusbarChecked ? 4 : 1;
  if (f.StatusbarChecked) {
    // Row 3: the page tabs and the caller's minutes.
    for (int x = 1; x <= con.PanelCols(); ++x) con.PanelPut(x, 3, kTabAttr, ' ');
    // Each tab is 8 characters wide, so the eight fill columns 1 to 64. The minutes are set
    // against the right edge: 13 characters on 80 columns start at 68.
    int x = 1;
    for (int t = 0; t < 8; ++t) {
      ShortString tab = ShortString(" Page ") + NumToStr(t + 1) + " ";
      con.PanelWrite(x, 3, t == f.SelectedTab ? kTabSelAttr : kTabAttr, tab.view());
      x += static_cast<int>(tab.size());
    }
    ShortString minutes = ShortString("Minutes ") + ZeroPadNum(f.MinutesField, 5);
    con.PanelWrite(con.PanelCols() - static_cast<int>(minutes.size()) + 1, 3, kTabSelAttr, minutes.view());
  }
  BarRow a(firstKeyRow);
  a.Button(ConsoleAction::Chat, "Chat", f.ChatEnabled);
  a.Button(ConsoleAction::Hangup, "Hangup", f.HangupEnabled);
  a.Button(ConsoleAction::Lockout, "Lockout", f.LockoutEnabled);
  a.Button(ConsoleAction::EditUser, "Edituser", f.EditUserEnabled);
  a.Button(ConsoleAction::Security, "Security");
  a.Button(ConsoleAction::Paging, ShortString("Paging:") + PagingName(ReadPageStat(false)));
  a.Button(ConsoleAction::Garbage, "Garbage");
  BarRow b(firstKeyRow + 1);
  b.Button(ConsoleAction::PrintScreen, "Print");
  b.Button(ConsoleAction::CopyScreen, "Copy");
  // The boxes show the switches themselves, so one set on the command line
  // after the window was made shows too.
  b.Box(ConsoleAction::Snooping, "Snooping", LocalScreenOn);
  b.Box(ConsoleAction::PrinterLogging, "Printer logging", PrinterLogOn);
  b.Box(ConsoleAction::StatusBar, "Statusbar", f.StatusbarChecked);
  b.Item(kCloseWindowLetter, "Close", true);
  BarRow c(firstKeyRow + 2);
  c.Box(ConsoleAction::ScrollLock, "ScrLk", IsScrollLockOn());
  if (gTrayIconActive) {
    // With the hint cut to 60 characters the mark is at most 62 wide and starts no further left
    // than column 19, clear of the Scroll Lock box, which ends at 15.
    ShortString mark = ShortString(" ") + gTrayIconHint.Copy(1, 60) + " ";
    con.PanelWrite(con.PanelCols() - static_cast<int>(mark.size()) + 1, firstKeyRow + 2, kTrayAttr, mark.view());
  }
}

// Sizes the panel before anything is drawn into it, and only when the size differs. With the
// status bar off, StatusPanelRow is put at 100, outside the three rows that remain.
void LayOutPanel() {
  TColorConsole& con = LocalConsole();
  int rows = gForm.StatusbarChecked ? kPanelWithStatus : kPanelKeysOnly;
  if (con.PanelRows() != rows || con.PanelCols() != 80) con.SetPanelSize(80, rows);
  StatusPanelRow = gForm.StatusbarChecked ? 1 : 100;
  if (gForm.StatusbarChecked) DrawStatusPanel();
  DrawBar();
}

void Present() {
  TColorConsole& con = LocalConsole();
  // Leaves before gRedraw is cleared, so a redraw asked for while the window is hidden is still
  // due when it is shown again.
  if (gHidden) return;
  if (gRedraw) {
    gRedraw = false;
    LayOutPanel();
  }
  if (!TopModalForm()) {
    if (gOverlayShown) {
      gOverlayShown = false;
      // The window over the screen is gone: everything is shown again.
      ConsoleCell c = con.PanelCell(1, 1);
      con.PanelPut(1, 1, c.Attr, c.Ch);
    }
    con.Present();
    return;
  }
  // The modal form is drawn over a copy of the cells. The caller's screen itself stays untouched
  // and can go on changing below the form, and it needs no restoring when the form closes.
  std::vector<ConsoleCell> cells(con.Cells(), con.Cells() + static_cast<size_t>(con.Cols()) * con.Rows());
  DrawModalOverlay(cells, con.Cols(), con.Rows());
  std::vector<ConsoleCell> panel;
  for (int y = 1; y <= con.PanelRows(); ++y)
    for (int x = 1; x <= con.PanelCols(); ++x) panel.push_back(con.PanelCell(x, y));
  // The frame only points into the local vectors, so its cells and panel are valid no longer than
  // this function runs.
  ConsoleFrame f;
  f.cells = cells.data();
  f.cols = con.Cols();
  f.rows = con.Rows();
  f.cursorX = con.CursorX();
  f.cursorY = con.CursorY();
  f.panel = panel.data();
  f.panelCols = con.PanelCols();
  f.panelRows = con.PanelRows();
  con.Backend().Present(f);
  gOverlayShown = true;
}

// Returns true when the key was used here. The order matters: a resize is handled even under a
// modal form, and an open form takes every other key, so neither the close key nor a button can
// act behind it. Buttons are queued and not run here, because this is called from within the
// console's input polling; PumpEvents runs them once polling is done.
bool FilterKey(const ConsoleKey& key) {
  if (key.kind == ConsoleKey::kResize) {
    gRedraw = true;
    return true;
  }
  if (ModalForm* m = TopModalForm()) {
    m->OnKey(key);
    return true;
  }
  if (key.kind == ConsoleKey::kExtended && key.code == scan::AltLetter(kCloseWindowLetter)) {
    gCloseRequested = true;
    return true;
  }
  if (const ConsoleKeyBinding* b = FindConsoleKeyBinding(key)) {
    gPendingActions.push_back(b);
    return true;
  }
  return false;
}

void InstallWindowHooks() {
  TColorConsole& con = LocalConsole();
  con.KeyFilter = FilterKey;
  StatusBarHooks.SetMinutes = [](uint16_t m) {
    gSpinUpdating = true;
    gForm.MinutesField = m;
    gSpinUpdating = false;
    gRedraw = true;
  };
  StatusBarHooks.SelectTab = [](uint8_t page) {
    // Pages count from 1 and tabs from 0, so page 3 selects tab 2. A page outside 1 to 8 has no
    // tab and leaves the selection as it was.
    if (page >= 1 && page <= 8) gForm.SelectedTab = static_cast<uint8_t>(page - 1);
    gRedraw = true;
  };
  StatusBarHooks.SysopAvailable = IsSysopAvailable;
}

// Used at the start and again by ShowMainWindow, so everything that depends on the kind of
// back-end is set for both outcomes. A window that was on the terminal may therefore come back
// headless.
void ChooseBackend() {
  std::string why;
  std::unique_ptr<ConsoleBackend> backend;
  if (!HeadlessAskedFor()) backend = CreateConsoleBackend(ConsoleMode::kTerminal, ComHandle, &why);
  // Has to be worked out before the next line, which moves the back-end away and leaves the
  // pointer null.
  gHeadless = !backend || std::string_view(backend->Name()) != "terminal";
  LocalConsole().SetBackend(std::move(backend));
  EnableTerminalTitle(!gHeadless);
  SetFatalErrorWindow(gHeadless ? nullptr : &gErrorForm);
  RuntimeErrorCleanup = gHeadless ? nullptr : RestoreTtyFromSignal;
  gRedraw = true;
}

void LoadSettings(IniFile& ini) { ini.Load(WindowSettingsPath()); }

}  // namespace

TForm1& Form1() { return gForm; }

// ---------------------------------------------------------------------------
// The application

void TApplication::Terminate() {
  // Run ends its loop on this flag, after the step in progress has returned. The console is told
  // as well.
  Terminated = true;
  LocalConsole().SetTerminating(true);
}

void TApplication::ProcessMessages() { PumpEvents(0); }

void TApplication::Run() {
  while (!Terminated) {
    // The one-shot timer starts the call as soon as the messages already
    // waiting are handled: any wait would only delay the caller.
    PumpEvents(gForm.Timer1Enabled ? 0 : 10);
    if (gForm.Timer1Enabled) gForm.Timer1Timer();
  }
}

// ---------------------------------------------------------------------------
// The window

void TForm1::FormCreate() {
  PrinterLoggingChecked = PrinterLogOn;
  SnoopingChecked = LocalScreenOn;
  StatusbarChecked = true;
  Caption = Application.Title;
  Timer1Enabled = false;
  gRedraw = true;
}

// Returns true only when the sysop said yes. gClosing turns away a second request while the
// question is still open. The hangup comes first, so that SessionEnded is set and the buttons are
// off before the application is told to end.
bool TForm1::FormClose() {
  if (gClosing) return false;
  gClosing = true;
  bool yes = AskYesNoWindow("Korvix", "Are you sure you want to terminate?");
  gClosing = false;
  if (!yes) return false;
  HangupButtonClick();
  Application.Terminate();
  return true;
}

void TForm1::CheckBox2Click(bool checked) {
  PrinterLoggingChecked = checked;
  PrinterLogOn = checked;
  if (!checked) ClosePrinterLog();
  gRedraw = true;
}

void TForm1::CheckBox3Click(bool checked) {
  SnoopingChecked = checked;
  // The switch is set before the screen is touched, so RefreshScreen already runs with the local
  // screen on. Turning it off blanks the local screen in attribute 7.
  LocalScreenOn = checked;
  if (!checked) {
    TColorConsole& con = LocalConsole();
    con.SetTextAttr(7);
    con.ClrScr();
  } else {
    RefreshScreen(true);
  }
  gRedraw = true;
}

void TForm1::StatusbarBoxClick(bool checked) {
  StatusbarChecked = checked;
  gRedraw = true;
}

void TForm1::TabSet1Change(int newTab) {
  if (newTab < 0 || newTab > 7) return;
  SelectedTab = static_cast<uint8_t>(newTab);
  ShowStatusBar(static_cast<uint8_t>(newTab + 1));
  gRedraw = true;
}

// Limits the value to 0 to 32000 and passes on the difference from the time the caller has, not
// the value itself: with 30 minutes left, 45 becomes +15. Without a loaded Exitinfo there is no
// time to change, and the field stays as it is.
void TForm1::SpinEdit1Change(int newValue) {
  if (gSpinUpdating || !Exitinfo) return;
  if (newValue < 0) newValue = 0;
  if (newValue > 32000) newValue = 32000;
  MinutesField = static_cast<uint16_t>(newValue);
  int diff = newValue - static_cast<int>(Exitinfo->MinutesLeft.get());
  if (diff != 0) AdjustTimeLeftNow(diff, false);
  ShowStatusBar(11);
  gRedraw = true;
}

void TForm1::PrintButtonClick() {
  if (LocalConsole().PrintScreen() == PrintResult::kFailed) MessageWindow("Print", "Error occured while printing");
}

void TForm1::CopyButtonClick() { LocalConsole().CopyToClipboard(); }

void TForm1::ChatButtonClick() {
  if (!ChatEnabled) return;
  // The chat key is off while the chat runs. The chat's own waits can pump events, and a second
  // press would otherwise start a chat inside the chat.
  ChatEnabled = false;
  gRedraw = true;
  bool running = MainWindowHooks.ChatRunning && MainWindowHooks.ChatRunning();
  if (!running && MainWindowHooks.RunSysopChat) MainWindowHooks.RunSysopChat();
  ChatEnabled = true;
  gRedraw = true;
}

// Does no more than set flags: the running call ends when it next looks at SessionEnded. FormClose
// and an end signal come through here too, so it does not ask whether the button is enabled;
// RunAction checks that for the key.
void TForm1::HangupButtonClick() {
  HangupEnabled = ChatEnabled = LockoutEnabled = EditUserEnabled = false;
  SessionEnded = true;
  gRedraw = true;
}

void TForm1::LockoutButtonClick() {
  if (!LockoutEnabled) return;
  // Switched off before the hook runs, so a key handled during the lockout cannot start it again
  // or open the editor.
  HangupEnabled = ChatEnabled = LockoutEnabled = EditUserEnabled = false;
  gRedraw = true;
  if (MainWindowHooks.LockOutUser) MainWindowHooks.LockOutUser();
}

namespace {
// A new level brings the limits of that level (minutes and kilobytes).
void ApplySecurityLevel(uint16_t before) {
  // Reads the level from Exitinfo, so the new one must be stored there before the call. An
  // unchanged level is left alone, since setting its limits again would undo the caller's present
  // ones.
  const uint16_t level = Exitinfo->UserInfo.Security.get();
  if (level != before) SetUserLimits(level);
}
}  // namespace

void TForm1::EditUserButtonClick() {
  if (!EditUserEnabled || !Exitinfo) return;
  // The editor works on copies, and the results are put in place in a fixed order: the record, the
  // limits of a new level, then the minutes. Minutes the sysop changed thus win over those of the
  // level: going from 30 to 50 along with a new level ends with SetTimeLeft(50), while minutes
  // left at 30 let the level's limits stand.
  UsersRecord user = Exitinfo->UserInfo;
  const uint16_t level = user.Security.get();
  const uint16_t given = Exitinfo->MinutesLeft.get();
  uint16_t minutes = given;
  if (MainWindowHooks.EditUser) MainWindowHooks.EditUser(user, minutes);
  Exitinfo->UserInfo = user;
  ApplySecurityLevel(level);
  if (minutes != given) SetTimeLeft(minutes);
  gSpinUpdating = true;
  MinutesField = Exitinfo->MinutesLeft.get();
  gSpinUpdating = false;
  ShowStatusBar(11);
  gRedraw = true;
}

void TForm1::SecurityButtonClick() {
  if (!Exitinfo) return;
  const uint16_t level = Exitinfo->UserInfo.Security.get();
  // Without a hook the chosen level stays the present one, and ApplySecurityLevel then changes
  // nothing.
  uint16_t chosen = level;
  if (MainWindowHooks.AskSecurityLevel) chosen = MainWindowHooks.AskSecurityLevel(level);
  Exitinfo->UserInfo.Security = chosen;
  ApplySecurityLevel(level);
  gSpinUpdating = true;
  MinutesField = Exitinfo->MinutesLeft.get();
  gSpinUpdating = false;
  ShowStatusBar(11);
  gRedraw = true;
}

void TForm1::GarbageButtonClick() { SendGarbage(); }

void TForm1::PagingItemClick(uint8_t state) {
  if (state < 1 || state > 3) return;
  WritePageStat(state);
  ShowStatusBar(kStatusShowCurrent);
  gRedraw = true;
}

namespace {
class PagingForm final : public ModalForm {
 public:
  std::vector<ShortString> Lines() override {
    // Read again for each drawing, so the mark follows the stored state even if it changes while
    // the form is open.
    uint8_t s = ReadPageStat();
    return {"Paging", "", ShortString(s == 1 ? "(*)" : "( )") + " 1  Paging hours",
            ShortString(s == 2 ? "(*)" : "( )") + " 2  Paging off", ShortString(s == 3 ? "(*)" : "( )") + " 3  Paging on",
            "", "1-3 choose, Esc closes"};
  }
  bool OnKey(const ConsoleKey& key) override {
    if (key.kind != ConsoleKey::kChar) return true;
    if (key.code >= '1' && key.code <= '3') {
      gForm.PagingItemClick(static_cast<uint8_t>(key.code - '0'));
      Close();
    } else if (key.code == 27 || key.code == 13) {
      Close();
    }
    return true;
  }
};
}  // namespace

void TForm1::ScrollLockClick() { SetScrollLock(!IsScrollLockOn()); }

void TForm1::PagingButtonClick() {
  PagingForm f;
  f.ShowModal();
}

// Starts the call at most once for each StartCallTimer: the timer is switched off first, and Tag
// stops a second start. Run pumps events just before this, so a signal or a close may already have
// ended the session; the application then ends without a call.
void TForm1::Timer1Timer() {
  Timer1Enabled = false;
  ResetInactivityTimer();
  if (Tag != 0) return;
  if (SessionEnded || Application.Terminated) {
    Application.Terminate();
    return;
  }
  Tag = 1;
  if (Exitinfo) {
    gSpinUpdating = true;
    MinutesField = Exitinfo->MinutesLeft.get();
    gSpinUpdating = false;
  }
  try {
    PrepareCall();
    // PrepareCall may itself end the session or the application, so both flags are checked before
    // the session is run.
    if (!Application.Terminated && !SessionEnded) RunSession();
  } catch (const ProgramHalt&) {
    // A ProgramHalt is the program's own way out and must travel on; its handler stands first so
    // that the general one below does not report it as an error.
    throw;
  } catch (const std::exception& e) {
    NewHandleException(e);
  }
  Application.Terminate();
}

// Reports to the caller's output and to the log before halting, since nothing is expected to run
// after HaltWithErrorLevel. The address in the message is fixed text and says nothing about where
// the error arose.
void TForm1::NewHandleException(const std::exception& e) {
  ShortString msg = ShortString("Invalid exception: \r\n\"") + e.what() + "\" at address 00000000.\r\nProgram terminated";
  StdOut.WriteLn();
  StdOut.WriteLn(Trust::Literal, msg.view());
  // One log line: the line breaks of the message become blanks.
  ShortString logLine = msg;
  for (size_t i = 0; i < logLine.size(); ++i)
    if (logLine[i] == '\r' || logLine[i] == '\n') logLine[i] = ' ';
  WriteSysLog('!', CollapseBlanks(logLine));
  HaltWithErrorLevel();
}

void TForm1::RunAction(const ConsoleKeyBinding& b) {
  switch (b.Action) {
    case ConsoleAction::Chat: ChatButtonClick(); break;
    case ConsoleAction::Hangup:
      if (HangupEnabled) HangupButtonClick();
      break;
    case ConsoleAction::Lockout: LockoutButtonClick(); break;
    case ConsoleAction::EditUser: EditUserButtonClick(); break;
    case ConsoleAction::Security: SecurityButtonClick(); break;
    case ConsoleAction::Garbage: GarbageButtonClick(); break;
    case ConsoleAction::Paging: PagingButtonClick(); break;
    // The switches LocalScreenOn and PrinterLogOn are turned over, not the form's copies, because
    // they can change without a click and the bar shows them too.
    case ConsoleAction::Snooping: CheckBox3Click(!LocalScreenOn); break;
    case ConsoleAction::PrinterLogging: CheckBox2Click(!PrinterLogOn); break;
    case ConsoleAction::StatusBar: StatusbarBoxClick(!StatusbarChecked); break;
    case ConsoleAction::PrintScreen: PrintButtonClick(); break;
    case ConsoleAction::CopyScreen: CopyButtonClick(); break;
    // The sum is an int, so a step up from 32000 arrives as 32001 and is cut back there.
    case ConsoleAction::MoreTime: SpinEdit1Change(MinutesField + 1); break;
    case ConsoleAction::LessTime: SpinEdit1Change(MinutesField > 0 ? MinutesField - 1 : 0); break;
    case ConsoleAction::ScrollLock: ScrollLockClick(); break;
    case ConsoleAction::StatusPage: TabSet1Change(b.Arg - 1); break;
  }
}

// ---------------------------------------------------------------------------

void PumpEvents(uint32_t maxMs) {
  if (maxMs > kKeyWaitMs) maxMs = kKeyWaitMs;
  TColorConsole& con = LocalConsole();
  if (int sig = TakeEndSignal()) {
    // The window is closed from outside: the call ends the normal way.
    ++gEndSignals;
    WriteSysLog('!', ShortString("Signal ") + NumToStr(sig) + " received, closing");
    gForm.HangupButtonClick();
    Application.Terminate();
  }
  con.PollInput();
  while (!gPendingActions.empty()) {
    const ConsoleKeyBinding* b = gPendingActions.front();
    // Taken off the queue before it runs, because an action such as the chat can pump events
    // itself, and that inner round would run the same entry again. The close request below is
    // cleared first for the same reason.
    gPendingActions.pop_front();
    gForm.RunAction(*b);
  }
  if (gCloseRequested) {
    gCloseRequested = false;
    gForm.FormClose();
  }
  Present();
  if (maxMs > 0) {
    // One wait watches the caller's line and the sysop's keyboard.
    if (ComPortObj)
      ComPortObj->WaitForActivity(static_cast<int>(maxMs), con.Backend().InputDescriptor());
    else
      con.Backend().WaitForInput(maxMs);
    // Buttons pressed during the wait are only queued here and run in the next round; keys for an
    // open modal form reach it at once.
    con.PollInput();
  }
}

void CreateMainWindow() {
  InstallEndSignalHandlers();
  TColorConsole& con = LocalConsole();
  con.Reset();
  ChooseBackend();
  InstallWindowHooks();
  // A fresh form drops what an earlier window left behind. FormCreate then takes the printer and
  // snooping boxes from the switches, so switches set before this are kept.
  gForm = TForm1{};
  gForm.FormCreate();
  ConsoleTitleHook = [](const ShortString& title) { SetTerminalTitle(Cp437ToUtf8(title.view())); };
}

void CreateMainWindowForTest(std::unique_ptr<ConsoleBackend> backend) {
  TColorConsole& con = LocalConsole();
  con.Reset();
  // Anything not named "headless" counts as a terminal here, so a memory back-end is drawn to. The
  // queue, the close request and the application's flags are cleared as well, so one test does not
  // affect the next.
  gHeadless = !backend || std::string_view(backend->Name()) == "headless";
  con.SetBackend(std::move(backend));
  InstallWindowHooks();
  gForm = TForm1{};
  gForm.FormCreate();
  gRedraw = true;
  gPendingActions.clear();
  gCloseRequested = false;
  Application = TApplication{};
}

void SaveWindowSettings() {
  IniFile ini;
  // The file is loaded first so that entries not set here survive, and the copy tells later
  // whether anything changed. If the terminal gives no size, the stored width and height stay.
  LoadSettings(ini);
  const IniFile loaded = ini;
  int cols = 0, rows = 0;
  bool haveSize = LocalConsole().TerminalSize(cols, rows);
  ini.Set(kSettingsSection, "State", gHeadless ? "Headless" : "Normal");
  if (haveSize) {
    ini.Set(kSettingsSection, "Width", std::to_string(cols));
    ini.Set(kSettingsSection, "Height", std::to_string(rows));
  }
  ini.Set(kSettingsSection, "ActiveControl", "ColorConsole1");
  ini.Set(kSettingsSection, "Font", ini.Get(kSettingsSection, "Font", "Terminal"));
  // Written only when something changed: every rewrite makes a new file in
  // the system directory, which the other nodes then have to read again.
  if (!(ini == loaded)) ini.Save(WindowSettingsPath());
}

void DestroyMainWindow() {
  // The title is cleared first, while titles are still switched on and the terminal is still held.
  SetTerminalTitle("");
  LocalConsole().KeyFilter = nullptr;
  LocalConsole().SetBackend(nullptr);
  EnableTerminalTitle(false);
  SetFatalErrorWindow(nullptr);
  RuntimeErrorCleanup = nullptr;
  gHeadless = true;
}

void StartCallTimer() {
  // Timer1Timer returns without a call while Tag is not 0. Nothing starts here yet; Run does that
  // on its next round.
  gForm.Tag = 0;
  gForm.Timer1Enabled = true;
  ShowStatusBar(kStatusShowCurrent);
  gRedraw = true;
}

void HideMainWindow() {
  if (gHeadless) return;
  gHidden = true;
  // Dropping the back-end lets go of the terminal. gHeadless keeps its value, so
  // MainWindowOnTerminal still answers true while MainWindowHeadless does too.
  LocalConsole().SetBackend(nullptr);
  EnableTerminalTitle(false);
}

void ShowMainWindow() {
  if (!gHidden) return;
  gHidden = false;
  ChooseBackend();
  RefreshScreen(true);
}

uint32_t EndSignalsSeen() { return gEndSignals; }

bool MainWindowHeadless() { return gHeadless || gHidden; }

bool MainWindowOnTerminal() { return !gHeadless; }

void RedrawMainWindow() { gRedraw = true; }

void TellSysop(const ShortString& first, const ShortString& second) {
  if (MainWindowHeadless()) {
    std::string line = "korvix: " + Cp437ToUtf8(first.view());
    if (!second.empty()) line += " " + Cp437ToUtf8(second.view());
    line += "\n";
    SafeWriteAll(2, line.data(), line.size());
    return;
  }
  gErrorForm.ShowModal(first, second);
}

void SetStatusbarChecked(bool checked) { gForm.StatusbarBoxClick(checked); }

void EnableEditUserButton() {
  gForm.EditUserEnabled = true;
  gRedraw = true;
}

void SetWantChatTrayIcon(bool active, const ShortString& hint) {
  gTrayIconActive = active;
  gTrayIconHint = hint;
  gRedraw = true;
}

bool WantChatTrayIconActive() { return gTrayIconActive; }

// Node 3 with the system path C:\RA gives C:\RA\korvix3.ini, which is then turned into a host
// path. Without a configuration or system path the name stands alone, and if it cannot be resolved
// it is returned as it is.
std::string WindowSettingsPath() {
  ShortString dir;
  if (RaConfig && !RaConfig->SysPath.empty()) dir = EnsureBackslash(RaConfig->SysPath.get());
  ShortString name = dir + "korvix" + NumToStr(NodeNumber) + ".ini";
  std::string host;
  if (ResolveDosPath(name.view(), host) != 0) host = name.str();
  return host;
}

}  // namespace korvix
