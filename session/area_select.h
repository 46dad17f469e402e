// Areas and groups: the caller works in a current message area, a current
// file area and a current group of each kind (MsgArea, FileArea, MsgGroup,
// FileGroup of the user record).  This lists the areas and groups the
// caller may use, lets the caller choose one (first through a questionnaire
// of a fixed name: MA-CHNG, FA-CHNG, MG-CHNG, FG-CHNG, COMBINED; else the
// built-in list and a number), keeps the combined message areas, and
// carries out the area options "/M=", "/MG=", "/F=", "/FG=" of menu items.
//
// Lists and answers name areas and groups by their record number in
// messages.ra, files.ra, mgroups.ra or fgroups.ra (from 1); the user record
// keeps their numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/shortstring.h"
#include "session/menu_functions.h"

namespace korvix {

// Type 43 (with WaitAtEnd): "/MG" only the areas of the group ("/MG=n"
// group n), "/1" one column, "/NONEW" no new-mail marks.
void ListMessageAreas(const ShortString& options, bool waitAtEnd, bool useDisplayFile, bool combinedMarks);
void ListFileAreas(const ShortString& options, bool waitAtEnd, bool useDisplayFile);
void ListGroups(bool messageGroups, const ShortString& options);

// Type 49.  "/MG" chooses among the group's areas, "/OG" only the group.
void SelectMessageArea(const ShortString& options);
// Type 50: FileArea is the caller's current file area.
void SelectFileArea(const ShortString& options, uint16_t& fileArea);
// True when a group was chosen (its first area is then current).
bool SelectGroup(bool messageGroups, const ShortString& options);
// Type 28: toggles areas in the combined list until the answer is empty.
void SelectCombinedAreas(const ShortString& options);
// Type 44: all areas into the combined list, or none.
void CombinedAreasMenu();

// Whether the caller has messages above the last one read in the area.
bool HasNewMail(uint16_t areaNumber);
bool IsCombined(uint16_t areaNumber);
// In, or out when it is in; nothing when all 200 slots are taken.
void ToggleCombined(uint16_t areaNumber);

// Stepping through the areas the caller may use (InGroup: only the current
// group's), wrapping at either end; and through the groups.
void NextArea(bool isFile, bool inGroup);
void PrevArea(bool isFile, bool inGroup);
void NextGroup(bool isFile, uint16_t& group);
void PrevGroup(bool isFile, uint16_t& group);
// The current area of that kind becomes the first one of its group.
void ResetAreaForGroup(bool isMessage);

// Carries out the "/F=", "/FG=", "/M=" and "/MG=" options of Options and
// takes them out of it.
void ApplyAreaOptions(ShortString& options, uint8_t maxLen);

// What the message areas fill in.
struct AreaSelectHookTable {
  // Whether the caller has new mail in the area.  Default: none.
  std::function<bool(uint16_t areaNumber)> HasNewMail;
};
extern AreaSelectHookTable AreaSelectHooks;

// The menu types of this part: 28, 43, 44, 49, 50.
std::vector<BuiltinMenuCommand> AreaSelectMenuCommands();
// Puts ApplyAreaOptions into the menu dispatcher's hooks.
void InstallAreaSelection();

}  // namespace korvix
