// The sysop's windows on a user record, on the memory console: closing
// without a change asks nothing, Cancel keeps a sub-window's fields, the
// date formats the list has no entry for, the password, the security level,
// and the caller on line following his record.
#include "session/windows/user_editor.h"

#include <cstring>
#include <optional>
#include <string>

#include "foundation/crc.h"
#include "tests/session/memory_window.h"
#include "tests/session/session_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sample_user.h"

namespace korvix::test {
namespace {

class UserEditorTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    window_.emplace();
    console_ = window_->console;
    copy_.Edited = SampleUser();
  }
  void TearDown() override {
    window_.reset();
    SessionTest::TearDown();
  }
  // Keys typed one after another from now, 20 ms apart: characters, or
  // "{Down}", "{Up}", "{Alt-X}" for the keys that are none.
  void Keys(const std::string& keys) {
    uint64_t at = clock_->MonotonicMs() + 20;
    for (size_t i = 0; i < keys.size(); ++i, at += 20) {
      if (keys[i] != '{') {
        console_->Type(std::string(1, keys[i]), at);
        continue;
      }
      size_t end = keys.find('}', i);
      std::string name = keys.substr(i + 1, end - i - 1);
      i = end;
      if (name == "Down") console_->TypeExtended(scan::kDown, at);
      else if (name == "Up") console_->TypeExtended(scan::kUp, at);
      else if (name.rfind("Alt-", 0) == 0) console_->TypeExtended(scan::AltLetter(name[4]), at);
    }
  }
  std::string Down(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "{Down}";
    return s;
  }
  bool SameRecord(const UsersRecord& a, const UsersRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

  ScopedFakeClock clock_;
  std::optional<MemoryWindow> window_;
  MemoryConsoleBackend* console_ = nullptr;
  UserEditCopy copy_;
};

TEST_F(UserEditorTest, ClosingWithoutAChangeAsksNothing) {
  TUseredit e;
  e.Copy = copy_;
  // A field typed into and back is no change either.
  Keys("X\b\x1b");
  e.Show();
  EXPECT_TRUE(SameRecord(e.Copy.Edited, copy_.Edited));
  EXPECT_EQ(console_->pendingKeys(), 0u);
  // With a change the sysop is asked; Cancel keeps the window open, No puts
  // the record back.
  Keys("Z\x1b" "C\x1b" "N");
  e.Show();
  EXPECT_TRUE(SameRecord(e.Copy.Edited, copy_.Edited));
  EXPECT_EQ(console_->pendingKeys(), 0u) << "both questions were asked and answered";
  Keys("Z\x1bY");
  e.Show();
  EXPECT_EQ(e.Copy.Edited.Name.get().str(), "Anna BergZ");
}

TEST_F(UserEditorTest, CancelLeavesASubWindowsFieldsAsTheyWere) {
  struct Case {
    const char* name;
    std::string keys;  // typed in the sub-window, ending with Esc
  };
  const Case cases[] = {
      {"preferences", "Z" + Down(3) + " " + Down(4) + " " + Down(8) + " \x1b"},
      {"system settings", "\b\b\b\b\b23:59" + Down(4) + "77\x1b"},
      {"usage", "999" + Down(5) + "12\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserEditCopy copy = copy_;
    copy.Edited.DateFormat = 7;
    copy.Edited.Attribute = 0x5A;
    UserEditCopy before = copy;
    Keys(c.keys);
    if (std::string(c.name) == "preferences") {
      TPreferences w(copy);
      w.Show();
    } else if (std::string(c.name) == "usage") {
      TUsage w(copy);
      w.Show();
    } else {
      TSystemSetForm w(copy);
      w.Show();
    }
    EXPECT_TRUE(SameRecord(copy.Edited, before.Edited));
    EXPECT_EQ(console_->pendingKeys(), 0u);
  }
}

TEST_F(UserEditorTest, PreferencesTakeTheListPositionAndKeepAFormatWithoutOne) {
  struct Case {
    uint8_t stored;
    std::string keys;  // on the date-format line, then Enter
    uint8_t want;
  };
  const Case cases[] = {
      {6, "", 6},      // no entry for 6: it stays
      {2, " ", 3},     // the next entry of the list
      {6, " ", 1},     // from no entry to the first
      {4, "{Alt-Z}", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stored));
    UserEditCopy copy = copy_;
    copy.Edited.DateFormat = c.stored;
    Keys(Down(3) + c.keys + "\r");
    TPreferences w(copy);
    w.Show();
    EXPECT_EQ(copy.Edited.DateFormat, c.want);
  }
  // The screen length keeps to 10..66.
  UserEditCopy copy = copy_;
  Keys("{Down}\b\b99\r");
  TPreferences w(copy);
  w.Show();
  EXPECT_EQ(copy.Edited.ScreenLength.get(), 66);
}

TEST_F(UserEditorTest, ThePasswordIsKeptAsItsCheckValueOnly) {
  struct Case {
    const char* typed;
    int32_t want;
  };
  const int32_t old = 12345;
  const Case cases[] = {
      {"  new one ", static_cast<int32_t>(UserNameKey("NEW ONE"))},
      {"", old},
      {"   ", old},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    UserEditCopy copy = copy_;
    copy.Edited.PasswordCrc = old;
    copy.Edited.PasswordText = "OLDTEXT";
    Keys(std::string(c.typed) + "\r");
    TPassword w(copy);
    w.FormActivate();
    EXPECT_EQ(w.Form[0].Text.str(), "[Not visible]");
    w.Show();
    EXPECT_EQ(copy.Edited.PasswordCrc.get(), c.want);
    EXPECT_EQ(copy.Edited.PasswordText.get().str(), c.want == old ? "OLDTEXT" : "");
  }
  // What is typed shows as stars only.
  UserEditCopy copy = copy_;
  TPassword w(copy);
  w.FormActivate();
  w.Form.OnKey(ConsoleKey{ConsoleKey::kChar, 'a'});
  const std::string shown = w.Form.Lines()[2].str();  // the "New" line
  EXPECT_EQ(shown.find('A'), std::string::npos) << shown;
  EXPECT_NE(shown.find("[*  "), std::string::npos) << shown;
}

TEST_F(UserEditorTest, TheCallerOnLineFollowsHisRecord) {
  UsersRecord u = SampleUser();
  u.Attribute = 1 << kUserAttrAnsi;
  AnsiOn = true;
  GuestUser = false;
  ZeroRecord(*SaveGuestRecord);
  uint16_t minutes = 30;
  // Preferences: ANSI off (the fourth box), Guest on (the fifteenth); the
  // system settings' time left to 45; Esc and Yes close the editor.
  Keys("{Alt-R}" + Down(7) + " " + Down(11) + " \r" + "{Alt-Y}" + Down(4) + "\b\b45\r" + "\x1bY");
  EditCallerRecord(u, minutes);
  EXPECT_FALSE(AnsiOn) << "ANSI is off at once";
  EXPECT_TRUE(GuestUser);
  EXPECT_EQ(minutes, 45);
  // The record a guest gets back at the end of the call is the one of now.
  EXPECT_EQ(SaveGuestRecord->Name.get().str(), "Anna Berg");
  EXPECT_EQ(SaveGuestRecord->Attribute2, 1 << kUserAttr2Guest);
}

TEST_F(UserEditorTest, DatesAndFlags) {
  TUseredit e;
  e.Copy = copy_;
  // Birth date typed with slashes; A flags 1 and 8; Security 250.
  Keys(Down(12) + "\b\b\b\b\b\b\b\b12/25/99" + "{Down}\b\b250" + Down(4) + "18" + "\x1bY");
  e.Show();
  EXPECT_EQ(e.Copy.Edited.BirthDate.get().str(), "12-25-99");
  EXPECT_EQ(e.Copy.Edited.Security.get(), 250);
  EXPECT_EQ(e.Copy.Edited.Flags.b[0], 0x81);
}

TEST_F(UserEditorTest, TheSecurityLevelWindow) {
  Keys("\b\b150\r");
  EXPECT_EQ(AskSecurityLevel(20), 150);
  Keys("\b\b9\x1b");
  EXPECT_EQ(AskSecurityLevel(20), 20) << "Esc keeps the level";
  Keys("\b99999\r");
  EXPECT_EQ(AskSecurityLevel(0), 65535);
}

}  // namespace
}  // namespace korvix::test
