// The sysop's console: text output with its line ends, cell stores, the key
// buffer and key waits, line reading, the panel, the screen copy to the
// clipboard and the printer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/hooks.h"
#include "platform/cp437.h"
#include "terminal/console.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace korvix::test {
namespace {

// Drives a console object against an in-memory back end and checks both sides: the cells, cursor
// and keys the console reports, and what the back end was handed. A test queues keys on the back
// end, then polls or reads through the console, so no real terminal or waiting is needed. Waits
// run on fake time and call the global pump hook, which tests replace to act in the middle of a
// read. The printing tests extend the same fixture with a private PATH, so that a script can play
// the spooler. The last tests need no fixture and check back end choice and the character set
// tables.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHooks();
    auto backend = std::make_unique<MemoryConsoleBackend>();
    // The raw pointer must be taken before the move, which leaves the local pointer empty. The
    // console owns the back end from then on, so mem_ is valid only while con_ keeps it.
    mem_ = backend.get();
    con_.SetBackend(std::move(backend));
  }
  // The hook table is global and tests store lambdas in it that capture their own locals, so none
  // may outlive its test.
  void TearDown() override { ResetHooks(); }

  std::string Row(int y) const { return con_.GetRowText(y).str(); }
  void Write(std::string_view s) { con_.Write(s); }

  // Declared before con_, so fake time is in place when the console is built and until it is
  // destroyed.
  ScopedFakeClock clock_;
  TColorConsole con_;
  MemoryConsoleBackend* mem_ = nullptr;
};

TEST_F(ConsoleTest, TextOutputAndLineEnds) {
  struct {
    const char* name;
    TConsoleLineBreak lineBreak;
    std::string input;
    int row;  // 1-based row checked
    std::string text;
    int cx, cy;  // 0-based cursor
  } cases[] = {
      {"81st character starts row 2", TConsoleLineBreak::CRLF, std::string(80, 'a') + "b", 2, "b ", 1, 1},
      {"CR LF", TConsoleLineBreak::CRLF, "ab\r\ncd", 2, "cd ", 2, 1},
      {"LF alone keeps the column", TConsoleLineBreak::CRLF, "ab\ncd", 2, "  cd ", 4, 1},
      {"LF line breaks", TConsoleLineBreak::LF, "ab\ncd", 2, "cd ", 2, 1},
      {"CR line breaks", TConsoleLineBreak::CR, "ab\rcd", 2, "cd ", 2, 1},
      {"BS moves back and blanks", TConsoleLineBreak::CRLF, "abc\b\bX", 1, "aX  ", 2, 0},
      {"BS stops at column 1", TConsoleLineBreak::CRLF, "\bX", 1, "X ", 1, 0},
      {"other controls are not shown", TConsoleLineBreak::CRLF, "a\x01\x1b" "b", 1, "ab ", 2, 0},
  };
  for (const auto& c : cases) {
    con_.Reset();
    con_.LineBreak = c.lineBreak;
    Write(c.input);
    EXPECT_EQ(c.text, Row(c.row).substr(0, c.text.size())) << c.name;
    EXPECT_EQ(c.cx, con_.CursorX()) << c.name;
    EXPECT_EQ(c.cy, con_.CursorY()) << c.name;
  }
}

TEST_F(ConsoleTest, LineFeedOnTheLastRowScrolls) {
  Write("top");
  // Moves count from 1 but CursorY counts from 0, so row 25 here is 24 in the check below.
  con_.MoveCursorTo(1, 25);
  con_.SetTextAttr(0x1F);
  Write("bottom\r\n");
  EXPECT_EQ("bottom", Row(24).substr(0, 6));
  EXPECT_EQ(std::string(80, ' '), Row(25));
  EXPECT_EQ(0x1F, con_.Cells()[24 * 80].Attr);  // the new row takes the attribute
  EXPECT_NE("top", Row(1).substr(0, 3));
  EXPECT_EQ(24, con_.CursorY());
}

TEST_F(ConsoleTest, RowEndWithoutAdvanceStaysOnTheRow) {
  con_.AdvanceOnLineEnd = false;
  Write(std::string(80, 'a') + "Z");
  // The 81st character wraps to column 1 of the same row and overwrites the first a.
  EXPECT_EQ('Z', Row(1)[0]);
  EXPECT_EQ(std::string(80, ' '), Row(2));
}

TEST_F(ConsoleTest, BellBeepsAndWritesUseTheAttribute) {
  con_.SetTextAttr(0x4E);
  Write("x\a");
  EXPECT_EQ(1, mem_->beeps);
  uint8_t attr, ch;
  con_.GetCell(1, 1, attr, ch);
  EXPECT_EQ('x', ch);
  EXPECT_EQ(0x4E, attr);
}

TEST_F(ConsoleTest, PutCellIsAPureStoreAndGetCellGivesTheWholeAttribute) {
  con_.MoveCursorTo(5, 5);
  // BEL, BS, LF and CR would beep or move the cursor if written as text; stored as cells they must
  // do neither.
  const uint8_t controls[] = {7, 8, 10, 13};
  for (int i = 0; i < 4; ++i) con_.PutCell(1 + i, 1, 0x9F, controls[i]);
  con_.PutCell(80, 25, 0x1E, 'z');
  con_.PutCell(81, 1, 0x1E, 'z');  // outside: nothing
  for (int i = 0; i < 4; ++i) {
    uint8_t attr, ch;
    con_.GetCell(1 + i, 1, attr, ch);
    EXPECT_EQ(controls[i], ch);
    EXPECT_EQ(0x9F, attr);
  }
  uint8_t attr, ch;
  con_.GetCell(80, 25, attr, ch);
  EXPECT_EQ('z', ch);
  EXPECT_EQ(0x1E, attr);
  EXPECT_EQ(4, con_.CursorX());
  EXPECT_EQ(4, con_.CursorY());
  EXPECT_EQ(0, mem_->beeps);
  // Had the store in the last cell scrolled the screen, the z would now be on row 24.
  EXPECT_EQ(std::string(80, ' '), Row(24));  // nothing scrolled
}

TEST_F(ConsoleTest, WritesAreShownLazilyUnlessAskedOtherwise) {
  // Shows whatever the setup left pending, so that the count taken next is a clean baseline.
  con_.Present();
  int before = mem_->presents;
  Write("lazy");
  EXPECT_EQ(before, mem_->presents);
  con_.Present();
  EXPECT_EQ(before + 1, mem_->presents);
  EXPECT_EQ("lazy", mem_->ShownRow(1).substr(0, 4));
  con_.Present();  // nothing changed: nothing handed over
  EXPECT_EQ(before + 1, mem_->presents);
  // With the options cleared, a write is presented at once, without a call to Present.
  con_.Options = 0;
  Write("!");
  EXPECT_EQ(before + 2, mem_->presents);
}

TEST_F(ConsoleTest, KeyBufferHoldsSixtyFourAndExtendedKeysNeedTwoPlaces) {
  mem_->Type(std::string(70, 'k'));
  con_.PollInput();
  EXPECT_EQ(64, con_.KeyCount());

  con_.Reset();
  mem_->Type(std::string(63, 'k'));
  // An extended key is stored as a 0 and its scan code. With 63 places taken it would need 65, so
  // it is dropped whole rather than split; after 62 it fits exactly.
  mem_->TypeExtended(scan::kUp);  // one place left: dropped
  con_.PollInput();
  EXPECT_EQ(63, con_.KeyCount());

  con_.Reset();
  mem_->Type(std::string(62, 'k'));
  mem_->TypeExtended(scan::kUp);
  con_.PollInput();
  EXPECT_EQ(64, con_.KeyCount());
}

TEST_F(ConsoleTest, ExtendedKeysAndTheFilter) {
  std::string seen;
  // Returning true takes the key out of the stream. The filter runs before the edit key check, so
  // it also sees F1, which is dropped afterwards.
  con_.KeyFilter = [&](const ConsoleKey& k) {
    seen += k.kind == ConsoleKey::kChar ? 'c' : k.kind == ConsoleKey::kExtended ? 'e' : 'r';
    return k.kind == ConsoleKey::kExtended && k.code == scan::AltLetter('h');  // the Hangup button
  };
  mem_->TypeExtended(scan::kF1);             // not an edit key: dropped
  mem_->TypeExtended(scan::AltLetter('h'));  // taken by the filter
  mem_->TypeKey({ConsoleKey::kResize, 0});
  const uint8_t edit[] = {scan::kHome, scan::kUp, scan::kLeft, scan::kRight,
                          scan::kEnd,  scan::kDown, scan::kInsert, scan::kDelete};
  for (uint8_t e : edit) mem_->TypeExtended(e);
  mem_->Type("x");
  con_.PollInput();
  EXPECT_EQ("eereeeeeeeec", seen);
  // Eight edit keys at two places each and one plain character make 17; F1, Alt-H and the resize
  // leave nothing behind.
  ASSERT_EQ(17, con_.KeyCount());
  for (uint8_t e : edit) {
    EXPECT_EQ(0, con_.ReadKey());
    EXPECT_EQ(e, con_.ReadKey());
  }
  EXPECT_EQ('x', con_.ReadKey());
  EXPECT_EQ("GHKMOPRS", std::string(reinterpret_cast<const char*>(edit), 8));
  EXPECT_EQ(0x2E, scan::AltLetter('C'));
  EXPECT_EQ(0x23, scan::AltLetter('h'));
  EXPECT_EQ(0, scan::AltLetter('!'));
}

TEST_F(ConsoleTest, ReadKeyWaitsWithTheCursorShown) {
  mem_->Type("k", 500);
  int visiblePresents = 0;
  // The pump runs while ReadKey waits, which is the only moment the cursor can be seen switched
  // on.
  Hooks.PumpEvents = [&](uint32_t) { visiblePresents += mem_->cursorVisible; };
  EXPECT_EQ('k', con_.ReadKey());
  EXPECT_GE(clock_->MonotonicMs(), 500u);
  // The slack of 20 ms allows for the steps in which the wait advances fake time.
  EXPECT_LE(clock_->MonotonicMs(), 520u);
  EXPECT_GT(visiblePresents, 0);
  con_.Present();
  EXPECT_FALSE(mem_->cursorVisible);  // hidden again once the key came
}

TEST_F(ConsoleTest, ReadsEndOnceTerminating) {
  Hooks.PumpEvents = [&](uint32_t) {
    if (clock_->MonotonicMs() >= 100) con_.SetTerminating(true);
  };
  EXPECT_EQ(0, con_.ReadKey());
  mem_->Type("a");
  // A key that is already queued does not count either once the console is terminating.
  EXPECT_FALSE(con_.KeyPressed());
  EXPECT_EQ(0, con_.ReadKey());
}

TEST_F(ConsoleTest, ANestedReadAnswersAtOnce) {
  uint8_t inner = 1;
  Hooks.PumpEvents = [&](uint32_t) {
    // The nested read sets inner to 0, so this branch runs once. The key typed after it is what
    // lets the outer read finish.
    if (inner == 1) {
      inner = con_.ReadKey();
      mem_->Type("o");
    }
  };
  EXPECT_EQ('o', con_.ReadKey());
  EXPECT_EQ(0, inner);
  EXPECT_STREQ("Read already active", con_.LastError());
}

TEST_F(ConsoleTest, KeyPressedLetsThePumpRunOnce) {
  int pumps = 0;
  Hooks.PumpEvents = [&](uint32_t) {
    ++pumps;
    mem_->Type("p");
  };
  // The buffer is empty at first, so the pump gets its one turn, and the key it types already
  // counts for this call.
  EXPECT_TRUE(con_.KeyPressed());
  EXPECT_EQ(1, pumps);
  EXPECT_TRUE(con_.KeyPressed());  // a key waits: no pump
  EXPECT_EQ(1, pumps);
}

TEST_F(ConsoleTest, ReadLnEditsAndEchoes) {
  mem_->Type("ab\bcd\x01");
  mem_->TypeExtended(scan::kLeft);
  mem_->Type("e\r");
  // The backspace removes the b, while Ctrl-A and the Left key are ignored, which leaves acde. The
  // line end is part of the result.
  EXPECT_EQ("acde\r\n", con_.ReadLn(80).str());
  EXPECT_EQ("acde ", Row(1).substr(0, 5));
  EXPECT_EQ(1, con_.CursorY());

  mem_->Type("abcdef\r");
  // The limit includes CR LF: of 4 places two are left for text, and c to f are dropped.
  EXPECT_EQ("ab\r\n", con_.ReadLn(4).str());

  con_.Options |= coCheckEOF;
  mem_->Type("xy\x1az");
  // With the option set, Ctrl-Z ends the line and is returned in it, without CR LF.
  EXPECT_EQ("xy\x1a", con_.ReadLn(80).str());
}

TEST_F(ConsoleTest, PanelIsHandedToTheBackEnd) {
  con_.SetPanelSize(80, 2);
  con_.PanelWrite(75, 1, 0x1F, "0123456789");
  con_.Present();
  EXPECT_EQ(80, mem_->shownPanelCols);
  EXPECT_EQ(2, mem_->shownPanelRows);
  // The text starts at column 75, so column 80 holds its sixth character, 5. The remaining four
  // are cut off, and the blank cell on row 2 shows they did not wrap.
  EXPECT_EQ((ConsoleCell{'5', 0x1F}), mem_->ShownPanel(80, 1));
  EXPECT_EQ((ConsoleCell{' ', 7}), mem_->ShownPanel(1, 2));
}

TEST_F(ConsoleTest, CopyToClipboardGivesTheRowsWithoutLineEnds) {
  TempDir dir;
  con_.ClipboardFile = dir.file("clip.txt");
  con_.PutCell(1, 1, 7, 0x01);
  con_.PutCell(2, 1, 7, 0xDB);
  con_.PutCell(1, 2, 7, 'Z');
  ASSERT_TRUE(con_.CopyToClipboard());
  std::string want = Cp437ToUtf8(con_.ScreenText(""));
  EXPECT_EQ(want, dir.read("clip.txt"));
  ASSERT_EQ(1u, mem_->clipboard.size());
  EXPECT_EQ(want, mem_->clipboard[0]);
  EXPECT_EQ(0u, want.find("\u263A\u2588"));
  EXPECT_EQ('Z', want[80 + 4]);  // two 3-byte glyphs, 78 blanks, then row 2
  EXPECT_EQ(std::string::npos, want.find('\n'));
}

class PrintTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    const char* path = getenv("PATH");
    oldPath_ = path ? path : "";
    // Only the test's own bin directory is searched, so a real lpr on the machine is never run.
    setenv("PATH", dir_.file("bin").c_str(), 1);
    mkdir(dir_.file("bin").c_str(), 0755);
    con_.PrintFile = dir_.file("printout.txt");
    con_.PutCell(1, 1, 7, 'P');
    // A glyph in the very last cell shows that the printout reaches the end of row 25.
    con_.PutCell(80, 25, 7, 0xDB);
  }
  void TearDown() override {
    // PATH belongs to the whole process, so later tests would inherit the changed one.
    setenv("PATH", oldPath_.c_str(), 1);
    ConsoleTest::TearDown();
  }
  void FakeLpr(const std::string& body) {
    std::string file = dir_.file("bin/lpr");
    // The script inherits the narrowed PATH and needs the usual directories back to find cat.
    dir_.write("bin/lpr", "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body);
    chmod(file.c_str(), 0755);
  }
  std::string Expected() const {
    std::string s;
    for (int y = 1; y <= 25; ++y) s += Cp437ToUtf8(con_.GetRowText(y).view()) + "\n";
    return s;
  }

  TempDir dir_;
  std::string oldPath_;
};

TEST_F(PrintTest, WithoutASpoolerThePagesGoToTheFile) {
  EXPECT_EQ(PrintResult::kSavedToFile, con_.PrintScreen());
  EXPECT_EQ(PrintResult::kSavedToFile, con_.PrintScreen());
  // In the file an extra line feed ends each page, giving 26 per page, and a second print is
  // appended to the first. The spooler gets the text without it.
  std::string page = Expected() + "\n";
  EXPECT_EQ(page + page, dir_.read("printout.txt"));
  EXPECT_EQ(25 + 1, std::count(page.begin(), page.end(), '\n'));
  EXPECT_EQ(0u, page.find("P"));
  EXPECT_NE(std::string::npos, page.find("\u2588\n"));
}

TEST_F(PrintTest, TheSpoolerGetsTheTextAndNoOtherDescriptors) {
  // A descriptor the node left open without close-on-exec must not reach
  // the spooler.
  int leak = dup(2);
  // Numbers 0 to 2 are the standard streams, which would prove nothing about inherited
  // descriptors.
  ASSERT_GE(leak, 3);
  fcntl(leak, F_SETFD, 0);
  // The shell looks up its own process under /proc, so the answer is about the descriptors it was
  // started with.
  FakeLpr("cat > '" + dir_.file("job") + "'\n"
          "if [ -e /proc/$$/fd/" + std::to_string(leak) + " ]; then echo leaked; else echo closed; fi > '" +
          dir_.file("fds") + "'\n");
  EXPECT_EQ(PrintResult::kPrinted, con_.PrintScreen());
  close(leak);
  EXPECT_EQ(Expected(), dir_.read("job"));
  EXPECT_EQ("closed\n", dir_.read("fds"));
  EXPECT_FALSE(dir_.exists("printout.txt"));
}

TEST_F(PrintTest, ASpoolerThatFailsFallsBackToTheFile) {
  // The script reads all its input before failing, so the exit status alone must trigger the
  // fallback.
  FakeLpr("cat > /dev/null\nexit 1\n");
  EXPECT_EQ(PrintResult::kSavedToFile, con_.PrintScreen());
  EXPECT_EQ(Expected() + "\n", dir_.read("printout.txt"));
}

TEST(ConsoleBackends, HeadlessIsChosenWhenAskedFor) {
  std::string why;
  auto b = CreateConsoleBackend(ConsoleMode::kHeadless, -1, &why);
  ASSERT_TRUE(b);
  EXPECT_STREQ("headless", b->Name());
  ConsoleKey k;
  EXPECT_FALSE(b->PollKey(k));
}

TEST(Cp437, EveryGlyphComesBackAsItsByte) {
  // Byte 0 is left out because it maps to a blank, as byte 0x20 does, and so cannot come back as
  // itself.
  for (int b = 1; b < 256; ++b) {
    uint8_t back = 0;
    ASSERT_TRUE(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b)), back)) << b;
    EXPECT_EQ(b, back) << b;
  }
  uint8_t out = 0;
  EXPECT_TRUE(UnicodeToCp437(0x263A, out));  // a pasted smiling face
  EXPECT_EQ(1, out);
  // This mapping goes one way: beta is accepted for 0xE1, though that byte's own glyph is the
  // sharp s.
  EXPECT_TRUE(UnicodeToCp437(0x03B2, out));  // beta for the sharp s
  EXPECT_EQ(0xE1, out);
  // A character without a place in the set is reported as a failure.
  EXPECT_FALSE(UnicodeToCp437(0x4E2D, out));
  EXPECT_EQ(0x20u, Cp437ToUnicode(0));
  EXPECT_EQ("\u2302\u00A0\u2591A", Cp437ToUtf8("\x7f\xff\xb0" "A"));
}

}  // namespace
}  // namespace korvix::test
