// ARC (PAK and ARC7 write the same headers): a 29-byte header before each
// member's data:
//   0 1A, 1 type (0 ends the archive), 2 the name (13 bytes, zero ended),
//   15 compressed size, 19 date word, 21 time word, 23 CRC,
//   25 uncompressed size
#include "files/archives/archive_listers.h"

namespace korvix {

namespace {
constexpr size_t kArcHeader = 29;
}  // namespace

bool ArcLister::Recognise(const uint8_t* buffer, size_t size, ArchiveSource&) {
  if (size >= 1 && buffer[0] == 0x1a) {
    // 1A "HP" and 1A "ST" are HYP archives.
    return !ArchiveMarkerAt(buffer, size, 0, "\x1aHP") && !ArchiveMarkerAt(buffer, size, 0, "\x1aST");
  }
  if (!FindSelfExtracting(buffer, size, std::string_view("it?\0\x1a", 5), {{8400, 9000}}, start_)) return false;
  start_ += 4;  // the header's 1A
  return true;
}

void ArcLister::ReadHeader(Reading& in) {
  uint8_t h[kArcHeader];
  if (in.At(position_, h, sizeof h) < sizeof h || h[1] == 0) return End();
  uint32_t compressed = ArchiveLong(h + 15);
  uint32_t packed = (uint32_t{ArchiveWord(h + 19)} << 16) | ArchiveWord(h + 21);
  SetEntry(ArchiveEntryName(h + 2, 13, true), ArchiveLong(h + 25), compressed, ArchiveDosDateTimeText(packed));
  next_ = position_ + kArcHeader + compressed;
}

}  // namespace korvix
