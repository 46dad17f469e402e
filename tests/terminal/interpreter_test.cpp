// The control-code interpreter: backquote macros per terminal kind, Ctrl-K
// system codes with alignment, control characters, nested display files,
// scripts and programs, the trust rules, and RaCodeStr.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/datafiles.h"
#include "foundation/syslog.h"
#include "terminal/usercodes.h"
#include "tests/terminal/caller_fixture.h"

namespace korvix::test {
namespace {

const std::string kEsc = "\x1b";

class InterpreterTest : public CallerFixture {
 protected:
  // Writes text whole and then byte by byte (each byte its own write); both
  // must give the same bytes to the caller.
  void ExpectSame(const std::string& text, const std::string& expected, const std::string& label) {
    EmuGotoXY(col_, row_);
    EXPECT_EQ(Out(text), expected) << label << " (whole)";
    ResetOutputParser();
    EmuGotoXY(col_, row_);
    size_t mark = com_.sent.size();
    for (char c : text) InOutObj->Write(ShortString(std::string(1, c)), Trust::System, false, CharSet());
    EXPECT_EQ(SentSince(mark), expected) << label << " (a byte at a time)";
    ResetOutputParser();
  }
  int col_ = 1, row_ = 1;
};

// ---- Backquote macros ----

std::string Color14(Term t) {
  switch (t) {
    case Term::Ansi: return kEsc + "[0;1;33;40m";
    case Term::Avatar: return std::string("\x16\x01\x0e", 3);
    default: return "";
  }
}

TEST_F(InterpreterTest, BackquoteMacrosForEachTerminalKind) {
  struct Case {
    const char* text;
    int col, row;
    std::string plain, ansi, avatar;
  };
  const std::string c14a = Color14(Term::Ansi), c14v = Color14(Term::Avatar);
  const Case cases[] = {
      {"`A14:word", 1, 1, "word", c14a + "word", c14v + "word"},
      // Two backquotes show one, and the second opens the next macro.
      {"``A14:word", 1, 1, "`word", "`" + c14a + "word", "`" + c14v + "word"},
      {"`a14:word", 1, 1, "`a14:word", "`a14:word", "`a14:word"},
      {"`Zx", 1, 1, "`Zx", "`Zx", "`Zx"},
      {"`X+5:", 10, 1, "     ", kEsc + "[5C", std::string("\x16\x08\x01\x0f", 4)},
      {"`X-4:", 10, 1, "\b\b\b\b", kEsc + "[4D", "\b\b\b\b"},
      {"`X24:", 10, 1, std::string(14, ' '), kEsc + "[14C", std::string("\x16\x08\x01\x18", 4)},
      {"`G10,5:", 20, 2, std::string(10, '\b'), kEsc + "[5;20f" + kEsc + "[10D",
       std::string("\x16\x08\x05\x14", 4) + std::string(10, '\b')},
      {"`D196,10:", 1, 1, std::string(10, '\xc4'), std::string(10, '\xc4'), std::string("\x16\x19\x01\xc4\x0a", 5)},
      // A backspace inside a macro discards what was collected; collecting
      // starts afresh with the next character.
      {"`A1\bA14:x", 1, 1, "x", c14a + "x", c14v + "x"},
      {"`H:`L:ok", 1, 1, "ok", "ok", "ok"},
      {"`A1234567890123456:x", 1, 1, "6:x", "6:x", "6:x"},  // too long: dropped
  };
  for (const Case& c : cases) {
    for (Term t : {Term::Plain, Term::Ansi, Term::Avatar}) {
      SetTerm(t);
      col_ = c.col;
      row_ = c.row;
      ExpectSame(c.text, t == Term::Plain ? c.plain : t == Term::Ansi ? c.ansi : c.avatar,
                 std::string(c.text) + " " + TermName(t));
    }
  }
}

TEST_F(InterpreterTest, ColourMacrosBuildOnTheConsolesAttribute) {
  SetTerm(Term::Avatar);
  struct Case {
    const char* text;
    uint8_t before, after;
  };
  const Case cases[] = {
      {"`A30:", 0x07, 30},
      {"`B1:", 0x0E, 0x1E},  // background 1 under the current foreground
      {"`F12:", 0x17, 0x1C}, // foreground 12 over the current background
      {"`C:", 0x1E, 0x9E},   // the blink bit flipped
      // Numbers past a byte wrap as the byte does, however large.
      {"`B1111111114:", 0x0E, 0xAE},
      {"`F2147483647:", 0x17, 0x0F},
  };
  for (const Case& c : cases) {
    LocalConsole().SetTextAttr(c.before);
    EXPECT_EQ(Out(c.text), std::string("\x16\x01", 2) + std::string(1, static_cast<char>(c.after))) << c.text;
    EXPECT_EQ(LocalConsole().GetTextAttr(), c.after) << c.text;
  }
}

// ---- Ctrl-K system codes ----

class SysCodeTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    NodeNumber = 7;
    SessionMinutes = 12;
    UserKbLimit = 500;
    info_.Speed = 11520;
    info_.PageCount = 2;
    info_.MinutesLeft = 45;
    info_.SysInfo.TotalCalls = 1234;
    info_.SysInfo.LastCaller = "Bob Smith";
    info_.SysInfo.LastHandle = "bobby";
    info_.UserInfo.Elapsed = 30;
    info_.UserInfo.DateFormat = 2;  // MM-DD-YY
    info_.NextEvent.StartTime = "13:30";
    limits_.DailyMinutes = 60;
    msgArea_.AreaName = "General chat";
    fileArea_.AreaName = "Utilities";
    language_.LanguageName = "English";
    Hooks.TaggedCount = [] { return 3; };
    Hooks.TaggedKBytes = [] { return 150; };
    Hooks.MsgAreaCounts = [](int32_t& count, int32_t& low, int32_t& high) {
      count = 10;
      low = 1;
      high = 20;
    };
    std::map<int, std::string> prompts = {{68, "`A14:More"}, {684, "unlimited"}, {5, "\x0b]005"}};
    const char* days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    for (int i = 0; i < 7; ++i) prompts[251 + i] = days[i];
    SetPrompts(prompts);
    SetTerm(Term::Ansi);
  }
};

TEST_F(SysCodeTest, LettersWithAlignment) {
  struct Case {
    std::string code;  // after Ctrl-K
    std::string expected;
  };
  const Case cases[] = {
      {"W", "7"},
      {",,,,,W", "    7"},  // right-aligned in 5
      {"???W", "7  "},      // left-aligned
      {"...W", "  7"},      // "." right-aligns numbers
      {"...B", "Bob"},      // and left-aligns texts, cut to the width
      {"```````B", "Bob Smi"},
      {"``````````````B", "   Bob Smith  "},  // centred (7 - 4 blanks before)
      {"A", "1234"}, {"b", "Bob Smith"}, {"%", "bobby"}, {"&", "3"}, {"'", "150"}, {"(", "English"},
      {"0", "10"}, {"C", "10"}, {"D", "1"}, {"E", "20"}, {"F", "2"}, {"G", "Monday"}, {"I", "12:00"},
      {"J", "12-21-26"}, {"K", "12"}, {"L", "0"}, {"M", "30"}, {"N", "0"}, {"O", "45"}, {"P", "0"},
      {"Q", "60"}, {"R", "115200"}, {"S", "Mon"}, {"T", "500"}, {"U", "90"}, {"V", "13:30"},
      {"Y", "General chat"}, {"Z", "Utilities"}, {"/", kEsc + "[K"}, {"\\", kEsc + "[K"},
      {"]068", kEsc + "[0;1;33;40mMore"},  // a prompt by number, its own codes acting
      {"[1F", kEsc + "[0;1;37;44m"},
      {"?", ""}, {"<", ""},
  };
  for (const Case& c : cases) ExpectSame("\x0b" + c.code, c.expected, c.code);
}

// The area's counts are read once for a text (a menu line showing all
// three opens the base once) and again for the next text, which shows what
// changed in between.
TEST_F(SysCodeTest, AreaCountsAreReadOncePerText) {
  int reads = 0;
  Hooks.MsgAreaCounts = [&reads](int32_t& count, int32_t& low, int32_t& high) {
    ++reads;
    count = 10 * reads;
    low = reads;
    high = 20 * reads;
  };
  EXPECT_EQ(Out("\x0b" "0 messages (#\x0b" "D-\x0b,,,E) \x0b" "C"), "10 messages (#1- 20) 10");
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(Out("\x0b" "0 messages (#\x0b" "D-\x0b" "E)"), "20 messages (#2-40)");
  EXPECT_EQ(reads, 2);
  // A code text naming the counts (a prompt by number) is part of its text.
  SetPrompts({{70, "\x0b" "0/\x0b" "E"}});
  EXPECT_EQ(Out("\x0b]070 \x0b" "D"), "30/60 3");
  EXPECT_EQ(reads, 3);
}

TEST_F(SysCodeTest, UnlimitedTimeAndDownloadsShowTheUnlimitedText) {
  limits_.DailyMinutes = 32767;
  info_.UserInfo.Elapsed = 0;
  UserKbLimit = 32767;
  EXPECT_EQ(Out("\x0bO \x0bQ \x0bT"), "unlimited unlimited unlimited");
  info_.UserInfo.Elapsed = 10;  // an unlimited level that used minutes today
  EXPECT_EQ(Out("\x0bO \x0bQ"), "45 32767");
}

TEST_F(SysCodeTest, CountsOfTheDataFiles) {
  dir_.write("lastcall.bbs", std::string(3 * 118, '\0'));
  dir_.write("mb/users.bbs", std::string(2 * 1016, '\0'));
  LastcallFileName = ShortString(dir_.file("lastcall.bbs"));
  config_.MsgBasePath = ShortString(dir_.file("mb/"));
  EXPECT_EQ(Out("\x0b$ \x0bH"), "3 2");
  ResetDataFileNames();
}

TEST_F(SysCodeTest, TheCurrentAreasFollowTheCallersChoice) {
  auto areaFile = [](std::initializer_list<std::pair<int, const char*>> areas, auto record) {
    std::string bytes;
    for (auto [num, name] : areas) {
      auto rec = record;
      ZeroRecord(rec);
      rec.AreaNum = static_cast<uint16_t>(num);
      rec.AreaName = name;
      bytes.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    return bytes;
  };
  dir_.write("messages.ra", areaFile({{5, "Local chat"}, {9, "Netmail"}}, MessageRecord{}));
  dir_.write("files.ra", areaFile({{3, "Games"}, {4, "Tools"}, {8, "Docs"}}, FilesRecord{}));
  MessagesFileName = ShortString(dir_.file("messages.ra"));
  FilesFileName = ShortString(dir_.file("files.ra"));
  info_.UserInfo.MsgArea = 9;
  info_.UserInfo.FileArea = 8;
  EXPECT_EQ(Out("\x0bY/\x0b" "1 \x0bZ/\x0b" "2"), "Netmail/2 Docs/3");
  // The area selection loads the new message area itself; the file area is
  // left to the refresh.
  GetMessageRecord(msgArea_, 5, true);
  info_.UserInfo.MsgArea = 5;
  info_.UserInfo.FileArea = 4;
  EXPECT_EQ(Out("\x0b" "1 \x0bY \x0b" "2 \x0bZ"), "1 Local chat 2 Tools");
  ResetDataFileNames();
}

TEST_F(SysCodeTest, ColourCodeSetsTheLocalAttributeToo) {
  EXPECT_EQ(Out("\x0b[1F"), kEsc + "[0;1;37;44m");
  EXPECT_EQ(LocalConsole().GetTextAttr(), 0x1F);
  // A digit that is not hex counts as 0.
  EXPECT_EQ(Out("\x0b[Z3"), kEsc + "[0;36;40m");
}

TEST_F(SysCodeTest, APromptThatNamesItselfDoesNotRecurseForEver) {
  std::string out = Out("\x0b]005");
  EXPECT_LT(out.size(), 64u);
}

TEST_F(SysCodeTest, ACodeSplitOverTwoWritesIsCompleted) {
  InOutObj->Write("\x0b,,", Trust::System, false, CharSet());
  EXPECT_EQ(Out("W!"), " 7!");
  InOutObj->Write("\x0b]0", Trust::System, false, CharSet());
  EXPECT_EQ(Out("68"), kEsc + "[0;1;33;40mMore");
}

TEST_F(SysCodeTest, XEndsTheCallOnlyFromTheSystemsOwnText) {
  int ended = 0;
  Hooks.TerminateCall = [&] { ++ended; };
  Out("\x0bX", Trust::Literal);
  EXPECT_EQ(ended, 0);
  Out("\x0bX");
  EXPECT_EQ(ended, 1);
}

// ---- Control characters ----

TEST_F(InterpreterTest, ControlCharactersAct) {
  StopKeys = CharSet{'S', 's'};
  Out("\x02");
  EXPECT_EQ(StopKeys, CharSet());
  Out("\x03");
  EXPECT_EQ(StopKeys, (CharSet{'S', 's'}));
  Out("\x05");
  EXPECT_FALSE(MorePromptOn);
  Out("\x04");
  EXPECT_TRUE(MorePromptOn);
  EXPECT_EQ(Out("a\x1a" "b"), "ab");  // Ctrl-Z is dropped

  uint64_t t = clock_->MonotonicMs();
  EXPECT_EQ(Out("wait\x17go"), "waitgo");  // Ctrl-W: one second
  EXPECT_GE(clock_->MonotonicMs() - t, 1000u);

  com_.Feed("x\r", clock_->MonotonicMs() + 3000);
  t = clock_->MonotonicMs();
  EXPECT_EQ(Out("press\x01" "done"), "pressdone");  // Ctrl-A: sent, then Enter awaited
  EXPECT_GE(clock_->MonotonicMs() - t, 3000u);
  EXPECT_EQ(com_.pendingIn(), 0u);
}

TEST_F(InterpreterTest, WithoutControlCodesTheyAreDroppedAndLineFeedsStillCount) {
  ControlCodesOn = false;
  StopKeys = CharSet{'S', 's'};
  uint16_t lines = SessionState.MoreLineCount;
  int ran = 0;
  Hooks.RunExternalProgram = [&](const ShortString&, bool, bool, uint16_t&, bool) { ++ran; };
  EXPECT_EQ(Out("\x01\x02\x03\x04\x05\x06" "A\x0bW\x17\x18" "cmd|`A1:x\n"), "AWcmd|A1:x\n");
  EXPECT_EQ(SessionState.MoreLineCount, lines + 1);
  EXPECT_EQ(StopKeys, (CharSet{'S', 's'}));
  EXPECT_TRUE(MorePromptOn);
  EXPECT_EQ(ran, 0);
  // Colour codes alone off: a backquote is text.
  ControlCodesOn = true;
  ColorCodesOn = false;
  EXPECT_EQ(Out("`A14:x"), "`A14:x");
}

TEST_F(InterpreterTest, EscapeSequenceBytesAreNeverCodes) {
  SetTerm(Term::Ansi);
  // The "`" and Ctrl-K inside the sequence are parameter bytes to the
  // emulator, not codes of ours.
  EXPECT_EQ(Out(kEsc + "[`" + "x"), kEsc + "[`x");
  static std::vector<uint8_t> seen;
  seen.clear();
  OutputCharHook = [](uint8_t ch, ShortString&) {
    seen.push_back(ch);
    return false;
  };
  Out(kEsc + "[1;31mAB");
  OutputCharHook = NoOutputFilter;
  EXPECT_EQ(seen, (std::vector<uint8_t>{27, 'A', 'B'}));
}

TEST_F(InterpreterTest, TheOutputHookReplacesCharacters) {
  OutputCharHook = [](uint8_t ch, ShortString& s) {
    if (ch != '~') return false;
    s = "42";
    return true;
  };
  EXPECT_EQ(Out("~ minutes"), "42 minutes");
  EXPECT_EQ(Out("~ literal", Trust::Literal), "42 literal");
  OutputCharHook = NoOutputFilter;
}

// ---- Display files, scripts, programs ----

TEST_F(InterpreterTest, DisplayFilesNestTenDeepAndTheEleventhIsLoggedOnce) {
  SetSysLogFileName(ShortString(dir_.file("node.log")));
  std::vector<std::string> shown;
  Hooks.DisplayFile = [&](const ShortString& name, const CharSet& hot) -> uint8_t {
    EXPECT_TRUE(hot.contains('S') && hot.contains('s'));
    shown.push_back(name.str());
    // Each file names the next.
    InOutObj->Write(ShortString("[" + name.str() + "]\x0b!f" + std::to_string(shown.size() + 1) + "|"),
                    Trust::System, false, CharSet());
    return 0;
  };
  std::string out = Out("\x0b!f1|end");
  EXPECT_EQ(shown.size(), 10u);
  EXPECT_EQ(shown.front(), "f1");
  EXPECT_EQ(shown.back(), "f10");
  EXPECT_EQ(TextFileNesting, 0);
  EXPECT_NE(out.find("[f10]"), std::string::npos);
  EXPECT_NE(out.find("end"), std::string::npos);
  std::string log = dir_.read("node.log");
  const std::string msg = "Maximum of nested textfiles exceeded, please fix this error in your textfiles!";
  size_t first = log.find(msg);
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(log.find(msg, first + 1), std::string::npos);
  ResetSysLogSettings();
}

TEST_F(InterpreterTest, ScriptsAndProgramsRunThroughTheHooks) {
  std::vector<std::string> scripts, programs;
  Hooks.RunQuestionnaire = [&](const ShortString& name, bool, ShortString&) -> uint16_t {
    scripts.push_back(name.str());
    return 0;
  };
  // A program call runs as the Part's ordinary caller: no mailer, no wait
  // screen, the errorlevel taken and dropped.
  Hooks.RunExternalProgram = [&](const ShortString& cmd, bool mailer, bool showWait, uint16_t&, bool noReload) {
    programs.push_back(cmd.str() + (mailer || showWait || noReload ? " (flags!)" : ""));
  };
  EXPECT_EQ(Out("a\x0b@NEWS|b\x18" "door.sh 7|c"), "abc");
  EXPECT_EQ(scripts, (std::vector<std::string>{"NEWS /O"}));
  EXPECT_EQ(programs, (std::vector<std::string>{"door.sh 7"}));
  CtrlXCodesOn = false;  // the configuration does not allow program calls
  EXPECT_EQ(Out("\x18" "door.sh|x"), "door.sh|x");
  EXPECT_EQ(programs.size(), 1u);
}

// ---- Trust ----

TEST_F(InterpreterTest, OutsideTextIsWrittenLiterally) {
  SetTerm(Term::Ansi);
  int programs = 0, files = 0, scripts = 0, ended = 0;
  Hooks.RunExternalProgram = [&](const ShortString&, bool, bool, uint16_t&, bool) { ++programs; };
  Hooks.DisplayFile = [&](const ShortString&, const CharSet&) -> uint8_t { ++files; return 0; };
  Hooks.RunQuestionnaire = [&](const ShortString&, bool, ShortString&) -> uint16_t { ++scripts; return 0; };
  Hooks.TerminateCall = [&] { ++ended; SessionEnded = true; };
  info_.UserInfo.Name = "Mallory";
  // A message as a caller might write it.
  const std::string message =
      "Hi\x18rm -rf ~|\x0bX\x0b!secret|\x0b@evil|`A12:red\x06" "A\x02\x05\x01\x17 end\r\n";
  uint16_t lines = SessionState.MoreLineCount;
  uint8_t attr = LocalConsole().GetTextAttr();
  // The codes show as text; their control bytes are dropped.
  EXPECT_EQ(Out(message, Trust::Literal), "Hirm -rf ~|X!secret|@evil|`A12:redA end\r\n");
  EXPECT_EQ(programs + files + scripts + ended, 0);
  EXPECT_FALSE(SessionEnded);
  EXPECT_TRUE(MorePromptOn);
  EXPECT_FALSE(StopKeys == CharSet());
  EXPECT_EQ(LocalConsole().GetTextAttr(), attr);
  EXPECT_EQ(SessionState.MoreLineCount, lines + 1);
  EXPECT_EQ(OutCodeState, kCodePlain);
}

TEST_F(InterpreterTest, ARecordValueIsAppendedLiterally) {
  SetTerm(Term::Ansi);
  int ended = 0;
  Hooks.TerminateCall = [&] { ++ended; };
  info_.UserInfo.Name = "`A12:Eve\x0bX";
  EXPECT_EQ(Out("Hello \x06" "A!"), "Hello `A12:EveX!");
  EXPECT_EQ(ended, 0);
}

TEST_F(InterpreterTest, OutsideTextNeitherEntersNorCompletesAnOpenCode) {
  NodeNumber = 7;
  int ended = 0;
  Hooks.TerminateCall = [&] { ++ended; };
  InOutObj->Write("\x0b", Trust::System, false, CharSet());
  EXPECT_EQ(Out("X", Trust::Literal), "X");
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(Out("W"), "7");  // the system's text completes its own code
}

// Outside text may draw on the caller's screen but never make the caller's
// terminal answer or change its settings: whatever the terminal kind, the
// caller gets the same bytes, and a sequence cut between two texts is sent
// whole or not at all.
TEST_F(InterpreterTest, OutsideTextKeepsOnlyTheEscapeSequencesThatDraw) {
  const std::string e = kEsc;
  // Kept: the text reaches the caller as it stands.
  const std::string kKept = "(kept)";
  struct Case {
    const char* name;
    std::string text, sent;
  } cases[] = {
      {"colours", "a" + e + "[1;31mred" + e + "[0m" + e + "[m", kKept},
      {"cursor moves and erases",
       e + "[2J" + e + "[1;1H" + e + "[H" + e + "[5A" + e + "[3B" + e + "[2C" + e + "[1D" + e + "[K" + e + "[0J" +
           e + "[s" + e + "[u" + e + "[3;4f",
       kKept},
      {"cursor and device reports", "x" + e + "[6ny" + e + "[5n" + e + "[c" + e + "[0c" + e + "[>c" + e + "[=c",
       "xy"},
      {"window reports and moves", e + "[21t" + e + "[8;50;100t" + e + "[14tz", "z"},
      {"private modes", e + "[?25l" + e + "[?1049h" + e + "[?1000hok", "ok"},
      {"key redefinition", e + "[0;68;\"dir\";13pok" + e + "[65;81p", "ok"},
      {"title with BEL", e + "]0;pwned\x07" "after", "after"},
      {"clipboard with ST", e + "]52;c;Zm9v" + e + "\\after", "after"},
      {"DCS query", e + "P$q\"p" + e + "\\ok", "ok"},
      {"APC, PM and SOS", e + "_cmd" + e + "\\" + e + "^pm" + e + "\\" + e + "Xsos" + e + "\\ok", "ok"},
      {"reset, character sets, keypad", e + "c" + e + "(0" + e + ")B" + e + "=" + e + ">" + e + "7" + e + "8ok", "ok"},
      {"a lone ESC before a control byte", e + "\rok" + e + e + "[1mX", "\rok" + e + "[1mX"},
      {"a sequence too long to draw", e + "[" + std::string(40, '1') + "mok", "ok"},
      {"control bytes", "a\x01\x02\x03\x0b\x0c\x0e\x0f\x16\x01\x0e\x18\x19" "z\x05\x1a\x1c" "b", "azb"},
      {"the control bytes that are kept", "a\rb\n\tc\bd\x07", kKept},
      {"code page 437 letters", "\x82t\x82 \x9b\xb0\xdb\x7f", kKept},
  };
  for (Term t : {Term::Plain, Term::Ansi, Term::Avatar}) {
    SetTerm(t);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(TermName(t)) + ": " + c.name);
      const std::string& want = c.sent == kKept ? c.text : c.sent;
      ResetOutputParser();
      EXPECT_EQ(Out(c.text, Trust::Literal), want) << "whole";
      EXPECT_FALSE(EmulatorBusy());
      ResetOutputParser();
      size_t mark = com_.sent.size();
      for (char ch : c.text) InOutObj->Write(ShortString(std::string(1, ch)), Trust::Literal, false, CharSet());
      EXPECT_EQ(SentSince(mark), want) << "a byte at a time";
      EXPECT_FALSE(EmulatorBusy());
    }
  }
  // What outside text left unfinished never joins the system's own text.
  SetTerm(Term::Ansi);
  ResetOutputParser();
  EXPECT_EQ(Out("x" + e + "[6", Trust::Literal), "x");
  EXPECT_EQ(Out("n"), "n");
  EXPECT_EQ(Out("m", Trust::Literal), "m");
}

// ---- RaCodeStr ----

TEST_F(InterpreterTest, RaCodeStrExpandsInPlace) {
  NodeNumber = 7;
  info_.UserInfo.Name = "\x0bW";  // a value that looks like a code
  int ended = 0, files = 0, scripts = 0;
  Hooks.TerminateCall = [&] { ++ended; };
  Hooks.DisplayFile = [&](const ShortString&, const CharSet&) -> uint8_t { ++files; return 0; };
  Hooks.RunQuestionnaire = [&](const ShortString&, bool, ShortString&) -> uint16_t { ++scripts; return 0; };
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Node \x0b,,W.", "Node  7."},
      // Replaced where it stands, and a value is not expanded again.
      {"\x06" "A-\x0bW", "\x0bW-7"},
      {"a\x0bXb\x0b!f|c\x0b@s|", "abf|cs|"},  // acting letters give nothing and do nothing
      {"\x0b]068", "P68"},
      {"end\x0b", "end\x0b"},  // no letter: left as it is
      {"\x06??A|", "\x0bW|"},
  };
  for (const Case& c : cases) {
    ShortString s(c.in);
    RaCodeStr(s);
    EXPECT_EQ(s.str(), c.out) << c.in;
  }
  EXPECT_EQ(ended + files + scripts, 0);
  EXPECT_EQ(OutCodeState, kCodePlain);
  SetTerm(Term::Ansi);
  LocalConsole().SetTextAttr(7);
  ShortString colour("\x0b[1Fx");
  RaCodeStr(colour);
  EXPECT_EQ(colour.str(), kEsc + "[0;1;37;44mx");
  EXPECT_EQ(LocalConsole().GetTextAttr(), 7);  // nothing is shown, so nothing changes locally
}

}  // namespace
}  // namespace korvix::test
