#include "foundation/crc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace korvix {
namespace {

struct CrcVector {
  const char* bytes;
  size_t len;
  uint32_t crc32;      // the published CRC-32 (with both inversions)
  uint16_t xmodem;     // CRC-16/XMODEM
  uint32_t nameKey;    // JAMCRC of the upper-cased bytes
};

const CrcVector kVectors[] = {
#include "tests/foundation/crc_test_vectors.inc"
};

uint16_t Crc16Augmented(const uint8_t* p, size_t len) {
  uint16_t crc = 0;
  for (size_t i = 0; i < len; ++i) crc = UpdateCrc16(p[i], crc);
  crc = UpdateCrc16(0, crc);
  return UpdateCrc16(0, crc);
}

TEST(Crc, MatchesPythonOnEveryVector) {
  for (const CrcVector& v : kVectors) {
    SCOPED_TRACE(testing::Message() << "length " << v.len);
    const auto* p = reinterpret_cast<const uint8_t*>(v.bytes);
    // The step has no inversion: the standard value needs both, and the
    // start value of all ones without the final one is JAMCRC.
    EXPECT_EQ(~Crc32Block(p, v.len, 0xFFFFFFFFu), v.crc32);
    EXPECT_EQ(Crc16Augmented(p, v.len), v.xmodem);
    if (v.len <= ShortString::kCapacity) {
      EXPECT_EQ(UpCaseCrc32(ShortString(p, v.len)), v.nameKey);
    }
  }
}

TEST(Crc, KnownValuesAndTableEntries) {
  const char* digits = "123456789";
  EXPECT_EQ(~Crc32Block(digits, 9, 0xFFFFFFFFu), 0xCBF43926u);
  EXPECT_EQ(Crc16Augmented(reinterpret_cast<const uint8_t*>(digits), 9), 0x31C3);
  EXPECT_EQ(Crc32Table[1], 0x77073096u);
  EXPECT_EQ(Crc16Table[1], 0x1021);
  // A block continues from the value it is given.
  EXPECT_EQ(Crc32Block(digits + 4, 5, Crc32Block(digits, 4, 0xFFFFFFFFu)), Crc32Block(digits, 9, 0xFFFFFFFFu));
  EXPECT_EQ(Crc32Block(digits, 0, 0x12345678u), 0x12345678u);
}

TEST(Crc, NameKeyIgnoresCaseIncludingCodePage437) {
  EXPECT_EQ(UpCaseCrc32(""), 0xFFFFFFFFu);
  EXPECT_EQ(UpCaseCrc32("abc"), UpCaseCrc32("ABC"));
  EXPECT_EQ(UpCaseCrc32("abc"), 0x5C7CFCB7u);  // complement of CRC-32("ABC") = 0xA3830348
  const uint8_t lower[] = {'j', 0x84, 'r', 'g'};
  const uint8_t upper[] = {'J', 0x8E, 'R', 'G'};
  EXPECT_EQ(UpCaseCrc32(ShortString(lower, 4)), UpCaseCrc32(ShortString(upper, 4)));
  // Blanks are part of the key: callers trim first where the user file says.
  EXPECT_NE(UpCaseCrc32("abc "), UpCaseCrc32("abc"));
}

}  // namespace
}  // namespace korvix
