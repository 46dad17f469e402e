// The com objects' blocking read as a string, for the channel tests.
#pragma once

#include <cstdint>
#include <string>

#include "comms/comobject.h"

namespace korvix::test {

// N bytes through ReadBlock, which gives what is there: it is asked again
// until n came, or fewer when a wait ended without any.
inline std::string ReadBlock(ComObject& com, int32_t n) {
  std::string buf(static_cast<size_t>(n), '\0');
  int32_t have = 0;
  while (have < n) {
    int32_t got = 0;
    com.ReadBlock(buf.data() + have, n - have, got);
    if (got <= 0) break;
    have += got;
  }
  buf.resize(static_cast<size_t>(have));
  return buf;
}

}  // namespace korvix::test
