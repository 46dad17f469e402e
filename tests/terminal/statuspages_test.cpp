// The status pages: which page is shown when, the session screen's rows,
// the contents of every page column by column, and the console's key table
// that page 9 lists and the main window dispatches through.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "terminal/console.h"
#include "terminal/statuspages.h"
#include "tests/support/fake_clock.h"

namespace korvix::test {
namespace {

// Each test fills the session's global records, asks ShowStatusBar for a page and reads the result
// back as two lines of 80 columns. The globals point at records owned by the fixture, so a changed
// member takes effect at the next ShowStatusBar call. The page shown also sets LocalScreenRows,
// the console's panel rows and the calls made through StatusBarHooks. The last tests check the key
// table against page 9 and type keys through the console's filter.
class StatusPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSessionGlobals();
    ResetHooks();
    StatusBarHooks = StatusBarHookTable();
    StatusPanelRow = 1;
    SetInfoPanelText("");
    // The record members have no initialisers in this class, so each is zeroed before the global
    // pointers expose it to the status pages.
    ZeroRecord(info_);
    ZeroRecord(config_);
    ZeroRecord(limits_);
    ZeroRecord(modem_);
    ZeroRecord(language_);
    Exitinfo = &info_;
    RaConfig = &config_;
    LimitsInfo = &limits_;
    Modem = &modem_;
    Language = &language_;
    auto backend = std::make_unique<MemoryConsoleBackend>();
    LocalConsole().Reset();
    LocalConsole().SetBackend(std::move(backend));
  }
  void TearDown() override {
    // The records die with the fixture, so a pointer left set would dangle in the next test.
    Exitinfo = nullptr;
    RaConfig = nullptr;
    LimitsInfo = nullptr;
    Modem = nullptr;
    Language = nullptr;
    StatusBarHooks = StatusBarHookTable();
    StatusLine8[0].clear();
    StatusLine8[1].clear();
    // A test's filter holds references to its local variables, so it must not outlive that test.
    LocalConsole().KeyFilter = nullptr;
    LocalConsole().SetBackend(nullptr);
    LocalConsole().Reset();
    ResetHooks();
    ResetSessionGlobals();
  }

  // A caller with every field the pages show.
  void FillCaller() {
    UsersRecord& u = info_.UserInfo;
    u.Name = "Ann Example";
    u.Location = "Springfield";
    u.Security = 100;
    u.Elapsed = 10;
    u.HomePhone = "555-0100";
    u.DataPhone = "555-0199";
    // Dates are stored month first with a two-digit year: 11-03-26 is shown as 03-Nov-2026 and
    // 02-17-98 as 17-Feb-1998.
    u.LastTime = "14:05";
    u.LastDate = "11-03-26";
    u.FirstDate = "02-17-98";
    u.NoCalls = 42;
    u.BirthDate = "07-04-80";
    u.UploadsK = 1200;
    u.Uploads = 12;
    u.DownloadsK = 3400;
    u.Downloads = 34;
    // The lowest bit is the leftmost mark: 0x05 gives X-X----- and 0x80 gives -------X.
    u.Flags[0] = 0x05;
    u.Flags[1] = 0x80;
    u.Flags[2] = 0x00;
    u.Flags[3] = 0xFF;
    u.MsgsPosted = 17;
    u.HighMsgRead = 250;
    u.Group = 3;
    u.Credit = 500;
    u.Handle = "Annie";
    u.Comment = "Pays in cookies";
    info_.Speed = 38400;
    info_.MinutesLeft = 50;
    info_.SysInfo.LastCaller = "Bob Last";
    info_.SysInfo.TotalCalls = 1234;
    info_.NextEvent.StartTime = "03:30";
    info_.NextEvent.ErrorLevel = 99;
    info_.PageReason = "help with upload";
    limits_.DailyMinutes = 60;
    language_.LanguageName = "English";
    NodeNumber = 2;
    // This lets the requested pages show. A test of the time before logon must switch it off after
    // calling FillCaller.
    StatusBarEnabled = true;
  }

  static std::string Line(int i) { return StatusBarLine(i).str(); }
  // Lines are padded to 80 columns. Cutting the blanks keeps the expected texts short, but it also
  // hides a wrong length, which needs a check of its own.
  static std::string Trimmed(int i) {
    std::string s = Line(i);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

  // The pages depend on this time: 09:41 stands on page 4, and a birth date of 07-04-80 gives the
  // age 46 on page 2.
  ScopedFakeClock clock_{2026, 12, 21, 9, 41, 0};
  ExitinfoRecord info_;
  ConfigRecord config_;
  LimitsRecord limits_;
  ModemRecord modem_;
  LanguageRecord language_;
};

// ---- Which page, and the rows of the caller's screen ----

TEST_F(StatusPagesTest, BeforeLogonEveryRequestShowsTheBlankPageAndKeepsTheStartPage) {
  FillCaller();
  StatusBarEnabled = false;
  StatusBarPage = 1;  // the start-up setting
  // Low, high and senseless numbers alike must end at the blank page, which leaves the caller all
  // 25 rows.
  for (uint8_t asked : {uint8_t{1}, uint8_t{13}, uint8_t{10}, uint8_t{99}}) {
    SCOPED_TRACE(asked);
    ShowStatusBar(asked);
    EXPECT_EQ(ShownStatusPage(), kStatusBlankPage);
    EXPECT_EQ(Trimmed(0), "");
    EXPECT_EQ(Trimmed(1), "");
    EXPECT_EQ(LocalScreenRows, 25);
  }
  // The logon's blank page did not become the current page: once the caller
  // is known, the start page shows.
  StatusBarEnabled = true;
  // Adding 10 is the other way to name a page, so 11 asks for page 1. Its two lines reduce the
  // caller's screen from 25 rows to 23.
  ShowStatusBar(static_cast<uint8_t>(StatusBarPage + 10));
  EXPECT_EQ(ShownStatusPage(), 1);
  EXPECT_EQ(LocalScreenRows, 23);
}

TEST_F(StatusPagesTest, PageNumbersAndTheCurrentPage) {
  FillCaller();
  // Page 3 asked for as 13 is stored without the 10, both in the record and in StatusBarPage,
  // where later requests for the current page find it.
  ShowStatusBar(13);
  EXPECT_EQ(ShownStatusPage(), 3);
  EXPECT_EQ(info_.StatusPage, 3);
  EXPECT_EQ(StatusBarPage, 3);
  EXPECT_EQ(Line(0).substr(0, 9), "Uploads: ");

  ShowStatusBar(kStatusShowCurrent);
  EXPECT_EQ(ShownStatusPage(), 3);
  ShowStatusBar(5);
  ShowStatusBar(kStatusShowCurrent);
  EXPECT_EQ(ShownStatusPage(), 5);
  // 20 - 10 = 10, the highest page asked for in this way here.
  ShowStatusBar(20);
  EXPECT_EQ(ShownStatusPage(), 10);

  // A record read back from exitinfo.bbs brings its page along.
  info_.StatusPage = 7;
  ShowStatusBar(kStatusShowCurrent);
  EXPECT_EQ(ShownStatusPage(), 7);
  // A fresh record holds none: the start-up setting (-D gives 10) counts.
  info_.StatusPage = 0;
  StatusBarPage = 10;
  ShowStatusBar(kStatusShowCurrent);
  EXPECT_EQ(ShownStatusPage(), 10);
}

TEST_F(StatusPagesTest, ScreenRowsFollowThePageAndTheHideSetting) {
  FillCaller();
  // A page with text costs two rows. The blank page 10 costs none, and with HideStatusBar set the
  // text pages cost none either.
  struct Case {
    bool hide;
    uint8_t page;
    uint8_t rows;
  } const cases[] = {{false, 1, 23}, {false, 9, 23}, {false, 10, 25}, {true, 1, 25}, {true, 10, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hide " << c.hide << " page " << int(c.page));
    config_.HideStatusBar = c.hide;
    ShowStatusBar(c.page);
    EXPECT_EQ(LocalScreenRows, c.rows);
  }
}

// ---- Contents ----

TEST_F(StatusPagesTest, EveryPageColumnByColumn) {
  FillCaller();
  info_.SysopNext = true;
  info_.WantsChat = true;
  // This flag brings (IEMSI) onto page 1 and makes page 7 show the program name and the requests.
  info_.IemsiSession = true;
  info_.IemsiProgramName = "TermPro 2.1";
  info_.IemsiRequests = "NEWS,MAIL";
  AnsiOn = true;
  // With the flag set, the modem's tag follows the speed, as in 38400/ARQ.
  info_.ErrorFree = true;
  modem_.ErrorFreeTag = "ARQ";
  // Page 3 asks these hooks for the tagged files: 150 KB in 3 files appears as "150k (3)".
  Hooks.TaggedCount = [] { return 3; };
  Hooks.TaggedKBytes = [] { return 150; };
  StatusLine8[0] = "eight one";
  StatusLine8[1] = "eight two";

  // Page 9 is missing here because its text is checked against the key table in a test of its own.
  struct Case {
    uint8_t page;
    const char* line1;
    const char* line2;
  } const cases[] = {
      {1,
       "Ann Example of Springfield at 38400/ARQ BPS                (PAGE ON) (Node 2)",
       "Security: 100    Time: 50 mins    (IEMSI)(ANSI)     (SN)(Wants Chat)"},
      {2,
       "Voice#: 555-0100         Last Call: 14:05 on 03-Nov-2026  First Call:17-Feb-1998",
       "Data #: 555-0199      Times Called: 42         Age: 46     Birthdate:07-04-80"},
      {3,
       "Uploads: 1200k (12)     Downloads: 3400k (34)    Tagged: 150k (3)",
       "Flags: (A):X-X-----  (B):-------X  (C):--------  (D):XXXXXXXX"},
      {4,
       "Last Caller: Bob Last          Total System Calls: 1234            (Time:09:41)",
       "                   (Local screen ON )        Next Event: 03:30, errorlevel: 99"},
      {5,
       "Msgs posted    : 17        Highread : 250              English       Group 3",
       "Credit         : 500       Handle   : Annie"},
      {6, "Pays in cookies", "Chat (Ann Example): help with upload"},
      {7, "Remote is using : TermPro 2.1", "NEWS,MAIL"},
      {8, "eight one", "eight two"},
      {10, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.page));
    ShowStatusBar(c.page);
    // The comparisons below ignore trailing blanks, so the full width is checked separately.
    EXPECT_EQ(Line(0).size(), 80u);
    EXPECT_EQ(Line(1).size(), 80u);
    EXPECT_EQ(Trimmed(0), c.line1);
    EXPECT_EQ(Trimmed(1), c.line2);
  }
}

TEST_F(StatusPagesTest, PageOneSpeedTimeAndTerminal) {
  FillCaller();
  // A speed of 115200 does not fit into 16 bits and is held as 11520. 65529 stands for telnet and
  // shows neither BPS nor the error-free tag, although the flag is set. With RIP on, (RIP) takes
  // the place of (ANSI).
  struct Case {
    uint16_t speed;
    bool errorFree;
    int16_t elapsed;
    uint16_t daily;
    bool ansi, avatar, rip;
    bool available;
    const char* lineStart;  // the beginning of line 1
    const char* time;       // columns 18.. of line 2
    const char* term;       // columns 42..52 of line 2
    const char* paging;     // columns 60..69 of line 1
  } const cases[] = {
      {65529, true, 10, 60, false, false, false, true, "Ann Example of Springfield at telnet ", "Time: 50 mins",
       "           ", "(PAGE ON) "},
      {11520, false, 10, 60, true, true, false, false, "Ann Example of Springfield at 115200 BPS ", "Time: 50 mins",
       "(ANSI)(AVT)", "(PAGE OFF)"},
      {2400, false, 0, 32767, true, false, true, true, "Ann Example of Springfield at 2400 BPS ", "unlimited time",
       "(RIP)      ", "(PAGE ON) "},
      // An unlimited level that has used a minute shows the minutes left.
      {2400, false, 1, 32767, false, true, false, true, "Ann Example of Springfield at 2400 BPS ", "Time: 50 mins",
       "      (AVT)", "(PAGE ON) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << " " << c.time);
    info_.Speed = c.speed;
    info_.ErrorFree = c.errorFree;
    modem_.ErrorFreeTag = "V42";
    info_.UserInfo.Elapsed = c.elapsed;
    // A daily limit of 32767 reads as unlimited only while no minute has been used. After that
    // MinutesLeft is shown, which stays 50 whatever Elapsed says.
    limits_.DailyMinutes = c.daily;
    AnsiOn = c.ansi;
    AvatarOn = c.avatar;
    RipOn = c.rip;
    // With no hook installed the page shows (PAGE ON), so the case with (PAGE OFF) needs an answer
    // from here.
    StatusBarHooks.SysopAvailable = [&c] { return c.available; };
    ShowStatusBar(1);
    std::string start = c.lineStart;
    EXPECT_EQ(Line(0).substr(0, start.size()), start);
    // Offsets count from 0, so 17 is column 18; 41 and 59 below are columns 42 and 60.
    EXPECT_EQ(Line(1).substr(17, std::string(c.time).size()), c.time);
    EXPECT_EQ(Line(1).substr(41, 11), c.term);
    EXPECT_EQ(Line(0).substr(59, 10), c.paging);
  }
}

TEST_F(StatusPagesTest, PageSevenWithoutIemsiAndLongTextsCutAtColumnEighty) {
  FillCaller();
  // The zeroed record has no IEMSI session, so the page says so and leaves its second line blank.
  ShowStatusBar(7);
  EXPECT_EQ(Trimmed(0), "No EMSI session established.");
  EXPECT_EQ(Trimmed(1), "");

  // The text has 84 characters, so exactly the word LOST must fall off the end.
  info_.UserInfo.Comment = std::string(80, 'c') + "LOST";
  ShowStatusBar(6);
  EXPECT_EQ(Line(0), std::string(80, 'c'));
  // Without a reason the whole chat line disappears, including the caller's name.
  info_.PageReason = "";
  ShowStatusBar(6);
  EXPECT_EQ(Trimmed(1), "");
}

// ---- Where the page goes ----

TEST_F(StatusPagesTest, MonitorTabsMinutesAndThePanel) {
  FillCaller();
  std::vector<int> tabs;
  std::vector<int> minutes;
  int monitorPage = -1;
  std::string monitorLines;
  // Of the three pages shown below only 7 selects a tab; 9 and 10 leave the tabs alone. The
  // minutes are reported for all three.
  StatusBarHooks.SelectTab = [&](uint8_t p) { tabs.push_back(p); };
  StatusBarHooks.SetMinutes = [&](uint16_t m) { minutes.push_back(m); };
  // Each call overwrites the last, so the checks see page 10 with two lines of 80 blanks.
  StatusBarHooks.Monitor = [&](uint8_t p, const ShortString& a, const ShortString& b) {
    monitorPage = p;
    monitorLines = a.str() + "|" + b.str();
  };
  ShowStatusBar(17);
  ShowStatusBar(9);
  ShowStatusBar(10);
  EXPECT_EQ(tabs, (std::vector<int>{7}));
  EXPECT_EQ(minutes, (std::vector<int>{50, 50, 50}));
  EXPECT_EQ(monitorPage, 10);
  EXPECT_EQ(monitorLines, std::string(80, ' ') + "|" + std::string(80, ' '));

  ShowStatusBar(13);
  TColorConsole& con = LocalConsole();
  // The loop below reads panel rows 1 and 2, so the test stops here if they do not exist.
  ASSERT_GE(con.PanelRows(), 2);
  std::string row1, row2;
  for (int x = 1; x <= 80; ++x) {
    row1 += static_cast<char>(con.PanelCell(x, 1).Ch);
    row2 += static_cast<char>(con.PanelCell(x, 2).Ch);
  }
  EXPECT_EQ(row1, Line(0));
  EXPECT_EQ(row2, Line(1));

  // The information panel's text stands in the first row while it is set.
  SetInfoPanelText("Currently showing (AVT/ANS/ASC): logo");
  EXPECT_EQ(con.PanelCell(1, 1).Ch, 'C');
  EXPECT_EQ(con.PanelCell(1, 2).Ch, 'F');
  SetInfoPanelText("");
  EXPECT_EQ(con.PanelCell(1, 1).Ch, 'U');
}

// ---- The console's keys ----

TEST_F(StatusPagesTest, PageNineListsTheConsoleKeyTable) {
  StatusBarEnabled = true;
  ShowStatusBar(9);
  // The labels are spread over both lines, so each is looked for in the joined text.
  std::string lines = Line(0) + Line(1);
  EXPECT_EQ(Line(0).size(), 80u);
  EXPECT_EQ(Line(1).size(), 80u);
  EXPECT_EQ(Line(0).substr(0, 4), "ALT:");

  // Collects the keys as they arrive from the keyboard, to find one that is bound twice.
  std::set<std::pair<int, int>> keys;
  std::set<int> pages;
  for (int i = 0; i < ConsoleKeyBindingCount; ++i) {
    const ConsoleKeyBinding& b = ConsoleKeyBindings[i];
    SCOPED_TRACE(b.Label);
    // Every label is on the page, and an Alt key's label names its letter.
    if (b.Label[0]) {
      EXPECT_NE(lines.find(b.Label), std::string::npos);
    }
    // An Alt entry holds its letter, not a scan code. For the letter H the label must contain
    // "(H)", and AltLetter must know a scan code for it.
    if (b.Kind == ConsoleKeyBinding::kAlt) {
      EXPECT_NE(std::string(b.Label).find(std::string("(") + char(b.Code) + ")"), std::string::npos);
      EXPECT_NE(scan::AltLetter(b.Code), 0);
    }
    // A typed key arrives as a scan code. Alt entries are converted to that form; the others hold
    // it already.
    uint8_t code = b.Kind == ConsoleKeyBinding::kAlt ? scan::AltLetter(b.Code) : b.Code;
    EXPECT_TRUE(keys.insert({ConsoleKey::kExtended, code}).second) << "key bound twice";
    // The key that is typed finds this very entry.
    ConsoleKey key{ConsoleKey::kExtended, code};
    // Comparing addresses proves that the lookup ends at this entry and not at another one for the
    // same key.
    EXPECT_EQ(FindConsoleKeyBinding(key), &b);
    if (b.Action == ConsoleAction::StatusPage) pages.insert(b.Arg);
  }
  EXPECT_EQ(pages, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  // A plain C is not the Alt key, and the ninth function key is not bound.
  EXPECT_EQ(FindConsoleKeyBinding(ConsoleKey{ConsoleKey::kChar, 'C'}), nullptr);
  EXPECT_EQ(FindConsoleKeyBinding(ConsoleKey{ConsoleKey::kExtended, scan::kF1 + 8}), nullptr);
}

TEST_F(StatusPagesTest, TheFunctionKeysSelectPagesOneToEight) {
  FillCaller();
  // Replaces the back-end from SetUp so that the test keeps a pointer for typing keys. The console
  // owns the object after the move.
  auto backend = std::make_unique<MemoryConsoleBackend>();
  MemoryConsoleBackend* keys = backend.get();
  LocalConsole().SetBackend(std::move(backend));
  std::vector<int> others;
  // Must be set before InstallStatusPageKeys, which puts its own filter in front and passes on the
  // keys it does not use.
  LocalConsole().KeyFilter = [&](const ConsoleKey& k) {
    others.push_back(k.code);
    return true;
  };
  InstallStatusPageKeys();
  // Function keys have consecutive codes, so adding 2 to the first gives the third key and page 3.
  keys->TypeExtended(scan::kF1 + 2);
  LocalConsole().PollInput();
  EXPECT_EQ(ShownStatusPage(), 3);
  keys->TypeExtended(scan::kF1 + 7);
  LocalConsole().PollInput();
  EXPECT_EQ(ShownStatusPage(), 8);
  // Other keys reach the filter that was there before.
  keys->TypeExtended(scan::AltLetter('H'));
  keys->TypeExtended(scan::kF1 + 8);
  LocalConsole().PollInput();
  EXPECT_EQ(ShownStatusPage(), 8);
  // Both keys arrive in the order typed, after one poll. The two page keys are absent, so the
  // earlier filter never saw them.
  EXPECT_EQ(others, (std::vector<int>{scan::AltLetter('H'), scan::kF1 + 8}));
}

}  // namespace
}  // namespace korvix::test
