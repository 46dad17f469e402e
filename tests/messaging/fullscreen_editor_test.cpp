// The full-screen editor over an ANSI caller: typing with its word wrap in
// both modes, joining lines, deleting, splitting, paging to the last line,
// the menu, the quote window and what the editor answers.  The header,
// footer and menu scripts are stood in for by a hook that leaves the
// cursor where the starter's scripts leave it (rows 4 and 20).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/session_state.h"
#include "messaging/fullscreen_editor.h"
#include "session/screen_script.h"
#include "tests/messaging/message_area_fixture.h"
#include "tests/support/test_names.h"

namespace korvix::test {
namespace {

using L = std::vector<std::string>;

// Each test types a whole key string into one run of the editor and checks the text and result
// that come back. The script hook and the key string take the place of the display scripts and the
// caller.
class FullScreen : public MessageAreaTest {
 protected:
  void SetUp() override {
    MessageAreaTest::SetUp();
    SetTerm(Term::Ansi);
    // The Ins key toggles this global and the editor leaves it as it was last set, so every test
    // has to start from insert mode.
    FsedInsertMode = true;
    // The hook captures this fixture, so TearDown has to take it out again before the object is
    // gone.
    ScreenScripts.RunScreenScript = [this](const ShortString& name, const std::vector<ShortString>& vars,
                                           const ScreenRecordHook&, ShortString& result) {
      scripts.push_back(name.str());
      const std::string n = name.str();
      // Names are compared with their arguments, so "EDITHDR" alone would not match. A script that
      // is not listed here, such as the quote window's, is only recorded.
      if (n == "EDITHDR /N") {
        // Each drawing of the header overwrites these, so a test sees the values of the last one.
        headerVars = vars;
        InOutObj->Write("`G1,4:", Trust::System);
      } else if (n == "EDITFTR /N") {
        InOutObj->Write("`G1,20:", Trust::System);
      } else if (n == "EDITMNU /N") {
        result = menuAnswer;
      }
      return true;
    };
  }
  void TearDown() override {
    ResetScreenScripts();
    FsedInsertMode = true;
    MessageAreaTest::TearDown();
  }

  // Edits Lines with the caller typing Keys; the text's lines up to the
  // last that is not empty.
  L Edit(const L& lines, const std::string& keys, const L& quoteLines = {}) {
    StringArrayObj text(kFsedLines), quote(kFsedQuoteLines);
    for (size_t i = 0; i < lines.size(); ++i) text.Put(static_cast<int32_t>(i + 1), lines[i]);
    for (size_t i = 0; i < quoteLines.size(); ++i) quote.Put(static_cast<int32_t>(i + 1), quoteLines[i]);
    // The keys are handed over first because FsedEdit returns only when the edit has ended.
    TypeLater(keys);
    FsedHeader h{"Anna Berg", "Bob Reader", "Hi", "Local", 7, false};
    result = FsedEdit(text, quote, !quoteLines.empty(), h);
    EXPECT_FALSE(SessionEnded) << "the editor waited for a key it never got";
    L out;
    // Lines count from 1. Only empty lines at the end are dropped: a line of blanks stays, and so
    // do empty lines between others.
    for (int32_t n = 1; n <= text.Count; ++n) out.push_back(text.Get(n).str());
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }

  // These last for the whole test: scripts grows over several calls of Edit, while result is that
  // of the latest one.
  std::vector<std::string> scripts;
  std::vector<ShortString> headerVars;
  ShortString menuAnswer = "CONTINUE";
  int32_t result = 0;
};

// Keys as control codes, kept as strings of their own: in one literal a hex escape would swallow a
// following hex digit, so "\x04" "c" must not be written "\x04c".
const std::string kRight = "\x04", kEnd = "\x10", kSave = "\x1a", kDown = "\x18", kIns = "\x16";
std::string Rep(int n, char c) { return std::string(static_cast<size_t>(n), c); }
// 71 a's, a blank and a word of seven: 79 characters, the line is full.
const std::string kFull = Rep(71, 'a') + " bbbbbbb";

struct TypeCase {
  const char* name;
  L before;
  std::string keys;
  L after;
};
// GoogleTest finds this by the argument's type and prints the case's name instead of the struct's
// bytes.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class Typing : public FullScreen, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(Typing, ChangesTheTextAsTheModeAndTheRoomAllow) {
  const TypeCase& c = GetParam();
  // The save key is added here, so a case's keys hold only the typing under test.
  EXPECT_EQ(Edit(c.before, c.keys + kSave), c.after);
}

// Wrapping turns on the 79-character line. With "next" below, the moved word, z, Q, a blank and
// the 4 letters fit on one line; with 75 c's, 8 + 1 + 75 = 84 do not, so the word gets a line of
// its own. In the case with 73 steps right, the cursor stands after the first b (column 74), so X
// wraps the word and Y must follow it to the new line.
INSTANTIATE_TEST_SUITE_P(
    Table, Typing,
    ::testing::Values(
        TypeCase{"insert at the end", {"abc"}, kEnd + "d", {"abcd"}},
        TypeCase{"insert inside", {"abc"}, kRight + "X", {"aXbc"}},
        TypeCase{"insert past the end pads with blanks", {"ab"}, kRight + kRight + kRight + kRight + "c", {"ab  c"}},
        TypeCase{"overwrite inside", {"abc"}, kIns + kRight + "X", {"aXc"}},
        TypeCase{"overwrite at the end extends", {"abc"}, kIns + kEnd + "d", {"abcd"}},
        TypeCase{"full line at the end wraps before the next line's text", {kFull, "next"}, kEnd + "zQ",
                 {Rep(71, 'a') + " ", "bbbbbbbzQ next"}},
        TypeCase{"full line at the end with no room on the next line", {kFull, Rep(75, 'c')}, kEnd + "z",
                 {Rep(71, 'a') + " ", "bbbbbbbz", Rep(75, 'c')}},
        TypeCase{"full line typed inside moves its last word on", {kFull}, kRight + "X",
                 {"a" + std::string("X") + Rep(70, 'a') + " ", "bbbbbbb"}},
        TypeCase{"typed in the last word the word takes it along", {kFull}, Rep(73, '\x04') + "X" + "Y",
                 {Rep(71, 'a') + " ", "bXYbbbbbb"}},
        TypeCase{"a full line of one word keeps its word", {Rep(79, 'w')}, kEnd + "z", {Rep(79, 'w'), "z"}},
        TypeCase{"six blanks for a tab", {"ab"}, kRight + "\t", {"a      b"}},
        TypeCase{"a slash on a line with text is typed", {"ab"}, kEnd + "/", {"ab/"}},
        TypeCase{"enter splits the line", {"abcdef"}, kRight + kRight + kRight + "\r", {"abc", "def"}},
        TypeCase{"enter in overwrite mode moves on only", {"abcdef"}, kIns + kRight + "\rX", {"abcdef", "X"}},
        TypeCase{"control Y deletes the line", {"one", "two", "three"}, kDown + "\x19", {"one", "three"}},
        TypeCase{"control G deletes under the cursor", {"abc"}, kRight + "\x07", {"ac"}},
        TypeCase{"DEL is backspace", {"abc"}, kEnd + "\x7f", {"ab"}},
        TypeCase{"control T removes the first word", {"one two"}, "\x14", {" two"}},
        TypeCase{"control T on a leading blank removes the blanks", {"  two three"}, "\x14", {"two three"}},
        TypeCase{"backspace on an empty line deletes it", {"one", "", "two"}, kDown + "\x08", {"one", "two"}}),
    NameFromCase());

struct JoinCase {
  const char* name;
  std::string second;
  L after;
};
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class Joining : public FullScreen, public ::testing::WithParamInterface<JoinCase> {};

// Line 1 holds 70 characters; Backspace at the start of line 2.
TEST_P(Joining, TakesWordsWhileThePreviousLineHasRoom) {
  const JoinCase& c = GetParam();
  EXPECT_EQ(Edit({Rep(70, 'a'), c.second}, kDown + "\x08" + kSave), c.after);
}

// A word that others follow needs room for its blank too: 70 + 7 + 1 = 78 is taken, 70 + 8 + 1 =
// 79 is not. The last word brings no blank and may fill the line: 70 + 9 = 79 is taken, 70 + 10 =
// 80 is not.
INSTANTIATE_TEST_SUITE_P(
    Table, Joining,
    ::testing::Values(JoinCase{"a word that ends at 78 is taken", "bbbbbbb ccc", {Rep(70, 'a') + "bbbbbbb ", "ccc"}},
                      JoinCase{"a word past 78 that is not the last stays", "bbbbbbbb cc", {Rep(70, 'a'), "bbbbbbbb cc"}},
                      JoinCase{"the last word is taken below 80", "bbbbbbbbb", {Rep(70, 'a') + "bbbbbbbbb"}},
                      JoinCase{"the last word that reaches 80 stays", "bbbbbbbbbb", {Rep(70, 'a'), "bbbbbbbbbb"}}),
    NameFromCase());

TEST_F(FullScreen, TheResultIsTheLastLineWithText) {
  EXPECT_EQ(Edit({"one", "", "three"}, kSave), (L{"one", "", "three"}));
  EXPECT_EQ(result, 3);
  Edit({"", "   "}, kSave);
  EXPECT_EQ(result, 0) << "a text of blank lines is no text";
  menuAnswer = "ABORT";
  Edit({"keep"}, kDown + "/");
  EXPECT_EQ(result, -1);
  menuAnswer = "SAVE";
  Edit({"keep"}, kDown + "/");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(scripts.back(), "EDITMNU /N");
}

TEST_F(FullScreen, TheHeaderScriptIsGivenTheMessageAndTheMode) {
  Edit({}, kIns + kSave);
  // An assertion that stops the test, as the checks below index up to 7.
  ASSERT_GE(headerVars.size(), 8u);
  EXPECT_EQ(headerVars[1], "Anna Berg");
  EXPECT_EQ(headerVars[2], "Bob Reader");
  EXPECT_EQ(headerVars[4], "7");
  EXPECT_EQ(headerVars[6], "NO");
  EXPECT_EQ(headerVars[7], "NO") << "the header is drawn again in overwrite mode";
  EXPECT_FALSE(FsedInsertMode) << "the mode is kept for the next run";
}

TEST_F(FullScreen, PageDownStopsAtTheLastLineOnTheBottomRow) {
  L lines(400, "");
  lines[399] = kFull;
  std::string keys;
  // Thirty pages have to cover the 399 lines from the first to the last, so a page must move 14
  // lines or more on average for the cursor to arrive.
  for (int i = 0; i < 30; ++i) keys += "\x03";
  // The last line is full: typing at its end has nowhere to wrap to.
  const L after = Edit(lines, keys + kEnd + "z" + kSave);
  ASSERT_EQ(after.size(), 400u);
  EXPECT_EQ(after[399], kFull);
  EXPECT_EQ(InOutObj->WhereY(), 20);
  EXPECT_EQ(result, 400);
}

TEST_F(FullScreen, QuoteLinesAreCopiedWhereTheCursorStood) {
  const L after = Edit({"Hello,", ""}, kDown + "\x11\r\x18\r\x11" + kDown + kDown + "Bye" + kSave,
                       {" BR> first", " BR> second", " BR> third"});
  EXPECT_EQ(after, (L{"Hello,", " BR> first", " BR> third", "Bye"}));
  EXPECT_NE(std::find(scripts.begin(), scripts.end(), "EDITQTO 12 /N"), scripts.end());
}

TEST_F(FullScreen, WithoutAQuoteControlQChangesNothing) {
  EXPECT_EQ(Edit({"x"}, "\x11\r" + kSave), (L{"", "x"}));
}

}  // namespace
}  // namespace korvix::test
