/*
 * Turns fatal signals into a report followed by _exit, and supplies the file and clock helpers
 * such a report can use. Installation stores the reporter and the zone offset in globals, then
 * points the four signals at one handler, which passes the reporter a code and an address. The
 * file helpers work on raw descriptors and stack or static memory, because a handler may have
 * interrupted malloc or stdio half-way.
 */
#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/local_time.h"

namespace korvix {

namespace {

RunTimeErrorReporter gReporter = nullptr;
std::atomic<int> gInReport{0};
std::atomic<long> gZoneOffsetSecs{0};
// Static, because after a stack overflow the handler has no room left on the normal stack.
alignas(16) unsigned char gAltStack[64 * 1024];

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// SIGPIPE is listed because an ignored signal stays ignored across exec, while caught ones fall
// back to the default by themselves.
const int kChildDefaults[] = {SIGPIPE, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTERM, SIGHUP, SIGINT};

// Prefers the interrupted instruction's address; without a context, or on other processors, it
// falls back to si_addr, which for SIGSEGV is the memory address accessed.
uintptr_t FaultAddress(siginfo_t* info, void* uctx) {
#if defined(__x86_64__)
  if (uctx) return static_cast<uintptr_t>(static_cast<ucontext_t*>(uctx)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  if (uctx) return static_cast<uintptr_t>(static_cast<ucontext_t*>(uctx)->uc_mcontext.pc);
#else
  (void)uctx;
#endif
  return info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
}

void OnFatalSignal(int sig, siginfo_t* info, void* uctx) {
  int code = sig == SIGFPE ? 200 : 216;
  // The exchange lets one entry through: a SIGBUS raised while a SIGSEGV is being reported finds 1
  // here and exits without calling the reporter again.
  if (gInReport.exchange(1) != 0) _exit(code);
  if (gReporter) gReporter(code, FaultAddress(info, uctx));
  _exit(code);
}

}  // namespace

void InstallFatalSignalHandlers(RunTimeErrorReporter reporter) {
  gReporter = reporter;
  gInReport = 0;
  // Done before the handlers go in, so a fault straight afterwards already finds the offset.
  NoteTimeZoneOffset();
  stack_t ss{};
  ss.ss_sp = gAltStack;
  ss.ss_size = sizeof gAltStack;
  ss.ss_flags = 0;
  sigaltstack(&ss, nullptr);
  struct sigaction sa{};
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int s : kFatalSignals) sigaction(s, &sa, nullptr);
}

void RemoveFatalSignalHandlers() {
  struct sigaction sa{};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int s : kFatalSignals) sigaction(s, &sa, nullptr);
  // Cleared last, once no new fault can reach the handler.
  gReporter = nullptr;
}

void IgnoreSigPipe() {
  struct sigaction sa{};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
}

const int* SignalsToResetInChild(size_t& count) {
  count = sizeof kChildDefaults / sizeof kChildDefaults[0];
  return kChildDefaults;
}

void NoteTimeZoneOffset() {
  time_t now = time(nullptr);
  struct tm tm{};
  localtime_r(&now, &tm);
  gZoneOffsetSecs = tm.tm_gmtoff;
}

LocalTime AsyncSafeLocalTime() {
  struct timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // With a noted offset of 3600, epoch second 1000 is converted as 4600. The offset stays fixed
  // until noted again, even across a daylight-saving change.
  LocalTime t = LocalTimeFromEpochSeconds(static_cast<int64_t>(ts.tv_sec) + gZoneOffsetSecs.load());
  t.msec = static_cast<int>(ts.tv_nsec / 1000000);
  return t;
}

bool SafeWriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t r = write(fd, p, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return false;
    // A write may be partial: if 4 of 10 bytes went out, the next round sends the remaining 6.
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

namespace {

// Opens host for writing (made when missing) with the extra open flags and
// writes all of data.
bool SafeWriteFile(const char* host, int flags, const void* data, size_t n) {
  int fd = open(host, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd < 0) return false;
  bool ok = SafeWriteAll(fd, data, n);
  // An interrupted close is not counted as failure, since the data has already been written.
  if (close(fd) != 0 && errno != EINTR) ok = false;
  return ok;
}

}  // namespace

bool SafeRemoveFile(const char* host) { return unlink(host) == 0; }

bool SafeClearRecordIf(const char* host, uint64_t offset, size_t size, const void* expected, size_t expectedLen) {
  constexpr size_t kMaxRecord = 1024;
  if (size > kMaxRecord || expectedLen > size) return false;
  int fd = open(host, O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char rec[kMaxRecord];
  // A record cut short by the end of the file fails the size comparison and is left untouched.
  bool ok = pread(fd, rec, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size) &&
            memcmp(rec, expected, expectedLen) == 0;
  if (ok) {
    memset(rec, 0, size);
    ok = pwrite(fd, rec, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
  }
  close(fd);
  return ok;
}

bool SafeAppendFile(const char* host, const void* data, size_t n) { return SafeWriteFile(host, O_APPEND, data, n); }

bool SafeReplaceFile(const char* host, const void* data, size_t n) { return SafeWriteFile(host, O_TRUNC, data, n); }

bool SafeAppendLogFile(const char* host, const void* data, size_t n, size_t headLen) {
  // Clamped so that n - skip cannot wrap: a headLen of 40 with n of 30 skips 30 and leaves nothing
  // to write.
  size_t skip = headLen < n ? headLen : n;
  int fd = open(host, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    // Made here, so the heading goes in; when another process made it first
    // this one only appends.
    fd = open(host, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) skip = 0;
    else if (errno == EEXIST) fd = open(host, O_WRONLY | O_APPEND | O_CLOEXEC);
  }
  if (fd < 0) return false;
  bool ok = SafeWriteAll(fd, static_cast<const char*>(data) + skip, n - skip);
  if (close(fd) != 0 && errno != EINTR) ok = false;
  return ok;
}

}  // namespace korvix
