/*
 * Drives the logon of an unknown caller from typed keys to the record in msg/users.bbs. Most tests
 * queue the answers first and then call LogonUser, which takes them question by question, so their
 * order must follow the questions the settings switch on. The outcome is read back from the user
 * file, the log and what the caller was sent. The phone check, the IEMSI questions and the append
 * by two processes are called directly, with the caller's data placed in info_ beforehand.
 */
#include "session/newuser.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/datafile_records.h"
#include "foundation/exitinfo.h"
#include "session/iemsi.h"
#include "session/logon.h"
#include "tests/session/logon_fixture.h"

namespace korvix {
namespace {

class NewUserTest : public test::LogonFixture {
 protected:
  void SetUp() override {
    LogonFixture::SetUp();
    PrepareLogonFiles({{10, 60}});
    config_.DefaultLanguage = 0;
    config_.DefaultDateFormat = 2;
    config_.MinPasswordLength = 4;
    InitExitinfoRecord(info_);
    info_.Speed = 38400;
    // No texts are given; the tests look for a prompt as P and its number, such as P7 or P8.
    SetPrompts({});
  }
  int32_t Users() {
    return dir_.exists("msg/users.bbs") ? static_cast<int32_t>(dir_.read("msg/users.bbs").size() / sizeof(UsersRecord))
                                        : 0;
  }
  // What a new caller types with the switches of this fixture: the name,
  // yes to "is this your name", Enter at the screen length, the city, the
  // password twice, yes to "is all this right".
  static std::string Answers(const std::string& name, const std::string& pw = "newpass") {
    // A yes or no takes one key without Enter, so the Enter after the first Y already answers the
    // screen length.
    return name + "\rY\rSpringfield\r" + pw + "\r" + pw + "\rY";
  }
};

TEST_F(NewUserTest, NewCallerIsAppendedAndAccepted) {
  Type(Answers("New Person"));
  ASSERT_TRUE(LogonUser()) << Log() << Sent();
  EXPECT_EQ(Users(), 1);
  UsersRecord u;
  ASSERT_TRUE(ReadUser(0, u, false));
  EXPECT_EQ(u.Name.get(), "New Person");
  EXPECT_EQ(u.Location.get(), "Springfield");
  EXPECT_EQ(u.Handle.get(), "New Person");
  EXPECT_EQ(u.ScreenLength.get(), 24);
  // Typed as newpass but checked in capitals: the check must not depend on case.
  EXPECT_TRUE(CheckUserPassword(u, "NEWPASS"));
  EXPECT_TRUE(u.PasswordText.empty());
  EXPECT_EQ(info_.UserRecNo.get(), 0);
  EXPECT_NE(Log().find("Name not in user file"), std::string::npos);
  EXPECT_NE(Log().find("Completed new-user procedure"), std::string::npos);
  EXPECT_EQ(Sent().find("newpass"), std::string::npos);
}

TEST_F(NewUserTest, RefusedNamesAndClosedSystems) {
  struct {
    const char* name;
    const char* ctl;       // trashcan.ctl
    uint16_t newSecurity;
    const char* screen;
    const char* log;
  } cases[] = {
      {"Bad Word", "BAD WORD\n", 10, "P8", "Name entered is unacceptable, Trashcan message given"},
      {"Any Body", "", 0, "P7", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a session that has not ended, so the fixture is taken down and set up by
    // hand. The directories are removed in between so that no user file or trashcan.ctl carries
    // over.
    TearDown();
    std::filesystem::remove_all(dir_.path() + "/sys");
    std::filesystem::remove_all(dir_.path() + "/msg");
    SetUp();
    dir_.write("sys/trashcan.ctl", c.ctl);
    config_.NewSecurity = c.newSecurity;
    Type(std::string(c.name) + "\rY");
    EXPECT_FALSE(LogonUser());
    EXPECT_TRUE(SessionEnded);
    EXPECT_NE(Sent().find(c.screen), std::string::npos) << Sent();
    if (*c.log) {
      EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
    }
    EXPECT_EQ(Users(), 0);
  }
}

TEST_F(NewUserTest, AnswerNoToTheNameAsksTheNameAgain) {
  config_.AllowOneWordNames = true;
  Type("Typo\rN" + Answers("Bob"));
  ASSERT_TRUE(LogonUser()) << Log() << Sent();
  UsersRecord u;
  ASSERT_TRUE(ReadUser(0, u, false));
  EXPECT_EQ(u.Name.get(), "Bob");
}

// The second round begins at the confirmation of the name: after the N come Y, Enter, Gotham and
// the new password, with no name typed again.
TEST_F(NewUserTest, AnswerNoToTheSummaryAsksEverythingAgain) {
  // No to prompt 27 ("is all this right"): the questions come again, from
  // the name, and only the second answers are kept.
  Type(Answers("New Person").substr(0, Answers("New Person").size() - 1) + "N" + "Y\rGotham\rsecond\rsecond\rY");
  ASSERT_TRUE(LogonUser()) << Log() << Sent();
  EXPECT_EQ(Users(), 1);
  UsersRecord u;
  ASSERT_TRUE(ReadUser(0, u, false));
  EXPECT_EQ(u.Name.get(), "New Person");
  EXPECT_EQ(u.Location.get(), "Gotham");
  EXPECT_TRUE(CheckUserPassword(u, "SECOND"));
  const std::string sent = Sent();
  // The first and last hit differ only if the text occurs at least twice; a missing text gives
  // npos for both and fails too.
  EXPECT_NE(sent.find("P5New Person."), sent.rfind("P5New Person.")) << "the name shown twice";
}

TEST_F(NewUserTest, CallDroppedInThePasswordStepAppendsNothing) {
  // The caller answers up to the password and hangs up there.
  Type("New Person\rY\rSpringfield\rnew");
  caller_.carrier = true;
  // Ends the session once the typed keys are used up and the clock is past 5000 ms, while the
  // password still waits for its Enter.
  Hooks.CheckSession = [this] {
    if (caller_.pendingIn() == 0 && clock_->MonotonicMs() > 5000) SessionEnded = true;
    return !SessionEnded;
  };
  EXPECT_FALSE(LogonUser());
  EXPECT_EQ(Users(), 0);
  EXPECT_EQ(Log().find("Completed new-user procedure"), std::string::npos);
}

TEST_F(NewUserTest, TerminalQuestionsAndIemsiTerminals) {
  // With 2 the caller is asked: the Y and N after the name's Y answer ANSI and AVATAR in that
  // order.
  config_.NewAnsi = 2;
  config_.NewAvatar = 2;
  // ANSI yes, AVATAR no.
  Type("New Person\rY" "YN" "\rSpringfield\rnewpass\rnewpass\rY");
  ASSERT_TRUE(LogonUser()) << Sent();
  UsersRecord u;
  ASSERT_TRUE(ReadUser(0, u, false));
  EXPECT_TRUE(ReadBit(u.Attribute, kUserAttrAnsi));
  EXPECT_FALSE(ReadBit(u.Attribute2, kUserAttr2Avatar));

  // An IEMSI terminal with AVT0 gets both, and its packet answers the rest.
  config_.IemsiSkipsQuestions = true;
  info_.IemsiSession = true;
  static EmsiUserRecord emsi;
  // Static because Emsi_User still points at the record after the test has returned.
  emsi.Clear();
  emsi.Fields[kEmsiName] = "Iemsi Caller";
  emsi.Fields[kEmsiLocation] = "Packet Town";
  emsi.Fields[kEmsiTerminal] = "AVT0,VT100";
  emsi.Fields[kEmsiPassword] = "";
  Emsi_User = &emsi;
  info_.UserInfo.Name = "Iemsi Caller";
  // Yes to the name, then the password is asked because the packet had none.
  Type("Y\remsipass\remsipass\r");
  size_t mark = Sent().size();
  ASSERT_EQ(AskNewUserDetails(), kNewUserAnswered) << Sent().substr(mark);
  EXPECT_TRUE(ReadBit(info_.UserInfo.Attribute, kUserAttrAnsi));
  // The first caller answered N to AVATAR, so this bit has to come from AVT0 in the packet.
  EXPECT_TRUE(ReadBit(info_.UserInfo.Attribute2, kUserAttr2Avatar));
  EXPECT_TRUE(AnsiOn && AvatarOn);
  EXPECT_EQ(info_.UserInfo.Location.get(), "Packet Town");
  EXPECT_TRUE(CheckUserPassword(info_.UserInfo, "EMSIPASS"));
}

TEST_F(NewUserTest, DuplicateAndListedPhonesWarnTheSysop) {
  config_.CheckPhoneNumbers = true;
  for (const char* n : {"Ann One", "Bob Two"}) {
    AddUser(n, "x");
  }
  for (int rec : {0, 1}) {
    UsersRecord u;
    ReadUser(rec, u, false);
    u.HomePhone = "555-1234";
    WriteUser(rec, u);
  }
  dir_.write("sys/phonenum.ctl", "555-1234\n");
  info_.UserInfo.HomePhone = "555-1234";
  CheckPhoneNumber();
  std::string log = Log();
  EXPECT_NE(log.find("Entered an unacceptable Home/Voice phone number"), std::string::npos);
  // The search must not stop at the first match: records 0 and 1 share the number, and both names
  // are logged.
  EXPECT_NE(log.find("Entered the same Home/Voice phone number as Ann One"), std::string::npos);
  EXPECT_NE(log.find("Entered the same Home/Voice phone number as Bob Two"), std::string::npos);
}

TEST_F(NewUserTest, TwoNodesRegisteringAtOnceGetTwoRecords) {
  // Two node processes append their new users at the same moment.
  std::string sys = dir_.path();
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    if (kids[k] == 0) {
      for (int i = 0; i < 20; ++i) {
        InitNewUser(info_.UserInfo);
        info_.UserInfo.Name = ("Node" + std::to_string(k) + " User" + std::to_string(i)).c_str();
        if (AppendUser() < 0) _exit(1);
      }
      // _exit ends the child without running the fixture's destructors or the remaining tests,
      // which belong to the parent.
      _exit(0);
    }
  }
  for (pid_t p : kids) {
    int st = 0;
    waitpid(p, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  // Two nodes with 20 appends each: a record overwritten by the other node would lower the count
  // or leave a name the search below cannot find.
  EXPECT_EQ(Users(), 40);
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 20; ++i) {
      std::string n = "Node" + std::to_string(k) + " User" + std::to_string(i);
      EXPECT_GE(SearchUser(n.c_str()), 0) << n;
    }
}

}  // namespace
}  // namespace korvix
