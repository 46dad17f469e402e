#include "foundation/errors.h"

#include <unistd.h>

#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "foundation/code_texts.h"
#include "foundation/session_state.h"
#include "foundation/syslog.h"
#include "platform/fs.h"
#include "platform/signals.h"

namespace korvix {

BugReportInfo BugReport;
void (*RuntimeErrorCleanup)() = nullptr;

namespace {

const CodeText kErrorTexts[] = {
    {1, "Invalid function number"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {18, "No More Files"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
    {210, "Object not initialized"},
    {211, "Call to abstract method"},
    {212, "Stream registration error"},
    {213, "Collection index out of range"},
    {214, "Collection overflow error"},
    {215, "Arithmetic overflow error"},
    {216, "General Protection fault"},
};

// Formatting into a fixed buffer, without allocation, for the run-time error
// path (it may run inside a signal handler).
class Out {
 public:
  Out(char* buf, size_t size) : buf_(buf), size_(size) {}
  Out& Put(char c) {
    if (len_ < size_) buf_[len_++] = c;
    return *this;
  }
  Out& Put(const char* s) {
    while (*s) Put(*s++);
    return *this;
  }
  Out& Put(const ShortString& s) {
    for (size_t i = 0; i < s.size(); ++i) Put(static_cast<char>(s[i]));
    return *this;
  }
  Out& Num(int64_t v) {
    char tmp[24];
    int n = 0;
    bool neg = v < 0;
    uint64_t u = neg ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
    do {
      tmp[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (neg) Put('-');
    while (n) Put(tmp[--n]);
    return *this;
  }
  Out& Two(int v) { return Put(static_cast<char>('0' + (v / 10) % 10)).Put(static_cast<char>('0' + v % 10)); }
  Out& Hex(uintptr_t v) {
    char tmp[20];
    int n = 0;
    do {
      tmp[n++] = "0123456789ABCDEF"[v & 15];
      v >>= 4;
    } while (v);
    while (n < 8) tmp[n++] = '0';
    while (n) Put(tmp[--n]);
    return *this;
  }
  Out& Bool(bool b) { return Put(b ? "TRUE" : "FALSE"); }
  Out& Eol() { return Put('\r').Put('\n'); }
  Out& Label(const char* label) {
    size_t start = len_;
    Put(label);
    while (len_ - start < 41) Put('.');
    return Put(": ");
  }
  size_t len() const { return len_; }
  void Reset() { len_ = 0; }
  const char* data() const { return buf_; }
  ShortString Str() const { return ShortString(reinterpret_cast<const uint8_t*>(buf_), len_); }

 private:
  char* buf_;
  size_t size_;
  size_t len_ = 0;
};

Out& DateMDY(Out& o, const LocalTime& t, bool fourDigitYear) {
  o.Two(t.month).Put('-').Two(t.day).Put('-');
  if (fourDigitYear) o.Num(t.year);
  else o.Two(t.year % 100);
  return o;
}

Out& TimeHMS(Out& o, const LocalTime& t) { return o.Two(t.hour).Put(':').Two(t.minute).Put(':').Two(t.second); }

// fatal.err: a line to the file and, unless it is empty, to the log.
void FatalErrLineTo(const char* host, const ShortString& s, const LocalTime& when) {
  char buf[300];
  Out o(buf, sizeof buf);
  o.Put(s).Eol();
  SafeAppendFile(host, o.data(), o.len());
  // An empty line stays in fatal.err only: in the log an empty text would
  // start a new call's block.
  if (!s.empty()) WriteSysLogAsyncSafe('!', s, when);
}

// The console of the sysop sees UTF-8: the CP437 square that starts the
// node's own lines becomes U+25A0.
void ConsoleLine(const ShortString& s) {
  char buf[320];
  Out o(buf, sizeof buf);
  o.Put("\xE2\x96\xA0 ").Put(s).Put('\n');
  SafeWriteAll(2, o.data(), o.len());
}

void WriteBugReportTo(const char* host, int16_t code, const LocalTime& when) {
  static char buf[16384];  // static: the report may run on a small signal stack
  Out o(buf, sizeof buf);
  o.Eol();
  // The banner: a double-lined box of CP437 characters.
  const char* indent = "               ";
  o.Put(indent).Put('\xC9');
  for (int i = 0; i < 48; ++i) o.Put('\xCD');
  o.Put('\xBB').Eol();
  o.Put(indent).Put('\xBA').Put("                                                ").Put('\xBA').Eol();
  o.Put(indent).Put('\xBA').Put("              KORVIX ERROR REPORT               ").Put('\xBA').Eol();
  o.Put(indent).Put('\xBA').Put("   Please fill in and send it to the author     ").Put('\xBA').Eol();
  o.Put(indent).Put('\xBA').Put("                                                ").Put('\xBA').Eol();
  o.Put(indent).Put('\xC8');
  for (int i = 0; i < 48; ++i) o.Put('\xCD');
  o.Put('\xBC').Eol();
  o.Eol().Eol();
  for (int i = 0; i < 89; ++i) o.Put('-');
  o.Eol().Eol();

  o.Label("The program is part of").Put(ProductName).Put(' ').Put(VersionNumber).Eol();
  o.Label("Error").Num(code).Put(" / ").Put(ErrorText(code)).Eol();
  o.Label("Time and Date");
  TimeHMS(o, when).Put(" / ");
  DateMDY(o, when, true).Eol();
  o.Label("defExitCode").Num(defExitCode).Eol();
  const BugReportInfo& r = BugReport;
  if (r.ConfigLoaded) {
    o.Label("System name").Put(r.SystemName).Eol();
    o.Label("System operator").Put(r.SysopName).Eol();
    o.Label("Location").Put(r.Location).Eol();
    o.Label("System path").Put(r.SysPath).Eol();
    o.Label("Multiline system").Bool(r.Multiline).Eol();
  }
  o.Label("Program name");
  if (!r.ProgramName.empty()) {
    o.Put(r.ProgramName);
  } else {
    char exe[256];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    for (ssize_t i = 0; i < n; ++i) o.Put(exe[i]);
  }
  o.Eol();
  if (r.RunsAsNode) {
    if (r.HaveExitinfo) {
      o.Label("User logged on").Put(r.UserName).Eol();
      o.Label("Baudrate logged on").Num(r.Baud == 11520 ? 115200 : r.Baud).Eol();
    }
    o.Label("Current processing in keypress array").Num(SessionState.KeyCount).Eol();
    o.Label("Complete not processed key buffer");
    // Printable keys are masked (they may be a typed-ahead password); the
    // length and the control codes stay.
    for (int i = 0; i < 231; ++i) {
      uint8_t ch = i < kKeyBufferSize ? SessionState.KeyBuffer[i].Ch : 0;
      o.Put(ch >= 32 && ch != 127 ? '*' : static_cast<char>(ch));
    }
    o.Eol();
    o.Label("LocalOnly").Bool(LocalOnly).Eol();
    o.Label("Users KB download limit").Num(UserKbLimit).Eol();
    o.Label("Ansi/Avatar/Rip").Bool(AnsiOn).Put(" / ").Bool(AvatarOn).Put(" / ").Bool(RipOn).Eol();
    o.Label("Processinglowlevel").Num(r.ProcessingLowLevel).Eol();
    o.Label("Transfermodetype").Num(r.TransferModeType).Eol();
    if (r.IemsiSession) o.Label("EMSI_User.Name").Put(r.EmsiUserName).Eol();
  }
  o.Put("Program name.............................: _____________________________").Eol();
  o.Put("Do you have an idea what caused it?......: _____________________________").Eol();
  o.Put("Can you reproduce the error..............: ( )es, ( )o").Eol();
  o.Put("Is this the first time you get this error: ( )es, ( )o").Eol();
  o.Eol().Eol();
  for (int i = 0; i < 89; ++i) o.Put('-');
  o.Eol().Eol();
  SafeReplaceFile(host, o.data(), o.len());
}

void ReportTo(const char* fatalHost, const char* bugHost, int16_t code, uintptr_t address, const ShortString& text,
              const LocalTime& when) {
  char buf[200];
  Out o(buf, sizeof buf);
  ShortString lines[4];
  lines[0] = "Critical error in this program.";
  o.Put("Runtime Error ").Num(code).Put(" at ").Hex(address);
  lines[1] = o.Str();
  lines[2] = text;
  o.Reset();
  o.Put("Program halted at ");
  DateMDY(o, when, false).Put(", on ");
  TimeHMS(o, when);
  lines[3] = o.Str();
  for (const ShortString& l : lines) ConsoleLine(l);
  for (const ShortString& l : lines) FatalErrLineTo(fatalHost, l, when);
  WriteBugReportTo(bugHost, code, when);
  FatalErrLineTo(fatalHost, "Please fill in the form in bugrep.frm and send it to the author of this program.", when);
  FatalErrLineTo(fatalHost, "", when);
  FatalErrLineTo(fatalHost, "", when);
}

// The host path of a file in the current directory, reusing a case-variant.
std::string LocalHost(const char* name) {
  std::string host;
  if (ResolveDosPath(name, host) != 0) host = name;
  return host;
}

void ReportFromSignal(int code, uintptr_t address) {
  if (RuntimeErrorCleanup) RuntimeErrorCleanup();
  ReportTo("fatal.err", "bugrep.frm", static_cast<int16_t>(code), address, ErrorText(static_cast<int16_t>(code)),
           AsyncSafeLocalTime());
}

[[noreturn]] void OnTerminate() {
  int16_t code = 217;
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      code = 203;
    } catch (...) {
    }
  }
  RunError(code);
}

}  // namespace

void ErrorText(int16_t code, ShortString& s) {
  if (const char* text = FindCodeText(kErrorTexts, code)) {
    s = text;
    return;
  }
  char buf[48];
  Out o(buf, sizeof buf);
  o.Put("Unknown error, code ").Num(code);
  s = o.Str();
}

ShortString ErrorText(int16_t code) {
  ShortString s;
  ErrorText(code, s);
  return s;
}

void WriteFatalErr(const ShortString& s) {
  std::string host = LocalHost("fatal.err");
  FsOpenOptions opt;
  opt.access = kFsWrite;
  opt.create = FsCreate::OpenAlways;
  opt.append = true;
  int fd = -1;
  if (FsOpenHost(host, opt, fd) == 0) {
    char buf[300];
    Out o(buf, sizeof buf);
    o.Put(s).Eol();
    size_t put = 0;
    FsWrite(fd, o.data(), o.len(), put);
    FsClose(fd);
  }
  if (!s.empty()) WriteSysLog('!', s);
}

void WriteBugReport(int16_t code) { WriteBugReportTo(LocalHost("bugrep.frm").c_str(), code, GetClock().Now()); }

void ReportRuntimeError(int16_t code, uintptr_t address, const ShortString& text, const LocalTime& when) {
  std::string fatalHost = LocalHost("fatal.err");
  std::string bugHost = LocalHost("bugrep.frm");
  ReportTo(fatalHost.c_str(), bugHost.c_str(), code, address, text, when);
}

void RunError(int16_t code) {
  if (RuntimeErrorCleanup) RuntimeErrorCleanup();
  ReportRuntimeError(code, reinterpret_cast<uintptr_t>(__builtin_return_address(0)), ErrorText(code),
                     GetClock().Now());
  _exit(code & 0xFF);
}

void AbstractError() { RunError(211); }

void InstallRuntimeErrorHandlers() {
  InstallFatalSignalHandlers(ReportFromSignal);
  IgnoreSigPipe();
  std::set_terminate(OnTerminate);
}

}  // namespace korvix
