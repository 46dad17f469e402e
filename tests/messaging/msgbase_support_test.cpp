// The support routines of the message bases: address texts, the date mask,
// Julian days and local seconds, the whole-file helpers and the JAM name CRC.
#include <gtest/gtest.h>

#include <string>

#include "messaging/jam_base.h"
#include "messaging/msgbase_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace korvix::test {
namespace {

TEST(AddressText, PointOnlyWhenNotZero) {
  EXPECT_EQ(AddrToText({2, 280, 1, 0}), "2:280/1");
  EXPECT_EQ(AddrToText({2, 280, 1, 5}), "2:280/1.5");
}

// The default address is 2:7/9.4. Zone, net and node left out of the text are taken from it, so
// "1" gives 2:7/1, but the point is not: even the empty text ends with point 0, not 4. A text that
// fails still writes the output, as "2:x/1" leaves zone 2, net 0 and node 1 beside the false
// result.
TEST(AddressText, PartsNotGivenComeFromTheDefault) {
  struct Case {
    const char* text;
    NetAddress want;
    bool ok;
  } cases[] = {
      {"280/1", {2, 280, 1, 0}, true},       {"1", {2, 7, 1, 0}, true},
      {"3:4/5.6@fidonet", {3, 4, 5, 6}, true}, {" 2:280/9 ", {2, 280, 9, 0}, true},
      {"2:x/1", {2, 0, 1, 0}, false},         {"", {2, 7, 9, 0}, true},
  };
  for (const Case& c : cases) {
    NetAddress a;
    EXPECT_EQ(TextToAddr(c.text, {2, 7, 9, 4}, a), c.ok) << c.text;
    EXPECT_EQ(a, c.want) << c.text;
  }
}

TEST(DateMask, TokensInEitherCase) {
  DateTimeRec dt{2024, 3, 5, 9, 7, 2};
  EXPECT_EQ(FormatDateMask(dt, "MM-DD-YY"), "03-05-24");
  // The hour is padded with a blank and not with a zero, which makes two blanks before the 9,
  // while minutes and seconds get a leading zero.
  EXPECT_EQ(FormatDateMask(dt, "dd nnn yyyy hh:ii:ss"), "05 Mar 2024  9:07:02");
  EXPECT_EQ(MonthAbbrev(13), "???");
}

TEST(LocalSeconds, NoTimeZoneEnters) {
  EXPECT_EQ(DateRecToUnix({1970, 1, 1, 0, 0, 0}), 0u);
  EXPECT_EQ(DateToJulian({1970, 1, 1, 0, 0, 0}), 2440588);
  DateTimeRec back;
  // 1709629530 is 19787 days of 86400 seconds plus 32730 seconds, which is 9:05:30 on 5 March
  // 2024.
  UnixToDateRec(1709629530, back);
  EXPECT_EQ(back.Year, 2024);
  EXPECT_EQ(back.Month, 3);
  EXPECT_EQ(back.Day, 5);
  EXPECT_EQ(back.Hour, 9);
  EXPECT_EQ(back.Min, 5);
  EXPECT_EQ(back.Sec, 30);
  ScopedFakeClock clock(2024, 3, 5, 9, 5, 30);
  EXPECT_EQ(LocalUnixNow(), 1709629530u);
  // DOS times count in steps of two seconds, so the round trip is exact here because 30 is even.
  EXPECT_EQ(DosToUnix(DosNow()), 1709629530u);
}

TEST(WholeFiles, LoadSaveExtendAndMakePath) {
  TempDir dir;
  char buf[4] = {'k', 'e', 'e', 'p'};
  // A missing file gives 8888 and leaves the caller's buffer as it was.
  EXPECT_EQ(LoadFileAt(dir.file("none").c_str(), buf, 4, 0), 8888);
  EXPECT_EQ(std::string(buf, 4), "keep");
  // Writing at offset 2 of a new file leaves the two bytes before it as zeros.
  EXPECT_EQ(SaveFileAt(dir.file("f").c_str(), "abcd", 4, 2), 0);
  EXPECT_EQ(dir.read("f"), std::string("\0\0abcd", 6));
  EXPECT_EQ(SaveFile(dir.file("f").c_str(), "XY", 2), 0);  // not truncated
  EXPECT_EQ(dir.read("f"), std::string("XY", 2) + "abcd");
  EXPECT_EQ(LoadFileAt(dir.file("f").c_str(), buf, 2, 3), 0);
  EXPECT_EQ(std::string(buf, 2), "bc");
  EXPECT_EQ(ExtendFile(dir.file("f").c_str(), 20000), 0);
  EXPECT_EQ(dir.read("f").size(), 20000u);
  // A size below the present one is accepted but does not shrink the file.
  EXPECT_EQ(ExtendFile(dir.file("f").c_str(), 10), 0);
  EXPECT_EQ(dir.read("f").size(), 20000u);
  EXPECT_EQ(SizeOfFile(dir.file("f").c_str()), 20000);
  EXPECT_EQ(SizeOfFile(dir.file("none").c_str()), -1);
  EXPECT_TRUE(MakePath((dir.path() + "/a/b/c").c_str()));
  EXPECT_TRUE(dir.exists("a/b/c"));
  EXPECT_TRUE(MakePath((dir.path() + "/a/b/c/").c_str()));
  ShortString name;
  MakeTempName("C:\\TMP", name);
  // "C:\TMP\" takes 7 characters and the 8.3 name 12, so the dot stands at index 7 + 8 = 15.
  EXPECT_EQ(name.size(), 7u + 12u);
  EXPECT_EQ(name.substr(0, 7), "C:\\TMP\\");
  EXPECT_EQ(name[15], '.');
}

TEST(JamNameCrcTest, LowerCasesOnlyAsciiLetters) {
  // With no characters the CRC keeps its starting value of all ones, which shows that no final
  // inversion is applied.
  EXPECT_EQ(JamNameCrc(""), 0xFFFFFFFFu);
  EXPECT_EQ(JamNameCrc("All"), 0xC4E78E22u);
  EXPECT_EQ(JamNameCrc("all"), 0xC4E78E22u);
  EXPECT_EQ(JamNameCrc("Test Sysop"), 0x84E5B4A9u);
  EXPECT_EQ(JamNameCrc("\x8E\x99"), 0x92F57325u);  // bytes above 127 are taken as they are
}

}  // namespace
}  // namespace korvix::test
