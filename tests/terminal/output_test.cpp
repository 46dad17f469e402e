// The output object and the output block: code builders per terminal kind,
// the session-check rhythm, sending in pieces, local sessions, the page
// pause and the stop and pause keys.
#include <gtest/gtest.h>

#include <string>

#include "tests/terminal/caller_fixture.h"

namespace korvix::test {
namespace {

// Checks the output path from a Write call to the bytes the caller gets, using a recorded com
// channel, an emulated screen and a clock that the tests move. Text written through InOutObj
// appears on the local screen and, in a remote session, gathers in the output block until the
// block grows past its limit, a key is read or FlushOutBlock runs. That is why many tests flush
// before they look at com_.sent. Session, prompt and screen state is global, so a test that needs
// a fresh start halfway runs TearDown and SetUp again. The page-pause tests build on the same
// fixture and answer their prompts with keys fed in advance.
class OutputTest : public CallerFixture {
 protected:
  void SetUp() override {
    CallerFixture::SetUp();
    // Counts the checks that output asks for, and turns false once the test clock reaches
    // kDeadlineMs, so a wait for a key that never comes ends the session instead of hanging the
    // run. Tests that need another answer replace this hook after SetUp.
    Hooks.CheckSession = [this] {
      ++checks_;
      return !SessionEnded && clock_->MonotonicMs() < kDeadlineMs;
    };
  }
  int checks_ = 0;
};

// ---- Code builders ----

struct CodeCase {
  // Selects the builder in Build and names the case in a failure message, so it has to match one
  // of the strings there exactly.
  const char* what;
  Term term;
  std::string expected;
};

// An unknown label gives "?", which no case expects, so a mistyped label fails instead of passing
// unnoticed. Build never moves the cursor: the "@60" in one label relies on the test having put it
// there.
std::string Build(const char* what) {
  if (std::string(what) == "ColorCode(0x1E)") return InOutObj->ColorCode(0x1E, false).str();
  if (std::string(what) == "ClsCode") return InOutObj->ClsCode().str();
  if (std::string(what) == "ClrEolCode@60") return InOutObj->ClrEolCode().str();
  if (std::string(what) == "GotoColumnCode(1)") return InOutObj->GotoColumnCode(1).str();
  if (std::string(what) == "GotoColumnCode(60)") return InOutObj->GotoColumnCode(60).str();
  if (std::string(what) == "GotoColumnCode(57)") return InOutObj->GotoColumnCode(57).str();
  if (std::string(what) == "GotoColumnCode(64)") return InOutObj->GotoColumnCode(64).str();
  if (std::string(what) == "GotoRowCode(5)") return InOutObj->GotoRowCode(5).str();
  if (std::string(what) == "CursorUpCode") return InOutObj->CursorUpCode().str();
  if (std::string(what) == "RepeatPatternCode(ab,3)") return InOutObj->RepeatPatternCode("ab", 3).str();
  return "?";
}

TEST_F(OutputTest, CodeBuildersForEachTerminalKind) {
  const std::string esc = "\x1b";
  // Expected codes hold for a cursor at column 60, row 3. Column 57 is three steps left and column
  // 64 four steps right, while column 60 needs nothing. In 0x1E the low digit gives bright yellow
  // (1;33) and the high digit a blue background (44). Plain ClrEol writes 20 blanks, columns 60 to
  // 79, and backs up as many. The last literal is split before "ab" because C++ would otherwise
  // read those letters as more hex digits of \x02.
  const CodeCase cases[] = {
      {"ColorCode(0x1E)", Term::Plain, ""},
      {"ColorCode(0x1E)", Term::Ansi, esc + "[0;1;33;44m"},
      {"ColorCode(0x1E)", Term::Avatar, std::string("\x16\x01\x1e", 3)},
      {"ClsCode", Term::Plain, "\x0c"},
      {"ClsCode", Term::Ansi, esc + "[0;36;40m" + esc + "[40m" + esc + "[1H" + esc + "[2J"},
      {"ClsCode", Term::Avatar, std::string("\x16\x01\x03\x0c", 4)},
      {"ClrEolCode@60", Term::Plain, std::string(20, ' ') + std::string(20, '\b')},
      {"ClrEolCode@60", Term::Ansi, esc + "[K"},
      {"ClrEolCode@60", Term::Avatar, "\x16\x07"},
      {"GotoColumnCode(1)", Term::Plain, "\r"},
      {"GotoColumnCode(1)", Term::Ansi, "\r"},
      {"GotoColumnCode(1)", Term::Avatar, "\r"},
      {"GotoColumnCode(60)", Term::Plain, ""},
      {"GotoColumnCode(60)", Term::Ansi, ""},
      {"GotoColumnCode(60)", Term::Avatar, ""},
      {"GotoColumnCode(57)", Term::Plain, "\b\b\b"},
      {"GotoColumnCode(57)", Term::Ansi, esc + "[3D"},
      {"GotoColumnCode(57)", Term::Avatar, "\b\b\b"},
      {"GotoColumnCode(64)", Term::Plain, "    "},
      {"GotoColumnCode(64)", Term::Ansi, esc + "[4C"},
      // Blanks would wipe the row's text: AVATAR goes there on its row.
      {"GotoColumnCode(64)", Term::Avatar, std::string("\x16\x08\x03\x40", 4)},
      {"GotoRowCode(5)", Term::Plain, ""},
      {"GotoRowCode(5)", Term::Ansi, esc + "[5;60f"},
      {"GotoRowCode(5)", Term::Avatar, std::string("\x16\x08\x05\x3c", 4)},
      {"CursorUpCode", Term::Plain, ""},
      {"CursorUpCode", Term::Ansi, esc + "[1A"},
      {"CursorUpCode", Term::Avatar, "\x16\x03"},
      {"RepeatPatternCode(ab,3)", Term::Plain, "ababab"},
      {"RepeatPatternCode(ab,3)", Term::Ansi, "ababab"},
      {"RepeatPatternCode(ab,3)", Term::Avatar, std::string("\x16\x19\x02" "ab\x03", 6)},
  };
  for (const CodeCase& c : cases) {
    SetTerm(c.term);
    // Relative moves are worked out from the current cursor, so it is placed again for each case,
    // after the terminal kind is set.
    EmuGotoXY(60, 3);
    EXPECT_EQ(Build(c.what), c.expected) << c.what << " " << TermName(c.term);
  }
}

TEST_F(OutputTest, ColorCodeWithSetLocalSetsTheConsoleAttribute) {
  SetTerm(Term::Ansi);
  // The returned code is dropped on purpose: with true as the second argument, the call itself
  // changes the console attribute.
  InOutObj->ColorCode(0x1F, true);
  EXPECT_EQ(LocalConsole().GetTextAttr(), 0x1F);
}

TEST_F(OutputTest, ClsCodeEmptiesTheComObjectsSendBuffer) {
  InOutObj->ClsCode();
  EXPECT_EQ(com_.purges, 1);
}

// ---- The session-check rhythm ----

TEST_F(OutputTest, NinetyNineCharactersRunNoCheckAndTheHundredthDoes) {
  // The count carries over between writes: 99 characters here and one in the next call make 100.
  InOutObj->Write(ShortString(std::string(99, 'x')), Trust::System, false, CharSet());
  EXPECT_EQ(checks_, 0);
  InOutObj->Write("y", Trust::System, false, CharSet());
  EXPECT_EQ(checks_, 1);
  EXPECT_EQ(SessionState.CharsSinceCheck, 0);
  InOutObj->Write("abc\r\n", Trust::System, false, CharSet());  // a line feed counts as reaching 100
  EXPECT_EQ(checks_, 2);
}

TEST_F(OutputTest, AFailedCheckEndsTheCall) {
  int terminated = 0;
  Hooks.CheckSession = [] { return false; };
  Hooks.TerminateCall = [&] { ++terminated; SessionEnded = true; };
  // The line feed forces the check at once, without 100 characters. One failed check must call
  // TerminateCall exactly once and leave output stopped.
  InOutObj->Write("line\r\n", Trust::System, false, CharSet());
  EXPECT_EQ(terminated, 1);
  EXPECT_TRUE(InOutObj->Stopped());
}

TEST_F(OutputTest, TheSessionCheckIsNotReenteredByWhatItWrites) {
  int depth = 0, maxDepth = 0;
  Hooks.CheckSession = [&] {
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    ++checks_;
    // This text ends in a line feed, which would normally call for a check of its own. Without a
    // guard the hook would call itself without end; the counts of 1 below also show that the inner
    // line leaves no second check owed.
    InOutObj->Write("warning line\r\n", Trust::System, false, CharSet());  // the check shows a message
    --depth;
    return true;
  };
  InOutObj->Write("hello\r\n", Trust::System, false, CharSet());
  EXPECT_EQ(maxDepth, 1);
  EXPECT_EQ(checks_, 1);
}

// ---- The block ----

TEST_F(OutputTest, APartialSendKeepsTheRestInOrderAndTheBlockIsNeverOverrun) {
  // Each send takes at most 300 bytes, so the 8000 bytes written below leave in pieces and the
  // remainder has to move up in the block without a gap.
  com_.takeLimit = 300;
  std::string all;
  for (int i = 0; i < 40; ++i) {
    std::string piece;
    // Each piece starts one letter later than the one before, "ABC..." then "BCD...", so a lost or
    // swapped piece shows up when the whole text is compared.
    for (int j = 0; j < 200; ++j) piece.push_back(static_cast<char>('A' + (i + j) % 26));
    all += piece;
    InOutObj->Write(ShortString(piece), Trust::Literal, false, CharSet());
    EXPECT_LE(OutBlockLength, kOutBlockSize);
  }
  // The limit of 20 rounds makes a block that never empties fail the comparison below instead of
  // looping forever.
  for (int i = 0; i < 20 && OutBlockLength > 0; ++i) FlushOutBlock();
  EXPECT_EQ(com_.sent, all);
  EXPECT_LE(com_.largestSend, static_cast<int32_t>(kOutBlockSize));
}

TEST_F(OutputTest, AChannelThatTakesNothingNeverOverrunsTheBlock) {
  com_.takeLimit = 0;  // the carrier is gone and nothing leaves
  for (int i = 0; i < 30; ++i) {
    InOutObj->Write(ShortString(std::string(250, 'z')), Trust::Literal, false, CharSet());
    // An assertion that ends the test, so no further writes go into a block that has already been
    // overrun.
    ASSERT_LE(OutBlockLength, kOutBlockSize);
  }
  // 7500 bytes were offered and none left, so the block fills to its last byte and takes no more.
  EXPECT_EQ(OutBlockLength, kOutBlockSize);
}

TEST_F(OutputTest, TheBlockGoesOutPast1024BytesAndBeforeAKeyRead) {
  InOutObj->Write(ShortString(std::string(200, 'a')), Trust::System, false, CharSet());
  EXPECT_EQ(com_.sent.size(), 0u);
  for (int i = 0; i < 4; ++i) InOutObj->Write(ShortString(std::string(200, 'b')), Trust::System, false, CharSet());
  EXPECT_EQ(com_.sent.size(), 0u);  // 1000 bytes wait
  // This brings the total from 1000 to 1200, past 1024, and the whole block goes out, not just the
  // part over the limit.
  InOutObj->Write(ShortString(std::string(200, 'c')), Trust::System, false, CharSet());
  EXPECT_EQ(com_.sent.size(), 1200u);
  InOutObj->Write("d", Trust::System, false, CharSet());
  uint8_t k;
  // Even a single waiting byte is sent before the read, so the caller sees the prompt before
  // having to answer it.
  InputObj->TryReadKey(k);
  EXPECT_EQ(com_.sent.size(), 1201u);
}

TEST_F(OutputTest, ALocalSessionAndLocalOnlyKeepTheBlockEmptyAndShowTheText) {
  Local();
  InOutObj->Write("local text", Trust::System, false, CharSet());
  EXPECT_EQ(OutBlockLength, 0);
  EXPECT_EQ(ScreenRow(1), "local text");

  // A com object and a nonzero speed make the session remote again, so it is LocalOnly alone that
  // keeps the text from the caller below.
  ComPortObj = &com_;
  info_.Speed = 38400;
  LocalOnly = true;
  InOutObj->Write("\r\nsysop only", Trust::System, false, CharSet());
  EXPECT_EQ(OutBlockLength, 0);
  FlushOutBlock();
  EXPECT_EQ(com_.sent, "");
  EXPECT_EQ(ScreenRow(2), "sysop only");
}

TEST_F(OutputTest, SendRawGoesToTheCallerOnly) {
  InOutObj->Write("before", Trust::System, false, CharSet());
  // Waiting text goes out first, so the order holds, and the raw bytes follow without a flush. The
  // colour code `A12: is sent as typed, not translated.
  InOutObj->SendRaw("\x1b[6n`A12:");
  EXPECT_EQ(com_.sent, "before\x1b[6n`A12:");
  EXPECT_EQ(ScreenRow(1), "before");
  Local();
  InOutObj->SendRaw("x");
  EXPECT_EQ(com_.sent, "before\x1b[6n`A12:");
}

TEST_F(OutputTest, DelaySendsWhatWaitsAndLetsTheTimePass) {
  InOutObj->Write("wait", Trust::System, false, CharSet());
  uint64_t t0 = clock_->MonotonicMs();
  int pumps = 0;
  // The test clock moves here by just the time the pump is asked to wait, so the number of pumps
  // shows how Delay divides its wait.
  Hooks.PumpEvents = [&](uint32_t ms) { ++pumps; clock_->Advance(ms); };
  // A zero delay still sends the block and runs the pump once.
  Delay(0);
  EXPECT_EQ(pumps, 1);
  EXPECT_EQ(com_.sent, "wait");
  Delay(1000);
  EXPECT_GE(clock_->MonotonicMs() - t0, 1000u);
  EXPECT_LT(clock_->MonotonicMs() - t0, 1020u);
  EXPECT_EQ(pumps, 2);  // the whole wait asked of the pump at once, not in rounds of 10 ms
}

TEST_F(OutputTest, HaltUnwindsWithTheDefaultExitCode) {
  bool saved = false;
  Hooks.SaveRecordsAtExit = [&] { saved = true; };
  defExitCode = 7;
  try {
    // Called without an argument, it takes defExitCode and leaves by throwing ProgramHalt, so FAIL
    // is reached only if it returns. The records must be saved on the way out.
    HaltWithErrorLevel();
    FAIL();
  } catch (const ProgramHalt& h) {
    EXPECT_EQ(h.ExitCode, 7);
  }
  EXPECT_TRUE(saved);
}

// ---- The page pause ----

class MorePromptTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    // A pause needs this user bit, MorePromptOn and a screen length other than zero; the tests
    // below switch each of them off in turn.
    SetBit(info_.UserInfo.Attribute, kUserAttrPagePause);
    // Hot-key forms: the answer keys, the text shown, the marker.
    SetPrompts({{68, "CSN More: (C)ontinue, (S)top, (N)onstop?\xff"},
                {603, "CSNTVE Files: (C)ont (S)top (N)onstop (T)ag (V)iew (E)dit?\xff"},
                {683, "CSNTVEA Listing: (C)ont (S)top (N)onstop (T)ag (V)iew (E)dit (A)rea?\xff"}});
  }
  // Writes lines until output stops or n lines are out.  The stop keys are
  // not looked at, so keys typed ahead are the prompt's answers.
  int WriteLines(int n) {
    int written = 0;
    // Stopped is looked at before each line, so the line during which the caller stops the output
    // is still counted.
    for (int i = 0; i < n && !InOutObj->Stopped(); ++i, ++written)
      InOutObj->Write(ShortString("line " + std::to_string(i) + "\r\n"), Trust::System, false, CharSet());
    return written;
  }
  // Counts in what was already sent, so the block has to be flushed first or a waiting prompt is
  // missed.
  int Prompts(const std::string& marker) {
    int n = 0;
    for (size_t p = com_.sent.find(marker); p != std::string::npos; p = com_.sent.find(marker, p + 1)) ++n;
    return n;
  }
};

TEST_F(MorePromptTest, ScreenLengthZeroNeverPauses) {
  info_.UserInfo.ScreenLength = 0;
  EXPECT_EQ(WriteLines(100), 100);
  FlushOutBlock();
  EXPECT_EQ(Prompts("More:"), 0);
}

TEST_F(MorePromptTest, EnterContinuesAfterThe24thLineAndTheNextPageStartsAt1) {
  com_.Feed("\r");
  EXPECT_EQ(WriteLines(30), 30);
  FlushOutBlock();
  EXPECT_EQ(Prompts("More:"), 1);
  // The prompt came after the 24th line; the next page counts from 1.
  EXPECT_LT(com_.sent.find("line 23\r\n"), com_.sent.find("More:"));
  EXPECT_GT(com_.sent.find("line 24\r\n"), com_.sent.find("More:"));
  // The counter restarts at 1 after the pause and the six remaining lines bring it to 7.
  EXPECT_EQ(SessionState.MoreLineCount, 1 + 30 - 24);
  // The prompt is erased: its visible length in backspaces, blanks, backspaces.
  size_t len = std::string("More: (C)ontinue, (S)top, (N)onstop?").size();
  // The length is 36, without the leading answer keys and the \xff marker, which are not shown.
  // The second run of backspaces returns the cursor to where the prompt began.
  EXPECT_NE(com_.sent.find(std::string(len, '\b') + std::string(len, ' ') + std::string(len, '\b')),
            std::string::npos);
}

TEST_F(MorePromptTest, StopAndNonstop) {
  struct Case {
    // The first three letters are the keys for continue, stop and nonstop, in that order: in
    // "WAN", W continues, A stops and N is nonstop.
    const char* prompt68;
    const char* key;
    bool stopped;
    bool morePromptAfter;
  };
  const Case cases[] = {
      {"CSN More?\xff", "s", true, true},
      {"WAN More?\xff", "S", true, true},   // S stops even when the stop key is another letter
      {"WAN More?\xff", "a", true, true},
      {"CSN More?\xff", "N", false, false},  // the third key switches the pause off
      {"WAN More?\xff", "n", false, false},
      {"CSN More?\xff", "xC", false, true},  // a key that is no answer does nothing
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    SetPrompts({{68, c.prompt68}});
    com_.Feed(c.key);
    WriteLines(40);
    EXPECT_EQ(InOutObj->Stopped(), c.stopped) << c.prompt68 << " " << c.key;
    EXPECT_EQ(MorePromptOn, c.morePromptAfter) << c.prompt68 << " " << c.key;
    if (!c.morePromptAfter) WriteLines(60);  // no more pauses for the rest of the output
    FlushOutBlock();
    EXPECT_EQ(Prompts("More?"), 1) << c.prompt68 << " " << c.key;
    // Shows that the key ended the prompt, not the deadline in the session check.
    EXPECT_FALSE(SessionEnded) << c.prompt68 << " " << c.key;
  }
}

TEST_F(MorePromptTest, PagePausingOffOrMorePromptOffNeverAsks) {
  ClearBit(info_.UserInfo.Attribute, kUserAttrPagePause);
  EXPECT_EQ(WriteLines(60), 60);
  SetBit(info_.UserInfo.Attribute, kUserAttrPagePause);
  MorePromptOn = false;
  EXPECT_EQ(WriteLines(60), 60);
  FlushOutBlock();
  EXPECT_EQ(Prompts("More:"), 0);
}

TEST_F(MorePromptTest, FileListChoicesRunTheirScreensAndAskAgain) {
  int tagged = 0, viewed = 0, edited = 0;
  Hooks.TagListedFiles = [&] { ++tagged; };
  Hooks.ViewListedFile = [&] { ++viewed; };
  Hooks.EditTagList = [&] { ++edited; };
  MoreTagChoice = true;
  // T, V and E each run their hook and bring the prompt back; C then ends it, which makes four
  // prompts in all.
  com_.Feed("TVEC");
  WriteLines(30);
  FlushOutBlock();
  EXPECT_EQ(tagged, 1);
  EXPECT_EQ(viewed, 1);
  EXPECT_EQ(edited, 1);
  EXPECT_EQ(Prompts("Files:"), 4);  // shown, then again after each of the three
  EXPECT_TRUE(MoreTagChoice);       // given back after each answer
  EXPECT_FALSE(InOutObj->Stopped());

  // In a file listing the seventh answer ends the prompt and skips the area.
  TearDown();
  SetUp();
  MoreTagChoice = true;
  ListingFiles = true;
  com_.Feed("a");
  // Just enough lines to reach the first pause, where the waiting "a" matches the seventh key, A,
  // in either case.
  WriteLines(24);
  FlushOutBlock();
  EXPECT_EQ(Prompts("Listing:"), 1);
  EXPECT_TRUE(SkipToNextArea);
}

TEST_F(MorePromptTest, AnswersBeyondTheMainThreeNeedTheFileListChoice) {
  int tagged = 0;
  Hooks.TagListedFiles = [&] { ++tagged; };
  SetPrompts({{68, "CSNT More?\xff"}});
  // T is listed as a fourth key but does nothing while MoreTagChoice is off; C then lets the
  // output go on.
  com_.Feed("TC");
  WriteLines(30);
  EXPECT_EQ(tagged, 0);
}

// ---- Stop and pause keys ----

TEST_F(OutputTest, AStopKeyStopsOutputAndAStuffedOneDoesNot) {
  InputObj->StuffString("S", kKeySourceCaller);
  // 100 characters reach the point where output looks at the keys, so the stuffed S is really
  // tested.
  InOutObj->Write(ShortString(std::string(100, 'x')), Trust::System, true, CharSet());
  EXPECT_FALSE(InOutObj->Stopped());
  InputObj->ClearKeys();

  // The stop key is found even behind two other keys.
  com_.Feed("abS");
  InOutObj->Write(ShortString(std::string(100, 'x')), Trust::System, true, CharSet());
  EXPECT_TRUE(InOutObj->Stopped());
  EXPECT_EQ(LastAbortKey, 'S');
  EXPECT_EQ(SessionState.KeyCount, 0);  // the keys are cleared

  // A stop stays in force until it is reset, so the next part clears it first.
  InOutObj->SetStopped(false);
  com_.Feed("q");
  InOutObj->Write("line\r\n", Trust::System, true, CharSet{'q'});  // an abort key of the caller's choice
  EXPECT_TRUE(InOutObj->Stopped());
  EXPECT_EQ(LastAbortKey, 'q');
}

TEST_F(OutputTest, ThePauseKeyHoldsOutputUntilAnyKey) {
  com_.Feed("p");
  // The second argument is the clock time at which the key arrives, so output can only go on once
  // the clock has reached 5000.
  com_.Feed("z", 5000);  // the caller goes on five seconds later
  InOutObj->Write("line\r\n", Trust::System, true, CharSet());
  EXPECT_GE(clock_->MonotonicMs(), 5000u);
  EXPECT_FALSE(InOutObj->Stopped());
  // With abort keys given, P is no pause key.
  uint64_t t = clock_->MonotonicMs();
  com_.Feed("p");
  com_.Feed("z", t + 5000);
  InOutObj->Write("line\r\n", Trust::System, true, CharSet{'x'});
  // The z arrives at t + 5000; a clock still short of that shows that the P caused no wait.
  EXPECT_LT(clock_->MonotonicMs(), t + 5000);
}

TEST_F(OutputTest, RedrawLastLinesWritesEachPieceWithItsOwnTrust) {
  SetTerm(Term::Ansi);
  SetLastLine(0, "`A14:header", Trust::System);
  SetLastLine(1, "desc `A12: kept", Trust::Literal);
  // A line of the template's text and a file's value.
  Last50LinesRec[2].Add("`A10:", Trust::System);
  Last50LinesRec[2].Add("name`A12:", Trust::Literal);
  Last50LinesRec[2].Add(" `A11:", Trust::System);
  LastLinesCount = 3;
  InOutObj->RedrawLastLines();
  FlushOutBlock();
  // Only System pieces have their colour codes translated: 14, 10 and 11 become bright yellow,
  // green and cyan on black. In Literal pieces `A12: stays as text, even next to a System piece on
  // the same line.
  EXPECT_NE(com_.sent.find("\x1b[0;1;33;40mheader\r\ndesc `A12: kept\r\n\x1b[0;1;32;40mname`A12: \x1b[0;1;36;40m"),
            std::string::npos);
  EXPECT_TRUE(MorePromptOn);
  // A line holds 150 characters at most, in all its pieces.
  Last50LinesRec[3].Add(ShortString(std::string(100, 'a')), Trust::System);
  // The first piece leaves room for 50 more characters, so half of this one is cut.
  Last50LinesRec[3].Add(ShortString(std::string(100, 'b')), Trust::Literal);
  EXPECT_EQ(Last50LinesRec[3].Length(), kLastLineLength);
}

}  // namespace
}  // namespace korvix::test
