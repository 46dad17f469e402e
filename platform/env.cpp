/*
 * Searches PATH for a program and the environment for a variable, giving an empty string when
 * nothing fits, so a caller of EnvLookup cannot tell an unset variable from an empty one.
 */
#include "platform/env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace korvix {

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

std::string FindOnPath(const char* name) {
  const char* path = getenv("PATH");
  std::string p = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The <= lets an empty last entry count: "/bin:" gives "/bin", then start is 5, equal to the
  // size, and "." is tried.
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string full = dir + "/" + name;
    struct stat st;
    // S_ISREG keeps out directories, which pass X_OK when they can be searched.
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
    start = end + 1;
  }
  return {};
}

std::string EnvLookup(std::string_view name) {
  if (name.empty()) return {};
  std::string found;
  bool haveFold = false;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = entry.substr(0, eq);
    if (key.size() != name.size()) continue;
    if (key == name) return std::string(entry.substr(eq + 1));
    // The first folded match is kept, but the loop goes on because the exact spelling may still
    // follow.
    if (haveFold) continue;
    bool same = true;
    for (size_t i = 0; i < key.size() && same; ++i) same = AsciiUpper(key[i]) == AsciiUpper(name[i]);
    if (same) {
      found = std::string(entry.substr(eq + 1));
      haveFold = true;
    }
  }
  return found;
}

std::string EnvSystemDir() {
  std::string dir = EnvLookup("KORVIX");
  if (dir.empty()) dir = EnvLookup("RA");
  return dir;
}

}  // namespace korvix
