/*
 * Copies the caller's items into pollfd records, polls and copies the outcome back; the timed wait
 * and both hang-up probes go through that one routine.
 */
#include "platform/poll.h"

#include <errno.h>
#include <poll.h>

#include <vector>

#include "platform/clock.h"

namespace korvix {

// PollFds casts the event masks across without translating bits, so these constants must equal the
// system's.
static_assert(kPollIn == POLLIN && kPollOut == POLLOUT && kPollErr == POLLERR && kPollHup == POLLHUP &&
              kPollNval == POLLNVAL && kPollRdHup == POLLRDHUP);

int PollFds(PollItem* items, size_t count, int ms) {
  struct pollfd small[8];
  std::vector<struct pollfd> big;
  struct pollfd* p = small;
  if (count > 8) {
    big.resize(count);
    p = big.data();
  }
  for (size_t i = 0; i < count; ++i) {
    p[i].fd = items[i].fd;
    p[i].events = static_cast<short>(items[i].events);
    p[i].revents = 0;
  }
  int r;
  do {
    r = ::poll(p, count, ms);
  } while (r < 0 && errno == EINTR);
  // After a time-out or an error every revents is cleared, so no result of an earlier call
  // lingers.
  for (size_t i = 0; i < count; ++i) items[i].revents = r > 0 ? static_cast<uint16_t>(p[i].revents) : 0;
  return r;
}

int PollFdsTimed(PollItem* items, size_t count, int ms) {
  if (&GetClock() == &SystemClock()) return PollFds(items, count, ms);
  int r = PollFds(items, count, 0);
  if (r == 0 && ms > 0) GetClock().SleepMs(static_cast<uint32_t>(ms));
  return r;
}

bool PollHungUp(int fd) {
  if (fd < 0) return true;
  // No events are requested, so data waiting to be read does not make the descriptor count as
  // ready.
  PollItem item{fd, 0, 0};
  if (PollFds(&item, 1, 0) <= 0) return false;
  return (item.revents & (kPollHup | kPollErr | kPollNval)) != 0;
}

bool PollPeerClosed(int fd) {
  if (fd < 0) return true;
  PollItem item{fd, kPollRdHup, 0};
  if (PollFds(&item, 1, 0) <= 0) return false;
  return (item.revents & (kPollRdHup | kPollHup | kPollErr | kPollNval)) != 0;
}

}  // namespace korvix
