// The status pages: two 80-character lines of information about the call
// that the sysop sees under the caller's screen (rows 24 and 25 of the
// console's panel) and that the remote monitor receives.  Ten pages: the
// call, the caller and the system on pages 1 to 8, the console's keys on
// page 9, a blank page 10.
//
// The current page is kept in the session record (Exitinfo->StatusPage), so
// it survives in exitinfo.bbs across doors; StatusBarPage follows it.  Until
// the caller is identified (StatusBarEnabled) only the blank page is shown,
// and what is asked for then does not change the current page: the page the
// sysop set up (or -D) is the one that appears once the caller is known.
//
// While a page other than 10 is shown, and the configuration does not hide
// the bar, the caller's screen keeps to 23 rows (LocalScreenRows).
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/shortstring.h"
#include "terminal/console.h"

namespace korvix {

constexpr uint8_t kStatusBlankPage = 10;
constexpr uint8_t kStatusShowCurrent = 99;
constexpr int kStatusLineWidth = 80;
// The rows of the caller's screen the two lines stand for.
constexpr int kStatusFirstRow = 24;

// Page 8 shows these two texts; nothing in the system fills them.
extern ShortString StatusLine8[2];

// The two lines of the page last built (exactly 80 characters each once a
// page was shown; "Gathering information" before that).
const ShortString& StatusBarLine(int index);  // 0 or 1
// The page on screen (10 before the caller is identified).
uint8_t ShownStatusPage();
// The current page: Exitinfo's StatusPage, or StatusBarPage (the start-up
// setting) while the record holds none.
uint8_t CurrentStatusPage();

// Copies text into the line of row 24 or 25 from column col (1-based);
// what passes column 80 is lost.
void PutStatusText(int col, int row, const ShortString& text);

// Builds the two lines of a page (1..10) into StatusBarLine without showing
// them.
void BuildStatusPage(uint8_t page);

// 1..10 selects that page, 11..20 pages 1..10, 99 shows the current page
// again (any other number counts as 99).  Builds the lines, sets
// LocalScreenRows, keeps the main window's minutes and tabs in step, copies
// the page to the remote monitor and draws the lines on the console's panel.
void ShowStatusBar(uint8_t page);

// The text of the main window's information panel (shown on the first
// status row instead of the first line while it is not empty).  The
// display-file box of a node without local screen uses it.
void SetInfoPanelText(const ShortString& text);
const ShortString& InfoPanelText();

// Draws the two rows (or the panel text) on the console's panel from
// StatusPanelRow on, growing the panel to 80 x 2 when it is smaller.
void DrawStatusPanel();
extern int StatusPanelRow;  // the panel row of the first line; 1

// The places the status bar reaches that higher layers provide.  Each may
// stay empty.
struct StatusBarHookTable {
  // The main window's minutes field (set without counting as the sysop's
  // change) and its page tabs (pages 1 to 8).
  std::function<void(uint16_t minutesLeft)> SetMinutes;
  std::function<void(uint8_t page)> SelectTab;
  // The remote monitor keeps the page and the two lines for its status frame.
  std::function<void(uint8_t page, const ShortString& line1, const ShortString& line2)> Monitor;
  // Whether the sysop can be paged now (pagestat.ra and the paging hours);
  // "(PAGE ON)" when empty.
  std::function<bool()> SysopAvailable;
};
extern StatusBarHookTable StatusBarHooks;

// ---- The console's key bindings ----
// One table for the sysop's keys: the main window dispatches its keys
// through it and page 9 lists it, so the two always agree.

enum class ConsoleAction : uint8_t {
  Chat,            // start a chat with the caller
  Hangup,          // end the call
  Lockout,         // lock the caller out
  EditUser,        // the user editor
  Security,        // set the caller's security level
  Garbage,         // random characters to the caller
  Paging,          // the paging choice (hours, off, on)
  Snooping,        // the caller's output on the local screen on or off
  PrinterLogging,  // log lines also to the printer
  StatusBar,       // show or hide the status area
  PrintScreen,     // print the console screen
  CopyScreen,      // copy the console screen to the clipboard
  MoreTime,        // one minute more for the caller
  LessTime,        // one minute less
  ScrollLock,      // the console's Scroll Lock (asked by scripts) on or off
  StatusPage,      // show status page Arg (1..8)
};

struct ConsoleKeyBinding {
  enum KeyKind : uint8_t { kAlt, kExtended };
  KeyKind Kind;
  uint8_t Code;        // kAlt: the letter (upper case); kExtended: the scan code
  ConsoleAction Action;
  uint8_t Arg;         // the page of StatusPage
  uint8_t Line;        // the line of page 9 that lists it (1 or 2)
  const char* Label;   // how page 9 lists it; empty when an earlier entry's label covers it
};

extern const ConsoleKeyBinding ConsoleKeyBindings[];
extern const int ConsoleKeyBindingCount;

// The binding of a key typed at the console, or nullptr.
const ConsoleKeyBinding* FindConsoleKeyBinding(const ConsoleKey& key);
// Whether the binding is for this key.
bool BindingMatches(const ConsoleKeyBinding& binding, const ConsoleKey& key);

// A key bound to a status page (F1..F8) shows that page; true when the key
// was one of them.  The other bindings are the main window's to act on.
bool HandleStatusPageKey(const ConsoleKey& key);
// Puts HandleStatusPageKey in front of the console's key filter (the one
// already installed sees every other key), so the sysop's function keys
// select the pages.
void InstallStatusPageKeys();

}  // namespace korvix
