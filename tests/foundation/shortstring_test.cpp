/*
 * Pins the rules of the length-counted strings and of the byte set used with them. Text past 255
 * bytes is cut without an error, positions count from 1 in Copy, Insert, Delete and Pos but from 0
 * in operator[], and bytes compare as unsigned values. The PStr cases cover the fixed-width field,
 * whose length byte and character array are also read directly, because their stored contents
 * matter as much as the text get() returns.
 */
#include "foundation/shortstring.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/recfields.h"

namespace korvix {
namespace {

TEST(ShortStringTest, EveryWayOfGrowingCutsAtCapacity) {
  const std::string big(300, 'x');
  EXPECT_EQ(ShortString(big).size(), 255u);
  EXPECT_EQ(ShortString(big.c_str()).size(), 255u);
  EXPECT_EQ(ShortString(300, 'y').size(), 255u);

  ShortString s(250, 'a');
  // 250 + 7 would be 257, so five bytes go in and false reports the loss; the part that fits is
  // kept.
  EXPECT_FALSE(s.append("bcdefgh"));  // only "bcdef" fits
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(s.back(), 'f');
  EXPECT_FALSE(s.push_back('z'));
  s += "more";
  s += 'q';
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(s.back(), 'f');

  ShortString t = ShortString(200, 'a') + ShortString(100, 'b');
  EXPECT_EQ(t.size(), 255u);
  EXPECT_EQ(t[254], 'b');

  ShortString u(254, 'a');
  // 254 + 3 makes 257, so the last two of the old bytes are lost and the inserted text stays whole
  // at the front.
  u.Insert("XYZ", 1);  // the tail falls off, not the insert
  EXPECT_EQ(u.size(), 255u);
  EXPECT_EQ(u.Copy(1, 4), "XYZa");

  ShortString v;
  v.resize(400, '-');
  EXPECT_EQ(v.size(), 255u);
}

TEST(ShortStringTest, MixesWithLiteralsAndStdStrings) {
  // Each of these must pick one overload (a literal or std::string converts
  // to both a view and a ShortString).
  ShortString s;
  s.append("ab");
  s.append(std::string("cd"));
  s += std::string("ef");
  s += "gh";
  EXPECT_EQ(s, std::string("abcdefgh"));
  EXPECT_EQ(std::string("abcdefgh"), s);
  EXPECT_EQ("abcdefgh", s);
  EXPECT_EQ(s + "!", "abcdefgh!");
  EXPECT_EQ(ShortString(static_cast<const char*>(nullptr)), "");
}

TEST(ShortStringTest, AppendingItselfIsSafe) {
  ShortString s("abc");
  s += s;
  EXPECT_EQ(s, "abcabc");
  // Position 4 splits "abcabc" after its third byte, giving "abc" + "abcabc" + "abc". The source
  // must be read as it was before the shift.
  s.Insert(s, 4);
  EXPECT_EQ(s, "abcabcabcabc");
}

TEST(ShortStringTest, PascalCopyDeleteInsertPos) {
  const ShortString s("Hello world");
  // Copy moves an index below 1 up to 1 and keeps the full count: {-5, 2} still yields "He".
  struct CopyCase {
    int index, count;
    const char* want;
  } copies[] = {
      {1, 5, "Hello"}, {7, 100, "world"}, {0, 3, "Hel"}, {-5, 2, "He"},
      {11, 1, "d"},    {12, 1, ""},       {3, 0, ""},   {3, -1, ""},
  };
  for (const auto& c : copies) EXPECT_EQ(s.Copy(c.index, c.count), c.want) << c.index << "," << c.count;

  // Unlike Copy, Delete ignores an index below 1: {0, 3} removes nothing.
  struct DeleteCase {
    int index, count;
    const char* want;
  } deletes[] = {
      {1, 6, "world"}, {6, 100, "Hello"}, {0, 3, "Hello world"}, {12, 1, "Hello world"},
      {11, 5, "Hello worl"}, {3, 0, "Hello world"},
  };
  for (const auto& c : deletes) {
    ShortString t = s;
    t.Delete(c.index, c.count);
    EXPECT_EQ(t, c.want) << c.index << "," << c.count;
  }

  // Insert pulls its index into range at both ends, so 0 prepends and 50 appends.
  struct InsertCase {
    int index;
    const char* want;
  } inserts[] = {{1, "<>Hello world"}, {0, "<>Hello world"}, {6, "Hello<> world"}, {12, "Hello world<>"},
                 {50, "Hello world<>"}};
  for (const auto& c : inserts) {
    ShortString t = s;
    t.Insert("<>", c.index);
    EXPECT_EQ(t, c.want) << c.index;
  }

  EXPECT_EQ(s.Pos("o"), 5);
  EXPECT_EQ(s.Pos("world"), 7);
  EXPECT_EQ(s.Pos("World"), 0);
  EXPECT_EQ(s.Pos(""), 0);
  EXPECT_EQ(s.Pos(static_cast<uint8_t>('d')), 11);
  EXPECT_EQ(ShortString().Pos("a"), 0);
}

TEST(ShortStringTest, ComparesBytesUnsigned) {
  const uint8_t high[] = {0x84};
  ShortString h(high, 1);
  EXPECT_LT(ShortString("z"), h);  // 0x7A < 0x84, whatever char's sign
  EXPECT_LT(ShortString("ab"), ShortString("abc"));
  EXPECT_LT(ShortString("abc"), ShortString("abd"));
  EXPECT_EQ(ShortString("abc"), ShortString("abc"));
  EXPECT_GT(ShortString("b"), ShortString("abc"));
  EXPECT_EQ(h[0], 0x84);  // bytes read back unsigned
  EXPECT_EQ(h.front(), 0x84);
  EXPECT_EQ(ShortString().front(), 0);
  EXPECT_EQ(ShortString().back(), 0);
}

TEST(ShortStringTest, CharSetHoldsHighBytes) {
  CharSet set{' ', 0x80, 0xFF};
  EXPECT_TRUE(set.contains(uint8_t{0xFF}));
  EXPECT_TRUE(set.contains(uint8_t{0x80}));
  EXPECT_TRUE(set.contains(' '));
  EXPECT_FALSE(set.contains(uint8_t{0x7F}));
  set.remove(0x80);
  EXPECT_FALSE(set.contains(uint8_t{0x80}));
  EXPECT_TRUE(CharSet::Of("\xE1").contains(uint8_t{0xE1}));
}

TEST(PStrTest, SetZeroesTailAndCutsAtFieldWidth) {
  PStr<8> f;
  f = "abcdefgh";
  // The shorter text must clear the six bytes left over from "abcdefgh", or they would remain in
  // the stored field.
  f = "xy";
  EXPECT_EQ(f.len, 2);
  EXPECT_EQ(f.get(), "xy");
  for (size_t i = 2; i < 8; ++i) EXPECT_EQ(f.chars[i], 0) << i;

  f = "0123456789";
  EXPECT_EQ(f.len, 8);
  EXPECT_EQ(f.get(), "01234567");
}

TEST(PStrTest, StoredLengthAboveWidthReadsAsWidth) {
  PStr<4> f;
  f = "abcd";
  f.len = 200;  // as a damaged record may hold
  // Readers limit the length to the field width, so 200 cannot lead them past the four characters.
  EXPECT_EQ(f.size(), 4u);
  EXPECT_EQ(f.get(), "abcd");
  EXPECT_FALSE(f.empty());
  // One length byte plus 255 characters, with no padding.
  static_assert(sizeof(PStr<255>) == 256);
}

}  // namespace
}  // namespace korvix
