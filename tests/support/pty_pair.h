// A pair of pseudo terminals joined by socat, as a null-modem cable: the
// node opens one end as its serial line, the test drives the other.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace korvix::test {

class PtyPair {
 public:
  PtyPair() {
    nodeEnd_ = dir_.file("node");
    farEnd_ = dir_.file("far");
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    std::string a = "pty,raw,echo=0,link=" + nodeEnd_;
    std::string b = "pty,raw,echo=0,link=" + farEnd_;
    const char* argv[] = {"socat", "-d", "-d", a.c_str(), b.c_str(), nullptr};
    if (posix_spawnp(&pid_, "socat", &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(errPipe[1]);
    // Ready once socat reports its transfer loop.
    std::string log;
    char buf[512];
    while (pid_ > 0 && log.find("starting data transfer loop") == std::string::npos) {
      pollfd p{errPipe[0], POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      ssize_t r = ::read(errPipe[0], buf, sizeof buf);
      if (r <= 0) break;
      log.append(buf, static_cast<size_t>(r));
    }
    ready_ = log.find("starting data transfer loop") != std::string::npos;
    errFd_ = errPipe[0];
  }
  ~PtyPair() {
    CloseFar();
    StopSocat();
    if (errFd_ >= 0) ::close(errFd_);
  }

  bool ready() const { return ready_; }
  const std::string& nodeEnd() const { return nodeEnd_; }

  // The far end, raw.
  int Far() {
    if (far_ < 0) {
      far_ = ::open(farEnd_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      termios t;
      if (far_ >= 0 && ::tcgetattr(far_, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(far_, TCSANOW, &t);
      }
    }
    return far_;
  }
  void CloseFar() {
    if (far_ >= 0) ::close(far_);
    far_ = -1;
  }
  // Ends the cable: socat closes the master side of the node's line.
  void StopSocat() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  TempDir dir_;
  std::string nodeEnd_, farEnd_;
  pid_t pid_ = -1;
  int errFd_ = -1;
  int far_ = -1;
  bool ready_ = false;
};

}  // namespace korvix::test
