// The menu-command dispatcher: given a menu item's type number and its
// option text, ExecuteMenuCommand runs the feature.  The menu engine calls it
// for the chosen item and for items that run by themselves; the
// questionnaire statement that runs a menu command calls it too.
//
// The types are a registry: each part of the system registers the handlers
// of its own types (messages, files, logon, questionnaires, doors), so this
// file does not know them.  A type without a handler does nothing.  The menu
// changes (goto, gosub, return, goto and clear) are carried out here.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/shortstring.h"

namespace korvix {

// One run of a menu command, as its handler sees it.
struct MenuCommandCall {
  uint8_t Type = 0;
  // The item's option text with "/NS" and "/K=..." already taken off.
  ShortString Options;
  // The hot keys of the menu on screen (empty for a lightbar menu's items
  // that run by themselves).
  ShortString KeyList;
  // "/NS" was given: a command that clears the screen leaves it.
  bool NoClearScreen = false;
  // Set when the caller is to see another menu (the engine then stops
  // showing the current one).
  bool MenuChanged = false;
};

// A handler answers 0, or the key that ended what it showed (type 40).
using MenuCommandHandler = std::function<uint8_t(MenuCommandCall& call)>;

// Registers (or replaces) the handler of a type; an empty handler removes
// it.  The types of the menu engine and its small commands are registered
// from the start.
void RegisterMenuCommand(uint8_t type, MenuCommandHandler handler);
bool HasMenuCommand(uint8_t type);
// Back to the built-in handlers only (tests).
void ResetMenuCommands();

// Runs a menu command.  MenuChanged is set by types 1 to 4 when the caller
// is to see another menu.  Answers 0, or for type 40 the key that ended the
// display file.
uint8_t ExecuteMenuCommand(uint8_t type, const ShortString& optionData, const ShortString& keyList,
                           bool& menuChanged);

// The hot keys of the menu on screen, in upper and lower case, with Enter
// and 255: shared between the menu engine and the display file of type 40,
// which ends on one of them.
extern CharSet MenuHotKeys;

// The menu names of the stack: entry Depth (1-based; 0 counts as 1) of
// Exitinfo's MenuStack.
ShortString MenuStackEntry(int depth);
void SetMenuStackEntry(int depth, const ShortString& name);
// The top of the stack (MenuDepth; 0 counts as 1).
int CurrentMenuDepth();

// What the menu changes call in parts built elsewhere.  Unset entries do
// nothing.
struct MenuDispatchHookTable {
  // The area options ("/M=+", "/F=3", "/MG=<" ...) that a menu change
  // carries; the text is taken apart in place.
  std::function<void(ShortString& options, uint8_t maxLen)> ApplyAreaOptions;
};
extern MenuDispatchHookTable MenuDispatchHooks;

}  // namespace korvix
