/*
 * Copies the regular files of the data tree's doors directory, unchanged and under their own
 * names, into the doors directory below the system root, stopping at the first failure.
 */
#include "tools/mksys/install_doors.h"

#include <string>
#include <vector>

#include "platform/fs.h"

namespace korvix::mksys {

bool WriteDoorPrograms(StarterSystem& sys) {
  const std::string source = sys.dataDir + "/doors";
  std::vector<FsDirEntry> entries;
  if (FsListDir(source, entries) != 0) return Fail(sys, "cannot list " + source);
  const std::string target = sys.dir + "/doors";
  FsFileInfo info;
  // An existing directory is fine; mkdir is tried only when the stat fails.
  if (FsStat(target, info) != 0 && FsMkdir(target) != 0) return Fail(sys, "cannot create the directory " + target);
  for (const FsDirEntry& e : entries) {
    if (!e.info.isRegular) continue;
    std::string data;
    if (!ReadHostFile(source + "/" + e.name, data)) return Fail(sys, "cannot read " + source + "/" + e.name);
    if (!WriteHostFile(sys, target + "/" + e.name, data)) return false;
  }
  return true;
}

}  // namespace korvix::mksys
