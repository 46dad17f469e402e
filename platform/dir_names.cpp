#include "platform/dir_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace korvix {

namespace {

// A directory's names are kept only when it last changed at least this long
// before they were read: a change after the read then always shows as a
// later modification time, also on file systems that keep the time only to
// a jiffy or (FAT) to two seconds.
constexpr int64_t kSettledNs = 2'000'000'000;
constexpr size_t kMaxDirs = 64;
constexpr size_t kMaxNames = 8192;

struct Version {
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t mtimeNs = 0;
  bool operator==(const Version&) const = default;
};

int64_t Ns(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

struct KeptName {
  std::string name;
  unsigned char type;
};

struct Kept {
  Version version;
  std::vector<KeptName> names;
};

std::mutex gMu;
std::unordered_map<std::string, Kept> gKept;

}  // namespace

int ReadDirNames(const std::string& dirHost, const std::function<void(const DirName&)>& each) {
  // One key for one directory, with or without its trailing slash.
  std::string host = dirHost;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  const char* path = host.empty() ? "." : host.c_str();
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct stat st;
  bool known = stat(path, &st) == 0 && S_ISDIR(st.st_mode);
  // The version names the directory itself (device and inode), so a
  // relative path kept from another current directory does not match.
  Version version{st.st_dev, st.st_ino, known ? Ns(st.st_mtim) : 0};
  if (known) {
    std::lock_guard<std::mutex> lock(gMu);
    auto it = gKept.find(host);
    if (it != gKept.end()) {
      if (it->second.version == version) {
        for (const KeptName& n : it->second.names) each(DirName{n.name, n.type});
        return 0;
      }
      gKept.erase(it);
    }
  }
  DIR* d = opendir(path);
  if (!d) return errno;
  bool keep = known && Ns(now) - version.mtimeNs >= kSettledNs;
  std::vector<KeptName> names;
  while (struct dirent* e = readdir(d)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    each(DirName{name, e->d_type});
    if (keep && names.size() < kMaxNames) names.push_back(KeptName{std::string(name), e->d_type});
    else keep = false;
  }
  closedir(d);
  if (keep && !names.empty()) {
    std::lock_guard<std::mutex> lock(gMu);
    if (gKept.size() >= kMaxDirs) gKept.clear();
    gKept[host] = Kept{version, std::move(names)};
  }
  return 0;
}

}  // namespace korvix
