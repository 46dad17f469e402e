// Fatal signals of the node: a fault in the program (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE) becomes a run-time error that is reported and ends the process with
// the run-time error's number as exit code.  SIGPIPE is ignored in the node,
// so a caller who hangs up shows as a failed write, not a dead process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

namespace korvix {

// Reports a run-time error from inside a signal handler.  It may use only
// async-signal-safe calls (open, write, close, _exit and plain memory work):
// no allocation, no stdio, no locks.
using RunTimeErrorReporter = void (*)(int code, uintptr_t address);

// Installs handlers for SIGSEGV, SIGBUS and SIGILL (run-time error 216) and
// SIGFPE (200) on an alternate stack, so a stack overflow is reported too;
// the reporter runs, then the process ends with _exit(code).  A second fault
// while reporting ends the process at once.
void InstallFatalSignalHandlers(RunTimeErrorReporter reporter);
// Puts the default actions back (tests, and children before exec).
void RemoveFatalSignalHandlers();

// SIGPIPE ignored in the node; children get it back at its default through
// the spawn attributes (see SignalsToResetInChild).
void IgnoreSigPipe();
// The signals a child must get at their default action.
const int* SignalsToResetInChild(size_t& count);

// The local wall time for a signal handler: CLOCK_REALTIME and the zone
// offset noted by the last NoteTimeZoneOffset (localtime_r itself is not
// async-signal-safe).  Outside a handler every reading goes through the
// clock seam.
LocalTime AsyncSafeLocalTime();
void NoteTimeZoneOffset();

// Async-signal-safe file helpers for the reports: append bytes to a file
// (created when missing), or replace a file's contents.  false on failure.
bool SafeAppendFile(const char* host, const void* data, size_t n);
bool SafeReplaceFile(const char* host, const void* data, size_t n);
// Appends data to a log file in one write (async-signal-safe).  Its first
// headLen bytes are the heading of a new file: they go in only when this
// call makes the file, and are left out when the file is there already (or
// another process makes it at the same moment).  false on failure.
bool SafeAppendLogFile(const char* host, const void* data, size_t n, size_t headLen);
// Writes all of data to an open descriptor (async-signal-safe).
bool SafeWriteAll(int fd, const void* data, size_t n);
// Removes a file (async-signal-safe).
bool SafeRemoveFile(const char* host);
// Overwrites the record of size bytes at offset with zeros, only when it
// begins with the expected bytes (async-signal-safe).  false when it did not
// or could not.
bool SafeClearRecordIf(const char* host, uint64_t offset, size_t size, const void* expected, size_t expectedLen);

}  // namespace korvix
