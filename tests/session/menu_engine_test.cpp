// The menu engine: items that run by themselves, type-ahead, the global
// menu and /NG, missing menus, highlighting, ";" and "~", /NO, lightbars
// (walks over a grid, /BS=, taking a bar with Enter) and the menu source
// compiler's rules.
#include "session/menu_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/memblock.h"
#include "foundation/strings.h"
#include "session/access.h"
#include "tests/session/menu_fixture.h"

namespace korvix {
namespace {

class MenuEngine : public test::MenuFixture {};

TEST_F(MenuEngine, ItemsThatRunByThemselvesRunWhereTheyStand) {
  WriteMenu("top",
            "menu\n"
            "item A\n type 200\n data \"a\"\n text \"first line\"\n"
            "item auto\n type 200\n data \"auto\"\n text \"second line\"\n"
            "item Q\n type 200\n data \"end\"\n text \"third line\"\n");
  std::string seen = Visible(RunMenus("Q"));
  size_t first = seen.find("first line"), second = seen.find("second line"), autoRan = seen.find("[auto]"),
         third = seen.find("third line");
  ASSERT_NE(third, std::string::npos) << seen;
  EXPECT_LT(first, second);
  EXPECT_LT(second, autoRan);
  EXPECT_LT(autoRan, third);
  EXPECT_EQ(ran, (std::vector<std::string>{"auto", "end"}));
}

TEST_F(MenuEngine, TypeAheadHotKeyCutsTheDisplayShort) {
  std::string src = "menu\n prompt \"Choose: \"\n";
  for (char k = 'A'; k <= 'H'; ++k)
    src += std::string("item ") + k + "\n type 200\n data \"end\"\n text \"item " + k + "\"\n";
  WriteMenu("top", src);
  // Caller keys are read between the items: the first item is shown, then
  // the waiting x is dropped, and after the second the waiting C ends the
  // showing.  (Keys typed before the menu starts are cleared at its start:
  // these arrive while the first item is being shown, the node's second
  // look at the line.)
  size_t mark = com_.sent.size();
  com_.FeedOnLook("xC", 2);
  Enter_Menu();
  std::string seen = Visible(Sent(mark));
  EXPECT_NE(seen.find("item B"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("item C"), std::string::npos) << seen;
  EXPECT_NE(seen.find("item A"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("item H"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Choose:"), std::string::npos) << "no prompt once a key was chosen: " << seen;
  EXPECT_NE(seen.find("C\n"), std::string::npos) << "the key is echoed: " << seen;
  EXPECT_EQ(ran, (std::vector<std::string>{"end"}));
}

TEST_F(MenuEngine, GlobalItemsUnlessNoGlobal) {
  WriteMenu("globalra",
            "menu\n prompt \"never shown\"\n"
            "item G\n type 200\n data \"global\"\n text \"global item\"\n");
  WriteMenu("top",
            "menu\n"
            "item Q\n type 200\n data \"end\"\n text \"own item\"\n");
  std::string seen = Visible(RunMenus("GQ"));
  EXPECT_NE(seen.find("global item"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("never shown"), std::string::npos) << seen;
  EXPECT_EQ(ran, (std::vector<std::string>{"global", "end"}));

  ran.clear();
  SessionEnded = false;
  WriteMenu("top",
            "menu\n options \"/ng\"\n"
            "item Q\n type 200\n data \"end\"\n text \"own item\"\n");
  seen = Visible(RunMenus("GQ"));
  EXPECT_EQ(seen.find("global item"), std::string::npos) << seen;
  EXPECT_EQ(ran, (std::vector<std::string>{"end"})) << "G is no key of a menu with /NG";

  // Without globalra.mnu nothing is appended.
  ran.clear();
  SessionEnded = false;
  ASSERT_EQ(std::remove(dir_.file("menus/globalra.mnu").c_str()), 0);
  WriteMenu("top", "menu\nitem Q\n type 200\n data \"end\"\n text \"own item\"\n");
  seen = Visible(RunMenus("GQ"));
  EXPECT_EQ(ran, (std::vector<std::string>{"end"}));
}

// A menu's files are read when the caller comes to it: shown again after a
// command, it is what was read then; left and come back to, it is read
// anew.
TEST_F(MenuEngine, AMenuIsReadOncePerVisit) {
  auto top = [](const std::string& text) {
    return "menu\n"
           "item A\n type 201\n text \"" + text + "\"\n"
           "item S\n type 2\n data \"sub\"\n text \"to sub\"\n"
           "item Q\n type 200\n data \"end\"\n text \"quit\"\n";
  };
  WriteMenu("top", top("first text"));
  WriteMenu("sub", "menu\nitem R\n type 3\n text \"back\"\n");
  RegisterMenuCommand(201, [&](MenuCommandCall&) {
    WriteMenu("top", top("second text"));
    return uint8_t{0};
  });
  std::string seen = Visible(RunMenus("AASRQ"));
  auto count = [&seen](const std::string& what) {
    size_t n = 0;
    for (size_t at = seen.find(what); at != std::string::npos; at = seen.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("first text"), 3u) << seen;
  EXPECT_EQ(count("second text"), 1u) << seen;
  EXPECT_LT(seen.rfind("first text"), seen.find("back"));
  EXPECT_LT(seen.find("back"), seen.find("second text"));
  EXPECT_EQ(ran, (std::vector<std::string>{"end"}));
}

// A menu screen reaches the caller in one piece, at the key read, not one
// send per item (the "~" of an item's text included).
TEST_F(MenuEngine, AMenuScreenGoesOutInOneSend) {
  std::string src = "menu\n prompt \"Choose: \"\n";
  for (char k = 'A'; k <= 'J'; ++k) src += std::string("item ") + k + "\n type 200\n data \"x\"\n text \"item ~\"\n";
  src += "item Q\n type 202\n text \"quit\"\n";
  WriteMenu("top", src);
  int sendsBeforeTheCommand = -1;
  int start = com_.sendCalls;
  RegisterMenuCommand(202, [&](MenuCommandCall&) {
    sendsBeforeTheCommand = com_.sendCalls - start;
    SessionEnded = true;
    return uint8_t{0};
  });
  std::string seen = Visible(RunMenus("Q"));
  EXPECT_NE(seen.find("Choose:"), std::string::npos) << seen;
  EXPECT_EQ(sendsBeforeTheCommand, 1);
}

TEST_F(MenuEngine, MissingMenuGoesBackToTheFirstMenu) {
  SetPrompts({{77, "No such menu: "}, {76, "The main menu is missing."}});
  WriteMenu("top",
            "menu\n"
            "item S\n type 2\n data \"NoSuch\"\n text \"sub\"\n"
            "item Q\n type 200\n data \"end\"\n text \"quit\"\n");
  std::string seen = Visible(RunMenus("S\rQ"));
  EXPECT_NE(seen.find("No such menu: nosuch"), std::string::npos) << seen;
  EXPECT_NE(log().find("nosuch menu missing"), std::string::npos) << log();
  EXPECT_EQ(info_.MenuDepth, 1);
  EXPECT_EQ(info_.MenuStack[0].get(), "top");
  EXPECT_EQ(ran, (std::vector<std::string>{"end"}));
  EXPECT_EQ(terminateCalls, 0);
}

TEST_F(MenuEngine, MissingFirstMenuEndsTheCall) {
  SetPrompts({{76, "The main menu is missing."}});
  std::string seen = Visible(RunMenus(""));
  EXPECT_NE(seen.find("The main menu is missing."), std::string::npos) << seen;
  EXPECT_NE(log().find("top menu missing!"), std::string::npos) << log();
  EXPECT_EQ(terminateCalls, 1);
}

TEST_F(MenuEngine, AutoDisplayFileGivesTheKeyThatEndedIt) {
  std::string body;
  for (int i = 0; i < 40; ++i) body += "news line " + std::to_string(i) + "\r\n";
  dir_.write("text/news.asc", body);
  // The sysop's copy of the screen shows each line as soon as it is out.
  auto seenNews = [this] {
    for (int r = 1; r <= 25; ++r)
      if (ScreenRow(r) == "news line 0") return true;
    return false;
  };
  WriteMenu("top",
            "menu\n"
            "item auto\n type 40\n data \"news\"\n"
            "item N\n type 200\n data \"next\"\n text \"after the news\"\n"
            "item Q\n type 200\n data \"end\"\n text \"quit\"\n");
  CheckAbortKeys = true;  // as for a caller who logged on
  // N typed while the news runs (once its first line is out) stops it and
  // selects its item; the rest of the menu is not shown that time.
  bool typed = false;
  Hooks.CheckSession = [&] {
    if (!typed && seenNews()) {
      typed = true;
      Type("n");
      TypeLater("Q");
    }
    return !SessionEnded && clock_->MonotonicMs() < kDeadlineMs;
  };
  size_t mark = com_.sent.size();
  Enter_Menu();
  std::string seen = Visible(Sent(mark));
  EXPECT_EQ(ran, (std::vector<std::string>{"next", "end"}));
  // The first showing, up to the command: the news cut short, no items.
  // (The menu shows again afterwards, the news with it.)
  std::string first = seen.substr(0, seen.find("[next]"));
  EXPECT_NE(first.find("news line 0"), std::string::npos) << first;
  EXPECT_EQ(first.find("news line 39"), std::string::npos) << first;
  EXPECT_EQ(first.find("after the news"), std::string::npos) << first;
  EXPECT_NE(seen.find("N\n[next]"), std::string::npos) << "the key is echoed: " << seen;
}

TEST_F(MenuEngine, ReLogonToTheLastMenuKeepsTheStack) {
  WriteMenu("top",
            "menu\nitem Q\n type 200\n data \"top\"\n text \"top\"\n"
            "item E\n type 200\n data \"end\"\n text \"end\"\n");
  WriteMenu("deep", "menu\nitem Q\n type 200\n data \"end\"\n text \"deep\"\n");
  info_.MenuDepth = 2;
  SetMenuStackEntry(1, "top");
  SetMenuStackEntry(2, "deep");
  RelogonUser = RelogonToMenu = true;
  RunMenus("Q");
  EXPECT_EQ(ran, (std::vector<std::string>{"end"}));
  // Without -G the loop starts at the first menu.
  RelogonToMenu = false;
  SessionEnded = false;
  ran.clear();
  info_.MenuDepth = 2;
  RunMenus("QE");
  EXPECT_EQ(ran, (std::vector<std::string>{"top", "end"}));
  EXPECT_EQ(info_.MenuDepth, 1);
}

TEST_F(MenuEngine, NoMemoryForTheMenuEndsTheCall) {
  WriteMenu("top", "menu\nitem Q\n type 200\n data \"end\"\n text \"quit\"\n");
  AllocateMemFailHook = [](size_t, const char* var, const char*) { return std::string(var) == "MenuRec"; };
  std::string seen = Visible(RunMenus(""));
  AllocateMemFailHook = nullptr;
  EXPECT_NE(seen.find("There is not enough memory available for Korvix/GUI"), std::string::npos) << seen;
  EXPECT_NE(seen.find("to run the menu system for Korvix"), std::string::npos) << seen;
  EXPECT_EQ(terminateCalls, 1);
}

TEST_F(MenuEngine, ExitToTheSystemFromAMenuLeavesNoBlockBehind) {
  config_.MultiLine = true;
  WriteMenu("top", "menu\nitem auto\n type 15\n data \"7\"\n");
  EXPECT_THROW(RunMenus(""), ProgramHalt);
  EXPECT_EQ(MenuRecs, nullptr);
  EXPECT_EQ(defExitCode, 7);
}

TEST_F(MenuEngine, LanguageMenuPathComesFirst) {
  WriteMenu("top", "menu\nitem Q\n type 200\n data \"end\"\n text \"system menu\"\n");
  std::string mnu, mlb, error;
  ASSERT_TRUE(CompileMenuSource("menu\nitem Q\n type 200\n data \"end\"\n text \"language menu\"\n", mnu, mlb,
                                error));
  dir_.write("deutsch/TOP.MNU", mnu);  // found without regard to case
  language_.LangMenuPath = (dir_.path() + "/deutsch").c_str();
  EXPECT_NE(Visible(RunMenus("Q")).find("language menu"), std::string::npos);
  // A menu the language does not have comes from the system's menu path.
  ASSERT_EQ(std::remove(dir_.file("deutsch/TOP.MNU").c_str()), 0);
  SessionEnded = false;
  EXPECT_NE(Visible(RunMenus("Q")).find("system menu"), std::string::npos);
}

TEST_F(MenuEngine, HighlightingSemicolonAndMinutesLeft) {
  MenuRec menu, item;
  ZeroRecord(menu);
  ZeroRecord(item);
  menu.SetHighlight(15, 1);
  item.ForeGround = 7;
  item.BackGround = 0;
  item.Display = "^a^b x^y^z^w;";
  InOutObj->ClrScr();
  DisplayMenuItem(item, menu, false);
  item.Display = "~ left";
  info_.MinutesLeft = 42;
  DisplayMenuItem(item, menu, false);
  FlushOutBlock();
  EXPECT_EQ(ScreenRow(1), "ab xyzw42 left") << "a final ';' keeps the line";
  auto attrAt = [](int x) {
    uint8_t attr = 0, ch = 0;
    GetBufferCell(ScreenBuffer, x, 1, attr, ch);
    return attr;
  };
  const uint8_t high = 0x1F, normal = 0x07;
  EXPECT_EQ(attrAt(1), high);    // a
  EXPECT_EQ(attrAt(2), normal);  // b
  EXPECT_EQ(attrAt(4), normal);  // x
  EXPECT_EQ(attrAt(5), high);    // y
  EXPECT_EQ(attrAt(6), normal);  // z
  EXPECT_EQ(attrAt(7), high);    // w
  EXPECT_EQ(attrAt(8), normal);  // the next item starts in its own colours
  EXPECT_EQ(ScreenRow(2), "");

  // An unlimited day shows the unlimited text for "~".
  SetPrompts({{684, "unlimited"}});
  limits_.DailyMinutes = 32767;
  info_.UserInfo.Elapsed = 0;
  size_t mark = com_.sent.size();
  item.Display = "(~)";
  DisplayMenuItem(item, menu, true);
  EXPECT_EQ(Visible(Sent(mark)), "(unlimited)");
  EXPECT_EQ(OutputCharHook, &NoOutputFilter) << "the default filter is put back";
}

TEST_F(MenuEngine, NoEchoOption) {
  WriteMenu("top", "menu\n options \"/NO\"\nitem Q\n type 200\n data \"end\"\n text \"quit\"\n");
  std::string seen = Visible(RunMenus("q"));
  EXPECT_EQ(seen.find("Q\n"), std::string::npos) << seen;
  EXPECT_EQ(ran, (std::vector<std::string>{"end"}));
}

TEST_F(MenuEngine, ItemsTheCallerMayNotUseAreNeitherShownNorKeys) {
  WriteMenu("top",
            "menu\n"
            "item S\n type 200\n data \"sysop\"\n text \"sysop only\"\n security 100\n"
            "item Q\n type 200\n data \"end\"\n text \"quit\"\n");
  std::string seen = Visible(RunMenus("SQ"));
  EXPECT_EQ(seen.find("sysop only"), std::string::npos) << seen;
  EXPECT_EQ(ran, (std::vector<std::string>{"end"}));
}

// A grid of bars for the walks:
//
//   row 3:  [2] col 5    [3] col 25 (no bar)   [4] col 45
//   row 4:  [5] col 5    [6] col 25 (security 100)   [7] col 45
//
// Records are numbered from 1 (the menu's own record).
class Lightbars : public test::MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    ZeroRecord(recs);
    ZeroRecord(bars);
    struct Cell {
      int col, row;
      bool bar;
      uint16_t security;
    } cells[] = {{5, 3, true, 0}, {25, 3, false, 0}, {45, 3, true, 0}, {5, 4, true, 0}, {25, 4, true, 100},
                 {45, 4, true, 0}};
    for (int i = 0; i < 6; ++i) {
      MenuRec& r = recs.Rec[i + 1];
      std::memset(r.Access.Nodes.b, 0xFF, 32);
      std::memset(r.Access.Groups.b, 0xFF, 32);
      for (int d = 0; d < 7; ++d) r.Access.TimeEnd[d] = 1439;
      r.Access.MinSecurity = cells[i].security;
      r.HotKey = static_cast<uint8_t>('1' + i);
      LbarRec& b = bars.Rec[i + 1];
      b.Column = static_cast<uint8_t>(cells[i].col);
      b.Row = static_cast<uint8_t>(cells[i].row);
      b.Flags = cells[i].bar ? 1 : 0;
    }
  }
  static constexpr int kCount = 7;
  MenuRecArray recs;
  LbarRecArray bars;
};

TEST_F(Lightbars, WalksInAllFourDirections) {
  struct Case {
    int from;
    char dir;
    int want;
  } cases[] = {
      // Up and down step over the bar-less record 3 and the record 6 the
      // caller may not use, and wrap at both ends.
      {2, 'B', 4}, {4, 'B', 5}, {5, 'B', 7}, {7, 'B', 2},
      {7, 'A', 5}, {5, 'A', 4}, {4, 'A', 2}, {2, 'A', 7},
      // Right and left stay on the row.
      {2, 'C', 4}, {4, 'C', 4}, {5, 'C', 7}, {7, 'C', 7},
      {4, 'D', 2}, {2, 'D', 2}, {7, 'D', 5}, {5, 'D', 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MoveLightbar(c.from, static_cast<uint8_t>(c.dir), kCount, recs, bars), c.want)
        << c.from << " " << c.dir;

  // The sysop may use record 6: now it is in the walks.
  info_.UserInfo.Security = 100;
  EXPECT_EQ(MoveLightbar(5, 'B', kCount, recs, bars), 6);
  EXPECT_EQ(MoveLightbar(5, 'C', kCount, recs, bars), 6);
  EXPECT_EQ(MoveLightbar(7, 'D', kCount, recs, bars), 6);
}

TEST_F(Lightbars, FirstBarAndNoBarsAtAll) {
  EXPECT_EQ(FirstLightbarFrom(2, kCount, recs, bars), 2);
  EXPECT_EQ(FirstLightbarFrom(3, kCount, recs, bars), 4);  // 3 has no bar
  EXPECT_EQ(FirstLightbarFrom(6, kCount, recs, bars), 7);  // 6 is closed to the caller
  for (LbarRec& b : bars.Rec) b.Flags = 0;
  EXPECT_EQ(FirstLightbarFrom(5, kCount, recs, bars), 2);
  EXPECT_EQ(MoveLightbar(2, 'B', kCount, recs, bars), 2);
  EXPECT_EQ(MoveLightbar(2, 'A', kCount, recs, bars), 2);
}

TEST_F(MenuEngine, LightbarTakenWithEnterAndStartingBar) {
  std::string src =
      "menu\n prompt \"Choose: \"\n options \"/BS=1\"\n"
      "item A\n type 200\n data \"alpha\"\n text \"alpha\"\n bar 3 1 \"alpha\" \"ALPHA\"\n"
      "item B\n type 200\n data \"beta\"\n text \"beta\"\n bar 3 2 \"beta\" \"BETA\"\n"
      "item C\n type 200\n data \"gamma\"\n text \"gamma\"\n bar 3 3 \"gamma\" \"GAMMA\"\n"
      "item Q\n type 200\n data \"end\"\n text \"quit\"\n";
  WriteMenu("top", src);
  // What the bars look like when the first command runs: drawn over the
  // item texts at their own column and row, the taken one selected.
  std::vector<std::string> rows;
  RegisterMenuCommand(kRecordType, [&](MenuCommandCall& c) {
    ran.push_back(c.Options.str());
    if (rows.empty())
      for (int r = 1; r <= 3; ++r) rows.push_back(ScreenRow(r));
    if (c.Options == "end") SessionEnded = true;
    return uint8_t{0};
  });
  // Each time the menu shows, /BS=1 starts on the second bar: down once and
  // Enter takes the third; up once the first; up twice wraps round to the
  // last bar; then Q by its hot key.
  std::string seen = Visible(RunMenus("\x1b[B\r\x1b[A\r\x1b[A\x1b[A\rQ"));
  EXPECT_EQ(ran, (std::vector<std::string>{"gamma", "alpha", "gamma", "end"}));
  EXPECT_NE(seen.find("BETA"), std::string::npos) << "the starting bar is drawn selected: " << seen;
  EXPECT_EQ(rows, (std::vector<std::string>{"alalpha", "bebeta", "gaGAMMA"}));
}

TEST_F(MenuEngine, AnAvatarLightbarMenuKeepsItsPromptWhole) {
  WriteMenu("top",
            "menu\n prompt \"Move the bar or press a key\"\n"
            "item A\n type 200\n data \"alpha\"\n text \"alpha\"\n bar 2 1 \"alpha\" \"ALPHA\"\n"
            "item Q\n type 200\n data \"end\"\n text \"quit\"\n");
  SetTerm(test::Term::Avatar);
  // The screen as the caller's key is read: after the bars the cursor goes
  // back to the end of the prompt without wiping it.
  std::vector<std::string> rows;
  RegisterMenuCommand(kRecordType, [&](MenuCommandCall& c) {
    for (int r = 1; r <= 6; ++r) rows.push_back(ScreenRow(r));
    if (c.Options == "end") SessionEnded = true;
    return uint8_t{0};
  });
  RunMenus("Q");
  ASSERT_EQ(rows.size(), 6u);
  bool found = false;
  for (const std::string& r : rows)
    if (r.rfind("Move the bar", 0) == 0) found = r == "Move the bar or press a keyQ";
  EXPECT_TRUE(found) << rows[3];
}

TEST_F(MenuEngine, LightbarsNeedAnsiOrAvatar) {
  WriteMenu("top",
            "menu\n"
            "item A\n type 200\n data \"alpha\"\n text \"alpha\"\n bar 3 1 \"alpha\" \"ALPHA\"\n"
            "item Q\n type 200\n data \"end\"\n text \"quit\"\n");
  SetTerm(test::Term::Plain);
  // Enter takes no bar in a plain-text call; A works by its key.
  std::string seen = Visible(RunMenus("\rAQ"));
  EXPECT_EQ(ran, (std::vector<std::string>{"alpha", "end"}));
  EXPECT_EQ(seen.find("ALPHA"), std::string::npos) << seen;
}

TEST(MenuSource, RulesOfTheCompiler) {
  struct Case {
    const char* source;
    const char* error;  // nullptr: compiles
  } cases[] = {
      {"menu\nitem A\n type 2\n", nullptr},
      {"item A\n", "line 1: the source starts with a \"menu\" line"},
      {"menu\nmenu\n", "line 2: a second \"menu\" line"},
      {"menu\nitem AB\n", "line 2: a hot key is one character, \"auto\" or \\xNN"},
      {"menu\nitem \\x00\n", "line 2: a hot key cannot be 0"},
      {"menu\nitem A\n flags-on \"A9\"\n", "line 3: a flag list is pairs of a letter A-D and a digit 1-8, such as \"A1B2\""},
      {"menu\nitem A\n nodes 1-256\n", "line 3: \"nodes\" takes all, none or numbers and ranges of 0 to 255 such as 1-5,7"},
      {"menu\nitem A\n hours mon 22:00 24:00\n", "line 3: times are HH:MM from 00:00 to 23:59"},
      {"menu\nitem A\n type 256\n", "line 3: \"type\" takes a number from 0 to 255"},
      {"menu\nitem A\n text unquoted\n", "line 3: \"text\" takes a text in double quotes"},
      {"menu\nitem A\n text \"a\\x5\"\n", "line 3: a backslash must start \\xNN"},
      {"menu\n highlight 15\n", "line 2: \"highlight\" takes 2 values"},
      {"menu\n type 3\n", "line 2: \"type\" is no setting of the menu"},
      {"menu\nitem A\n prompt \"x\"\n", "line 3: \"prompt\" is no setting of an item"},
      {"# only a comment\n", "no \"menu\" line"},
      // Settings on the item's own line.
      {"menu\nitem A  type 2  text \"x\"  colour 7 0\n", nullptr},
      {"menu\nitem A  type\n", "line 2: \"type\" takes 1 value"},
      {"menu\nitem A  type 2 3\n", "line 2: \"type\" takes 1 value"},
      {"menu\nitem A  2\n", "line 2: \"2\" is no setting of an item"},
      {"menu\nitem A  prompt \"x\"\n", "line 2: \"prompt\" is no setting of an item"},
      // Bars drawn from the items' texts.
      {"menu\n bars 0 3\n", "line 2: \"bars\" takes a number from 1 to 80"},
      {"menu\n bars 4\n", "line 2: \"bars\" takes 2 values"},
      {"menu\n bars 4 3\nitem A  text \"`A14:Yellow\"\n",
       "line 3: a bar is drawn from plain text; give the item a bar of its own"},
      {"menu\n bars 4 3\nitem A  text \"~ minutes\"\n",
       "line 3: a bar is drawn from plain text; give the item a bar of its own"},
      {"menu\n bars 4 24\nitem A  text \"a\"\nitem B  text \"b\"\nitem C  text \"c\"\n",
       "line 5: the menu's bars go below row 25"},
      {"menu\n bars 70 3\nitem A  text \"twelve chars\"\n", "the menu's bars reach past column 80"},
      {"menu\n bars 69 3\nitem A  text \"twelve chars\"\n", nullptr},
      {"menu\n bars 4 3\nitem A  text \"a;\"\nitem B  text \"b\"\n",
       "line 4: an item on the line of the one before cannot have a bar of the menu's"},
      {"menu\n bars 4 3\nitem A  text \"a;\"\nitem B  text \"b\"  bar 9 3 \"b\" \"B\"\n", nullptr},
  };
  for (const Case& c : cases) {
    std::string mnu, mlb, error;
    bool ok = CompileMenuSource(c.source, mnu, mlb, error);
    if (!c.error) {
      EXPECT_TRUE(ok) << c.source << ": " << error;
    } else {
      EXPECT_FALSE(ok) << c.source;
      EXPECT_EQ(error, c.error) << c.source;
    }
  }
}

TEST(MenuSource, SettingsLandInTheirFields) {
  std::string mnu, mlb, error;
  ASSERT_TRUE(CompileMenuSource("menu\n highlight 14 1\n colour 11 0\n prompt \"Go: \"\n options \"/NG\"\n"
                                "item x\n type 23\n security 10 20\n flags-on \"a1D8\"\n nodes 1,3-4\n groups none\n"
                                " hours sun,sat 08:30 17:00\n terminals ansi rip\n speed 2400 115200\n"
                                " credit -5\n text \"\\x22quoted\\x22\"\n",
                                mnu, mlb, error))
      << error;
  ASSERT_EQ(mnu.size(), 2 * sizeof(MenuRec));
  EXPECT_TRUE(mlb.empty()) << "no item has a bar";
  MenuRec m, r;
  std::memcpy(&m, mnu.data(), sizeof m);
  std::memcpy(&r, mnu.data() + sizeof m, sizeof r);
  EXPECT_EQ(m.HighlightFg(), 14);
  EXPECT_EQ(m.HighlightBg(), 1);
  EXPECT_EQ(m.ForeGround, 11);
  EXPECT_EQ(m.Display.get(), "Go: ");
  EXPECT_EQ(m.Data.get(), "/NG");
  EXPECT_EQ(r.HotKey, 'x');
  EXPECT_EQ(r.Typ, 23);
  EXPECT_EQ(r.Access.MinSecurity, 10);
  EXPECT_EQ(r.Access.MaxSecurity, 20);
  EXPECT_EQ(r.Access.FlagsOn[0], 0x01);
  EXPECT_EQ(r.Access.FlagsOn[3], 0x80);
  EXPECT_EQ(r.Access.Nodes[0], 0x1A);  // 1, 3 and 4
  EXPECT_EQ(r.Access.Groups[0], 0x00);
  EXPECT_EQ(r.Access.TimeStart[0], 510);
  EXPECT_EQ(r.Access.TimeEnd[6], 1020);
  EXPECT_EQ(r.Access.TimeStart[1], 0);
  EXPECT_EQ(r.Access.TimeEnd[1], 1439);
  EXPECT_EQ(r.Access.Terminals, kMenuTermAnsi | kMenuTermRip);
  EXPECT_EQ(r.Access.MinSpeed, 2400u);
  EXPECT_EQ(r.Access.MaxSpeed, 115200u);
  EXPECT_EQ(r.Access.MinCredit, -5);
  EXPECT_EQ(r.Display.get(), "\"quoted\"");
}

TEST(MenuSource, AnItemOnOneLineIsTheSameItem) {
  std::string block, line, mlb, error;
  ASSERT_TRUE(CompileMenuSource("menu\nitem W\n type 54\n data \"/H\"\n text \"^W^rite\"\n colour 7 0\n"
                                " security 10 20\n nodes 1-5,7\n hours mon,tue 08:00 17:30\n",
                                block, mlb, error))
      << error;
  ASSERT_TRUE(CompileMenuSource("menu\nitem W  type 54  data \"/H\"  text \"^W^rite\"  colour 7 0  security 10 20"
                                "  nodes 1-5,7  hours mon,tue 08:00 17:30\n",
                                line, mlb, error))
      << error;
  EXPECT_EQ(line, block);
}

TEST(MenuSource, BarsDrawnFromTheItemsTexts) {
  // Two title lines, items from row 3, a blank line between two groups, an
  // item with a bar of its own, and two items sharing a line.
  std::string mnu, mlb, error;
  ASSERT_TRUE(CompileMenuSource("menu\n highlight 15 0\n bars 4 3\n"
                                "item auto  text \"Title\"\n"
                                "item auto  text \"\"\n"
                                "item W  type 52  text \"   ^W^  Who is on line\"  colour 7 0\n"
                                "item L  type 13  text \"   ^L^  List of users\"  colour 3 0\n"
                                "item auto  text \"\"\n"
                                "item S  type 2  text \"   ^S^ettings\"  colour 7 1\n"
                                "item X  text \"   ^X^  Own;\"  bar 40 7 \"own\" \"OWN\"\n"
                                "item auto  text \" (same line)\"\n"
                                "item V  type 8  text \"   ^V^ersion\"  colour 7 0\n",
                                mnu, mlb, error))
      << error;
  ASSERT_EQ(mlb.size(), 10 * sizeof(LbarRec)) << "one lightbar record per menu record";
  auto bar = [&](int i) {
    LbarRec b;
    std::memcpy(&b, mlb.data() + i * sizeof(LbarRec), sizeof b);
    return b;
  };
  struct {
    int record;
    int col, row;
    const char* normal;
    const char* selected;
  } const want[] = {
      {3, 4, 3, "`A15:W`A7:  Who is on line", "`A31:W  Who is on line"},
      {4, 4, 4, "`A15:L`A3:  List of users ", "`A31:L  List of users "},
      {6, 4, 6, "`A15:S`A23:ettings         ", "`A31:Settings         "},
      {7, 40, 7, "own", "OWN"},
      {9, 4, 8, "`A15:V`A7:ersion          ", "`A31:Version          "},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.record);
    LbarRec b = bar(w.record);
    EXPECT_TRUE(b.HasBar());
    EXPECT_EQ(b.Column, w.col);
    EXPECT_EQ(b.Row, w.row);
    EXPECT_EQ(b.Normal.get(), w.normal);
    EXPECT_EQ(b.Selected.get(), w.selected);
  }
  for (int i : {0, 1, 2, 5, 8}) EXPECT_FALSE(bar(i).HasBar()) << i;
}

}  // namespace
}  // namespace korvix
