// Access checks and user flags.  Every menu item, message area, file area,
// area group and language carries requirements (security levels, flags that
// must be set or clear, a minimum age, nodes, groups, hours of the day); the
// tests here compare them with the caller's record in Exitinfo and the
// session.  The 32 user flags come in four sets A to D of eight (A1 is bit 0
// of byte A, A8 bit 7); sysops grant access with them, and menus and
// questionnaires set them.
#pragma once

#include <cstdint>

#include "foundation/datafile_records.h"
#include "foundation/menu_records.h"
#include "foundation/recfields.h"
#include "foundation/shortstring.h"

namespace korvix {

using FlagSet = ByteArray<4>;
using NumberSet = ByteArray<32>;

// True when every flag of FlagsOn is set in UserFlags and none of FlagsOff is.
bool CheckAccessFlags(const FlagSet& userFlags, const FlagSet& flagsOn, const FlagSet& flagsOff);

// Bit N mod 8 of byte N div 8; numbers of 256 and above test bit N mod 8 of
// the last byte.
bool IsNumberInSet(const NumberSet& set, int32_t n);

// Whether the current time lies between Start and End ("HH:MM"), a window
// that may wrap past midnight.  Both "00:00", or equal texts, give Default;
// "00:00" to "23:59" is the whole day.  Within the start hour the minutes
// must be at least Start's, within the end hour at most End's; a window whose
// two hours are the same allows no time at all.
bool IsInTimeWindow(const ShortString& start, const ShortString& end, bool defaultValue);

// The menu-item test: security, flags, minutes left and used, age, speed,
// credit, terminal, node, group and today's hours.
bool CheckItemAccess(const MenuRec& item);

// Area tests.  Group 0 stands for the caller's current message or file
// group.
bool CheckMsgAreaAccess(const MessageRecord& area, bool checkGroup, bool readAccess, uint16_t group);
bool CheckFileAreaAccess(const FilesRecord& area, bool download, bool checkGroup, bool upload, bool list,
                         uint16_t group);
bool CheckGroupAccess(const GroupRecord& group);
// A language with an empty name is unusable; with CheckSecurity the caller's
// security must be above the language's and the flags must pass; then the
// language's availability decides.
bool CheckLanguageAccess(const LanguageRecord& language, bool checkSecurity);

// Whether the caller may read a message to ToName in Area.
bool MayReadMessage(const ShortString& toName, const MessageRecord& area, bool isPrivate);
bool IsMsgAreaSysop(const MessageRecord& area);

// ---- Flag lists ("A1B2", letters in any case, digits 1 to 8) ----
// True when every named flag is set (an empty list gives true).
bool TestUserFlag(const FlagSet& flags, const ShortString& list);
// Set or clear the flag of each pair (characters 1-2, 3-4, ...), logging
// '>' "Flag <pair> set ON" or " set OFF" with the pair as written.
void SetUserFlags(FlagSet& flags, const ShortString& list);
void ResetUserFlags(FlagSet& flags, const ShortString& list);
// Flips each named flag; no log line.
void ToggleUserFlags(FlagSet& flags, const ShortString& list);
// The menu command: three-character items ("+A1", "-B2", "*C3") separated by
// one character each; "+" sets, "-" resets, "*" toggles, anything else is
// skipped; at most 201 items.
void ApplyFlagCommands(const ShortString& commands, FlagSet& flags);

// The caller's age, computed from the birth date when it is not known yet.
uint8_t CallerAge();

// The caller's connect speed as a number (the speed word 11520 stands for
// 115200).
uint32_t CallerSpeed();

}  // namespace korvix
