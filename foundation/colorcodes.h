// The string side of the in-text colour and cursor codes: visible length,
// stripping, the colour at the end of a text, attribute arithmetic.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

void StripColorCodes(ShortString& s);
uint8_t VisibleLength(const ShortString& s);
inline uint8_t MakeAttr(uint8_t fore, uint8_t back) { return static_cast<uint8_t>(back * 16 + fore); }
inline void SplitAttr(uint8_t attr, uint8_t& back, uint8_t& fore) {
  back = static_cast<uint8_t>(attr >> 4);
  fore = static_cast<uint8_t>(attr & 15);
}
uint8_t GetFinalAttr(const ShortString& s);

}  // namespace korvix
