// The line editor: entry with its word wrap and its limit, and each
// command of its menu over a few lines of text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/session_state.h"
#include "messaging/line_editor.h"
#include "tests/messaging/message_area_fixture.h"
#include "tests/support/test_names.h"

namespace korvix::test {
namespace {

// What one run of the editor leaves behind. limit goes in as the most lines allowed and comes back
// as one past the last line, or as -1 after an abort.
struct Edited {
  int32_t limit = 0;
  std::vector<std::string> lines;  // lines 1 .. limit - 1 (all non-empty ones on abort)
  std::string shown;
};

class LineEditing : public MessageAreaTest {
 protected:
  Edited Edit(const std::string& keys, int32_t limit = 60, const std::vector<std::string>& present = {}) {
    StringArrayObj text(limit * 2 + 1);
    for (size_t i = 0; i < present.size(); ++i) text.Put(static_cast<int32_t>(i + 1), present[i]);
    // Taken before the run, so that shown holds only what this run sends even when a test calls
    // Edit several times.
    const size_t mark = com_.sent.size();
    TypeLater(keys);
    Edited e;
    e.limit = limit;
    RunLineEditor({{"Write your message", Trust::System}}, e.limit, text, static_cast<int32_t>(present.size()));
    EXPECT_FALSE(SessionEnded) << "the editor waited for a key it never got";
    e.shown = Visible(Sent(mark));
    for (int32_t n = 1; n < e.limit; ++n) e.lines.push_back(text.Get(n).str());
    return e;
  }
  // One-letter lines, each ended by Enter, starting the alphabet again after 26. No empty line
  // follows them, so only the line limit can end the entry they start.
  static std::string Lines(int n, char first = 'a') {
    std::string keys;
    for (int i = 0; i < n; ++i) keys += std::string(1, static_cast<char>(first + i % 26)) + "\r";
    return keys;
  }
};

using L = std::vector<std::string>;

struct CommandCase {
  const char* name;
  std::string keys;
  int32_t limit;
  L lines;
};
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class LineEditorCommands : public LineEditing, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(LineEditorCommands, LeaveTheTextAsTheCommandSays) {
  const CommandCase& c = GetParam();
  const Edited e = Edit(c.keys);
  EXPECT_EQ(e.limit, c.limit) << e.shown;
  if (c.limit > 0) {
    EXPECT_EQ(e.lines, c.lines) << e.shown;
  }
}

// 60 + 1 + 9 characters: the one space is the only place where a wrap can split it.
const std::string k70 = std::string(60, 'x') + " abcdefghi";  // 70 characters, the last word 9

INSTANTIATE_TEST_SUITE_P(
    Table, LineEditorCommands,
    ::testing::Values(
        CommandCase{"save after three lines gives 4", "one\rtwo\rthree\r\rS", 4, {"one", "two", "three"}},
        CommandCase{"abort gives -1", "one\r\rAY", -1, {}},
        CommandCase{"abort answered no stays in the menu", "one\r\rANS", 2, {"one"}},
        CommandCase{"delete a range ending on the current line", "a\rb\rc\r\rD2\r4\rS", 2, {"a"}},
        CommandCase{"delete a range before the current line", "a\rb\rc\rd\r\rD2\r3\rS", 3, {"a", "d"}},
        CommandCase{"a last line below the first deletes nothing", "a\rb\r\rD2\r1\rS", 3, {"a", "b"}},
        CommandCase{"edit a line", "a\rb\r\rE1\r\x7fz\rS", 3, {"z", "b"}},
        CommandCase{"edit with wrap into the line after the text", "a\r\rE1\r\x7f" + k70 + "\rS", 3,
                    {std::string(60, 'x'), "abcdefghi"}},
        CommandCase{"replace finds without regard to case", "hello world\r\rR1\rWORLD\rthere\r\rS", 2,
                    {"hello there"}},
        CommandCase{"insert before a line", "a\rb\r\rI2\rx\ry\r\rS", 5, {"a", "x", "y", "b"}},
        CommandCase{"continue goes on after the text", "a\r\rCb\r\rS", 3, {"a", "b"}},
        CommandCase{"a full line gives its last word to the next", k70 + "more\r\rS", 3,
                    {std::string(60, 'x'), "abcdefghimore"}},
        CommandCase{"a full line of one word does not wrap", std::string(70, 'w') + "\rS", 2,
                    {std::string(70, 'w')}}),
    NameFromCase());

TEST_F(LineEditing, CommandsThatNeedTextAreRefusedBeforeAnyWasTyped) {
  // The first \r ends entry with no text. A refused command must not ask for a line number, or it
  // would swallow the S that saves; limit 1 means no lines.
  for (const char* key : {"D", "E", "R", "I"}) {
    const Edited e = Edit(std::string("\r") + key + "S");
    EXPECT_EQ(e.limit, 1);
    EXPECT_NE(e.shown.find("There is no text yet."), std::string::npos) << key << e.shown;
  }
}

TEST_F(LineEditing, EntryStopsWhenTheTextHasAllItsLines) {
  // No empty line is typed: the 60th line has to end entry by itself, so that S reaches the menu
  // instead of becoming text. 60 lines give limit 61.
  const Edited e = Edit(Lines(60) + "S");
  EXPECT_EQ(e.limit, 61);
  EXPECT_NE(e.shown.find("The text has as many lines as it may have."), std::string::npos);
  EXPECT_EQ(e.lines.size(), 60u);
}

TEST_F(LineEditing, TheTextGivenIsListedAndEntryGoesOnAfterIt) {
  const Edited e = Edit("new\r\rLS", 60, {" AB> quoted", "plain"});
  EXPECT_EQ(e.lines, (L{" AB> quoted", "plain", "new"}));
  EXPECT_NE(e.shown.find("1  :  AB> quoted"), std::string::npos) << e.shown;
  EXPECT_NE(e.shown.find("3  : new"), std::string::npos) << e.shown;
}

TEST_F(LineEditing, AnOnlineMessageIsTheLinesTyped) {
  std::vector<ShortString> lines;
  TypeLater("hi there\rsecond\r\rS");
  EXPECT_TRUE(EditOnlineMessageLines({{"To Bob", Trust::System}}, 20, lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "second");
  TypeLater("x\r\rAY");
  EXPECT_FALSE(EditOnlineMessageLines({{"To Bob", Trust::System}}, 20, lines));
  // Saving without any text returns false just as an abort does, so a caller of this routine
  // cannot tell the two apart by the result.
  TypeLater("\rS");
  EXPECT_FALSE(EditOnlineMessageLines({{"To Bob", Trust::System}}, 20, lines)) << "nothing to send";
}

}  // namespace
}  // namespace korvix::test
