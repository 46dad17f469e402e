// A scratch node for the session tests: a directory that is the current
// directory and the system path, the global records allocated as start-up
// allocates them, the log in the directory, the hook tables and the session
// state at their start values, and the headless console.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/syslog.h"
#include "platform/end_signals.h"
#include "session/application.h"
#include "session/call.h"
#include "session/cmdline.h"
#include "session/endcall.h"
#include "session/sessioncheck.h"
#include "session/startup.h"
#include "session/useron.h"
#include "session/windows/main_window.h"
#include "terminal/console.h"
#include "terminal/screen.h"
#include "tests/session/english_prompts.h"
#include "tests/support/current_dir.h"
#include "tests/support/temp_dir.h"

namespace korvix::test {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cwd_.Enter(dir_.path()));
    setenv("KORVIX", dir_.path().c_str(), 1);
    setenv("KORVIX_HEADLESS", "1", 1);
    unsetenv("RA");
    std::filesystem::create_directories(dir_.file("sem"));
    ResetSessionGlobals();
    ResetHooks();
    ResetSessionCheck();
    ResetEndCall();
    SetCallTaken(true);  // a node in a call
    ResetSessionParts();
    ResetSysLogSettings();
    ResetDataFileNames();
    DataHooks = DataFileHooks{};
    FatalFileErrorSeen = false;
    UseEmsOverlay = UseXmsOverlay = LargeOverlayBuffer = true;
    Application = TApplication{};
    InitScreen();
    CreateMainWindowForTest(nullptr);
    InstallSessionHooks();
    InitVariables();
    RaConfig->SysPath = ShortString(dir_.path()) + "/";
    RaConfig->SemaphorePath = ShortString(dir_.path()) + "/sem/";
    SetSysLogFileName("test.log");
    InitDataFileNames();
    SetSysLogFileName("test.log");
  }

  void TearDown() override {
    ReleaseLineClaim();
    FreeSessionObjects();
    FreeSessionRecords();
    RemoveEndSignalHandlers();
    ResetHooks();
    EXPECT_TRUE(cwd_.Leave());
    unsetenv("KORVIX");
    unsetenv("KORVIX_HEADLESS");
  }

  // The English prompts, compiled from the source tree and opened.
  void OpenEnglish() { OpenEnglishPrompts(dir_); }

  std::string Log() const { return dir_.exists("test.log") ? dir_.read("test.log") : std::string(); }
  std::string Sem(const std::string& name) const { return "sem/" + name; }

  TempDir dir_;
  CurrentDir cwd_;
};

}  // namespace korvix::test
