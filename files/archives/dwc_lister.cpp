// DWC: the members' data first, then a directory of 34-byte entries
//   0 the name (13 bytes, zero ended), 13 uncompressed size, 17 date-time
//   (a form of its own, not shown), 21 compressed size
// and a 27-byte trailer that ends in "DWC", with the number of entries in
// the longint 7 bytes before the end of the file.
#include "files/archives/archive_listers.h"

namespace korvix {

namespace {
constexpr size_t kDwcEntry = 34;
constexpr uint64_t kDwcTrailer = 27;
}  // namespace

bool DwcLister::Recognise(const uint8_t*, size_t, ArchiveSource& source) {
  uint64_t size = 0;
  if (!source.Open(size)) return false;
  uint8_t tail[3] = {0, 0, 0};
  size_t got = size >= 3 ? source.ReadAt(size - 3, tail, 3) : 0;
  source.Close();
  return got == 3 && tail[0] == 'D' && tail[1] == 'W' && tail[2] == 'C';
}

void DwcLister::ReadFirst(Reading& in) {
  uint64_t size = in.size();
  uint8_t t[kDwcEntry];
  if (size < kDwcEntry || in.At(size - kDwcEntry, t, sizeof t) < sizeof t) return End();
  // The directory must fit in the file before the trailer.
  uint64_t entries = ArchiveLong(t + kDwcEntry - 7);
  if (entries * kDwcEntry > size - kDwcTrailer) return End();
  position_ = size - kDwcTrailer - entries * kDwcEntry;
  ReadHeader(in);
}

void DwcLister::ReadHeader(Reading& in) {
  uint8_t e[kDwcEntry];
  if (in.At(position_, e, sizeof e) < sizeof e) return End();
  SetEntry(ArchiveEntryName(e, 13, true), ArchiveLong(e + 13), ArchiveLong(e + 21), kArchiveNoDateText);
  next_ = position_ + kDwcEntry;
}

}  // namespace korvix
