#include <gtest/gtest.h>

#include <filesystem>

#include "files/protocols/protocol_front_end.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "tests/files/file_area_session.h"

namespace korvix {
namespace {

class LineStagingTest : public test::FileAreaSession {};

// A node killed in an upload leaves its line's staging below the area's
// directory; the next node of that line erases it at its start, and
// nothing of other lines or of the areas.
TEST_F(LineStagingTest, TheLinesStagingIsErasedAtItsStart) {
  AddArea(1, "One");
  AddArea(2, "Two");
  AddArea(3, "Three");
  NodeNumber = 3;
  for (const char* d : {"area1/$RCV3", "area2/$RCV3", "area1/$RCV4"}) std::filesystem::create_directories(dir_.file(d));
  dir_.write("area1/$RCV3/PARTIAL.ZIP", "half a file");
  dir_.write("area2/$RCV3/UPLOAD.001", "x");
  dir_.write("area1/$RCV4/OTHER.ZIP", "another line's upload");
  dir_.write("area1/LISTED.ZIP", "an area's file");

  Hooks.ClearLineStaging();

  EXPECT_FALSE(dir_.exists("area1/$RCV3"));
  EXPECT_FALSE(dir_.exists("area2/$RCV3"));
  EXPECT_TRUE(dir_.exists("area1/$RCV4/OTHER.ZIP"));
  EXPECT_TRUE(dir_.exists("area1/LISTED.ZIP"));
  EXPECT_NE(log().find("Removing what an ended transfer left in"), std::string::npos);
  EXPECT_EQ(log().find("area3"), std::string::npos) << "an area without staging is not logged";
}

}  // namespace
}  // namespace korvix
