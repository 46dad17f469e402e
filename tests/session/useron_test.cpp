#include "session/useron.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "tests/session/logon_fixture.h"

namespace korvix {
namespace {

class UseronTest : public test::LogonFixture {
 protected:
  void SetUp() override {
    LogonFixture::SetUp();
    info_.UserInfo.Name = "Ann Caller";
    info_.UserInfo.Handle = "Annie";
    info_.UserInfo.Location = "Springfield";
    info_.UserInfo.NoCalls = 70000;
    info_.Speed = 11520;
  }
  std::string File() { return dir_.read("sys/useron.bbs"); }
  // Puts a record for another node straight into the file.
  void PutRecord(int32_t line, const char* name, uint8_t attr = 1 << kUseronNotHidden, int32_t node = -1,
                 const char* handle = "") {
    UseronRecord r;
    r.Name = name;
    r.Handle = handle;
    r.Line = static_cast<uint8_t>(line < 256 ? line : 0);
    r.NodeNumber = node < 0 ? line : node;
    r.Attribute = attr;
    r.City = "Elsewhere";
    std::string f = dir_.exists("sys/useron.bbs") ? File() : std::string();
    size_t at = static_cast<size_t>(line - 1) * sizeof(UseronRecord);
    if (f.size() < at + sizeof(r)) f.resize(at + sizeof(r), '\0');
    f.replace(at, sizeof(r), reinterpret_cast<const char*>(&r), sizeof(r));
    dir_.write("sys/useron.bbs", f);
  }
};

TEST_F(UseronTest, RecordAtTheNodesOwnOffsetOnlyAfterAcceptance) {
  NodeNumber = 3;
  UpdateUseron("", 0);
  EXPECT_FALSE(dir_.exists("sys/useron.bbs")) << "no name before the logon accepted the caller";

  SetUseronLogonAccepted(true);
  UpdateUseron("In_a_door_now", 3);
  std::string f = File();
  ASSERT_EQ(f.size(), 3 * sizeof(UseronRecord));
  EXPECT_EQ(f.substr(0, 2 * sizeof(UseronRecord)), std::string(2 * sizeof(UseronRecord), '\0'));
  UseronRecord r;
  ASSERT_TRUE(ReadUseronRecord(3, r));
  EXPECT_EQ(r.Name.get(), "Ann Caller");
  EXPECT_EQ(r.Handle.get(), "Annie");
  EXPECT_EQ(r.Line, 3);
  EXPECT_EQ(r.NodeNumber.get(), 3);
  EXPECT_EQ(r.Baud.get(), 11520);
  EXPECT_EQ(r.City.get(), "Springfield");
  EXPECT_EQ(r.StatusText.get(), "In a door ");  // blanks for underscores, 10 characters
  EXPECT_EQ(r.Status, kUseronStatusText);
  EXPECT_EQ(r.NoCalls.get(), 65535);
  EXPECT_EQ(r.Attribute, 1 << kUseronNotHidden);

  // Hidden, wants chat, quiet.
  SetBit(info_.UserInfo.Attribute2, kUserAttr2Hidden);
  SetBit(info_.UserInfo.Attribute, kUserAttrQuiet);
  info_.WantsChat = true;
  UpdateUseron("", 1);
  ASSERT_TRUE(ReadUseronRecord(3, r));
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Attribute, (1 << kUseronHidden) | (1 << kUseronWantsChat) | (1 << kUseronQuiet));

  // A node of line 300 keeps the line byte 0.
  NodeNumber = 300;
  UpdateUseron("", 0);
  ASSERT_TRUE(ReadUseronRecord(300, r));
  EXPECT_EQ(r.Line, 0);
  EXPECT_EQ(r.NodeNumber.get(), 300);
}

TEST_F(UseronTest, ClearLeavesAnotherCallersRecord) {
  NodeNumber = 2;
  PutRecord(2, "Somebody Else");
  ClearUseron();
  UseronRecord r;
  ASSERT_TRUE(ReadUseronRecord(2, r));
  EXPECT_EQ(r.Name.get(), "Somebody Else");
  PutRecord(2, "ANN CALLER");
  ClearUseron();
  ASSERT_TRUE(ReadUseronRecord(2, r));
  EXPECT_TRUE(r.Name.empty());
}

// A node killed in a call leaves its caller's record; the next node that
// holds the line's claim clears it at its start, and nothing else.
TEST_F(UseronTest, RecordLeftOnAClaimedLineIsClearedAtTheStart) {
  PutRecord(1, "Other Caller");
  PutRecord(2, "Killed Caller");
  NodeNumber = 2;
  ClearLeftRecord();  // without the claim: not this node's to clear
  UseronRecord r;
  ASSERT_TRUE(ReadUseronRecord(2, r));
  EXPECT_EQ(r.Name.get(), "Killed Caller");

  ASSERT_EQ(ClaimLine(2), 0);
  ClearLeftRecord();
  ASSERT_TRUE(ReadUseronRecord(2, r));
  EXPECT_TRUE(UseronRecordIsFree(r));
  EXPECT_EQ(File().substr(sizeof(UseronRecord)), std::string(sizeof(UseronRecord), '\0'));
  ASSERT_TRUE(ReadUseronRecord(1, r));
  EXPECT_EQ(r.Name.get(), "Other Caller");
  EXPECT_NE(Log().find("Line 2 still showed Killed Caller on line; the record is cleared"), std::string::npos);
  EXPECT_FALSE(IsUserOnline("Killed Caller"));
}

TEST_F(UseronTest, OnlineElsewhereAndReachableLines) {
  NodeNumber = 1;
  PutRecord(1, "Ann Caller");                       // this node's own record
  EXPECT_FALSE(IsUserOnline("ann caller"));
  PutRecord(1, "Zed");
  PutRecord(4, " ann caller ", 1 << kUseronHidden);  // hidden still counts
  EXPECT_TRUE(IsUserOnline("Ann Caller"));
  EXPECT_EQ(FindUserLine("Ann Caller", false), -1);  // ... but cannot be reached
  PutRecord(4, "Bob", 1 << kUseronNotHidden, 1200);  // clients of 1000 and above do not count
  EXPECT_FALSE(IsUserOnline("Bob"));
  PutRecord(5, "Carl", 1 << kUseronNotHidden, -1, "Speedy");
  EXPECT_EQ(FindUserLine("speedy", false), 5);
  PutRecord(6, "Dora", (1 << kUseronNotHidden) | (1 << kUseronQuiet));
  EXPECT_EQ(FindUserLine("Dora", false), -1);
}

TEST_F(UseronTest, OneLogonClaimPerUserRecord) {
  // Another node holds the claim on record 7: a lock of its own open file.
  FsOpenOptions opt;
  opt.create = FsCreate::OpenAlways;
  int other = -1;
  ASSERT_EQ(FsOpen(dir_.file("sys/useron.lck"), opt, other), 0);
  ASSERT_EQ(FsLockRange(other, 7, 1, false), 0);
  EXPECT_FALSE(ClaimUserLogon(7));
  EXPECT_TRUE(ClaimUserLogon(8));
  EXPECT_TRUE(ClaimUserLogon(8));
  // The other node ends: its claim goes with it.
  FsClose(other);
  EXPECT_TRUE(ClaimUserLogon(7));
  // And this node's claim stops others until it is given up.
  int later = -1;
  ASSERT_EQ(FsOpen(dir_.file("sys/useron.lck"), opt, later), 0);
  EXPECT_NE(FsLockRange(later, 7, 1, false), 0);
  ReleaseUserLogon();
  EXPECT_EQ(FsLockRange(later, 7, 1, false), 0);
  FsClose(later);
}

TEST_F(UseronTest, NodeMessagesAppendedWhileTakenArriveExactlyOnce) {
  NodeNumber = 1;
  constexpr int kWriters = 4, kEach = 200;
  std::atomic<int> running{kWriters};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([w, &running] {
      for (int i = 0; i < kEach; ++i) AppendNodeMessage(1, "<" + std::to_string(w * kEach + i) + ">\r\n");
      --running;
    });
  }
  std::multiset<int> seen;
  auto collect = [&] {
    std::string text;
    if (!TakeNodeMessages(text)) return;
    size_t p = 0;
    while ((p = text.find('<', p)) != std::string::npos) {
      size_t e = text.find('>', p);
      ASSERT_NE(e, std::string::npos) << "a message cut in two";
      seen.insert(std::stoi(text.substr(p + 1, e - p - 1)));
      p = e;
    }
  };
  while (running > 0) collect();
  for (auto& t : writers) t.join();
  collect();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kWriters * kEach));
  for (int i = 0; i < kWriters * kEach; ++i) EXPECT_EQ(seen.count(i), 1u) << i;
}

TEST_F(UseronTest, ShownMessagesActOnlyOnTheNodesOwnCodes) {
  SetPrompts({{497, "Message from"}, {496, "on line"}, {258, "Press Enter"}});
  NodeNumber = 2;
  std::vector<ShortString> lines = {"hello `A12:there", "bad \x0b]258 code\x01"};
  ASSERT_TRUE(AppendNodeMessage(2, FormatOnlineMessage("Bob", 5, lines, false)));
  Type("\r");
  ShowNodeMessages();
  std::string out = Sent();
  EXPECT_NE(out.find("Message from Bob on line 5:"), std::string::npos) << out;
  EXPECT_NE(out.find("hello `A12:there"), std::string::npos) << out;
  EXPECT_NE(out.find("bad ]258 code"), std::string::npos) << out;
  EXPECT_NE(out.find("Press Enter"), std::string::npos);
  EXPECT_EQ(dir_.read("sys/NODE2.RA"), "");

  std::string shortForm = FormatOnlineMessage("Bob", 5, {"hi"}, true);
  EXPECT_EQ(shortForm, "\x01\x01\x01\"Bob\" 5\r\nhi\r\n\r\n");
}

TEST_F(UseronTest, WhoIsOnlineListsShownRecords) {
  SetPrompts({{168, "Who is on"}, {169, "Name  Line"}, {170, "Browsing"}});
  PutRecord(1, "Ann Caller", 1 << kUseronNotHidden, -1, "Annie");
  PutRecord(2, "Hidden Person", 1 << kUseronHidden);
  PutRecord(3, "A name that is much longer than thirty", 1 << kUseronNotHidden);
  PutRecord(1000, "Gateway", 1 << kUseronNotHidden);
  ShowWhoIsOnline("", false);
  std::string screen;
  for (int row = 1; row <= 12; ++row) screen += ScreenRow(row) + "\n";
  EXPECT_NE(screen.find("Who is on Test Board"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Ann Caller"), std::string::npos);
  EXPECT_EQ(screen.find("Hidden Person"), std::string::npos);
  EXPECT_NE(screen.find("A name that is much longer th "), std::string::npos) << screen;
  EXPECT_NE(screen.find("1000"), std::string::npos);
  EXPECT_NE(screen.find("Browsing"), std::string::npos);

  // The script, when there is one, gets the count and the records.
  int count = 0;
  std::vector<ShortString> got;
  ScreenScripts.RunScreenScript = [&](const ShortString& name, const std::vector<ShortString>& vars,
                                      const ScreenRecordHook& hook, ShortString&) {
    EXPECT_EQ(name, "WHONLINE /N");
    count = StrToNum(vars[1]);
    std::vector<ShortString> v(20);
    hook(2, v, 1, true);  // record 2 is hidden: the next shown one is 3
    got = v;
    return true;
  };
  ShowWhoIsOnline("", false);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(got[1].str().substr(0, 6), "A name");
  EXPECT_EQ(got[3], "3");
  EXPECT_EQ(got[8], "4");
}

TEST_F(UseronTest, OnlineMessageToAQuietOrAbsentTarget) {
  SetPrompts({{99, "Nobody there"}, {100, "does not want messages"}, {101, "Send anyway? Y"}});
  NodeNumber = 1;
  PutRecord(2, "Quiet Quincy", (1 << kUseronNotHidden) | (1 << kUseronQuiet));
  Type("\r");
  SendOnlineMessage(2, "");
  EXPECT_NE(Sent().find("Quiet does not want messages"), std::string::npos);
  EXPECT_FALSE(dir_.exists("sys/NODE2.RA"));

  // A line nobody is on, and a hidden user, are both absent: nothing is
  // written for them.
  PutRecord(4, "Hidden Hank", 1 << kUseronHidden);
  for (int32_t line : {3, 4}) {
    SCOPED_TRACE(line);
    size_t mark = Sent().size();
    Type("\r");
    SendOnlineMessage(line, "");
    EXPECT_NE(Sent().substr(mark).find("Nobody there"), std::string::npos);
    EXPECT_FALSE(dir_.exists("sys/NODE" + std::to_string(line) + ".RA"));
  }

  // The sysop may send anyway; the message goes into the target's file.
  info_.UserInfo.Name = "Sam Sysop";
  Type("Y" "Hello there\r\r\r");
  SendOnlineMessage(2, "");
  EXPECT_NE(dir_.read("sys/NODE2.RA").find("Hello there"), std::string::npos) << Sent();
  EXPECT_NE(Log().find("Sent on-line message to Quiet Quincy (Line 2)"), std::string::npos) << Log();
}

// A name written by another program (or on a system that does not
// capitalise names) is shown in the editor's title as it stands: its
// macros neither colour nor clear the sender's screen.
TEST_F(UseronTest, TheTargetsNameInTheMessageTitleIsShownAsItStands) {
  SetPrompts({{102, "Message to"}, {103, "on line"}, {105, "Sending"}, {106, "Sent"}});
  SetTerm(test::Term::Ansi);
  NodeNumber = 1;
  const std::string name = "`A14:Yellow `S:Wipe Caller";
  PutRecord(2, name.c_str());
  Type("Hi\r\r\r");
  SendOnlineMessage(2, "");
  std::string out = Sent();
  EXPECT_NE(out.find("Message to " + name + " on line 2"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << "no clear screen";
  EXPECT_NE(dir_.read("sys/NODE2.RA").find("Hi"), std::string::npos);
}

}  // namespace
}  // namespace korvix
