// MDCD: a 122-byte header before each member's data:
//   0 "MDmd", 25 uncompressed size, 29 compressed size, 35 date-time,
//   41 the name (string[12]), 54 the path (string[67])
#include "files/archives/archive_listers.h"

namespace korvix {

namespace {
constexpr size_t kMdcdHeader = 122;

// A length-prefixed string field of the given capacity.
ShortString FieldString(const uint8_t* p, size_t capacity) {
  size_t n = p[0] > capacity ? capacity : p[0];
  return ShortString(p + 1, n);
}
}  // namespace

bool MdcdLister::Recognise(const uint8_t* buffer, size_t size, ArchiveSource&) {
  return ArchiveMarkerAt(buffer, size, 0, "MDmd");
}

void MdcdLister::ReadHeader(Reading& in) {
  uint8_t h[kMdcdHeader];
  if (in.At(position_, h, sizeof h) == 0) return End();
  ShortString name = FieldString(h + 54, 67);
  name += FieldString(h + 41, 12);
  uint32_t compressed = ArchiveLong(h + 29);
  SetEntry(ArchiveEntryName(name.data(), name.size(), false), ArchiveLong(h + 25), compressed,
           ArchiveDosDateTimeText(ArchiveLong(h + 35)));
  next_ = position_ + kMdcdHeader + compressed;
}

}  // namespace korvix
