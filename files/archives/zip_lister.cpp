// ZIP: a local header before each member's data,
//   0 "PK" 3 4, 6 flags, 10 date-time, 18 compressed size,
//   22 uncompressed size, 26 name length, 28 extra-field length, 30 the name
// then the central directory ("PK" 1 2 entries) and its end record
// ("PK" 5 6).  A member written to a pipe has flag bit 3 set and its sizes
// in a data descriptor after the data; a member with ZIP64 sizes has
// 0xFFFFFFFF in the local header and the sizes in an extra field.  Such
// members take their sizes from the central directory.
#include "files/archives/archive_listers.h"

#include <vector>

namespace korvix {

namespace {
constexpr size_t kZipLocalRead = 46;  // the signature and 42 bytes
constexpr size_t kZipLocalHeader = 30;
constexpr size_t kZipCentralHeader = 46;
constexpr size_t kZipEndRecord = 22;
constexpr size_t kZipEndSearch = kZipEndRecord + 65535;  // the record and the longest comment
constexpr uint16_t kZipDataDescriptor = 0x0008;
constexpr uint32_t kZip64Mark = 0xFFFFFFFF;
constexpr uint16_t kZip64Extra = 0x0001;

bool IsSig(const uint8_t* p, uint8_t a, uint8_t b) { return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b; }

// The ZIP64 extra field's values for the fields that hold 0xFFFFFFFF, in
// their fixed order (uncompressed size, compressed size, local offset).
void ReadZip64Extra(const std::vector<uint8_t>& extra, uint64_t* fields[], size_t count) {
  size_t p = 0;
  while (p + 4 <= extra.size()) {
    uint16_t id = ArchiveWord(&extra[p]);
    size_t len = ArchiveWord(&extra[p + 2]);
    p += 4;
    if (len > extra.size() - p) return;
    if (id == kZip64Extra) {
      size_t q = p;
      for (size_t i = 0; i < count; ++i) {
        if (*fields[i] != kZip64Mark) continue;
        if (q + 8 > p + len) return;
        *fields[i] = ArchiveQuad(&extra[q]);
        q += 8;
      }
      return;
    }
    p += len;
  }
}
}  // namespace

bool ZipLister::Recognise(const uint8_t* buffer, size_t size, ArchiveSource&) {
  // A file of only the end record is an empty archive.
  return ArchiveMarkerAt(buffer, size, 0, "PK\x03\x04") || ArchiveMarkerAt(buffer, size, 0, "PK\x05\x06") ||
         FindSelfExtracting(buffer, size, "PK\x03\x04", {{14000, 16000}}, start_);
}

void ZipLister::ReadFirst(Reading& in) {
  central_.clear();
  centralRead_ = false;
  ReadHeader(in);
}

void ZipLister::ReadCentralDirectory(Reading& in) {
  centralRead_ = true;
  uint64_t size = in.size();
  size_t tailLen = size < kZipEndSearch ? static_cast<size_t>(size) : kZipEndSearch;
  std::vector<uint8_t> tail(tailLen);
  if (in.At(size - tailLen, tail.data(), tailLen) < tailLen || tailLen < kZipEndRecord) return;
  size_t e = tailLen - kZipEndRecord + 1;
  do {
    --e;
  } while (e > 0 && !IsSig(&tail[e], 5, 6));
  if (!IsSig(&tail[e], 5, 6)) return;
  uint64_t endPos = size - tailLen + e;
  uint64_t entries = ArchiveWord(&tail[e + 10]);
  uint64_t dirSize = ArchiveLong(&tail[e + 12]);
  uint64_t dirOffset = ArchiveLong(&tail[e + 16]);
  uint64_t dirEnd = endPos;  // where the directory ends in the file
  if (entries == 0xFFFF || dirSize == kZip64Mark || dirOffset == kZip64Mark) {
    // The ZIP64 end record: its locator lies just before the end record.
    uint8_t loc[20], rec[56];
    if (endPos < sizeof loc || in.At(endPos - sizeof loc, loc, sizeof loc) < sizeof loc || !IsSig(loc, 6, 7)) return;
    uint64_t recPos = ArchiveQuad(loc + 8);
    if (in.At(recPos, rec, sizeof rec) < sizeof rec || !IsSig(rec, 6, 6)) {
      recPos = endPos - sizeof loc - sizeof rec;  // where a writer that moved the archive left it
      if (endPos < sizeof loc + sizeof rec || in.At(recPos, rec, sizeof rec) < sizeof rec || !IsSig(rec, 6, 6)) return;
    }
    entries = ArchiveQuad(rec + 32);
    dirSize = ArchiveQuad(rec + 40);
    dirOffset = ArchiveQuad(rec + 48);
    dirEnd = recPos;
  }
  // Data in front of the archive (a self-extracting program) moves every
  // offset by what lies between the stated and the real directory end.
  if (ArchiveAdd(dirOffset, dirSize) > dirEnd) return;
  uint64_t base = dirEnd - dirOffset - dirSize;
  uint64_t p = base + dirOffset;
  for (uint64_t i = 0; i < entries && i < kMaxArchiveHeaders && p < dirEnd; ++i) {
    uint8_t c[kZipCentralHeader];
    if (in.At(p, c, sizeof c) < sizeof c || !IsSig(c, 1, 2)) return;
    uint64_t compressed = ArchiveLong(c + 20), uncompressed = ArchiveLong(c + 24), local = ArchiveLong(c + 42);
    uint16_t nameLen = ArchiveWord(c + 28), extraLen = ArchiveWord(c + 30), commentLen = ArchiveWord(c + 32);
    if (compressed == kZip64Mark || uncompressed == kZip64Mark || local == kZip64Mark) {
      std::vector<uint8_t> extra(extraLen);
      in.At(p + kZipCentralHeader + nameLen, extra.data(), extraLen);
      uint64_t* fields[] = {&uncompressed, &compressed, &local};
      ReadZip64Extra(extra, fields, 3);
    }
    central_[ArchiveAdd(base, local)] = Sizes(compressed, uncompressed);
    p += kZipCentralHeader + nameLen + extraLen + commentLen;
  }
}

void ZipLister::ReadHeader(Reading& in) {
  uint8_t h[kZipLocalRead];
  if (in.At(position_, h, sizeof h) < sizeof h || h[2] != 3 || h[3] != 4) return End();
  uint16_t flags = ArchiveWord(h + 6);
  uint64_t compressed = ArchiveLong(h + 18), uncompressed = ArchiveLong(h + 22);
  uint16_t nameLen = ArchiveWord(h + 26), extraLen = ArchiveWord(h + 28);
  bool zip64 = compressed == kZip64Mark || uncompressed == kZip64Mark;
  if ((flags & kZipDataDescriptor) || zip64) {
    if (!centralRead_) ReadCentralDirectory(in);
    auto it = central_.find(position_);
    if (it != central_.end()) {
      compressed = it->second.first;
      uncompressed = it->second.second;
    } else if (zip64) {
      std::vector<uint8_t> extra(extraLen);
      in.At(position_ + kZipLocalHeader + nameLen, extra.data(), extraLen);
      uint64_t* fields[] = {&uncompressed, &compressed};
      ReadZip64Extra(extra, fields, 2);
    }
  }
  uint8_t name[255];
  size_t n = in.At(position_ + kZipLocalHeader, name, nameLen > sizeof name ? sizeof name : nameLen);
  SetEntry(ArchiveEntryName(name, n, false), uncompressed, compressed, ArchiveDosDateTimeText(ArchiveLong(h + 10)));
  uint64_t next = ArchiveAdd(position_ + kZipLocalHeader + nameLen + extraLen, compressed);
  if (flags & kZipDataDescriptor) {
    // crc and the two sizes, 8 bytes each with ZIP64, after an optional
    // signature.
    uint8_t sig[4];
    if (in.At(next, sig, 4) == 4 && IsSig(sig, 7, 8)) next = ArchiveAdd(next, 4);
    next = ArchiveAdd(next, zip64 ? 20 : 12);
  }
  next_ = next;
}

}  // namespace korvix
