// The pieces of a file's text for the tests that read one back: its lines
// at CR LF (or LF), or its fields between NUL bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvix::test {

// The pieces of Text between the separators.  A last piece that no
// separator ends is kept; the empty rest after a final separator is not.
inline std::vector<std::string> SplitText(const std::string& text, std::string_view separator) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + separator.size();
  }
  return out;
}

}  // namespace korvix::test
