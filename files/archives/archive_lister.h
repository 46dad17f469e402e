// The archive listers: each reads one archive format's own headers, one
// entry at a time, and never unpacks anything.  The file viewer detects the
// format (archive_detect.h) and walks the entries:
//
//     ArchiveLister* lister;
//     if (DetectArchive(path, lister)) {
//       lister->PreScan();
//       lister->FindFirst();
//       while (!lister->AtEnd()) {
//         ArchiveEntry e;
//         lister->GetEntry(e);   // show it
//         lister->FindNext();
//       }
//     }
//
// Every walk is bounded: each next header lies strictly beyond the last one
// and inside the file, a header smaller than its format's fixed part ends
// the walk, and no walk reads more than kMaxArchiveHeaders headers.  A
// damaged or hostile archive therefore ends its listing early, keeping the
// entries found before, and PreScan always ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/shortstring.h"

namespace korvix {

// One member of an archive as the viewer shows it.  The name comes from
// someone else's file: write it literally, control bytes as blanks.
struct ArchiveEntry {
  static constexpr size_t kNameMax = 127;
  ShortString Name;  // at most kNameMax characters
  uint32_t UncompressedSize = 0;
  uint32_t CompressedSize = 0;
  // "hh:mm:ss dd-Mon-yyyy" (20 characters; "???" for a month outside 1-12),
  // or kArchiveNoDateText where the format keeps no readable date.
  ShortString DateTime;
};

constexpr const char* kArchiveNoDateText = " Unsupported format ";

// The date-time text of a packed DOS date-time (date in the high word).
ShortString ArchiveDosDateTimeText(uint32_t packed);
// The date-time text of a Unix time, in local time (TZ).
ShortString ArchiveUnixDateTimeText(uint32_t secs);

// The bytes of an archive.  Each lister operation opens the source, reads
// what it needs and closes it again, so an archive is never held open
// between two entries.
class ArchiveSource {
 public:
  virtual ~ArchiveSource() = default;
  // Opens for one operation; false when the archive cannot be read.  size
  // is the archive's length at this moment.
  virtual bool Open(uint64_t& size) = 0;
  // Up to n bytes from offset; gives the count that arrived (fewer at the
  // end of the archive or on a read error).
  virtual size_t ReadAt(uint64_t offset, void* buf, size_t n) = 0;
  virtual void Close() = 0;
};

// An archive file, opened read-only for each operation.
class ArchiveFileSource final : public ArchiveSource {
 public:
  explicit ArchiveFileSource(const ShortString& name) : name_(name) {}
  ~ArchiveFileSource() override { Close(); }
  bool Open(uint64_t& size) override;
  size_t ReadAt(uint64_t offset, void* buf, size_t n) override;
  void Close() override;

 private:
  ShortString name_;
  int fd_ = -1;
};

// An archive held in memory.
class ArchiveMemorySource final : public ArchiveSource {
 public:
  explicit ArchiveMemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  bool Open(uint64_t& size) override {
    size = bytes_.size();
    return true;
  }
  size_t ReadAt(uint64_t offset, void* buf, size_t n) override;
  void Close() override {}

 private:
  std::string bytes_;
};

// Headers one walk reads at most (entries and skipped blocks alike).
constexpr uint32_t kMaxArchiveHeaders = 10000;

// The base of the ten listers.  One instance of each lives in the registry
// (archive_detect.h); DetectArchive gives the one that recognises a file its
// archive.
class ArchiveLister {
 public:
  virtual ~ArchiveLister() = default;
  ArchiveLister() = default;
  ArchiveLister(const ArchiveLister&) = delete;
  ArchiveLister& operator=(const ArchiveLister&) = delete;

  // The format's short name ("ZIP", "LHA", ...).
  virtual const char* FormatName() const = 0;

  // Resets the lister (no archive, position 0, flags clear) and tests the
  // signature in buffer, the first size bytes of the file; on success the
  // first header's position is set.  source is the same file, for a format
  // whose mark is at the end of the file.
  bool IsThisTypeFile(const uint8_t* buffer, size_t size, ArchiveSource& source);
  // Gives the lister its archive (DetectArchive does this for the lister it
  // found; IsThisTypeFile must have run first).
  void Assign(const ShortString& fileName, std::shared_ptr<ArchiveSource> source);
  const ShortString& FileName() const { return fileName_; }

  // Reads the first entry from the header position.
  void FindFirst();
  // Reads the next entry; sets the end flag when there is none.
  void FindNext();
  // Walks every header without filling the entry, then leaves the lister
  // where it was (end flag clear).
  void PreScan();
  void Done() {}
  void GetEntry(ArchiveEntry& entry) const { entry = entry_; }
  bool AtEnd() const { return end_; }

 protected:
  // The archive opened for one operation; closed when it goes.
  class Reading {
   public:
    explicit Reading(ArchiveSource* source);
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    bool ok() const { return ok_; }
    uint64_t size() const { return size_; }
    // Up to n bytes at offset into buf; the rest of buf is zeroed.  Gives
    // the count read.
    size_t At(uint64_t offset, void* buf, size_t n);

   private:
    ArchiveSource* source_;
    bool ok_ = false;
    uint64_t size_ = 0;
  };

  // Tests the format's signature (the lister has been reset); sets start_
  // on success.
  virtual bool Recognise(const uint8_t* buffer, size_t size, ArchiveSource& source) = 0;
  // The first call: by default the first header is read at the start.
  virtual void ReadFirst(Reading& in) { ReadHeader(in); }
  // Reads the header at position_: fills the entry through SetEntry and
  // sets next_ (0 when no next header can be told), or ends the walk.
  virtual void ReadHeader(Reading& in) = 0;

  // Moves to a header at pos: false, with the end flag set, unless pos lies
  // strictly beyond position_ and inside the file and the walk has headers
  // left.
  bool StepTo(Reading& in, uint64_t pos);
  // Counts one more header read inside an entry's header (an extended
  // header); false when the walk has none left (the next step then ends
  // it).
  bool TakeHeader();
  void End() { end_ = true; }
  bool PreScanning() const { return preScan_; }
  // Fills the entry (not during a pre-scan).  Sizes above 32 bits show as
  // the largest 32-bit value.
  void SetEntry(const ShortString& name, uint64_t uncompressed, uint64_t compressed, const ShortString& dateTime);

  uint64_t start_ = 0;     // the first header (or the archive's own header)
  uint64_t position_ = 0;  // the header being read
  uint64_t next_ = 0;      // the next header, 0 when there is none

 private:
  ShortString fileName_;
  std::shared_ptr<ArchiveSource> source_;
  ArchiveEntry entry_;
  bool end_ = true;
  bool preScan_ = false;
  uint32_t headers_ = 0;  // headers read in this walk
};

// ---- Helpers for the format readers ----

inline uint16_t ArchiveWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ArchiveLong(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint64_t ArchiveQuad(const uint8_t* p) { return ArchiveLong(p) | (uint64_t{ArchiveLong(p + 4)} << 32); }
// a + b, held at the largest value instead of wrapping.
inline uint64_t ArchiveAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// An entry name from n bytes, cut at a zero byte when zeroEnds and at
// ArchiveEntry::kNameMax characters.
ShortString ArchiveEntryName(const uint8_t* bytes, size_t n, bool zeroEnds);

// Whether marker lies at pos entirely inside the size bytes of buffer.
bool ArchiveMarkerAt(const uint8_t* buffer, size_t size, size_t pos, std::string_view marker);
// The first position from first to last (both included) where marker lies
// entirely inside the buffer; false when there is none.
bool FindArchiveMarker(const uint8_t* buffer, size_t size, std::string_view marker, size_t first, size_t last,
                       size_t& at);
// Whether the buffer starts with "MZ", the mark of a DOS program (the
// self-extracting form).
bool IsDosProgram(const uint8_t* buffer, size_t size);

// Where a self-extracting form may hold its archive's mark: from first to
// last, both included.
struct ArchiveWindow {
  size_t first, last;
};
// For a DOS program, the first position of marker in the windows, searched
// in their order; false for any other buffer or when none holds it.
bool FindSelfExtracting(const uint8_t* buffer, size_t size, std::string_view marker,
                        std::initializer_list<ArchiveWindow> windows, uint64_t& at);

}  // namespace korvix
