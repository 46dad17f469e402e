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

// A node killed in a download of CD-ROM files leaves its copies below
// CdromTempPath\NODE<n>\; the next node of the line empties that
// directory, and leaves the other lines' alone.
TEST_F(LineStagingTest, TheLinesCdromCopiesAreErasedAtItsStart) {
  AddArea(1, "One");
  NodeNumber = 3;
  config_.CdromTempPath = (dir_.path() + "/cdtmp/").c_str();
  for (const char* d : {"cdtmp/NODE3", "cdtmp/NODE4", "cdtmp/NODE33"})
    std::filesystem::create_directories(dir_.file(d));
  dir_.write("cdtmp/NODE3/BIG.ZIP", "a copy half sent");
  dir_.write("cdtmp/NODE3/SMALL.TXT", "x");
  dir_.write("cdtmp/NODE4/BIG.ZIP", "another line's copy");
  dir_.write("cdtmp/NODE33/BIG.ZIP", "another line's copy");

  Hooks.ClearLineStaging();

  EXPECT_FALSE(dir_.exists("cdtmp/NODE3/BIG.ZIP"));
  EXPECT_FALSE(dir_.exists("cdtmp/NODE3/SMALL.TXT"));
  EXPECT_TRUE(dir_.exists("cdtmp/NODE4/BIG.ZIP"));
  EXPECT_TRUE(dir_.exists("cdtmp/NODE33/BIG.ZIP"));
  EXPECT_NE(log().find("Removing what an ended transfer left in " + dir_.file("cdtmp/NODE3")), std::string::npos)
      << log();
}

// Nothing is logged or touched where there is nothing to clear: no
// CdromTempPath set (the node's own directory is not taken for it), or an
// empty copies directory (what every ended download leaves).
TEST_F(LineStagingTest, NoCdromCopiesMeansNothingDone) {
  AddArea(1, "One");
  NodeNumber = 3;
  for (const char* d : {"NODE3", "cdtmp/NODE3"}) std::filesystem::create_directories(dir_.file(d));
  dir_.write("NODE3/KEEP.TXT", "not a copy");
  for (const char* temp : {"", "cdtmp/"}) {
    SCOPED_TRACE(temp);
    config_.CdromTempPath = *temp ? (dir_.path() + "/" + temp).c_str() : "";
    Hooks.ClearLineStaging();
    EXPECT_TRUE(dir_.exists("NODE3/KEEP.TXT"));
    EXPECT_TRUE(dir_.exists("cdtmp/NODE3"));
    EXPECT_EQ(log().find("Removing"), std::string::npos) << log();
  }
}

}  // namespace
}  // namespace korvix
