// Code page 437 and Unicode: the one table through which the sysop's own
// terminal (the only place that sees UTF-8) shows the node's CP437 cells,
// and through which keys typed there come back as CP437 bytes.
//
// The table gives every byte its PC glyph, the control range included
// (1 is a smiling face, 13 a note, 27 an arrow), because a cell of the
// screen holds a glyph, not a control code.  Byte 0 shows as a blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvix {

// The Unicode code point of each CP437 byte.
extern const char32_t kCp437ToUnicode[256];

inline char32_t Cp437ToUnicode(uint8_t ch) { return kCp437ToUnicode[ch]; }

// The CP437 byte of a code point typed at the sysop's terminal.  Code points
// below 128 are taken as they are (control keys stay control keys); others
// go back through the table (with a few look-alikes: Greek beta and mu,
// the ohm sign).  False when the code page has no such character.
bool UnicodeToCp437(char32_t cp, uint8_t& out);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);

// CP437 text as UTF-8, every byte through the glyph table.
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace korvix
