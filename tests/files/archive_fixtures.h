// Archives written byte by byte for the lister tests: every format the
// listers read, with stored (uncompressed) members and real CRCs where the
// format's CRC is known, and knobs for the damaged forms the tests need.
// archive_probe writes them to files for the cross-checks with the Debian
// listers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/crc.h"

namespace korvix::test {

struct ArchiveMember {
  std::string name;
  std::string data;
  uint32_t dosTime = 0x52A46B2D;  // 2021-05-04 13:25:26
};

// 2021-05-04 13:25:26 as a packed DOS date-time and as Unix time (UTC).
constexpr uint32_t kFixtureDosTime = 0x52A46B2D;
constexpr uint32_t kFixtureUnixTime = 1620134726;
constexpr const char* kFixtureDateText = "13:25:26 04-May-2021";

inline std::vector<ArchiveMember> SampleMembers() {
  return {{"README.TXT", "Read me first.\r\n", kFixtureDosTime},
          {"PROGRAM.EXE", std::string(300, 'x'), 0x4A3C5A00},  // 2017-01-28 11:16:00
          {"EMPTY.DAT", "", 0x3A210000}};                       // 2009-01-01 00:00:00
}

// ---- Byte helpers ----

inline void PutByte(std::string& s, uint32_t v) { s.push_back(static_cast<char>(v & 0xFF)); }
inline void PutWord(std::string& s, uint32_t v) {
  PutByte(s, v);
  PutByte(s, v >> 8);
}
inline void PutLong(std::string& s, uint32_t v) {
  PutWord(s, v);
  PutWord(s, v >> 16);
}
inline void PutQuad(std::string& s, uint64_t v) {
  PutLong(s, static_cast<uint32_t>(v));
  PutLong(s, static_cast<uint32_t>(v >> 32));
}
inline void SetWord(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void SetLong(std::string& s, size_t at, uint32_t v) {
  SetWord(s, at, v);
  SetWord(s, at + 2, v >> 16);
}
// A fixed field of n bytes: the text, zero-filled (cut when longer).
inline void PutField(std::string& s, const std::string& text, size_t n) {
  std::string f = text.substr(0, n);
  f.resize(n, '\0');
  s += f;
}
// A length-prefixed string field of the given capacity.
inline void PutPString(std::string& s, const std::string& text, size_t capacity) {
  PutByte(s, static_cast<uint32_t>(text.size() < capacity ? text.size() : capacity));
  PutField(s, text, capacity);
}

inline uint32_t FixtureCrc32(const std::string& s) { return ~Crc32Block(s.data(), s.size(), 0xFFFFFFFFu); }
// CRC-16 as ARC, ZOO and LHA use it (reflected, polynomial A001h).
inline uint16_t FixtureCrc16(const std::string& s) {
  uint16_t crc = 0;
  for (unsigned char c : s) {
    crc ^= c;
    for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  return crc;
}

// A DOS program stub of n bytes ("MZ" and zeros) in front of an archive.
inline std::string SelfExtracting(size_t stubLength, const std::string& archive) {
  std::string s = "MZ";
  s.resize(stubLength, '\0');
  return s + archive;
}

// ---- The formats ----

struct ZipOptions {
  // Members as a writer to a pipe leaves them: flag bit 3, no CRC and sizes
  // in the local header, a data descriptor (with its signature) after the
  // data.
  bool dataDescriptor = false;
};

// Offsets in the central directory count from the archive's own start, so
// the archive can be put behind a stub as it stands.
inline std::string MakeZip(const std::vector<ArchiveMember>& members, const ZipOptions& o = {}) {
  std::string out, central;
  for (const ArchiveMember& m : members) {
    uint32_t at = static_cast<uint32_t>(out.size());
    uint32_t crc = FixtureCrc32(m.data), size = static_cast<uint32_t>(m.data.size());
    auto fields = [&](std::string& s, bool local) {
      bool blank = local && o.dataDescriptor;
      PutWord(s, 20);                           // version needed
      PutWord(s, o.dataDescriptor ? 8 : 0);     // flags
      PutWord(s, 0);                            // stored
      PutLong(s, m.dosTime);
      PutLong(s, blank ? 0 : crc);
      PutLong(s, blank ? 0 : size);
      PutLong(s, blank ? 0 : size);
      PutWord(s, static_cast<uint32_t>(m.name.size()));
      PutWord(s, 0);  // extra
    };
    out += "PK\x03\x04";
    fields(out, true);
    out += m.name + m.data;
    if (o.dataDescriptor) {
      out += "PK\x07\x08";
      PutLong(out, crc);
      PutLong(out, size);
      PutLong(out, size);
    }
    central += "PK\x01\x02";
    PutWord(central, 20);  // made by
    fields(central, false);
    PutWord(central, 0);  // comment
    PutWord(central, 0);  // disk
    PutWord(central, 0);  // internal attributes
    PutLong(central, 0);  // external attributes
    PutLong(central, at);
    central += m.name;
  }
  uint32_t dirAt = static_cast<uint32_t>(out.size());
  out += central;
  out += "PK\x05\x06";
  PutWord(out, 0);
  PutWord(out, 0);
  PutWord(out, static_cast<uint32_t>(members.size()));
  PutWord(out, static_cast<uint32_t>(members.size()));
  PutLong(out, static_cast<uint32_t>(central.size()));
  PutLong(out, dirAt);
  PutWord(out, 0);
  return out;
}

// The offsets of a ZIP local header's fields.
constexpr size_t kZipCompressedAt = 18;

struct ArjOptions {
  // An extended header of this many bytes after each file header (0: none).
  uint16_t extendedSize = 0;
  uint8_t firstHeaderSize = 30;
  uint8_t host = 0;  // 0 DOS (DOS times), 2 Unix (Unix times)
};

inline std::string ArjHeader(const std::string& name, uint8_t fileType, uint32_t stamp, uint32_t size,
                             uint32_t crc, const ArjOptions& o) {
  std::string basic;
  PutByte(basic, o.firstHeaderSize);
  PutByte(basic, 11);  // archiver version
  PutByte(basic, 1);   // version needed
  PutByte(basic, o.host);
  PutByte(basic, 0);  // flags
  PutByte(basic, 0);  // stored
  PutByte(basic, fileType);
  PutByte(basic, 0);
  PutLong(basic, stamp);
  PutLong(basic, size);  // compressed
  PutLong(basic, size);  // original
  PutLong(basic, crc);
  PutWord(basic, 0);  // file spec position
  PutWord(basic, 0);  // access mode
  PutWord(basic, 0);  // host data
  basic.resize(o.firstHeaderSize, '\0');
  basic += name + '\0' + '\0';  // name and an empty comment
  std::string h = "\x60\xea";
  PutWord(h, static_cast<uint32_t>(basic.size()));
  h += basic;
  PutLong(h, FixtureCrc32(basic));
  return h;
}

inline std::string MakeArj(const std::vector<ArchiveMember>& members, const ArjOptions& o = {}) {
  ArjOptions main = o;
  main.extendedSize = 0;
  std::string out = ArjHeader("FIXTURE.ARJ", 2, kFixtureDosTime, 0, 0, main);
  PutWord(out, 0);
  for (const ArchiveMember& m : members) {
    uint32_t stamp = o.host == 2 ? kFixtureUnixTime : m.dosTime;
    out += ArjHeader(m.name, 0, stamp, static_cast<uint32_t>(m.data.size()), FixtureCrc32(m.data), o);
    if (o.extendedSize) {
      PutWord(out, o.extendedSize);
      std::string ext(o.extendedSize, 'E');
      out += ext;
      PutLong(out, FixtureCrc32(ext));
    }
    PutWord(out, 0);
    out += m.data;
  }
  out += std::string("\x60\xea\x00\x00", 4);  // the end of the archive
  return out;
}

inline std::string MakeArc(const std::vector<ArchiveMember>& members) {
  std::string out;
  for (const ArchiveMember& m : members) {
    out += "\x1a\x02";  // stored
    PutField(out, m.name, 13);
    PutLong(out, static_cast<uint32_t>(m.data.size()));
    PutWord(out, m.dosTime >> 16);
    PutWord(out, m.dosTime);
    PutWord(out, FixtureCrc16(m.data));
    PutLong(out, static_cast<uint32_t>(m.data.size()));
    out += m.data;
  }
  out += std::string("\x1a\x00", 2);
  return out;
}

// LHA at header level 0 or 2, stored ("-lh0-").
inline std::string MakeLha(const std::vector<ArchiveMember>& members, int level = 0) {
  std::string out;
  for (const ArchiveMember& m : members) {
    std::string h;
    if (level == 0) {
      h += "  -lh0-";
      PutLong(h, static_cast<uint32_t>(m.data.size()));
      PutLong(h, static_cast<uint32_t>(m.data.size()));
      PutLong(h, m.dosTime);
      PutByte(h, 0x20);
      PutByte(h, 0);
      PutByte(h, static_cast<uint32_t>(m.name.size()));
      h += m.name;
      PutWord(h, FixtureCrc16(m.data));
      h[0] = static_cast<char>(h.size() - 2);
      uint8_t sum = 0;
      for (size_t i = 2; i < h.size(); ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(h[i]));
      h[1] = static_cast<char>(sum);
    } else {
      h += "  -lh0-";
      PutLong(h, static_cast<uint32_t>(m.data.size()));
      PutLong(h, static_cast<uint32_t>(m.data.size()));
      PutLong(h, kFixtureUnixTime);
      PutByte(h, 0x20);
      PutByte(h, 2);
      PutWord(h, FixtureCrc16(m.data));
      PutByte(h, 'U');
      PutWord(h, static_cast<uint32_t>(m.name.size() + 3));  // the name header
      PutByte(h, 1);
      h += m.name;
      PutWord(h, 0);
      SetWord(h, 0, static_cast<uint32_t>(h.size()));
    }
    out += h + m.data;
  }
  out.push_back('\0');
  return out;
}

struct SqzOptions {
  // A special block (a comment) of this type before the first file (0: none).
  uint8_t specialType = 0;
};

inline std::string MakeSqz(const std::vector<ArchiveMember>& members, const SqzOptions& o = {}) {
  std::string out = "HLSQZ1";
  PutByte(out, 0);  // system
  PutByte(out, 0);  // flags
  if (o.specialType) {
    PutByte(out, o.specialType);
    PutWord(out, 5);
    out += "notes";
  }
  for (const ArchiveMember& m : members) {
    PutByte(out, static_cast<uint32_t>(18 + m.name.size()));
    PutByte(out, 0);  // checksum
    PutByte(out, 0);  // stored
    PutLong(out, static_cast<uint32_t>(m.data.size()));
    PutLong(out, static_cast<uint32_t>(m.data.size()));
    PutLong(out, m.dosTime);
    PutByte(out, 0x20);
    PutLong(out, FixtureCrc32(m.data));
    out += m.name + m.data;
  }
  PutByte(out, 0);
  return out;
}

inline std::string MakeHyp(const std::vector<ArchiveMember>& members) {
  std::string out;
  for (const ArchiveMember& m : members) {
    out += "\x1aST";
    PutByte(out, 0x26);  // version
    PutLong(out, static_cast<uint32_t>(m.data.size()));
    PutLong(out, static_cast<uint32_t>(m.data.size()));
    PutWord(out, m.dosTime);
    PutWord(out, m.dosTime >> 16);
    PutLong(out, FixtureCrc32(m.data));
    PutByte(out, 0x20);
    PutByte(out, static_cast<uint32_t>(m.name.size()));
    out += m.name + m.data;
  }
  return out;
}

inline std::string MakeDwc(const std::vector<ArchiveMember>& members, int64_t count = -1) {
  std::string out, dir;
  for (const ArchiveMember& m : members) {
    uint32_t at = static_cast<uint32_t>(out.size());
    out += m.data;
    PutField(dir, m.name, 13);
    PutLong(dir, static_cast<uint32_t>(m.data.size()));
    PutLong(dir, m.dosTime);
    PutLong(dir, static_cast<uint32_t>(m.data.size()));
    PutLong(dir, at);
    PutByte(dir, 0);  // stored
    PutWord(dir, 0);
    PutWord(dir, FixtureCrc16(m.data));
  }
  out += dir;
  std::string trailer(20, '\0');
  trailer[0] = 27;  // the trailer's own size
  trailer[1] = 34;  // an entry's size
  PutLong(trailer, static_cast<uint32_t>(count < 0 ? members.size() : static_cast<uint64_t>(count)));
  trailer += "DWC";
  return out + trailer;
}

inline std::string MakeMdcd(const std::vector<ArchiveMember>& members, const std::string& path = "") {
  std::string out;
  for (const ArchiveMember& m : members) {
    std::string h = "MDmd";
    h.resize(25, '\0');
    PutLong(h, static_cast<uint32_t>(m.data.size()));
    PutLong(h, static_cast<uint32_t>(m.data.size()));
    PutWord(h, FixtureCrc16(m.data));
    PutLong(h, m.dosTime);
    h.resize(41, '\0');
    PutPString(h, m.name, 12);
    PutPString(h, path, 67);
    out += h + m.data;
  }
  return out;
}

// ZOO 2.10 with directory entries of type 1; next pointers count from the
// archive's start.
inline std::string MakeZoo(const std::vector<ArchiveMember>& members) {
  const uint32_t tag = 0xFDC4A7DC;
  std::string out;
  PutField(out, "ZOO 2.10 Archive.\x1a", 20);
  PutLong(out, tag);
  PutLong(out, 34);                      // the first entry
  PutLong(out, static_cast<uint32_t>(-34));  // its negation, as a check
  PutByte(out, 2);
  PutByte(out, 0);
  auto entry = [&](const ArchiveMember* m) {
    size_t at = out.size();
    uint32_t dataAt = static_cast<uint32_t>(at + 51);
    PutLong(out, tag);
    PutByte(out, 1);  // entry type
    PutByte(out, 0);  // stored
    PutLong(out, m ? static_cast<uint32_t>(dataAt + m->data.size()) : 0);
    PutLong(out, m ? dataAt : 0);
    PutWord(out, m ? m->dosTime >> 16 : 0);
    PutWord(out, m ? m->dosTime : 0);
    PutWord(out, m ? FixtureCrc16(m->data) : 0);
    PutLong(out, m ? static_cast<uint32_t>(m->data.size()) : 0);
    PutLong(out, m ? static_cast<uint32_t>(m->data.size()) : 0);
    PutByte(out, m ? 1 : 0);  // version needed
    PutByte(out, 0);
    PutByte(out, 0);  // not deleted
    PutByte(out, 0);
    PutLong(out, 0);  // no comment
    PutWord(out, 0);
    PutField(out, m ? m->name : "", 13);
    if (m) out += m->data;
  };
  for (const ArchiveMember& m : members) entry(&m);
  entry(nullptr);  // the chain's end
  return out;
}

// The offsets in a ZOO fixture: the first entry and an entry's fields.
constexpr size_t kZooFirstEntry = 34;
constexpr size_t kZooNextAt = 6;

// RAR 2.0 with stored members.
inline std::string MakeRar(const std::vector<ArchiveMember>& members) {
  auto block = [](std::string body) {  // body: from the type byte on
    std::string b;
    PutWord(b, FixtureCrc32(body) & 0xFFFF);
    return b + body;
  };
  std::string out("Rar!\x1a\x07\x00", 7);
  std::string main;
  PutByte(main, 0x73);
  PutWord(main, 0);
  PutWord(main, 13);
  PutWord(main, 0);
  PutLong(main, 0);
  out += block(main);
  for (const ArchiveMember& m : members) {
    std::string f;
    PutByte(f, 0x74);
    PutWord(f, 0x8000);
    PutWord(f, static_cast<uint32_t>(32 + m.name.size()));
    PutLong(f, static_cast<uint32_t>(m.data.size()));
    PutLong(f, static_cast<uint32_t>(m.data.size()));
    PutByte(f, 0);  // MS-DOS
    PutLong(f, FixtureCrc32(m.data));
    PutLong(f, m.dosTime);
    PutByte(f, 20);    // version 2.0
    PutByte(f, 0x30);  // stored
    PutWord(f, static_cast<uint32_t>(m.name.size()));
    PutLong(f, 0x20);
    f += m.name;
    out += block(f) + m.data;
  }
  return out;
}

// The offset of the first file block in a RAR fixture (marker and main
// header before it).
constexpr size_t kRarFirstFile = 7 + 13;

}  // namespace korvix::test
