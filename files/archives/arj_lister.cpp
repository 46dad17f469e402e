// ARJ: every header starts with the id 60 EA and its basic header size
// word (counted from byte 4; 0 marks the end of the archive), then
//   4 first-header size, 7 host system, 12 date-time, 16 compressed size,
//   20 uncompressed size, ... and at 4 + first-header size the name and the
//   comment, each zero ended.
// After the basic header come its CRC (4 bytes) and extended headers, each
// a size word, that many bytes and a CRC, up to a size word of 0; then the
// member's data.  The first header is the archive's own.
#include "files/archives/archive_listers.h"

namespace korvix {

namespace {
constexpr size_t kArjFixed = 34;      // id, basic size and the fixed part read
constexpr uint16_t kArjFirstMin = 30; // the smallest first header
constexpr uint16_t kArjBasicMax = 2900;
constexpr uint8_t kArjHostUnix = 2;

bool IsArjHeaderAt(const uint8_t* buffer, size_t size, size_t pos) {
  return ArchiveMarkerAt(buffer, size, pos, "\x60\xea") && pos + 4 <= size &&
         ArchiveWord(buffer + pos + 2) < kArjBasicMax;
}

// The first position of a window that holds an ARJ header.
bool FindArjHeader(const uint8_t* buffer, size_t size, size_t first, size_t last, size_t& at) {
  for (size_t p = first; p <= last && p < size; ++p) {
    if (IsArjHeaderAt(buffer, size, p)) {
      at = p;
      return true;
    }
  }
  return false;
}
}  // namespace

bool ArjLister::Recognise(const uint8_t* buffer, size_t size, ArchiveSource&) {
  size_t at = 0;
  if (IsArjHeaderAt(buffer, size, 0)) return true;
  if (IsDosProgram(buffer, size) &&
      (FindArjHeader(buffer, size, 6000, 6300, at) || FindArjHeader(buffer, size, 14000, 15000, at) ||
       FindArjHeader(buffer, size, 10950, 17000, at))) {
    start_ = at;
    return true;
  }
  return false;
}

uint64_t ArjLister::SkipHeaderTail(Reading& in, uint64_t pos, uint16_t basicSize) {
  uint64_t p = pos + 4 + basicSize + 4;
  for (;;) {
    uint8_t w[2];
    if (in.At(p, w, 2) < 2) return 0;
    uint16_t extSize = ArchiveWord(w);
    p += 2;
    if (extSize == 0) return p;
    p += uint64_t{extSize} + 4;
    if (p >= in.size() || !TakeHeader()) return 0;
  }
}

void ArjLister::ReadFirst(Reading& in) {
  uint8_t h[kArjFixed];
  size_t got = in.At(start_, h, sizeof h);
  uint16_t basicSize = ArchiveWord(h + 2);
  if (got < sizeof h || basicSize < kArjFirstMin) return End();
  uint64_t first = SkipHeaderTail(in, start_, basicSize);
  if (StepTo(in, first)) ReadHeader(in);
}

void ArjLister::ReadHeader(Reading& in) {
  uint8_t h[kArjFixed];
  size_t got = in.At(position_, h, sizeof h);
  uint16_t basicSize = ArchiveWord(h + 2);
  uint8_t firstSize = h[4];
  if (got < sizeof h || basicSize == 0 || firstSize < kArjFirstMin || firstSize > basicSize) return End();
  size_t nameLen = basicSize - firstSize;
  if (nameLen > 255) nameLen = 255;
  uint8_t name[255];
  size_t n = in.At(position_ + 4 + firstSize, name, nameLen);
  // Archives made on Unix keep Unix times.
  uint32_t stamp = ArchiveLong(h + 12);
  ShortString when = h[7] == kArjHostUnix ? ArchiveUnixDateTimeText(stamp) : ArchiveDosDateTimeText(stamp);
  uint32_t compressed = ArchiveLong(h + 16);
  SetEntry(ArchiveEntryName(name, n, true), ArchiveLong(h + 20), compressed, when);
  uint64_t data = SkipHeaderTail(in, position_, basicSize);
  next_ = data ? data + compressed : 0;
}

}  // namespace korvix
