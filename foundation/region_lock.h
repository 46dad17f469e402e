// Byte-range locks of the shared bases (message bases, file databases):
// a region of an open file is locked for one read-modify-write and unlocked
// again, waiting out another node that holds it.
#pragma once

#include <cstdint>

#include "foundation/fileobj.h"

namespace korvix {

// Attempts of LockFileRegion and UnlockFileRegion.
constexpr int kShareRetries = 20;

// Locks Length bytes at Offset of F (open for writing): tried up to `tries`
// times while another process holds any of them (33), 10-50 ms apart.
// Returns 0 or the last error (33 when the region stayed locked).  A file
// system without byte-range locks (error 1) counts as locked: 0, and the
// fact is logged '!' once per process, since nodes then do not exclude
// each other.
uint16_t LockFileRegion(tFileObj& F, uint32_t offset, uint32_t length, int tries = kShareRetries);
uint16_t UnlockFileRegion(tFileObj& F, uint32_t offset, uint32_t length);

// The wait between two tries of a shared access: 10-50 ms on the clock seam,
// so that another node really gets the time to finish.
void PauseBeforeShareRetry();

}  // namespace korvix
