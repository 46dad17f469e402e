/*
 * Wraps byte-range locking of an open file so that a clash is retried after a random pause, and a
 * file system without such locks does not stop the caller.
 */
#include "foundation/region_lock.h"

#include <unistd.h>

#include "foundation/dosfile.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/clock.h"

namespace korvix {

void PauseBeforeShareRetry() {
  // Seeded from the process id, so two processes that clash are unlikely to retry in step.
  static uint32_t seed = static_cast<uint32_t>(getpid()) * 2654435761u;
  seed = seed * 1103515245u + 12345u;
  GetClock().SleepMs(10 + (seed >> 16) % 41);
}

uint16_t LockFileRegion(tFileObj& F, uint32_t offset, uint32_t length, int tries) {
  if (!F.IsOpen) return kErrInvalidHandle;
  uint16_t err = 0;
  for (int i = 0; i < tries; ++i) {
    // The first try does not wait, so 20 tries pause at most 19 times, 950 ms together.
    if (i > 0) PauseBeforeShareRetry();
    err = LockBytes(F.Handle, offset, length);
    if (err != kErrLockViolation) break;
  }
  if (err == kErrInvalidFunction) {
    static bool told = false;
    if (!told) {
      told = true;
      WriteSysLog('!', ShortString("No byte-range locks on the file system of ") + F.FileName + HostPathNote(F.FileName));
    }
    return 0;
  }
  return err;
}

uint16_t UnlockFileRegion(tFileObj& F, uint32_t offset, uint32_t length) {
  if (!F.IsOpen) return kErrInvalidHandle;
  uint16_t err = UnlockBytes(F.Handle, offset, length);
  return err == kErrInvalidFunction ? 0 : err;
}

}  // namespace korvix
