// A node with one caller for the tests of output, input and line input: the
// fake caller's line standing in for the channel, the memory console, the
// fake clock, the records the output path reads, and a language file built
// from a few prompts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comms/comobject.h"
#include "foundation/config.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/ral_format.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "terminal/console.h"
#include "terminal/emulator.h"
#include "terminal/input.h"
#include "terminal/interpreter.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "terminal/stdout_device.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_line.h"
#include "tests/support/temp_dir.h"

namespace korvix::test {

// Terminal kinds of the caller.
enum class Term { Plain, Ansi, Avatar };
inline const char* TermName(Term t) { return t == Term::Plain ? "plain" : t == Term::Ansi ? "ansi" : "avatar"; }

class CallerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSessionGlobals();
    ResetHooks();
    ZeroRecord(info_);
    ZeroRecord(config_);
    ZeroRecord(limits_);
    ZeroRecord(msgArea_);
    ZeroRecord(fileArea_);
    ZeroRecord(language_);
    Exitinfo = &info_;
    RaConfig = &config_;
    LimitsInfo = &limits_;
    CurMessageRecord = &msgArea_;
    CurFilesRecord = &fileArea_;
    Language = &language_;
    info_.Speed = 38400;
    info_.UserInfo.ScreenLength = 24;
    config_.LeftBracket = '[';
    config_.RightBracket = ']';
    auto backend = std::make_unique<MemoryConsoleBackend>();
    console_ = backend.get();
    LocalConsole().Reset();
    LocalConsole().SetBackend(std::move(backend));
    InitScreen();
    ResetEmulator();
    ResetOutputParser();
    TextFileNesting = 0;
    OutputCharHook = NoOutputFilter;
    com_.Reset();
    ComPortObj = &com_;
    // A wait that nothing ends (a test that forgot a key) ends the call
    // after an hour of fake time instead of hanging.
    Hooks.CheckSession = [this] { return !SessionEnded && clock_->MonotonicMs() < kDeadlineMs; };
    ClearOutBlock();
    InputObj->Init();
    InOutObj->Init();
    SetPrompts({});
  }

  void TearDown() override {
    CloseLanguageFile();
    delete LangObj;
    LangObj = nullptr;
    ComPortObj = nullptr;
    Exitinfo = nullptr;
    RaConfig = nullptr;
    LimitsInfo = nullptr;
    CurMessageRecord = nullptr;
    CurFilesRecord = nullptr;
    Language = nullptr;
    ClearOutBlock();
    ResetOutputParser();
    ResetHooks();
    ResetSessionGlobals();
  }

  void SetTerm(Term t) {
    AnsiOn = t == Term::Ansi;
    AvatarOn = t == Term::Avatar;
  }
  void Local() {  // a local session: no com object, speed 0
    ComPortObj = nullptr;
    info_.Speed = 0;
  }

  // The language file: the given prompts, every other one "P<n>".
  void SetPrompts(const std::map<int, std::string>& prompts) {
    RalContents contents;
    for (int n = 1; n <= kRalMaxPrompts; ++n) {
      RalPrompt p;
      auto it = prompts.find(n);
      p.Text = it != prompts.end() ? it->second : "P" + std::to_string(n);
      contents.Prompts.push_back(p);
    }
    std::string ral, error;
    ASSERT_TRUE(WriteRalFile(contents, ral, error)) << error;
    dir_.write("test.ral", ral);
    CloseLanguageFile();
    if (!LangObj) {
      LangObj = new LanguageObject();
      ASSERT_TRUE(LangObj->Init());
    }
    ASSERT_TRUE(OpenLanguageFile(ShortString(dir_.file("test.ral"))));
  }

  // Writes through the output object and gives what reached the caller.
  std::string Out(const std::string& text, Trust trust = Trust::System) {
    size_t before = com_.sent.size();
    InOutObj->Write(ShortString(text), trust, false, CharSet());
    FlushOutBlock();
    return com_.sent.substr(before);
  }
  std::string SentSince(size_t mark) { FlushOutBlock(); return com_.sent.substr(mark); }

  // What the sysop's copy of the caller's screen shows on a row (1-based).
  std::string ScreenRow(int row) {
    std::string s;
    for (int x = 1; x <= 80; ++x) {
      uint8_t attr = 0, ch = 0;
      GetBufferCell(ScreenBuffer, x, row, attr, ch);
      s.push_back(static_cast<char>(ch));
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
    return s;
  }

  static constexpr uint64_t kDeadlineMs = 3600 * 1000;

  ScopedFakeClock clock_;
  TempDir dir_;
  FakeLine com_;
  MemoryConsoleBackend* console_ = nullptr;
  ExitinfoRecord info_;
  ConfigRecord config_;
  LimitsRecord limits_;
  MessageRecord msgArea_;
  FilesRecord fileArea_;
  LanguageRecord language_;
};

}  // namespace korvix::test
