// The download limits: whether the caller may have the tagged files today
// (the day's kilobytes, the file and kilobyte ratios of the caller's limits
// record, the time the transfer takes against the time left), and how long
// a transfer takes at the caller's speed.  The download command checks the
// list before it sends; tagging checks it before a file is added.
#pragma once

#include <cstdint>

namespace korvix {

struct TagRecord;

// Minutes Bytes take at Speed (the speed word: 11520 stands for 115200),
// at ten bits a byte, rounded to the nearest minute (halves to even); 0 for
// a local call (speed 0).
int32_t TransferMinutes(uint16_t speed, int64_t bytes);

// Over the tag list, and with Extra the file about to be tagged as well:
// false, with the limit's message or display file ("ratio", "ratiok",
// "XFERTIME") shown, when the list goes past the day's kilobytes, a ratio
// or the time left.  Free files (bit 2) count for neither kilobytes nor
// files, exempt ones (bit 6) for nothing.
bool CheckDownloadLimits(const TagRecord* extra = nullptr);

}  // namespace korvix
