#include "tools/mksys/install_menus.h"

#include <string>
#include <vector>

#include "foundation/menu_records.h"
#include "platform/fs.h"

namespace korvix::mksys {
namespace {

constexpr const char kSourceSuffix[] = ".mnu.txt";

bool Fail(StarterSystem& sys, const std::string& why) {
  if (sys.error.empty()) sys.error = why;
  return false;
}

bool ReadHost(const std::string& path, std::string& data) {
  int fd = -1;
  FsOpenOptions opt;
  opt.access = kFsRead;
  if (FsOpenHost(path, opt, fd) != 0) return false;
  data.clear();
  char buf[16384];
  bool ok = true;
  for (;;) {
    size_t got = 0;
    if (FsRead(fd, buf, sizeof buf, got) != 0) ok = false;
    data.append(buf, got);
    if (!ok || got < sizeof buf) break;
  }
  FsClose(fd);
  return ok;
}

bool WriteHost(StarterSystem& sys, const std::string& path, const std::string& data) {
  int fd = -1;
  FsOpenOptions opt;
  opt.access = kFsWrite;
  opt.create = FsCreate::CreateAlways;
  if (FsOpenHost(path, opt, fd) != 0) return Fail(sys, "cannot create " + path);
  size_t put = 0;
  int rc = FsWrite(fd, data.data(), data.size(), put);
  if (FsClose(fd) != 0 || rc != 0 || put != data.size()) return Fail(sys, "cannot write " + path);
  return true;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool WriteMenuFiles(StarterSystem& sys) {
  std::string menuDir;
  if (!SystemHostPath(sys, sys.config.MenuPath, menuDir)) return false;
  if (!menuDir.empty() && menuDir.back() != '/') menuDir += '/';
  std::string source = sys.dataDir + "/menus";
  std::vector<FsDirEntry> entries;
  if (FsListDir(source, entries) != 0) return Fail(sys, "cannot list " + source);
  bool haveTop = false;
  for (const FsDirEntry& e : entries) {
    if (!e.info.isRegular || !EndsWith(e.name, kSourceSuffix)) continue;
    std::string name = e.name.substr(0, e.name.size() - (sizeof kSourceSuffix - 1));
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name.empty() || name.size() > 8) return Fail(sys, source + "/" + e.name + ": a menu name has 1 to 8 characters");
    std::string text, mnu, mlb, error;
    if (!ReadHost(source + "/" + e.name, text)) return Fail(sys, "cannot read " + source + "/" + e.name);
    if (!CompileMenuSource(text, mnu, mlb, error)) return Fail(sys, source + "/" + e.name + ": " + error);
    if (!WriteHost(sys, menuDir + name + ".mnu", mnu)) return false;
    if (!mlb.empty() && !WriteHost(sys, menuDir + name + ".mlb", mlb)) return false;
    if (name == "top") haveTop = true;
  }
  if (!haveTop) return Fail(sys, source + " holds no top.mnu.txt, the first menu after logon");
  return true;
}

}  // namespace korvix::mksys
