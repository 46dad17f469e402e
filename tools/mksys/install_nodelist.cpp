/*
 * Copies the nodelist files into the configured directory and keeps their contents in memory, from
 * which the two index files are then built and written last.
 */
#include "tools/mksys/install_nodelist.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/dosfile.h"
#include "platform/fs.h"
#include "tools/nodelist/nodelist_index.h"

namespace korvix::mksys {

bool WriteNodelist(StarterSystem& sys) {
  // A system without a nodelist path needs no nodelist, so this counts as success.
  if (sys.config.NodelistPath.get().empty()) return true;
  std::string dir;
  if (!SystemHostPath(sys, EnsureBackslash(sys.config.NodelistPath.get()), dir) || !MakeHostDirs(sys, dir))
    return false;
  const std::string source = sys.dataDir + "/nodelist";
  std::vector<FsDirEntry> entries;
  if (FsListDir(source, entries) != 0) return Fail(sys, "cannot list " + source);
  std::vector<nodeidx::NodelistFile> files;
  for (const FsDirEntry& e : entries)
    if (!e.info.isDir && e.name.rfind("nodelist.", 0) == 0) files.emplace_back(e.name, std::string());
  // Directory order is arbitrary; sorting by name gives the index builder the same order on every
  // run.
  std::sort(files.begin(), files.end());
  // data is a reference into files, so reading here also fills what the index is built from.
  for (auto& [name, data] : files) {
    if (!ReadHostFile(source + "/" + name, data)) return Fail(sys, "cannot read " + source + "/" + name);
    if (!WriteHostFile(sys, dir + name, data)) return false;
  }
  std::string idx, inc, error;
  if (!nodeidx::BuildNodelistIndex(files, idx, inc, error)) return Fail(sys, error);
  return WriteHostFile(sys, dir + "NODEIDX.RA", idx) && WriteHostFile(sys, dir + "NODEINC.RA", inc);
}

}  // namespace korvix::mksys
