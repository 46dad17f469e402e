// The menu files: <name>.mnu (464-byte menu records: the menu's own record
// first, then its items) and <name>.mlb (375-byte lightbar records, record k
// belonging to menu record k).  A menu editor of the sysop's and
// korvix-mksys write them; every node reads them on every pass of the menu
// loop.  Layouts are fixed byte for byte.
//
// Also the readable menu source of the starter system and its compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/recfields.h"

namespace korvix {

// The access conditions of a menu item (offsets 1 to 130 of its record).
// Zero in a "minimum" or "maximum" field means no condition; an empty node
// or group set lets nobody in, and so does a day whose window starts where
// it ends.
struct MenuAccessRec {
  LE16 MinSecurity;
  LE16 MaxSecurity;        // 0 = none
  ByteArray<4> FlagsOn;    // flags that must be set
  ByteArray<4> FlagsOff;   // flags that must be clear
  LE16 MinTimeLeft;        // minutes left in the call
  LE16 MinTimeUsed;        // minutes used today
  uint8_t MinAge = 0;
  uint8_t Terminals = 0;   // bit 0 ANSI, bit 1 AVATAR, bit 2 RIP; none = any
  LE32 MinSpeed;           // local callers pass
  LE32 MaxSpeed;
  SLE32 MinCredit;
  SLE32 MinCreditUnlessBilled;  // waived for post-bill users
  Reserved<4> Res35;
  ByteArray<32> Nodes;     // bit n: node n may use the item
  ByteArray<32> Groups;    // bit n: user group n may use it
  LE16 TimeStart[7];       // minutes after midnight, Sunday first
  LE16 TimeEnd[7];
};
static_assert(sizeof(MenuAccessRec) == 130);

constexpr uint8_t kMenuTermAnsi = 0x01;
constexpr uint8_t kMenuTermAvatar = 0x02;
constexpr uint8_t kMenuTermRip = 0x04;

// Ctrl-A as an item's hot key: the item runs by itself whenever the menu is
// shown.
constexpr uint8_t kMenuAutoKey = 1;

// One record of a .mnu file.  The first record of a file describes the menu:
// Typ is the foreground and the first access byte the background of
// highlighted text, Display the menu prompt, Data the menu options
// ("/NG", "/NO", "/BS=n"), the colours those of the prompt.
struct MenuRec {
  uint8_t Typ = 0;
  MenuAccessRec Access;
  PStr<135> Display;
  Reserved<1> Res267;
  uint8_t HotKey = 0;
  Reserved<7> Res269;
  PStr<135> Data;
  uint8_t ForeGround = 0;
  uint8_t BackGround = 0;
  Reserved<50> Res414;

  // The highlight colours of a menu's own record.
  uint8_t HighlightFg() const { return Typ; }
  uint8_t HighlightBg() const { return Access.MinSecurity.b[0]; }
  void SetHighlight(uint8_t fg, uint8_t bg) {
    Typ = fg;
    Access.MinSecurity.b[0] = bg;
  }
};
static_assert(sizeof(MenuRec) == 464);
static_assert(offsetof(MenuRec, Access) == 1);
static_assert(offsetof(MenuRec, Access) + offsetof(MenuAccessRec, MaxSecurity) == 3);
static_assert(offsetof(MenuRec, Access) + offsetof(MenuAccessRec, FlagsOn) == 5);
static_assert(offsetof(MenuRec, Access) + offsetof(MenuAccessRec, FlagsOff) == 9);
static_assert(offsetof(MenuRec, Access) + offsetof(MenuAccessRec, MinTimeLeft) == 13);
static_assert(offsetof(MenuRec, Access) + offsetof(MenuAccessRec, MinTimeUsed) == 15);
static_assert(offsetof(MenuRec, Access) + offsetof(MenuAccessRec, MinAge) == 17);
static_assert(offsetof(MenuRec, Access) + offsetof(MenuAccessRec, Terminals) == 18);
static_assert(offsetof(MenuRec, Access) + offsetof(MenuAccessRec, MinSpeed) == 19);
static_assert(offsetof(MenuRec, Access) + offsetof(MenuAccessRec, MaxSpeed) == 23);
static_assert(offsetof(MenuRec, Access) + offsetof(MenuAccessRec, MinCredit) == 27);
static_assert(offsetof(MenuRec, Access) + offsetof(MenuAccessRec, MinCreditUnlessBilled) == 31);
static_assert(offsetof(MenuRec, Access) + offsetof(MenuAccessRec, Nodes) == 39);
static_assert(offsetof(MenuRec, Access) + offsetof(MenuAccessRec, Groups) == 71);
static_assert(offsetof(MenuRec, Access) + offsetof(MenuAccessRec, TimeStart) == 103);
static_assert(offsetof(MenuRec, Access) + offsetof(MenuAccessRec, TimeEnd) == 117);
static_assert(offsetof(MenuRec, Display) == 131);
static_assert(offsetof(MenuRec, HotKey) == 268);
static_assert(offsetof(MenuRec, Data) == 276);
static_assert(offsetof(MenuRec, ForeGround) == 412);
static_assert(offsetof(MenuRec, BackGround) == 413);

// One record of a .mlb file: where the item's bar stands and how it looks.
struct LbarRec {
  uint8_t Column = 0;  // 1-based
  uint8_t Row = 0;
  PStr<135> Normal;    // the bar when not selected (colour codes allowed)
  PStr<135> Selected;  // the bar when selected
  uint8_t Flags = 0;   // bit 0: the item has a bar
  Reserved<100> Res275;

  bool HasBar() const { return (Flags & 1) != 0; }
};
static_assert(sizeof(LbarRec) == 375);
static_assert(offsetof(LbarRec, Row) == 1);
static_assert(offsetof(LbarRec, Normal) == 2);
static_assert(offsetof(LbarRec, Selected) == 138);
static_assert(offsetof(LbarRec, Flags) == 274);

// At most this many records (the menu's own and the global menu's items
// together) are held for one pass of the menu loop.
constexpr int kMaxMenuRecords = 100;

// ---- The readable menu source ----
//
// One source text describes one menu.  Lines are "keyword value..." with
// blanks between the parts; "#" starts a comment line; texts are in double
// quotes, a byte outside printable ASCII, a quote or a backslash written
// \xNN.  The text starts with a "menu" line and the menu's settings, then one
// "item" line per item followed by the item's settings:
//
//   menu
//     prompt "`A14:Your choice: "     the prompt shown after the items
//     colour 14 0                     its foreground and background
//     highlight 15 0                  the colours of ^highlighted^ text
//     options "/NG"                   menu options
//     bars COL ROW                    lightbars drawn from the items' texts
//                                     (below)
//   item S                            hot key: one character, "auto" (runs
//                                     by itself) or \xNN
//     type 2                          what the item does
//     text "^S^ettings"               what the caller sees
//     data "settings"                 the item's options
//     colour 7 0
//     security 10 [MAX]               minimum (and maximum) security
//     flags-on "A1B2"  flags-off "C3"
//     time-left N  time-used N  age N
//     terminals ansi avatar rip       any of them
//     speed MIN [MAX]
//     credit N  credit-unless-billed N
//     nodes 1-5,7 | all | none        default all
//     groups 0-3 | all | none         default all
//     hours DAYS HH:MM HH:MM          DAYS: all, or sun,mon,...; default
//                                     00:00 to 23:59 on every day
//     bar COL ROW "normal" "selected" the item's lightbar
//
// An item's settings may also follow its key on the "item" line itself,
// each starting at its keyword: item W  type 52  text "^W^ho"  colour 7 0
//
// With "bars COL ROW" every item with a hot key and no bar of its own gets
// one in column COL at the row it is shown on: the first item with a hot key
// at ROW, every item shown after it one row further down (an item whose
// text ends in ";" keeps the next one on its line, which then cannot have
// such a bar).  The bar is the item's text without its leading blanks and
// final ";", in the item's colours with its ^highlights^, and white on blue
// when selected, filled with blanks to the width of the widest bar; the
// text must be plain (no backquote, "~" or control character).
//
// An item without security, flags and the other conditions is open to every
// caller, on every node and in every group, all day.

// Compiles a menu source into the bytes of the .mnu file and of the .mlb
// file (empty when no item has a bar).  False, with Error naming the line,
// when the source breaks a rule.
bool CompileMenuSource(std::string_view source, std::string& mnu, std::string& mlb, std::string& error);

}  // namespace korvix
