// Scratch files of the fuzz targets: a temporary directory of their own and
// whole files written into it.  Any failure ends the run (it is the
// harness's, not a finding).
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <string_view>

namespace korvix::fuzz {

// A new directory /tmp/<prefix>-XXXXXX.
inline std::string MakeScratchDir(const char* prefix) {
  std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) abort();
  return tmpl;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
  fclose(f);
}

}  // namespace korvix::fuzz
