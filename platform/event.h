// A manual-reset event on an eventfd: it stays signalled until it is reset,
// and its descriptor can sit in a poll() set beside a socket or a tty, so a
// thread waits on "data or a request or stop" in one place.
#pragma once

namespace korvix {

class EventFd {
 public:
  EventFd() = default;
  ~EventFd() { Close(); }
  EventFd(const EventFd&) = delete;
  EventFd& operator=(const EventFd&) = delete;

  // Makes the descriptor; false when the system refuses.
  bool Create(bool initiallySet);
  void Close();
  bool valid() const { return fd_ >= 0; }

  void Set();
  void Reset();
  // True while signalled (a look that does not reset).
  bool IsSet() const;
  // Waits up to ms milliseconds (-1: no limit); true when signalled.
  bool WaitFor(int ms) const;

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace korvix
