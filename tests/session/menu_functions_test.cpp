// The menu commands: the display-file series, the version, time and usage
// screens, logging off, leaving to the operating system, the toggles of the
// caller's settings, location and screen length, flags, log lines, the
// display file that ends on a hot key, and the RIPscrip button.
#include "session/menu_functions.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/exitinfo.h"
#include "foundation/strings.h"
#include "session/endcall.h"
#include "session/user_commands.h"
#include "tests/session/menu_fixture.h"

namespace korvix {
namespace {

std::string TrimTrailing(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class MenuCommands : public test::MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    SetPrompts({{1, "Y Yes\xff"},
                {2, "N No\xff"},
                {40, "minutes"},
                {117, "On"},
                {118, "Off"},
                {125, "Not available."},
                {126, "Which part? "},
                {147, "Page pausing is"},
                {150, "Time now: "},
                {151, "Date: "},
                {152, "On line: "},
                {153, "Used today: "},
                {154, "Left: "},
                {155, "Each day: "},
                {156, "Clearing on."},
                {157, "Clearing off."},
                {158, "Percent"},
                {159, "Hour"},
                {160, "node"},
                {161, "System use from"},
                {228, "Lines:"},
                {258, "Press Enter"},
                {14, "How many lines? "},
                {17, "Where are you? "},
                {668, "Files are tagged.  Log off anyway N"}});
    RecordsSettled = false;
  }
  void TearDown() override {
    RecordsSettled = false;
    MenuFixture::TearDown();
  }
  // Runs a command with the keys typed as it waits; what the caller saw.
  std::string Run(uint8_t type, const std::string& options, const std::string& keys = "") {
    return Visible(RunRaw(type, options, keys));
  }
  // The same with the terminal codes left in.
  std::string RunRaw(uint8_t type, const std::string& options, const std::string& keys = "") {
    size_t mark = com_.sent.size();
    TypeLater(keys);
    bool changed = false;
    ExecuteMenuCommand(type, ShortString(options), ShortString(), changed);
    return Sent(mark);
  }
};

TEST_F(MenuCommands, DisplayFileSeries) {
  dir_.write("text/bullet.asc", "The bulletin menu\r\n");
  dir_.write("text/bullet3.asc", "Bulletin number three\r\n");
  dir_.write("text/secret.asc", "Nobody should see this\r\n");
  // 3 shows BULLET3, then BULLET again and the question; an empty answer ends.
  std::string seen = Run(6, "BULLET", "3\r\r\r");
  size_t first = seen.find("The bulletin menu"), three = seen.find("Bulletin number three");
  ASSERT_NE(three, std::string::npos) << seen;
  EXPECT_LT(first, three);
  EXPECT_NE(seen.find("The bulletin menu", three), std::string::npos) << seen;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), '?'), 2) << seen;

  // A part that would reach another file is never shown.
  seen = Run(6, "BULLET", "/s\r\r\r");
  EXPECT_EQ(seen.find("Nobody"), std::string::npos) << seen;

  // A missing series says so.
  seen = Run(6, "NOSUCH", "");
  EXPECT_NE(seen.find("Not available."), std::string::npos) << seen;
}

TEST_F(MenuCommands, VersionAndTimeScreens) {
  std::string seen = Run(8, "", "\r");
  EXPECT_NE(seen.find("Korvix/GUI version v0.07"), std::string::npos) << seen;

  clock_->SetLocal(2026, 12, 21, 14, 5, 0);
  SessionMinutes = 12;
  info_.UserInfo.Elapsed = 20;
  info_.MinutesLeft = 40;
  limits_.DailyMinutes = 60;
  seen = Run(14, "", "\r");
  for (const char* want : {"Time now: 14:05", "Date: 12-21-26", "On line: 12 minutes", "Used today: 20 minutes",
                           "Left: 40 minutes", "Each day: 60 minutes"})
    EXPECT_NE(seen.find(want), std::string::npos) << want << " in " << seen;
}

TEST_F(MenuCommands, UsageGraph) {
  // No minutes recorded: the scale runs from 0 to 1 and no hour has a bar.
  info_.TimeLog.StartDate = "12-01-26";
  std::string seen = Run(10, "", "\r");
  EXPECT_NE(seen.find("System use from"), std::string::npos) << seen;
  EXPECT_NE(seen.find("(node 1)"), std::string::npos) << seen;
  EXPECT_NE(seen.find("01  \xB3"), std::string::npos) << seen;
  EXPECT_NE(seen.find("00  \xB3"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("\xDB"), std::string::npos) << seen;

  // 30 minutes at 09:00 and 10 at 21:00: 75 and 25 percent.
  info_.TimeLog.BusyPerHour[9] = 30;
  info_.TimeLog.BusyPerHour[21] = 10;
  seen = Run(10, "", "\r");
  EXPECT_NE(seen.find("75  \xB3"), std::string::npos) << seen;
  // The top row (75) shows no bar; the row of 70 (round(75/15*14)) shows
  // hour 9 only, in its column: 4 + 1 + 9 * 3 characters in.
  size_t row70 = seen.find("70  \xB3");
  ASSERT_NE(row70, std::string::npos) << seen;
  std::string line = TrimTrailing(seen.substr(row70, seen.find('\n', row70) - row70));
  EXPECT_EQ(line, "70  \xB3" + std::string(27, ' ') + " \xDB\xDB") << line;
  size_t row20 = seen.find("20  \xB3");
  line = TrimTrailing(seen.substr(row20, seen.find('\n', row20) - row20));
  EXPECT_EQ(line, "20  \xB3" + std::string(27, ' ') + " \xDB\xDB" + std::string(33, ' ') + " \xDB\xDB") << line;

  // A start date another program wrote is shown as it stands: its macro
  // clears no screen.
  info_.UserInfo.DateFormat = 1;
  info_.TimeLog.StartDate = "12-01-`S";
  const std::string raw = RunRaw(10, "", "\r");
  EXPECT_NE(raw.find("`S"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("\x1b[2J"), raw.rfind("\x1b[2J")) << "one clear screen, the graph's own";
}

TEST_F(MenuCommands, LogOffAsksWhenFilesAreTagged) {
  config_.AskTaggedAtLogoff = true;
  Hooks.TaggedCount = [] { return 2; };
  dir_.write("text/goodbye.asc", "Thanks for calling\r\n");
  std::string seen = Run(9, "", "n");
  EXPECT_EQ(terminateCalls, 0) << "No keeps the caller on line";
  EXPECT_EQ(seen.find("Thanks for calling"), std::string::npos);

  seen = Run(9, "", "y");
  EXPECT_EQ(terminateCalls, 1);
  EXPECT_NE(seen.find("Thanks for calling"), std::string::npos) << seen;
  EXPECT_NE(log().find("User requested to terminate call"), std::string::npos) << log();
  EXPECT_FALSE(SessionState.OnlineMessagesOn);
}

TEST_F(MenuCommands, ExitToSystemAtAnErrorlevel) {
  info_.Speed = 11520;
  info_.ErrorFree = true;
  config_.MultiLine = true;  // exitinfo.bbs in the node's own (current) directory
  try {
    Run(15, "*D 20");
    FAIL() << "the program should end";
  } catch (const ProgramHalt& h) {
    EXPECT_EQ(h.ExitCode, 20);
  }
  EXPECT_EQ(defExitCode, 20);
  EXPECT_TRUE(RecordsSettled);
  ASSERT_TRUE(dir_.exists("dorinfo1.def"));
  EXPECT_NE(dir_.read("dorinfo1.def").find("\r\n115200 BAUD,N,8,1\r\n"), std::string::npos);
  EXPECT_TRUE(dir_.exists("door.sys"));
  ASSERT_TRUE(dir_.exists("exitinfo.bbs"));
  EXPECT_EQ(dir_.read("exitinfo.bbs").size(), sizeof(ExitinfoRecord));
  EXPECT_NE(log().find("Exit to OS at errorlevel 20"), std::string::npos) << log();

  // *A names the caller by the handle.
  info_.UserInfo.Handle = "Ladybird";
  EXPECT_THROW(Run(15, "*a 3"), ProgramHalt);
  EXPECT_NE(dir_.read("dorinfo1.def").find("\r\nLADYBIRD\r\n"), std::string::npos);
  EXPECT_NE(dir_.read("dorinfo1.def").find("BAUD-R"), std::string::npos);
}

TEST_F(MenuCommands, TogglesOfTheCallersSettings) {
  UsersRecord& u = info_.UserInfo;
  struct Case {
    uint8_t type;
    uint8_t UsersRecord::*field;
    int bit;
  } cases[] = {
      {19, &UsersRecord::Attribute, 1},  {20, &UsersRecord::Attribute, 2},  {41, &UsersRecord::Attribute, 6},
      {42, &UsersRecord::Attribute2, 0}, {53, &UsersRecord::Attribute, 7},  {61, &UsersRecord::Attribute2, 1},
      {62, &UsersRecord::Attribute2, 2}, {73, &UsersRecord::Attribute2, 5}, {75, &UsersRecord::Attribute3, 0},
  };
  for (const Case& c : cases) {
    u.Attribute = u.Attribute2 = u.Attribute3 = 0;
    Run(c.type, "", "\r");
    EXPECT_EQ(u.*c.field, 1u << c.bit) << int(c.type);
    EXPECT_EQ(u.Attribute | u.Attribute2 | u.Attribute3, 1u << c.bit) << "only that bit: " << int(c.type);
    Run(c.type, "", "\r");
    EXPECT_EQ(u.*c.field, 0) << int(c.type);
  }
  // Texts: a toggle with its own two prompts, and one with On and Off.
  u.Attribute = 0;
  EXPECT_NE(Run(19, "", "\r").find("Clearing on."), std::string::npos);
  EXPECT_NE(Run(19, "", "\r").find("Clearing off."), std::string::npos);
  EXPECT_NE(Run(20, "", "\r").find("Page pausing is On"), std::string::npos);
  EXPECT_NE(Run(20, "", "\r").find("Page pausing is Off"), std::string::npos);
  // AVATAR takes effect at once.
  u.Attribute2 = 0;
  Run(61, "", "\r");
  EXPECT_TRUE(AvatarOn);
}

TEST_F(MenuCommands, AnsiNeedsAFastEnoughLine) {
  SetPrompts({{1, "Y Yes\xff"},
              {2, "N No\xff"},
              {142, "Too slow for ANSI."},
              {143, "ANSI on."},
              {144, "ANSI off."},
              {483, "Keep the editor N"}});
  UsersRecord& u = info_.UserInfo;
  config_.MinGraphicsSpeed = 9600;
  info_.Speed = 2400;
  std::string seen = Run(21, "", "\r");
  EXPECT_NE(seen.find("Too slow for ANSI."), std::string::npos) << seen;
  EXPECT_EQ(u.Attribute, 0);
  // 11520 stands for 115200, well above the minimum.
  info_.Speed = 11520;
  SetTerm(test::Term::Plain);
  Run(21, "", "\r");
  EXPECT_TRUE(AnsiOn);
  // Switching it off asks about the full-screen editor: No switches that off too.
  SetBit(u.Attribute, kUserAttrFsEditor);
  seen = Run(21, "", "\rn");
  EXPECT_FALSE(AnsiOn);
  EXPECT_NE(seen.find("Keep the editor"), std::string::npos) << seen;
  EXPECT_FALSE(ReadBit(u.Attribute, kUserAttrFsEditor));
  // A local caller (the sysop at the console) has no speed to check.
  Local();
  console_->Type("\r", clock_->MonotonicMs() + 50);
  Run(21, "", "");
  EXPECT_TRUE(AnsiOn);
  EXPECT_FALSE(SessionEnded);
}

TEST_F(MenuCommands, LocationAndScreenLength) {
  config_.ConfigByte2946 = true;
  Run(16, "", "\rnew york\r");  // an empty answer is asked again
  EXPECT_EQ(info_.UserInfo.Location.get(), "New York");
  std::string seen = Run(18, "", "40\r\r");
  EXPECT_EQ(info_.UserInfo.ScreenLength, 40);
  EXPECT_NE(seen.find("Lines: 40"), std::string::npos) << seen;
  Run(18, "", "\r\r");
  EXPECT_EQ(info_.UserInfo.ScreenLength, 24);
}

TEST_F(MenuCommands, FlagsWriteExitinfo) {
  config_.MultiLine = true;
  Run(65, "+A1 *B2 -C3");
  EXPECT_EQ(info_.UserInfo.Flags[0], 0x01);
  EXPECT_EQ(info_.UserInfo.Flags[1], 0x02);
  ASSERT_TRUE(dir_.exists("exitinfo.bbs"));
  std::string bytes = dir_.read("exitinfo.bbs");
  EXPECT_EQ(static_cast<uint8_t>(bytes[241 + 436]), 0x01);
}

TEST_F(MenuCommands, CtrlXCodesSwitch) {
  CtrlXCodesOn = true;
  Run(66, "off");
  EXPECT_FALSE(CtrlXCodesOn);
  Run(66, "turn it On");
  EXPECT_TRUE(CtrlXCodesOn);
  Run(66, "whatever");
  EXPECT_FALSE(CtrlXCodesOn);
}

TEST_F(MenuCommands, LogLineWithAreaNamesAndCodes) {
  MessageRecord m;
  ZeroRecord(m);
  m.AreaNum = 4;
  m.AreaName = "Chat";
  std::string messages(reinterpret_cast<const char*>(&m), sizeof m);
  dir_.write("messages.ra", messages);
  MessagesFileName = dir_.file("messages.ra").c_str();
  info_.UserInfo.MsgArea = 4;
  info_.UserInfo.Name = "Anna\r\n! Forged line";
  Run(47, "\x06" "A went to ` (@)");
  std::string text = log();
  EXPECT_NE(text.find("> "), std::string::npos);
  EXPECT_NE(text.find("Anna  ! Forged line went to Chat ()"), std::string::npos) << text;
  EXPECT_EQ(text.find("\r\n! Forged"), std::string::npos) << text;
}

TEST_F(MenuCommands, DisplayFileEndsOnAHotKey) {
  std::string body;
  for (int i = 0; i < 60; ++i) body += "line " + std::to_string(i) + "\r\n";
  dir_.write("text/long.asc", body);
  MenuHotKeys = CharSet{'X', 'x'};
  CheckAbortKeys = true;  // as for a caller who logged on
  Type("x");
  bool changed = false;
  EXPECT_EQ(ExecuteMenuCommand(40, "long", "", changed), 'x');
  EXPECT_TRUE(StopKeys.contains('S'));
  EXPECT_TRUE(MorePromptOn);
  EXPECT_EQ(ExecuteMenuCommand(40, "missing", "", changed), 0);
}

TEST_F(MenuCommands, PhoneNumbersGoIntoTheirOwnFields) {
  RegisterUserMenuCommands();  // as the logon does at start-up
  SetPrompts({{1, "Y Yes\xff"}, {2, "N No\xff"}, {63, "Is that right Y"}});
  info_.UserInfo.HomePhone = "old home";
  info_.UserInfo.DataPhone = "old data";
  Run(57, "", "018-1234\ry");
  EXPECT_EQ(info_.UserInfo.HomePhone.get(), "018-1234");
  EXPECT_EQ(info_.UserInfo.DataPhone.get(), "old data");
  // An empty answer is asked again; a number the caller does not confirm
  // too.
  Run(58, "", "\r555-0000\rn555-1234\r\r");
  EXPECT_EQ(info_.UserInfo.DataPhone.get(), "555-1234");
  EXPECT_EQ(info_.UserInfo.HomePhone.get(), "018-1234");
  EXPECT_FALSE(SessionEnded);
}

TEST_F(MenuCommands, RipButton) {
  EXPECT_EQ(RipButtonStyleCommand(4), ShortString("!|1B3C0F020001DS0400000708" "0F0000" "000000\r"));
  EXPECT_EQ(RipButtonCommand(10, 20, "ICON.ICN", "Go | now!", 'G'),
            ShortString("!|1U0A0K000000" "00" "ICON.ICN<>Go \\| now\\!<>G\r"));
  size_t mark = com_.sent.size();
  bool changed = false;
  ExecuteMenuCommand(76, "/X=10 /Y=20 /HOTKEY=^G /FILE=ICON.ICN LABEL=Go_on /LABELCOL=0", "", changed);
  std::string sent = Sent(mark);
  EXPECT_NE(sent.find("!|1B3C0F020001DS04"), std::string::npos) << sent;
  EXPECT_NE(sent.find("!|1U0A0K00000000ICON.ICN<>Go on<>G\r"), std::string::npos) << sent;
}

}  // namespace
}  // namespace korvix
