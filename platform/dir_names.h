// The names in a directory, for the path resolver and the listings of this
// layer.  A directory that has not changed for a while is read once: its
// names are kept (for the call) together with its modification time, and
// one stat of the directory tells whether they still hold.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace korvix {

struct DirName {
  std::string_view name;  // valid during the call of each only
  unsigned char type;     // the kind as the directory read gives it (DT_...)
};

// Calls each for every entry of the directory host path ("." and ".." left
// out); 0, or the errno of opening the directory.
int ReadDirNames(const std::string& host, const std::function<void(const DirName&)>& each);

}  // namespace korvix
