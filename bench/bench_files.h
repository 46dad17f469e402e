// Scratch files for the benchmarks: a temporary directory of their own,
// whole files written at once, records appended to a byte string.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace korvix_bench {

// A new directory /tmp/korvix-bench-<name>-XXXXXX, removed with all it
// holds when the program ends; the program ends when it cannot be made.
inline std::string MakeScratchDir(const std::string& name) {
  static std::vector<std::string> made;
  std::string tmpl = "/tmp/korvix-bench-" + name + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) abort();
  if (made.empty()) {
    atexit([] {
      std::error_code ec;
      for (const std::string& dir : made) std::filesystem::remove_all(dir, ec);
    });
  }
  made.push_back(tmpl);
  return tmpl;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
  fclose(f);
}

template <typename R>
void Append(std::string& s, const R& r) {
  s.append(reinterpret_cast<const char*>(&r), sizeof r);
}

}  // namespace korvix_bench
