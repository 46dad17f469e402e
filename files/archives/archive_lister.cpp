/*
 * Walks an archive's chain of headers and hands out one entry at a time, while the format classes
 * supply Recognise and ReadHeader. IsThisTypeFile clears the state and finds start_, Assign
 * attaches the source, then FindFirst and FindNext move position_ along. Each of these two steps
 * opens the source through a Reading, whose destructor closes it again. ReadHeader leaves the
 * following header's offset in next_, which FindNext passes to StepTo for checking.
 */
#include "files/archives/archive_lister.h"

#include <cstring>

#include "foundation/dates.h"
#include "foundation/strings.h"
#include "platform/fs.h"

namespace korvix {

namespace {

// Slot 0 stands in for a month outside 1-12, so a damaged date still gives text of the usual
// width.
const char* const kMonthAbbrevs[13] = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

ShortString DateTimeText(int year, int month, int day, int hour, int min, int sec) {
  ShortString s = ZeroPadNum(hour, 2);
  s += ':';
  s += ZeroPadNum(min, 2);
  s += ':';
  s += ZeroPadNum(sec, 2);
  s += ' ';
  s += ZeroPadNum(day, 2);
  s += '-';
  s += kMonthAbbrevs[(month >= 1 && month <= 12) ? month : 0];
  s += '-';
  s += ZeroPadNum(year, 4);
  return s;
}

}  // namespace

ShortString ArchiveDosDateTimeText(uint32_t packed) {
  DosDateTime dt;
  UnpackDosDateTime(packed, dt);
  return DateTimeText(dt.Year, dt.Month, dt.Day, dt.Hour, dt.Min, dt.Sec);
}

ShortString ArchiveUnixDateTimeText(uint32_t secs) {
  uint16_t year, month, day, hour, min, sec;
  UnixToLocalDate(secs, year, month, day, hour, min, sec);
  return DateTimeText(year, month, day, hour, min, sec);
}

// ---- Sources ----

bool ArchiveFileSource::Open(uint64_t& size) {
  // A second Open would otherwise lose the descriptor still held in fd_.
  Close();
  FsOpenOptions opt;
  opt.access = kFsRead;
  opt.create = FsCreate::OpenExisting;
  int fd = -1;
  if (FsOpen(name_.view(), opt, fd) != 0) return false;
  int64_t n = 0;
  if (FsSize(fd, n) != 0 || n < 0) {
    FsClose(fd);
    return false;
  }
  // Stored only once the size is known, so a failed Open leaves fd_ at -1 and size untouched.
  fd_ = fd;
  size = static_cast<uint64_t>(n);
  return true;
}

size_t ArchiveFileSource::ReadAt(uint64_t offset, void* buf, size_t n) {
  // The upper bound keeps the cast to a signed offset below from turning negative.
  if (fd_ < 0 || offset > static_cast<uint64_t>(INT64_MAX)) return 0;
  int64_t pos = 0;
  if (FsSeek(fd_, static_cast<int64_t>(offset), 0, pos) != 0) return 0;
  size_t got = 0;
  FsRead(fd_, buf, n, got);
  return got;
}

void ArchiveFileSource::Close() {
  if (fd_ >= 0) FsClose(fd_);
  fd_ = -1;
}

size_t ArchiveMemorySource::ReadAt(uint64_t offset, void* buf, size_t n) {
  if (n == 0 || offset >= bytes_.size()) return 0;
  // With 10 bytes held, a request for 4 at offset 8 gives 2.
  size_t got = bytes_.size() - static_cast<size_t>(offset);
  if (got > n) got = n;
  std::memcpy(buf, bytes_.data() + offset, got);
  return got;
}

// ---- The lister ----

ArchiveLister::Reading::Reading(ArchiveSource* source) : source_(source) {
  if (source_) ok_ = source_->Open(size_);
}

ArchiveLister::Reading::~Reading() {
  // A source whose Open failed, or a null one, is not closed here.
  if (ok_) source_->Close();
}

// Zeroing the tail lets a format reader decode fields of a cut-off header without touching
// uninitialised bytes. A null or unopened source reads as 0 bytes.
size_t ArchiveLister::Reading::At(uint64_t offset, void* buf, size_t n) {
  if (n == 0) return 0;
  size_t got = (ok_ && offset < size_) ? source_->ReadAt(offset, buf, n) : 0;
  // Without this cap an oversized count would make n - got wrap and the memset run far past buf.
  if (got > n) got = n;
  std::memset(static_cast<uint8_t*>(buf) + got, 0, n - got);
  return got;
}

bool ArchiveLister::IsThisTypeFile(const uint8_t* buffer, size_t size, ArchiveSource& source) {
  fileName_.clear();
  source_.reset();
  entry_ = ArchiveEntry();
  // start_ begins at 0, so a Recognise that matches at the start of the file need not set it.
  start_ = position_ = next_ = 0;
  end_ = preScan_ = false;
  headers_ = 0;
  return Recognise(buffer, size, source);
}

void ArchiveLister::Assign(const ShortString& fileName, std::shared_ptr<ArchiveSource> source) {
  fileName_ = fileName;
  source_ = std::move(source);
}

void ArchiveLister::FindFirst() {
  end_ = false;
  position_ = start_;
  next_ = 0;
  // The first header counts against the limit too, and each walk starts its count afresh.
  headers_ = 1;
  Reading in(source_.get());
  if (!in.ok() || position_ >= in.size()) {
    End();
    return;
  }
  ReadFirst(in);
}

void ArchiveLister::FindNext() {
  if (end_) return;
  Reading in(source_.get());
  // A next_ of 0 fails StepTo's test against position_, which is how "no next header" ends the
  // walk.
  if (!in.ok() || !StepTo(in, next_)) {
    End();
    return;
  }
  ReadHeader(in);
}

void ArchiveLister::PreScan() {
  uint64_t pos = position_;
  preScan_ = true;
  FindFirst();
  while (!end_) FindNext();
  preScan_ = false;
  end_ = false;
  // next_ is not put back, so a listing after the pre-scan has to begin with FindFirst.
  position_ = pos;
}

bool ArchiveLister::StepTo(Reading& in, uint64_t pos) {
  // Requiring pos to grow rules out loops through headers that point backwards or at themselves.
  // TakeHeader comes last, so a rejected position uses up none of the count.
  if (pos <= position_ || pos >= in.size() || !TakeHeader()) {
    End();
    return false;
  }
  position_ = pos;
  return true;
}

bool ArchiveLister::TakeHeader() {
  if (headers_ >= kMaxArchiveHeaders) return false;
  ++headers_;
  return true;
}

void ArchiveLister::SetEntry(const ShortString& name, uint64_t uncompressed, uint64_t compressed,
                             const ShortString& dateTime) {
  if (preScan_) return;
  entry_.Name = name.substr(0, ArchiveEntry::kNameMax);
  entry_.UncompressedSize = uncompressed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(uncompressed);
  entry_.CompressedSize = compressed > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(compressed);
  entry_.DateTime = dateTime;
}

// ---- Helpers ----

ShortString ArchiveEntryName(const uint8_t* bytes, size_t n, bool zeroEnds) {
  if (zeroEnds) {
    const void* z = std::memchr(bytes, 0, n);
    if (z) n = static_cast<size_t>(static_cast<const uint8_t*>(z) - bytes);
  }
  // The cut at the zero comes first, so "AB", 0, "C" gives "AB" and the length cap applies to what
  // is left.
  if (n > ArchiveEntry::kNameMax) n = ArchiveEntry::kNameMax;
  return ShortString(bytes, n);
}

bool ArchiveMarkerAt(const uint8_t* buffer, size_t size, size_t pos, std::string_view marker) {
  // Comparing with size - pos avoids a sum that could wrap, and pos <= size must be tested first.
  // For size 10 and pos 8, a 3-byte marker fails because only 2 bytes remain.
  return pos <= size && marker.size() <= size - pos && std::memcmp(buffer + pos, marker.data(), marker.size()) == 0;
}

bool FindArchiveMarker(const uint8_t* buffer, size_t size, std::string_view marker, size_t first, size_t last,
                       size_t& at) {
  for (size_t p = first; p <= last && p < size; ++p) {
    if (ArchiveMarkerAt(buffer, size, p, marker)) {
      at = p;
      return true;
    }
  }
  return false;
}

bool IsDosProgram(const uint8_t* buffer, size_t size) { return ArchiveMarkerAt(buffer, size, 0, "MZ"); }

// Window order outranks file position: a hit in an earlier window wins even over a lower offset in
// a later one. at is written only on success, so a caller may pass start_ directly.
bool FindSelfExtracting(const uint8_t* buffer, size_t size, std::string_view marker,
                        std::initializer_list<ArchiveWindow> windows, uint64_t& at) {
  if (!IsDosProgram(buffer, size)) return false;
  size_t pos = 0;
  for (const ArchiveWindow& w : windows) {
    if (FindArchiveMarker(buffer, size, marker, w.first, w.last, pos)) {
      at = pos;
      return true;
    }
  }
  return false;
}

}  // namespace korvix
