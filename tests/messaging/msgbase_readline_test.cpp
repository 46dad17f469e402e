// Reading a text line by line in both formats: cuts at the last blank, lines
// without one, the blank after a wrapped line, a last line without CR, the
// bytes that are dropped, and long texts across the read windows (JAM) and
// the 255-byte blocks (Hudson).
#include <gtest/gtest.h>

#include <string>

#include "tests/messaging/msgbase_fixture.h"

namespace korvix::test {
namespace {

struct LineCase {
  const char* name;
  std::string text;
  uint16_t max;
  std::string jam;     // lines, "|" after a line ended by CR, "~" after a cut one
  std::string hudson;  // when it differs ("" = as JAM)
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReadLineTest : public MsgBaseTest, public ::testing::WithParamInterface<std::tuple<LineCase, bool>> {};

TEST_P(ReadLineTest, LinesComeOutAsCut) {
  const auto& [c, jam] = GetParam();
  MessageBase& b = Open(jam ? JamId() : HudsonId(1));
  b.StartNewMessage();
  for (char ch : c.text) b.WriteChar(static_cast<uint8_t>(ch));
  ASSERT_EQ(b.WriteMessage(), 0);
  b.SeekFirst(1);
  std::string want = !jam && !c.hudson.empty() ? c.hudson : c.jam;
  // A text without a final CR gets one (Hudson) or CR LF (JAM) when stored.
  EXPECT_EQ(ReadAll(b, c.max), want);
}

const LineCase kCases[] = {
    {"CutAtLastBlank", "one two three four\r", 10, "one two ~three four|", ""},
    {"NoBlank", "abcdefghijkl\r", 5, "abcde~fghij~kl|", ""},
    {"BlankAfterWrappedLineDropped", "abcde fgh\r", 5, "abcde~fgh|", ""},
    {"FullLineThenCr", "abcde\rxy\r", 5, "abcde|xy|", ""},
    {"LastLineWithoutCr", "one\rtwo", 79, "one|two|", ""},
    {"LfSoftReturnAndNul", std::string("a\nb\x8D" "c\0d\r", 8), 79, "abcd|", std::string("abc\0d|", 6)},
    {"EmptyLines", "\r\rx\r", 79, "||x|", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, ReadLineTest, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<LineCase, bool>>& i) {
                           return std::string(std::get<1>(i.param) ? "Jam" : "Hudson") + std::get<0>(i.param).name;
                         });

// A long paragraph and long lines after control lines: the wrapped lines put
// together give the paragraph back, every line within the width.
class LongTextTest : public MsgBaseTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LongTextTest, WrappedLinesGiveThePargraphBack) {
  bool jam = GetParam();
  std::string para;
  for (int i = 0; i < 1500; ++i) para += "w" + std::to_string(i * 7919 % 100000) + (i % 13 ? " " : "  ");
  std::string lines;
  for (int i = 0; i < 120; ++i) lines += std::string(70, static_cast<char>('A' + i % 26)) + "\r";
  MessageBase& b = Open(jam ? JamId() : HudsonId(1));
  b.StartNewMessage();
  b.WriteKludgeLine("\x01MSGID: 2:999/1 12345678");
  b.WriteKludgeLine("\x01PID: Korvix");
  b.WriteText(para.substr(0, 100));
  for (size_t i = 100; i < para.size(); ++i) b.WriteChar(static_cast<uint8_t>(para[i]));
  b.WriteChar('\r');
  for (char ch : lines) b.WriteChar(static_cast<uint8_t>(ch));
  ASSERT_EQ(b.WriteMessage(), 0);
  b.SeekFirst(1);
  b.ReadHeader();
  b.RewindText();
  ShortString line;
  b.ReadLine(79, line);
  EXPECT_EQ(line, "\x01MSGID: 2:999/1 12345678");
  b.ReadLine(79, line);
  EXPECT_EQ(line, "\x01PID: Korvix");
  std::string joined;
  bool wrapped = true;
  while (wrapped) {
    b.ReadLine(79, line);
    ASSERT_LE(line.size(), 79u);
    joined += line.str();
    wrapped = b.LineWasWrapped();
    ASSERT_FALSE(b.EndOfText());
  }
  // A blank opening a line after a wrapped one is not kept: the paragraph's
  // double blanks at a cut are the only difference allowed.
  std::string squeezed;
  for (size_t i = 0; i < para.size(); ++i)
    if (!(para[i] == ' ' && i + 1 < para.size() && para[i + 1] == ' ')) squeezed += para[i];
  std::string joinedSqueezed;
  for (size_t i = 0; i < joined.size(); ++i)
    if (!(joined[i] == ' ' && i + 1 < joined.size() && joined[i + 1] == ' ')) joinedSqueezed += joined[i];
  EXPECT_EQ(joinedSqueezed, squeezed);
  std::string rest;
  while (!b.EndOfText()) {
    b.ReadLine(79, line);
    rest += line.str() + "\r";
  }
  EXPECT_EQ(rest, lines);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, LongTextTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Jam" : "Hudson"; });

}  // namespace
}  // namespace korvix::test
