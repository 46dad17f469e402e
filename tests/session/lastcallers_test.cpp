/*
 * Checks the last callers list and the user list by what ends up on the caller's screen. Callers
 * are appended as raw records to a scratch lastcall.bbs, and users go through the normal user file
 * functions. Keys are typed before a list is shown, because each list reads its search text or its
 * closing Enter while it runs. One test replaces the screen script with a lambda to look at the
 * values a script would get.
 */
#include "session/lastcallers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/datafile_records.h"
#include "tests/session/logon_fixture.h"

namespace korvix {
namespace {

class ListsTest : public test::LogonFixture {
 protected:
  void SetUp() override {
    LogonFixture::SetUp();
    // The file name is a global, so TearDown has to put the standard names back for later tests.
    LastcallFileName = (dir_.path() + "/sys/lastcall.bbs").c_str();
    SetPrompts({{135, "Callers of"}, {136, "Name Line Speed"}, {162, "Search for:"}, {163, "Users"}});
  }
  void TearDown() override {
    ResetDataFileNames();
    LogonFixture::TearDown();
  }
  // Reads the file, adds one record and writes it all back, so calls append in order. An attr of 1
  // hides the caller. The speed 115200 does not fit in a uint16_t and is stored as 11520.
  void AddCaller(const char* name, const char* handle, uint8_t attr = 0, uint16_t baud = 11520) {
    LastcallRecord r;
    r.Line = 2;
    r.Name = name;
    r.Handle = handle;
    r.City = "A city with a long name";
    r.Baud = baud;
    r.Times = 12;
    r.CallLogOn = "10:01";
    r.CallLogOff = "10:31";
    r.LastcallAttr = attr;
    std::string f = dir_.exists("sys/lastcall.bbs") ? dir_.read("sys/lastcall.bbs") : "";
    f.append(reinterpret_cast<const char*>(&r), sizeof(r));
    dir_.write("sys/lastcall.bbs", f);
  }
  // AddUser creates the record first, and the fields a list shows are then filled in by reading
  // and rewriting it. The 3 uploads and 12 downloads are what the user list test finds as "03:12".
  void AddListedUser(const char* name, const char* handle, uint16_t group, bool hidden = false) {
    int32_t rec = AddUser(name, "pw");
    UsersRecord u;
    ASSERT_TRUE(ReadUser(rec, u, false));
    u.Handle = handle;
    u.Group = group;
    u.Location = "Town";
    u.Uploads = 3;
    u.Downloads = 12;
    if (hidden) SetBit(u.Attribute2, kUserAttr2Hidden);
    WriteUser(rec, u);
  }
  // The newline after each row lets a test check where a row ends, as the test for the cut
  // location does.
  std::string Screen() {
    std::string s;
    for (int row = 1; row <= 24; ++row) s += ScreenRow(row) + "\n";
    return s;
  }
};

TEST_F(ListsTest, LastCallersSkipHiddenAndTheHiddenSysop) {
  config_.HideSysop = true;
  AddCaller("Ann Caller", "Annie");
  AddCaller("Hidden Hank", "HH", 1);
  // This record has no hidden attribute, so only the HideSysop setting can keep it out of the
  // list.
  AddCaller("sam sysop", "The Boss");
  // Typed ahead for the press-Enter prompt that closes the list.
  Type("\r");
  ShowLastCallers("");
  std::string s = Screen();
  EXPECT_NE(s.find("Callers of Test Board"), std::string::npos) << s;
  EXPECT_NE(s.find("Ann Caller"), std::string::npos);
  EXPECT_NE(s.find("115200"), std::string::npos) << "11520 is shown as 115200";
  EXPECT_NE(s.find("A city with a l\n"), std::string::npos) << "location cut to 15";
  EXPECT_EQ(s.find("Hidden Hank"), std::string::npos);
  EXPECT_EQ(s.find("sam sysop"), std::string::npos);

  Type("\r");
  // The option replaces names with handles, and a small h works too.
  ShowLastCallers("/h");
  EXPECT_NE(Screen().find("Annie"), std::string::npos);
}

TEST_F(ListsTest, LastCallersScriptCountsAndStepsOverHiddenRecords) {
  AddCaller("One", "1");
  AddCaller("Hidden", "H", 1);
  AddCaller("Three", "3");
  std::vector<ShortString> up, down;
  int count = -1;
  ScreenScripts.RunScreenScript = [&](const ShortString& name, const std::vector<ShortString>& vars,
                                      const ScreenRecordHook& hook, ShortString&) {
    EXPECT_EQ(name, "LASTCALL /N");
    // The second variable is the number of callers the script may show: 2 of the 3 records, as the
    // hidden one does not count.
    count = StrToNum(vars[1]);
    down.assign(10, ShortString());
    up.assign(10, ShortString());
    // Asks for record 2, the hidden one, from both directions. Moving down must give the record
    // after it, "Three", and moving up the one before it, "One".
    hook(2, down, 1, true);
    hook(2, up, 1, false);
    return true;
  };
  ShowLastCallers("");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(down[1], "Three");
  EXPECT_EQ(up[1], "One");
  EXPECT_EQ(up[7], "10:01");
  EXPECT_EQ(Sent(), "") << "nothing else is shown when the script ran";
}

// A file without records is not an error: the heading still appears, but no row with a logon time.
TEST_F(ListsTest, EmptyCallersFileGivesTheHeaderOnly) {
  dir_.write("sys/lastcall.bbs", "");
  Type("\r");
  ShowLastCallers("");
  std::string s = Screen();
  EXPECT_NE(s.find("Callers of Test Board"), std::string::npos);
  EXPECT_EQ(s.find("10:01"), std::string::npos);
}

TEST_F(ListsTest, UserListSearchesNameAndHandleAndFiltersGroups) {
  AddListedUser("Ann Caller", "Annie", 1);
  AddListedUser("Bob Builder", "Fixit", 3);
  AddListedUser("Carl Hidden", "Shadow", 3, true);
  AddListedUser("Dora Explorer", "Map", 2);
  struct Case {
    const char* options;
    // In each row, shown must be on the screen and notShown must not. The text "fix" finds Bob
    // only by his handle, Fixit, and Carl stays out even where his group 3 is asked for.
    const char* search;
    std::vector<const char*> shown, notShown;
  } cases[] = {
      {"", "", {"Ann Caller", "Bob Builder", "Dora Explorer"}, {"Carl Hidden"}},
      {"", "fix", {"Bob Builder"}, {"Ann Caller", "Dora Explorer"}},
      {"/G=3", "", {"Bob Builder"}, {"Ann Caller", "Dora Explorer", "Carl Hidden"}},
      {"/g", "", {"Dora Explorer"}, {"Ann Caller", "Bob Builder"}},  // the caller's group is 2
      {"/H", "", {"Annie", "Fixit", "Map"}, {"Ann Caller"}},
  };
  info_.UserInfo.Group = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " / " + c.search);
    // The first Enter ends the search text, which may be empty, and the second answers the prompt
    // after the list.
    Type(std::string(c.search) + "\r\r");
    ListUsers(c.options);
    std::string s = Screen();
    for (const char* n : c.shown) EXPECT_NE(s.find(n), std::string::npos) << n << "\n" << s;
    for (const char* n : c.notShown) EXPECT_EQ(s.find(n), std::string::npos) << n;
  }
  Type("\r\r");
  ListUsers("");
  EXPECT_NE(Screen().find("03:12"), std::string::npos) << Screen();
}

// The stop key, typed as the list starts, ends either list before its first
// line; the press-Enter prompt still comes, and output after it is no
// longer stopped.
TEST_F(ListsTest, TheStopKeyEndsBothLists) {
  // Thirty entries are more than the 24 rows of a screen, so the lists would run on if the key did
  // not stop them. The zero keeps the names equally long.
  for (int i = 1; i <= 30; ++i) {
    const std::string n = std::string("Caller ") + (i < 10 ? "0" : "") + std::to_string(i);
    AddCaller(n.c_str(), "");
    AddListedUser(n.c_str(), "", 1);
  }
  // The caller's keys arrive on the line by the clock, not as the node
  // waits: the user list's search text (Enter) and S at once, Enter at the
  // prompt later.
  CheckAbortKeys = true;
  // The user list asks for a search text first, so it needs an Enter before the S; the last
  // callers list does not.
  struct {
    const char* name;
    const char* search;
    std::function<void()> show;
  } lists[] = {{"last callers", "", [] { ShowLastCallers(""); }}, {"user list", "\r", [] { ListUsers(""); }}};
  for (auto& l : lists) {
    SCOPED_TRACE(l.name);
    caller_.Reset();
    const uint64_t now = clock_->MonotonicMs();
    caller_.Feed(std::string(l.search) + "S", now);
    // This Enter comes a minute later, so it can only answer the closing prompt and is not taken
    // as a key typed during the list.
    caller_.Feed("\r", now + 60000);
    l.show();
    const std::string s = caller_.sent;
    // The space matters: the heading "Callers of" may still appear, while every listed name begins
    // with "Caller ".
    EXPECT_EQ(s.find("Caller "), std::string::npos) << s;
    EXPECT_NE(s.find("P258"), std::string::npos) << "the press-Enter prompt";
    EXPECT_FALSE(InOutObj->Stopped());
  }
}

}  // namespace
}  // namespace korvix
