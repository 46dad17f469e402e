// Door files: dorinfo1.def and door.sys for a fixture caller against golden
// bytes, the speed line's variants, the subscription-date stand-in, values
// that hold line ends, the local session's port, templates, and the text
// block they are collected in.
#include "session/doorfiles.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "foundation/datafiles.h"
#include "foundation/exitinfo.h"
#include "foundation/strings.h"
#include "terminal/statuspages.h"
#include "tests/session/caller_session_fixture.h"
#include "tests/support/text_pieces.h"

namespace korvix {
namespace {

// Only the pair CR LF separates, and the piece after the last separator is kept, so a file whose
// lines all end in CR LF counts one more than its lines: the NUL behind them.
std::vector<std::string> Lines(const std::string& bytes) { return test::SplitText(bytes, "\r\n"); }

std::string Golden(const char* name) {
  std::string path = std::string(KORVIX_SOURCE_DIR) + "/tests/session/fixtures/" + name;
  FILE* f = fopen(path.c_str(), "rb");
  // An unreadable fixture comes back as text naming its path, so the failed comparison shows which
  // file was not found instead of an empty string.
  if (!f) return "<missing " + path + ">";
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

class DoorFiles : public test::CallerSession {
 protected:
  void SetUp() override {
    CallerSession::SetUp();
    // Maps drive C: to the scratch directory, so that MsgBasePath above resolves to the
    // MSGBASE/users.bbs written at the end of SetUp.
    setenv("KORVIX_DRIVE_C", dir_.path().c_str(), 1);
    config_.SystemName = "Starter BBS";
    config_.SysopName = "Sam van Sysop";
    config_.MsgBasePath = "C:\\MSGBASE\\";
    config_.NormalFg = 7;
    modem_.ComPort = 2;
    NodeNumber = 2;
    info_.Speed = 9600;
    info_.ErrorFree = true;
    info_.MinutesLeft = 40;
    info_.LogonTime = "20:15";
    info_.NextEvent.StartTime = "03:00";
    // A reference into info_: the sample must be assigned before the single fields, because it
    // replaces the whole record.
    UsersRecord& u = info_.UserInfo;
    u = test::SampleUser();
    u.DefaultProtocol = 'Z';
    u.Uploads = 3;
    u.Downloads = 5;
    u.UploadsK = 300;
    u.DownloadsK = 500;
    u.TodayK = 120;
    u.Comment = "Likes doors";
    u.MsgsPosted = 11;
    UserKbLimit = 8192;
    AnsiOn = true;
    LocalScreenOn = true;
    StatusBarHooks.SysopAvailable = [] { return false; };
    // users.bbs with the caller as record 1.
    UsersRecord other = test::SampleUser("Other Caller");
    std::string users(reinterpret_cast<const char*>(&other), sizeof other);
    // Appended only after the fields are set, so the caller's record on disk matches the one in
    // memory.
    users.append(reinterpret_cast<const char*>(&u), sizeof u);
    dir_.write("MSGBASE/users.bbs", users);
  }
  // The hook and the environment variable belong to the process, not to the fixture, and would
  // otherwise carry over into the next test.
  void TearDown() override {
    StatusBarHooks.SysopAvailable = nullptr;
    unsetenv("KORVIX_DRIVE_C");
    CallerSession::TearDown();
  }
};

TEST_F(DoorFiles, DorinfoForTheFixtureCaller) {
  ASSERT_TRUE(WriteDorinfo(false, false, 9600));
  EXPECT_EQ(dir_.read("dorinfo1.def"), Golden("dorinfo1.def"));
  EXPECT_EQ(Lines(dir_.read("dorinfo1.def")).size(), 14u);  // 13 lines and the NUL after them
}

TEST_F(DoorFiles, DoorSysForTheFixtureCaller) {
  ASSERT_TRUE(WriteDoorSys(9600));
  EXPECT_EQ(dir_.read("door.sys"), Golden("door.sys"));
  EXPECT_EQ(Lines(dir_.read("door.sys")).size(), 54u);  // 53 lines and the NUL after them
}

TEST_F(DoorFiles, SpeedLineHandleAndGraphics) {
  // The fields count lines from 1 and the vector from 0, so line5 is l[4]. "-R" appears only for
  // an error-free call without plainBaud; a one-word handle leaves the last-name line empty.
  struct Case {
    bool errorFree, plainBaud, useHandle;
    uint32_t speed;
    const char *line5, *line7, *line8;
  } cases[] = {
      {true, false, false, 9600, "9600 BAUD-R,N,8,1", "ANNA", "BERG"},
      {true, true, false, 9600, "9600 BAUD,N,8,1", "ANNA", "BERG"},
      {false, false, true, 115200, "115200 BAUD,N,8,1", "LADYBIRD", ""},
  };
  for (const Case& c : cases) {
    info_.ErrorFree = c.errorFree;
    ASSERT_TRUE(WriteDorinfo(c.plainBaud, c.useHandle, c.speed));
    std::vector<std::string> l = Lines(dir_.read("dorinfo1.def"));
    ASSERT_GE(l.size(), 13u);
    EXPECT_EQ(l[4], c.line5);
    EXPECT_EQ(l[6], c.line7);
    EXPECT_EQ(l[7], c.line8);
  }
  struct Graphics {
    bool ansi, avatar, rip;
    const char* want;
  } graphics[] = {{false, false, false, "0"}, {true, false, false, "1"}, {true, true, false, "2"}, {true, true, true, "3"}};
  for (const Graphics& g : graphics) {
    AnsiOn = g.ansi, AvatarOn = g.avatar, RipOn = g.rip;
    ASSERT_TRUE(WriteDorinfo(false, false, 9600));
    EXPECT_EQ(Lines(dir_.read("dorinfo1.def"))[9], g.want);
  }
}

TEST_F(DoorFiles, ValuesWithLineEndsStayOnTheirLine) {
  info_.UserInfo.Location = "Upp\r\nsala";
  info_.UserInfo.Comment = "two\rlines\n";
  // The literal is split because B is a hex digit and would otherwise be read as part of the \x1a
  // escape.
  info_.UserInfo.Name = "Anna\x1a" "Berg";
  ASSERT_TRUE(WriteDorinfo(false, false, 9600));
  ASSERT_TRUE(WriteDoorSys(9600));
  std::vector<std::string> dorinfo = Lines(dir_.read("dorinfo1.def"));
  std::vector<std::string> doorsys = Lines(dir_.read("door.sys"));
  // The counts come first: one line end let through would add a line and shift every index checked
  // below.
  ASSERT_EQ(dorinfo.size(), 14u);
  ASSERT_EQ(doorsys.size(), 54u);
  EXPECT_EQ(dorinfo[8], "UPP  SALA");
  EXPECT_EQ(dorinfo[6], "ANNA BERG");  // the control byte became a blank inside the first word
  EXPECT_EQ(doorsys[10], "Upp  sala");
  EXPECT_EQ(doorsys[49], "two lines ");
}

TEST_F(DoorFiles, LocalSessionNamesPortZero) {
  // ComPort stays 2 from SetUp, so the COM0 in both files comes from the zero speed.
  info_.Speed = 0;
  ASSERT_TRUE(WriteDoorSys(0));
  ASSERT_TRUE(WriteDorinfo(false, false, 0));
  EXPECT_EQ(Lines(dir_.read("door.sys"))[0], "COM0:");
  EXPECT_EQ(Lines(dir_.read("dorinfo1.def"))[3], "COM0");
  EXPECT_EQ(modem_.ComPort, 2) << "the modem record is left as it is";
}

TEST_F(DoorFiles, SubscriptionDateStandIn) {
  clock_->SetLocal(1999, 6, 1, 12, 0, 0);
  ASSERT_TRUE(WriteDoorSys(9600));
  EXPECT_EQ(Lines(dir_.read("door.sys"))[24], "31-1299");
  info_.UserInfo.SubDate = "01-31-27";
  ASSERT_TRUE(WriteDoorSys(9600));
  EXPECT_EQ(Lines(dir_.read("door.sys"))[24], "01-31-27");
}

TEST_F(DoorFiles, TemplateExpandsUserCodes) {
  // \x06 is cut off from the A, a hex digit that would extend the escape; W is none, so \x0bW
  // needs no split.
  dir_.write("CALLER.RAT", "Name: \x06" "A\r\nNode \x0bW\r\nplain line\r\n");
  dir_.write("caller", "old contents that must go\r\n");
  CreateTemplateFile("caller");
  EXPECT_EQ(dir_.read("caller"), "Name: Anna Berg\r\nNode 2\r\nplain line\r\n");

  // A value holding a line end cannot add a line to the door file.
  info_.UserInfo.Name = "Anna\r\nBerg";
  CreateTemplateFile("caller");
  EXPECT_EQ(dir_.read("caller"), "Name: Anna  Berg\r\nNode 2\r\nplain line\r\n");

  // A missing template leaves no file and says nothing.
  size_t mark = com_.sent.size();
  CreateTemplateFile("nosuch");
  EXPECT_FALSE(dir_.exists("nosuch"));
  EXPECT_EQ(Sent(mark), "");
  CreateTemplateFile("");
}

TEST(TextBlockTest, AppendsUntilTheTextAndTerminatorWouldNotFit) {
  TextBlock b;
  // The limit of 8 includes the terminating NUL, leaving room for seven bytes of text.
  b.Init(8);
  EXPECT_TRUE(b.AppendLine("abc"));     // 5 bytes and the terminator
  EXPECT_FALSE(b.AppendLine("de"));     // 5 + 4 + 1 > 8
  // Fits only because the refused AppendLine left nothing behind, not even a part of its text.
  EXPECT_TRUE(b.Append("de"));          // 5 + 2 + 1 = 8
  EXPECT_FALSE(b.Append("f"));
  // The length is given explicitly, since a plain literal would end at the NUL that Bytes()
  // includes.
  EXPECT_EQ(b.Bytes(), std::string("abc\r\nde\0", 8));
  EXPECT_EQ(YesNoLetter(true), "Y");
  EXPECT_EQ(YesNoLetter(false), "N");
}

}  // namespace
}  // namespace korvix
