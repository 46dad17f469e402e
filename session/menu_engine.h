// The menu engine.  After logon the whole session is the menu loop
// Enter_Menu: it loads the menu on top of the menu stack from its .mnu file
// (with the items of the global menu globalra appended), optionally its
// lightbar file .mlb, shows the items the caller may use, runs the items
// marked to run by themselves, reads the caller's choice (a hot key, or a
// lightbar moved with the cursor keys) and hands the chosen item to the
// dispatcher.  Then it loads the menu on top of the stack again (it may have
// changed) and repeats until the session ends.  Menu passwords are asked
// here too.
#pragma once

#include <cstdint>

#include "foundation/menu_records.h"
#include "foundation/shortstring.h"

namespace korvix {

// The records of one pass of the loop: the menu's own record first, then
// its items and the global menu's items.  Index 0 is record 1.
struct MenuRecArray {
  MenuRec Rec[kMaxMenuRecords];
};
struct LbarRecArray {
  LbarRec Rec[kMaxMenuRecords];
};

// Held only during one pass of the loop; the dispatcher's commands run after
// MenuRecs was given back, so they may use the memory.
extern MenuRecArray* MenuRecs;
extern LbarRecArray* LbarRecs;

// The menu loop; returns when SessionEnded is set.
void Enter_Menu();

// The directory of a menu: the language's menu path when <name>.mnu is
// there, else the configured MenuPath.  The name is lower-cased.
ShortString MenuDirectory(const ShortString& name);

// Appends the records of <name>.mnu after the Count held (at most
// kMaxMenuRecords in all) and adds their number to Count; SkipFirst skips
// the file's own record.  False when the file cannot be opened or holds no
// record.
bool ReadMenuFile(const ShortString& name, MenuRecArray& records, int& count, bool skipFirst);
// The same for <name>.mlb (errors ignored), from record Count on.
void ReadLightbarFile(const ShortString& name, LbarRecArray& records, bool skipFirst, int& count);
// Whether <name>.mlb exists, or (unless Options hold "/NG") globalra.mlb.
bool HasLightbarFile(const ShortString& name, const ShortString& options);

// Writes an item's text in its colours: "^" switches to the menu's highlight
// colours and back, a final ";" keeps the cursor on the line, "~" shows the
// minutes left.
void DisplayMenuItem(const MenuRec& item, const MenuRec& menu, bool noNewLine);

// Asks for a menu's password; true when the typed text matches.  A wrong
// one is reported to the caller and logged with the menu's name only.
bool AskMenuPassword(const ShortString& password, const ShortString& menuName);
// Wrong menu passwords typed in this call (the log line counts them).
int MenuPasswordFailures();

// Reads the caller's choice: Key (upper-cased) from the hot keys, or the hot
// key of the lightbar taken with Enter; the cursor keys move the bar.  The
// bars are drawn first, unless a key was chosen already (typed ahead while
// the items were shown); such a key is kept as it is.  0 when the session
// ended.
void GetMenuChoice(uint8_t& key, bool useLightbars, int count, const MenuRecArray& records,
                   const LbarRecArray& bars);

// ---- Lightbar positions (1-based record numbers; items are 2..Count) ----
// Whether record Position has a bar the caller may use.
bool IsValidLightbar(int position, int count, const MenuRecArray& records, const LbarRecArray& bars);
// The first bar at or after Position (none: the first one at all; none at
// all: 2).
int FirstLightbarFrom(int position, int count, const MenuRecArray& records, const LbarRecArray& bars);
// The position after a cursor key: 'A' up, 'B' down, 'C' right, 'D' left.
int MoveLightbar(int position, uint8_t direction, int count, const MenuRecArray& records, const LbarRecArray& bars);

// Hands the menu loop and its commands to the session: the spine's menu
// loop, the limits' hooks and the language check.
void InstallMenuSystem();

}  // namespace korvix
