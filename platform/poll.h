// Waiting on descriptors: every wait of the channel code blocks here, in
// poll(), on the thing it waits for (a socket, a tty, an eventfd), never in a
// fixed sleep, so a node at rest uses no CPU.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvix {

enum : uint16_t {
  kPollIn = 0x001,
  kPollOut = 0x004,
  kPollErr = 0x008,
  kPollHup = 0x010,
  kPollNval = 0x020,
  kPollRdHup = 0x2000,
};

struct PollItem {
  int fd = -1;           // a negative descriptor is skipped
  uint16_t events = 0;   // what to wait for
  uint16_t revents = 0;  // what happened (error and hang-up always count)
};

// Waits until an item is ready or ms milliseconds passed (-1: no limit).
// Interrupted waits are resumed.  Returns the number of ready items, 0 on
// time-out, -1 on an error of poll() itself.
int PollFds(PollItem* items, size_t count, int ms);

// The timed waits of the main thread (time-outs counted in ticks): the wait
// lets time pass on the clock seam.  Under the system clock it is PollFds;
// under a test clock it only looks (no real wait) and, when nothing is
// ready, lets the test clock's time pass by ms, so time-outs run without
// real sleeping.
int PollFdsTimed(PollItem* items, size_t count, int ms);

// True when the descriptor reports a hang-up or error without waiting.
bool PollHungUp(int fd);
// The same, and also when the peer of a socket has closed its side; no data
// is read, so whoever reads the descriptor meanwhile loses nothing.
bool PollPeerClosed(int fd);

}  // namespace korvix
