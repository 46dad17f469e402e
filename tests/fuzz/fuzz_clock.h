// The fuzz targets' clock: time moves only when the code under test waits,
// and a wait takes no real time.  Retries, delays and time-outs therefore
// run their course at once, and a run's dates stay within one day.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace korvix::fuzz {

class FuzzClock final : public Clock {
 public:
  LocalTime Now() override {
    LocalTime t;
    t.year = 2026;
    t.month = 3;
    t.day = 1;
    t.hour = static_cast<int>(ms_ / 3600000 % 24);
    t.minute = static_cast<int>(ms_ / 60000 % 60);
    t.second = static_cast<int>(ms_ / 1000 % 60);
    return t;
  }
  uint64_t MonotonicMs() override { return ms_; }
  void SleepMs(uint32_t ms) override { ms_ += ms; }
  uint64_t ms_ = 0;
};

// The one clock of a target, installed the first time it is asked for.
inline FuzzClock& InstallFuzzClock() {
  static FuzzClock clock;
  SetClock(&clock);
  return clock;
}

}  // namespace korvix::fuzz
