// The async-signal-safe log append: a new file gets its heading, a file that
// is there already only the lines.
#include "platform/signals.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace korvix {
namespace {

// The heading "heading\r\n" is 9 bytes of the 15. What decides is whether the file exists and not
// its size, so an existing empty file gets no heading. With length 0 nothing is skipped, and a
// length of 99, beyond the data, appends nothing to an existing file yet still succeeds.
TEST(SafeAppendLogFile, TheHeadingGoesOnlyIntoAFileThisCallMakes) {
  struct Case {
    const char* name;
    bool exists;
    std::string before;
    size_t headLen;
    std::string want;
  } cases[] = {
      {"new file", false, "", 9, "heading\r\nline\r\n"},
      {"existing file", true, "old\r\n", 9, "old\r\nline\r\n"},
      {"existing empty file", true, "", 9, "line\r\n"},
      {"no heading", false, "", 0, "heading\r\nline\r\n"},
      {"heading longer than the data", true, "old", 99, "old"},
  };
  const std::string data = "heading\r\nline\r\n";
  for (const Case& c : cases) {
    test::TempDir dir;
    if (c.exists) dir.write("korvix.log", c.before);
    std::string host = dir.file("korvix.log");
    EXPECT_TRUE(SafeAppendLogFile(host.c_str(), data.data(), data.size(), c.headLen)) << c.name;
    EXPECT_EQ(dir.read("korvix.log"), c.want) << c.name;
  }
}

// The log's directory is missing, and the call neither creates it nor reports success.
TEST(SafeAppendLogFile, ALogThatCannotBeOpenedIsAFailure) {
  test::TempDir dir;
  std::string host = dir.file("missing/korvix.log");
  EXPECT_FALSE(SafeAppendLogFile(host.c_str(), "x\r\n", 3, 0));
  EXPECT_FALSE(dir.exists("missing"));
}

}  // namespace
}  // namespace korvix
