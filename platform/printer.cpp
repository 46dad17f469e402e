#include "platform/printer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/env.h"


extern char** environ;

namespace korvix {

namespace {

// Spoolers that were still running when we stopped waiting for them.
std::vector<pid_t>& Leftovers() {
  static std::vector<pid_t> pids;
  return pids;
}

void CollectLeftovers() {
  auto& pids = Leftovers();
  for (size_t i = 0; i < pids.size();) {
    int status;
    pid_t r = waitpid(pids[i], &status, WNOHANG);
    if (r == pids[i] || (r < 0 && errno == ECHILD)) {
      pids.erase(pids.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

namespace {

// Starts lpr with a pipe on its standard input; fd is the pipe's end to
// write to.
bool StartSpooler(const std::string& lpr, int& fd, pid_t& pid, std::string* error) {
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    SetError(error, std::string("pipe: ") + strerror(errno));
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // The child gets fds 0-2 only, whatever the node has open without
  // close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, dflt;
  sigemptyset(&none);
  sigemptyset(&dflt);
  sigaddset(&dflt, SIGPIPE);
  sigaddset(&dflt, SIGINT);
  sigaddset(&dflt, SIGQUIT);
  sigaddset(&dflt, SIGTERM);
  sigaddset(&dflt, SIGHUP);
  sigaddset(&dflt, SIGTSTP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &dflt);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  char arg0[] = "lpr";
  char* argv[] = {arg0, nullptr};
  pid = -1;
  int rc = posix_spawn(&pid, lpr.c_str(), &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(pipefd[0]);
  if (rc != 0) {
    close(pipefd[1]);
    SetError(error, std::string("lpr: ") + strerror(rc));
    return false;
  }
  fd = pipefd[1];
  return true;
}

// Writes all of text to the spooler's pipe; false when lpr went away (a
// write error, not a signal: SIGPIPE is ignored for the time).
bool WriteToSpooler(int fd, std::string_view text) {
  sighandler_t oldPipe = signal(SIGPIPE, SIG_IGN);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  signal(SIGPIPE, oldPipe);
  return done == text.size();
}

// Waits for lpr to end (its pidfd becomes readable when it does), at most a
// few seconds; this is a wait on the process, not on the clock, so a test
// clock does not hurry it.  A spooler still busy then is taken to have the
// job and is collected at a later call.
SpoolResult WaitForSpooler(pid_t pid, bool allWritten, std::string* error) {
  constexpr int kWaitMs = 5000;
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    struct pollfd p = {pidfd, POLLIN, 0};
    int r;
    do {
      r = poll(&p, 1, kWaitMs);
    } while (r < 0 && errno == EINTR);
    close(pidfd);
  } else {
    for (int i = 0; i < kWaitMs / 10; ++i) {
      siginfo_t info = {};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0) break;
      poll(nullptr, 0, 10);
    }
  }
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) {
    Leftovers().push_back(pid);  // still busy: it has the job
    return SpoolResult::kSpooled;
  }
  if (r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && allWritten) return SpoolResult::kSpooled;
  if (r != pid) {
    SetError(error, std::string("waitpid: ") + strerror(errno));
  } else {
    SetError(error, WIFEXITED(status) ? "lpr ended with exit code " + std::to_string(WEXITSTATUS(status))
                                      : std::string("lpr was killed"));
  }
  return SpoolResult::kFailed;
}

// The open job of PrintJobWrite.
struct OpenJob {
  int fd = -1;
  pid_t pid = -1;
};
OpenJob gJob;

}  // namespace

SpoolResult SpoolToPrinter(std::string_view text, std::string* error) {
  CollectLeftovers();
  std::string lpr = FindOnPath("lpr");
  if (lpr.empty()) {
    SetError(error, "no lpr on the PATH");
    return SpoolResult::kNoSpooler;
  }
  int fd = -1;
  pid_t pid = -1;
  if (!StartSpooler(lpr, fd, pid, error)) return SpoolResult::kFailed;
  // A screen is a few kilobytes: the pipe takes it whole.  A write error
  // means lpr went away early; its exit status tells the rest.
  bool all = WriteToSpooler(fd, text);
  close(fd);
  return WaitForSpooler(pid, all, error);
}

void PrintJobWrite(std::string_view text, const std::string& fallbackFile) {
  if (gJob.fd < 0) {
    CollectLeftovers();
    std::string lpr = FindOnPath("lpr");
    if (lpr.empty() || !StartSpooler(lpr, gJob.fd, gJob.pid, nullptr)) {
      gJob = OpenJob{};
      WriteTextFile(fallbackFile, text, true, nullptr);
      return;
    }
  }
  if (WriteToSpooler(gJob.fd, text)) return;
  // lpr went away: what it did not take goes to the file, and the next
  // piece starts a new job.
  PrintJobClose();
  WriteTextFile(fallbackFile, text, true, nullptr);
}

void PrintJobClose() {
  if (gJob.fd < 0) return;
  close(gJob.fd);
  WaitForSpooler(gJob.pid, true, nullptr);
  gJob = OpenJob{};
}

bool WriteTextFile(const std::string& path, std::string_view text, bool append, std::string* error) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) {
    SetError(error, path + ": " + strerror(errno));
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetError(error, path + ": " + strerror(n < 0 ? errno : ENOSPC));
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && ok) {
    SetError(error, path + ": " + strerror(errno));
    ok = false;
  }
  return ok;
}

}  // namespace korvix
