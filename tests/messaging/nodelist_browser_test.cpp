// The nodelist browser over a small nodelist indexed by the system's own
// index writer: the zones, the nets of a zone, the entries of a net (the
// last one of its file too), what is not in the index, a missing index and
// a nodelist file name that would leave the nodelist directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/session_state.h"
#include "messaging/nodelist_browser.h"
#include "tests/messaging/message_area_fixture.h"
#include "tools/nodelist/nodelist_index.h"

namespace korvix::test {
namespace {

// Net 104 is the last net of zone 1 and net 280 the last of the file, so both kinds of end are
// covered. The entry ",5,," of net 201 has an empty name. Names are stored with underscores, which
// the browser shows as blanks.
const char* const kNodelist =
    ";S a test nodelist\r\n"
    "Zone,1,Zone_One,Springfield,Keeper,0,9600\r\n"
    "Host,104,Net_104,Springfield,Keeper,0,9600\r\n"
    ",1,Maple_Street_BBS,Springfield,Ann,0,9600\r\n"
    "Zone,2,Zone_Two,Uppsala,Keeper,0,9600\r\n"
    "Region,20,Region_Twenty,Uppsala,Keeper,0,9600\r\n"
    "Host,201,Net_201,Uppsala,Keeper,0,9600\r\n"
    ",1,Riverside_BBS,Uppsala,Cy,0,9600\r\n"
    ",5,,Nowhere,Nobody,0,9600\r\n"
    "Host,280,Net_280,Lund,Keeper,0,9600\r\n"
    ",1,Lund_Point,Lund,Di,0,9600\r\n"
    "Pvt,2,Hidden_Hill,Lund,Eve,-Unpublished-,9600\r\n";

// Each test gets a fresh nodelist directory holding the nodelist and the two index files built
// from the same text, so a test can remove or replace one of them before it browses.
class Nodelist : public MessageAreaTest {
 protected:
  void SetUp() override {
    MessageAreaTest::SetUp();
    std::filesystem::create_directories(dir_.file("nodelist"));
    config_.NodelistPath = (dir_.path() + "/nodelist/").c_str();
    dir_.write("nodelist/nodelist.001", kNodelist);
    std::string idx, inc, error;
    ASSERT_TRUE(nodeidx::BuildNodelistIndex({{"nodelist.001", kNodelist}}, idx, inc, error)) << error;
    dir_.write("nodelist/NODEIDX.RA", idx);
    dir_.write("nodelist/NODEINC.RA", inc);
  }
  // The keys are queued before the browser starts, with two Enters added to finish the input and
  // leave. If the browser asks for more keys than that, the session ends, and the check on
  // SessionEnded reports it. Only output sent after the mark is returned, so a second call in one
  // test does not see the text of the first.
  std::string Browse(const std::string& input) {
    const size_t mark = com_.sent.size();
    TypeLater(input + "\r\r");
    BrowseNodelist();
    EXPECT_FALSE(SessionEnded) << "the browser waited for a key it never got";
    return Visible(Sent(mark));
  }
  static bool Has(const std::string& shown, const char* s) { return shown.find(s) != std::string::npos; }
};

TEST_F(Nodelist, AQuestionMarkListsTheZones) {
  const std::string s = Browse("?");
  EXPECT_TRUE(Has(s, "Zones of the nodelist")) << s;
  EXPECT_TRUE(Has(s, "ZONE      1       Zone One")) << s;
  EXPECT_TRUE(Has(s, "Zone Two                           Uppsala")) << s;
  EXPECT_FALSE(Has(s, "Net 104")) << s;
}

TEST_F(Nodelist, AZoneAndAQuestionMarkListTheRegionsAndNetsOfTheZone) {
  const std::string s = Browse("2:?");
  EXPECT_TRUE(Has(s, "Nets of zone 2")) << s;
  for (const char* shown : {"REGION    20      Region Twenty", "NET       201     Net 201", "NET       280     Net 280"})
    EXPECT_TRUE(Has(s, shown)) << shown << "\n" << s;
  // Net 104 stands before the Zone,2 line and must not leak into the list, nor may the line of the
  // zone itself appear as one of its nets.
  EXPECT_FALSE(Has(s, "Net 104")) << s;
  EXPECT_FALSE(Has(s, "Zone Two")) << s;
}

TEST_F(Nodelist, ANetListsItsEntriesUpToTheNextNetOrTheEnd) {
  const std::string net201 = Browse("2:201/");
  EXPECT_TRUE(Has(net201, "Nodes of net 201")) << net201;
  EXPECT_TRUE(Has(net201, "Riverside BBS")) << net201;
  // Entry 5 of net 201 has an empty name field.
  EXPECT_FALSE(Has(net201, "Nowhere")) << "an entry without a name is not shown";
  EXPECT_FALSE(Has(net201, "Lund Point")) << net201;
  const std::string net280 = Browse("2:280/");
  EXPECT_TRUE(Has(net280, "NET       280     Net 280")) << net280;
  EXPECT_TRUE(Has(net280, "Lund Point")) << net280;
  EXPECT_TRUE(Has(net280, "PVT       2       Hidden Hill")) << "the last net of the file, to its end";
}

TEST_F(Nodelist, WhatTheIndexDoesNotHoldIsReported) {
  // Without a zone in the input the search runs in zone 0, so net 280 is not found although zone 2
  // has it.
  const std::string noZone = Browse("280/");
  EXPECT_TRUE(Has(noZone, "Sorry, but net 280 was not found in 0")) << noZone;
  // The last net of zone 1 is no net of zone 2.
  const std::string otherZone = Browse("2:104/");
  EXPECT_TRUE(Has(otherZone, "Sorry, but net 104 was not found in 2")) << otherZone;
  EXPECT_FALSE(Has(otherZone, "Maple Street")) << otherZone;
}

TEST_F(Nodelist, AMissingIndexIsSaid) {
  // Only NODEIDX.RA goes; the nodelist and NODEINC.RA stay in place.
  std::filesystem::remove(dir_.file("nodelist/NODEIDX.RA"));
  const std::string s = Browse("?\r");  // and Enter at the pause
  EXPECT_TRUE(Has(s, "The nodelist index (NODEIDX.RA) was not found.")) << s;
}

TEST_F(Nodelist, AFileNameThatLeavesTheNodelistDirectoryIsNotRead) {
  dir_.write("nodelist.001", kNodelist);  // beside the nodelist directory
  std::string idx, inc, error;
  // The same text is indexed under a name that leads one directory up, where the copy written
  // above really exists. If the name were followed, Lund Point would be shown.
  ASSERT_TRUE(nodeidx::BuildNodelistIndex({{"..\\nodelist.001", kNodelist}}, idx, inc, error));
  dir_.write("nodelist/NODEINC.RA", inc);
  const std::string s = Browse("2:280/");
  // The heading still appears because the net is found in the index; the entries are missing
  // because they have to be read from the nodelist file itself.
  EXPECT_TRUE(Has(s, "Nodes of net 280")) << s;
  EXPECT_FALSE(Has(s, "Lund Point")) << s;
}

}  // namespace
}  // namespace korvix::test
