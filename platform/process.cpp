#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
  // Nothing of the node but the standard descriptors reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  size_t count = 0;
  const int* reset = SignalsToResetInChild(count);
  for (size_t i = 0; i < count; ++i) sigaddset(&defaults, reset[i]);
  for (int sig : {SIGPIPE, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH, SIGCHLD})
    sigaddset(&defaults, sig);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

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

}  // namespace korvix
