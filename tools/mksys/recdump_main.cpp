// korvix-recdump: prints the records of a data file field by field, and
// builds a data file again from such a listing.  For looking into a system's
// files and for checking the record layouts.
//
//   korvix-recdump TYPE FILE             print every record of FILE
//   korvix-recdump --load TYPE LISTING OUT
//                                        build OUT from a listing in which
//                                        every field of every record is given
//
// The listing format is described in tools/mksys/record_text.h.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tools/mksys/record_text.h"

namespace korvix::recdump {
namespace {

bool ReadWholeFile(const std::string& path, std::string& data) {
  int fd = -1;
  FsOpenOptions opt;
  opt.access = kFsRead;
  if (FsOpen(path, opt, fd) != 0) return false;
  data.clear();
  char buf[65536];
  for (;;) {
    size_t got = 0;
    if (FsRead(fd, buf, sizeof buf, got) != 0) {
      FsClose(fd);
      return false;
    }
    data.append(buf, got);
    if (got < sizeof buf) break;
  }
  FsClose(fd);
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& data) {
  int fd = -1;
  FsOpenOptions opt;
  opt.access = kFsWrite;
  opt.create = FsCreate::CreateAlways;
  if (FsOpen(path, opt, fd) != 0) return false;
  size_t put = 0;
  int rc = FsWrite(fd, data.data(), data.size(), put);
  return FsClose(fd) == 0 && rc == 0 && put == data.size();
}

void Usage() {
  std::fprintf(stderr,
               "usage: korvix-recdump TYPE FILE\n"
               "       korvix-recdump --load TYPE LISTING OUT\n"
               "types:");
  for (const auto& t : RecordTypes()) std::fprintf(stderr, " %s", t.name);
  std::fprintf(stderr, "\n");
}

int Dump(const RecordType& t, const std::string& file) {
  std::string data;
  if (!ReadWholeFile(file, data)) {
    std::fprintf(stderr, "korvix-recdump: cannot read %s\n", file.c_str());
    return 1;
  }
  size_t n = data.size() / t.size;
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += "[" + std::to_string(i) + "]\n";
    t.print(reinterpret_cast<const uint8_t*>(data.data()) + i * t.size, out);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (data.size() % t.size != 0)
    std::fprintf(stderr, "korvix-recdump: %zu bytes after the last whole record\n", data.size() % t.size);
  return 0;
}

int Load(const RecordType& t, const std::string& listing, const std::string& out) {
  std::string text, error;
  if (!ReadWholeFile(listing, text)) {
    std::fprintf(stderr, "korvix-recdump: cannot read %s\n", listing.c_str());
    return 1;
  }
  std::vector<FieldValues> records;
  std::string bytes;
  bool ok = ParseListing(text, records, error);
  for (size_t i = 0; ok && i < records.size(); ++i) {
    std::string rec(t.size, '\0');
    ok = t.load(records[i], false, reinterpret_cast<uint8_t*>(rec.data()), error);
    if (!ok) error = "record " + std::to_string(i) + ": " + error;
    bytes += rec;
  }
  if (!ok) {
    std::fprintf(stderr, "korvix-recdump: %s\n", error.c_str());
    return 1;
  }
  if (!WriteWholeFile(out, bytes)) {
    std::fprintf(stderr, "korvix-recdump: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace korvix::recdump

int main(int argc, char** argv) {
  using namespace korvix::recdump;
  std::vector<std::string> args(argv + 1, argv + argc);
  const RecordType* t = nullptr;
  if (args.size() == 4 && args[0] == "--load" && (t = FindRecordType(args[1]))) return Load(*t, args[2], args[3]);
  if (args.size() == 2 && (t = FindRecordType(args[0]))) return Dump(*t, args[1]);
  Usage();
  return 2;
}
