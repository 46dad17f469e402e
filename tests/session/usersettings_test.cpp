#include "session/usersettings.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/crc.h"
#include "tests/session/logon_fixture.h"

namespace korvix {
namespace {

class SettingsTest : public test::LogonFixture {
 protected:
  void SetUp() override {
    LogonFixture::SetUp();
    InitNewUser(info_.UserInfo);
    info_.UserInfo.Name = "Ann Caller";
    info_.UserInfo.DateFormat = 1;
    SetUserPassword(info_.UserInfo, "OLDPASS");
  }
  void TearDown() override {
    GuestUser = false;
    LogonFixture::TearDown();
  }
  // Control files are found in the system path.
  void Ctl(const char* name, const std::string& text) { dir_.write(std::string("sys/") + name, text); }
};

TEST_F(SettingsTest, HandleAvailability) {
  AddUser("Bob Builder", "x");
  Ctl("handles.ctl", "NASTY\n");
  struct {
    const char* handle;
    bool ok;
  } cases[] = {
      {"Speedy", true},  {"sysop", false},      {" SySoP ", false}, {"bob builder", false},
      {"nasty", false}, {"Nast", false}, {"Mr Nasty Guy", true}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHandleAvailable(c.handle), c.ok) << c.handle;

  // The caller's own name is accepted although a user (he) has it; a taken
  // handle asks again.
  AddUser("Ann Caller", "x");
  Type("Bob Builder\rann caller\r");
  AskHandle();
  EXPECT_EQ(info_.UserInfo.Handle.get(), "ann caller");
  Type("\r");
  AskHandle();
  EXPECT_EQ(info_.UserInfo.Handle.get(), "Ann Caller") << "an empty answer is the name";
}

TEST_F(SettingsTest, DatesByEntryClass) {
  struct {
    const char* text;
    int cls;
    bool birth;
    bool valid;
    int month, day, year;
  } cases[] = {
      {"12-31-70", 2, false, true, 12, 31, 70},
      {"31-12-70", 1, false, true, 12, 31, 70},
      {"12-31-70", 1, false, false, 0, 0, 0},  // month 31
      {"70-12-31", 3, false, true, 12, 31, 70},
      {"31-12-1970", 5, false, true, 12, 31, 70},
      {"12-31-1970", 6, false, true, 12, 31, 70},
      {"1970-12-31", 7, false, true, 12, 31, 70},
      {"1970-12-3", 7, false, false, 0, 0, 0},  // class 7 needs 10 characters
      {"12-32-70", 2, false, false, 0, 0, 0},
      {"00-10-70", 2, false, false, 0, 0, 0},
      {"ab-cd-ef", 2, false, false, 0, 0, 0},
      {"", 2, false, false, 0, 0, 0},
      {"02-14-85", 2, true, true, 2, 14, 85},
  };
  for (const auto& c : cases) {
    int y = 0, d = 0, m = 0;
    bool ok = ParseDate(c.text, c.cls, c.birth, y, d, m);
    EXPECT_EQ(ok, c.valid) << c.text << " class " << c.cls;
    if (ok && c.valid) {
      EXPECT_EQ(m, c.month);
      EXPECT_EQ(d, c.day);
      EXPECT_EQ(y, c.year);
    }
  }
  EXPECT_EQ(DateEntryClass(8), 5);
  EXPECT_EQ(DateEntryClass(4), 1);
  EXPECT_EQ(DateEntryClass(0), 1);
}

TEST_F(SettingsTest, BirthDatesInTheFutureOrPastALifetimeAreRefused) {
  int y, d, m;
  clock_->SetLocal(2005, 6, 1, 12, 0, 0);
  EXPECT_FALSE(ParseDate("01-01-08", 2, true, y, d, m)) << "2008 lies ahead";
  EXPECT_TRUE(ParseDate("05-31-05", 2, true, y, d, m));
  EXPECT_FALSE(ParseDate("06-02-05", 2, true, y, d, m));
  clock_->SetLocal(2035, 6, 1, 12, 0, 0);
  EXPECT_FALSE(ParseDate("01-01-11", 2, true, y, d, m)) << "1911 is more than 120 years back";
  EXPECT_TRUE(ParseDate("01-01-20", 2, true, y, d, m));
  EXPECT_TRUE(ParseDate("01-01-11", 2, false, y, d, m)) << "other dates have no year rule";
}

TEST_F(SettingsTest, InputDateStoresMonthDayYearWithDashes) {
  info_.UserInfo.DateFormat = 2;
  ShortString date;
  Type("12/31/70\r");
  InputDate(date, 8, false, "Date ", false, false);
  EXPECT_EQ(date, "12-31-70");

  // Format 1: the same text is asked again until a valid one comes.
  info_.UserInfo.DateFormat = 1;
  Type("12/31/70\r31/12/70\r");
  InputDate(date, 8, false, "Date ", false, false);
  EXPECT_EQ(date, "12-31-70");
  EXPECT_NE(Sent().find("P498"), std::string::npos);

  // Empty is allowed where asked, but never for a birth date.
  Type("\r");
  InputDate(date, 8, false, "Date ", false, true);
  EXPECT_EQ(date, "");
  Type("\r05-05-80\r");
  InputDate(date, 8, false, "Born ", true, true);
  EXPECT_EQ(date, "05-05-80");
  EXPECT_NE(Sent().find("P23"), std::string::npos);
}

TEST_F(SettingsTest, NewPasswordRefusals) {
  config_.CheckPwdTrash = true;
  config_.MinPasswordLength = 4;
  Ctl("pwdtrash.ctl", "SECRET\n");
  struct {
    const char* pw;
    uint16_t refusal;
  } cases[] = {
      {"SECRET", 113}, {"ECRE", 113}, {"TOPSECRETS", 0}, {"ANN CALLER", 113}, {"ANN", 113},
      {"CALLER", 113}, {"ABC", 48},         {"", 48},            {"OLDPASS", 47},
      {"GOODONE", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckNewPassword(c.pw), c.refusal) << c.pw;
  // With no minimum an empty password is still never taken.
  config_.MinPasswordLength = 0;
  config_.CheckPwdTrash = false;
  EXPECT_EQ(CheckNewPassword(""), 48);
}

TEST_F(SettingsTest, ChangePasswordFlows) {
  config_.MinPasswordLength = 4;
  const int32_t old = info_.UserInfo.PasswordCrc.get();

  // A wrong current password changes nothing.
  Type("WRONG\r\r");
  ChangePassword(false, false);
  EXPECT_EQ(info_.UserInfo.PasswordCrc.get(), old);

  // A caller who is neither new nor forced gives up after a refusal or a
  // mismatch.
  Type("oldpass\rab\r\r");
  ChangePassword(false, false);
  EXPECT_EQ(info_.UserInfo.PasswordCrc.get(), old);
  Type("oldpass\rnewpass\rnewpasz\r\r");
  ChangePassword(false, false);
  EXPECT_EQ(info_.UserInfo.PasswordCrc.get(), old);

  // A new user is asked again; the stored value is the key of the trimmed,
  // upper-cased password, and the readable field stays empty.
  Type("ab\r  \r  Fresh1  \rFRESH1\r");
  ChangePassword(true, false);
  EXPECT_EQ(static_cast<uint32_t>(info_.UserInfo.PasswordCrc.get()), UpCaseCrc32("FRESH1"));
  EXPECT_TRUE(info_.UserInfo.PasswordText.empty());
  EXPECT_TRUE(CheckUserPassword(info_.UserInfo, "fresh1"));

  // Forced: a refused password asks again instead of ending.
  Type("FRESH1\rsecond\rsecond\r");
  ChangePassword(false, true);
  EXPECT_TRUE(CheckUserPassword(info_.UserInfo, "SECOND"));

  // A guest cannot change it.
  GuestUser = true;
  Type("\r");
  ChangePassword(false, true);
  EXPECT_TRUE(CheckUserPassword(info_.UserInfo, "SECOND"));
  EXPECT_NE(Sent().find("P642"), std::string::npos);
  // No typed password was ever echoed.
  for (const char* pw : {"Fresh1", "FRESH1", "newpass", "second", "oldpass"})
    EXPECT_EQ(Sent().find(pw), std::string::npos) << pw;
}

TEST_F(SettingsTest, PhoneDateFormatSexAndForwarding) {
  SetPrompts({{654, "MF Male or female? \xff"}});
  ShortString phone;
  // "12" has too few digits; the confirmation "no" asks again.
  Type("12-\r555-1234\rN555-9876\rY");
  AskPhoneNumber(phone, 15, 18);
  EXPECT_EQ(phone, "555-9876");
  EXPECT_FALSE(IsPhoneNumberValid("1-2"));
  EXPECT_TRUE(IsPhoneNumberValid("1-2-3"));

  Type("\r");
  SelectDateFormat();
  EXPECT_EQ(info_.UserInfo.DateFormat, 1);
  Type("6\r");
  SelectDateFormat();
  EXPECT_EQ(info_.UserInfo.DateFormat, 6);

  Type("xf");
  AskSex();
  EXPECT_EQ(info_.UserInfo.Sex, 2);

  AddUser("Bob Builder", "x");
  Type("nobody here\rbob builder\r\r");
  AskForwardTo("");
  EXPECT_EQ(info_.UserInfo.ForwardTo.get(), "Bob Builder");
  Type("\r");
  AskForwardTo("");  // on: switched off without asking
  EXPECT_TRUE(info_.UserInfo.ForwardTo.empty());
}

}  // namespace
}  // namespace korvix
