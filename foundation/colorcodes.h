// The string side of the in-text colour and cursor codes: visible length,
// stripping, the colour at the end of a text, attribute arithmetic.
//
// What counts as a code here is what the output interpreter consumes:
//  - a backquote macro: a backquote, an upper-case macro letter (A B C D E F
//    G H L S U X Y, or a second backquote), parameters and a ":" (or a
//    backquote, which ends it the same way).  A backquote before any other
//    character is plain text.  Two backquotes show one backquote and the
//    second one opens a new macro.  An
//    unfinished macro at the end of a text is still taken as a code (the
//    interpreter keeps collecting it with the next text);
//  - Ctrl-K and the three characters after it; Ctrl-K "!" and the text up to
//    and including the next "|" (at most 15 characters);
//  - "#" and the decimal digits right after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/shortstring.h"

namespace korvix {

// True for the characters that may follow a backquote to make a macro.
bool IsMacroLetter(uint8_t ch);

void StripColorCodes(ShortString& s);
uint8_t VisibleLength(const ShortString& s);
// Long-string forms of the two above.
void StripColorCodesAnsi(std::string& s);
size_t VisibleLengthAnsi(std::string_view s);

inline uint8_t MakeAttr(uint8_t fore, uint8_t back) { return static_cast<uint8_t>(back * 16 + fore); }
inline void SplitAttr(uint8_t attr, uint8_t& back, uint8_t& fore) {
  back = static_cast<uint8_t>(attr >> 4);
  fore = static_cast<uint8_t>(attr & 15);
}
// The attribute in force at the end of s (3 when none, or when it is 0).
uint8_t GetFinalAttr(const ShortString& s);

}  // namespace korvix
