/*
 * Picks files by extension and hands the choice to CopySourceFiles as a predicate, with the target
 * directory mapped from its DOS form to a host path first.
 */
#include "tools/mksys/install_text.h"

#include <string>

#include "foundation/dosfile.h"

namespace korvix::mksys {
namespace {

// Only the part after the last dot counts, in either case: "logo.v2.ANS" is taken.
bool IsDisplayFileName(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == "ans" || ext == "asc" || ext == "avt" || ext == "rip" || ext == "ri2";
}

// Control lists and the texts posted as messages (newuser.msg, watchdog.msg).
bool IsControlFileName(const std::string& name) {
  // Needs at least one character before the extension, which must be in lower case here, unlike
  // that of display files.
  if (name.size() <= 4) return false;
  const std::string ext = name.substr(name.size() - 4);
  return ext == ".ctl" || ext == ".msg";
}

}  // namespace

bool WriteDisplayFiles(StarterSystem& sys) {
  std::string textDir;
  if (!SystemHostPath(sys, sys.config.TextPath, textDir)) return false;
  return CopySourceFiles(sys, sys.dataDir + "/text", IsDisplayFileName, textDir);
}

bool WriteControlFiles(StarterSystem& sys) {
  std::string sysDir;
  if (!SystemHostPath(sys, EnsureBackslash(sys.config.SysPath.get()), sysDir)) return false;
  return CopySourceFiles(sys, sys.dataDir + "/ctl", IsControlFileName, sysDir);
}

}  // namespace korvix::mksys
