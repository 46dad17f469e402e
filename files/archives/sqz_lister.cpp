// SQZ: an 8-byte archive header ("HLSQZ", version, system, flags), then
// blocks whose first byte tells their kind:
//   0        the end of the archive;
//   1-18     a special block (comment, password, ...) of 3 + the size
//            word at 1 bytes;
//   19-255   a file header of that many bytes plus 2:
//            3 compressed size, 7 uncompressed size, 11 date-time,
//            15 attributes, 16 CRC, 20 the name (size - 18 characters),
//            followed by the member's data.
#include "files/archives/archive_listers.h"

namespace korvix {

namespace {
constexpr size_t kSqzArchiveHeader = 8;
constexpr size_t kSqzBlock = 256;
constexpr uint8_t kSqzFirstFileHeader = 19;
}  // namespace

bool SqzLister::Recognise(const uint8_t* buffer, size_t size, ArchiveSource&) {
  if (!ArchiveMarkerAt(buffer, size, 0, "HLSQZ") &&
      !FindSelfExtracting(buffer, size, "HLSQZ", {{20550, 25000}}, start_))
    return false;
  start_ += kSqzArchiveHeader;
  return true;
}

void SqzLister::ReadHeader(Reading& in) {
  for (;;) {
    uint8_t b[kSqzBlock];
    // A block is short only when the file ends inside it: the last file
    // header of an archive often has fewer than 256 bytes after it.
    size_t got = in.At(position_, b, sizeof b);
    uint8_t kind = b[0];
    if (got == 0 || kind == 0) return End();
    if (kind < kSqzFirstFileHeader) {
      if (got < 3 || !StepTo(in, position_ + 3 + ArchiveWord(b + 1))) return End();
      continue;
    }
    // The block read holds at most 236 characters of the longest names.
    size_t header = size_t{kind} + 2;
    if (got < (header < sizeof b ? header : sizeof b)) return End();
    size_t nameLen = kind - 18u;
    if (nameLen > sizeof b - 20) nameLen = sizeof b - 20;
    uint32_t compressed = ArchiveLong(b + 3);
    SetEntry(ArchiveEntryName(b + 20, nameLen, false), ArchiveLong(b + 7), compressed,
             ArchiveDosDateTimeText(ArchiveLong(b + 11)));
    next_ = position_ + header + compressed;
    return;
  }
}

}  // namespace korvix
