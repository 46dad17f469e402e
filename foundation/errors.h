// Error texts, fatal.err, the error-report form and run-time errors.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/shortstring.h"
#include "platform/clock.h"

namespace korvix {

// The English text of an error code (file errors of the operating system,
// run-time I/O errors, run-time errors); "Unknown error, code N" otherwise.
void ErrorText(int16_t code, ShortString& s);
ShortString ErrorText(int16_t code);

// Appends S as a line (CR LF) to fatal.err in the current directory (made
// when missing; skipped when it cannot be) and logs it with kind '!'.
void WriteFatalErr(const ShortString& s);

// What the error-report form shows beyond the session switches.  The
// configuration loader fills the system part, the session the caller's part;
// the run-time error path reads it as it stands (no allocation, no locks).
struct BugReportInfo {
  bool ConfigLoaded = false;
  ShortString SystemName;
  ShortString SysopName;
  ShortString Location;
  ShortString SysPath;
  bool Multiline = false;
  ShortString ProgramName;  // the program's path
  bool RunsAsNode = false;
  bool HaveExitinfo = false;
  ShortString UserName;
  uint16_t Baud = 0;  // as stored: 11520 stands for 115200
  int32_t ProcessingLowLevel = 0;
  uint8_t TransferModeType = 0;
  bool IemsiSession = false;
  ShortString EmsiUserName;
};

extern BugReportInfo BugReport;

// Rewrites bugrep.frm in the current directory (skipped when it cannot be
// made).  The printable characters of the pending keys are masked: they may
// hold a typed-ahead password.
void WriteBugReport(int16_t code);

// The console and file report of a run-time error at the given time:
// console lines (to the standard error), fatal.err with log lines, and
// bugrep.frm.  Uses only async-signal-safe calls, so a signal handler can
// run it.
void ReportRuntimeError(int16_t code, uintptr_t address, const ShortString& text, const LocalTime& when);

// Ends the program with a run-time error: reported as above (at the clock
// seam's time), then the process exits with the code.  The exit procedures
// of the session do not run (the state may be broken).
[[noreturn]] void RunError(int16_t code);
// A call to an operation a variant does not provide: run-time error 211.
[[noreturn]] void AbstractError();

// ---- The node's marks in the shared files, undone after a run-time error ----
// The run-time error path may use only async-signal-safe calls, so what it
// must undo is noted beforehand with its host path: the node's busy
// semaphore (removed) and its record in useron.bbs (cleared while it still
// begins with the name this node wrote there).  An empty host forgets it.
void NoteBusySemaphore(const std::string& host);
void NoteUseronRecord(const std::string& host, uint64_t offset, size_t size, const void* name, size_t nameLen);

// Installs the run-time error handlers: faults (216), division by zero (200)
// and an uncaught exception (std::bad_alloc 203, any other 217).  SIGPIPE is
// ignored.  Called once by main().
void InstallRuntimeErrorHandlers();

// A cleanup the run-time error path runs first (for example, putting the
// terminal back).  It must be async-signal-safe.
extern void (*RuntimeErrorCleanup)();

}  // namespace korvix
