#include "platform/sound.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals.h"

extern char** environ;

namespace korvix {

pid_t StartSound(const std::string& hostPath) {
  struct stat st;
  if (hostPath.empty() || ::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The player must not write on the sysop's screen or read its keys.
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  size_t count = 0;
  const int* reset = SignalsToResetInChild(count);
  for (size_t i = 0; i < count; ++i) sigaddset(&defaults, reset[i]);
  for (int sig : {SIGPIPE, SIGTERM, SIGHUP, SIGINT}) sigaddset(&defaults, sig);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char arg0[] = "aplay", arg1[] = "-q";
  char* argv[] = {arg0, arg1, const_cast<char*>(hostPath.c_str()), nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "aplay", &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void StopSound(pid_t player) {
  if (player <= 0) return;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(player, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != 0) return;  // it has ended (and is reaped now)
  ::kill(player, SIGTERM);
  do {
    r = ::waitpid(player, &status, 0);
  } while (r < 0 && errno == EINTR);
}

}  // namespace korvix
