// HYP: a header before each member's data:
//   0 1A, 1 "HP" (packed) or "ST" (stored), 4 compressed size,
//   8 uncompressed size, 12 time word, 14 date word, 16 CRC,
//   20 attributes, 21 the name (length byte and characters)
#include "files/archives/archive_listers.h"

namespace korvix {

namespace {
constexpr size_t kHypHeader = 22;  // the fixed part, the name's length byte included
}  // namespace

bool HypLister::Recognise(const uint8_t* buffer, size_t size, ArchiveSource&) {
  return ArchiveMarkerAt(buffer, size, 0, "\x1aHP") || ArchiveMarkerAt(buffer, size, 0, "\x1aST");
}

void HypLister::ReadHeader(Reading& in) {
  uint8_t h[kHypHeader + 255];
  if (in.At(position_, h, sizeof h) == 0) return End();
  uint32_t compressed = ArchiveLong(h + 4);
  uint8_t nameLen = h[21];
  SetEntry(ArchiveEntryName(h + kHypHeader, nameLen, false), ArchiveLong(h + 8), compressed,
           ArchiveDosDateTimeText(ArchiveLong(h + 12)));
  next_ = position_ + kHypHeader + nameLen + compressed;
}

}  // namespace korvix
