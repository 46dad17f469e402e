#include "comms/fifo_buffer.h"

#include <cstdlib>
#include <cstring>

namespace korvix {

void FifoBuffer::Init(int32_t size) {
  Done();
  if (size <= 0) return;
  // Left unfilled: nothing is read from either before it was written, and a
  // call's buffers are used a little at a time, so their pages are touched
  // only as far as they are used.
  Data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  Staging = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  Size = size;
  Head = 0;
  Last = -1;
}

void FifoBuffer::Done() {
  std::free(Data);
  std::free(Staging);
  Data = nullptr;
  Staging = nullptr;
  Size = 0;
  Head = 0;
  Last = -1;
}

int32_t FifoBuffer::Put(const void* data, int32_t count) {
  if (count < 0 || !Data) return 0;
  int32_t used = UsedSpace();
  if (Head > 0 && Head + used + count > Size) {
    if (used > 0) std::memmove(Data, Data + Head, static_cast<size_t>(used));
    Head = 0;
  }
  if (count > FreeSpace()) count = FreeSpace();
  if (count > 0) std::memcpy(Data + Head + used, data, static_cast<size_t>(count));
  Last += count;
  return count;
}

int32_t FifoBuffer::Get(void* data, int32_t count, bool remove) {
  if (count < 0 || !Data) return 0;
  if (count > UsedSpace()) count = UsedSpace();
  if (count > 0 && data) std::memcpy(data, Data + Head, static_cast<size_t>(count));
  if (remove) {
    if (count == UsedSpace()) {
      Last = -1;
      Head = 0;
    } else {
      Head += count;
      Last -= count;
    }
  }
  return count;
}

}  // namespace korvix
