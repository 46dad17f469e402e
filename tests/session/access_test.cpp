// Access checks and user flags: menu items against the caller (security,
// flags, speeds, credit, terminals, nodes, groups, hours), the time windows,
// the area, group and language tests, and the flag lists with their log
// lines.
#include "session/access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/strings.h"
#include "tests/foundation/datafile_fixture.h"
#include "tests/support/sample_user.h"

namespace korvix {
namespace {

FlagSet Flags(const char* list) {
  FlagSet f;
  for (size_t i = 0; list[i] && list[i + 1]; i += 2)
    f[static_cast<size_t>(UpCaseChar(static_cast<uint8_t>(list[i])) - 'A')] |=
        static_cast<uint8_t>(1u << (list[i + 1] - '1'));
  return f;
}

// An item open to everybody, everywhere, all day.
MenuRec OpenItem() {
  MenuRec r;
  ZeroRecord(r);
  std::memset(r.Access.Nodes.b, 0xFF, 32);
  std::memset(r.Access.Groups.b, 0xFF, 32);
  for (int d = 0; d < 7; ++d) r.Access.TimeEnd[d] = 1439;
  return r;
}

class Access : public test::DataFileTest {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    Exitinfo->UserInfo = test::SampleUser();
    Exitinfo->UserInfo.Group = 3;
    Exitinfo->Speed = 38400;
    Exitinfo->MinutesLeft = 30;
    NodeNumber = 2;
  }
  UsersRecord& user() { return Exitinfo->UserInfo; }
};

TEST_F(Access, SecurityAndFlagsOfAnItem) {
  struct Case {
    uint16_t security;
    uint16_t min, max;
    const char *userFlags, *on, *off;
    bool want;
  } cases[] = {
      {20, 20, 0, "", "", "", true},       // exactly the minimum
      {19, 20, 0, "", "", "", false},
      {20, 10, 20, "", "", "", true},      // exactly the maximum
      {21, 10, 20, "", "", "", false},
      {65535, 10, 0, "", "", "", true},    // no maximum
      {20, 0, 0, "A1B8", "A1B8", "", true},
      {20, 0, 0, "A1", "A1B8", "", false},  // one required flag missing
      {20, 0, 0, "A1C3", "", "C3", false},  // a forbidden flag set
      {20, 0, 0, "A1", "A1", "C3D8", true},
      {19, 20, 0, "A1", "A1", "", false},   // flags pass but the level does not
  };
  for (const Case& c : cases) {
    user().Security = c.security;
    user().Flags = Flags(c.userFlags);
    MenuRec item = OpenItem();
    item.Access.MinSecurity = c.min;
    item.Access.MaxSecurity = c.max;
    item.Access.FlagsOn = Flags(c.on);
    item.Access.FlagsOff = Flags(c.off);
    EXPECT_EQ(CheckItemAccess(item), c.want) << c.security << " in " << c.min << ".." << c.max << " flags "
                                             << c.userFlags << " on " << c.on << " off " << c.off;
  }
}

TEST_F(Access, SpeedsOfTheCallAgainstAnItem) {
  // The speed word 11520 stands for 115200; 65529 is a telnet caller; a
  // local caller (0) passes any minimum.
  struct Case {
    uint16_t speedWord;
    uint32_t min, max;
    bool want;
  } cases[] = {
      {0, 9600, 0, true},        {0, 0, 2400, true},         {300, 300, 0, true},
      {300, 301, 0, false},      {300, 0, 299, false},       {11520, 57600, 0, true},
      {11520, 0, 57600, false},  {11520, 115200, 115200, true}, {65529, 0, 65529, true},
      {65529, 65530, 0, false},  {65529, 0, 57600, false},   {38400, 0, 0, true},
  };
  for (const Case& c : cases) {
    Exitinfo->Speed = c.speedWord;
    MenuRec item = OpenItem();
    item.Access.MinSpeed = c.min;
    item.Access.MaxSpeed = c.max;
    EXPECT_EQ(CheckItemAccess(item), c.want) << c.speedWord << " in " << c.min << ".." << c.max;
  }
}

TEST_F(Access, TimeCreditAgeAndTerminalOfAnItem) {
  user().BirthDate = "06-15-90";  // 36 on the fixture's day (21 Dec 2026)
  user().Elapsed = 15;
  user().Credit = 100;
  AnsiOn = true;
  struct Case {
    const char* what;
    void (*set)(MenuAccessRec&);
    bool want;
  } cases[] = {
      {"minutes left at the minimum", [](MenuAccessRec& a) { a.MinTimeLeft = 30; }, true},
      {"minutes left below", [](MenuAccessRec& a) { a.MinTimeLeft = 31; }, false},
      {"minutes used at the minimum", [](MenuAccessRec& a) { a.MinTimeUsed = 15; }, true},
      {"minutes used below", [](MenuAccessRec& a) { a.MinTimeUsed = 16; }, false},
      {"age at the minimum", [](MenuAccessRec& a) { a.MinAge = 36; }, true},
      {"too young", [](MenuAccessRec& a) { a.MinAge = 37; }, false},
      {"credit at the minimum", [](MenuAccessRec& a) { a.MinCredit = 100; }, true},
      {"credit below", [](MenuAccessRec& a) { a.MinCredit = 101; }, false},
      {"second credit below", [](MenuAccessRec& a) { a.MinCreditUnlessBilled = 101; }, false},
      {"ANSI wanted", [](MenuAccessRec& a) { a.Terminals = kMenuTermAnsi; }, true},
      {"AVATAR or RIP wanted", [](MenuAccessRec& a) { a.Terminals = kMenuTermAvatar | kMenuTermRip; }, false},
  };
  for (const Case& c : cases) {
    UserAge = 0;
    MenuRec item = OpenItem();
    c.set(item.Access);
    EXPECT_EQ(CheckItemAccess(item), c.want) << c.what;
  }
  EXPECT_EQ(UserAge, 36);  // computed once it was needed

  // A post-bill user is let in below the second credit minimum, not the first.
  SetBit(user().Attribute2, kUserAttr2PostBill);
  MenuRec item = OpenItem();
  item.Access.MinCreditUnlessBilled = 1000;
  EXPECT_TRUE(CheckItemAccess(item));
  item.Access.MinCredit = 1000;
  EXPECT_FALSE(CheckItemAccess(item));
}

TEST_F(Access, NodeAndGroupSets) {
  NumberSet set;
  set[0] = 0x05;   // 0 and 2
  set[31] = 0x10;  // 252, and every number of 256 and above whose low bits are 4
  struct Case {
    int32_t n;
    bool want;
  } cases[] = {{0, true}, {1, false}, {2, true}, {252, true}, {255, false}, {260, true}, {261, false}, {-1, false}};
  for (const Case& c : cases) EXPECT_EQ(IsNumberInSet(set, c.n), c.want) << c.n;

  // An item with an empty node set or group set is open nowhere.
  MenuRec item = OpenItem();
  std::memset(item.Access.Nodes.b, 0, 32);
  EXPECT_FALSE(CheckItemAccess(item));
  item = OpenItem();
  std::memset(item.Access.Groups.b, 0, 32);
  EXPECT_FALSE(CheckItemAccess(item));
  // Node 300 is tested in the last byte.
  item = OpenItem();
  std::memset(item.Access.Nodes.b, 0, 32);
  item.Access.Nodes[31] = 1u << (300 % 8);
  NodeNumber = 300;
  EXPECT_TRUE(CheckItemAccess(item));
  NodeNumber = 2;
  EXPECT_FALSE(CheckItemAccess(item));
  // The caller's group must be in the set.
  item = OpenItem();
  std::memset(item.Access.Groups.b, 0, 32);
  item.Access.Groups[0] = 1u << 3;
  EXPECT_TRUE(CheckItemAccess(item));
  user().Group = 4;
  EXPECT_FALSE(CheckItemAccess(item));
}

TEST_F(Access, TimeWindows) {
  struct Case {
    const char *start, *end;
    int hour, minute;
    bool defaultValue;
    bool want;
  } cases[] = {
      // A window across midnight.
      {"22:00", "02:30", 23, 15, false, true},
      {"22:00", "02:30", 2, 30, false, true},
      {"22:00", "02:31", 2, 31, false, true},
      {"22:00", "02:30", 2, 31, false, false},
      {"22:00", "02:30", 21, 59, false, false},
      {"22:00", "02:30", 22, 0, false, true},
      {"22:00", "02:30", 0, 0, false, true},
      {"22:00", "02:30", 12, 0, false, false},
      // Within one day.
      {"08:15", "17:45", 8, 14, false, false},
      {"08:15", "17:45", 8, 15, false, true},
      {"08:15", "17:45", 12, 0, false, true},
      {"08:15", "17:45", 17, 46, false, false},
      // Equal times and "00:00" twice give the default.
      {"10:00", "10:00", 10, 0, true, true},
      {"10:00", "10:00", 10, 0, false, false},
      {"00:00", "00:00", 3, 0, true, true},
      {"00:00", "00:00", 3, 0, false, false},
      // The whole day.
      {"00:00", "23:59", 23, 59, false, true},
      // Start and end in the same hour allow nothing.
      {"10:00", "10:30", 10, 15, true, false},
      {"10:00", "10:30", 10, 0, true, false},
  };
  for (const Case& c : cases) {
    clock_->SetLocal(2026, 12, 21, c.hour, c.minute, 0);
    EXPECT_EQ(IsInTimeWindow(c.start, c.end, c.defaultValue), c.want)
        << c.start << "-" << c.end << " at " << c.hour << ":" << c.minute;
  }
}

TEST_F(Access, TodaysWindowOfAnItem) {
  // Monday 21 December 2026, 23:15.
  clock_->SetLocal(2026, 12, 21, 23, 15, 0);
  MenuRec item = OpenItem();
  for (int d = 0; d < 7; ++d) item.Access.TimeStart[d] = item.Access.TimeEnd[d] = 0;
  item.Access.TimeStart[1] = 22 * 60;
  item.Access.TimeEnd[1] = 2 * 60 + 30;
  EXPECT_TRUE(CheckItemAccess(item));
  // Sunday's window does not count on Monday, and a day whose window starts
  // where it ends (0 to 0 included) is closed.
  std::swap(item.Access.TimeStart[0], item.Access.TimeStart[1]);
  std::swap(item.Access.TimeEnd[0], item.Access.TimeEnd[1]);
  EXPECT_FALSE(CheckItemAccess(item));
}

TEST_F(Access, AreasAndGroups) {
  MessageRecord m;
  ZeroRecord(m);
  m.AreaNum = 5;
  m.AreaName = "Local chat";
  m.ReadSecurity = 10;
  m.WriteSecurity = 30;
  m.Groups[2] = 7;
  m.MinAge = 18;
  user().MsgGroup = 7;
  user().BirthDate = "01-01-80";
  EXPECT_TRUE(CheckMsgAreaAccess(m, true, true, 0));   // read, in the caller's group
  EXPECT_FALSE(CheckMsgAreaAccess(m, true, false, 0));  // write needs 30
  EXPECT_FALSE(CheckMsgAreaAccess(m, true, true, 8));   // not in group 8
  m.AllGroups = 1;
  EXPECT_TRUE(CheckMsgAreaAccess(m, true, true, 8));
  m.ReadFlags = Flags("B2");
  EXPECT_FALSE(CheckMsgAreaAccess(m, false, true, 0));
  m.ReadFlags = FlagSet();
  m.AreaName = "";
  EXPECT_FALSE(CheckMsgAreaAccess(m, false, true, 0));  // undefined area

  FilesRecord f;
  ZeroRecord(f);
  f.AreaNum = 2;
  f.AreaName = "Uploads";
  f.FilePath = "C:\\FILES\\UP\\";
  f.DownloadSecurity = 50;
  f.FileGroups[1] = 4;
  user().FileGroup = 4;
  EXPECT_TRUE(CheckFileAreaAccess(f, false, true, false, true, 0));
  EXPECT_FALSE(CheckFileAreaAccess(f, true, true, false, true, 0));  // download needs 50
  f.FilePath = "   ";
  EXPECT_FALSE(CheckFileAreaAccess(f, false, false, false, true, 0));  // a blank path is undefined

  GroupRecord g;
  ZeroRecord(g);
  g.GroupNum = 1;
  g.GroupName = "Games";
  g.GroupSecurity = 20;
  EXPECT_TRUE(CheckGroupAccess(g));
  g.GroupSecurity = 21;
  EXPECT_FALSE(CheckGroupAccess(g));
}

TEST_F(Access, LanguageSecurityMustBeAboveTheLanguages) {
  LanguageRecord l;
  ZeroRecord(l);
  l.LanguageName = "Deutsch";
  l.LangAvailable = true;
  l.LangSecurity = 20;  // the caller's own level
  EXPECT_FALSE(CheckLanguageAccess(l, true));
  EXPECT_TRUE(CheckLanguageAccess(l, false));
  l.LangSecurity = 19;
  EXPECT_TRUE(CheckLanguageAccess(l, true));
  l.LangFlagsOff = Flags("A1");
  user().Flags = Flags("A1");
  EXPECT_FALSE(CheckLanguageAccess(l, true));
  l.LangAvailable = false;
  EXPECT_FALSE(CheckLanguageAccess(l, false));
  l.LangAvailable = true;
  l.LanguageName = "";
  EXPECT_FALSE(CheckLanguageAccess(l, false));
}

TEST_F(Access, PrivateMessagesForTheAddresseeOrTheAreaSysop) {
  MessageRecord m;
  ZeroRecord(m);
  m.SysopSecurity = 100;
  EXPECT_TRUE(MayReadMessage("somebody else", m, false));
  EXPECT_TRUE(MayReadMessage("anna berg", m, true));
  EXPECT_TRUE(MayReadMessage("LADYBIRD", m, true));
  EXPECT_FALSE(MayReadMessage("somebody else", m, true));
  user().Security = 100;
  EXPECT_TRUE(MayReadMessage("somebody else", m, true));
}

TEST_F(Access, FlagListsAndTheirLogLines) {
  FlagSet f;
  SetUserFlags(f, "a1B2");
  EXPECT_EQ(f[0], 0x01);
  EXPECT_EQ(f[1], 0x02);
  EXPECT_TRUE(TestUserFlag(f, "A1b2"));
  EXPECT_FALSE(TestUserFlag(f, "A1C1"));
  EXPECT_TRUE(TestUserFlag(f, ""));
  ResetUserFlags(f, "B2x9");  // a pair that names no flag is skipped
  EXPECT_EQ(f[1], 0x00);
  ToggleUserFlags(f, "A1D8");
  EXPECT_EQ(f[0], 0x00);
  EXPECT_EQ(f[3], 0x80);

  std::string text = log();
  EXPECT_NE(text.find("Flag a1 set ON"), std::string::npos) << text;
  EXPECT_NE(text.find("Flag B2 set ON"), std::string::npos) << text;
  EXPECT_NE(text.find("Flag B2 set OFF"), std::string::npos) << text;
  EXPECT_EQ(text.find("x9"), std::string::npos) << text;
  EXPECT_EQ(text.find("D8"), std::string::npos) << "toggling logs nothing: " << text;
}

TEST_F(Access, FlagCommandsOfAMenuItem) {
  FlagSet f = Flags("A2C3");
  ApplyFlagCommands("+A1 -A2 *C3 *D1 ?B1 +b5", f);
  EXPECT_EQ(f[0], 0x01);
  EXPECT_EQ(f[1], 0x10);
  EXPECT_EQ(f[2], 0x00);
  EXPECT_EQ(f[3], 0x01);
  // Any one separator will do; the text may end without it.
  FlagSet g;
  ApplyFlagCommands("+A1,+A3", g);
  EXPECT_EQ(g[0], 0x05);
}

}  // namespace
}  // namespace korvix
