// Decimal and hexadecimal digits of CP437 texts.
#pragma once

#include <cstdint>

namespace korvix {

inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit of either case; -1 for any other character.
inline int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
inline int HexValue(char c) { return HexValue(static_cast<uint8_t>(c)); }

}  // namespace korvix
