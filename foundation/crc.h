// CRC-32 (reflected, no inversion in the step), CRC-16/CCITT in its augmented
// form, and the upper-case name key of user names and passwords.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

extern const uint32_t Crc32Table[256];
extern const uint16_t Crc16Table[256];

inline uint32_t UpdateCrc32(uint8_t byte, uint32_t crc) { return Crc32Table[(crc ^ byte) & 255] ^ (crc >> 8); }
uint32_t Crc32Block(const void* buf, size_t len, uint32_t crc);
inline uint16_t UpdateCrc16(uint8_t byte, uint16_t crc) {
  return static_cast<uint16_t>(Crc16Table[crc >> 8] ^ (crc << 8) ^ byte);
}
uint32_t UpCaseCrc32(const ShortString& s);

}  // namespace korvix
