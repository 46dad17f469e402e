// The path resolver: DOS-form paths to host paths, with case-blind lookup of
// every component (see platform/fs.h).
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dir_names.h"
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

// Finds the on-disk spelling of name in dir: the exact name when it exists,
// else the case-blind match (the lowest in byte order when several exist).
// Empty when nothing matches.  exactMissing says the exact name is known
// not to exist.  dirUnreadable is set when the directory cannot be read.
std::string FindComponent(const std::string& dir, const std::string& name, bool exactMissing,
                          bool& dirUnreadable) {
  dirUnreadable = false;
  struct stat st;
  if (!exactMissing && lstat(Join(dir.empty() ? "." : dir, name).c_str(), &st) == 0) return name;
  std::string best;
  int err = ReadDirNames(dir, [&](const DirName& e) {
    if (FoldEqual(e.name, name) && (best.empty() || e.name < best)) best = std::string(e.name);
  });
  if (err) dirUnreadable = true;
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

// What a path asks for before anything on disk is looked at: the directory
// it starts in and its components as given.
struct AskedPath {
  std::string base;  // "" = the current directory
  std::vector<std::string> parts;
  bool trailingSep = false;
  bool absolute = false;
};

AskedPath ParsePath(std::string_view path) {
  AskedPath a;
  std::string p = Slashes(std::string(path));
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    char drive = static_cast<char>(p[0] & ~0x20);
    p.erase(0, 2);
    std::string mapped = EnvLookup(std::string("KORVIX_DRIVE_") + drive);
    a.base = Slashes(mapped.empty() ? EnvSystemDir() : mapped);
    // The rest is taken below the mapped directory (or the system directory,
    // or the current one when neither is known), rooted or not.
    size_t first = p.find_first_not_of('/');
    p.erase(0, first == std::string::npos ? p.size() : first);
    if (!a.base.empty() && a.base[0] == '/') a.absolute = true;
  } else if (!p.empty() && p[0] == '/') {
    a.absolute = true;
  }
  // Split into components, dropping empty ones, "." and trailing dots and
  // blanks.
  a.trailingSep = !p.empty() && p.back() == '/';
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string comp = p.substr(i, j - i);
    if (comp != "..") {
      while (!comp.empty() && (comp.back() == '.' || comp.back() == ' ')) comp.pop_back();
    }
    if (!comp.empty()) a.parts.push_back(comp);
    i = j + 1;
  }
  if (a.base.empty() && a.absolute) a.base = "/";
  return a;
}

// The host path of the first k components as spelled.
std::string Spelled(const AskedPath& a, size_t k) {
  std::string cur = a.base;
  for (size_t i = 0; i < k; ++i) cur = Join(cur, a.parts[i]);
  return cur;
}

// What this process has resolved: an absolute path as asked (spelling of
// the request) to the on-disk spelling found for it, for paths that needed
// the case-blind search.  An entry is used only while what it names still
// exists; a new spelling on disk, or the entry gone, sends the path through
// the search again.  Relative paths are not kept (the current directory
// changes).
class ResolvedPaths {
 public:
  bool Find(const std::string& asked, std::string& host) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = map_.find(asked);
    if (it == map_.end()) return false;
    host = it->second;
    return true;
  }
  void Keep(const std::string& asked, const std::string& host) {
    if (asked.empty() || asked[0] != '/' || asked == host) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (map_.size() >= kMax) map_.clear();
    map_[asked] = host;
  }
  void Forget(const std::string& asked) {
    std::lock_guard<std::mutex> lock(mu_);
    map_.erase(asked);
  }
 private:
  static constexpr size_t kMax = 512;
  std::mutex mu_;
  std::unordered_map<std::string, std::string> map_;
};

ResolvedPaths& Resolved() {
  static ResolvedPaths r;
  return r;
}

bool Exists(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& host) {
  struct stat st;
  return stat(host.empty() ? "." : host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The case-blind walk, from the longest prefix this process has resolved.
// useKept false walks from the start, trusting nothing kept.
int Walk(const AskedPath& a, bool exactMissing, bool useKept, std::string& host) {
  const size_t n = a.parts.size();
  size_t k = 0;
  std::string cur = a.base;
  if (useKept && a.absolute) {
    for (size_t m = n; m >= 1; --m) {
      std::string kept;
      if (!Resolved().Find(Spelled(a, m), kept)) continue;
      if (m == n) {
        if (Exists(kept)) {
          host = a.trailingSep ? kept + "/" : kept;
          return 0;
        }
        Resolved().Forget(Spelled(a, m));
        continue;
      }
      k = m;
      cur = kept;
      break;
    }
  }
  // Most often only the last name is missing or spelled otherwise: when the
  // directory above it is there as given, the search starts there.
  if (k == 0 && n >= 2 && IsDirectory(Spelled(a, n - 1))) {
    k = n - 1;
    cur = Spelled(a, k);
  }
  for (; k < n; ++k) {
    const std::string& comp = a.parts[k];
    bool last = k + 1 == n;
    bool unreadable = false;
    // The exact spelling of the whole path is known to be missing; so is
    // the exact last component when everything before it is spelled as asked.
    bool knownMissing = exactMissing && last && !a.trailingSep && cur == Spelled(a, k);
    std::string found = comp == ".." ? comp : FindComponent(cur, comp, knownMissing, unreadable);
    if (unreadable && useKept && k > 0 && cur != Spelled(a, k)) {
      // A directory this process found earlier went away: start afresh.
      return Walk(a, exactMissing, false, host);
    }
    if (!last) {
      if (found.empty() || !IsDirectory(Join(cur, found))) {
        host = Join(cur, comp);
        for (size_t r = k + 1; r < n; ++r) host = Join(host, a.parts[r]);
        return kErrPathNotFound;
      }
      cur = Join(cur, found);
      Resolved().Keep(Spelled(a, k + 1), cur);
    } else {
      cur = Join(cur, found.empty() ? comp : found);
      if (!found.empty()) Resolved().Keep(Spelled(a, n), cur);
    }
  }
  host = a.trailingSep ? cur + "/" : cur;
  return 0;
}

}  // namespace

int ResolveDosPath(std::string_view path, std::string& host) {
  host.clear();
  if (path.empty() || path.find('\0') != std::string_view::npos) return kErrInvalidName;
  AskedPath a = ParsePath(path);
  if (a.parts.empty()) {
    host = a.base.empty() ? "." : a.base;
    return 0;
  }
  if (!a.trailingSep && IsNulDevice(a.parts.back())) {
    // The null device, in any directory that exists.
    a.parts.pop_back();
    int err = a.parts.empty() || Exists(Spelled(a, a.parts.size())) ? 0 : Walk(a, false, true, host);
    if (err) return err;
    host = "/dev/null";
    return 0;
  }
  // The name as given first: when it exists, every component is spelled as
  // on disk and nothing needs a search.
  std::string exact = Spelled(a, a.parts.size());
  if (Exists(a.trailingSep ? exact + "/" : exact)) {
    host = a.trailingSep ? exact + "/" : exact;
    return 0;
  }
  return Walk(a, true, true, host);
}

int OnExistingPath(std::string_view path, const std::function<int(const std::string& host)>& op) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return kErrInvalidName;
  AskedPath a = ParsePath(path);
  std::string host;
  if (a.parts.empty() || (!a.trailingSep && IsNulDevice(a.parts.back()))) {
    int err = ResolveDosPath(path, host);
    return err ? err : op(host);
  }
  std::string exact = Spelled(a, a.parts.size());
  if (a.trailingSep) exact += "/";
  int err = op(exact);
  if (err != kErrFileNotFound && err != kErrPathNotFound) return err;
  // Nothing under the name as given: the search, and op again on what it
  // found when that is spelled otherwise.
  int walked = Walk(a, true, true, host);
  if (walked) return walked;
  return host == exact ? err : op(host);
}

}  // namespace korvix
