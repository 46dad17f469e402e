// A catalogue as the node's own code reads and writes it, for the Python
// tests (an independent encoder on the other side, and several processes
// at once):
//   fdb_probe FILEBASE AREA list                      one JSON line a record
//   fdb_probe FILEBASE AREA enter NAME DESC [KEYWORD...]
//   fdb_probe FILEBASE AREA append PREFIX COUNT [long]  COUNT uploads, one manager each
//   fdb_probe FILEBASE AREA pack STOPFILE             rebuilds until STOPFILE exists
// FILEBASE is a host directory holding HDR/, IDX/ and TXT/.  Exit code 0,
// or 1 when something could not be written.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "files/fdb_manager.h"
#include "files/file_database.h"
#include "foundation/config.h"
#include "foundation/exitinfo.h"
#include "foundation/syslog.h"
#include "platform/fs.h"

namespace {

using namespace korvix;

// Bytes as a JSON string, each byte one code point (Latin-1 on the way back).
std::string Json(std::string_view s) {
  std::string out = "\"";
  char buf[8];
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    }
  }
  return out + "\"";
}

int List(uint16_t area) {
  FdbFileObj db(area, false);
  if (db.Error() != 0) return 1;
  for (int32_t i = 0; i < db.RecordCount(); ++i) {
    db.Read(i);
    ShortString name;
    db.GetLongName(name);
    db.ReadDescription(db.GetDescriptionOffset());
    std::string lines = "[";
    while (!db.DescriptionEnd()) {
      ShortString line;
      db.GetDescriptionLine(40, line);
      lines += (lines.size() > 1 ? "," : "") + Json(line.view());
    }
    const FilesHdrRecord& h = db.Header();
    std::string keywords = "[";
    for (int k = 0; k < kFdbKeywords; ++k) keywords += (k ? "," : "") + Json(h.Keywords[k].get().view());
    std::printf("{\"name\": %s, \"file_name\": %s, \"size\": %d, \"uploader\": %s, \"keywords\": %s], "
                "\"description\": %s, \"lines\": %s], \"index_name\": %s}\n",
                Json(name.view()).c_str(), Json(db.GetName().view()).c_str(), h.FileSize.get(),
                Json(db.GetUploader().view()).c_str(), keywords.c_str(), Json(db.DescriptionText()).c_str(),
                lines.c_str(), Json(db.IndexRecord().FileName.get().view()).c_str());
  }
  return 0;
}

bool Enter(uint16_t area, const std::string& name, const std::string& description, char** keywords, int count) {
  FdbManagerObj db(area, true);
  if (db.Error() != 0) return false;
  FilesHdrRecord h;
  ZeroRecord(h);
  ShortString shortName;
  h.LongNameOffset = db.AddLongName(ShortString(name), "", shortName);
  h.FileName = shortName;
  h.FileSize = static_cast<int32_t>(name.size() * 1000);
  h.FileCheck = -1;
  h.UploaderName = "Probe Uploader";
  h.UploadDate = 0x5a210000u;
  for (int k = 0; k < count && k < kFdbKeywords; ++k) h.Keywords[k] = keywords[k];
  h.DescriptionOffset = db.AppendText(description);
  return h.DescriptionOffset.get() >= 0 && (!IsLongFileName(ShortString(name)) || h.LongNameOffset.get() > 0) &&
         db.AppendRecord(h);
}

int Pack(uint16_t area, const std::string& stopFile) {
  int packs = 0;
  FsFileInfo info;
  do {
    FdbManagerObj db(area, true);
    const uint8_t r = db.Pack([](const FilesHdrRecord& h, const FilesIdxRecord&, const ShortString&,
                                 FdbPackOutput& out) { out.Write(h); });
    if (r != kPackDone) {
      std::fprintf(stderr, "pack: result %d\n", r);
      return 1;
    }
    ++packs;
    // Rebuilds are operations of their own, a little apart, as a node's are.
    usleep(20000);
  } while (FsStat(stopFile, info) != 0);
  std::printf("%d\n", packs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: fdb_probe FILEBASE AREA list|enter|append|pack ...\n");
    return 2;
  }
  ConfigRecord config;
  ZeroRecord(config);
  std::string base = argv[1];
  if (base.back() != '/') base += '/';
  config.FileBasePath = base.c_str();
  RaConfig = &config;
  SetSysLogFileName(ShortString(base + "probe.log"));
  const uint16_t area = static_cast<uint16_t>(std::atoi(argv[2]));
  const std::string cmd = argv[3];
  if (cmd == "list") return List(area);
  if (cmd == "enter" && argc >= 6) return Enter(area, argv[4], argv[5], argv + 6, argc - 6) ? 0 : 1;
  if (cmd == "append" && argc >= 6) {
    const std::string prefix = argv[4];
    const bool longNames = argc >= 7 && std::string(argv[6]) == "long";
    for (int i = 0, n = std::atoi(argv[5]); i < n; ++i) {
      char num[16];
      std::snprintf(num, sizeof num, "%04d", i);
      const std::string name = longNames ? prefix + " long name " + num + ".data" : prefix + num + ".DAT";
      if (!Enter(area, name, "entry " + prefix + " " + num + "\r\nsecond line of " + prefix + num, nullptr, 0)) {
        std::fprintf(stderr, "append: %s not entered\n", name.c_str());
        return 1;
      }
    }
    return 0;
  }
  if (cmd == "pack" && argc >= 5) return Pack(area, argv[4]);
  std::fprintf(stderr, "fdb_probe: bad command\n");
  return 2;
}
