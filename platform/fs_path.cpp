// The path resolver: DOS-form paths to host paths, with case-blind lookup of
// every component (see platform/fs.h).
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/fs.h"

namespace korvix {

uint8_t FoldPathChar(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<uint8_t>(ch - 32);
  switch (ch) {  // CP437 letters that have both cases
    case 0x87: return 0x80;  // c cedilla
    case 0x81: return 0x9A;  // u diaeresis
    case 0x82: return 0x90;  // e acute
    case 0x84: return 0x8E;  // a diaeresis
    case 0x86: return 0x8F;  // a ring
    case 0x91: return 0x92;  // ae
    case 0x94: return 0x99;  // o diaeresis
    case 0xA4: return 0xA5;  // n tilde
    default: return ch;
  }
}

namespace {

bool FoldEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldPathChar(static_cast<uint8_t>(a[i])) != FoldPathChar(static_cast<uint8_t>(b[i]))) return false;
  return true;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The directory to look in for a prefix built so far ("" is the current one).
const char* LookDir(const std::string& dir) { return dir.empty() ? "." : dir.c_str(); }

// Finds the on-disk spelling of name in dir: the exact name when it exists,
// else the case-blind match (the lowest in byte order when several exist).
// Empty when nothing matches.
std::string FindComponent(const std::string& dir, const std::string& name) {
  struct stat st;
  if (lstat(Join(dir.empty() ? "." : dir, name).c_str(), &st) == 0) return name;
  DIR* d = opendir(LookDir(dir));
  if (!d) return {};
  std::string best;
  while (struct dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (FoldEqual(entry, name) && (best.empty() || entry < best)) best = std::string(entry);
  }
  closedir(d);
  return best;
}

bool IsNulDevice(const std::string& name) {
  std::string_view base(name);
  size_t dot = base.find('.');
  if (dot != std::string_view::npos) base = base.substr(0, dot);
  return FoldEqual(base, "NUL");
}

std::string Slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

}  // namespace

namespace {

// A path split for the walk: the directory it starts from ("" the current
// one) and its components, without empty ones, "." and trailing dots and
// blanks.
struct DosPathParts {
  std::string start;
  std::vector<std::string> parts;
  bool trailingSep = false;
};

int SplitDosPath(std::string_view path, DosPathParts& out) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return kErrInvalidName;
  std::string p = Slashes(std::string(path));

  std::string base;
  bool absolute = false;
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    char drive = static_cast<char>(p[0] & ~0x20);
    p.erase(0, 2);
    std::string mapped = EnvLookup(std::string("KORVIX_DRIVE_") + drive);
    base = Slashes(mapped.empty() ? EnvSystemDir() : mapped);
    // The rest is taken below the mapped directory (or the system directory,
    // or the current one when neither is known), rooted or not.
    size_t first = p.find_first_not_of('/');
    p.erase(0, first == std::string::npos ? p.size() : first);
    if (!base.empty() && base[0] == '/') absolute = true;
  } else if (p[0] == '/') {
    absolute = true;
  }

  out.trailingSep = !p.empty() && p.back() == '/';
  out.parts.clear();
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string comp = p.substr(i, j - i);
    if (comp != "..") {
      while (!comp.empty() && (comp.back() == '.' || comp.back() == ' ')) comp.pop_back();
    }
    if (!comp.empty()) out.parts.push_back(comp);
    i = j + 1;
  }
  out.start = base;
  if (out.start.empty() && absolute) out.start = "/";
  return 0;
}

// The host path when every component is spelled as on disk; false for the
// NUL device, which the walk maps.
bool JoinAsWritten(const DosPathParts& split, std::string& host) {
  if (split.parts.empty()) {
    host = split.start.empty() ? "." : split.start;
    return true;
  }
  if (!split.trailingSep && IsNulDevice(split.parts.back())) return false;
  host = split.start;
  for (const std::string& comp : split.parts) host = Join(host, comp);
  if (split.trailingSep) host += "/";
  return true;
}

}  // namespace

bool DosPathAsWritten(std::string_view path, std::string& host) {
  host.clear();
  DosPathParts split;
  return SplitDosPath(path, split) == 0 && JoinAsWritten(split, host);
}

int ResolveDosPath(std::string_view path, std::string& host) {
  host.clear();
  DosPathParts split;
  if (int err = SplitDosPath(path, split)) return err;
  const std::vector<std::string>& parts = split.parts;
  const bool trailingSep = split.trailingSep;
  std::string cur = split.start;
  if (parts.empty()) {
    host = cur.empty() ? "." : cur;
    return 0;
  }
  // A path spelled as it stands on disk (the usual case) is taken at once:
  // when it exists as written, every component is its own exact match and
  // every one before the last a directory, which is what the walk below
  // would find one component at a time.
  std::string whole;
  struct stat st;
  if (JoinAsWritten(split, whole) && lstat(whole.c_str(), &st) == 0) {
    host = whole;
    return 0;
  }
  for (size_t k = 0; k < parts.size(); ++k) {
    const std::string& comp = parts[k];
    bool last = k + 1 == parts.size();
    if (last && !trailingSep && IsNulDevice(comp)) {
      host = "/dev/null";
      return 0;
    }
    std::string found = comp == ".." ? comp : FindComponent(cur, comp);
    if (!last) {
      struct stat st;
      if (found.empty() || stat(Join(cur.empty() ? "." : cur, found).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        host = Join(cur, comp);
        for (size_t r = k + 1; r < parts.size(); ++r) host = Join(host, parts[r]);
        return kErrPathNotFound;
      }
    }
    cur = Join(cur, found.empty() ? comp : found);
  }
  if (trailingSep) cur += "/";
  host = cur;
  return 0;
}

}  // namespace korvix
