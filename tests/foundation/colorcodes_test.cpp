#include "foundation/colorcodes.h"

#include <gtest/gtest.h>

#include <string>

namespace korvix {
namespace {

struct StripCase {
  const char* text;
  const char* shown;
};

// What the caller sees of each text: the string side must consume exactly
// what the output interpreter consumes.
const StripCase kStripCases[] = {
    {"`A12:Hello", "Hello"},
    {"`X10:`F14:Word", "Word"},
    {"plain", "plain"},
    {"`U:`E:`S:`C:`G10,5:`D196,3:`Y+1:up", "up"},  // every macro letter
    {"`H:`L:ab", "ab"},                             // accepted, write nothing
    // No macro letter after the backquote: both characters are text.
    {"`Qx", "`Qx"},
    {"`Z", "`Z"},
    {"`a14:word", "`a14:word"},  // macro letters are upper case only
    {"` x", "` x"},
    {"`:", "`:"},
    {"a`", "a"},  // an unfinished macro at the end is still a code
    {"`A14", ""},
    // Two backquotes show one, and the second opens the next macro.
    {"``", "`"},
    {"``A14:x", "`x"},
    {"`` x", "`` x"},
    {"```", "``"},  // so a run of backquotes shows one fewer
    {"````", "```"},
    {"`A14`F3:x", "F3:x"},  // a backquote ends a macro as a colon does
    {"`A14``F3:x", "x"},
    // Longer than 15 characters after the backquote: dropped, the rest shows.
    {"`X12345678901234567890", "67890"},
    {"`X1234567890123:z", "z"},  // 15 characters with the colon still fit
    {"`X\bA1:z", "z"},            // backspace starts collecting afresh
    {"`\bqz", "`qz"},
    // Ctrl-K codes.
    {"\x0b[1Fabc", "abc"},
    {"ab\x0b", "ab"},
    {"\x0b!file|x", "x"},
    {"\x0b!abcdefghijklmnopqrst", "nopqrst"},  // at most 15 characters go
    // "#" codes.
    {"Area #12 here", "Area  here"},
    {"a#b", "ab"},
    {"##5x", "x"},
};

TEST(ColorCodes, StripAndVisibleLengthAgreeWithTheInterpreter) {
  for (const StripCase& c : kStripCases) {
    ShortString s(c.text);
    StripColorCodes(s);
    EXPECT_EQ(s.str(), c.shown) << "text: " << c.text;
    EXPECT_EQ(VisibleLength(ShortString(c.text)), std::string(c.shown).size()) << "text: " << c.text;
    std::string longForm(c.text);
    StripColorCodesAnsi(longForm);
    EXPECT_EQ(longForm, c.shown) << "text: " << c.text;
  }
}

TEST(ColorCodes, LongFormHandlesMoreThan255Characters) {
  std::string text, shown;
  for (int i = 0; i < 100; ++i) {
    text += "`A14:ab";
    shown += "ab";
  }
  EXPECT_EQ(VisibleLengthAnsi(text), 200u);
  StripColorCodesAnsi(text);
  EXPECT_EQ(text, shown);
}

TEST(ColorCodes, FinalAttribute) {
  struct Case {
    const char* text;
    int attr;
  } cases[] = {
      {"", 3},
      {"no codes", 3},
      {"`B1:", 19},        // background 1 over the starting foreground 3
      {"`A14:text", 14},
      {"`A0:", 3},          // 0 is given back as 3
      {"`A31:`F4:", 20},    // foreground keeps the background
      {"`F140:", 140},      // bit 7 of a foreground is blink
      {"`A30:`B2:", 46},    // background keeps the foreground
      {"`A1x2:", 12},       // other characters between letter and colon skipped
      {"`a14:", 3},         // lower case is no macro
      {"`A14`F2:", 14},     // a backquote ends the macro: "F2:" is text
      {"`A14``F2:", 2},
      {"`X`A14:", 3},       // likewise after a column code
      {"`QA`A5:", 5},
      {"`A5", 3},           // unfinished: not applied yet
      {"\x0b[1F", 0x1F},
      {"\x0b[G1", 0x01},    // a digit that is not hex counts as 0
      {"`A14:\x0b[70", 0x70},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFinalAttr(c.text), c.attr) << "text: " << c.text;
}

TEST(ColorCodes, AttributeArithmetic) {
  EXPECT_EQ(MakeAttr(15, 1), 0x1F);
  uint8_t back = 0, fore = 0;
  SplitAttr(0x9E, back, fore);
  EXPECT_EQ(back, 9);  // blink stays with the background nibble
  EXPECT_EQ(fore, 14);
}

}  // namespace
}  // namespace korvix
