#include "tools/mksys/install_questionnaires.h"

#include <string>
#include <vector>

#include "platform/fs.h"

namespace korvix::mksys {
namespace {

bool EndsWithQa(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".q-a";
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
      if (!WriteHostFile(sys, dir + e.name, bytes)) return false;
    }
  }
  return true;
}

}  // namespace korvix::mksys
