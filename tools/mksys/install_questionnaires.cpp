#include "tools/mksys/install_questionnaires.h"

#include <string>
#include <vector>

#include "platform/fs.h"

namespace korvix::mksys {
namespace {

bool Fail(StarterSystem& sys, const std::string& why) {
  if (sys.error.empty()) sys.error = why;
  return false;
}

bool EndsWithQa(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".q-a";
}

bool ReadHostFile(const std::string& path, std::string& bytes) {
  int fd = -1;
  FsOpenOptions ro;
  ro.access = kFsRead;
  if (FsOpenHost(path, ro, fd) != 0) return false;
  int64_t size = 0;
  bool ok = FsSize(fd, size) == 0;
  size_t got = 0;
  if (ok) {
    bytes.assign(static_cast<size_t>(size), '\0');
    ok = FsRead(fd, bytes.data(), bytes.size(), got) == 0 && got == bytes.size();
  }
  FsClose(fd);
  return ok;
}

bool WriteHost(const std::string& path, const std::string& bytes) {
  int fd = -1;
  FsOpenOptions wo;
  wo.access = kFsWrite;
  wo.create = FsCreate::CreateAlways;
  if (FsOpenHost(path, wo, fd) != 0) return false;
  size_t put = 0;
  bool ok = FsWrite(fd, bytes.data(), bytes.size(), put) == 0 && put == bytes.size();
  return FsClose(fd) == 0 && ok;
}

}  // namespace

bool WriteQuestionnaires(StarterSystem& sys) {
  std::string source = sys.dataDir + "/qa";
  std::vector<FsDirEntry> entries;
  if (FsListDir(source, entries) != 0) return Fail(sys, "cannot list " + source);
  for (const LanguageRecord& lang : sys.languages) {
    if (lang.LangQuestPath.empty()) continue;
    std::string dir;
    if (!SystemHostPath(sys, lang.LangQuestPath, dir)) return false;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    for (const FsDirEntry& e : entries) {
      if (!e.info.isRegular || !EndsWithQa(e.name)) continue;
      std::string bytes;
      if (!ReadHostFile(source + "/" + e.name, bytes)) return Fail(sys, "cannot read " + source + "/" + e.name);
      if (!WriteHost(dir + e.name, bytes)) return Fail(sys, "cannot write " + dir + e.name);
    }
  }
  return true;
}

}  // namespace korvix::mksys
