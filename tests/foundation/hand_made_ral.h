// .ral language files laid out by hand, for the reader's tests: files other
// writers may make, and index words the compiler would never write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvix::test {

// size bytes of zeros with the prompt count in the first word, the index
// words at the slots of their prompts and the given bytes at their positions.
inline std::string RalWithIndexWords(uint16_t count, const std::vector<std::pair<int, uint16_t>>& words, size_t size,
                                     const std::vector<std::pair<uint32_t, std::string>>& bytes) {
  std::string ral(size, '\0');
  ral[0] = static_cast<char>(count & 0xFF);
  ral[1] = static_cast<char>(count >> 8);
  for (auto [n, w] : words) {
    ral[2 * n] = static_cast<char>(w & 0xFF);
    ral[2 * n + 1] = static_cast<char>(w >> 8);
  }
  for (auto& [pos, b] : bytes) ral.replace(pos, b.size(), b);
  return ral;
}

}  // namespace korvix::test
