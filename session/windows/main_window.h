// The node's main window as a terminal UI on the sysop's terminal: the
// caller's 80x25 screen, under it the two status lines, the page tabs with
// the caller's minutes, and the window's buttons and check boxes as keys
// listed on screen.  The window's one-shot timer starts the call; the one
// event pump (PumpEvents) keeps the window alive during every wait of the
// call, so its buttons run nested inside the call.
//
// Without a usable terminal (no /dev/tty, the terminal is the caller's line,
// or KORVIX_HEADLESS is set) the window is headless: nothing is drawn, the
// screen copy, status pages and monitor still run, and SIGTERM, SIGHUP and
// SIGINT stand for closing the window.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "foundation/shortstring.h"
#include "terminal/console.h"
#include "terminal/statuspages.h"

namespace korvix {

struct UsersRecord;

class TForm1 {
 public:
  // ---- State of the controls ----
  bool PrinterLoggingChecked = false;  // CheckBox2
  bool SnoopingChecked = true;         // CheckBox3
  bool StatusbarChecked = true;        // StatusbarBox
  bool HangupEnabled = true, ChatEnabled = true, LockoutEnabled = true;
  bool EditUserEnabled = false;        // until logon
  uint16_t MinutesField = 0;           // SpinEdit1 (0..32000)
  uint8_t SelectedTab = 0;             // TabSet1: 0..7 = "Page 1".."Page 8"
  int Tag = 0;                         // set once the call has started
  bool Timer1Enabled = false;
  ShortString Caption = "Form1";

  // ---- Events ----
  void FormCreate();
  // Asks "Are you sure you want to terminate?"; Yes hangs up and closes.
  bool FormClose();
  void CheckBox2Click(bool checked);
  void CheckBox3Click(bool checked);
  void StatusbarBoxClick(bool checked);
  void TabSet1Change(int newTab);
  // The minutes field got a new value typed or stepped by the sysop.
  void SpinEdit1Change(int newValue);
  void PrintButtonClick();
  void CopyButtonClick();
  void ChatButtonClick();
  void HangupButtonClick();
  void LockoutButtonClick();
  void EditUserButtonClick();
  void SecurityButtonClick();
  void GarbageButtonClick();
  // The paging choice: 1 paging hours, 2 off, 3 on, written to pagestat.ra.
  void PagingItemClick(uint8_t state);
  // The console's Scroll Lock toggle.
  void ScrollLockClick();
  void PagingButtonClick();
  void Timer1Timer();
  void NewHandleException(const std::exception& e);

  // A binding of the key table (shared with status page 9) run as its button.
  void RunAction(const ConsoleKeyBinding& binding);
};

TForm1& Form1();

// The close key of the window (beside the table of buttons).
constexpr uint8_t kCloseWindowLetter = 'X';

// ---- What the buttons reach in the parts of later tasks ----
struct MainWindowHookTable {
  // Whether a chat runs, and the sysop's chat.  Default: no chat.
  std::function<bool()> ChatRunning;
  std::function<void()> RunSysopChat;
  // Locks the caller out.  Default: nothing.
  std::function<void()> LockOutUser;
  // The user editor on a copy of the caller's record and minutes (the
  // button then gives the caller the new level's limits and the minutes
  // set).  Default: nothing changes.
  std::function<void(UsersRecord& user, uint16_t& minutes)> EditUser;
  // The security-level window; returns the new level.  Default: unchanged.
  std::function<uint16_t(uint16_t current)> AskSecurityLevel;
};
extern MainWindowHookTable MainWindowHooks;

// ---- The window's life ----
// Creates the window: chooses the terminal or headless, installs the event
// pump and the rest of the hook table, the fatal-error window, the console
// title, the signal handlers and the settings from the node's INI file.
void CreateMainWindow();
// The window's settings into the node's INI file (section
// "Korvix_Window_Settings"): its state, the terminal's size, the active
// control and the console font as stored.
void SaveWindowSettings();
// Gives the terminal back (the terminal layer also does on every other way
// out of the process).
void DestroyMainWindow();
// Clears the tag and enables the one-shot timer.
void StartCallTimer();
// The terminal is given back for an outside program and taken again.
void HideMainWindow();
void ShowMainWindow();
bool MainWindowHeadless();
// Whether the window is drawn on the sysop's terminal (hidden or not).
bool MainWindowOnTerminal();
// The whole UI is drawn again at the next pump.
void RedrawMainWindow();

// Tells the sysop why the node cannot go on: two lines in one box of the
// window (closed by a key or after ten seconds), or, headless, one line on
// the standard error.
void TellSysop(const ShortString& first, const ShortString& second);

void SetStatusbarChecked(bool checked);
void EnableEditUserButton();

// The event pump: handles signals, the sysop's keys, the window's timer and
// the drawing, and waits at most maxMs (never more than 10) for something to
// arrive on the channel or the console.
void PumpEvents(uint32_t maxMs);

// How many times a signal has closed the window (waits that go on after the
// call ended stop on a new one).
uint32_t EndSignalsSeen();

// The tray icon of a pending chat request: a mark with its hint on the
// window's bar, until a chat takes place.
void SetWantChatTrayIcon(bool active, const ShortString& hint);
bool WantChatTrayIconActive();

// The host path of the node's INI file of window settings.
std::string WindowSettingsPath();

// For tests: the window with a given console back-end (memory), as if made
// by CreateMainWindow.
void CreateMainWindowForTest(std::unique_ptr<ConsoleBackend> backend);

}  // namespace korvix
