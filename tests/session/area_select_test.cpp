// Areas and groups: stepping with the menu options (/M=+ and the others),
// choosing an area or a group by number or through the chooser script, the
// lists, and the combined areas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/datafiles.h"
#include "session/area_select.h"
#include "session/screen_script.h"
#include "tests/session/caller_session_fixture.h"

namespace korvix::test {
namespace {

// The tests share this small message base, kept in scratch files, with the caller starting in
// group 1. Since record numbers and area numbers are the same for messages here, an expected 3 can
// be read as either. Options are tested by calling ApplyAreaOptions directly, prompts by queuing
// keys first and then running the selection.
class AreaSelect : public CallerSession {
 protected:
  void SetUp() override {
    CallerSession::SetUp();
    OpenEnglish();
    MessagesFileName = dir_.file("messages.ra").c_str();
    MGroupsFileName = dir_.file("mgroups.ra").c_str();
    FilesFileName = dir_.file("files.ra").c_str();
    FGroupsFileName = dir_.file("fgroups.ra").c_str();
    // The hook tables are globals, and some tests store lambdas that refer to their own local
    // variables. Clearing them here and again in TearDown keeps such a lambda from being called
    // after its test has returned.
    AreaSelectHooks = AreaSelectHookTable{};
    ScreenScripts.RunScreenScript = nullptr;
    // Records: 1 "Local" (group 1), 2 "Closed" (group 1, nobody may read or
    // write), 3 "Echo" (group 2), 4 "Net" (group 1).
    Area(1, "Local", 1);
    Area(2, "Closed", 1, 100);
    Area(3, "Echo", 2);
    Area(4, "Net", 1);
    Group(1, "General");
    Group(2, "Fidonet");
    u().MsgGroup = 1;
  }
  void TearDown() override {
    AreaSelectHooks = AreaSelectHookTable{};
    ScreenScripts.RunScreenScript = nullptr;
    CallerSession::TearDown();
  }

  UsersRecord& u() { return info_.UserInfo; }

  // Appends one record and rewrites the whole file, so the order of the calls decides the record
  // number. The default security of 10 leaves an area open to the sample caller, while 100 closes
  // it for reading and writing alike.
  void Area(uint16_t n, const char* name, uint16_t group, uint16_t security = 10) {
    MessageRecord r;
    ZeroRecord(r);
    r.AreaNum = n;
    r.AreaName = name;
    r.ReadSecurity = security;
    r.WriteSecurity = security;
    r.Groups[0] = group;
    areas_.append(reinterpret_cast<const char*>(&r), sizeof r);
    dir_.write("messages.ra", areas_);
  }
  void Group(uint16_t n, const char* name) {
    GroupRecord g;
    ZeroRecord(g);
    g.GroupNum = n;
    g.GroupName = name;
    g.GroupSecurity = 10;
    groups_.append(reinterpret_cast<const char*>(&g), sizeof g);
    dir_.write("mgroups.ra", groups_);
  }

  // Queues the keys 50 ms apart on the fake clock before RUN starts, because nothing can type
  // while it is running. Only text sent after the mark is returned, without terminal sequences.
  // Too few keys show up as an ended session, so each key string must also answer the last prompt.
  std::string Typed(const std::string& keys, const std::function<void()>& run) {
    const size_t mark = com_.sent.size();
    uint64_t at = clock_->MonotonicMs();
    for (char k : keys) com_.Feed(std::string(1, k), at += 50);
    run();
    EXPECT_FALSE(SessionEnded) << "waited for a key it never got";
    return Visible(Sent(mark));
  }

  // Sets only the area, not the group, and returns the area the option led to. ApplyAreaOptions
  // edits the string in place, which is why it needs a variable and why only blanks may remain.
  uint16_t AfterOption(uint16_t from, const char* option) {
    u().MsgArea = from;
    ShortString options = option;
    ApplyAreaOptions(options, 255);
    EXPECT_EQ(TrimBlanks(options), "") << option << " is taken out";
    return u().MsgArea.get();
  }

  std::string areas_, groups_;
};

TEST_F(AreaSelect, AreaOptionsStepOverAreasTheCallerMayNotUseAndWrap) {
  EXPECT_EQ(AfterOption(1, "/M=+"), 3) << "record 2 is closed";
  EXPECT_EQ(u().MsgGroup, 2) << "the group follows the area";
  EXPECT_EQ(AfterOption(4, "/M=+"), 1) << "past the last it wraps";
  EXPECT_EQ(AfterOption(1, "/M=-"), 4);
  // Areas 1 and 4 share group 1, so the step from 1 passes closed record 2 and then record 3 of
  // group 2, and lands on 4.
  EXPECT_EQ(AfterOption(1, "/M=>"), 4) << "the other group's area is left out";
  EXPECT_EQ(AfterOption(4, "/M=<"), 1);
  EXPECT_EQ(AfterOption(1, "/m=3"), 3);
  // Two area options in one string: /M=+ wraps from 4 to 1, /F=1 is taken out as well, and only /X
  // is left for other code to read.
  ShortString options = "/M=+ /F=1 /X";
  u().MsgArea = 4;
  ApplyAreaOptions(options, 255);
  EXPECT_EQ(u().MsgArea, 1);
  EXPECT_EQ(TrimBlanks(options), "/X") << "other options stay";
}

// Group 2 holds just area 3, so entering it moves the area from 1 to 3. The next step wraps to
// group 1 and takes area 1, the first there, not the area last used.
TEST_F(AreaSelect, AGroupOptionTakesTheFirstAreaOfTheNewGroup) {
  u().MsgArea = 1;
  ShortString options = "/MG=+";
  ApplyAreaOptions(options, 255);
  EXPECT_EQ(u().MsgGroup, 2);
  EXPECT_EQ(u().MsgArea, 3);
  options = "/MG=+";
  ApplyAreaOptions(options, 255);
  EXPECT_EQ(u().MsgGroup, 1) << "groups wrap too";
  EXPECT_EQ(u().MsgArea, 1);
}

TEST_F(AreaSelect, ChoosingAnAreaTheCallerMayNotReadChangesNothing) {
  u().MsgArea = 1;
  // The first answer is refused; the further \r lets the selection return without a new choice.
  const std::string refused = Typed("2\r\r", [] { SelectMessageArea(""); });
  EXPECT_NE(refused.find("You have no access to that area."), std::string::npos) << refused;
  EXPECT_EQ(u().MsgArea, 1);
  EXPECT_NE(refused.find("    1   Local"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("Closed"), std::string::npos) << "a closed area is not listed";
  Typed("\r", [] { SelectMessageArea(""); });
  EXPECT_EQ(u().MsgArea, 1) << "an empty answer keeps the area";
  Typed("3\r", [] { SelectMessageArea(""); });
  EXPECT_EQ(u().MsgArea, 3);
  // "/MG": only the group's areas are offered.
  const std::string group = Typed("3\r\r", [] { SelectMessageArea("/MG"); });
  EXPECT_NE(group.find("You have no access to that area."), std::string::npos);
  EXPECT_EQ(u().MsgArea, 3);
}

TEST_F(AreaSelect, TheChooserScriptGetsTheListAndAnswers) {
  AreaSelectHooks.HasNewMail = [](uint16_t area) { return area == 4; };
  std::vector<ShortString> got, first, next;
  ScreenScripts.RunScreenScript = [&](const ShortString& name, const std::vector<ShortString>& vars,
                                      const ScreenRecordHook& hook, ShortString& result) {
    // False for any other name says that no such script was run, so a changed script name would
    // make this test fail.
    if (name != "MA-CHNG /N") return false;
    got = vars;
    std::vector<ShortString> v;
    // The hook is asked for the second entry of the readable list 1, 3, 4, which is record 3. Its
    // values are copied out at once because v is used again for the next call.
    hook(2, v, 1, true);
    first.assign(v.begin() + 1, v.begin() + 5);
    // Entry 5 lies beyond the three readable areas, and zeros tell the script that the list has
    // ended.
    hook(5, v, 1, true);
    next.assign(v.begin() + 1, v.begin() + 3);
    result = "4";
    return true;
  };
  // Area 3 is chosen because its record number (3) and its place among the readable areas (2)
  // differ, so the two variables cannot be mixed up unnoticed.
  u().MsgArea = 3;
  SelectMessageArea("");
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[1], "3") << "three areas the caller may read";
  EXPECT_EQ(got[2], "3") << "the current one's record";
  EXPECT_EQ(got[3], "2") << "and its place among them";
  EXPECT_EQ(first, (std::vector<ShortString>{"3", "3", "Echo", " "})) << "record 2 is stepped over";
  EXPECT_EQ(next, (std::vector<ShortString>{"0", "0"})) << "past the end";
  EXPECT_EQ(u().MsgArea, 4);
}

TEST_F(AreaSelect, ListsMarkNewMailOrShowTheSysopsScreen) {
  AreaSelectHooks.HasNewMail = [](uint16_t area) { return area == 4; };
  const std::string list = Typed("\r", [] { ListMessageAreas("/1", true, true, false); });
  EXPECT_NE(list.find("    1   Local"), std::string::npos) << list;
  // The mark stands in its own column between number and name: blank for area 1, a star for area
  // 4, the one area for which the hook reports new mail.
  EXPECT_NE(list.find("    4 * Net"), std::string::npos) << list;
  EXPECT_EQ(Typed("\r", [] { ListMessageAreas("/1 /NONEW", true, true, false); }).find("*"), std::string::npos);
  // Written only now, so the two lists above were built with no such screen in the directory.
  dir_.write("msgarea.asc", "The sysop's own list of areas\r\n");
  const std::string own = Typed("\r", [] { ListMessageAreas("", true, true, false); });
  EXPECT_NE(own.find("The sysop's own list of areas"), std::string::npos) << own;
  EXPECT_EQ(own.find("Local"), std::string::npos);
}

TEST_F(AreaSelect, AFileAreaIsChosenAmongThoseTheCallerMayList) {
  FilesRecord open, closed;
  ZeroRecord(open);
  ZeroRecord(closed);
  // Area numbers 7 and 8 differ on purpose from record numbers 1 and 2: the caller types the
  // record number, and the variable receives the area number.
  open.AreaNum = 7;
  open.AreaName = "Uploads";
  open.FilePath = "uploads\\";
  closed = open;
  closed.AreaNum = 8;
  closed.AreaName = "Sysop only";
  closed.ListSecurity = 100;
  dir_.write("files.ra", std::string(reinterpret_cast<const char*>(&open), sizeof open) +
                             std::string(reinterpret_cast<const char*>(&closed), sizeof closed));
  uint16_t area = 0;
  const std::string refused = Typed("2\r\r", [&] { SelectFileArea("", area); });
  EXPECT_NE(refused.find("    1 . Uploads"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("Sysop only"), std::string::npos);
  EXPECT_NE(refused.find("You have no access to that area."), std::string::npos);
  EXPECT_EQ(area, 0);
  Typed("1\r", [&] { SelectFileArea("", area); });
  EXPECT_EQ(area, 7);
}

TEST_F(AreaSelect, TheCombinedListTogglesAndHoldsAt200) {
  // The sample user may bring combined areas of its own, which would upset the toggling below.
  for (auto& c : u().CombinedInfo) c = 0;
  // The first answer switches 1 and 4 on, the second switches 4 off again, and the empty one ends
  // the prompt.
  Typed("1 4\r4\r\r", [] { SelectCombinedAreas(""); });
  EXPECT_TRUE(IsCombined(1));
  EXPECT_FALSE(IsCombined(4)) << "twice is as before";
  const std::string marks = Typed("\r", [] { ListMessageAreas("/1", false, false, true); });
  EXPECT_NE(marks.find("    1 > Local"), std::string::npos) << marks;
  // Fills all 200 places with 1000 to 1199, none of them an area of this test, so that toggling 4
  // finds no free place.
  for (int i = 0; i < 200; ++i) u().CombinedInfo[i] = static_cast<uint16_t>(1000 + i);
  ToggleCombined(4);
  EXPECT_FALSE(IsCombined(4)) << "no 201st area";
  // S with Y replaces the full table: all four areas are combined afterwards. C clears them only
  // when Y follows, so CN must leave area 1 in.
  Typed("SY", [] { CombinedAreasMenu(); });
  EXPECT_TRUE(IsCombined(1) && IsCombined(2) && IsCombined(3) && IsCombined(4));
  Typed("CN", [] { CombinedAreasMenu(); });
  EXPECT_TRUE(IsCombined(1));
  Typed("CY", [] { CombinedAreasMenu(); });
  EXPECT_FALSE(IsCombined(1));
}

}  // namespace
}  // namespace korvix::test
