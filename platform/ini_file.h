// A small INI file of sections and "key=value" lines: the node keeps the
// settings of its sysop's window in one (one file per node).  Saved through a
// temporary file and a rename, so a reader never sees half a file.
#pragma once

#include <map>
#include <string>

namespace korvix {

class IniFile {
 public:
  // Reads the file at the host path; a missing file gives an empty one.
  bool Load(const std::string& hostPath);
  bool Save(const std::string& hostPath) const;

  std::string Get(const std::string& section, const std::string& key, const std::string& fallback = "") const;
  int GetInt(const std::string& section, const std::string& key, int fallback) const;
  void Set(const std::string& section, const std::string& key, const std::string& value);
  bool operator==(const IniFile&) const = default;

 private:
  // Sections and keys are compared without regard to case.
  static std::string Fold(const std::string& s);
  std::map<std::string, std::map<std::string, std::pair<std::string, std::string>>> sections_;
  std::map<std::string, std::string> sectionNames_;
};

}  // namespace korvix
