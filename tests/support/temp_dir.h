// A scratch directory that lives as long as the object, for tests that need
// real files.
#pragma once

#include <string>

namespace korvix::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string file(const std::string& rel) const { return path_ + "/" + rel; }
  // Writes bytes to a file below the directory (directories made as needed).
  void write(const std::string& rel, const std::string& bytes) const;
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;

 private:
  std::string path_;
};

}  // namespace korvix::test
