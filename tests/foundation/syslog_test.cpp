// The system log: both line styles, the creation line, the call separator,
// the log's name and many nodes appending at once.
#include "foundation/syslog.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/session_state.h"
#include "tests/support/current_dir.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace korvix {
namespace {

// Splits on CR LF only. A last line without that ending gets a marker appended, so a missing or
// bare line end makes the comparison fail instead of passing unnoticed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      out.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

// Runs each test inside its own temporary directory, where relative log names land, with the clock
// held at one moment so that whole lines can be compared. The log's name, style and node number
// are process-wide, so they are reset before the test.
class SysLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cwd.Enter(dir.path()));
    ResetSysLogSettings();
    ResetSessionGlobals();
  }
  void TearDown() override {
    // Reset again here so that a name or style set by this test does not reach the next one in the
    // process.
    ResetSysLogSettings();
    ASSERT_TRUE(cwd.Leave());
  }
  // Members are destroyed in reverse order, so the directory outlives the object that entered it.
  test::TempDir dir;
  test::CurrentDir cwd;
  // Tuesday, 5 March 2024, 09:07:03.
  test::ScopedFakeClock clock{2024, 3, 5, 9, 7, 3};
};

// While printer logging is on the entries go to the printer (lpr) as one
// job, printed when printer logging goes off; without lpr they go to
// printout.txt.  Lines written while it is off are not printed.
TEST_F(SysLog, PrinterLoggingSendsTheEntriesToThePrinter) {
  const char* path = getenv("PATH");
  const std::string oldPath = path ? path : "";
  // PATH holds nothing but the temporary bin directory, so the lpr written below is the only one
  // that can be found, and once it is deleted there is none.
  setenv("PATH", dir.file("bin").c_str(), 1);
  dir.write("bin/lpr", "#!/bin/sh\nPATH=/usr/bin:/bin\ncat >> '" + dir.file("printed") + "'\necho job >> '" +
                           dir.file("printed") + "'\n");
  chmod(dir.file("bin/lpr").c_str(), 0755);
  SetSysLogFileName("node.log");
  SetSysLogStyle(true);
  WriteSysLog('>', "before");
  PrinterLogOn = true;
  // Byte 0x82 is é in code page 437; the printer is expected to receive it as UTF-8.
  WriteSysLog('>', "one \x82");
  WriteSysLog('!', "two");
  PrinterLogOn = false;
  // Switching the flag off does not replace this call: it ends the job, whose output is read
  // below.
  ClosePrinterLog();
  WriteSysLog('>', "after");
  EXPECT_EQ(dir.read("printed"), "> 09:07:03  one \u00e9\n! 09:07:03  two\njob\n");
  EXPECT_EQ(Lines(dir.read("node.log")).size(), 5u);  // the creation line and four entries

  // With lpr gone, the same steps must fall back to the file.
  unlink(dir.file("bin/lpr").c_str());
  PrinterLogOn = true;
  WriteSysLog('>', "no printer");
  PrinterLogOn = false;
  ClosePrinterLog();
  EXPECT_EQ(dir.read("printout.txt"), "> 09:07:03  no printer\n");
  setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(SysLog, BothStylesForOneAndThreeDigitNodes) {
  // The dated style shows the node as KO plus at least two digits, so 7 becomes KO07 and 123 stays
  // KO123. The other style leaves the node out of its entries and names it only in the separator
  // line.
  struct Case {
    bool logStyle;
    int node;
    std::vector<std::string> want;
  } cases[] = {
      {false, 7,
       {"> 05-Mar 09:07:03 KO07 Korvix/GUI v0.07 system log created.", "> 05-Mar 09:07:03 KO07 User logged on",
        "! 05-Mar 09:07:03 KO07 Bad password", ""}},
      {false, 123,
       {"> 05-Mar 09:07:03 KO123 Korvix/GUI v0.07 system log created.", "> 05-Mar 09:07:03 KO123 User logged on",
        "! 05-Mar 09:07:03 KO123 Bad password", ""}},
      {true, 7,
       {"> 09:07:03  Korvix/GUI v0.07 system log created.", "> 09:07:03  User logged on", "! 09:07:03  Bad password",
        "", "----------  Tue 05 Mar 24, Korvix/GUI v0.07 line #7"}},
      {true, 123,
       {"> 09:07:03  Korvix/GUI v0.07 system log created.", "> 09:07:03  User logged on", "! 09:07:03  Bad password",
        "", "----------  Tue 05 Mar 24, Korvix/GUI v0.07 line #123"}},
  };
  for (const Case& c : cases) {
    // A separate file for each case makes each one start a new log and so get its creation line.
    std::string name = "style" + std::to_string(c.logStyle) + "node" + std::to_string(c.node) + ".log";
    SetSysLogFileName(ShortString(name));
    SetSysLogStyle(c.logStyle);
    NodeNumber = c.node;
    WriteSysLog('>', "User logged on");
    WriteSysLog('!', "Bad password");
    // A blank mark with an empty text writes the call separator: one empty line, followed in the
    // undated style by a ruled line with the date and node.
    WriteSysLog(' ', "");
    EXPECT_EQ(Lines(dir.read(name)), c.want) << name;
  }
}

TEST_F(SysLog, LongTextIsCutButKeepsItsLineEnd) {
  SetSysLogFileName("long.log");
  SetSysLogStyle(true);
  WriteSysLog('>', "short");  // past the creation line
  std::string before = dir.read("long.log");
  // 300 characters are already cut to 255 by the conversion. The whole line is then held to 255
  // bytes: 12 for the mark and time, 241 of text and 2 for CR LF. The text gives way, since losing
  // the line end would join the next entry to this one.
  WriteSysLog('>', ShortString(std::string(300, 'x')));
  std::string added = dir.read("long.log").substr(before.size());
  ASSERT_EQ(added.size(), 255u);
  EXPECT_EQ(added.substr(0, 12), "> 09:07:03  ");
  EXPECT_EQ(added.substr(12, 241), std::string(241, 'x'));
  EXPECT_EQ(added.substr(253), "\r\n");
}

TEST_F(SysLog, ATextHoldingALineEndStaysOneLine) {
  SetSysLogFileName("forge.log");
  SetSysLogStyle(true);
  WriteSysLog('>', "short");
  std::string before = dir.read("forge.log");
  // CR, LF and the bell byte are each replaced by a blank. Written as they are, the text would
  // read as two entries, the second with a mark and time of its own.
  WriteSysLog('>', "Jane\r\n! 09:07:03  Sysop logged on\x07");
  std::string added = dir.read("forge.log").substr(before.size());
  EXPECT_EQ(added, "> 09:07:03  Jane  ! 09:07:03  Sysop logged on \r\n");
}

TEST_F(SysLog, BeforeTheConfigurationLinesGoToKorvixLogInTheDatedStyle) {
  // Neither a name nor a style is set here, so the defaults are what is tested.
  NodeNumber = 3;
  WriteSysLog('>', "Starting");
  EXPECT_EQ(Lines(dir.read("korvix.log")),
            (std::vector<std::string>{"> 05-Mar 09:07:03 KO03 Korvix/GUI v0.07 system log created.",
                                      "> 05-Mar 09:07:03 KO03 Starting"}));
}

TEST_F(SysLog, NameOfTheLog) {
  // "*N" stands for the node number; a bare name lies in the directory that
  // was current when the configuration was read.
  NodeNumber = 12;
  SetSysLogFileName("node*N.log");
  // Moving away before the first write shows that the directory was fixed when the name was set,
  // not when the file is opened.
  ASSERT_EQ(chdir("/"), 0);
  WriteSysLog('>', "x");
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EXPECT_TRUE(dir.exists("node12.log"));

  // An existing case-variant is reused.
  dir.write("LOGS/SYSTEM.LOG", "");
  SetSysLogFileName(ShortString(dir.path() + "/logs/system.log"));
  WriteSysLog('>', "y");
  EXPECT_NE(dir.read("LOGS/SYSTEM.LOG").find("> 05-Mar 09:07:03 KO12 y\r\n"), std::string::npos);

  // An empty name means korvix.log in the system directory.
  dir.write("sys/.keep", "");
  // The variable names the system directory. It stays set through the write and is removed
  // afterwards so that later tests do not see it.
  setenv("KORVIX", dir.file("sys").c_str(), 1);
  SetSysLogFileName("");
  WriteSysLog('>', "z");
  unsetenv("KORVIX");
  EXPECT_TRUE(dir.exists("sys/korvix.log"));
}

TEST_F(SysLog, AnExistingLogGetsNoCreationLine) {
  // The file exists before this process first writes, so the creation line has to depend on the
  // file and not on whether the process has written before.
  dir.write("korvix.log", "old\r\n");
  WriteSysLog('>', "next");
  EXPECT_EQ(dir.read("korvix.log"), "old\r\n> 05-Mar 09:07:03 KO01 next\r\n");
}

// The node keeps the log open between lines; a log the sysop moved aside
// or removed is made again by the next line (with the creation line), and
// one emptied in place goes on at its new end.
TEST_F(SysLog, ALogMovedRemovedOrEmptiedBetweenLinesTakesTheNextLineRight) {
  const std::string created = "> 05-Mar 09:07:03 KO01 Korvix/GUI v0.07 system log created.";
  WriteSysLog('>', "one");
  // An open file follows a rename, so without a check "two" would end up in korvix.old.
  ASSERT_EQ(rename(dir.file("korvix.log").c_str(), dir.file("korvix.old").c_str()), 0);
  WriteSysLog('>', "two");
  EXPECT_EQ(Lines(dir.read("korvix.old")), (std::vector<std::string>{created, "> 05-Mar 09:07:03 KO01 one"}));
  EXPECT_EQ(Lines(dir.read("korvix.log")), (std::vector<std::string>{created, "> 05-Mar 09:07:03 KO01 two"}));

  // Likewise, a removed file can still be written through an open descriptor, and the line would
  // be lost with it.
  ASSERT_EQ(unlink(dir.file("korvix.log").c_str()), 0);
  WriteSysLog('>', "three");
  EXPECT_EQ(Lines(dir.read("korvix.log")), (std::vector<std::string>{created, "> 05-Mar 09:07:03 KO01 three"}));

  // The file is still there, so no creation line is due. A write at the old offset would leave a
  // gap of zero bytes in front of "four".
  ASSERT_EQ(truncate(dir.file("korvix.log").c_str(), 0), 0);
  WriteSysLog('>', "four");
  EXPECT_EQ(dir.read("korvix.log"), "> 05-Mar 09:07:03 KO01 four\r\n");
}

TEST_F(SysLog, TheRunTimeErrorWriteStartsOnlyANewLogWithTheCreationLine) {
  // The time is read beforehand and passed in, so this write does not have to ask the clock
  // itself.
  LocalTime now = GetClock().Now();
  WriteSysLogAsyncSafe('!', "first", now);
  WriteSysLogAsyncSafe('!', "second", now);
  EXPECT_EQ(Lines(dir.read("korvix.log")),
            (std::vector<std::string>{"> 05-Mar 09:07:03 KO01 Korvix/GUI v0.07 system log created.",
                                      "! 05-Mar 09:07:03 KO01 first", "! 05-Mar 09:07:03 KO01 second"}));
}

TEST_F(SysLog, ManyNodesAppendingAtOnceNeverMixLines) {
  SetSysLogFileName("shared.log");
  SetSysLogStyle(false);
  // Writing once before the fork puts the creation line and "start" at the top of the file, so the
  // children do not compete to create it.
  WriteSysLog('>', "start");
  const int kProcs = 8, kLines = 500;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      NodeNumber = 100 + p;
      // Each child has its own letter and length, from 60 to 130 characters, so a piece of another
      // child's line would show in the comparison below.
      std::string pad(60 + p * 10, static_cast<char>('a' + p));
      for (int i = 0; i < kLines; ++i) WriteSysLog('>', ShortString("line " + std::to_string(i) + " " + pad));
      // _exit skips destructors and exit handlers; a child that left normally could remove the
      // temporary directory the others are still using.
      _exit(0);
    }
    kids.push_back(pid);
  }
  // The log is complete only when all children have ended, so they are awaited before it is read.
  for (pid_t k : kids) {
    int st = 0;
    waitpid(k, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  std::vector<std::string> lines = Lines(dir.read("shared.log"));
  // The creation line, "start" and 8 * 500 entries make 4002; a lost or split line changes the
  // count.
  ASSERT_EQ(lines.size(), 2u + kProcs * kLines);
  std::set<std::string> seen;
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    // "> 05-Mar 09:07:03 KO1pp line n <pad of one letter>"
    ASSERT_EQ(l.substr(0, 22), "> 05-Mar 09:07:03 KO10") << l;
    // Nodes 100 to 107 differ only in their last digit, which follows the 22 characters just
    // compared. A blank comes next, so the text starts at 24.
    int p = l[22] - '0';
    ASSERT_GE(p, 0);
    ASSERT_LT(p, kProcs);
    std::string pad(60 + p * 10, static_cast<char>('a' + p));
    std::istringstream in(l.substr(24));
    std::string word, rest;
    int n = -1;
    in >> word >> n >> rest;
    ASSERT_EQ(word, "line") << l;
    ASSERT_EQ(rest, pad) << l;
    // Child and line number identify an entry, so a repeated line adds nothing to the set; 4000
    // different pairs mean each entry arrived exactly once.
    seen.insert(std::to_string(p) + ":" + std::to_string(n));
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kProcs * kLines));
}

}  // namespace
}  // namespace korvix
