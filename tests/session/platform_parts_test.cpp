// The platform pieces the node program adds: outside programs, the window
// settings file and the end signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "platform/end_signals.h"
#include "platform/ini_file.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace korvix::test {
namespace {

TEST(ProcessTest, ErrorLevelsOfEndedChildren) {
  // A normal exit gives its own code, death by a signal gives 128 plus the signal number (the
  // shell killing itself with 9 gives 137), and 127 is the shell's answer for a command it cannot
  // find.
  struct {
    const char* command;
    int level;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -9 $$", 128 + 9}, {"no-such-program-here 2>/dev/null", 127}};
  for (auto& c : cases) {
    pid_t pid = SpawnShellCommand(c.command);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForChild(pid), c.level) << c.command;
  }
}

TEST(ProcessTest, AChildGetsOnlyTheStandardDescriptorsAndDefaultSignals) {
  TempDir dir;
  // dup2 leaves close-on-exec clear on the new descriptor, so 57 would pass into the child unless
  // the spawn closes it.
  int leaked = dup2(open("/dev/null", O_RDONLY), 57);  // no close-on-exec
  ASSERT_EQ(leaked, 57);
  // An ignored signal stays ignored across exec, so the child has its default back only if the
  // spawn restores it.
  signal(SIGPIPE, SIG_IGN);
  std::string out = dir.file("fds");
  pid_t pid = SpawnShellCommand("ls /proc/self/fd > '" + out + "'; grep SigIgn /proc/self/status >> '" + out + "'");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitForChild(pid), 0);
  close(leaked);
  std::string text = dir.read("fds");
  EXPECT_EQ(text.find(std::to_string(leaked) + "\n"), std::string::npos) << text;
  // SIGPIPE (bit 13) is back at its default in the child.
  size_t at = text.find("SigIgn:");
  ASSERT_NE(at, std::string::npos);
  // Skips the 7 characters of "SigIgn:"; stoull passes over the blank space after it and reads the
  // mask as hexadecimal.
  unsigned long long ignored = std::stoull(text.substr(at + 7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << text;
}

TEST(ProcessTest, ChildEndedDoesNotWait) {
  // With exec the shell becomes the sleep itself, so the SIGTERM below reaches the process whose
  // level is read.
  pid_t pid = SpawnShellCommand("exec sleep 30");
  ASSERT_GT(pid, 0);
  int level = -1;
  EXPECT_FALSE(ChildEnded(pid, level));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForChild(pid), 128 + SIGTERM);
}

TEST(IniFileTest, RoundTripWithoutRegardToCase) {
  TempDir dir;
  IniFile ini;
  EXPECT_FALSE(ini.Load(dir.file("missing.ini")));
  ini.Set("Korvix_Window_Settings", "State", "Normal");
  ini.Set("Korvix_Window_Settings", "Width", "100");
  ASSERT_TRUE(ini.Save(dir.file("node1.ini")));
  EXPECT_FALSE(dir.exists("node1.ini.tmp"));
  IniFile back;
  ASSERT_TRUE(back.Load(dir.file("node1.ini")));
  EXPECT_EQ(back.Get("korvix_window_settings", "state"), "Normal");
  EXPECT_EQ(back.GetInt("Korvix_Window_Settings", "Width", 0), 100);
  // "Normal" is not a number, so the default given, 7, comes back.
  EXPECT_EQ(back.GetInt("Korvix_Window_Settings", "State", 7), 7);
  EXPECT_EQ(back.Get("Other", "State", "none"), "none");
  // Blanks around key and value go while those inside the value stay, and a line without "=" does
  // not make the load fail.
  dir.write("hand.ini", "; a comment\r\n[S]\r\n key = value with blanks \r\nnot a setting\r\n");
  ASSERT_TRUE(back.Load(dir.file("hand.ini")));
  EXPECT_EQ(back.Get("s", "KEY"), "value with blanks");
}

TEST(EndSignalTest, TheSignalIsNotedNotActedOn) {
  InstallEndSignalHandlers();
  raise(SIGTERM);
  raise(SIGHUP);  // the latest one is what the pump sees
  EXPECT_EQ(TakeEndSignal(), SIGHUP);
  // Taking the signal clears it, so a second take finds 0.
  EXPECT_EQ(TakeEndSignal(), 0);
  RemoveEndSignalHandlers();
}

}  // namespace
}  // namespace korvix::test
