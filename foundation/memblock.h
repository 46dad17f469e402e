// Memory blocks and string arrays: large buffers are taken and given back
// through one pair of routines that name what each block is for, and every
// caller checks the outcome itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

// P := nullptr, then a zero-filled block of Size bytes; true when it was had.
// VarName and ProcName name the buffer and the calling routine.
bool AllocateMem(void*& p, size_t size, const char* varName, const char* procName);
// Frees P when it is not nullptr and sets it to nullptr.
void ReleaseMem(void*& p, size_t size);

template <typename T>
bool AllocateMem(T*& p, size_t size, const char* varName, const char* procName) {
  void* v = nullptr;
  bool ok = AllocateMem(v, size, varName, procName);
  p = static_cast<T*>(v);
  return ok;
}
template <typename T>
void ReleaseMem(T*& p, size_t size) {
  void* v = p;
  ReleaseMem(v, size);
  p = nullptr;
}

// For tests: when set, an allocation for which it answers true fails.
extern bool (*AllocateMemFailHook)(size_t size, const char* varName, const char* procName);

// A fixed-capacity array of short strings, each stored in exactly length + 1
// bytes.  Slots are 1..Count.
class StringArrayObj {
 public:
  StringArrayObj() = default;
  explicit StringArrayObj(int32_t count) { Init(count); }
  ~StringArrayObj() { Done(); }
  StringArrayObj(const StringArrayObj&) = delete;
  StringArrayObj& operator=(const StringArrayObj&) = delete;

  int32_t Count = 0;
  int32_t Error = 0;  // -1 when memory ran out

  // false (and Error -1) when the slot block cannot be had.
  bool Init(int32_t count);
  void Done();
  void Clear();
  void Get(int32_t index, ShortString& s) const;
  ShortString Get(int32_t index) const;
  // false when the string's block could not be had (the slot is then empty).
  bool Put(int32_t index, const ShortString& s);
  void Delete(int32_t index);
  void Add(const ShortString& s);

 private:
  uint8_t** items_ = nullptr;  // slots 0..Count
};

}  // namespace korvix
