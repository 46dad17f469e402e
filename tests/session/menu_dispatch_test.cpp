// The dispatcher: the menu changes with their stack, passwords, area options
// and status texts; the options every command shares (/NS, /K=); the
// registry of command types.
#include "session/menu_dispatch.h"

#include <gtest/gtest.h>

#include <string>

#include "session/user_commands.h"
#include "session/useron.h"
#include "tests/session/menu_fixture.h"

namespace korvix {
namespace {

class Dispatch : public test::MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    info_.MenuDepth = 1;
    SetMenuStackEntry(1, "top");
    MenuDispatchHooks.ApplyAreaOptions = [this](ShortString& options, uint8_t) {
      areaOptions.push_back(options.str());
      options.clear();
    };
    SetPrompts({{60, "Password: "}, {35, "Access denied."}});
  }
  uint8_t Run(uint8_t type, const std::string& options, bool* changedOut = nullptr) {
    bool changed = false;
    uint8_t r = ExecuteMenuCommand(type, ShortString(options), ShortString(), changed);
    if (changedOut) *changedOut = changed;
    return r;
  }
  std::vector<std::string> areaOptions;
};

TEST_F(Dispatch, GosubReturnGotoAndClear) {
  bool changed = false;
  Run(2, "files", &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(info_.MenuDepth, 2);
  EXPECT_EQ(MenuStackEntry(2), "files");
  Run(1, "messages");
  EXPECT_EQ(info_.MenuDepth, 2);
  EXPECT_EQ(MenuStackEntry(2), "messages");
  Run(3, "");
  EXPECT_EQ(info_.MenuDepth, 1);
  Run(3, "");
  EXPECT_EQ(info_.MenuDepth, 1) << "return at the first menu stays there";

  Run(2, "a");
  Run(2, "b");
  Run(4, "clean");
  EXPECT_EQ(info_.MenuDepth, 1);
  EXPECT_EQ(MenuStackEntry(1), "clean");
  for (int d = 2; d <= 49; ++d) EXPECT_EQ(MenuStackEntry(d), "") << d;

  Run(1, "averylongname");
  EXPECT_EQ(MenuStackEntry(1), "averylon") << "stack entries hold 8 characters";
}

TEST_F(Dispatch, GosubAtTheDeepestEntryReplacesIt) {
  for (int d = 2; d <= 49; ++d) Run(2, "m" + std::to_string(d));
  EXPECT_EQ(info_.MenuDepth, 49);
  EXPECT_EQ(MenuStackEntry(49), "m49");
  Run(2, "deeper");
  EXPECT_EQ(info_.MenuDepth, 49);
  EXPECT_EQ(MenuStackEntry(49), "deeper");
  EXPECT_EQ(MenuStackEntry(48), "m48");
  Run(3, "");
  EXPECT_EQ(MenuStackEntry(CurrentMenuDepth()), "m48");
}

TEST_F(Dispatch, DepthZeroCountsAsOne) {
  info_.MenuDepth = 0;
  Run(2, "sub");
  EXPECT_EQ(info_.MenuDepth, 2);
  EXPECT_EQ(MenuStackEntry(2), "sub");
}

TEST_F(Dispatch, WrongPasswordOnAGosubKeepsTheStackButAppliesAreaOptions) {
  TypeLater("guess\r");
  bool changed = true;
  size_t mark = com_.sent.size();
  Run(2, "sysop Secret /M=3", &changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(info_.MenuDepth, 1);
  EXPECT_EQ(MenuStackEntry(1), "top");
  EXPECT_EQ(areaOptions, (std::vector<std::string>{"/M=3 "}));
  std::string seen = Visible(Sent(mark));
  EXPECT_NE(seen.find("Access denied."), std::string::npos) << seen;
  EXPECT_EQ(seen.find("guess"), std::string::npos) << "a password is never echoed: " << seen;
  std::string text = log();
  EXPECT_NE(text.find("Attempted access to passworded menu \"sysop\" (failed attempt 1 in this call)"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("guess"), std::string::npos) << text;
  EXPECT_EQ(text.find("ecret"), std::string::npos) << text;

  // The right one, typed in another case with blanks around it.
  TypeLater("  sEcReT \r");
  Run(2, "sysop Secret /M=3", &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(info_.MenuDepth, 2);
  EXPECT_EQ(MenuStackEntry(2), "sysop");
  // Applied before the question; the options are used up then, so the
  // change after it has none left.
  EXPECT_EQ(areaOptions, (std::vector<std::string>{"/M=3 ", "/M=3 "}));

  // A goto applies its area options only once the password is right.
  areaOptions.clear();
  TypeLater("nope\r");
  Run(1, "other pw /F=2");
  EXPECT_TRUE(areaOptions.empty());
  EXPECT_NE(log().find("(failed attempt 2 in this call)"), std::string::npos) << log();
}

TEST_F(Dispatch, ScreenIsClearedUnlessNoClear) {
  SetTerm(test::Term::Ansi);
  size_t mark = com_.sent.size();
  Run(2, "sub");
  EXPECT_NE(Sent(mark).find("\x1b[2J"), std::string::npos);
  mark = com_.sent.size();
  Run(3, "/ns");
  EXPECT_EQ(Sent(mark).find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(info_.MenuDepth, 1);
  EXPECT_TRUE(areaOptions.empty()) << "/NS is no area option";
}

TEST_F(Dispatch, StuffedKeysFromTheOptions) {
  std::string seenOptions;
  RegisterMenuCommand(201, [&](MenuCommandCall& c) {
    seenOptions = c.Options.str();
    return uint8_t{0};
  });
  Run(201, "/K=R;Y_n more");
  EXPECT_EQ(seenOptions, "more");
  uint8_t keys[4] = {InputObj->ReadKey(), InputObj->ReadKey(), InputObj->ReadKey(), InputObj->ReadKey()};
  EXPECT_EQ(keys[0], 'R');
  EXPECT_EQ(keys[1], '\r');
  EXPECT_EQ(keys[2], 'Y');
  EXPECT_EQ(keys[3], ' ');
}

TEST_F(Dispatch, StatusTextOfTheWhoIsOnlineRecord) {
  SetUseronLogonAccepted(true);
  Run(2, "mail *UReading_the_mail");
  UseronRecord rec;
  ASSERT_TRUE(ReadUseronRecord(1, rec));
  EXPECT_EQ(rec.StatusText.get(), "Reading th");
  EXPECT_EQ(rec.Status, kUseronStatusText);
  // A return takes a status text too; without one the record is written as
  // it is.
  Run(3, "*UBrowsing");
  ASSERT_TRUE(ReadUseronRecord(1, rec));
  EXPECT_EQ(rec.StatusText.get(), "Browsing");
  Run(1, "top");
  ASSERT_TRUE(ReadUseronRecord(1, rec));
  EXPECT_EQ(rec.StatusText.get(), "Browsing");
  SetUseronLogonAccepted(false);
}

TEST_F(Dispatch, RegistryOfCommandTypes) {
  // Types without a handler do nothing and answer 0.
  bool changed = false;
  EXPECT_EQ(ExecuteMenuCommand(99, "x", "", changed), 0);
  EXPECT_FALSE(HasMenuCommand(23));
  // A part of the system registers its own types.
  int runs = 0;
  RegisterMenuCommand(23, [&](MenuCommandCall& c) {
    ++runs;
    EXPECT_EQ(c.KeyList, "ABC");
    return uint8_t{'Q'};
  });
  EXPECT_EQ(ExecuteMenuCommand(23, "", "ABC", changed), 'Q');
  EXPECT_EQ(runs, 1);
  RegisterMenuCommand(23, nullptr);
  EXPECT_FALSE(HasMenuCommand(23));
  // The built-in types are there from the start; the user lists, on-line
  // messages and settings editors come with the logon.
  for (int t : {1, 2, 3, 4, 5, 6, 8, 9, 10, 14, 15, 16, 18, 19, 20, 21, 40, 41, 42, 45, 46, 47, 53, 61, 62, 63, 65,
                66, 73, 75, 76})
    EXPECT_TRUE(HasMenuCommand(static_cast<uint8_t>(t))) << t;
  RegisterUserMenuCommands();
  for (int t : {13, 17, 51, 52, 54, 57, 58, 60, 64, 67, 72, 74})
    EXPECT_TRUE(HasMenuCommand(static_cast<uint8_t>(t))) << t;
}

TEST_F(Dispatch, HotKeysAreKeptOnlyForTheDisplayFileWithHotKeys) {
  MenuHotKeys = CharSet{'A', 'a'};
  Run(66, "on");
  EXPECT_FALSE(MenuHotKeys.contains('A'));
  MenuHotKeys = CharSet{'A', 'a'};
  Run(40, "nosuchfile");
  EXPECT_TRUE(MenuHotKeys.contains('A'));
}

}  // namespace
}  // namespace korvix
