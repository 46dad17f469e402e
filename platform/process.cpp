#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/signals.h"

extern char** environ;

namespace korvix {

namespace {

int ErrorLevelOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

}  // namespace

pid_t SpawnProgram(const std::vector<std::string>& argv, int* errorNumber) {
  return SpawnProgram(argv, SpawnOptions{}, errorNumber);
}

pid_t SpawnProgram(const std::vector<std::string>& argv, const SpawnOptions& options, int* errorNumber) {
  if (errorNumber) *errorNumber = 0;
  if (argv.empty()) {
    if (errorNumber) *errorNumber = EINVAL;
    return -1;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.ownProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
    // The child runs its setup with every signal blocked, so taking the
    // terminal from inside its new (background) group is allowed.
    if (options.foregroundTerminal >= 0) posix_spawn_file_actions_addtcsetpgrp_np(&actions, options.foregroundTerminal);
  }
  const int standard[3] = {options.stdIn, options.stdOut, options.stdErr};
  for (int i = 0; i < 3; ++i)
    if (standard[i] >= 0 && standard[i] != i) posix_spawn_file_actions_adddup2(&actions, standard[i], i);
  // Nothing of the node but the standard descriptors (and the one passed on
  // purpose) reaches the child.
  if (options.passFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.passFd, kPassedDescriptor);
    posix_spawn_file_actions_addclosefrom_np(&actions, kPassedDescriptor + 1);
  } else {
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  }

  sigset_t defaults, mask;
  sigemptyset(&defaults);
  size_t count = 0;
  const int* reset = SignalsToResetInChild(count);
  for (size_t i = 0; i < count; ++i) sigaddset(&defaults, reset[i]);
  for (int sig : {SIGPIPE, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGCHLD, SIGTTIN, SIGTTOU})
    sigaddset(&defaults, sig);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (errorNumber) *errorNumber = rc;
    return -1;
  }
  return pid;
}

pid_t SpawnShellCommand(const std::string& command, int* errorNumber) {
  return SpawnProgram({"/bin/sh", "-c", command}, errorNumber);
}

pid_t SpawnShellCommand(const std::string& command, const SpawnOptions& options, int* errorNumber) {
  return SpawnProgram({"/bin/sh", "-c", command}, options, errorNumber);
}

bool ChildEnded(pid_t pid, int& errorLevel) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  errorLevel = r < 0 ? 255 : ErrorLevelOf(status);
  return true;
}

int WaitForChild(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? 255 : ErrorLevelOf(status);
}

int OpenChildWatch(pid_t pid) {
  if (pid <= 0) return -1;
  int fd = pidfd_open(pid, 0);  // close-on-exec by its nature
  return fd < 0 ? -1 : fd;
}

bool WaitForChildEnd(pid_t pid, int watch, uint32_t ms, int& errorLevel) {
  if (ChildEnded(pid, errorLevel)) return true;
  if (ms > 0) {
    struct pollfd p {};
    p.fd = watch;
    p.events = POLLIN;
    // Without a watch the wait is a short round, so an ended child is seen
    // soon all the same.
    int wait = watch >= 0 ? static_cast<int>(ms) : static_cast<int>(ms < 5 ? ms : 5);
    int rc;
    do {
      rc = poll(watch >= 0 ? &p : nullptr, watch >= 0 ? 1 : 0, wait);
    } while (rc < 0 && errno == EINTR);
  }
  return ChildEnded(pid, errorLevel);
}

bool SignalProcessGroup(pid_t leader, int sig) { return leader > 0 && kill(-leader, sig) == 0; }

namespace {

// Whether a process of the group is still running.  Ended ones that wait to
// be reaped (by whoever took them over) count as gone.
bool GroupHasLiveMember(pid_t group) {
  if (!SignalProcessGroup(group, 0)) return false;
  DIR* proc = opendir("/proc");
  if (!proc) return true;
  bool alive = false;
  while (struct dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char path[300];
    std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) continue;
    buf[n] = '\0';
    // "pid (name) state ppid pgrp ...": the name may hold anything, so the
    // fields are read after its last ")".
    const char* close = std::strrchr(buf, ')');
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (close && std::sscanf(close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 && pgrp == group &&
        state != 'Z' && state != 'X') {
      alive = true;
      break;
    }
  }
  closedir(proc);
  return alive;
}

}  // namespace

int EndProcessGroup(pid_t leader, int watch, int firstSignal, uint32_t graceMs) {
  if (leader <= 0) return 255;
  SignalProcessGroup(leader, firstSignal);
  // The group gets its time to go (a program that saves its state on a
  // hang-up, say), its leader reaped as soon as it ends.  While one of the
  // group is left the group's number cannot be taken by another.
  int level = -1;
  // The program's own time passes here, whatever clock the node reads.
  struct timespec start {};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited >= graceMs) break;
    if (level < 0 && !ChildEnded(leader, level)) level = -1;
    if (level >= 0 && !GroupHasLiveMember(leader)) return level;
    struct pollfd p {};
    p.fd = watch;
    p.events = POLLIN;
    const bool watching = level < 0 && watch >= 0;
    poll(watching ? &p : nullptr, watching ? 1 : 0, 10);
  }
  // What is left of it, the leader too when it would not go.
  SignalProcessGroup(leader, SIGKILL);
  if (level < 0) level = WaitForChild(leader);
  return level;
}

int DuplicateInheritableHandle(int handle) {
  if (handle < 0) return -2;
  int fd = fcntl(handle, F_DUPFD, 3);  // F_DUPFD leaves the copy inheritable
  return fd < 0 ? -2 : fd;
}

void CloseDescriptor(int fd) {
  if (fd >= 0) close(fd);
}

int OpenNullDevice() { return open("/dev/null", O_RDWR | O_CLOEXEC); }

bool MakeChildPipe(int& readEnd, int& writeEnd, bool nodeWrites) {
  int fds[2];
  readEnd = writeEnd = -1;
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd = fds[0];
  writeEnd = fds[1];
  const int node = nodeWrites ? writeEnd : readEnd;
  fcntl(node, F_SETFL, fcntl(node, F_GETFL) | O_NONBLOCK);
  return true;
}

size_t ReadAvailable(int fd, void* buf, size_t n, bool& closed) {
  for (;;) {
    ssize_t got = read(fd, buf, n);
    if (got > 0) return static_cast<size_t>(got);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed = true;
    return 0;
  }
}

size_t WriteAvailable(int fd, const void* buf, size_t n, bool& closed) {
  for (;;) {
    ssize_t put = write(fd, buf, n);
    if (put >= 0) return static_cast<size_t>(put);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) closed = true;
    return 0;
  }
}

int OpenControllingTerminal() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

bool NodeOwnsTerminal(int terminal) { return terminal >= 0 && tcgetpgrp(terminal) == getpgrp(); }

void ReclaimTerminal(int terminal) {
  if (terminal < 0) return;
  // A process outside the foreground group may set it only with SIGTTOU
  // held off.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  tcsetpgrp(terminal, getpgrp());
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace korvix
