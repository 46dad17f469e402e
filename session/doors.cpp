#include "session/doors.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include "comms/comobject.h"
#include "comms/open_com_port.h"
#include "comms/port_layer.h"
#include "foundation/config.h"
#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "foundation/userfile.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/poll.h"
#include "platform/process.h"
#include "session/application.h"
#include "session/doorfiles.h"
#include "session/endcall.h"
#include "session/limits.h"
#include "session/menu_dispatch.h"
#include "session/sessioncheck.h"
#include "session/useron.h"
#include "session/windows/main_window.h"
#include "terminal/config_texts.h"
#include "terminal/input.h"
#include "terminal/interpreter.h"
#include "terminal/output.h"
#include "terminal/statuspages.h"

namespace korvix {

ExternalProgramHookTable ExternalProgramHooks;

namespace {

// How long a program that is told to end gets before it is killed.
constexpr uint32_t kEndGraceMs = 2000;
// The exit codes of a shell whose program could not be run.
constexpr int kNotExecutable = 126;
constexpr int kNotFound = 127;
constexpr int kStillRunning = 259;

ShortString NodeText() { return NumToStr(NodeNumber); }

ShortString SysPathDos() { return EnsureBackslash(RaConfig ? RaConfig->SysPath.get() : ShortString()); }

// The host path of a stored path; the stored text with "/" for "\" when a
// directory on its way does not exist.
std::string HostPath(const ShortString& dos) {
  std::string host;
  if (ResolveDosPath(dos.view(), host) == 0) return host;
  host = dos.str();
  std::replace(host.begin(), host.end(), '\\', '/');
  return host;
}

std::string CurrentDirHost() {
  std::string dir = FsCurrentDir();
  if (dir.empty()) dir = ".";
  return dir;
}

std::string LevelFileName() { return "$!$EXIT" + NodeText().str() + ".E$$"; }

// The host paths of the node's own files in SysPath (names this node makes
// itself, so they are joined to the directory as they stand).
std::string SysPathFile(const std::string& name) {
  std::string dir = HostPath(SysPathDos());
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + name;
}
std::string CatcherFileName() { return "GT$RR" + NodeText().str() + ".EXE"; }
std::string BatchFileName() { return "TMP" + NodeText().str() + ".BAT"; }

bool WriteWholeHostFile(const std::string& host, const std::string& data) {
  FsOpenOptions opt;
  opt.access = kFsWrite;
  opt.create = FsCreate::CreateAlways;
  int fd = -1;
  if (FsOpenHost(host, opt, fd) != 0) return false;
  size_t put = 0;
  int rc = FsWrite(fd, data.data(), data.size(), put);
  return FsClose(fd) == 0 && rc == 0 && put == data.size();
}

// The lines of SFOS.BAT or UFOS.BAT: from SysPath when it is there, else
// from the current directory; none when it is missing.
std::string BatchPart(const char* name) {
  ShortString path = SysPathDos() + name;
  if (!FileExist(path)) path = name;
  std::string host = HostPath(path);
  FsOpenOptions opt;
  opt.access = kFsRead;
  int fd = -1;
  if (FsOpenHost(host, opt, fd) != 0) return {};
  std::string text;
  char buf[4096];
  for (;;) {
    size_t got = 0;
    if (FsRead(fd, buf, sizeof buf, got) != 0 || got == 0) break;
    text.append(buf, got);
  }
  FsClose(fd);
  std::string lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\x1a') != std::string::npos) line.erase(line.find('\x1a'));  // a DOS end-of-file mark
    lines += line + "\n";
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// Step 11: TMP<n>.BAT, a sh script, written anew.
bool WriteBatchFile(const std::string& host, const std::string& catcher, const std::string& shellText,
                    bool useCatcher, bool withFossilParts) {
  FsUnlink(host);
  std::string b = "#!/bin/sh\n";
  b += std::string("# ** Batch file automaticly created by ") + ProductName + "\n";
  b += "# ** You need to call an FOSSIL driver from this batchfile\n";
  b += "# ** SFOS.BAT is the start batch, UFOS.BAT is to unload it\n";
  b += "# ** Both files must reside in the same dir where EXITINFO.BBS is created\n";
  b += "\n";
  if (useCatcher) {
    if (withFossilParts) b += BatchPart("SFOS.BAT");
    b += "/bin/sh " + ShellQuote(catcher) + " " + NodeText().str() + " " + shellText + "\n";
    b += "korvix_status=$?\n";
    if (withFossilParts) b += BatchPart("UFOS.BAT");
    b += "exit \"$korvix_status\"\n";
  } else {
    b += shellText + "\n";
  }
  return WriteWholeHostFile(host, b);
}

// Whether the caller's line has gone while the program runs: the modem
// status of a paused serial line, a hang-up on a handed-over tty, the peer's
// close of a handed-over socket (looked at without reading, so the program
// loses nothing).  A line the node opened by number and closed for the
// program is the program's to watch.
bool LineDropped() {
  if (!Exitinfo || Exitinfo->Speed == 0 || LocalLogon) return false;
  if (ComPortObj && !TelnetMode) return !ComPortObj->Carrier();
  int fd = ComPortObj ? ComPortObj->GetHandle() : ComHandle;
  if (fd < 0) return false;
  return TelnetMode ? PollPeerClosed(fd) : PollHungUp(fd);
}

// The wait of RunProcessAndWait: the node's window stays alive; a node told
// to end (a signal, the window closed, Hangup) or a line that drops ends the
// program's group first.
int WaitForProgram(pid_t pid, const std::function<void()>& relay) {
  const int watch = OpenChildWatch(pid);
  // A relay moves the program's bytes in short rounds.
  const uint32_t round = relay ? 2 : 10;
  const uint32_t signals = EndSignalsSeen();
  const bool terminated = Application.Terminated;
  const bool ended = SessionEnded;
  int level = 0;
  for (;;) {
    if (relay) relay();
    if (WaitForChildEnd(pid, watch, round, level)) break;
    Hooks.PumpEvents(0);
    if (EndSignalsSeen() != signals || (Application.Terminated && !terminated)) {
      level = EndProcessGroup(pid, watch, SIGTERM, kEndGraceMs);
      break;
    }
    if ((SessionEnded && !ended) || LineDropped()) {
      level = EndProcessGroup(pid, watch, SIGHUP, kEndGraceMs);
      break;
    }
  }
  CloseDescriptor(watch);
  return level;
}

int32_t UserRecordNumber() {
  if (!Exitinfo) return -1;
  if (Exitinfo->UserRecNo.get() >= 0) return Exitinfo->UserRecNo.get();
  return SearchUser(Exitinfo->UserInfo.Name.get());
}

// The value of a macro that inserts one; false for the switches.
bool MacroValue(uint8_t letter, ShortString& value) {
  const UsersRecord* u = Exitinfo ? &Exitinfo->UserInfo : nullptr;
  switch (letter) {
    case '0': {
      // A program on this system opens the area's directory by its host path.
      ShortString path = CurFilesRecord ? CurFilesRecord->FilePath.get() : ShortString();
      if (path.empty()) {
        value = "";
      } else {
        std::string host = HostPath(path);
        const uint8_t last = path[path.size() - 1];
        if ((last == '\\' || last == '/') && (host.empty() || host.back() != '/')) host += '/';
        value = ShortString(host);
      }
      return true;
    }
    case '1': value = NumToStr(u ? u->MsgArea.get() : 0); return true;
    case 'C': value = ShortString(EnvLookup("COMSPEC")); return true;
    case 'F': value = u ? FirstNameWord(u->Name.get()) : ShortString(); return true;
    case 'G': value = AnsiOn ? "1" : "0"; return true;
    case 'L': value = u ? RestAfterFirstWord(u->Name.get()) : ShortString(); return true;
    case 'N': value = NumToStr(NodeNumber); return true;
    case 'P': {
      const bool local = !Exitinfo || Exitinfo->Speed == 0;
      value = NumToStr(local || !Modem ? 1 : Modem->ComPort);
      return true;
    }
    case 'R': value = NumToStr(UserRecordNumber()); return true;
    case 'T': value = NumToStr(std::min<int32_t>(Exitinfo ? Exitinfo->MinutesLeft.get() : 0, 32767)); return true;
    default: return false;
  }
}

// The characters of Text from At up to the next blank (or its end).
ShortString WordAt(const ShortString& text, size_t at) {
  size_t end = at;
  while (end < text.size() && text[end] != ' ') ++end;
  return ShortString(text.view().substr(at, end - at));
}

void ExpandMacros(const ShortString& text, bool mailerMode, ProgramRunSwitches& run, std::string& out) {
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t c = text[i];
    if (c != '*' || i + 1 >= text.size()) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const uint8_t letter = UpCaseChar(text[i + 1]);
    ShortString value;
    i += 2;
    switch (letter) {
      case '!': run.NoTimeCharge = true; break;
      case '#': run.ClearPage = true; break;
      case 'A': run.UseHandle = true; break;
      case 'D': run.PlainBaud = true; break;
      case 'H': run.HoldPort = true; break;
      case 'M': break;
      case 'V': break;
      case 'X': run.KeepTagList = true; break;
      case 'B': out += ShellQuote(NumToStr(run.DoorSpeed).view()); break;
      case 'O': {
        size_t end = i;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        run.DoorSpeed = static_cast<uint32_t>(StrToNum(ShortString(text.view().substr(i, end - i))));
        i = end;
        break;
      }
      case 'S': {
        ShortString name = WordAt(text, i);
        i += name.size();
        CreateTemplateFile(name);
        break;
      }
      case 'W':
        run.RunDirect = true;
        run.UseCatcher = false;
        // The program sees the duplicate as its descriptor 3.
        if (run.PassedHandle == -1) run.PassedHandle = DuplicateInheritableHandle(SavedComHandle);
        out += ShellQuote(NumToStr(run.PassedHandle >= 0 ? kPassedDescriptor : run.PassedHandle).view());
        break;
      case 'U': {
        ShortString option = WordAt(text, i);
        if (!mailerMode && !option.empty() && run.StatusText.empty()) {
          // Step 5: the option leaves the command and names the status.
          run.StatusText = UnderscoresToBlanks(option).Copy(1, 10);
          i += option.size();
        } else {
          out += "*";
          out.push_back(static_cast<char>(text[i - 1]));
        }
        break;
      }
      default:
        if (MacroValue(letter, value)) {
          out += ShellQuote(value.view());
        } else {
          // Not a macro: both characters stay as they are.
          out += "*";
          out.push_back(static_cast<char>(text[i - 1]));
        }
        break;
    }
  }
}

void RememberTime(int16_t& elapsed, uint16_t& minutesLeft) {
  elapsed = Exitinfo->UserInfo.Elapsed.get();
  minutesLeft = Exitinfo->MinutesLeft.get();
}

bool SameBytes(const ExitinfoRecord& a, const ExitinfoRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

std::string ShellQuote(std::string_view value) {
  std::string q = "'";
  for (char c : value) {
    if (c == '\'')
      q += "'\\''";
    else if (c != '\0')
      q.push_back(c);
  }
  q += "'";
  return q;
}

std::string ExpandProgramCommand(const ShortString& command, bool mailerMode, ProgramRunSwitches& run) {
  std::string out;
  for (const CodeStrPart& part : RaCodeStrParts(command)) {
    if (part.IsValue)
      out += ShellQuote(part.Text.view());
    else
      ExpandMacros(part.Text, mailerMode, run, out);
  }
  return out;
}

bool WriteCatcherProgram() {
  const std::string host = SysPathFile(CatcherFileName());
  const std::string levelFile = CurrentDirHost() + "/" + LevelFileName();
  std::string s = "#!/bin/sh\n";
  s += "# Errorlevel catcher of node " + NodeText().str() + ", written by " + ProductName +
       " before each outside program.\n";
  s += "# Arguments: the node number, then the program and its parameters.  The\n";
  s += "# program's errorlevel is left, a little-endian word, in $!$EXIT<node>.E$$.\n";
  s += "shift\n";
  s += "\"$@\"\n";
  s += "level=$?\n";
  s += "printf '%b' \"\\\\0$(printf '%o' \"$level\")\\\\0\" >" + ShellQuote(levelFile) + "\n";
  s += "exit \"$level\"\n";
  if (WriteWholeHostFile(host, s)) return true;
  FsUnlink(host);
  return false;
}

uint16_t ReadCatcherErrorlevel() {
  const std::string host = CurrentDirHost() + "/" + LevelFileName();
  uint16_t level = 0;
  FsOpenOptions opt;
  opt.access = kFsRead;
  int fd = -1;
  if (FsOpenHost(host, opt, fd) == 0) {
    uint8_t b[2] = {0, 0};
    size_t got = 0;
    if (FsRead(fd, b, 2, got) == 0 && got == 2) level = static_cast<uint16_t>(b[0] | (b[1] << 8));
    FsClose(fd);
    FsUnlink(host);
  }
  FsUnlink(SysPathFile(CatcherFileName()));
  return level;
}

int RunProcessAndWait(const std::string& commandLine, bool showWindow, bool wait, int passFd,
                      const ProgramLine* line) {
  int terminal = showWindow && wait && MainWindowOnTerminal() ? OpenControllingTerminal() : -1;
  // Only a node in the terminal's foreground may hand it on (a program in
  // the background that reads it would be stopped).
  if (terminal >= 0 && !NodeOwnsTerminal(terminal)) {
    CloseDescriptor(terminal);
    terminal = -1;
  }
  int null = terminal < 0 ? OpenNullDevice() : -1;
  SpawnOptions options;
  options.stdIn = options.stdOut = options.stdErr = terminal >= 0 ? terminal : null;
  if (line && line->StdIn >= 0) options.stdIn = line->StdIn;
  if (line && line->StdOut >= 0) options.stdOut = line->StdOut;
  options.passFd = passFd;
  options.ownProcessGroup = true;
  bool hidden = false;
  if (terminal >= 0) {
    if (!MainWindowHeadless()) {
      HideMainWindow();
      hidden = true;
    }
    options.foregroundTerminal = terminal;
  }
  int err = 0;
  pid_t pid = SpawnShellCommand(commandLine, options, &err);
  CloseDescriptor(null);
  int level = 0;
  if (pid < 0) {
    WriteSysLog('!', ShortString("Unable to start /bin/sh, error ") + NumToStr(err));
  } else if (!wait) {
    if (!ChildEnded(pid, level)) level = kStillRunning;
  } else {
    level = WaitForProgram(pid, line ? line->Relay : std::function<void()>());
  }
  if (options.foregroundTerminal >= 0) ReclaimTerminal(terminal);
  CloseDescriptor(terminal);
  if (hidden) ShowMainWindow();
  return level;
}

bool PutPathIntoCommand(const ShortString& command, char placeholder, const ShortString& dosPath, ShortString& out) {
  std::string text = command.str();
  const size_t at = text.find(placeholder);
  if (at != std::string::npos) {
    std::string host;
    if (ResolveDosPath(dosPath.view(), host) != 0 || host.find('*') != std::string::npos) return false;
    text.replace(at, 1, ShellQuote(host));
  }
  if (text.size() > ShortString::kCapacity) return false;
  out = ShortString(text);
  return true;
}

void ReplaceAll(const ShortString& find, const ShortString& replace, ShortString& s, uint8_t maxLen) {
  if (find.empty()) return;
  const ShortString upperFind = UpCaseStr(find);
  size_t from = 0;
  for (int n = 0; n < 120; ++n) {
    const ShortString upper = UpCaseStr(s);
    size_t at = upper.view().find(upperFind.view(), from);
    if (at == std::string_view::npos) break;
    ShortString rebuilt = s.Copy(1, static_cast<int>(at));
    rebuilt += replace;
    rebuilt += s.Copy(static_cast<int>(at + find.size()) + 1, 255);
    s = rebuilt.Copy(1, maxLen);
    from = at + replace.size();
  }
}

namespace {

void RunProgram(const ShortString& command, bool mailerMode, bool showWait, uint16_t& errorLevel, bool noReload,
                const ProgramLine* line) {
  errorLevel = 0;
  if (!Exitinfo || !RaConfig) return;
  ExitinfoRecord& x = *Exitinfo;
  ProgramRunSwitches run;
  // 1. The wait screen.
  if (UpCaseStr(command).Pos("*V") > 0) run.ShowWaitScreen = false;
  if (!mailerMode && showWait && run.ShowWaitScreen) {
    InOutObj->ClrScr();
    InOutObj->WriteLn(ShortString("`A14:") + Prompt(473), Trust::System);
  }
  // 2. What the caller was sent reaches the caller before the line is let go.
  FlushOutBlock();
  if (ComPortObj) ComPortObj->FlushOutput(nullptr);
  if (!mailerMode) {
    ShortString shown = command;
    RaCodeStr(shown);
    WriteSysLog('>', ShortString("OS shell : ") + shown);
  }
  // 3 and 4.
  run.DoorSpeed = FixBaudRate(x.Speed.get());
  if (KeepPortOpen) run.UseCatcher = false;
  std::string shellText = ExpandProgramCommand(command, mailerMode, run);
  size_t first = shellText.find_first_not_of(' ');
  shellText = first == std::string::npos ? std::string() : shellText.substr(first);
  const std::string program = shellText.substr(0, shellText.find(' '));
  // 5. Door files and the who-is-online status.
  if (!mailerMode) {
    WriteDorinfo(run.PlainBaud, run.UseHandle, run.DoorSpeed);
    WriteDoorSys(run.DoorSpeed);
    UpdateUseron(run.StatusText, kUseronOutsideProgram);
  }
  // 6 and 7.
  if (ExternalProgramHooks.CloseTagList) ExternalProgramHooks.CloseTagList(run.KeepTagList);
  int16_t elapsedBefore = 0;
  uint16_t minutesBefore = 0;
  RememberTime(elapsedBefore, minutesBefore);
  const int32_t minuteRunning = SessionState.NextMinuteCharge - GetCurrentSecs();
  // 8. The port: closed for the program, or only paused.  A socket or tty
  // that a front end handed over stays open either way.
  const bool relayed = line && line->Relay;
  const bool reopen = x.Speed.get() != 0 && ComPortObj && !run.HoldPort && !mailerMode && !noReload &&
                      run.UseCatcher && !line;
  if (reopen) CloseComPort();
  if (!relayed) PauseComPort();
  // 9. exitinfo.bbs, and how it stood.
  WriteExitinfo();
  const ExitinfoRecord written = x;
  FsFileInfo before;
  FsStat(ExitinfoFileName().view(), before);
  const uint64_t startMs = GetClock().MonotonicMs();
  // 10.
  CheckInactivity = false;
  const std::string directory = FsCurrentDir();
  CloseLanguageFile();
  // 11 to 13.
  const bool local = LocalLogon || x.Speed.get() == 0;
  const std::string batch = SysPathFile(BatchFileName());
  WriteBatchFile(batch, SysPathFile(CatcherFileName()), shellText, run.UseCatcher, !local && !mailerMode);
  WriteCatcherProgram();
  const std::string started = run.RunDirect ? shellText : "/bin/sh " + ShellQuote(batch);
  int level = RunProcessAndWait(started, (local || mailerMode) && !line, true, run.PassedHandle, line);
  // GT$RR<n>.EXE and $!$EXIT<n>.E$$ go in both cases.
  const uint16_t caught = ReadCatcherErrorlevel();
  if (run.UseCatcher) level = caught;
  CloseDescriptor(run.PassedHandle);
  if (level == kNotExecutable || level == kNotFound) {
    WriteSysLog('!', ShortString("Unable to start ") + ShortString(program).Copy(1, 200));
    level = 0;
  }
  errorLevel = static_cast<uint16_t>(level);
  if (!mailerMode) WriteSysLog('>', ShortString("Returned from OS shell, errorlevel ") + NumToStr(level));
  // 14.
  if (!directory.empty()) FsChangeDir(directory);
  OpenLanguageFile(CurrentLanguageFile);
  // 15. The port back: made anew when it was closed, else resumed.
  if (reopen)
    OpenComPort(Modem ? Modem->SpeedLocked : false, x.Speed.get());
  else if (!relayed)
    ResumeComPort();
  ResetInactivityTimer();
  if (!run.HoldPort && !noReload) Delay(500);
  ResetInactivityTimer();
  CheckInactivity = true;
  // 16 and 17: exitinfo.bbs back.
  if (!noReload) {
    if (!FileExist(ExitinfoFileName()) && !mailerMode) {
      WriteSysLog('!', RaConfig->MultiLine ? "Unable to open EXITINFO.BBS, terminating call"
                                           : "Unable to open EXITINFO.BBS, terminating call (not ml)");
      Hooks.TerminateCall();
      return;
    }
    FsFileInfo after;
    FsStat(ExitinfoFileName().view(), after);
    ExitinfoRecord back;
    const bool whole = ReadExitinfo(back);
    // A record cut short by the program is not taken: the call keeps its own.
    if (whole) x = back;
    const bool rewritten = whole && (after.mtimeNs != before.mtimeNs || !SameBytes(back, written));
    if (!rewritten) {
      // The minute running when the program started was charged then; the
      // next one is charged as the call goes on.
      const int64_t minutes = static_cast<int64_t>((GetClock().MonotonicMs() - startMs) / 60000) - 1;
      if (minutes > 0) AdjustTimeLeft(-static_cast<int>(std::min<int64_t>(minutes, 32767)), false);
    }
    SetUserLimits(x.UserInfo.Security.get());
    ResetDayTimers();
  }
  // 18.
  EraseFile(ExitinfoFileName());
  if (ExternalProgramHooks.ReopenTagList) ExternalProgramHooks.ReopenTagList();
  // 19.
  if (run.ClearPage) x.WantsChat = false;
  // 20. The caller's time exactly as it was, the running minute included.
  if (run.NoTimeCharge) {
    x.UserInfo.Elapsed = elapsedBefore;
    x.MinutesLeft = minutesBefore;
    ResetDayTimers();
    SessionState.NextMinuteCharge = GetCurrentSecs() + std::max<int32_t>(minuteRunning, 0);
  }
  // 21 and 22.
  UpdateTimeLeft();
  if (!TerminateCallDone) UpdateUseron("", kUseronNormal);
  if (!mailerMode && run.ShowWaitScreen) InOutObj->ClrScr();
  ShowStatusBar(kStatusShowCurrent);
  if (mailerMode && InputObj) InputObj->PutKey(255, 0, 1);
}

}  // namespace

void RunExternalProgram(const ShortString& command, bool mailerMode, bool showWait, uint16_t& errorLevel,
                        bool noReload) {
  RunProgram(command, mailerMode, showWait, errorLevel, noReload, nullptr);
}

void RunExternalProgram(const ShortString& command, bool showWait, uint16_t& errorLevel, const ProgramLine& line) {
  RunProgram(command, false, showWait, errorLevel, false, &line);
}

void ResetExternalProgramHooks() { ExternalProgramHooks = ExternalProgramHookTable{}; }

void InstallDoorParts() {
  Hooks.RunExternalProgram = static_cast<void (*)(const ShortString&, bool, bool, uint16_t&, bool)>(RunExternalProgram);
  RegisterMenuCommand(7, [](MenuCommandCall& call) -> uint8_t {
    uint16_t errorLevel = 0;
    RunExternalProgram(call.Options, false, UpCaseStr(call.Options).Pos("*V") == 0, errorLevel, false);
    return 0;
  });
}

}  // namespace korvix
