/*
 * Supplies wall time, elapsed milliseconds and sleeping from the operating system, through a clock
 * that SetClock can replace, and converts between civil dates and day numbers.
 */
#include "platform/clock.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <time.h>

#include "platform/local_time.h"

namespace korvix {

namespace {

struct timespec MonotonicNow() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}

// Taken when the program image is initialised, so "since process start"
// holds for every reading.
const struct timespec gStart = MonotonicNow();

class RealClock final : public Clock {
 public:
  LocalTime Now() override {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    LocalTime t = LocalTimeFromTimeT(ts.tv_sec);
    t.msec = static_cast<int>(ts.tv_nsec / 1000000);
    return t;
  }

  uint64_t MonotonicMs() override {
    struct timespec now = MonotonicNow();
    // The nanosecond part may be negative and still adds up: from 1.9 s to 3.1 s gives 2000000000
    // - 800000000, or 1200 ms.
    int64_t ns = (now.tv_sec - gStart.tv_sec) * 1000000000LL + (now.tv_nsec - gStart.tv_nsec);
    int64_t ms = ns / 1000000LL;
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
  }

  void SleepMs(uint32_t ms) override {
    struct timespec req;
    req.tv_sec = ms / 1000;
    req.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // A signal can cut the sleep short; nanosleep then leaves the remaining time in req, so the
    // loop sleeps only the rest.
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
  }
};

RealClock gRealClock;
Clock* gCurrent = nullptr;

}  // namespace

Clock& SystemClock() { return gRealClock; }

Clock& GetClock() { return gCurrent ? *gCurrent : gRealClock; }

// The pointer is kept, not owned, so the clock must live until another is set.
void SetClock(Clock* clock) { gCurrent = clock; }

std::string TimeZoneSetting() {
  const char* tz = std::getenv("TZ");
  return tz ? std::string(tz) : std::string();
}

// Counts years from March, which puts the leap day last. For 2000-03-01 era is 5 and doe 0, giving
// 5 * 146097 - 719468 = 11017.
int64_t DaysFromCivil(int year, int month, int day) {
  int64_t y = year - (month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = (month + 9) % 12;
  int64_t doy = (153 * mp + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  // The shift by 146096 makes the division round down for negative days too.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2 ? 1 : 0));
}

}  // namespace korvix
