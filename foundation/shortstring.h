// The short string: a length byte and up to 255 CP437 characters, the form of
// every text, name and path of the system.  Appends, inserts and assignments
// cut at the capacity; characters are unsigned bytes throughout.
//
// Indexing with [] is 0-based as in C++.  The Pascal-style helpers Copy,
// Delete, Insert and Pos take and give 1-based positions, because the
// system's routines speak of positions that way.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace korvix {

class ShortString {
 public:
  static constexpr size_t kCapacity = 255;

  ShortString() = default;
  ShortString(const char* s) { assign(std::string_view(s ? s : "")); }  // NOLINT: implicit on purpose
  ShortString(std::string_view s) { assign(s); }                         // NOLINT
  ShortString(const std::string& s) { assign(std::string_view(s)); }     // NOLINT
  ShortString(size_t count, uint8_t ch) { resize(count > kCapacity ? kCapacity : count, ch); }
  // From raw bytes (cut at the capacity).
  ShortString(const uint8_t* bytes, size_t n) { assign(std::string_view(reinterpret_cast<const char*>(bytes), n)); }

  size_t size() const { return len_; }
  size_t length() const { return len_; }
  bool empty() const { return len_ == 0; }
  static constexpr size_t capacity() { return kCapacity; }

  uint8_t operator[](size_t i) const { return buf_[i]; }
  uint8_t& operator[](size_t i) { return buf_[i]; }
  // First and last character, 0 when empty.
  uint8_t front() const { return len_ ? buf_[0] : 0; }
  uint8_t back() const { return len_ ? buf_[len_ - 1] : 0; }

  const uint8_t* data() const { return buf_; }
  uint8_t* data() { return buf_; }
  std::string_view view() const { return std::string_view(reinterpret_cast<const char*>(buf_), len_); }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT

  void clear() { len_ = 0; }
  // Sets the length; new characters are fill.
  void resize(size_t n, uint8_t fill = ' ') {
    if (n > kCapacity) n = kCapacity;
    for (size_t i = len_; i < n; ++i) buf_[i] = fill;
    len_ = static_cast<uint8_t>(n);
  }

  ShortString& assign(std::string_view s) {
    size_t n = s.size() > kCapacity ? kCapacity : s.size();
    if (n) std::memmove(buf_, s.data(), n);
    len_ = static_cast<uint8_t>(n);
    return *this;
  }
  // Appends as much as fits; false when something was cut.
  bool append(std::string_view s) {
    size_t room = kCapacity - len_;
    size_t n = s.size() > room ? room : s.size();
    if (n) std::memmove(buf_ + len_, s.data(), n);
    len_ = static_cast<uint8_t>(len_ + n);
    return n == s.size();
  }
  bool append(const ShortString& s) { return append(s.view()); }
  bool append(const char* s) { return append(std::string_view(s ? s : "")); }
  bool append(const std::string& s) { return append(std::string_view(s)); }
  bool push_back(uint8_t ch) {
    if (len_ >= kCapacity) return false;
    buf_[len_++] = ch;
    return true;
  }
  void pop_back() {
    if (len_) --len_;
  }

  ShortString& operator=(std::string_view s) { return assign(s); }
  ShortString& operator=(const char* s) { return assign(std::string_view(s ? s : "")); }
  ShortString& operator=(const std::string& s) { return assign(std::string_view(s)); }
  ShortString& operator+=(std::string_view s) { append(s); return *this; }
  ShortString& operator+=(const ShortString& s) { append(s.view()); return *this; }
  ShortString& operator+=(const char* s) { append(s); return *this; }
  ShortString& operator+=(const std::string& s) { append(std::string_view(s)); return *this; }
  ShortString& operator+=(char ch) { push_back(static_cast<uint8_t>(ch)); return *this; }
  ShortString& operator+=(uint8_t ch) { push_back(ch); return *this; }

  friend ShortString operator+(ShortString a, const ShortString& b) { a.append(b); return a; }
  friend ShortString operator+(ShortString a, const char* b) { a.append(b); return a; }
  friend ShortString operator+(ShortString a, char ch) { a.push_back(static_cast<uint8_t>(ch)); return a; }

  friend bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }
  friend bool operator==(const ShortString& a, const char* b) { return a.view() == std::string_view(b ? b : ""); }
  friend bool operator==(const ShortString& a, const std::string& b) { return a.view() == std::string_view(b); }
  friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }
  // Byte order (unsigned), as Pascal compares strings.
  friend std::strong_ordering operator<=>(const ShortString& a, const ShortString& b) {
    int c = std::memcmp(a.buf_, b.buf_, a.len_ < b.len_ ? a.len_ : b.len_);
    if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.len_ <=> b.len_;
  }

  // 0-based substring (clamped).
  ShortString substr(size_t pos, size_t n = kCapacity) const {
    if (pos >= len_) return ShortString();
    if (n > len_ - pos) n = len_ - pos;
    return ShortString(buf_ + pos, n);
  }

  // Pascal Copy: Count characters from 1-based Index (clamped; Index < 1 counts as 1).
  ShortString Copy(int index, int count) const {
    if (index < 1) index = 1;
    if (count <= 0 || index > len_) return ShortString();
    return substr(static_cast<size_t>(index - 1), static_cast<size_t>(count));
  }
  // Pascal Delete: removes Count characters from 1-based Index.
  void Delete(int index, int count) {
    if (index < 1 || index > len_ || count <= 0) return;
    size_t start = static_cast<size_t>(index - 1);
    size_t n = static_cast<size_t>(count) > len_ - start ? len_ - start : static_cast<size_t>(count);
    std::memmove(buf_ + start, buf_ + start + n, len_ - start - n);
    len_ = static_cast<uint8_t>(len_ - n);
  }
  // Pascal Insert: puts s before 1-based Index (at the end when Index is past
  // it); the result is cut at the capacity.
  void Insert(const ShortString& s, int index) {
    if (index < 1) index = 1;
    size_t at = static_cast<size_t>(index - 1);
    if (at > len_) at = len_;
    std::string tmp = str();
    tmp.insert(at, s.view());
    assign(tmp);
  }
  // Pascal Pos: 1-based position of sub, 0 when absent (an empty sub gives 0).
  int Pos(const ShortString& sub) const {
    if (sub.empty()) return 0;
    size_t p = view().find(sub.view());
    return p == std::string_view::npos ? 0 : static_cast<int>(p + 1);
  }
  int Pos(uint8_t ch) const {
    for (size_t i = 0; i < len_; ++i)
      if (buf_[i] == ch) return static_cast<int>(i + 1);
    return 0;
  }

 private:
  uint8_t len_ = 0;
  uint8_t buf_[kCapacity] = {};
};

static_assert(sizeof(ShortString) == 256);

// A set of byte values, for delimiter lists.
class CharSet {
 public:
  constexpr CharSet() = default;
  constexpr CharSet(std::initializer_list<uint8_t> chars) {
    for (uint8_t c : chars) add(c);
  }
  // Every character of the text.
  static CharSet Of(std::string_view chars) {
    CharSet s;
    for (char c : chars) s.add(static_cast<uint8_t>(c));
    return s;
  }
  constexpr void add(uint8_t c) { bits_[c >> 6] |= (uint64_t{1} << (c & 63)); }
  constexpr void remove(uint8_t c) { bits_[c >> 6] &= ~(uint64_t{1} << (c & 63)); }
  constexpr bool contains(uint8_t c) const { return (bits_[c >> 6] >> (c & 63)) & 1; }
  constexpr bool contains(char c) const { return contains(static_cast<uint8_t>(c)); }
  constexpr CharSet operator+(const CharSet& o) const {
    CharSet r = *this;
    for (int i = 0; i < 4; ++i) r.bits_[i] |= o.bits_[i];
    return r;
  }
  constexpr bool operator==(const CharSet&) const = default;

 private:
  uint64_t bits_[4] = {0, 0, 0, 0};
};

}  // namespace korvix
