// Readable names for parameterised GoogleTest cases, so that ctest lists
// "Statements/KeyStatements.StoreTheKey/ArrowUp" rather than a number and
// the bytes of the case.  A table gives each case a `name` (words or an
// identifier); INSTANTIATE_TEST_SUITE_P takes NameFromCase() as its name
// generator, and the case type's PrintTo writes the same name as the
// parameter's text.  Two cases of one name stop the program (GoogleTest
// refuses duplicates), so a copied row shows.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace korvix::test {

// A test name from a case's description: letters, digits and "_" kept, each
// run of other characters dropped and the letter after it upper-cased ("ANSI
// on a slow line" gives "ANSIOnASlowLine"; "if_compare" stays as it is).
inline std::string TestNameOf(std::string_view description) {
  std::string name;
  bool up = false;
  for (char c : description) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_') {
      up = !name.empty();
      continue;
    }
    name.push_back(up ? static_cast<char>(std::toupper(u)) : c);
    up = false;
  }
  return name.empty() ? std::string("Unnamed") : name;
}

// The name generator for a table whose cases have a `name`.
struct NameFromCase {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return TestNameOf(info.param.name);
  }
};

}  // namespace korvix::test
