// Field types of the fixed records of the data files.  Every type is a run of
// bytes with alignment 1, so a record struct made of them is packed by
// construction, has the exact size of the file's record and is never read
// unaligned.  Integers are little-endian; strings are a length byte and a
// stated capacity; booleans are one byte (any non-zero value is true).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/shortstring.h"

namespace korvix {

// Unsigned 16-bit little-endian ("word").
struct LE16 {
  uint8_t b[2] = {0, 0};
  uint16_t get() const { return static_cast<uint16_t>(b[0] | (b[1] << 8)); }
  void set(uint16_t v) { b[0] = static_cast<uint8_t>(v); b[1] = static_cast<uint8_t>(v >> 8); }
  operator uint16_t() const { return get(); }  // NOLINT
  LE16& operator=(uint16_t v) { set(v); return *this; }
};

// Signed 16-bit little-endian ("smallint").
struct SLE16 {
  uint8_t b[2] = {0, 0};
  int16_t get() const { return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8))); }
  void set(int16_t v) { auto u = static_cast<uint16_t>(v); b[0] = static_cast<uint8_t>(u); b[1] = static_cast<uint8_t>(u >> 8); }
  operator int16_t() const { return get(); }  // NOLINT
  SLE16& operator=(int16_t v) { set(v); return *this; }
};

// Unsigned 32-bit little-endian.
struct LE32 {
  uint8_t b[4] = {0, 0, 0, 0};
  uint32_t get() const {
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  void set(uint32_t v) {
    b[0] = static_cast<uint8_t>(v); b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16); b[3] = static_cast<uint8_t>(v >> 24);
  }
  operator uint32_t() const { return get(); }  // NOLINT
  LE32& operator=(uint32_t v) { set(v); return *this; }
};

// Signed 32-bit little-endian ("longint", 32-bit "integer").
struct SLE32 {
  uint8_t b[4] = {0, 0, 0, 0};
  int32_t get() const {
    uint32_t u = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                 (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return static_cast<int32_t>(u);
  }
  void set(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    b[0] = static_cast<uint8_t>(u); b[1] = static_cast<uint8_t>(u >> 8);
    b[2] = static_cast<uint8_t>(u >> 16); b[3] = static_cast<uint8_t>(u >> 24);
  }
  operator int32_t() const { return get(); }  // NOLINT
  SLE32& operator=(int32_t v) { set(v); return *this; }
};

// One-byte boolean: any non-zero value reads as true; writing gives 0 or 1.
struct Bool8 {
  uint8_t v = 0;
  bool get() const { return v != 0; }
  void set(bool x) { v = x ? 1 : 0; }
  operator bool() const { return get(); }  // NOLINT
  Bool8& operator=(bool x) { set(x); return *this; }
};

// string[N]: a length byte and N characters (N + 1 bytes).  A stored length
// above N is read as N.  Writing zeroes the unused tail.
template <size_t N>
struct PStr {
  static_assert(N >= 1 && N <= 255);
  uint8_t len = 0;
  uint8_t chars[N] = {};

  size_t size() const { return len > N ? N : len; }
  ShortString get() const { return ShortString(chars, size()); }
  void set(const ShortString& s) {
    size_t n = s.size() > N ? N : s.size();
    std::memcpy(chars, s.data(), n);
    std::memset(chars + n, 0, N - n);
    len = static_cast<uint8_t>(n);
  }
  operator ShortString() const { return get(); }  // NOLINT
  PStr& operator=(const ShortString& s) { set(s); return *this; }
  PStr& operator=(const char* s) { set(ShortString(s)); return *this; }
  bool empty() const { return size() == 0; }
  static constexpr size_t capacity() { return N; }
};

// Bytes a record holds without a described meaning; kept as read.
template <size_t N>
struct Reserved {
  uint8_t b[N] = {};
};

// A raw byte array field (flag sets, bit maps, fixed binary blocks).
template <size_t N>
struct ByteArray {
  uint8_t b[N] = {};
  uint8_t& operator[](size_t i) { return b[i]; }
  uint8_t operator[](size_t i) const { return b[i]; }
  static constexpr size_t size() { return N; }
};

static_assert(sizeof(LE16) == 2 && alignof(LE16) == 1);
static_assert(sizeof(SLE16) == 2 && alignof(SLE16) == 1);
static_assert(sizeof(LE32) == 4 && alignof(LE32) == 1);
static_assert(sizeof(SLE32) == 4 && alignof(SLE32) == 1);
static_assert(sizeof(Bool8) == 1);
static_assert(sizeof(PStr<35>) == 36 && alignof(PStr<35>) == 1);

// Records are plain bytes: zeroing, copying and file I/O treat them so.
template <typename R>
inline void ZeroRecord(R& r) {
  static_assert(std::is_trivially_copyable_v<R> && alignof(R) == 1);
  std::memset(static_cast<void*>(&r), 0, sizeof(R));
}

}  // namespace korvix
