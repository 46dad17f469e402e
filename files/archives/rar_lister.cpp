// RAR 1.5-2.x: a chain of blocks, each with a 7-byte header
//   0 CRC word, 2 type, 3 flags word, 5 header size word
// (the marker "Rar!" 1A 07 00 is itself the first block).  A block that is
// no file (type 74h) is skipped by its header size, plus the longint at 7
// when flag bit 15 says data follows.  A file block has 25 bytes more:
//   7 packed size, 11 unpacked size, 15 host, 16 CRC, 20 date-time,
//   24 version, 25 method, 26 name size word, 28 attributes, 32 the name
// and the next block follows its header and packed data.
#include "files/archives/archive_listers.h"

namespace korvix {

namespace {
constexpr std::string_view kRarMarker("Rar!\x1a\x07\x00", 7);
constexpr uint8_t kRarFileBlock = 0x74;
constexpr uint16_t kRarBlockMin = 7;
constexpr uint16_t kRarFileHeaderMin = 32;
}  // namespace

bool RarLister::Recognise(const uint8_t* buffer, size_t size, ArchiveSource&) {
  return ArchiveMarkerAt(buffer, size, 0, kRarMarker) ||
         FindSelfExtracting(buffer, size, kRarMarker, {{6000, 7500}, {9000, 9500}}, start_);
}

void RarLister::ReadHeader(Reading& in) {
  for (;;) {
    uint8_t h[kRarFileHeaderMin];
    size_t got = in.At(position_, h, sizeof h);
    uint16_t headSize = ArchiveWord(h + 5);
    if (got < kRarBlockMin || headSize < kRarBlockMin) return End();
    if (h[2] != kRarFileBlock) {
      uint64_t skip = headSize;
      if (ArchiveWord(h + 3) & 0x8000) {
        if (got < 11) return End();
        skip += ArchiveLong(h + 7);
      }
      if (!StepTo(in, position_ + skip)) return;
      continue;
    }
    if (got < kRarFileHeaderMin || headSize < kRarFileHeaderMin) return End();
    uint32_t packed = ArchiveLong(h + 7);
    size_t nameLen = ArchiveWord(h + 26);
    if (nameLen > size_t{headSize} - kRarFileHeaderMin) nameLen = size_t{headSize} - kRarFileHeaderMin;
    if (nameLen > 255) nameLen = 255;
    uint8_t name[255];
    size_t n = in.At(position_ + kRarFileHeaderMin, name, nameLen);
    SetEntry(ArchiveEntryName(name, n, true), ArchiveLong(h + 11), packed, ArchiveDosDateTimeText(ArchiveLong(h + 20)));
    next_ = position_ + headSize + packed;
    return;
  }
}

}  // namespace korvix
