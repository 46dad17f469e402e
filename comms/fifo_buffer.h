// The first-in-first-out byte buffer between the main thread and the I/O
// threads of a com object.  It is a linear queue, not a ring: the held bytes
// always lie together at Head .. Head + Last, and the staging block beside
// it is where the threads read into and write from, so no allocation happens
// per transfer.  The owner locks it; it has no lock of its own.
#pragma once

#include <cstdint>

namespace korvix {

class FifoBuffer {
 public:
  FifoBuffer() = default;
  ~FifoBuffer() { Done(); }
  FifoBuffer(const FifoBuffer&) = delete;
  FifoBuffer& operator=(const FifoBuffer&) = delete;

  // Allocates the data and the staging block of size bytes, both zeroed.  A
  // block that cannot be had stays nil (Allocated() is then false).
  void Init(int32_t size);
  void Done();
  bool Allocated() const { return Data && Staging; }

  int32_t UsedSpace() const { return Last + 1; }
  int32_t FreeSpace() const { return Size - UsedSpace(); }

  // Appends up to count bytes (cut to the free space); the count taken.
  int32_t Put(const void* data, int32_t count);
  // Copies up to count of the oldest bytes into data (nullptr: copy none);
  // with remove they leave the queue.  The count given.
  int32_t Get(void* data, int32_t count, bool remove);
  void Clear() { Last = -1; }

  uint8_t* Data = nullptr;
  int32_t Size = 0;
  int32_t Head = 0;   // offset of the oldest held byte
  int32_t Last = -1;  // index of the newest held byte from Head; -1 when empty
  uint8_t* Staging = nullptr;
};

}  // namespace korvix
