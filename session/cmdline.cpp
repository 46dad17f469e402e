/*
 * Turns the stored program parameters into global settings for the node. SetProgramParams has to
 * run first, because the parsing functions work on the list it keeps. ParseCommandLine hands the
 * parameters to ParseOne, whose pass flag decides which letters act; ParseLineOptions reuses
 * ParseOne for a few letters, while ReadDebugSwitches and FindUnknownOption scan the list
 * themselves. Options act in list order, so a later one overwrites the same setting made earlier.
 * Some do more than set a value: -N-1 picks a node and changes directory, and -R reloads the saved
 * call.
 */
#include "session/cmdline.h"

#include <cstdio>

#include "comms/open_com_port.h"
#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/fs.h"
#include "session/application.h"
#include "session/endcall.h"
#include "session/useron.h"
#include "session/windows/help_window.h"
#include "session/windows/main_window.h"
#include "terminal/screen.h"

namespace korvix {

bool UseEmsOverlay = true;
bool UseXmsOverlay = true;
bool LargeOverlayBuffer = true;

namespace {

std::vector<std::string> gParams;
constexpr size_t kMaxParams = 255;

const char* const kDebugSwitches[] = {"/XDEBUGLOG", "/XDEBUGWIN", "/XNOCACHE", "/XLOGUSER", "/XLOGCOM"};

// A debug switch is never an option: "/XDEBUGLOG" is not a port-open delay.
bool IsDebugSwitchParam(const ShortString& upper) {
  for (const char* sw : kDebugSwitches)
    if (upper.view().substr(1).starts_with(std::string_view(sw).substr(1))) return true;
  return false;
}

// The value may carry a connect text after a slash: "2400/ARQ" gives speed 2400, while the whole
// text goes to ConnectText. Without a slash, ErrorFree keeps its earlier value.
void SetSpeedFromOption(const ShortString& valueText) {
  ConnectText = valueText;
  int slash = valueText.Pos('/');
  ShortString speedText = slash ? valueText.Copy(1, slash - 1) : valueText;
  // Taking out the fifth character turns "115200" into "11520", which fits the 16-bit field;
  // without this step the speed would reach the log warning below.
  if (speedText == "115200") speedText.Delete(5, 1);
  int32_t speed = ParamValue(speedText);
  if (speed > 65535) {
    // The speed word holds 16 bits; 11520 is how 115200 and faster lines are kept.
    WriteSysLog('!', ShortString("Connect speed ") + NumToStr(speed) + " does not fit, taken as 115200");
    speed = 11520;
  }
  Exitinfo->Speed = static_cast<uint16_t>(speed);
  if (slash) {
    ShortString tag = Modem ? Modem->ErrorFreeTag.get() : ShortString();
    // An empty tag is ruled out first, so a node with no modem record or no configured tag reports
    // a line that is not error-free.
    Exitinfo->ErrorFree = !tag.empty() && UpCaseStr(ConnectText).Pos(tag) > 0;
  }
  if (Exitinfo->Speed.get() == 0) LocalLogon = true;
}

// The order matters: the log settings are applied once the new node number is known, and
// StartDirectory is read before the change of directory, so it keeps the directory the program was
// in until then.
void TakeFreeLine() {
  NodeNumber = FindFreeLine(false);
  ApplyLogSettings();
  ShortString dir = NodeDirectoryFor(Telnet ? Telnet->NodeDirTemplate.get() : ShortString(), NodeNumber);
  ShortString cur;
  GetCurDir(cur);
  StartDirectory = cur;
  ShortString bare = StripBackslash(dir);
  if (bare.empty()) return;
  FsMkdir(bare.view());
  FsChangeDir(bare.view());
}

void RelogonFromExitinfo() {
  RelogonUser = true;
  LocalWriteLn("\xFE Logging user back on-line");
  if (!Exitinfo) return;
  // The name is blanked before the read so that an empty name afterwards shows that no caller was
  // restored; otherwise a name already in the record would pass for one just read.
  Exitinfo->UserInfo.Name = "";
  ReadExitinfo(*Exitinfo);
  ReadSysInfo(Exitinfo->SysInfo);
  if (Exitinfo->Speed.get() == 0) LocalLogon = true;
  if (Exitinfo->UserInfo.Name.empty()) {
    WriteSysLog('!', "EXITINFO.BBS missing!");
    TerminateCall();
  }
}

// The option letters the node knows (upper case).
const CharSet kOptionLetters = CharSet::Of("?BCDEFGHLMNOPRSTX");

void ParseOne(const ShortString& s, bool pass) {
  if (s.front() == '?' && pass) {
    ShowCommandLineHelp();
    return;
  }
  if (s.size() < 2 || (s[0] != '-' && s[0] != '/')) return;
  const ShortString up = UpCaseStr(s);
  const uint8_t letter = up[1];
  // Pass 0 ends here for the other letters. Among those let through, the cases below still test
  // pass where part of the work has to wait, as with -XT and -N-1.
  if (!pass && !CharSet::Of("?HMNOSX").contains(letter)) return;
  // Without this, "/XDEBUGLOG" would reach case X as D with the value "EBUGLOG", which reads as 0
  // and would overwrite an earlier PortOpenDelay.
  if (IsDebugSwitchParam(up)) return;
  // Indexes count from 0, but Copy counts from 1. The value keeps its case as typed, while rest is
  // upper-cased and starts with the option letter, so "-noems" compares as "NOEMS".
  const ShortString value = s.substr(2);
  const ShortString rest = up.substr(1);  // from the second character on
  switch (letter) {
    case '?':
      if (pass) ShowCommandLineHelp();
      break;
    case 'B':
      if (pass && Exitinfo) SetSpeedFromOption(value);
      break;
    case 'C':
      if (pass && Modem) Modem->ComPort = static_cast<uint8_t>(ParamValue(value) & 0xFF);
      break;
    case 'D':
      if (pass) {
        StatusBarPage = 10;
        SetStatusbarChecked(false);
      }
      break;
    case 'E':
      if (pass) defExitCode = static_cast<uint8_t>(ParamValue(value) & 0xFF);
      break;
    case 'F':
      // In "-FENDrun.bat" the word FEND fills positions 2 to 5, so the text from index 5,
      // "run.bat", is the batch file.
      if (pass && up.Copy(2, 4) == "FEND") FendBatch = s.substr(5);
      break;
    case 'G':
      if (pass) RelogonToMenu = true;
      break;
    case 'H':
      ComHandle = HandleFromOption(value);
      break;
    case 'L':
      if (pass && Exitinfo) {
        Exitinfo->Speed = 0;
        LocalLogon = true;
      }
      break;
    case 'M':
      MailerCommand = value;
      break;
    case 'N': {
      if (rest == "NOEMS") {
        UseEmsOverlay = false;
      } else if (rest == "NOXMS") {
        UseXmsOverlay = false;
      } else if (rest == "NORAW") {
        // Accepted for command lines of other builds; nothing to do here.
      } else {
        int32_t node = 0;
        if (!ParseParamNumber(value, node)) break;  // not a number: the node stays
        // -N5 sets the node in both passes, but -N-1 waits for pass 1, so the search for a free
        // line is not made twice. A bare -N has already left above, which keeps the 0 of a failed
        // parse out of NodeNumber.
        if (node != -1) {
          NodeNumber = node;
        } else if (pass) {
          TakeFreeLine();
        }
      }
      break;
    }
    case 'O':
      break;
    case 'P':
      if (pass) PrinterLogOn = true;
      break;
    case 'R':
      if (pass) RelogonFromExitinfo();
      break;
    case 'S':
      if (rest == "SMALLOVRBUF")
        LargeOverlayBuffer = false;
      else
        LocalScreenOn = false;
      break;
    case 'T':
      if (pass) {
        EventTimeGiven = true;
        MinutesToEvent = ParamValue(value);
      }
      break;
    case 'X': {
      const ShortString xValue = s.substr(3);
      // A bare -X has no second letter and yields 0, which falls to the default. Numbers start
      // after that letter, so "-XD20" reads 20.
      switch (up.size() > 2 ? up[2] : 0) {
        case 'C': KeepPortOpen = true; break;
        case 'D': PortOpenDelay = ParamValue(xValue); break;
        case 'E': ComEngineKind = static_cast<uint8_t>(ParamValue(xValue) & 0xFF); break;
        case 'M': RemoteMonitorOn = true; break;
        case 'P': MonitorBasePort = static_cast<uint16_t>(ParamValue(xValue) & 0xFFFF); break;
        case 'T':
          if (pass) {
            TelnetMode = true;
            // With a modem record, "-C2 -XT" ends with port 1 and "-XT -C2" with port 2.
            if (Modem) Modem->ComPort = 1;
          }
          break;
        default: break;
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

void SetProgramParams(const std::vector<std::string>& params) { gParams = params; }
const std::vector<std::string>& ProgramParams() { return gParams; }

bool ParseParamNumber(const ShortString& text, int32_t& value) {
  ShortString t = TrimBlanks(text);
  value = 0;
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && t[i] == '-') {
    negative = true;
    ++i;
  }
  if (i >= t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
    // Checking after each digit keeps v far from 64-bit overflow however long the text is. The
    // bound is one above the largest int32_t so that "-2147483648" gets through; the test after
    // the sign is applied then refuses "2147483648".
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return false;
  value = static_cast<int32_t>(v);
  return true;
}

int32_t ParamValue(const ShortString& text) {
  int32_t v = 0;
  return ParseParamNumber(text, v) ? v : 0;
}

void ReadDebugSwitches() {
  size_t n = gParams.size() < kMaxParams ? gParams.size() : kMaxParams;
  for (size_t i = 0; i < n; ++i) {
    ShortString up = UpCaseStr(ShortString(gParams[i]));
    if (up.Pos("/XDEBUGLOG")) DebugLogOn = true;
    if (up.Pos("/XDEBUGWIN")) DebugWinOn = true;
    if (up.Pos("/XNOCACHE")) FdbCacheOn = false;
    // /XLOGUSER and /XLOGCOM are known and change nothing.
  }
}

void ParseCommandLine(bool pass) {
  size_t n = gParams.size() < kMaxParams ? gParams.size() : kMaxParams;
  for (size_t i = 0; i < n; ++i) ParseOne(ShortString(gParams[i]), pass);
}

void ParseLineOptions() {
  size_t n = gParams.size() < kMaxParams ? gParams.size() : kMaxParams;
  for (size_t i = 0; i < n; ++i) {
    const ShortString s(gParams[i]);
    if (s.size() < 2 || (s[0] != '-' && s[0] != '/')) continue;
    const uint8_t letter = UpCaseChar(s[1]);
    const bool telnet = letter == 'X' && s.size() > 2 && UpCaseChar(s[2]) == 'T';
    if (letter == 'B' || letter == 'C' || letter == 'L' || telnet) ParseOne(s, true);
  }
}

bool FindUnknownOption(ShortString& param) {
  size_t n = gParams.size() < kMaxParams ? gParams.size() : kMaxParams;
  for (size_t i = 0; i < n; ++i) {
    const ShortString s(gParams[i]);
    if (s.size() < 2 || (s[0] != '-' && s[0] != '/')) continue;
    // Only the letter is checked: "-Quiet" is reported, "-hello" passes as -H, and "--help" is
    // reported because its second character is a dash.
    if (kOptionLetters.contains(UpCaseChar(s[1]))) continue;
    param = s;
    return true;
  }
  return false;
}

ShortString NodeDirectoryFor(const ShortString& nodeDirTemplate, int32_t node) {
  ShortString dir = nodeDirTemplate;
  if (dir.empty()) return dir;
  dir = EnsureBackslash(dir);
  const ShortString nr = NumToStr(node);
  // With node 5, "NODE*N\" becomes "NODE5\". The search uses an upper-cased copy so that "*n"
  // counts too. A number cannot form a new "*N", so each turn removes one mark; the guard limits
  // the work to 64 marks.
  for (int guard = 0; guard < 64; ++guard) {
    int p = UpCaseStr(dir).Pos("*N");
    if (!p) break;
    dir.Delete(p, 2);
    dir.Insert(nr, p);
  }
  return dir;
}

const HelpLine CommandLineHelp[] = {
    {"General options", "-Bxxxx", {"Log on to Korvix using ''xxxx'' bps (eg: /B2400)", nullptr, nullptr}},
    {"General options", "-Cxx", {"Set the comport to use with Korvix", nullptr, nullptr}},
    {"General options", "-E", {"Specifies the default exit error-level", nullptr, nullptr}},
    {"General options", "-G", {"Re-Logon to the last menu instead of the TOP", nullptr, nullptr}},
    {"General options", "-L", {"LocalLogon, same as /B0", nullptr, nullptr}},
    {"General options", "-M<....>", {"Specifies mailer-frontend.", nullptr, nullptr}},
    {"General options", "-Nxxx", {"Nodenumber to logon to (eg: /N250)", nullptr, nullptr}},
    {"General options", "-R", {"Re-Logon the user.", nullptr, nullptr}},
    {"General options", "-S", {"Disables screen-output (disables snooping)", nullptr, nullptr}},
    {"General options", "-T<....>", {"Set time till the next event.", nullptr, nullptr}},
    {"General options", "-XC", {"Don't close the communications port upon exit of Korvix", nullptr, nullptr}},
    {"DOS", "-D", {"Disables the statusline", nullptr, nullptr}},
    {"DOS", "-NOEMS", {"Instructs Korvix not to use EMS for overlay", nullptr, nullptr}},
    {"DOS", "-NOXMS", {"Instructs Korvix not to use XMS for overlay", nullptr, nullptr}},
    {"DOS", "-Oxxx", {"Specifies the overlay size which is extra", nullptr, nullptr}},
    {"DOS", "-SMALLOVRBUF", {"Uses a small overlay buffer (less memory)", nullptr, nullptr}},
    {"OS/2", "-H", {"Retrieves handle passed from front-end", nullptr, nullptr}},
    {"OS/2", "-NORAW", {"Doesn't set the keyboard mode to binary for KOCONFIG", nullptr, nullptr}},
    {"Win9x/NT", "-H", {"Retrieves handle passed from front-end", nullptr, nullptr}},
    {"Win9x/NT",
     "-FEND",
     {"Specifies a batch file to execute after the session", "has been terminated. This can be used for executing",
      "your front-end mailer again."}},
};
// The header declares the table without a size, so the count has to be worked out here, where the
// compiler sees the rows; it follows by itself when a row is added.
const int CommandLineHelpCount = static_cast<int>(sizeof(CommandLineHelp) / sizeof(CommandLineHelp[0]));

void ShowCommandLineHelp() {
  THelpScreenForm::ShowModal();
  Application.Terminate();
  SessionEnded = true;
}

}  // namespace korvix
