/*
 * Runs through the language records and copies the questionnaire scripts once for each that has a
 * path, so languages sharing a path just write the same files again.
 */
#include "tools/mksys/install_questionnaires.h"

#include <string>

namespace korvix::mksys {
namespace {

// Compares the last four characters in lower case, so "NEW.Q-A" matches.
bool EndsWithQa(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".q-a";
}

}  // namespace

bool WriteQuestionnaires(StarterSystem& sys) {
  for (const LanguageRecord& lang : sys.languages) {
    if (lang.LangQuestPath.empty()) continue;
    std::string dir;
    if (!SystemHostPath(sys, lang.LangQuestPath, dir)) return false;
    if (!CopySourceFiles(sys, sys.dataDir + "/qa", EndsWithQa, dir)) return false;
  }
  return true;
}

}  // namespace korvix::mksys
