// ZOO: a 34-byte archive header whose longint at 24 points to the first
// directory entry; the entries form a chain, each 51 bytes:
//   6 next entry (longint), 14 date word, 16 time word,
//   20 uncompressed size, 24 compressed size, 38 the name (13 bytes, zero
//   ended)
// Pointers count from the archive's start (0, or where it sits behind a
// self-extracting program).  The chain ends in an empty entry whose next
// pointer is 0; an entry with a compressed size of 0 is an empty member.
#include "files/archives/archive_listers.h"

namespace korvix {

namespace {
constexpr size_t kZooArchiveHeader = 34;
constexpr size_t kZooEntry = 51;
}  // namespace

bool ZooLister::Recognise(const uint8_t* buffer, size_t size, ArchiveSource&) {
  return ArchiveMarkerAt(buffer, size, 0, "ZOO") || FindSelfExtracting(buffer, size, "ZOO", {{2400, 2500}}, start_);
}

void ZooLister::ReadFirst(Reading& in) {
  uint8_t h[kZooArchiveHeader];
  if (in.At(start_, h, sizeof h) < sizeof h) return End();
  if (StepTo(in, start_ + ArchiveLong(h + 24))) ReadHeader(in);
}

void ZooLister::ReadHeader(Reading& in) {
  uint8_t e[kZooEntry];
  if (in.At(position_, e, sizeof e) < sizeof e) return End();
  uint32_t nextEntry = ArchiveLong(e + 6);
  if (nextEntry == 0) return End();
  uint32_t compressed = ArchiveLong(e + 24);
  uint32_t packed = (uint32_t{ArchiveWord(e + 14)} << 16) | ArchiveWord(e + 16);
  SetEntry(ArchiveEntryName(e + 38, 13, true), ArchiveLong(e + 20), compressed, ArchiveDosDateTimeText(packed));
  next_ = start_ + nextEntry;
}

}  // namespace korvix
