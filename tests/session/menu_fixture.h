// Menus for the tests of the menu engine, the dispatcher and the menu
// commands: sources compiled into the scratch system's menu path, a command
// type that records what ran, and what the caller saw without terminal
// codes.
#pragma once

#include <string>
#include <vector>

#include "foundation/menu_records.h"
#include "session/menu_dispatch.h"
#include "session/menu_engine.h"
#include "tests/session/caller_session_fixture.h"

namespace korvix::test {

class MenuFixture : public CallerSession {
 protected:
  // A command type of the tests: records its options, and ends the session
  // for the options "end".
  static constexpr uint8_t kRecordType = 200;

  void SetUp() override {
    CallerSession::SetUp();
    ResetMenuCommands();
    MenuDispatchHooks = MenuDispatchHookTable{};
    RegisterMenuCommand(kRecordType, [this](MenuCommandCall& c) {
      ran.push_back(c.Options.str());
      Out("[" + c.Options.str() + "]");
      if (c.Options == "end") SessionEnded = true;
      return uint8_t{0};
    });
    FirstMenuName = "top";
    SetTerm(Term::Ansi);
  }
  void TearDown() override {
    ResetMenuCommands();
    MenuDispatchHooks = MenuDispatchHookTable{};
    CallerSession::TearDown();
  }

  // Compiles Source into menus/<name>.mnu (and .mlb).
  void WriteMenu(const std::string& name, const std::string& source) {
    std::string mnu, mlb, error;
    ASSERT_TRUE(CompileMenuSource(source, mnu, mlb, error)) << name << ": " << error;
    dir_.write("menus/" + name + ".mnu", mnu);
    if (!mlb.empty()) dir_.write("menus/" + name + ".mlb", mlb);
  }

  // Keys the caller types one by one while the node waits for them (each
  // arrives 50 ms after the one before, so none is there while the menu is
  // still being shown).
  void TypeLater(const std::string& keys) {
    uint64_t at = clock_->MonotonicMs();
    for (char k : keys) com_.Feed(std::string(1, k), at += 50);
  }

  // Runs the menu loop with the keys typed as it waits; what the caller was
  // sent during it.
  std::string RunMenus(const std::string& keys) {
    size_t mark = com_.sent.size();
    TypeLater(keys);
    Enter_Menu();
    return Sent(mark);
  }

  std::vector<std::string> ran;
};

}  // namespace korvix::test
