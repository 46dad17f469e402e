// Display files: the variant each kind of terminal gets from what lies on
// disk, where names are looked for, stopping a file, "/BINARY" files on
// their own and nested, files that end inside a code, the sysop's box
// without local screen, and the RIPscrip number forms.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "terminal/displayfile.h"
#include "terminal/statuspages.h"
#include "tests/support/current_dir.h"
#include "tests/terminal/caller_fixture.h"

namespace korvix::test {
namespace {

class DisplayFileTest : public CallerFixture {
 protected:
  void SetUp() override {
    CallerFixture::SetUp();
    InstallDisplayFileHook();
    config_.NormalFg = 7;
    config_.TextPath = ShortString(dir_.file("txt") + "\\");
    CheckAbortKeys = true;
    std::filesystem::create_directories(dir_.file("txt"));
  }

  // Shows a file and gives what reached the caller.
  std::string Show(const std::string& nameAndOptions, const CharSet& hotKeys = CharSet(),
                   uint8_t* result = nullptr) {
    size_t mark = com_.sent.size();
    uint8_t r = DisplayFile(ShortString(nameAndOptions), hotKeys);
    if (result) *result = r;
    return SentSince(mark);
  }
};

// ---- Which variant ----

TEST_F(DisplayFileTest, EachTerminalGetsItsVariantOfWhatIsOnDisk) {
  enum Kind { kPlain, kAnsi, kAvatar, kAvatarAnsi, kRip };
  struct Case {
    Kind kind;
    std::vector<std::string> files;
    const char* expected;  // the file shown; nullptr: none
  } const cases[] = {
      {kAnsi, {"WELCOME.ANS", "welcome.asc", "Welcome"}, "WELCOME.ANS"},
      {kPlain, {"welcome.ans", "Welcome.ASC"}, "Welcome.ASC"},
      {kRip, {"Welcome.RIP", "WELCOME.ans"}, "Welcome.RIP"},
      {kRip, {"welcome.Ri2", "Welcome.rip", "welcome.avt"}, "welcome.Ri2"},
      {kRip, {"welcome.ANS", "welcome.asc"}, "welcome.ANS"},
      {kAvatarAnsi, {"WELCOME.AVT", "welcome.Ans", "welcome.asc"}, "WELCOME.AVT"},
      {kAvatar, {"welcome.ans", "WeLcOmE.AsC"}, "WeLcOmE.AsC"},
      {kAvatar, {"welcome.Avt", "welcome.rip"}, "welcome.Avt"},
      {kPlain, {"WELCOME", "welcome.ans"}, "WELCOME"},
      // Only the known extensions count, and whole: ".ansi" is no variant.
      {kAnsi, {"welcome.ansi", "welcome.asc"}, "welcome.asc"},
      {kPlain, {"welcome.ans", "welcome.avt", "welcome.rip"}, nullptr},
      {kAnsi, {"welcome.txt", "welcomes.ans"}, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << n << ": " << c.files[0]);
    std::string sub = "v" + std::to_string(n++);
    for (const std::string& f : c.files) dir_.write(sub + "/" + f, "<" + f + ">");
    config_.TextPath = ShortString(dir_.file(sub));  // no trailing backslash: one is added
    RipOn = c.kind == kRip;
    AnsiOn = c.kind == kAnsi || c.kind == kAvatarAnsi || c.kind == kRip;
    AvatarOn = c.kind == kAvatar || c.kind == kAvatarAnsi;
    uint8_t result = 0;
    std::string sent = Show("Welcome", CharSet(), &result);
    if (c.expected) {
      EXPECT_EQ(result, kDisplayShown);
      EXPECT_NE(sent.find(std::string("<") + c.expected + ">"), std::string::npos) << sent;
    } else {
      EXPECT_EQ(result, kDisplayNotFound);
      EXPECT_EQ(sent.find('<'), std::string::npos) << sent;
    }
  }
}

TEST_F(DisplayFileTest, WhereNamesAreLookedFor) {
  AnsiOn = true;
  std::filesystem::create_directories(dir_.file("cur"));
  CurrentDir cwd;
  ASSERT_TRUE(cwd.Enter(dir_.file("cur")));
  language_.LangTextPath = ShortString(dir_.file("lang") + "\\");
  config_.TextPath = ShortString(dir_.file("sys") + "\\");
  dir_.write("lang/news.ans", "<lang>");
  dir_.write("sys/NEWS.asc", "<sys>");
  dir_.write("cur/News.ans", "<cur>");

  EXPECT_NE(Show("news").find("<lang>"), std::string::npos);
  std::filesystem::remove(dir_.file("lang/news.ans"));
  EXPECT_NE(Show("news").find("<sys>"), std::string::npos);
  std::filesystem::remove(dir_.file("sys/NEWS.asc"));
  EXPECT_NE(Show("news").find("<cur>"), std::string::npos);

  // A language without a text path of its own does not put the current
  // directory before the system's.
  dir_.write("sys/news.asc", "<sys again>");
  language_.LangTextPath = "";
  EXPECT_NE(Show("news").find("<sys again>"), std::string::npos);

  // A name with a directory part is looked for there only; one with an
  // extension of its own finds no variant and is used as it stands.
  dir_.write("sub/intro.ans", "<sub intro>");
  dir_.write("sys/intro.ans", "<sys intro>");
  EXPECT_NE(Show(dir_.file("sub") + "\\INTRO").find("<sub intro>"), std::string::npos);
  EXPECT_NE(Show(dir_.file("sub") + "/intro").find("<sub intro>"), std::string::npos);
  dir_.write("sub/Notes.TXT", "<notes>");
  EXPECT_NE(Show(dir_.file("sub") + "\\notes.txt").find("<notes>"), std::string::npos);
  dir_.write("cur/readme.txt", "<readme>");
  EXPECT_NE(Show("readme.txt").find("<readme>"), std::string::npos);
  // A quoted name may hold blanks; the options follow it.
  dir_.write("sub dir/odd.asc", "<odd>");
  EXPECT_NE(Show("\"" + dir_.file("sub dir") + "\\odd\" /binary").find("<odd>"), std::string::npos);
}

TEST_F(DisplayFileTest, AMissingFileIsAnAnswerNotAPath) {
  CurrentDir cwd;
  ASSERT_TRUE(cwd.Enter(dir_.file("txt")));
  // Not even a file that happens to bear the old stand-in name is shown.
  dir_.write("txt/File not", "<stand-in>");
  uint8_t result = 0;
  std::string sent = Show("nosuch", CharSet(), &result);
  EXPECT_EQ(result, kDisplayNotFound);
  EXPECT_EQ(sent.find("<stand-in>"), std::string::npos);
  ShortString path = "unchanged";
  EXPECT_FALSE(FindDisplayFile("nosuch", path));
  EXPECT_TRUE(path.empty());
  // The lower layers reach the same routine through the hook table.
  EXPECT_EQ(Hooks.DisplayFile("nosuch", CharSet()), kDisplayNotFound);
}

// ---- Stopping ----

TEST_F(DisplayFileTest, AStopKeyEndsTheFilePurgesAndClosesTheOpenSequence) {
  AnsiOn = true;
  // The first block of 100 bytes ends inside a colour sequence.
  std::string body = std::string(97, 'x') + "\x1b[1;33m";
  for (int i = 0; i < 60; ++i) body += "a line of the long file\r\n";
  dir_.write("txt/long.ans", body + "TAIL");

  struct Case {
    std::string key;
    CharSet hotKeys;
    uint8_t result;
  } const cases[] = {
      {"S", CharSet(), 'S'},
      {"s", CharSet(), 's'},
      {"Q", CharSet{'Q'}, 'Q'},
      {"Q", CharSet(), kDisplayShown},  // not a stop key here: the file runs to its end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    int checks = 0;
    // The caller presses the key while the first block goes out (the check
    // before it runs at the line end that precedes the file).
    Hooks.CheckSession = [&] {
      if (++checks == 2) com_.Feed(c.key);
      return !SessionEnded;
    };
    com_.purges = 0;
    uint8_t result = 0;
    std::string sent = Show("long", c.hotKeys, &result);
    EXPECT_EQ(result, c.result);
    if (c.result == kDisplayShown) {
      EXPECT_NE(sent.find("TAIL"), std::string::npos);
      EXPECT_EQ(com_.purges, 0);
      InputObj->ClearKeys();
      continue;
    }
    EXPECT_EQ(sent.find("a line"), std::string::npos);
    EXPECT_GE(com_.purges, 1);
    ASSERT_GE(sent.size(), 5u);
    EXPECT_EQ(sent.substr(sent.size() - 5), "\x1b[1\r\n");
    EXPECT_FALSE(EmulatorBusy());
    // The stop is over once the file is: the next text goes out.
    EXPECT_FALSE(InOutObj->Stopped());
    EXPECT_EQ(Out("next"), "next");
  }
}

TEST_F(DisplayFileTest, AFileThatEndsInsideACodeDoesNotSwallowTheNextText) {
  // Cut short in the middle of a nested display-file code: the half name is
  // dropped, neither run nor fed with what the system writes next.
  dir_.write("txt/cut.asc", "hello\x0b!oth");
  dir_.write("txt/oth.asc", "<oth>");
  std::string sent = Show("cut");
  EXPECT_EQ(OutCodeState, kCodePlain);
  EXPECT_EQ(sent.find("<oth>"), std::string::npos) << sent;
  EXPECT_EQ(Out("Your name: "), "Your name: ");
}

// ---- "/BINARY" ----

TEST_F(DisplayFileTest, BinaryShowsTheFileWithoutActingOnCodes) {
  AnsiOn = true;
  NodeNumber = 4;
  dir_.write("txt/raw.ans", "A\x0bWB`A14:C\x1b[1;31mD\x07E");

  // As a display file the codes act.
  std::string normal = Show("raw");
  EXPECT_NE(normal.find("A4B"), std::string::npos) << normal;

  int beeps = console_->beeps;
  std::string binary = Show("raw /binary");
  // Ctrl-K and the backquote are dropped, the rest goes out as it is, the
  // escape sequence included.
  EXPECT_NE(binary.find("AWBA14:C\x1b[1;31mD\x07E"), std::string::npos) << binary;
  // The local screen shows the sequence raw and does not beep.
  bool raw = false;
  for (int row = 1; row <= 25; ++row) raw = raw || ScreenRow(row).find("[1;31mD") != std::string::npos;
  EXPECT_TRUE(raw);
  EXPECT_EQ(console_->beeps, beeps);
  EXPECT_FALSE(BinaryDisplay);
  EXPECT_TRUE(BellOn);
  // At the top the code switch stays off: the file viewer puts it back.
  EXPECT_FALSE(ControlCodesOn);
  ControlCodesOn = true;

  // A "/BINARY" file shown from inside another one gives it back at its
  // end, so the rest of the outer file still acts on its codes.
  dir_.write("txt/outer.asc", "before\x0b!inner /BINARY|after\x0bW");
  dir_.write("txt/inner.asc", "in\x0bW");
  std::string nested = Show("outer");
  EXPECT_NE(nested.find("before"), std::string::npos) << nested;
  EXPECT_NE(nested.find("inW"), std::string::npos) << nested;
  EXPECT_NE(nested.find("after4"), std::string::npos) << nested;
  EXPECT_TRUE(ControlCodesOn);
}

// ---- Line ends ----

TEST_F(DisplayFileTest, ALoneLineFeedReachesTheCallerAsANewLine) {
  // A text file made on Linux ends its lines with LF alone; the caller's
  // terminal needs CR LF, or the lines climb down the screen like stairs.
  // CR LF files, and an LF that is an AVATAR parameter, go out unchanged.
  const std::string hundred(99, '.');
  struct Case {
    const char* name;
    std::string file, options, sent;
    bool avatar;
  } const cases[] = {
      {"LinuxLines", "one\ntwo\n\nthree", "", "one\r\ntwo\r\n\r\nthree", false},
      {"LinuxLinesViewedRaw", "one\ntwo\n", "/BINARY", "one\r\ntwo\r\n", false},
      {"DosLines", "one\r\ntwo\r\n", "", "one\r\ntwo\r\n", false},
      {"DosLinesViewedRaw", "one\r\ntwo\r\n", "/BINARY", "one\r\ntwo\r\n", false},
      // The CR is the last byte of the first 100-byte block, its LF the
      // first of the next.
      {"CrLfAcrossBlocks", hundred + "\r\nx\n", "", hundred + "\r\nx\r\n", false},
      // ^Y "-" 10: ten dashes, the count an LF byte.
      {"AvatarRepeatOfTen", "a\x19-\nb\n", "", "a\x19-\nb\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AvatarOn = c.avatar;
    dir_.write(std::string("txt/lines") + (c.avatar ? ".avt" : ".asc"), c.file);
    const std::string sent = Show("lines " + c.options);
    ControlCodesOn = true;
    // The file follows the line end that starts it.
    const size_t at = sent.find("\r\n");
    ASSERT_NE(at, std::string::npos) << sent;
    EXPECT_EQ(sent.substr(at + 2), c.sent);
    std::filesystem::remove(dir_.file(std::string("txt/lines") + (c.avatar ? ".avt" : ".asc")));
  }
  AvatarOn = false;
  // The local screen shows the lines from the left margin too.
  dir_.write("txt/stairs.asc", "first\nsecond\n");
  Show("stairs");
  bool found = false;
  for (int row = 1; row <= 24; ++row)
    found = found || (ScreenRow(row).rfind("first", 0) == 0 && ScreenRow(row + 1).rfind("second", 0) == 0);
  EXPECT_TRUE(found);
}

// ---- The sysop's box ----

TEST_F(DisplayFileTest, WithoutLocalScreenTheSysopSeesABoxNamingTheFile) {
  LocalScreenOn = false;
  dir_.write("txt/welcome.asc", "a line\r\nanother line\r\n");
  LocalWriteAt(1, 12, 7, "the sysop's own row twelve");
  std::string row12During, panelDuring;
  Hooks.CheckSession = [&] {
    row12During = LocalConsole().GetRowText(12).str();
    panelDuring = InfoPanelText().str();
    return !SessionEnded;
  };
  Show("welcome");
  EXPECT_NE(row12During.find("Displaying WELCOME"), std::string::npos) << row12During;
  EXPECT_EQ(panelDuring, "Currently showing (AVT/ANS/ASC): welcome");
  EXPECT_EQ(LocalConsole().GetRowText(12).str().substr(0, 26), "the sysop's own row twelve");
  EXPECT_EQ(InfoPanelText().str(), "");
}

// ---- The starter system's screens ----

TEST_F(DisplayFileTest, TheStarterScreensFitTheCallersScreenBesideTheStatusBar) {
  // The source tree: from the environment, else from where this file lies.
  const char* env = std::getenv("KORVIX_SOURCE");
  std::string source = env ? env : std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/"));
  config_.TextPath = ShortString(source + "/data/text/");
  info_.UserInfo.Name = "Maximilian Bartholomew Featherstone";  // as long as a name gets
  NodeNumber = 7;
  for (Term term : {Term::Plain, Term::Ansi, Term::Avatar}) {
    for (const char* name : {"logo", "welcome", "goodbye"}) {
      SCOPED_TRACE(testing::Message() << TermName(term) << " " << name);
      SetTerm(term);
      if (term == Term::Avatar) AnsiOn = true;
      InitScreen();
      ResetEmulator();
      LocalScreenRows = 23;
      const bool welcome = std::string(name) == "welcome";
      if (welcome) com_.Feed("\r");  // the welcome ends waiting for Enter
      EXPECT_EQ(DisplayFile(name), kDisplayShown);
      if (welcome) {
        EXPECT_EQ(com_.pendingIn(), 0u) << "the welcome took the Enter";
      }
      // Nothing scrolled away or wrapped: the screen ends above the status
      // bar and no line reached the last column.
      EXPECT_LT(EmuCursorY(), 23);
      for (int row = 1; row <= 23; ++row) {
        uint8_t attr = 0, ch = 0;
        GetBufferCell(ScreenBuffer, 80, row, attr, ch);
        EXPECT_TRUE(ch == ' ' || ch == 0) << "row " << row;
      }
      std::string screen;
      for (int row = 1; row <= 23; ++row) screen += ScreenRow(row) + "\n";
      if (std::string(name) == "logo") {
        EXPECT_NE(screen.find("node 7"), std::string::npos) << screen;
        continue;
      }
      EXPECT_NE(screen.find("Maximilian Bartholomew Featherstone"), std::string::npos) << screen;
      // The box's right edge stands in one column on every row of it.
      uint8_t side = term == Term::Plain ? '|' : 0xB3;
      int edge = 0;
      for (int row = 1; row <= 23; ++row) {
        std::string r = ScreenRow(row);
        size_t first = r.find(static_cast<char>(side));
        if (first == std::string::npos) continue;
        int last = static_cast<int>(r.size());
        if (edge == 0) edge = last;
        EXPECT_EQ(last, edge) << "row " << row << ": " << r;
        EXPECT_EQ(static_cast<uint8_t>(r.back()), side) << "row " << row;
      }
      EXPECT_GT(edge, 0);
    }
  }
}

// ---- Names from callers, RIPscrip numbers ----

TEST(DisplayFileNames, TextFromTheCallerMayOnlyExtendTheName) {
  for (const char* ok : {"", "1", "abc", "A_1-2", "zZ09"}) EXPECT_TRUE(IsSafeDisplayNamePart(ok)) << ok;
  for (const char* bad : {"../x", "a/b", "a\\b", "c:x", "a.b", "a b", "*", "?", "-\x01", "\xe9t\xe9"})
    EXPECT_FALSE(IsSafeDisplayNamePart(bad)) << bad;
}

TEST(RipNumbers, BaseThirtySixInTwoAndFourCharacters) {
  struct Case {
    int32_t n;
    const char* four;
    const char* two;
  } const cases[] = {
      {0, "0000", "00"},     {35, "000Z", "0Z"},    {36, "0010", "10"},     {1295, "00ZZ", "ZZ"},
      {1296, "0100", "  "},  {-1, "0000", "  "},    {1679615, "ZZZZ", "  "},
      {1679616, "1000", "  "},  // five digits: the four highest stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    ShortString s;
    RipMegaNum4(c.n, s);
    EXPECT_EQ(s.str(), c.four);
    RipMegaNum2(c.n, s);
    EXPECT_EQ(s.str(), c.two);
  }
}

}  // namespace
}  // namespace korvix::test
