// Ctrl-F user codes: the values shown, storing, and which values are written
// literally.
#include <gtest/gtest.h>

#include <string>

#include "terminal/usercodes.h"
#include "tests/terminal/caller_fixture.h"

namespace korvix::test {
namespace {

// Seeds one caller whose fields hold mostly distinct values, so a code that reads the wrong field
// shows up as a wrong text. Each test starts from these values and changes only what it is about.
// The numbered prompts stand in for the language texts that some codes answer with.
class UserCodesTest : public CallerFixture {
 protected:
  void SetUp() override {
    CallerFixture::SetUp();
    SetPrompts({{117, "On"}, {118, "Off"}, {489, "nobody"}, {684, "unlimited"}, {652, "Male"}});
    UsersRecord& u = info_.UserInfo;
    u.Name = "Jean Luc Picard";
    u.Location = "La Barre";
    u.Handle = "Locutus";
    u.Address[1] = "Chateau Picard";
    u.Organization = "Starfleet";
    u.Comment = "captain";
    u.DataPhone = "555-1701";
    // 5 sets bits 0 and 2. The flags are shown from bit 0 on the left, so code H gives "X-X-----".
    u.Flags[0] = 5;
    u.Attribute = 1 << kUserAttrAnsi;
    u.Attribute3 = 0;
    // Code L takes two amounts off the credit: 100 here, less the 30 pending and the 20 charged
    // below, leaves 50.
    u.Credit = 100;
    u.Pending = 30;
    u.Security = 250;
    // More than 16 bits can hold, so code P fails if the call count is narrowed on its way to
    // text.
    u.NoCalls = 70000;
    u.TodayK = 120;
    u.Elapsed = 15;
    u.ScreenLength = 24;
    u.Sex = 1;
    u.HighMsgRead = 77;
    u.DateFormat = 2;
    u.LastDate = "12-01-26";
    u.MsgGroup = 4;
    info_.MinutesLeft = 33;
    limits_.DailyMinutes = 60;
    limits_.FileRatio = 10;
    UserKbLimit = 500;
    NetmailChargedThisCall = 20;
  }
  void TearDown() override {
    // The charge is a global, not part of the fixture's records, so it would carry over into the
    // next test's credit.
    NetmailChargedThisCall = 0;
    CallerFixture::TearDown();
  }
  // Asks for the text of a code without storing anything. The number flag is copied out only when
  // wanted, while a null trust pointer goes on to GetUserCodeText as it is.
  std::string Value(uint8_t code, bool* isNumber = nullptr, Trust* trust = nullptr) {
    bool num = false;
    ShortString s;
    GetUserCodeText(code, num, s, trust);
    if (isNumber) *isNumber = num;
    return s.str();
  }
};

TEST_F(UserCodesTest, ValuesShown) {
  struct Case {
    uint8_t code;
    std::string value;
    bool number;
  };
  const Case cases[] = {
      {'A', "Jean Luc Picard", false}, {'a', "Jean Luc Picard", false},  // either case
      {'B', "La Barre", false},        {'W', "Jean", false},
      {'3', "Locutus", false},         {'%', "Chateau Picard", false},
      {'~', "Starfleet", false},       {']', "captain", false},
      {'D', "555-1701", false},        {'H', "X-X-----", false},
      {'X', "On", false},              {'Y', "Off", false},
      {'-', "On", false},              // selected-mail-only shown inverted
      {'=', "Off", false},             {'>', "nobody", false},
      {'L', "50", true},               // credit - pending - charged this call
      {'N', "77", true},               {'O', "250", true},
      {'P', "70000", true},            {'U', "15", true},
      {'V', "24", true},               {'+', "4", true},
      {'[', "380", true},              {'^', "60", true},
      {'_', "33", true},               {'9', "10", true},
      {'F', "12-01-26", false},        {'\'', "Male", false},
      {'C', "", false},                {'c', "", false},  // not in the table
      {'@', "", false},
  };
  for (const Case& c : cases) {
    bool num = false;
    EXPECT_EQ(Value(c.code, &num), c.value) << c.code;
    EXPECT_EQ(num, c.number) << c.code;
  }
}

// The hook fills in 912 and returns true, which must beat the 77 held in HighMsgRead.
TEST_F(UserCodesTest, TheLastReadPointerOfTheAreaWinsWhenTheAreaKeepsOne) {
  Hooks.LastReadMsg = [](int32_t& n) {
    n = 912;
    return true;
  };
  EXPECT_EQ(Value('N'), "912");
}

// A limit of 32767 stands for unlimited, and code [ must notice it before taking off the 120
// already used.
TEST_F(UserCodesTest, UnlimitedLimitsShowTheUnlimitedText) {
  limits_.DailyMinutes = 32767;
  UserKbLimit = 32767;
  EXPECT_EQ(Value('^'), "unlimited");
  EXPECT_EQ(Value('_'), "unlimited");
  EXPECT_EQ(Value('['), "unlimited");
  // Storing shows the number.
  bool num = false;
  ShortString s;
  // Here the subtraction does take place: 32767 less the 7 just stored is 32760.
  ProcessUserCode('[', num, "7", s, true);
  EXPECT_EQ(s.str(), "32760");
  EXPECT_EQ(info_.UserInfo.TodayK.get(), 7);
}

// The cases run in order on the same record, so some rely on the one before: "maybe" expects the
// "On" that the first case left. Keep the order when adding cases.
TEST_F(UserCodesTest, Storing) {
  UsersRecord& u = info_.UserInfo;
  struct Case {
    uint8_t code;
    const char* value;
    std::string shown;
  };
  const Case cases[] = {
      {'Y', "  on ", "On"},    // any case, blanks around
      {'Y', "maybe", "On"},    // any other word changes nothing
      {'Y', "OFF", "Off"},
      {'-', "on", "Off"},      // stored as the bit, shown inverted
      {'O', "42", "42"},
      {'V', "70000", "4464"},  // the low two bytes of the number
      {'P', "123456", "123456"},
      {'B', "Paris", "Paris"},
      {'B', "A place whose name is far too long", "A place whose name is far"},  // cut to 25
      {'H', "\xff", "XXXXXXXX"},  // a flag set takes the first byte of the text
      {'_', "12", "12"},
      {'W', "Jim", "Jean"},    // shown only
  };
  // The closing true makes ProcessUserCode store the value, and s comes back with the text as
  // shown afterwards. For V, 70000 less 65536 gives 4464.
  for (const Case& c : cases) {
    bool num = false;
    ShortString s;
    ProcessUserCode(c.code, num, c.value, s, true);
    EXPECT_EQ(s.str(), c.shown) << c.code << " " << c.value;
  }
  EXPECT_EQ(u.Location.get().str(), "A place whose name is far");
  // Index 24 is the 25th and last character kept, checked in the field's own bytes and not through
  // its length.
  EXPECT_EQ(u.Location.chars[24], 'r');
  EXPECT_EQ(info_.MinutesLeft.get(), 12);
}

TEST_F(UserCodesTest, RecordValuesAreLiteralAndLanguageTextsAreNot) {
  // Starts at the value not expected, so the first check passes only if the call really sets it.
  Trust t = Trust::System;
  Value('A', nullptr, &t);
  EXPECT_EQ(t, Trust::Literal);
  Value('X', nullptr, &t);
  EXPECT_EQ(t, Trust::System);
  Value('>', nullptr, &t);
  EXPECT_EQ(t, Trust::System);  // the "nobody" prompt
  // The same code now answers from the record, which shows that trust follows the source of the
  // text and not the code.
  info_.UserInfo.ForwardTo = "Riker";
  Value('>', nullptr, &t);
  EXPECT_EQ(t, Trust::Literal);
}

}  // namespace
}  // namespace korvix::test
