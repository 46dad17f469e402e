// A program at the far end of a channel (lrzsz's sz, rz, sb, rb, sx, rx, or
// any other): started with its standard input and output on one
// descriptor, in a directory of its own, and ended by its pid.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

extern char** environ;

namespace korvix::test {

class FarProgram {
 public:
  // argv[0] is looked up in PATH; stderr goes to errFile (or /dev/null).
  FarProgram(const std::vector<std::string>& argv, int fd, const std::string& dir, const std::string& errFile = "") {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fd, 0);
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.empty() ? "/dev/null" : errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~FarProgram() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  FarProgram(const FarProgram&) = delete;
  FarProgram& operator=(const FarProgram&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The exit code (a signal n gives -n); INT_MIN when it did not end within
  // timeoutMs (it is then killed).
  int Wait(int timeoutMs) {
    if (pid_ <= 0) return INT_MIN;
    if (reaped_) return code_;
    int pfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pfd >= 0) {
      pollfd p{pfd, POLLIN, 0};
      ::poll(&p, 1, timeoutMs);
      ::close(pfd);
    }
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r != pid_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      reaped_ = true;
      code_ = INT_MIN;
      return code_;
    }
    reaped_ = true;
    code_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    return code_;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int code_ = INT_MIN;
};

}  // namespace korvix::test
