// The personal-mail check: which messages it finds among 50 areas of both
// formats, the cap of 201 hits, and the menu over the hits (read them,
// scan, list, delete all, mark all received).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "foundation/memblock.h"
#include "messaging/mail_check.h"
#include "tests/messaging/message_area_fixture.h"

namespace korvix::test {
namespace {

class MailCheck : public MessageAreaTest {
 protected:
  void SetUp() override {
    MessageAreaTest::SetUp();
    // The hook is a global that one test below sets to make an allocation fail. Clearing it both
    // before and after each test keeps that failure from reaching another one.
    AllocateMemFailHook = nullptr;
  }
  void TearDown() override {
    AllocateMemFailHook = nullptr;
    MessageAreaTest::TearDown();
  }

  // 50 areas "Area 1" .. "Area 50": 1-25 JAM, 26-50 boards of the Hudson
  // base; every fifth one echomail; Area 31 closed to the caller.
  void FiftyAreas(uint8_t attr = 0) {
    for (uint16_t n = 1; n <= 50; ++n) {
      // AreaSpec holds the name as a bare pointer, so names_ owns the string it points to.
      names_[n] = "Area " + std::to_string(n);
      AddArea({.number = n, .name = names_[n].c_str(), .kind = static_cast<uint8_t>(n % 5 == 0 ? 2 : 0),
               .jam = n <= 25, .attr = attr, .readSecurity = static_cast<uint16_t>(n == 31 ? 100 : 10)});
    }
    // Every area gets a message for somebody else, so a hit has to come from the addressee and not
    // from a base merely having messages.
    for (uint16_t n = 1; n <= 50; ++n) Post(n, {.to = "Someone Else"});
  }

  std::string Check(const std::string& keys) {
    const size_t mark = com_.sent.size();
    TypeLater(keys);
    CheckMailBox();
    EXPECT_FALSE(SessionEnded) << "the check waited for a key it never got";
    return Visible(Sent(mark));
  }

  // Area name -> hits, as the list of the check shows them.
  static std::map<std::string, int> Hits(const std::string& shown) {
    std::map<std::string, int> hits;
    // The optional "s" takes in "1 message" as well as "2 messages". Should an area be listed
    // twice in the output, the later count replaces the earlier one.
    const std::regex line("(Area [0-9]+) *: ([0-9]+) messages?");
    for (auto it = std::sregex_iterator(shown.begin(), shown.end(), line); it != std::sregex_iterator(); ++it)
      hits[(*it)[1]] = std::stoi((*it)[2]);
    return hits;
  }

  std::map<uint16_t, std::string> names_;
};

TEST_F(MailCheck, FindsExactlyTheCallersUnreceivedMailItMayRead) {
  // Expected hits: area 3 by name, 5 and 40 by handle, 32 twice since case does not matter. Area 7
  // drops out because its message is received, area 31 because reading it takes security 100.
  FiftyAreas();
  Post(3, {.to = "Anna Berg"});
  Post(5, {.to = "LADYBIRD"});          // echomail, by handle
  Post(7, {.to = "Anna Berg", .received = true});
  Post(32, {.to = "anna berg"});
  Post(32, {.to = "Anna Berg"});
  Post(31, {.to = "Anna Berg"});         // a closed board of the same base
  Post(40, {.to = "Ladybird"});         // Hudson echomail, by handle
  EXPECT_EQ(Hits(Check("N")), (std::map<std::string, int>{{"Area 3", 1}, {"Area 5", 1}, {"Area 32", 2}, {"Area 40", 1}}));
  EXPECT_TRUE(JamIndexHasUser(MsgAreaIdOf(Area(3))));
  EXPECT_FALSE(JamIndexHasUser(MsgAreaIdOf(Area(4))));

  // Without a handle the mail in areas 5 and 40 is no longer the caller's. Areas 3 and 32 must
  // stay at 1 and 2: an empty handle may not make a message found by name count a second time.
  info_.UserInfo.Handle = "";
  EXPECT_EQ(Hits(Check("N")), (std::map<std::string, int>{{"Area 3", 1}, {"Area 32", 2}})) << "the name twice";

  // The handle is put back first, so that areas 5 and 40 can only be missing because they are
  // echomail.
  info_.UserInfo.Handle = "Ladybird";
  info_.UserInfo.Attribute2 = 1 << 5;  // no echomail in the check
  EXPECT_EQ(Hits(Check("N")), (std::map<std::string, int>{{"Area 3", 1}, {"Area 32", 2}}));
}

TEST_F(MailCheck, ABaseWhoseFilesAreSpelledInCapitalsIsSearchedToo) {
  AddArea({.number = 1, .name = "Area 1"});
  Post(1, {.to = "Anna Berg"});
  const std::string base = dir_.path() + "/jam/area1";
  // Only the extensions change, "area1" stays in small letters. Where file names are
  // case-sensitive, the base is then no longer found under the spelling it was created with.
  for (const char* ext : {"jhr", "jdt", "jdx", "jlr"}) {
    std::string upper = ext;
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    std::filesystem::rename(base + "." + ext, base + "." + upper);
  }
  EXPECT_TRUE(JamIndexHasUser(MsgAreaIdOf(Area(1))));
  EXPECT_EQ(Hits(Check("N")), (std::map<std::string, int>{{"Area 1", 1}}));
}

TEST_F(MailCheck, StopsAt201Hits) {
  AddArea({.number = 1, .name = "Area 1"});
  AddArea({.number = 2, .name = "Area 2", .jam = false});
  // The cap counts over all areas and across both formats: 150 hits in the JAM base leave room for
  // 51 of the 100 in the Hudson board, 201 together.
  for (int i = 0; i < 150; ++i) Post(1, {.to = "Anna Berg"});
  for (int i = 0; i < 100; ++i) Post(2, {.to = "Anna Berg"});
  EXPECT_EQ(Hits(Check("N")), (std::map<std::string, int>{{"Area 1", 150}, {"Area 2", 51}}));
}

TEST_F(MailCheck, NoMailSaysSo_AndAMissingListIsLogged) {
  AddArea({.number = 1, .name = "Area 1"});
  EXPECT_NE(Check("\r").find("There is no new mail for you."), std::string::npos);
  // Only the allocation named "MsgFoundArray" fails. No keys are typed for this call, so the check
  // has to log the error and return without asking anything.
  AllocateMemFailHook = [](size_t, const char* var, const char*) { return std::strcmp(var, "MsgFoundArray") == 0; };
  CheckMailBox();
  EXPECT_NE(log().find("! "), std::string::npos);
  EXPECT_NE(log().find("Not enough memory to perform operation, please free some memory!!"), std::string::npos);
}

TEST_F(MailCheck, ReadMailIsReceivedAndNotFoundAgain) {
  AddArea({.number = 1, .name = "Area 1"});
  AddArea({.number = 2, .name = "Area 2", .jam = false});
  Post(1, {.to = "Anna Berg", .subject = "first"});
  Post(2, {.to = "Anna Berg", .subject = "second"});
  const std::string shown = Check("YNN\r");
  EXPECT_NE(shown.find("Subj : first"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Subj : second"), std::string::npos);
  EXPECT_NE(shown.find("No more messages."), std::string::npos);
  EXPECT_TRUE(Header(1, 1)->IsReceived());
  EXPECT_TRUE(Header(2, 1)->IsReceived());
  // Message 1 was read and flagged as received, yet the caller's last-read pointer in the area is
  // still 0. The flag alone is what makes the next check find nothing.
  EXPECT_EQ(OpenArea(1)->GetLastRead(0, JamNameCrc("Anna Berg")), 0) << "the check leaves the pointers";
  EXPECT_NE(Check("\r").find("There is no new mail for you."), std::string::npos);
}

TEST_F(MailCheck, TheListsComeBackToTheMenu_DeleteAllKeepsWhatTheAreaKeeps) {
  config_.OfferDeleteRead = true;
  // Bit 0x40 lets the addressee delete. Areas 1 and 3 have it, one in each format, and area 2 does
  // not, so "delete all" must empty the first two and leave the message in area 2.
  AddArea({.number = 1, .name = "Area 1", .attr = 0x40});
  AddArea({.number = 2, .name = "Area 2", .jam = false});
  AddArea({.number = 3, .name = "Area 3", .jam = false, .attr = 0x40});
  for (uint16_t a : {1, 2, 3}) Post(a, {.from = "Bob Reader", .to = "Anna Berg", .subject = "note " + std::to_string(a)});
  // S and L each end with a \r that returns to the menu; if either left the check, the following
  // keys would never get to D and its confirming Y.
  const std::string shown = Check("S\rL\rDY");
  EXPECT_NE(shown.find("Message #1 - Area 2"), std::string::npos) << shown;
  EXPECT_NE(shown.find("    1 Bob Reader"), std::string::npos) << shown;
  EXPECT_EQ(Numbers(1), std::vector<int32_t>{});
  EXPECT_EQ(Numbers(2), std::vector<int32_t>{1}) << "the area does not let its addressee delete";
  EXPECT_EQ(Numbers(3), std::vector<int32_t>{});
  // The message left in area 2 is the only hit now, so marking all received sets its flag and the
  // check after it comes up empty.
  Check("M");
  EXPECT_TRUE(Header(2, 1)->IsReceived());
  EXPECT_NE(Check("\r").find("There is no new mail for you."), std::string::npos);
}

}  // namespace
}  // namespace korvix::test
