/*
 * Makes a uniquely named directory under the system's temporary one, resolves the other calls'
 * relative names against it, and removes the whole tree on destruction.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvix::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "korvix-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so it needs tmpl's own writable buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing from the destructor.
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& rel, const std::string& bytes) const {
  // An absolute rel would replace path_ here, unlike in file(), which joins strings.
  std::filesystem::path p = std::filesystem::path(path_) / rel;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::read(const std::string& rel) const {
  // A file that cannot be opened reads as an empty string, just like an empty file; exists() tells
  // them apart.
  std::ifstream in(std::filesystem::path(path_) / rel, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempDir::exists(const std::string& rel) const {
  return std::filesystem::exists(std::filesystem::path(path_) / rel);
}

}  // namespace korvix::test
