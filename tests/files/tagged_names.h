// The 8.3 names of the tag list, in order: what the tag list tests compare.
#pragma once

#include <string>
#include <vector>

#include "files/tag_list.h"

namespace korvix::test {

inline std::vector<std::string> TaggedNames() {
  std::vector<std::string> out;
  for (int32_t i = 0; i < TaggingObj().Count(); ++i) {
    TagRecord e;
    TaggingObj().Get(i, e);
    out.push_back(e.FileName.get().str());
  }
  return out;
}

}  // namespace korvix::test
