/*
 * Takes and frees zero-filled heap blocks, and builds on them an array of short strings whose
 * empty slots cost one pointer each. Put gives each string a block of its own, a length byte
 * followed by the characters, and Get copies it out again. Init must succeed first: after a
 * failure Error is -1, nothing is stored and Get answers the no-memory text.
 */
#include "foundation/memblock.h"

#include <cstdlib>
#include <cstring>

namespace korvix {

bool (*AllocateMemFailHook)(size_t size, const char* varName, const char* procName) = nullptr;

bool AllocateMem(void*& p, size_t size, const char* varName, const char* procName) {
  p = nullptr;
  if (AllocateMemFailHook && AllocateMemFailHook(size, varName, procName)) return false;
  // calloc, not new: a block that cannot be had is an answer, not an
  // exception; zero-filled so a record starts out empty.
  p = std::calloc(size ? size : 1, 1);
  return p != nullptr;
}

void ReleaseMem(void*& p, size_t /*size*/) {
  if (p) std::free(p);
  p = nullptr;
}

// ---- StringArrayObj ----

namespace {

const char kNoMemory[] = "Not enough memory available";

}  // namespace

bool StringArrayObj::Init(int32_t count) {
  // Done walks slots 0..Count, so it must run before Count changes.
  Done();
  Count = count < 0 ? 0 : count;
  Error = 0;
  void* block = nullptr;
  // One pointer more than Count, so that indexes 1..Count fit; slot 0 stays unused.
  if (!AllocateMem(block, (static_cast<size_t>(Count) + 1) * sizeof(uint8_t*), "Init", "StringArrayObj")) {
    Error = -1;
    items_ = nullptr;
    return false;
  }
  items_ = static_cast<uint8_t**>(block);
  return true;
}

void StringArrayObj::Done() {
  if (!items_) return;
  for (int32_t i = 0; i <= Count; ++i) {
    void* s = items_[i];
    if (s) ReleaseMem(s, 0);
  }
  void* block = items_;
  ReleaseMem(block, 0);
  items_ = nullptr;
}

void StringArrayObj::Clear() {
  if (Error != 0) return;
  // Init frees the strings and takes a new slot block, so clearing can itself run out of memory
  // and set Error.
  Init(Count);
}

void StringArrayObj::Get(int32_t index, ShortString& s) const {
  if (Error != 0) {
    s = kNoMemory;
    return;
  }
  s.clear();
  if (!items_ || index < 1 || index > Count || !items_[index]) return;
  const uint8_t* p = items_[index];
  s = ShortString(p + 1, p[0]);
}

ShortString StringArrayObj::Get(int32_t index) const {
  ShortString s;
  Get(index, s);
  return s;
}

bool StringArrayObj::Put(int32_t index, const ShortString& s) {
  if (Error != 0 || !items_ || index < 1 || index > Count) return false;
  void* old = items_[index];
  if (old) ReleaseMem(old, 0);
  items_[index] = nullptr;
  void* block = nullptr;
  if (!AllocateMem(block, s.size() + 1, "StrValue", "StringArrayObj")) return false;
  uint8_t* p = static_cast<uint8_t*>(block);
  p[0] = static_cast<uint8_t>(s.size());
  if (!s.empty()) std::memcpy(p + 1, s.data(), s.size());
  items_[index] = p;
  return true;
}

void StringArrayObj::Delete(int32_t index) {
  if (Error != 0 || !items_ || index < 1 || index > Count) return;
  void* gone = items_[index];
  if (gone) ReleaseMem(gone, 0);
  // The last slot moves into the gap; the others stay where they are.
  items_[index] = index == Count ? nullptr : items_[Count];
  items_[Count] = nullptr;
}

void StringArrayObj::Add(const ShortString& s) {
  if (Error != 0 || !items_) return;
  for (int32_t i = 1; i <= Count; ++i) {
    // A stored empty string counts as free and is replaced. When no slot is free, the string is
    // not stored.
    if (!items_[i] || items_[i][0] == 0) {
      Put(i, s);
      return;
    }
  }
}

}  // namespace korvix
