// Formatting into a fixed buffer without allocating, for the run-time error
// path and the system log: both may run inside a signal handler.  What does
// not fit the buffer is cut off.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/shortstring.h"
#include "platform/clock.h"

namespace korvix {

class FixedText {
 public:
  FixedText(char* buf, size_t size) : buf_(buf), size_(size) {}

  FixedText& Put(char c) {
    if (len_ < size_) buf_[len_++] = c;
    return *this;
  }
  FixedText& Put(const char* s) {
    while (*s) Put(*s++);
    return *this;
  }
  FixedText& Put(const ShortString& s) {
    for (size_t i = 0; i < s.size(); ++i) Put(static_cast<char>(s[i]));
    return *this;
  }
  FixedText& Num(int64_t v) {
    char tmp[24];
    int n = 0;
    bool neg = v < 0;
    uint64_t u = neg ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
    do {
      tmp[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (neg) Put('-');
    while (n) Put(tmp[--n]);
    return *this;
  }
  // The last two digits.
  FixedText& Two(int v) { return Put(static_cast<char>('0' + (v / 10) % 10)).Put(static_cast<char>('0' + v % 10)); }
  // Upper-case, at least eight digits.
  FixedText& Hex(uintptr_t v) {
    char tmp[20];
    int n = 0;
    do {
      tmp[n++] = "0123456789ABCDEF"[v & 15];
      v >>= 4;
    } while (v);
    while (n < 8) tmp[n++] = '0';
    while (n) Put(tmp[--n]);
    return *this;
  }
  // HH:MM:SS
  FixedText& Time(const LocalTime& t) { return Two(t.hour).Put(':').Two(t.minute).Put(':').Two(t.second); }
  FixedText& Eol() { return Put('\r').Put('\n'); }

  size_t len() const { return len_; }
  const char* data() const { return buf_; }
  ShortString Str() const { return ShortString(reinterpret_cast<const uint8_t*>(buf_), len_); }
  void Reset() { len_ = 0; }
  void Truncate(size_t n) {
    if (n < len_) len_ = n;
  }

 private:
  char* buf_;
  size_t size_;
  size_t len_ = 0;
};

}  // namespace korvix
