// Line input: capitals for names, a field that scrolls over a longer buffer,
// password and login masks, the IEMSI stop, editing keys, the number and
// string prompts.
#include <gtest/gtest.h>

#include <string>

#include "terminal/lineinput.h"
#include "tests/terminal/caller_fixture.h"

namespace korvix::test {
namespace {

class LineInputTest : public CallerFixture {
 protected:
  std::string Edit(const std::string& keys, uint8_t maxLen = 60, uint8_t fieldLen = 30, bool capitalize = false,
                   bool passwordMode = false, bool loginMode = false) {
    com_.Feed(keys);
    ShortString buf;
    InputString(buf, maxLen, fieldLen, loginMode, false, passwordMode, capitalize, PrintableChars());
    return buf.str();
  }
  // Screen row 1 of the sysop's copy (what the caller's screen shows).
  std::string Shown() { return ScreenRow(1); }
};

TEST_F(LineInputTest, NamesGetCapitals) {
  struct Case {
    const char* typed;
    const char* result;
  };
  const Case cases[] = {
      {"mcdonald", "Mcdonald"}, {"MCDONALD", "McDonald"}, {"jean-luc", "Jean-Luc"}, {"o'neil", "O'neil"},
      {"MACLEOD", "MacLeod"},   {"JOHN SMITH", "John Smith"}, {"st. john", "St. John"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Edit(std::string(c.typed) + "\r", 35, 35, true), c.result) << c.typed;
    ResetEmulator();
  }
}

TEST_F(LineInputTest, ALineTypedAheadArrivesWholeThoughItHoldsThePauseAndStopKeys) {
  // The caller's whole line waits before the first echo, and the echo
  // reaches the point where the output tests its pause and stop keys: the
  // "p" and "s" of the line are the caller's text, not orders to the output.
  // Its echo goes out in one piece with the field, not a send a key.
  CheckAbortKeys = true;
  SessionState.CharsSinceCheck = 95;
  const int32_t sendsBefore = com_.sendCalls;
  EXPECT_EQ(Edit("pause, stop and speak plainly please\r"), "pause, stop and speak plainly please");
  EXPECT_FALSE(InOutObj->Stopped());
  FlushOutBlock();
  EXPECT_LE(com_.sendCalls - sendsBefore, 2);
  EXPECT_EQ(com_.Count("speak plainly"), 1);
}

TEST_F(LineInputTest, ALongBufferScrollsInANarrowField) {
  StdOut.Write(Trust::System, "Name: ");  // the field starts at column 7
  std::string typed;
  for (int i = 0; i < 25; ++i) typed.push_back(static_cast<char>('a' + i));
  // Past the right edge: the offset grows by cursor - 5, the cursor goes to 5.
  com_.Feed(typed);
  // The cursor stands on field column 9; the ninth left move passes the
  // start of the field: back by 15 columns.
  for (int i = 0; i < 9; ++i) com_.Feed("\x1b[D");
  com_.Feed("\r");
  ShortString buf;
  InputString(buf, 60, 20, false, false, false, false, PrintableChars());
  EXPECT_EQ(buf.str(), typed);
  // After the 21st character the field showed characters 18..; after the
  // left moves it shows characters 3..22.
  EXPECT_EQ(Shown().substr(0, 6 + 20), "Name: " + typed.substr(2, 20));
  EXPECT_EQ(InOutObj->WhereX(), 7 + 15 - 1);  // the cursor on field column 15

  // A second pass that only types: the view after the scroll.
  SetUp();
  StdOut.Write(Trust::System, "Name: ");
  com_.Feed(typed + "\r");
  buf.clear();
  InputString(buf, 60, 20, false, false, false, false, PrintableChars());
  EXPECT_EQ(Shown(), "Name: " + typed.substr(17));
}

TEST_F(LineInputTest, TheFieldIsNeverWiderThanTheScreenAllows) {
  EmuGotoXY(70, 1);
  std::string typed(20, 'x');
  com_.Feed(typed + "\r");
  ShortString buf;
  InputString(buf, 40, 40, false, false, false, false, PrintableChars());
  EXPECT_EQ(buf.str(), typed);
  EXPECT_LE(InOutObj->WhereX(), 79);
}

TEST_F(LineInputTest, PasswordMasks) {
  config_.InputFillChar = "*";
  EXPECT_EQ(Edit("secret\r", 15, 15, false, true), "secret");
  EXPECT_EQ(Shown(), "******");
  EXPECT_EQ(com_.sent.find("secret"), std::string::npos);

  // An empty mask shows nothing, and the cursor does not move.
  SetUp();
  config_.InputFillChar = "";
  EmuGotoXY(10, 1);
  size_t mark = com_.sent.size();
  EXPECT_EQ(Edit("secret\r", 15, 15, false, true), "secret");
  EXPECT_EQ(Shown(), "");
  EXPECT_EQ(InOutObj->WhereX(), 10);
  EXPECT_EQ(SentSince(mark), "");
}

TEST_F(LineInputTest, InLoginModeThePasswordAfterTheSemicolonIsMasked) {
  config_.InputFillChar = "#";
  EXPECT_EQ(Edit("john doe;hunter2\r", 60, 60, false, false, true), "john doe;hunter2");
  EXPECT_EQ(Shown(), "john doe;#######");
  FlushOutBlock();
  EXPECT_EQ(com_.sent.find("hunter"), std::string::npos);
  // Editing in the middle redraws with the mask too.
  SetUp();
  config_.InputFillChar = "";
  EXPECT_EQ(Edit("ann;pw\x1b[DX\r", 60, 60, false, false, true), "ann;pXw");
  EXPECT_EQ(Shown(), "ann;***");
  EXPECT_EQ(com_.sent.find('X'), std::string::npos);
}

TEST_F(LineInputTest, InLoginModeAnIemsiRequestEndsTheInput) {
  com_.Feed("**EMSI_ICI2D8F");
  ShortString buf;
  InputString(buf, 35, 35, true, false, false, false, CharSet::Of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  EXPECT_EQ(buf.str(), "**EMSI_");
  EXPECT_EQ(InputObj->ReadKey(), 'I');  // the rest waits for the handshake
}

TEST_F(LineInputTest, EditingKeys) {
  struct Case {
    std::string keys;
    std::string result;
  };
  const std::string esc = "\x1b";
  const Case cases[] = {
      {"abc\b\r", "ab"},
      {"abc\x7f\x7f\r", "a"},                    // DEL is a backspace
      {"ab" + esc + "[1~X\r", "Xab"},            // Home, no "~" left behind
      {"ab" + esc + "[7~" + esc + "[4~c\r", "abc"},
      {"abc" + esc + "[D" + esc + "[DX\r", "aXbc"},
      {"abc" + esc + "[D\b\r", "ac"},
      {"ab" + esc + "OH" + esc + "OFc\r", "abc"},  // SS3 Home and End
      {"abc" + esc + "[3~d\r", "abcd"},          // another key's sequence is swallowed whole
      {"abc\x19xy\r", "xy"},                     // Ctrl-Y empties the line
      {"\b\bq\r", "q"},
      {"abcdef\r", "abcd"},                      // the length limit
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(Edit(c.keys, 4, 30), c.result) << c.keys;
  }
}

TEST_F(LineInputTest, MovingRightKeepsTheTextOnTheScreen) {
  for (Term t : {Term::Plain, Term::Ansi, Term::Avatar}) {
    SetUp();
    SetTerm(t);
    StdOut.Write(Trust::System, "> ");
    EXPECT_EQ(Edit("abcd\x1b[D\x1b[D\x1b[D\x1b[C\x1b[C\r"), "abcd") << TermName(t);
    EXPECT_EQ(Shown(), "> abcd") << TermName(t);
    EXPECT_EQ(InOutObj->WhereX(), 6) << TermName(t);  // on the fourth character
    // A password field keeps its mask.
    SetUp();
    SetTerm(t);
    config_.InputFillChar = "*";
    EXPECT_EQ(Edit("pass\x1b[D\x1b[D\x1b[C\r", 10, 10, false, true), "pass") << TermName(t);
    EXPECT_EQ(Shown(), "****") << TermName(t);
  }
}

TEST_F(LineInputTest, OnlyAllowedCharactersAndAutoReturn) {
  com_.Feed("1a2b3");
  ShortString buf;
  InputString(buf, 3, 3, false, true, false, false, CharSet::Of("0123456789"));
  EXPECT_EQ(buf.str(), "123");  // auto-return at the limit, no Enter needed
}

TEST_F(LineInputTest, AFailedSessionCheckEndsTheEditorKeepingTheText) {
  com_.Feed("abc");
  // The carrier drops a second later, while the editor waits for more.
  Hooks.CheckSession = [this] {
    if (clock_->MonotonicMs() >= 1000) SessionEnded = true;
    return !SessionEnded;
  };
  ShortString buf;
  InputString(buf, 20, 20, false, false, false, false, PrintableChars());
  EXPECT_EQ(buf.str(), "abc");
  EXPECT_TRUE(SessionEnded);
}

TEST_F(LineInputTest, TheFieldIsDrawnInItsColours) {
  SetTerm(Term::Ansi);
  config_.InputFieldFg = 15;
  config_.InputFieldBg = 1;
  config_.NormalFg = 7;
  Edit("ok\r", 5, 5);
  uint8_t attr = 0, ch = 0;
  GetBufferCell(ScreenBuffer, 5, 1, attr, ch);
  EXPECT_EQ(attr, 0x1F);  // the field's last column, drawn blank in the field colour
  EXPECT_EQ(ch, ' ');
  EXPECT_EQ(LocalConsole().GetTextAttr(), 0x07);  // normal colours afterwards
}

TEST_F(LineInputTest, PromptNumber) {
  SetPrompts({{59, "Out of range:"}});
  int32_t value = 0;
  com_.Feed("\r");
  PromptNumber(value, "Lines? ", 1, 5, 100);
  EXPECT_EQ(value, 5);  // an empty answer gives the default

  com_.Reset();
  com_.Feed("2000\r50\r");  // a 3-character field: "200", then "50"
  PromptNumber(value, "Lines? ", 1, 5, 100);
  EXPECT_EQ(value, 50);
  FlushOutBlock();
  EXPECT_NE(com_.sent.find("Lines? 200\r\n\r\nOut of range: 1-100\r\n"), std::string::npos);
  PromptNumber(value, "Lines? ", 100, 5, 1);  // bounds in either order
}

TEST_F(LineInputTest, PromptStringAsksAgainUntilTheAnswerIsLongEnough) {
  com_.Feed("\rab\rabcd\r");
  ShortString buf;
  PromptString(buf, 20, "City: ", 3, PrintableChars(), 0, 14, false, true, 20);
  EXPECT_EQ(buf.str(), "Abcd");
  FlushOutBlock();
  size_t n = 0;
  for (size_t p = com_.sent.find("City: "); p != std::string::npos; p = com_.sent.find("City: ", p + 1)) ++n;
  EXPECT_EQ(n, 3u);
}

}  // namespace
}  // namespace korvix::test
