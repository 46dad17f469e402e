#include "tools/mksys/install_text.h"

#include <string>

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

}  // namespace

bool WriteDisplayFiles(StarterSystem& sys) {
  std::string textDir;
  if (!SystemHostPath(sys, sys.config.TextPath, textDir)) return false;
  return CopySourceFiles(sys, sys.dataDir + "/text", IsDisplayFileName, textDir);
}

}  // namespace korvix::mksys
