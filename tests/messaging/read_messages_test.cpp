// Walking through messages with the read, scan and quick-scan commands: one
// area and the combined areas, forward and backward, new messages, a
// search, marked messages, and deleting on the way or with the delete
// command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messaging/mail_interface.h"
#include "messaging/message_reader.h"
#include "messaging/read_messages.h"
#include "tests/messaging/message_area_fixture.h"

namespace korvix::test {
namespace {

// Tests drive a whole command with a prepared string of keys and compare what the caller saw. The
// key strings must match the prompts exactly: a key too few ends the session, which Run reports as
// a failure.
class Walking : public MessageAreaTest {
 protected:
  // Runs a command of the mode with the caller typing Keys; what was shown.
  std::string Run(uint8_t mode, const std::string& options, const std::string& keys) {
    const size_t mark = com_.sent.size();
    // The keys must be queued before ReadMessages, which does not return until the command is
    // over.
    TypeLater(keys);
    ReadMessages(mode, options);
    EXPECT_FALSE(SessionEnded) << "the command waited for a key it never got";
    return Visible(Sent(mark));
  }
  // The subjects shown, in order, as the headers of the reader give them.
  static std::vector<std::string> Subjects(const std::string& shown) {
    std::vector<std::string> out;
    // "Subj : " is 7 characters long, so the subject runs from p + 7 up to the line feed. A
    // message shown twice is listed twice, which lets the tests follow each step back and forth.
    for (size_t p = shown.find("Subj : "); p != std::string::npos; p = shown.find("Subj : ", p + 1))
      out.push_back(shown.substr(p + 7, shown.find('\n', p) - p - 7));
    return out;
  }
  void Combine(std::vector<uint16_t> areas) {
    // Slots left over from an earlier selection are cleared first, so the combined areas are
    // exactly those passed, in that order.
    for (auto& c : info_.UserInfo.CombinedInfo) c = 0;
    for (size_t i = 0; i < areas.size(); ++i) info_.UserInfo.CombinedInfo[i] = areas[i];
  }
  void Fill(uint16_t area, const std::vector<std::string>& subjects) {
    for (const std::string& s : subjects) Post(area, {.subject = s});
  }
};

TEST_F(Walking, ForwardAndBackwardOverAGap) {
  AddArea({.number = 1, .name = "Local"});
  info_.UserInfo.MsgArea = 1;
  Fill(1, {"one", "two", "three", "four"});
  // Deleting 3 leaves 1, 2 and 4 with their numbers, so both directions have to step over the
  // hole.
  Delete(1, 3);
  // F and Enter choose forward from the start, Y answers the question that follows, each N leaves
  // one message, and the last Enter answers the closing text. Three messages therefore take three
  // N. "/M" stands for the caller's current area, set to 1 above.
  EXPECT_EQ(Subjects(Run(kModeRead, "/M", "F\rYNNN\r")), (std::vector<std::string>{"one", "two", "four"}));
  EXPECT_NE(log().find("Reading message area #1 : Local"), std::string::npos);
  EXPECT_EQ(Subjects(Run(kModeRead, "/M", "R\rYNNN\r")), (std::vector<std::string>{"four", "two", "one"}));
  // Starting at 2 shows 2, then passes the missing 3 and shows 4.
  const std::string from2 = Run(kModeRead, "1", "F2\rYNN\r");
  EXPECT_EQ(Subjects(from2), (std::vector<std::string>{"two", "four"}));
  EXPECT_NE(from2.find("No more messages."), std::string::npos);
  // "previous" shows the message before, then reading goes on forward.
  EXPECT_EQ(Subjects(Run(kModeRead, "1", "F2\rYPNNN\r")), (std::vector<std::string>{"two", "one", "two", "four"}));
  // One message only.
  EXPECT_EQ(Subjects(Run(kModeRead, "1", "I4\rYN\r")), (std::vector<std::string>{"four"}));
}

TEST_F(Walking, TheThreadKeysFollowTheLinks) {
  AddArea({.number = 1, .name = "Local"});
  // The root names 3 as its first reply and message 3 names 1 as what it answers. Plus follows the
  // first link and minus the second, so message 2 between them is not shown. Q leaves at once,
  // without the Enter at the end.
  Post(1, {.subject = "root", .firstReply = 3});
  Post(1, {.subject = "other"});
  Post(1, {.subject = "answer", .replyTo = 1});
  EXPECT_EQ(Subjects(Run(kModeRead, "1", "F\rY+-Q")), (std::vector<std::string>{"root", "answer", "root"}));
}

TEST_F(Walking, NewMessagesStartAfterTheLastReadOne) {
  AddArea({.number = 1, .name = "Local"});
  Fill(1, {"one", "two", "three"});
  // The last-read mark belongs to the caller, given by user record 0 and the CRC of the caller's
  // name, and is set to message 1.
  OpenArea(1)->SetLastRead(0, 1, JamNameCrc("Anna Berg"));
  EXPECT_EQ(Subjects(Run(kModeRead, "1", "NYNN\r")), (std::vector<std::string>{"two", "three"}));
  // The run before has read up to message 3 and moved the mark there, so the same command now
  // finds nothing new.
  const std::string none = Run(kModeRead, "1", "NY\r");
  EXPECT_TRUE(Subjects(none).empty());
  EXPECT_NE(none.find("No more new messages."), std::string::npos) << none;
}

TEST_F(Walking, CombinedAreasGoOnAreaAfterAreaAndPreviousStepsBack) {
  AddArea({.number = 1, .name = "First"});
  AddArea({.number = 2, .name = "Empty"});
  // Area 3 holds a message but needs security 100, and area 2 is empty. Both are part of the
  // selection and must be passed over without stopping the walk.
  AddArea({.number = 3, .name = "Closed", .readSecurity = 100});
  AddArea({.number = 4, .name = "Second", .jam = false});
  Fill(1, {"a1", "a2"});
  Fill(3, {"secret"});
  Fill(4, {"b1", "b2"});
  Combine({1, 2, 3, 4});
  EXPECT_EQ(Subjects(Run(kModeRead, "0", "F\rYNNNN\r")), (std::vector<std::string>{"a1", "a2", "b1", "b2"}));
  EXPECT_NE(log().find("Reading message area #0 : COMBINED"), std::string::npos);
  // "previous" on the first message of the second area: the first area's
  // last message; on the first message of the first area: the end.
  EXPECT_EQ(Subjects(Run(kModeRead, "0", "F\rYNNPNNN\r")),
            (std::vector<std::string>{"a1", "a2", "b1", "a2", "b1", "b2"}));
  // P on the very first message ends the command without any text to confirm, so no Enter follows
  // in the keys.
  const std::string ended = Run(kModeRead, "0", "F\rYP");
  EXPECT_EQ(Subjects(ended), std::vector<std::string>{"a1"});
  EXPECT_EQ(ended.find("No more messages."), std::string::npos) << "no end text";
}

TEST_F(Walking, ScansOfTheCombinedAreasListEveryArea) {
  AddArea({.number = 1, .name = "First"});
  AddArea({.number = 2, .name = "Second", .jam = false});
  Fill(1, {"alpha"});
  Fill(2, {"beta", "gamma"});
  Combine({1, 2});
  const std::string quick = Run(kModeQuickScan, "0", "F\r\r");
  for (const char* s : {"alpha", "beta", "gamma"}) EXPECT_NE(quick.find(s), std::string::npos) << quick;
  EXPECT_NE(quick.find("    1 Sam Sysop"), std::string::npos) << quick;
  const std::string scan = Run(kModeScan, "0", "F\rN\r");
  // Numbers start again in each area: gamma is the second message of area 2, not the third of the
  // list.
  EXPECT_NE(scan.find("Message #2 - Second"), std::string::npos) << scan;
  EXPECT_NE(scan.find("gamma"), std::string::npos) << scan;
}

TEST_F(Walking, ASearchAndTheMarkedListChooseTheMessages) {
  AddArea({.number = 1, .name = "Local"});
  Post(1, {.from = "Bob Reader", .subject = "apples"});
  Post(1, {.to = "Carl", .subject = "pears", .text = "about Apples too\r"});
  Post(1, {.subject = "plums"});
  // The letter after S picks the field: S the subject, M the text, F the sender, T the addressee.
  // Part of a word is enough and case does not matter.
  EXPECT_EQ(Subjects(Run(kModeRead, "1", "SSapple\r\rYN\r")), std::vector<std::string>{"apples"});
  // Message 1 has "apples" in its subject only, so a text search must leave it out and find
  // "Apples" in message 2.
  EXPECT_EQ(Subjects(Run(kModeRead, "1", "SMapple\r\rYN\r")), std::vector<std::string>{"pears"});
  EXPECT_EQ(Subjects(Run(kModeRead, "1", "SFbob\r\rYN\r")), std::vector<std::string>{"apples"});
  EXPECT_EQ(Subjects(Run(kModeRead, "1", "STcarl\r\rYN\r")), std::vector<std::string>{"pears"});
  // Marking while scanning: yes, no, yes; then only the marked ones.
  Run(kModeScan, "1", "F\rYYNY\r");
  EXPECT_EQ(MarkedMsgCount, 2);
  // The scan marked messages 1 and 3, and reading with M shows just these two.
  EXPECT_EQ(Subjects(Run(kModeRead, "1", "M\rYNN\r")), (std::vector<std::string>{"apples", "plums"}));
  // Q at the mark question ends the scan.
  MarkedMsgCount = 0;
  // The first Y answers the starting question and Q the mark question of message 1, so the scan
  // must not reach message 3.
  const std::string stopped = Run(kModeScan, "1", "F\rYQ\r");
  EXPECT_EQ(stopped.find("plums"), std::string::npos);
}

TEST_F(Walking, DeletingOnTheWayShowsTheNextExistingMessage) {
  config_.OfferDeleteRead = true;
  AddArea({.number = 1, .name = "Local", .attr = 0x40});
  Post(1, {.from = "Anna Berg", .subject = "mine"});
  Post(1, {.subject = "theirs"});
  Post(1, {.from = "Anna Berg", .subject = "mine too"});
  // D and Y delete message 1 and the reader goes straight to message 2, with no N needed. N then
  // shows message 3 and Q leaves.
  EXPECT_EQ(Subjects(Run(kModeRead, "1", "F\rYDYNQ")), (std::vector<std::string>{"mine", "theirs", "mine too"}));
  // The remaining messages keep their numbers after a deletion.
  EXPECT_EQ(Numbers(1), (std::vector<int32_t>{2, 3}));
  // Backward the walk starts at 3, and once that is deleted it goes down to 2.
  EXPECT_EQ(Subjects(Run(kModeRead, "1", "R\rYDYQ")), (std::vector<std::string>{"mine too", "theirs"}));
  EXPECT_EQ(Numbers(1), std::vector<int32_t>{2});
}

TEST_F(Walking, TheDeleteCommandDeletesOnlyWhatItMay) {
  AddArea({.number = 1, .name = "Local", .attr = 0x40});
  Post(1, {.from = "Anna Berg"});
  Post(1, {.from = "Bob"});
  Post(1, {.to = "Anna Berg"});
  Delete(1, 3);
  // Unlike Run, this calls the delete command, and "/M" takes the area from MsgArea, which is set
  // below before the first call.
  auto command = [&](const std::string& keys) {
    const size_t mark = com_.sent.size();
    TypeLater(keys);
    DeleteMessageCmd("/M");
    return Visible(Sent(mark));
  };
  info_.UserInfo.MsgArea = 1;
  const std::string shown = command("2\r\r");
  // The count is of existing messages, 2 after message 3 was removed, and not the highest number.
  EXPECT_NE(shown.find("Area \"Local\" holds 2 messages"), std::string::npos) << shown;
  EXPECT_NE(shown.find("You may not delete that message."), std::string::npos) << shown;
  EXPECT_NE(command("3\r\r").find("Message 3 does not exist."), std::string::npos)
      << "a number that is gone is not the next one";
  EXPECT_NE(command("1\r\r").find("Deleting message 1"), std::string::npos);
  // Message 1, written by the caller, is gone, while the refused message 2 from Bob remains.
  EXPECT_EQ(Numbers(1), std::vector<int32_t>{2});
}

TEST_F(Walking, AClosedOrEmptyAreaSaysSo) {
  AddArea({.number = 1, .name = "Closed", .readSecurity = 100});
  AddArea({.number = 2, .name = "Empty"});
  // The closed area needs a message, or the refusal could not be told from the answer for an empty
  // area.
  Fill(1, {"x"});
  EXPECT_NE(Run(kModeRead, "1", "\r").find("You have no access to this message area."), std::string::npos);
  EXPECT_NE(Run(kModeRead, "2", "\r").find("This area holds no messages."), std::string::npos);
}

}  // namespace
}  // namespace korvix::test
