// A clock for tests: wall time and ticks move only when the test moves them
// (or when the code under test sleeps, which advances both).
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace korvix::test {

class FakeClock final : public Clock {
 public:
  // Starts at the given local date and time with the tick counter at ms.
  explicit FakeClock(int year = 2026, int month = 12, int day = 21, int hour = 12, int minute = 0,
                     int second = 0, uint64_t ms = 0);
  ~FakeClock() override;

  LocalTime Now() override;
  uint64_t MonotonicMs() override { return ms_; }
  void SleepMs(uint32_t ms) override { Advance(ms); }

  // Moves wall time and ticks forward together.
  void Advance(uint64_t ms) { ms_ += ms; wallMs_ += static_cast<int64_t>(ms); }
  void AdvanceSeconds(uint64_t s) { Advance(s * 1000); }
  // Sets the wall clock alone (ticks keep going from where they are).
  void SetLocal(int year, int month, int day, int hour, int minute, int second, int msec = 0);
  uint64_t totalSleptMs() const { return ms_; }

 private:
  uint64_t ms_;
  int64_t wallMs_;  // local civil time as milliseconds since 1970-01-01 00:00
};

// Installs a FakeClock for the life of the object.
class ScopedFakeClock {
 public:
  template <typename... Args>
  explicit ScopedFakeClock(Args... args) : clock_(args...) { SetClock(&clock_); }
  ~ScopedFakeClock() { SetClock(nullptr); }
  FakeClock& operator*() { return clock_; }
  FakeClock* operator->() { return &clock_; }

 private:
  FakeClock clock_;
};

}  // namespace korvix::test
