/*
 * Compiles each menu source of the data tree and writes the result under the source's lower-cased
 * base name. Menus are handled one at a time, so those before a faulty source are already written
 * when it stops the run. A menu named top must be among them.
 */
#include "tools/mksys/install_menus.h"

#include <string>
#include <vector>

#include "foundation/menu_records.h"
#include "platform/fs.h"

namespace korvix::mksys {
namespace {

constexpr const char kSourceSuffix[] = ".mnu.txt";

// The comparison is strict, so a name that is nothing but the suffix does not match.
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
    // sizeof counts the closing zero: 9 less 1 is the 8 characters of the suffix, and
    // "main.mnu.txt" leaves "main".
    std::string name = e.name.substr(0, e.name.size() - (sizeof kSourceSuffix - 1));
    // Lower case makes the check for "top" work however the source is spelled.
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (name.empty() || name.size() > 8) return Fail(sys, source + "/" + e.name + ": a menu name has 1 to 8 characters");
    std::string text, mnu, mlb, error;
    if (!ReadHostFile(source + "/" + e.name, text)) return Fail(sys, "cannot read " + source + "/" + e.name);
    if (!CompileMenuSource(text, mnu, mlb, error)) return Fail(sys, source + "/" + e.name + ": " + error);
    if (!WriteHostFile(sys, menuDir + name + ".mnu", mnu)) return false;
    if (!mlb.empty() && !WriteHostFile(sys, menuDir + name + ".mlb", mlb)) return false;
    if (name == "top") haveTop = true;
  }
  if (!haveTop) return Fail(sys, source + " holds no top.mnu.txt, the first menu after logon");
  return true;
}

}  // namespace korvix::mksys
