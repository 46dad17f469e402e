// LHA (LHarc): a header before each member's data, in one of three levels
// (the level byte at 20):
//   0 and 1: 0 header size byte (the bytes after the first two),
//            2 method ("-lh5-"), 7 compressed size (level 1: with the
//            extended headers), 11 uncompressed size, 15 date-time,
//            21 name length, 22 the name; level 1 ends its header with a
//            size word for the extended headers that follow it;
//   2:       0 header size word (all of it, extended headers included),
//            7 compressed size, 11 uncompressed size, 15 Unix time,
//            24 the size word of the first extended header.
// An extended header is a type byte, its data and the size word of the next
// one (0 after the last); type 1 holds the name.
#include "files/archives/archive_listers.h"

namespace korvix {

namespace {
constexpr size_t kLhaFixed = 22;
constexpr uint16_t kLhaLevel2Min = 26;
constexpr uint8_t kLhaNameHeader = 1;
}  // namespace

bool LhaLister::Recognise(const uint8_t* buffer, size_t size, ArchiveSource&) {
  if (size >= 7 && buffer[2] == '-' && buffer[3] == 'l' && buffer[6] == '-') return true;
  size_t at = 0;
  if ((IsDosProgram(buffer, size) || FindArchiveMarker(buffer, size, "LARC V", 0, 1000, at)) &&
      (FindArchiveMarker(buffer, size, "-lz", 2, 1000, at) || FindArchiveMarker(buffer, size, "-lh", 2, 2000, at))) {
    start_ = at - 2;
    return true;
  }
  return false;
}

// Walks the extended headers whose first size word is at sizeAt and which
// must end by limit: their bytes in all, and the name of a name header.
// False when one of them runs past the limit or the walk has no headers
// left.
bool LhaLister::WalkExtendedHeaders(Reading& in, uint64_t sizeAt, uint64_t limit, ShortString& name,
                                    uint64_t& total) {
  total = 0;
  uint8_t w[2];
  if (in.At(sizeAt, w, 2) < 2) return false;
  uint64_t p = sizeAt + 2;
  for (uint16_t size = ArchiveWord(w); size != 0;) {
    if (size < 3 || p + size > limit || !TakeHeader()) return false;
    uint8_t type = 0;
    in.At(p, &type, 1);
    if (type == kLhaNameHeader) {
      uint8_t text[255];
      size_t n = in.At(p + 1, text, size - 3u > sizeof text ? sizeof text : size - 3u);
      name = ArchiveEntryName(text, n, true);
    }
    if (in.At(p + size - 2, w, 2) < 2) return false;
    total += size;
    p += size;
    size = ArchiveWord(w);
  }
  return true;
}

void LhaLister::ReadHeader(Reading& in) {
  uint8_t h[kLhaFixed];
  if (in.At(position_, h, sizeof h) < sizeof h) return End();
  uint8_t level = h[20];
  uint64_t compressed = ArchiveLong(h + 7);
  uint32_t stamp = ArchiveLong(h + 15);
  ShortString name;
  uint64_t extended = 0;
  if (level == 0 || level == 1) {
    uint64_t headerEnd = position_ + 2 + h[0];
    uint8_t nameLen = h[21];
    if (2u + h[0] < kLhaFixed + nameLen) return End();
    uint8_t text[255];
    size_t n = in.At(position_ + kLhaFixed, text, nameLen);
    name = ArchiveEntryName(text, n, false);
    next_ = headerEnd + compressed;
    // Level 1 counts its extended headers in the compressed size.
    if (level == 1 && WalkExtendedHeaders(in, headerEnd - 2, headerEnd + compressed, name, extended))
      compressed -= extended;
    SetEntry(name, ArchiveLong(h + 11), compressed, ArchiveDosDateTimeText(stamp));
  } else if (level == 2) {
    uint16_t headerSize = ArchiveWord(h);
    if (headerSize < kLhaLevel2Min) return End();
    WalkExtendedHeaders(in, position_ + 24, position_ + headerSize, name, extended);
    next_ = position_ + headerSize + compressed;
    SetEntry(name, ArchiveLong(h + 11), compressed, ArchiveUnixDateTimeText(stamp));
  } else {
    End();
  }
}

}  // namespace korvix
