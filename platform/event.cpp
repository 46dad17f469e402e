#include "platform/event.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace korvix {

bool EventFd::Create(bool initiallySet) {
  Close();
  fd_ = eventfd(initiallySet ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd_ >= 0;
}

void EventFd::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void EventFd::Set() {
  if (fd_ < 0) return;
  uint64_t one = 1;
  // A full counter (EAGAIN) is still signalled; nothing else can fail here.
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void EventFd::Reset() {
  if (fd_ < 0) return;
  uint64_t value;
  // One read empties the counter of a non-semaphore eventfd.
  while (::read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

bool EventFd::IsSet() const { return WaitFor(0); }

bool EventFd::WaitFor(int ms) const {
  if (fd_ < 0) return false;
  struct pollfd p = {fd_, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, ms);
    if (r >= 0) return r > 0 && (p.revents & POLLIN);
    if (errno != EINTR) return false;
  }
}

}  // namespace korvix
