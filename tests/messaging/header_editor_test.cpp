// The area sysop's header editor and export over the message the reader
// holds: changing and aborting, the flags page, moving to another area
// (and a target that does not open), and exporting to a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/session_state.h"
#include "messaging/header_editor.h"
#include "tests/messaging/message_area_fixture.h"

namespace korvix::test {
namespace {

class HeaderEditing : public MessageAreaTest {
 protected:
  void SetUp() override {
    MessageAreaTest::SetUp();
    AddArea({.number = 1, .name = "Echo", .kind = 2});
    AddArea({.number = 2, .name = "Other", .jam = false});
    Post(1, {.from = "Bob Reader", .to = "Carl Other", .subject = "Moving", .text = "First\rSecond\r",
             .kludges = {"MSGID: 2:999/1 00000001"}, .isPrivate = true, .sent = true});
  }
  // Runs the editor on message N of the area with Keys; its answer.
  bool Edit(const std::string& keys, uint16_t area = 1, int32_t n = 1) {
    MsgBasePtr b = Header(area, n);
    EXPECT_TRUE(b);
    if (!b) return false;
    const size_t mark = com_.sent.size();
    TypeLater(keys);
    const bool gone = EditMessageHeader(*b, Area(area));
    EXPECT_FALSE(SessionEnded) << "the editor waited for a key it never got";
    shown = Visible(Sent(mark));
    subjectAfter = b->GetSubject().str();
    CloseMsgBase(b);
    return gone;
  }
  std::string shown, subjectAfter;
};

TEST_F(HeaderEditing, SavedChangesReachTheBase) {
  EXPECT_FALSE(Edit("6S"));
  EXPECT_FALSE(Header(1, 1)->IsSent()) << "6 turns the sent bit over in echomail";
  EXPECT_NE(shown.find("Status    : Private"), std::string::npos) << shown;
  // Names and subject live in the fixed header of a Hudson message.
  Post(2, {.from = "Bob Reader", .to = "Carl Other", .subject = "Hudson"});
  EXPECT_FALSE(Edit("4\x19New subject\r3\x19" "Anna Berg\r63\r\rS", 2));
  MsgBasePtr b = Header(2, 1);
  EXPECT_EQ(b->GetSubject(), "New subject");
  EXPECT_EQ(b->GetTo(), "Anna Berg");
  EXPECT_TRUE(b->IsFileAttach()) << "the net flags page of a local area";
}

TEST_F(HeaderEditing, AbortPutsBackWhatTheBaseHolds) {
  EXPECT_FALSE(Edit("4\x19New subject\r51\r1\x19" "2\rQ"));
  EXPECT_EQ(subjectAfter, "Moving") << "the header is read again";
  EXPECT_EQ(Header(1, 1)->GetSubject(), "Moving");
  EXPECT_EQ(Numbers(2).size(), 0u);
}

TEST_F(HeaderEditing, TheFlagsPageDeletesTheMessage) {
  EXPECT_TRUE(Edit("51\r" "S"));
  EXPECT_TRUE(Numbers(1).empty());
}

TEST_F(HeaderEditing, AMoveMakesANewLocalMessageAndDeletesTheOriginal) {
  Post(2);  // the target has a message already: the copy gets a new number
  EXPECT_TRUE(Edit("12\rS"));
  EXPECT_TRUE(Numbers(1).empty());
  ASSERT_EQ(Numbers(2), (std::vector<int32_t>{1, 2}));
  MsgBasePtr b = Header(2, 2);
  EXPECT_EQ(b->GetFrom(), "Bob Reader");
  EXPECT_EQ(b->GetTo(), "Carl Other");
  EXPECT_EQ(b->GetSubject(), "Moving");
  EXPECT_TRUE(b->IsPrivate());
  EXPECT_TRUE(b->IsSent());
  EXPECT_FALSE(b->IsMarkedForExport());
  EXPECT_EQ(Text(2, 2), "\x01MSGID: 2:999/1 00000001|First|Second|");
}

TEST_F(HeaderEditing, ATargetThatDoesNotOpenMovesNothing) {
  dir_.write("blocker", "a file where the base's directory would be");
  areas_[1].AreaAttr = 0x80;
  areas_[1].JamBase = (dir_.path() + "/blocker/other").c_str();
  WriteAreas();
  EXPECT_FALSE(Edit("12\r6S"));
  EXPECT_EQ(Numbers(1), std::vector<int32_t>{1});
  EXPECT_FALSE(Header(1, 1)->IsSent()) << "the header was saved";
}

class Exporting : public HeaderEditing {
 protected:
  void Export(const std::string& name) {
    MsgBasePtr b = Header(1, 1);
    const size_t mark = com_.sent.size();
    TypeLater(name + "\r");
    ExportMessage(*b, Area(1));
    shown = Visible(Sent(mark));
  }
};

TEST_F(Exporting, AppendsTheMessageEveryTime) {
  Export("saved.txt");
  Export("saved.txt");
  const std::string one =
      "Message #1 - Echo\r\nDate    : 03-05-24 19:05\r\nFrom    : Bob Reader\r\nTo      : Carl Other\r\n"
      "Subject : Moving\r\n" + std::string(79, '-') + "\r\n@MSGID: 2:999/1 00000001\r\nFirst\r\nSecond\r\n\r\n";
  EXPECT_EQ(dir_.read("EXPORT/saved.txt"), one + one);
  EXPECT_NE(shown.find("Exporting the message..."), std::string::npos) << shown;
}

TEST_F(Exporting, AnAreaSysopNamesOnlyAFileOfTheExportDirectory) {
  Export("..\\x\r");  // and Enter after the refusal
  EXPECT_NE(shown.find("The export file could not be opened."), std::string::npos) << shown;
  EXPECT_FALSE(std::filesystem::exists(dir_.file("x")));
  // The system's sysop names the file.
  info_.UserInfo.Name = "Sam Sysop";
  Export("sysop.txt");
  EXPECT_TRUE(std::filesystem::exists(dir_.file("sysop.txt"))) << shown;
}

}  // namespace
}  // namespace korvix::test
