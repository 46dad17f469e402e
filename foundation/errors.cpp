/*
 * Turns run-time error codes into texts, console and log lines, fatal.err entries and the
 * bugrep.frm form. Errors come in through RunError, through OnTerminate, which picks a code and
 * calls RunError, or through ReportFromSignal. Both RunError and ReportFromSignal run the cleanup
 * hook, then RuntimeErrorExitProc to remove the marks noted in gMarks, then the report through
 * ReportTo. As that path also runs inside a signal handler, it builds its text in fixed buffers
 * and writes with the Safe calls; keep heap allocation and stdio out of it.
 * InstallRuntimeErrorHandlers must have run before signals and uncaught exceptions arrive here.
 */
#include "foundation/errors.h"

#include <unistd.h>

#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "foundation/code_texts.h"
#include "foundation/fixed_text.h"
#include "foundation/session_state.h"
#include "foundation/syslog.h"
#include "platform/fs.h"
#include "platform/signals.h"

namespace korvix {

// Filled in elsewhere and read when the form is written. Its flags decide which fields are
// printed, so fill the fields before setting the flag that covers them: an error can strike in
// between.
BugReportInfo BugReport;
// Runs before anything else in an error, also from the signal path, so it may do only what a
// signal handler may do. Null means there is nothing to clean up.
void (*RuntimeErrorCleanup)() = nullptr;

namespace {

// The codes have gaps; one that is not listed gets the "Unknown error" text from ErrorText.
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

// Report lines: the label padded with dots to 41 columns, then ": ".
FixedText& Label(FixedText& o, const char* label) {
  // Padding is measured from here rather than from the start of the buffer, which already holds
  // earlier lines. "Error" gets 36 dots.
  size_t start = o.len();
  o.Put(label);
  while (o.len() - start < 41) o.Put('.');
  return o.Put(": ");
}

const char* TrueFalse(bool b) { return b ? "TRUE" : "FALSE"; }

FixedText& DateMDY(FixedText& o, const LocalTime& t, bool fourDigitYear) {
  o.Two(t.month).Put('-').Two(t.day).Put('-');
  if (fourDigitYear) o.Num(t.year);
  else o.Two(t.year % 100);
  return o;
}

// fatal.err: a line to the file and, unless it is empty, to the log.
void FatalErrLineTo(const char* host, const ShortString& s, const LocalTime& when) {
  char buf[300];
  FixedText o(buf, sizeof buf);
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
  FixedText o(buf, sizeof buf);
  o.Put("\xE2\x96\xA0 ").Put(s).Put('\n');
  // Goes straight to descriptor 2, standard error, because stdio must not be used in a signal
  // handler.
  SafeWriteAll(2, o.data(), o.len());
}

void WriteBugReportTo(const char* host, int16_t code, const LocalTime& when) {
  static char buf[16384];  // static: the report may run on a small signal stack
  FixedText o(buf, sizeof buf);
  o.Eol();
  // The banner: a double-lined box of CP437 characters.
  const char* indent = "               ";
  o.Put(indent).Put('\xC9');
  // The box is 48 columns wide inside; the text lines below are padded to the same width and must
  // change with it.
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

  Label(o, "The program is part of").Put(ProductName).Put(' ').Put(VersionNumber).Eol();
  Label(o, "Error").Num(code).Put(" / ").Put(ErrorText(code)).Eol();
  Label(o, "Time and Date");
  o.Time(when).Put(" / ");
  DateMDY(o, when, true).Eol();
  Label(o, "defExitCode").Num(defExitCode).Eol();
  const BugReportInfo& r = BugReport;
  if (r.ConfigLoaded) {
    Label(o, "System name").Put(r.SystemName).Eol();
    Label(o, "System operator").Put(r.SysopName).Eol();
    Label(o, "Location").Put(r.Location).Eol();
    Label(o, "System path").Put(r.SysPath).Eol();
    Label(o, "Multiline system").Put(TrueFalse(r.Multiline)).Eol();
  }
  Label(o, "Program name");
  if (!r.ProgramName.empty()) {
    o.Put(r.ProgramName);
  } else {
    char exe[256];
    // readlink adds no terminating zero, so the count alone bounds the name. On failure it is -1,
    // the loop does not run and the name stays blank.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    for (ssize_t i = 0; i < n; ++i) o.Put(exe[i]);
  }
  o.Eol();
  if (r.RunsAsNode) {
    if (r.HaveExitinfo) {
      Label(o, "User logged on").Put(r.UserName).Eol();
      // A stored 11520 stands for 115200; other rates print as they are.
      Label(o, "Baudrate logged on").Num(r.Baud == 11520 ? 115200 : r.Baud).Eol();
    }
    Label(o, "Current processing in keypress array").Num(SessionState.KeyCount).Eol();
    Label(o, "Complete not processed key buffer");
    // Printable keys are masked (they may be a typed-ahead password); the
    // length and the control codes stay.
    for (int i = 0; i < 231; ++i) {
      // Positions past the end of the key buffer count as 0, so this field has the same 231
      // characters whatever the buffer's size. Control codes go out as raw bytes, zeros included.
      uint8_t ch = i < kKeyBufferSize ? SessionState.KeyBuffer[i].Ch : 0;
      o.Put(ch >= 32 && ch != 127 ? '*' : static_cast<char>(ch));
    }
    o.Eol();
    Label(o, "LocalOnly").Put(TrueFalse(LocalOnly)).Eol();
    Label(o, "Users KB download limit").Num(UserKbLimit).Eol();
    Label(o, "Ansi/Avatar/Rip")
        .Put(TrueFalse(AnsiOn))
        .Put(" / ")
        .Put(TrueFalse(AvatarOn))
        .Put(" / ")
        .Put(TrueFalse(RipOn))
        .Eol();
    Label(o, "Processinglowlevel").Num(r.ProcessingLowLevel).Eol();
    Label(o, "Transfermodetype").Num(r.TransferModeType).Eol();
    if (r.IemsiSession) Label(o, "EMSI_User.Name").Put(r.EmsiUserName).Eol();
  }
  o.Put("Program name.............................: _____________________________").Eol();
  o.Put("Do you have an idea what caused it?......: _____________________________").Eol();
  o.Put("Can you reproduce the error..............: ( )es, ( )o").Eol();
  o.Put("Is this the first time you get this error: ( )es, ( )o").Eol();
  o.Eol().Eol();
  for (int i = 0; i < 89; ++i) o.Put('-');
  o.Eol().Eol();
  // The form is built whole and written in one call, in place of the one from an earlier error.
  SafeReplaceFile(host, o.data(), o.len());
}

void ReportTo(const char* fatalHost, const char* bugHost, int16_t code, uintptr_t address, const ShortString& text,
              const LocalTime& when) {
  char buf[200];
  FixedText o(buf, sizeof buf);
  // All four lines are made first, so the console shows the complete message before any file is
  // touched.
  ShortString lines[4];
  lines[0] = "Critical error in this program.";
  o.Put("Runtime Error ").Num(code).Put(" at ").Hex(address);
  lines[1] = o.Str();
  lines[2] = text;
  // The buffer can be reused because Str() has already been stored in lines[1].
  o.Reset();
  o.Put("Program halted at ");
  DateMDY(o, when, false).Put(", on ");
  o.Time(when);
  lines[3] = o.Str();
  for (const ShortString& l : lines) ConsoleLine(l);
  for (const ShortString& l : lines) FatalErrLineTo(fatalHost, l, when);
  WriteBugReportTo(bugHost, code, when);
  // Written after the form, so the line that points to it comes last in the entry.
  FatalErrLineTo(fatalHost, "Please fill in the form in bugrep.frm and send it to the author of this program.", when);
  FatalErrLineTo(fatalHost, "", when);
  FatalErrLineTo(fatalHost, "", when);
}

// The host path of a file in the current directory, reusing a case-variant.
std::string LocalHost(const char* name) {
  // Uses std::string and the path resolver, so it belongs to the ordinary path only;
  // ReportFromSignal passes the bare file names instead.
  std::string host;
  if (ResolveDosPath(name, host) != 0) host = name;
  return host;
}

// The noted marks: host paths in fixed buffers, as a signal handler reads
// them.
struct NodeMarks {
  // An empty host path means that no such mark is noted; RuntimeErrorExitProc tests its first
  // character.
  char BusyHost[4096] = "";
  char UseronHost[4096] = "";
  uint64_t UseronOffset = 0;
  size_t UseronSize = 0;
  unsigned char UseronName[64] = {};
  size_t UseronNameLen = 0;
};
NodeMarks gMarks;

bool CopyHost(char* to, size_t room, const std::string& host) {
  // The test leaves room for the terminating zero: 4096 bytes take a path of 4095. A longer one is
  // refused rather than cut, because a cut path would name another file.
  if (host.size() >= room) return false;
  std::memcpy(to, host.c_str(), host.size() + 1);
  return true;
}

// What the exit procedure does after a run-time error: the node's marks in
// the shared files go, and the log tells what happened.
void RuntimeErrorExitProc(int16_t code, uintptr_t address, const LocalTime& when) {
  // The marks go before the log lines and the report are written, so trouble while writing those
  // cannot leave them behind.
  if (gMarks.BusyHost[0]) SafeRemoveFile(gMarks.BusyHost);
  if (gMarks.UseronHost[0])
    SafeClearRecordIf(gMarks.UseronHost, gMarks.UseronOffset, gMarks.UseronSize, gMarks.UseronName,
                      gMarks.UseronNameLen);
  char buf[120];
  FixedText o(buf, sizeof buf);
  o.Put("Fatal error occured in ").Put(ProductName).Put(" v").Put(VersionNumber).Put(':');
  WriteSysLogAsyncSafe('!', o.Str(), when);
  o.Reset();
  o.Put("Runtime error ").Num(code).Put(" at ").Hex(address).Put('.');
  WriteSysLogAsyncSafe('!', o.Str(), when);
  WriteSysLogAsyncSafe('!', "When this error keeps occuring, contact the author.", when);
}

void ReportFromSignal(int code, uintptr_t address) {
  if (RuntimeErrorCleanup) RuntimeErrorCleanup();
  // The clock object used by RunError is avoided here in favour of a time routine meant for signal
  // handlers. Unlike RunError, this function returns when it is done and leaves ending the process
  // to its caller.
  const LocalTime when = AsyncSafeLocalTime();
  RuntimeErrorExitProc(static_cast<int16_t>(code), address, when);
  ReportTo("fatal.err", "bugrep.frm", static_cast<int16_t>(code), address, ErrorText(static_cast<int16_t>(code)), when);
}

[[noreturn]] void OnTerminate() {
  // The code for whatever is not a std::bad_alloc, and for a terminate without an active
  // exception. It is not in kErrorTexts, so the report reads "Unknown error, code 217".
  int16_t code = 217;
  if (std::exception_ptr e = std::current_exception()) {
    try {
      // Throwing the exception again is how its type is found out. The empty catch-all below keeps
      // it from leaving this handler.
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
  // Large enough for the longest case: 20 characters of text and the 6 of "-32768".
  char buf[48];
  FixedText o(buf, sizeof buf);
  o.Put("Unknown error, code ").Num(code);
  s = o.Str();
}

ShortString ErrorText(int16_t code) {
  ShortString s;
  ErrorText(code, s);
  return s;
}

void WriteFatalErr(const ShortString& s) {
  // The counterpart of FatalErrLineTo for normal running: it allocates and uses the ordinary log,
  // so do not call it from a signal handler. When the file cannot be opened, the log still gets
  // the line.
  std::string host = LocalHost("fatal.err");
  FsOpenOptions opt;
  opt.access = kFsWrite;
  opt.create = FsCreate::OpenAlways;
  opt.append = true;
  int fd = -1;
  if (FsOpenHost(host, opt, fd) == 0) {
    char buf[300];
    FixedText o(buf, sizeof buf);
    o.Put(s).Eol();
    size_t put = 0;
    FsWrite(fd, o.data(), o.len(), put);
    FsClose(fd);
  }
  if (!s.empty()) WriteSysLog('!', s);
}

void WriteBugReport(int16_t code) { WriteBugReportTo(LocalHost("bugrep.frm").c_str(), code, GetClock().Now()); }

void ReportRuntimeError(int16_t code, uintptr_t address, const ShortString& text, const LocalTime& when) {
  // Only reports: the marks stay, the cleanup hook is not called and the program goes on. RunError
  // adds those steps.
  std::string fatalHost = LocalHost("fatal.err");
  std::string bugHost = LocalHost("bugrep.frm");
  ReportTo(fatalHost.c_str(), bugHost.c_str(), code, address, text, when);
}

void RunError(int16_t code) {
  if (RuntimeErrorCleanup) RuntimeErrorCleanup();
  // Gives the place in the caller that RunError returns to, so it has to be taken in this very
  // function; inside a helper it would point into RunError. For calls through AbstractError or
  // OnTerminate it names those functions.
  const uintptr_t address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  const LocalTime when = GetClock().Now();
  RuntimeErrorExitProc(code, address, when);
  ReportRuntimeError(code, address, ErrorText(code), when);
  // Ends the process without destructors, atexit handlers or stdio flushing, none of which can be
  // relied on after such an error. Only the low 8 bits reach the parent: 211 stays 211, while 256
  // would become 0.
  _exit(code & 0xFF);
}

void NoteBusySemaphore(const std::string& host) {
  // An empty host withdraws the mark, and a path that is too long leaves none, not the previous
  // one.
  if (!CopyHost(gMarks.BusyHost, sizeof gMarks.BusyHost, host)) gMarks.BusyHost[0] = 0;
}

void NoteUseronRecord(const std::string& host, uint64_t offset, size_t size, const void* name, size_t nameLen) {
  // Cleared first and filled last, so the mark counts as absent while the other fields change;
  // keep this order. An empty host or a name of more than 64 bytes leaves no mark.
  gMarks.UseronHost[0] = 0;
  if (host.empty() || nameLen > sizeof gMarks.UseronName) return;
  gMarks.UseronOffset = offset;
  gMarks.UseronSize = size;
  std::memcpy(gMarks.UseronName, name, nameLen);
  gMarks.UseronNameLen = nameLen;
  CopyHost(gMarks.UseronHost, sizeof gMarks.UseronHost, host);
}

void AbstractError() { RunError(211); }

void InstallRuntimeErrorHandlers() {
  InstallFatalSignalHandlers(ReportFromSignal);
  // Without this, writing to a closed pipe or connection would kill the process; now the write
  // returns an error instead.
  IgnoreSigPipe();
  std::set_terminate(OnTerminate);
}

}  // namespace korvix
