// The ten archive formats the file viewer can list.  Each lister reads its
// format's headers as its own file (zip_lister.cpp, lha_lister.cpp, ...)
// describes; all integers are little-endian and dates are packed DOS
// date-times unless said otherwise.
#pragma once

#include <map>
#include <utility>

#include "files/archives/archive_lister.h"

namespace korvix {

// RAR 1.5-2.x: "Rar!" 1A 07 00 at the start, or behind a DOS program at
// 6000-7500 or 9000-9500.
class RarLister final : public ArchiveLister {
 public:
  const char* FormatName() const override { return "RAR"; }

 protected:
  bool Recognise(const uint8_t* buffer, size_t size, ArchiveSource& source) override;
  void ReadHeader(Reading& in) override;
};

// ZOO: "ZOO" at the start, or behind a DOS program at 2400-2500.
class ZooLister final : public ArchiveLister {
 public:
  const char* FormatName() const override { return "ZOO"; }

 protected:
  bool Recognise(const uint8_t* buffer, size_t size, ArchiveSource& source) override;
  void ReadFirst(Reading& in) override;
  void ReadHeader(Reading& in) override;
};

// MDCD: "MDmd" at the start.
class MdcdLister final : public ArchiveLister {
 public:
  const char* FormatName() const override { return "MDCD"; }

 protected:
  bool Recognise(const uint8_t* buffer, size_t size, ArchiveSource& source) override;
  void ReadHeader(Reading& in) override;
};

// DWC: "DWC" as the file's last three bytes; the directory is at the end.
class DwcLister final : public ArchiveLister {
 public:
  const char* FormatName() const override { return "DWC"; }

 protected:
  bool Recognise(const uint8_t* buffer, size_t size, ArchiveSource& source) override;
  void ReadFirst(Reading& in) override;
  void ReadHeader(Reading& in) override;
};

// HYP: 1A "HP" or 1A "ST" at the start.
class HypLister final : public ArchiveLister {
 public:
  const char* FormatName() const override { return "HYP"; }

 protected:
  bool Recognise(const uint8_t* buffer, size_t size, ArchiveSource& source) override;
  void ReadHeader(Reading& in) override;
};

// ARC (and its PAK and ARC7 kinds): 1A at the start, or "it?" 00 1A behind
// a DOS program at 8400-9000.
class ArcLister final : public ArchiveLister {
 public:
  const char* FormatName() const override { return "ARC"; }

 protected:
  bool Recognise(const uint8_t* buffer, size_t size, ArchiveSource& source) override;
  void ReadHeader(Reading& in) override;
};

// SQZ: "HLSQZ" at the start, or behind a DOS program at 20550-25000.
class SqzLister final : public ArchiveLister {
 public:
  const char* FormatName() const override { return "SQZ"; }

 protected:
  bool Recognise(const uint8_t* buffer, size_t size, ArchiveSource& source) override;
  void ReadHeader(Reading& in) override;
};

// ARJ: 60 EA and a header size below 2900 at the start, or behind a DOS
// program at 6000-6300, 14000-15000 or 10950-17000.
class ArjLister final : public ArchiveLister {
 public:
  const char* FormatName() const override { return "ARJ"; }

 protected:
  bool Recognise(const uint8_t* buffer, size_t size, ArchiveSource& source) override;
  void ReadFirst(Reading& in) override;
  void ReadHeader(Reading& in) override;

 private:
  // The end of the header at pos whose basic part is basicSize bytes: past
  // its CRC and its extended headers; 0 when they run out of the file.
  uint64_t SkipHeaderTail(Reading& in, uint64_t pos, uint16_t basicSize);
};

// LHA (LHarc, header levels 0, 1 and 2): "-l" and "-" at 2, 3 and 6, or an
// "-lz"/"-lh" method behind a DOS program or an "LARC V" mark.
class LhaLister final : public ArchiveLister {
 public:
  const char* FormatName() const override { return "LHA"; }

 protected:
  bool Recognise(const uint8_t* buffer, size_t size, ArchiveSource& source) override;
  void ReadHeader(Reading& in) override;

 private:
  bool WalkExtendedHeaders(Reading& in, uint64_t sizeAt, uint64_t limit, ShortString& name, uint64_t& total);
};

// ZIP: "PK" 3 4 (or the end record "PK" 5 6 of an empty archive) at the
// start, or "PK" 3 4 behind a DOS program at 14000-16000.
class ZipLister final : public ArchiveLister {
 public:
  const char* FormatName() const override { return "ZIP"; }

 protected:
  bool Recognise(const uint8_t* buffer, size_t size, ArchiveSource& source) override;
  void ReadFirst(Reading& in) override;
  void ReadHeader(Reading& in) override;

 private:
  // Compressed and uncompressed sizes by the local header's position, from
  // the central directory; read once a walk, when an entry needs it.
  using Sizes = std::pair<uint64_t, uint64_t>;
  void ReadCentralDirectory(Reading& in);
  std::map<uint64_t, Sizes> central_;
  bool centralRead_ = false;
};

}  // namespace korvix
