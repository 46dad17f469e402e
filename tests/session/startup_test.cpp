/*
 * Tests how start-up allocates the global records, what it shows when an allocation fails, and how
 * a failed file copy is reported. The base fixture has already run InitVariables, so the
 * allocation tests first free everything and then call it again themselves. Fatal stops arrive as
 * a ProgramHalt exception, and messages are read back from the local console's screen.
 */
#include <cstring>
#include <filesystem>

#include "foundation/datafiles.h"
#include "foundation/memblock.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "tests/session/session_fixture.h"

namespace korvix::test {
namespace {

class StartupTest : public SessionTest {
 protected:
  // The hook is global: it is cleared here too, in case a test ends early, so that it cannot fail
  // allocations in later tests.
  void TearDown() override {
    AllocateMemFailHook = nullptr;
    SessionTest::TearDown();
  }
};

TEST_F(StartupTest, AMissingRecordStopsTheStartWithItsName) {
  FreeSessionObjects();
  FreeSessionRecords();
  // Static, so that the lambda can read it without a capture.
  static const char* failing = nullptr;
  AllocateMemFailHook = [](size_t, const char* var, const char*) { return std::strcmp(var, failing) == 0; };
  // The name given to the allocator and the one on the screen can differ in case, as with Useron
  // and UserOn.
  struct {
    const char* var;
    const char* text;
  } cases[] = {{"Modem", "Modem is not initialized!"},
               {"Useron", "UserOn is not initialized!"},
               {"KoConfig", "KOCONFIG is not initialized!"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.var);
    failing = c.var;
    defExitCode = 4;
    InitScreen();
    LocalConsole().ClrScr();
    try {
      InitVariables();
      ADD_FAILURE() << "no halt";
    } catch (const ProgramHalt& h) {
      EXPECT_EQ(h.ExitCode, 4);
    }
    RefreshScreen(true);
    std::string screen = LocalConsole().ScreenText("\n");
    EXPECT_NE(screen.find("\xFE Memory error occured."), std::string::npos);
    EXPECT_NE(screen.find(std::string("\xFE ") + c.text), std::string::npos) << screen;
    // The halt leaves InitVariables part way through, so what it had allocated is released before
    // the next case.
    FreeSessionObjects();
    FreeSessionRecords();
  }
  AllocateMemFailHook = nullptr;
  InitVariables();
}

TEST_F(StartupTest, ClearGlobalPointersLeavesNothingBehind) {
  FreeSessionObjects();
  FreeSessionRecords();
  ClearGlobalPointers();
  EXPECT_EQ(Exitinfo, nullptr);
  EXPECT_EQ(RaConfig, nullptr);
  EXPECT_EQ(Modem, nullptr);
  EXPECT_EQ(Useron, nullptr);
  EXPECT_EQ(LangObj, nullptr);
  EXPECT_EQ(InOutObj, nullptr);
  InitVariables();
  EXPECT_NE(Exitinfo, nullptr);
  // These start values are set by InitVariables; zeroed records would not hold them.
  EXPECT_EQ(Exitinfo->UserRecNo.get(), -1);
  EXPECT_EQ(Exitinfo->UserInfo.ScreenLength.get(), 24);
  EXPECT_EQ(Exitinfo->SysInfo.TotalCalls.get(), -1);
}

// A copy that fails is told to the caller with its own prompt, once the
// session's hooks are in (as the start-up puts them in).
TEST_F(StartupTest, AFailedCopyShowsItsPrompt) {
  OpenEnglish();
  dir_.write("source.txt", "text");
  std::filesystem::create_directories(dir_.file("taken"));
  // The first copy fails on its source, which does not exist; the second on its destination,
  // because "taken" is a directory.
  struct {
    const char* source;
    const char* dest;
    const char* text;
  } cases[] = {
      {"missing.txt", "copy.txt", "The file to copy could not be opened."},
      {"source.txt", "taken", "The copy could not be created."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    LocalConsole().ClrScr();
    // Return is queued before the call, so a prompt that waits for a key finds one.
    InputObj->StuffString("\r", kKeySourceLocal);
    EXPECT_FALSE(CopyFileWithPrompts(c.source, c.dest, false, true));
    RefreshScreen(true);
    EXPECT_NE(LocalConsole().ScreenText("\n").find(c.text), std::string::npos) << LocalConsole().ScreenText("\n");
  }
}

}  // namespace
}  // namespace korvix::test
