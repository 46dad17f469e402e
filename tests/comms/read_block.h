// The com objects' blocking read as a string, for the channel tests.
#pragma once

#include <cstdint>
#include <string>

#include "comms/comobject.h"

namespace korvix::test {

// What ReadBlock gave of n bytes (fewer when the wait ended without them).
inline std::string ReadBlock(ComObject& com, int32_t n) {
  std::string buf(static_cast<size_t>(n), '\0');
  int32_t got = 0;
  com.ReadBlock(buf.data(), n, got);
  buf.resize(static_cast<size_t>(got));
  return buf;
}

}  // namespace korvix::test
