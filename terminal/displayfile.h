// Display files: the screens shown to callers (welcome and news screens,
// menus' display files, help and error screens) are text files in the
// language's and the system's text directories, in up to six variants of one
// base name chosen by the caller's terminal: RIPscrip (.ri2, .rip), AVATAR
// (.avt), ANSI (.ans), plain (.asc) or without extension.  DisplayFile finds
// the right variant and sends it through the output object, so its codes act
// and the page pause and stop keys work.  Names are found without regard to
// case.
//
// Also the two number forms of RIPscrip (the RIP menu function uses them).
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

// What DisplayFile answers besides the key that stopped the file.
constexpr uint8_t kDisplayShown = 0;     // shown to the end
constexpr uint8_t kDisplayNotFound = 1;  // no such file, or it could not be opened

// Finds the variant of Name for the caller's terminal.  A name with a
// directory part or an extension of its own ("\", "/" or ".") is looked for
// only in that directory and, when no variant is there, used as it stands;
// any other name is looked for in the language's text directory, the
// system's text directory and the current directory, in that order.  False
// (Path empty) when none of them holds a variant.
bool FindDisplayFile(const ShortString& name, ShortString& path);

// Looks in Dir for Name with one of the known extensions and picks the one
// for the caller's terminal: .ri2, .rip (RipOn), .avt (AvatarOn), .ans
// (AnsiOn), .asc, then the bare name (written with a final ".").  On success
// Name becomes Dir + Name + the extension (cut to MaxLen).
bool SearchDisplayExt(const ShortString& dir, ShortString& name, uint8_t maxLen = 255);

// Shows a display file.  The first word of NameAndOptions is the file name
// (it may be given in double quotes), the rest the options; "/BINARY" shows
// the file without acting on any code (escape sequences still reach the
// caller).  HotKeys stop the file besides the stop keys.  Answers the key
// that stopped it, kDisplayNotFound, or kDisplayShown.
uint8_t DisplayFile(const ShortString& nameAndOptions, const CharSet& hotKeys = CharSet());

// Starts a new page, shows the file and asks the caller to press Enter.
void DisplayFileAndWait(const ShortString& name);

// Puts DisplayFile into the hook table, for the lower layers (the
// interpreter's nested display files).
void InstallDisplayFileHook();

// Whether text typed by the caller may become part of a display-file name
// (the file-series menu command appends it to a base name): only letters,
// digits, "_" and "-", so it can never name another directory or file kind.
// An empty text passes (nothing is appended).
bool IsSafeDisplayNamePart(const ShortString& part);

// N in base 36 (digits 0-9, A-Z) as four characters with leading zeros; a
// value needing more digits keeps its four highest.  Negative counts as 0.
void RipMegaNum4(int32_t n, ShortString& s);
// The same in two characters for N in 0..1295; two blanks otherwise.
void RipMegaNum2(int32_t n, ShortString& s);

}  // namespace korvix
