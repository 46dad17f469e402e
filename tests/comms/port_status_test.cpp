/*
 * Compares status texts, block checks, date and time arithmetic, and small path, text and memory
 * helpers with fixed results. The tests share no state, so their order does not matter. Tables put
 * inputs out of range next to valid ones, because the date helpers report a bad value through
 * their result.
 */
#include "comms/port_status.h"

#include <gtest/gtest.h>

#include <string>

namespace korvix {
namespace {

// Only the lookup uses the remainder: 12923 and 2923 share a text, while 12345, whose remainder
// 2345 has none, is reported with its full number.
TEST(StatusCodeText, TextsAreThoseOfTheCodeModulo10000) {
  const struct {
    uint16_t code;
    const char* text;
  } cases[] = {
      {0, "Ok"},
      {12923, "Timed out waiting for data"},
      {2923, "Timed out waiting for data"},
      {19914, "Unexpected char during protocol"},
      {18911, "Function not supported by device-layer"},
      {2950, "Unable to open communications port"},
      {9950, "Modem returned error (or other misc errors)"},
      {106, "Invalid format for packed window"},
      {9993, "Unknown packet type received"},
      {7, "Unknown error code 7"},
      {12345, "Unknown error code 12345"},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusCodeText(c.code), c.text) << c.code;
}

TEST(BlockChecks, MatchThePublishedCheckValues) {
  const std::string check = "123456789";
  uint32_t crc32 = 0xFFFFFFFF;
  uint16_t crc16 = 0, sum = 0;
  for (char c : check) {
    crc32 = UpdateCrc32Byte(static_cast<uint8_t>(c), crc32);
    crc16 = UpdateCrc16Byte(static_cast<uint8_t>(c), crc16);
    sum = UpdateChecksumByte(static_cast<uint8_t>(c), sum);
  }
  // This form of the CRC needs 16 zero bits to push the last data bits through the register;
  // without them the result would not be 0x31C3.
  crc16 = UpdateCrc16Byte(0, UpdateCrc16Byte(0, crc16));  // finished with two zero bytes
  EXPECT_EQ(~crc32, 0xCBF43926u);
  EXPECT_EQ(crc16, 0x31C3);
  // The characters '1' to '9' are 49 to 57, which add up to 477.
  EXPECT_EQ(sum, 477);
  EXPECT_TRUE(AnyBitSet(0x0110, 0x0100));
  EXPECT_FALSE(AnyBitSet(0x0110, 0x0001));
}

// Day 0 is 1.1.1900. That year has no 29 February, so 1 March is 31 + 28 = 59. Year 99 means 1999,
// and 2078 is the last year accepted.
TEST(DayNumbers, FromDatesAndBack) {
  const struct {
    int d, m, y;
    uint16_t number;
  } cases[] = {
      {1, 1, 1900, 0},          {31, 1, 1900, 30},        {28, 2, 1900, 58},        {1, 3, 1900, 59},
      {29, 2, 1900, kBadDate},  {1, 1, 2079, kBadDate},   {31, 12, 1899, kBadDate}, {1, 1, 99, 36159},
      {29, 2, 2000, 36583},     {31, 12, 2078, 65378},    {31, 4, 2000, kBadDate},  {1, 13, 2000, kBadDate},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DayNumberFromDate(c.d, c.m, c.y), c.number) << c.d << "." << c.m << "." << c.y;
    if (c.number == kBadDate) continue;
    int d, m, y;
    DateFromDayNumber(c.number, d, m, y);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(y, c.y < 100 ? c.y + 1900 : c.y);
  }
  // Starting at 1 shows that a bad date overwrites the outputs: left alone they would add up to 3.
  int d = 1, m = 1, y = 1;
  DateFromDayNumber(kBadDate, d, m, y);
  EXPECT_EQ(d + m + y, 0);
}

TEST(DateTimes, DifferencesSplitsAndMoves) {
  uint16_t days;
  int32_t secs;
  DiffDateTimes({100, 3600}, {98, 7200}, days, secs);
  EXPECT_EQ(days, 1);
  EXPECT_EQ(secs, 86400 - 3600);
  DiffDateTimes({98, 7200}, {100, 3600}, days, secs);  // absolute
  EXPECT_EQ(days, 1);

  uint8_t h, mi, s;
  SplitSeconds(3 * 3600 + 25 * 60 + 7, h, mi, s);
  EXPECT_EQ(h * 10000 + mi * 100 + s, 32507);
  SplitSeconds(-1, h, mi, s);
  EXPECT_EQ(h + mi + s, 0);
  EXPECT_EQ(SecondsOfDay(25, 0, 1), 3601);

  DateTimeRec out;
  // 86000 + 500 passes midnight by 100 seconds and adds a day to the one asked for. Below, 100 -
  // 200 borrows a day: 86400 - 100 = 86300.
  AddToDateTime({10, 86000}, out, 1, 500);
  EXPECT_EQ(out.Date, 12);
  EXPECT_EQ(out.Time, 100);
  AddToDateTime({10, 100}, out, 0, -200);
  EXPECT_EQ(out.Date, 9);
  EXPECT_EQ(out.Time, 86300);
}

TEST(PathHelpers, DosPaths) {
  const struct {
    const char* path;
    const char* withSlash;
    const char* dir;
    const char* name;
  } cases[] = {
      {"C:\\BBS\\FILES\\DOC.TXT", "C:\\BBS\\FILES\\DOC.TXT\\", "C:\\BBS\\FILES", "DOC.TXT"},
      {"C:\\DOC.TXT", "C:\\DOC.TXT\\", "C:\\", "DOC.TXT"},
      {"C:", "C:", "C", ""},
      {"FILES\\", "FILES\\", "FILES", ""},
      {"DOC.TXT", "DOC.TXT\\", "", "DOC.TXT"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ShortString r;
    AddPathBackslash(c.path, r);
    EXPECT_EQ(r, c.withSlash);
    // The directory loses its closing backslash except right after a drive colon, where it marks
    // the root.
    ExtractDirPart(c.path, r);
    EXPECT_EQ(r, c.dir);
    ExtractNamePart(c.path, r);
    EXPECT_EQ(r, c.name);
  }
  ShortString r;
  ExtractNamePart(ShortString("D:\\") + ShortString(std::string(70, 'n')), r);
  EXPECT_EQ(r.size(), 64u);
  UpcaseCopy("abc\x84z", r);
  EXPECT_EQ(r, "ABC\x84Z");
  NumberText(-42, r);
  EXPECT_EQ(r, "-42");
  void* p = nullptr;
  ASSERT_TRUE(TryGetMem(p, 100));
  FreeMemNil(p, 100);
  EXPECT_EQ(p, nullptr);
}

}  // namespace
}  // namespace korvix
