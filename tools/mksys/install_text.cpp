#include "tools/mksys/install_text.h"

#include <string>
#include <vector>

#include "platform/fs.h"

namespace korvix::mksys {
namespace {

bool IsDisplayFileName(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == "ans" || ext == "asc" || ext == "avt" || ext == "rip" || ext == "ri2";
}

bool CopyHostFile(StarterSystem& sys, const std::string& from, const std::string& to) {
  int in = -1, out = -1;
  FsOpenOptions ro;
  ro.access = kFsRead;
  if (FsOpenHost(from, ro, in) != 0) return Fail(sys, "cannot read " + from);
  FsOpenOptions wo;
  wo.access = kFsWrite;
  wo.create = FsCreate::CreateAlways;
  if (FsOpenHost(to, wo, out) != 0) {
    FsClose(in);
    return Fail(sys, "cannot create " + to);
  }
  char buf[16384];
  bool ok = true;
  for (;;) {
    size_t got = 0, put = 0;
    if (FsRead(in, buf, sizeof buf, got) != 0) ok = false;
    if (got && (FsWrite(out, buf, got, put) != 0 || put != got)) ok = false;
    if (!ok || got < sizeof buf) break;
  }
  FsClose(in);
  if (FsClose(out) != 0) ok = false;
  return ok || Fail(sys, "cannot copy " + from + " to " + to);
}

}  // namespace

bool WriteDisplayFiles(StarterSystem& sys) {
  std::string textDir;
  if (!SystemHostPath(sys, sys.config.TextPath, textDir)) return false;
  std::string source = sys.dataDir + "/text";
  std::vector<FsDirEntry> entries;
  if (FsListDir(source, entries) != 0) return Fail(sys, "cannot list " + source);
  if (!textDir.empty() && textDir.back() != '/') textDir += '/';
  for (const FsDirEntry& e : entries) {
    if (!e.info.isRegular || !IsDisplayFileName(e.name)) continue;
    if (!CopyHostFile(sys, source + "/" + e.name, textDir + e.name)) return false;
  }
  return true;
}

}  // namespace korvix::mksys
