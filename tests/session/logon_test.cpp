/*
 * Runs the whole logon against a scripted caller and data files in a temporary directory, then
 * checks the session record, the log, the screens and the who-is-online file. A test first adds
 * its users and changes the configuration, then queues every key, and last calls the logon, which
 * takes the keys as it waits for them. The expected "P<n>" texts are the prompt numbers the node
 * showed. The big table starts a new call on emptied directories for each row, so no row sees the
 * users or the log of another. The last test gathers all output in one string and searches it for
 * passwords.
 */
#include "session/logon.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "foundation/datafile_records.h"
#include "session/iemsi.h"
#include "session/limits.h"
#include "session/menu_dispatch.h"
#include "session/user_commands.h"
#include "session/usersettings.h"
#include "tests/session/logon_fixture.h"

namespace korvix {
namespace {

// The caller's ICI packet carrying the 13 fields given.
std::string IciPacket(const std::array<const char*, kEmsiFieldCount>& fields) {
  std::string data;
  for (const char* f : fields) AppendEmsiField(data, f);
  char len[5];
  // The length is that of the field data alone, as four hex digits: 26 bytes of data give "001A".
  snprintf(len, sizeof len, "%04X", static_cast<unsigned>(data.size()));
  std::string body = std::string("EMSI_ICI") + len + data;
  char crc[9];
  // The check value covers the packet name, the length and the data, but not the two leading
  // asterisks, so they are added only afterwards.
  snprintf(crc, sizeof crc, "%08X", EmsiCrc32(body));
  return "**" + body + crc + "\r";
}

// The packet with one digit of its check value changed.
std::string BadCrc(std::string packet) {
  // The packet ends in eight hex digits and a carriage return, so the second character from the
  // end is the last digit. It is replaced by another valid digit: the packet keeps its form and
  // length and only the check fails.
  char& digit = packet[packet.size() - 2];
  digit = digit == '0' ? '1' : '0';
  return packet;
}

// The fixture for callers with level 10 unless a test says otherwise, which means 60 minutes a day
// from the limits written in SetUp.
class LogonTest : public test::LogonFixture {
 protected:
  void SetUp() override {
    LogonFixture::SetUp();
    PrepareLogonFiles({{5, 30}, {10, 60}, {100, 600}});  // daily minutes six times the level
    LastcallFileName = (dir_.path() + "/sys/lastcall.bbs").c_str();
    dir_.write("txt/.keep", "");
    config_.TextPath = (dir_.path() + "/txt/").c_str();
    config_.InactivityTimeout = 300;
    config_.DefaultLanguage = 1;
    config_.NormalFg = 7;
    info_.NextEvent.StartTime = "none";
    info_.Speed = 38400;
    InitExitinfoRecord(info_);
    // Set once more after InitExitinfoRecord, so that each test starts at 38400 whatever that call
    // leaves in the field. Rows that need another speed change it later.
    info_.Speed = 38400;
    SetPrompts({});
  }
  void TearDown() override {
    // LogonPassword is a global and outlives the fixture. Left filled, it would carry one test's
    // password into the next logon.
    LogonPassword.clear();
    LogonFixture::TearDown();
  }
  // Runs the logon with the caller's keys; true when a user was accepted.
  bool Logon(const std::string& keys) {
    // All keys are queued before the logon starts, because LogonUser does not return until it has
    // accepted or refused the caller. With too few keys its waits end only through the deadline in
    // the CheckSession hook.
    Type(keys);
    return LogonUser();
  }
  // Name on line 2 (node 2) in the who-is-online file, line 1 free.
  void OnLineTwo(const char* name) {
    UseronRecord r;
    r.Name = name;
    r.Line = 2;
    r.NodeNumber = 2;
    std::string f(2 * sizeof(UseronRecord), '\0');
    f.replace(sizeof(UseronRecord), sizeof(r), reinterpret_cast<const char*>(&r), sizeof(r));
    dir_.write("sys/useron.bbs", f);
  }
  // A new call on an empty system.
  void Fresh() {
    // The order matters: TearDown lets go of the files and globals, then the directories are
    // emptied, then SetUp writes them anew. The temporary directory itself lives as long as the
    // fixture object, so without the removal the old sys/node.log would still be there and a
    // search could find a line of the previous call.
    TearDown();
    for (const char* d : {"/sys", "/msg", "/txt"}) std::filesystem::remove_all(dir_.path() + d);
    SetUp();
  }
};

TEST_F(LogonTest, KnownUserWithNamePasswordAndTheWhoIsOnlineRecord) {
  AddUser("Ann Caller", "secret");
  // The name is typed in lower case on purpose: the user is still found, and the session then
  // carries the spelling of the user file.
  ASSERT_TRUE(Logon("ann caller\rsecret\r")) << Log() << Sent();
  EXPECT_FALSE(SessionEnded);
  EXPECT_EQ(info_.UserInfo.Name.get(), "Ann Caller");
  // User records count from 0, so the first user added is record 0. Lines of the who-is-online
  // file count from 1, as the read below shows.
  EXPECT_EQ(info_.UserRecNo.get(), 0);
  EXPECT_EQ(info_.MinutesLeft.get(), 60);  // security 10: 60 minutes
  EXPECT_NE(Log().find("Ann Caller on-line at 38400 BPS"), std::string::npos) << Log();
  UseronRecord r;
  ASSERT_TRUE(ReadUseronRecord(1, r));
  EXPECT_EQ(r.Name.get(), "Ann Caller");
}

struct LogonCase {  // a row of the logon table
  const char* name;
  // Runs after Ann Caller was added as record 0, so it may rewrite her record or add a second user
  // behind her. A nullptr leaves configuration and user as they are.
  std::function<void()> setup;
  std::string keys;
  const char* log;     // expected in the log ("" = not checked)
  const char* screen;  // expected on the caller's screen
  // Also fixes how the session must stand afterwards: an accepted caller's session goes on, a
  // refused one's has ended.
  bool accepted;
};

TEST_F(LogonTest, RefusalsAndPassesTable) {
  const LogonCase cases[] = {
      {"300 bps inside the slow window", [this] {
         // The window from 00:00 to 23:59 holds at practically any time of day. The row types no
         // keys, since the refusal comes before a name is asked.
         info_.Speed = 300;
         config_.Slow300Start = "00:00";
         config_.Slow300End = "23:59";
       }, "", "Connect speed too slow for this timewindow, user disconnected (300 BPS)", "P32", false},
      {"300 bps outside the window", [this] {
         info_.Speed = 300;
         // This row passes only while the fixture's clock is outside the hour from 01:00 to 02:00.
         config_.Slow300Start = "01:00";
         config_.Slow300End = "02:00";
       }, "ann caller\rsecret\r", "on-line at 300 BPS", "", true},
      {"below the minimum speed", [this] {
         info_.Speed = 2400;
         config_.MinLogonSpeed = 9600;
       }, "", "Connect speed too slow, user disconnected (2400 BPS)", "P31", false},
      {"11520 is 115200", [this] {
         // Taken as it stands, 11520 would be below the minimum of 57600. The caller gets in
         // because the logon counts it as 115200, which is also the speed in the log line.
         info_.Speed = 11520;
         config_.MinLogonSpeed = 57600;
       }, "ann caller\rsecret\r", "on-line at 115200 BPS", "", true},
      {"local passes every speed", [this] {
         Local();
         config_.MinLogonSpeed = 9600;
       }, "ann caller\rsecret\r", "", "", true},
      {"sysop name from outside", [this] { AddUser("Sam Sysop", "boss"); },
       "sam sysop\r", "", "P33", false},
      {"sysop name from outside allowed", [this] {
         AddUser("Sam Sysop", "boss");
         // Sam Sysop is the SysopName of the fixture's configuration. Without this switch the row
         // above is refused right after the name, before any password is asked; with it the
         // password is asked as for other users.
         config_.AllowRemoteSysop = true;
       }, "sam sysop\rboss\r", "Sam Sysop on-line", "", true},
      {"no password attempts at all", [this] { config_.PasswordTries = 0; },
       "ann caller\r", "Exceeded maximum password attempts, user disconnected", "P35", false},
      {"one attempt, wrong", [this] { config_.PasswordTries = 1; },
       "ann caller\rwrong\r", "Exceeded maximum password attempts", "P35", false},
      {"three attempts, right at the third", nullptr, "ann caller\rwrong\rbad\rsecret\r", "incorrect password",
       "P34", true},
      {"name;password, the typed one wrong, then right", nullptr, "ann caller;nope\rsecret\r",
       "incorrect password", "P34", true},
      {"security 0 after a correct password", [this] {
         // Ann Caller is the only user, so her record is number 0. It is read, changed and written
         // back whole to keep her password and other fields. The keys hold the right password, so
         // the refusal comes from the level alone.
         UsersRecord u;
         ReadUser(0, u, false);
         u.Security = 0;
         WriteUser(0, u);
       }, "ann caller\rsecret\r", "User disconnected after lockout message", "P37", false},
      {"locked out with its display file", [this] {
         UsersRecord u;
         ReadUser(0, u, false);
         u.Security = 0;
         WriteUser(0, u);
         // With this file in the text directory the caller sees its text. The row before has no
         // such file and expects prompt 37.
         dir_.write("txt/LOCKOUT.ASC", "You are locked out.\r\n");
       }, "ann caller\rsecret\r", "User disconnected after lockout message", "You are locked out.", false},
      {"one word name refused", [this] { config_.BlankLoginThreshold = 2; },
       "Bob\r\r", "Blank login threshold exceeded", "P227", false},
      {"blank login threshold 3", [this] { config_.BlankLoginThreshold = 3; },
       "\r\r\r", "Blank login threshold exceeded, exiting.", "", false},
      {"two blank names below threshold 3", [this] { config_.BlankLoginThreshold = 3; },
       "\r\rann caller\rsecret\r", "Ann Caller on-line", "", true},
      // An IEMSI packet, even one refused for its check value, counts as the
      // first answer of a new count: the blank line that ends it is allowed.
      {"an IEMSI packet starts the blank count again", [this] { config_.BlankLoginThreshold = 3; },
       "\r\r" + BadCrc(IciPacket({"Ann Caller", "", "", "", "", "", "", "ANSI", "", "", "", "Term", ""})) +
           "ann caller\rsecret\r",
       "Ann Caller on-line", "", true},
      {"already on line at another node", [this] {
         config_.CheckMultiLogon = true;
         OnLineTwo("Ann Caller");
       }, "ann caller\rsecret\r", "Attempted to log on to multiple lines", "P3", false},
      {"a guest may be on two nodes", [this] {
         config_.CheckMultiLogon = true;
         UsersRecord u;
         ReadUser(0, u, false);
         // The setup differs from the refused row above only in this bit, so the pass is owed to
         // the guest flag.
         SetBit(u.Attribute2, kUserAttr2Guest);
         WriteUser(0, u);
         OnLineTwo("Ann Caller");
       }, "ann caller\rsecret\r", "", "", true},
      {"an account without a password, from outside", [this] {
         UsersRecord u;
         ReadUser(0, u, false);
         // A PasswordCrc of -1 marks an account without a password. From outside such a caller is
         // refused after the name; at the console, two rows down, the name alone is enough.
         u.PasswordCrc = -1;
         WriteUser(0, u);
       }, "ann caller\r", "account Ann Caller has no password", "the sysop must set one", false},
      {"an account without a password, at the console", [this] {
         Local();
         UsersRecord u;
         ReadUser(0, u, false);
         u.PasswordCrc = -1;
         WriteUser(0, u);
       }, "ann caller\r", "Ann Caller on-line", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh comes first because it sets the configuration back, then the user, then the row's own
    // setup, which relies on both.
    Fresh();
    AddUser("Ann Caller", "secret");
    if (c.setup) c.setup();
    // Rows that call Local() have no line, so their keys must go to the console; keys typed on the
    // fake line would never be read.
    if (ComPortObj == nullptr) {
      // At the console the keys come from the sysop.
      TypeLocal(c.keys);
    } else {
      Type(c.keys);
    }
    bool accepted = LogonUser();
    std::string screen = Sent();
    // The 25 rows of the node's own screen are added to what went over the line, so a row's text
    // is found for console logons too.
    for (int row = 1; row <= 25; ++row) screen += "\n" + ScreenRow(row);
    EXPECT_EQ(accepted, c.accepted) << Log() << screen;
    EXPECT_EQ(SessionEnded, !c.accepted);
    if (*c.log) {
      EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
    }
    if (*c.screen) {
      EXPECT_NE(screen.find(c.screen), std::string::npos) << screen;
    }
    // Checked for every row, whatever its outcome: the stored password is typed in most of them
    // and must show up neither in the log nor on a screen.
    EXPECT_EQ(Log().find("secret"), std::string::npos);
    EXPECT_EQ(screen.find("secret"), std::string::npos);
  }
}

TEST_F(LogonTest, EventCutsTheTimeAndWarns) {
  AddUser("Ann Caller", "secret");
  // The next event in 15 minutes (as -T gives it): 60 minutes become 15.
  EventTimeGiven = true;
  MinutesToEvent = 15;
  // The third Enter is for the warning about the event. The logon without an event further down
  // does without it.
  ASSERT_TRUE(Logon("ann caller\rsecret\r\r"));
  EXPECT_EQ(info_.MinutesLeft.get(), 15);
  // The user has 60 minutes and the event leaves 15, so 45 are cut.
  EXPECT_EQ(EventMinutesCut, 45);
  EXPECT_NE(Log().find(", time adjusted downwards"), std::string::npos) << Log();
  EXPECT_NE(Sent().find("P38 15 P40"), std::string::npos);

  // A new level later in the call (a questionnaire's SETSECURITY) cuts its
  // longer day too; the end of the call gives back both cuts, so the user
  // is charged only what he used.
  LimitsHooks.CutTimeForEvent = CutTimeForEvent;
  // Level 100 has 600 minutes a day. The 45 already cut count as elapsed, which leaves 555, and
  // the hook cuts another 540 to come back to 15.
  SetUserLimits(100);
  LimitsHooks.CutTimeForEvent = nullptr;
  EXPECT_EQ(info_.MinutesLeft.get(), 15);
  // Both cuts are booked as elapsed time, 45 + 540 = 585, and EventMinutesCut holds the same sum.
  // The difference is the time really used, here 0.
  EXPECT_EQ(info_.UserInfo.Elapsed.get() - EventMinutesCut, 0);

  // No event: the time is not cut and nothing is shown.
  Fresh();
  AddUser("Ann Caller", "secret");
  ASSERT_TRUE(Logon("ann caller\rsecret\r"));
  EXPECT_EQ(info_.MinutesLeft.get(), 60);
  EXPECT_EQ(EventMinutesCut, 0);
  EXPECT_EQ(Log().find("time adjusted"), std::string::npos);
}

TEST_F(LogonTest, LocalSysopLogonTakesTheNameAndEnterAtThePasswordAsksIt) {
  Local();
  config_.LocalSysopLogon = true;
  AddUser("Sam Sysop", "boss");
  AddUser("Ann Caller", "secret");
  // The first Enter is an empty answer to the sysop's password, which makes the logon ask for a
  // name. The rest is Ann's ordinary logon.
  TypeLocal("\rann caller\rsecret\r");
  ASSERT_TRUE(LogonUser());
  EXPECT_EQ(info_.UserInfo.Name.get(), "Ann Caller");
}

TEST_F(LogonTest, IemsiLogonTakesNameAndPasswordFromThePacket) {
  AddUser("Ann Caller", "secret");
  // The packet is the answer to the name question. The name is its first field and the password
  // its sixth, given in capitals although the account was made with "secret", so the case of a
  // password does not count.
  ASSERT_TRUE(Logon(IciPacket({"Ann Caller", "", "", "", "", "SECRET", "", "ANSI", "", "", "", "TermProg", ""})));
  EXPECT_EQ(info_.UserInfo.Name.get(), "Ann Caller");
  EXPECT_TRUE(info_.IemsiSession.get());
  EXPECT_NE(Sent().find("**EMSI_IRQ8E08\r"), std::string::npos);
  EXPECT_NE(Sent().find("**EMSI_ISI"), std::string::npos);
  EXPECT_NE(Log().find("Established interactive EMSI session"), std::string::npos);
}

// No user record is added and no key typed: the relogon works from the user already in the session
// record and only sets up limits and the who-is-online entry around it.
TEST_F(LogonTest, RelogonOpensTheLanguageAndShowsTheUser) {
  info_.UserInfo.Name = "Ann Caller";
  info_.UserInfo.Security = 100;
  info_.UserInfo.UserLanguage = 0;
  PrepareRelogon();
  EXPECT_EQ(LimitsInfo->DailyMinutes.get(), 600);
  UseronRecord r;
  ASSERT_TRUE(ReadUseronRecord(1, r));
  EXPECT_EQ(r.Name.get(), "Ann Caller");
}

TEST_F(LogonTest, MenuTypesReachTheUserScreens) {
  // The command table is global, so it is emptied before the test and again at its end.
  ResetMenuCommands();
  RegisterUserMenuCommands();
  // The plus sign turns the uint8_t into an int, so a failure prints the type as a number and not
  // as a character.
  for (uint8_t type : {13, 17, 51, 52, 54, 57, 58, 60, 64, 67, 72, 74}) EXPECT_TRUE(HasMenuCommand(type)) << +type;
  SetPrompts({{168, "Who is on"}});
  info_.UserInfo.Name = "Ann Caller";
  // No logon runs here, so the test marks the user as accepted itself before it writes the
  // who-is-online record.
  SetUseronLogonAccepted(true);
  UpdateUseron("", 0);
  bool changed = false;
  Type("\r");
  ExecuteMenuCommand(52, "", "", changed);
  EXPECT_NE(Sent().find("Who is on Test Board"), std::string::npos);
  EXPECT_NE(Sent().find("Ann Caller"), std::string::npos);
  Type("3");
  ExecuteMenuCommand(64, "", "", changed);
  EXPECT_EQ(info_.UserInfo.DateFormat, 3);
  ResetMenuCommands();
}

// No typed or stored password reaches the log, the who-is-online file,
// exitinfo.bbs or the caller's or the sysop's screen.
TEST_F(LogonTest, PasswordsAppearNowhere) {
  // Every wrong or new password below starts with this word, so one search finds any of them.
  const std::string token = "TOKEN";
  auto everywhere = [&] {
    std::string all = Log() + Sent();
    for (int row = 1; row <= 25; ++row) all += ScreenRow(row);
    for (const char* f : {"sys/useron.bbs", "sys/exitinfo.bbs", "exitinfo.bbs"})
      if (dir_.exists(f)) all += dir_.read(f);
    return all;
  };
  AddUser("Ann Caller", "secret");
  // "name;password" with a wrong one, another wrong one, then the right one.
  ASSERT_TRUE(Logon("ann caller;token1x\rtoken2x\rsecret\r"));
  EXPECT_NE(Log().find("incorrect password"), std::string::npos) << "logged as such, without the answer";
  // A password change to a new one and back.
  Type("secret\rtoken3new\rtoken3new\r\r");
  ChangePassword(false, false);
  // Shows that the change really took place. Otherwise the searches below would prove nothing
  // about the new password.
  EXPECT_TRUE(CheckUserPassword(info_.UserInfo, "TOKEN3NEW"));
  // The user, the who-is-online record and exitinfo.bbs are written now, while the new password is
  // in force, so that the files searched are those that could hold it.
  SaveCurrentUser();
  UpdateUseron("", 0);
  WriteExitinfo();
  std::string all = everywhere();
  // Everything is put in capitals, since a password could appear in either case. The cast to
  // unsigned char is needed because toupper is undefined for negative values.
  for (auto& c : all) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // The text after the assertion is built only when it fails, that is, when there is a hit: up to
  // 80 characters before it, 160 in all. Without a hit substr would throw.
  EXPECT_EQ(all.find(token), std::string::npos) << all.substr(all.find(token) > 80 ? all.find(token) - 80 : 0, 160);
  EXPECT_EQ(all.find("SECRET"), std::string::npos);

  // A caller whose IEMSI packet carries the password.
  Fresh();
  AddUser("Ann Caller", "token4pw");
  ASSERT_TRUE(Logon(IciPacket({"Ann Caller", "", "", "", "", "token4pw", "", "ANSI", "", "", "", "Term", ""})));
  UpdateUseron("", 0);
  WriteExitinfo();
  all = Log();
  for (int row = 1; row <= 25; ++row) all += ScreenRow(row);
  for (const char* f : {"sys/useron.bbs", "sys/exitinfo.bbs", "exitinfo.bbs"})
    if (dir_.exists(f)) all += dir_.read(f);
  // The caller's own packet went out to the node, not back: what the node
  // sent is checked apart from it.
  all += Sent();
  for (auto& c : all) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(all.find(token), std::string::npos);
}

}  // namespace
}  // namespace korvix
