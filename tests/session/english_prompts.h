// The English prompts of the source tree (data/lang/english.txt), compiled
// into a scratch directory and opened as the language file, for the tests
// that check what the caller reads.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "foundation/language.h"
#include "tests/support/temp_dir.h"

namespace korvix::test {

inline void OpenEnglishPrompts(const TempDir& dir) {
  std::ifstream in(KORVIX_SOURCE_DIR "/data/lang/english.txt", std::ios::binary);
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string ral, error;
  ASSERT_TRUE(CompileRalSource(source, ral, error)) << error;
  dir.write("english.ral", ral);
  ASSERT_TRUE(OpenLanguageFile(ShortString(dir.file("english.ral"))));
}

}  // namespace korvix::test
