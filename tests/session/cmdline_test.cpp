/*
 * Checks how parameters become globals, how a node picks and claims a line in useron.bbs, and how
 * a relogon reads its saved record. Parsing happens in two passes: pass 0 may run before the
 * records exist and must leave them alone, while pass 1 fills them and carries out options such as
 * -N-1, -R and help. The table test takes a snapshot of the globals, applies a row's expected
 * changes after each pass and compares it with a fresh snapshot. The line tests imitate other
 * nodes with file locks, held through separate descriptors or by forked processes, because a lock
 * and not the record's contents marks a line as taken.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <sstream>

#include "platform/fs.h"
#include "session/windows/help_window.h"
#include "tests/session/session_fixture.h"

namespace korvix::test {
namespace {

// The globals the command line sets, as one value to compare.
struct Globals {
  // These initial values never reach a comparison, since Read overwrites every member. A new
  // member must be added to Read too: otherwise both sides keep the same default and a change goes
  // unnoticed.
  int32_t Node = 1;
  uint16_t Speed = 0;
  bool ErrorFree = false;
  bool Local = false;
  uint8_t ComPort = 0;
  bool Telnet = false;
  bool Screen = true;
  bool Cache = true;
  bool DebugLog = false;
  int32_t Delay = 0;
  bool LargeOvr = true;
  bool NoEms = false;
  std::string Fend;
  uint8_t ExitCode = 0;
  bool Ended = false;
  bool Terminated = false;
  int32_t Handle = -1;
  std::string Mailer;
  std::string Connect;
  uint8_t StatusPage = 1;
  bool operator==(const Globals&) const = default;
};

// Lets a failed comparison print both snapshots in words. The 8-bit members are cast to int
// because a stream would print them as characters.
std::ostream& operator<<(std::ostream& o, const Globals& g) {
  return o << "{node " << g.Node << " speed " << g.Speed << " ef " << g.ErrorFree << " local " << g.Local << " com "
           << int(g.ComPort) << " telnet " << g.Telnet << " screen " << g.Screen << " cache " << g.Cache << " dlog "
           << g.DebugLog << " delay " << g.Delay << " largeovr " << g.LargeOvr << " noems " << g.NoEms << " fend '"
           << g.Fend << "' exit " << int(g.ExitCode) << " ended " << g.Ended << " term " << g.Terminated
           << " handle " << g.Handle << " mailer '" << g.Mailer << "' connect '" << g.Connect << "' page "
           << int(g.StatusPage) << "}";
}

// Reads through Exitinfo and Modem, so both must point to records. NoEms is the reverse of its
// global, so that true means the option was given.
Globals Read() {
  Globals g;
  g.Node = NodeNumber;
  g.Speed = Exitinfo->Speed.get();
  g.ErrorFree = Exitinfo->ErrorFree;
  g.Local = LocalLogon;
  g.ComPort = Modem->ComPort;
  g.Telnet = TelnetMode;
  g.Screen = LocalScreenOn;
  g.Cache = FdbCacheOn;
  g.DebugLog = DebugLogOn;
  g.Delay = PortOpenDelay;
  g.LargeOvr = LargeOverlayBuffer;
  g.NoEms = !UseEmsOverlay;
  g.Fend = FendBatch.str();
  g.ExitCode = defExitCode;
  g.Ended = SessionEnded;
  g.Terminated = Application.Terminated;
  g.Handle = ComHandle;
  g.Mailer = MailerCommand.str();
  g.Connect = ConnectText.str();
  g.StatusPage = StatusBarPage;
  return g;
}

// One command line with its expected effects. The two functions change the same snapshot in turn,
// so afterPass1 lists only what pass 1 adds and an empty function means that the pass changes
// nothing.
struct Case {
  const char* name;
  std::vector<std::string> args;
  const char* errorFreeTag;
  std::function<void(Globals&)> afterPass0;  // changes from the start values
  std::function<void(Globals&)> afterPass1;  // further changes by pass 1
};

const Case kCases[] = {
    {"speed 115200", {"-B115200"}, "ARQ", [](Globals&) {},
     [](Globals& g) {
       // 115200 does not fit into 16 bits, so Speed holds a tenth of it, while the connect text
       // keeps what was typed.
       g.Speed = 11520;
       g.Connect = "115200";
     }},
    {"speed with the modem's tag", {"-B115200/ARQ"}, "ARQ", [](Globals&) {},
     [](Globals& g) {
       g.Speed = 11520;
       // The tag set in the modem record occurs in the parameter, which marks the connection as
       // error free.
       g.ErrorFree = true;
       g.Connect = "115200/ARQ";
     }},
    {"a tag that is empty never matches", {"-B115200/ARQ"}, "", [](Globals&) {},
     [](Globals& g) {
       // An empty text is contained in any other, so without a rule of its own an unset tag would
       // make every call error free.
       g.Speed = 11520;
       g.Connect = "115200/ARQ";
     }},
    {"a faster line is kept as 115200", {"-B230400"}, "", [](Globals&) {},
     [](Globals& g) {
       // Speed stops at the value for 115200; only the connect text still tells the real rate.
       g.Speed = 11520;
       g.Connect = "230400";
     }},
    {"speed 0 is local", {"-B0"}, "", [](Globals&) {},
     [](Globals& g) {
       g.Local = true;
       g.Connect = "0";
     }},
    {"-L is local", {"-B2400", "-L"}, "", [](Globals&) {},
     [](Globals& g) {
       // Speed is not listed, so it must be 0 at the end: -L overrides the 2400 given before it,
       // and only the connect text remains.
       g.Local = true;
       g.Connect = "2400";
     }},
    {"slash and lower case", {"/n250"}, "", [](Globals& g) { g.Node = 250; }, [](Globals&) {}},
    {"node 0 is kept until start-up makes it 1", {"-N0"}, "", [](Globals& g) { g.Node = 0; }, [](Globals&) {}},
    {"a negative node", {"-N-5"}, "", [](Globals& g) { g.Node = -5; }, [](Globals&) {}},
    {"a node that is no number is ignored", {"-N5", "-Nfoo"}, "", [](Globals& g) { g.Node = 5; },
     [](Globals&) {}},
    {"-NORAW leaves the node alone", {"-N5", "-NORAW"}, "", [](Globals& g) { g.Node = 5; }, [](Globals&) {}},
    {"-NOEMS is its own option", {"-NOEMS"}, "", [](Globals& g) { g.NoEms = true; }, [](Globals&) {}},
    {"-XT after -C2 forces port 1", {"-C2", "-XT"}, "", [](Globals&) {},
     [](Globals& g) {
       // Parameters work from left to right: -XT writes port 1 over the 2 already set. In the next
       // row -C2 comes last and its port stays, with telnet still on.
       g.ComPort = 1;
       g.Telnet = true;
     }},
    {"-C2 after -XT wins", {"-XT", "-C2"}, "", [](Globals&) {},
     [](Globals& g) {
       g.ComPort = 2;
       g.Telnet = true;
     }},
    {"/xnocache in lower case", {"/xnocache"}, "", [](Globals& g) { g.Cache = false; }, [](Globals&) {}},
    {"-XNOCACHE with a dash is no debug switch", {"-XNOCACHE"}, "", [](Globals&) {}, [](Globals&) {}},
    {"-XD sets the delay, /XDEBUGLOG does not", {"-XD500", "/XDEBUGLOG"}, "",
     [](Globals& g) {
       // /XDEBUGLOG also begins with XD, but it must not be taken as a delay without a number,
       // which would undo the 500.
       g.Delay = 500;
       g.DebugLog = true;
     },
     [](Globals&) {}},
    {"-FEND names the batch", {"-FENDrestart.sh"}, "", [](Globals&) {}, [](Globals& g) { g.Fend = "restart.sh"; }},
    {"-FOO is no -FEND", {"-FOO"}, "", [](Globals&) {}, [](Globals&) {}},
    {"-SMALLOVRBUF is not -S", {"-SMALLOVRBUF"}, "", [](Globals& g) { g.LargeOvr = false; }, [](Globals&) {}},
    {"-S switches the local screen off", {"-S"}, "", [](Globals& g) { g.Screen = false; }, [](Globals&) {}},
    {"-E and -D", {"-E7", "-D"}, "", [](Globals&) {},
     [](Globals& g) {
       g.ExitCode = 7;
       g.StatusPage = 10;
     }},
    {"-H and -M act in pass 0", {"-H9", "-Mmailer_-x"}, "",
     [](Globals& g) {
       g.Handle = 9;
       g.Mailer = "mailer_-x";
     },
     [](Globals&) {}},
    {"a bad -H is no handle", {"-Hx"}, "", [](Globals&) {}, [](Globals&) {}},
    {"a parameter without a dash is ignored", {"B2400", "N7"}, "", [](Globals&) {}, [](Globals&) {}},
    {"? alone asks for help", {"?"}, "", [](Globals&) {},
     [](Globals& g) {
       g.Ended = true;
       g.Terminated = true;
     }},
    {"help with a later -E7", {"-?", "-E7"}, "", [](Globals&) {},
     [](Globals& g) {
       g.Ended = true;
       g.Terminated = true;
       // A request for help does not stop the parsing, so a later -E still sets the exit code.
       g.ExitCode = 7;
     }},
};

class CommandLineTest : public SessionTest {};

TEST_F(CommandLineTest, EachPassSetsItsGlobals) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every row starts from the same state. The records need resetting as well as the globals,
    // because pass 1 of the previous row wrote to them.
    ResetSessionGlobals();
    Application = TApplication{};
    UseEmsOverlay = UseXmsOverlay = LargeOverlayBuffer = true;
    InitExitinfoRecord(*Exitinfo);
    ZeroRecord(*Modem);
    Modem->ErrorFreeTag = c.errorFreeTag;
    SetProgramParams(c.args);
    // Taken after the resets and before any parsing, so a row has to name only the differences.
    Globals expected = Read();

    // The debug switches have a reader of their own; its effects are counted with those of pass 0.
    ReadDebugSwitches();
    ParseCommandLine(false);
    c.afterPass0(expected);
    EXPECT_EQ(Read(), expected) << "after pass 0";

    ParseCommandLine(true);
    c.afterPass1(expected);
    EXPECT_EQ(Read(), expected) << "after pass 1";
  }
}

TEST_F(CommandLineTest, PassZeroTouchesNoRecord) {
  SetProgramParams({"-B115200/ARQ", "-C3", "-XT", "-L", "-R", "-N-1", "-D", "-T10", "?", "-E9"});
  // Whole copies compared byte by byte also catch a write to a field that Globals does not cover.
  ExitinfoRecord exitinfoBefore = *Exitinfo;
  ModemRecord modemBefore = *Modem;
  ParseCommandLine(false);
  EXPECT_EQ(std::memcmp(&exitinfoBefore, Exitinfo, sizeof(ExitinfoRecord)), 0);
  EXPECT_EQ(std::memcmp(&modemBefore, Modem, sizeof(ModemRecord)), 0);
  EXPECT_FALSE(SessionEnded);
  EXPECT_EQ(defExitCode, 0);
  // -N-1 asks for a free line, but the claim has to wait for pass 1.
  EXPECT_EQ(ClaimedLine(), 0);

  // Before start-up there are no records at all.
  ExitinfoRecord* e = Exitinfo;
  ModemRecord* m = Modem;
  // With null pointers, any use of a record in pass 0 would crash here. The pointers are put back
  // afterwards because the fixture still owns the records.
  Exitinfo = nullptr;
  Modem = nullptr;
  ParseCommandLine(false);
  Exitinfo = e;
  Modem = m;
}

TEST(UnknownOptionTest, OnlyOptionsOfLettersTheNodeDoesNotKnow) {
  struct {
    std::vector<std::string> params;
    const char* unknown;  // nullptr: none
  } cases[] = {
      {{"-?", "?", "/xnocache", "-NORAW", "-FENDx.sh", "-XZ", "file.txt", "-", "/"}, nullptr},
      {{"-L", "--help"}, "--help"},
      {{"--version", "-Q"}, "--version"},
      {{"/q"}, "/q"},
  };
  for (auto& c : cases) {
    SetProgramParams(c.params);
    ShortString found;
    // Parameters are searched in order and the first unknown one is reported as typed: --version,
    // not the -Q behind it. A lone dash or slash and a plain file name do not count as options.
    bool any = FindUnknownOption(found);
    EXPECT_EQ(any, c.unknown != nullptr) << c.params.back();
    if (c.unknown) {
      EXPECT_EQ(found.str(), c.unknown);
    }
  }
  // This test has no fixture to clean up after it, so it empties the global parameter list itself.
  SetProgramParams({});
}

// The whole text must be a decimal number, apart from blanks around it and a leading minus.
// Anything else gives 0, including a plus sign, a $ prefix, trailing letters and a value above
// 2147483647, which is not cut down to the limit.
TEST(ParamValueTest, NumbersAndEverythingElse) {
  struct {
    const char* text;
    int32_t value;
  } cases[] = {{"250", 250}, {" 42 ", 42}, {"-1", -1}, {"", 0},   {"-", 0},
               {"12a", 0},   {"$10", 0},   {"+5", 0},  {"2147483647", 2147483647}, {"99999999999", 0}};
  for (auto& c : cases) EXPECT_EQ(ParamValue(c.text), c.value) << c.text;
}

TEST_F(CommandLineTest, FreeLineTakesTheFirstUnclaimedRecordAndItsDirectory) {
  // Line 1 is in use (its node holds the claim), line 2 is empty but
  // another starting node holds it, line 3 is free.
  UseronRecord recs[3];
  recs[0].Name = "Someone";
  recs[0].Line = 1;
  recs[0].NodeNumber = 1;
  dir_.write("useron.bbs", std::string(reinterpret_cast<const char*>(recs), sizeof recs));
  int other = -1;
  FsOpenOptions opt;
  opt.access = kFsReadWrite;
  ASSERT_EQ(FsOpen(dir_.file("useron.bbs"), opt, other), 0);
  ASSERT_EQ(FsLockRange(other, 0, 2 * sizeof(UseronRecord), false), 0);

  Telnet->NodeDirTemplate = "nodes\\node*N";
  // Only the parent directory is made here; node3 itself has to come from pass 1, which also makes
  // it the current directory.
  std::filesystem::create_directories(dir_.file("nodes"));
  SetProgramParams({"-N-1"});
  ParseCommandLine(false);
  EXPECT_EQ(NodeNumber, 1);
  ParseCommandLine(true);
  EXPECT_EQ(NodeNumber, 3);
  EXPECT_EQ(ClaimedLine(), 3);
  EXPECT_EQ(ShortString(std::filesystem::current_path().string()), ShortString(dir_.file("nodes/node3")));
  EXPECT_EQ(StartDirectory.str(), dir_.path());
  FsClose(other);
}

TEST_F(CommandLineTest, FreeLineOfTheWhoIsOnlineFile) {
  // 'U' a record in use (its line claimed by a running node), '-' a cleared
  // one, 'n' a name with neither a line byte nor a node number (free too),
  // 'D' a caller left on a line that no running node claims (its node was
  // killed): free as well.
  struct {
    const char* records;  // nullptr: no useron.bbs
    int32_t line;
  } cases[] = {{"UUUUU", 6}, {"U-U", 2}, {"UnU", 2}, {"UDU", 2}, {"DU", 1}, {"", 1}, {nullptr, 1}};
  // Examples: "UDU" gives 2, since D has a name but no lock. "UUUUU" has no free record, so the
  // answer is 6, one past the end. An empty file and a missing one both give 1.
  for (auto& c : cases) {
    SCOPED_TRACE(c.records ? c.records : "no file");
    // The previous case still holds the line it was given, so that claim is dropped before its
    // file is removed.
    ReleaseLineClaim();
    std::filesystem::remove(dir_.file("useron.bbs"));
    int others = -1;
    if (c.records) {
      std::string file;
      for (size_t i = 0; c.records[i]; ++i) {
        UseronRecord r;
        if (c.records[i] != '-') r.Name = "Someone";
        if (c.records[i] == 'U' || c.records[i] == 'D') {
          r.Line = static_cast<uint8_t>(i + 1);
          r.NodeNumber = static_cast<int32_t>(i + 1);
        }
        file.append(reinterpret_cast<const char*>(&r), sizeof r);
      }
      dir_.write("useron.bbs", file);
      // The running nodes' claims, through a descriptor of their own.
      FsOpenOptions opt;
      opt.access = kFsReadWrite;
      ASSERT_EQ(FsOpen(dir_.file("useron.bbs"), opt, others), 0);
      for (size_t i = 0; c.records[i]; ++i) {
        if (c.records[i] != 'U') continue;
        // One lock per running node, exactly one record long, so that the records between them
        // stay free to claim.
        ASSERT_EQ(FsLockRange(others, i * sizeof(UseronRecord), sizeof(UseronRecord), false), 0);
      }
    }
    EXPECT_EQ(FindFreeLine(false), c.line);
    // Finding a line also claims it; a number without its claim could be handed to another node.
    EXPECT_EQ(ClaimedLine(), c.line);
    if (others >= 0) FsClose(others);
  }
}

// Nodes that start at the same moment on a system without useron.bbs (the
// first calls of a new system) each get a line of their own.
TEST_F(CommandLineTest, NodesStartingTogetherWithoutTheFileTakeDifferentLines) {
  constexpr int kNodes = 8;
  std::filesystem::remove(dir_.file("useron.bbs"));
  // go starts the children together, results carries their answers back, and done keeps them alive
  // until the parent has read them all.
  int go[2], results[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(results), 0);
  ASSERT_EQ(pipe(done), 0);
  std::vector<pid_t> pids;
  for (int i = 0; i < kNodes; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      char c;
      // Each child must close its own copies of the write ends. As long as any copy is open, read
      // cannot see the end of the pipe and would wait forever.
      close(go[1]);
      close(done[1]);
      if (read(go[0], &c, 1) != 0) _exit(2);  // all start when the pipe closes
      FileOpenRetries = 0;  // the missing file is answered at once
      int32_t line = FindFreeLine(false);
      bool claimed = ClaimedLine() == line;
      // The sign carries the second result: a line number without a claim arrives as a negative
      // value and fails the check in the parent.
      int32_t report = claimed ? line : -line;
      if (write(results[1], &report, sizeof report) != sizeof report) _exit(3);
      // A claim ends with its process. If a child left early, a slower one could rightly take the
      // same line, and the test would fail for no reason.
      if (read(done[0], &c, 1) != 0) _exit(4);  // the claims last until the parent has all
      // _exit ends the child at once, without running the exit handlers it inherited from the test
      // program.
      _exit(0);
    }
    pids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);
  close(results[1]);
  close(done[0]);
  std::set<int32_t> lines;
  for (int i = 0; i < kNodes; ++i) {
    int32_t line = 0;
    ASSERT_EQ(read(results[0], &line, sizeof line), static_cast<ssize_t>(sizeof line));
    EXPECT_GT(line, 0) << "a line taken without its claim";
    lines.insert(line);
  }
  // Must come before waitpid: the children are still blocked on this pipe, and parent and children
  // would wait for each other.
  close(done[1]);
  close(results[0]);
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The set drops duplicates, so eight entries mean that no two nodes got the same line.
  EXPECT_EQ(lines.size(), static_cast<size_t>(kNodes));
}

TEST_F(CommandLineTest, AClaimDiesWithItsHolder) {
  int other = -1;
  FsOpenOptions opt;
  opt.access = kFsReadWrite;
  opt.create = FsCreate::OpenAlways;
  ASSERT_EQ(FsOpen(dir_.file("useron.bbs"), opt, other), 0);
  ASSERT_EQ(FsLockRange(other, 0, sizeof(UseronRecord), false), 0);
  EXPECT_EQ(FindFreeLine(false), 2);
  ReleaseLineClaim();
  FsClose(other);  // the other node is gone
  EXPECT_EQ(FindFreeLine(false), 1);
}

TEST_F(CommandLineTest, RelogonWithoutExitinfoEndsTheCall) {
  SetProgramParams({"-R"});
  // The scratch directory holds no exitinfo.bbs, so there is no caller to bring back: the call
  // ends with a log entry.
  ParseCommandLine(true);
  EXPECT_TRUE(RelogonUser);
  EXPECT_TRUE(SessionEnded);
  EXPECT_TRUE(Application.Terminated);
  EXPECT_NE(Log().find("EXITINFO.BBS missing!"), std::string::npos);
}

TEST_F(CommandLineTest, RelogonReadsExitinfo) {
  ExitinfoRecord rec;
  InitExitinfoRecord(rec);
  rec.UserInfo.Name = "Jane Caller";
  // A saved speed of 0 stands for a local caller, which is why LocalLogon is expected without -L.
  rec.Speed = 0;
  dir_.write("exitinfo.bbs", std::string(reinterpret_cast<const char*>(&rec), sizeof rec));
  SetProgramParams({"-R"});
  ParseCommandLine(true);
  EXPECT_EQ(Exitinfo->UserInfo.Name.get(), "Jane Caller");
  EXPECT_TRUE(LocalLogon);
  EXPECT_FALSE(SessionEnded);
}

TEST(HelpTest, ListsEveryTabAndTheFendLines) {
  // Searches for pieces of the text, one or more from each part of the help. The doubled single
  // quotes around xxxx belong to the text and are matched as they stand.
  std::string text = THelpScreenForm::Text();
  for (const char* s : {"General options:", "DOS:", "OS/2:", "Win9x/NT:", "-SMALLOVRBUF",
                        "Log on to Korvix using ''xxxx'' bps (eg: /B2400)", "your front-end mailer again."})
    EXPECT_NE(text.find(s), std::string::npos) << s;
}

}  // namespace
}  // namespace korvix::test
