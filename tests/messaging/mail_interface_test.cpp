// The message-base interface: area ids, posting with the system's control
// lines, tear and origin lines, the MSGID serials, loading a message for a
// reply, linking replies, posting a text file, and the marked list, in
// both formats.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>

#include "foundation/fileobj.h"
#include "foundation/syslog.h"
#include "messaging/mail_interface.h"
#include "messaging/message_parts.h"
#include "session/useron.h"
#include "tests/messaging/message_area_fixture.h"
#include "tests/support/test_names.h"

namespace korvix::test {
namespace {

// Each TEST_P of this fixture runs twice, with true for a JAM base and false for a board of the
// Hudson base. Expectations that hold for one format only are guarded by Jam().
class MailInterface : public MessageAreaTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool Jam() const { return GetParam(); }

  // Posts from the caller with the text lines given; the number (0 when
  // nothing was posted).
  int32_t PostLines(uint16_t area, const std::vector<std::string>& text, PostMessageArgs a = {}) {
    // The array is numbered from 1 and has room for 100 lines. It lives only as long as this call,
    // which is enough because PostMessage is done with a.Lines when it returns.
    StringArrayObj lines(100);
    for (size_t i = 0; i < text.size(); ++i) lines.Put(static_cast<int32_t>(i + 1), text[i]);
    a.AreaRecNo = RecNo(area);
    // Only fields left empty are filled in. The arguments are a copy, so a test can change one
    // field and post again with the same struct.
    if (a.To.empty()) a.To = "All";
    if (a.From.empty()) a.From = "Anna Berg";
    if (a.Subject.empty()) a.Subject = "Greetings";
    a.LineCount = static_cast<int32_t>(text.size());
    a.Lines = &lines;
    a.Date = "03-05-24";
    a.Time = "09:05";
    int32_t n = 0;
    return PostMessage(a, n) ? n : 0;
  }
};

// Gives the test names a readable suffix, Jam or Hudson, in place of the index of the parameter.
std::string Name(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Jam" : "Hudson"; }

// The menus' area line (the count, lowest and highest number of the
// caller's area) is right at every showing: after this node posted, after
// another node posted between two showings and after a delete.
TEST_P(MailInterface, TheAreaLineShowsWhatThisAndOtherNodesPostedSinceTheLastMenu) {
  AddArea({.number = 1, .jam = Jam()});
  InstallMessageParts();
  info_.UserInfo.MsgArea = 1;
  Post(1);
  Post(1);
  // The literals are split because a hex escape takes in every hex digit after it: "\x0b0" would
  // be read as one character, and the D and E codes would be swallowed the same way.
  auto line = [this] { return Out("\x0b" "0 messages (#\x0b" "D-\x0b" "E)"); };
  EXPECT_EQ(line(), "2 messages (#1-2)");
  ASSERT_EQ(PostLines(1, {"From this node"}), 3);
  EXPECT_EQ(line(), "3 messages (#1-3)");
  // The child process stands for the other node. It posts through its own copy of memory, so any
  // count this process has remembered stays as it was, and the next area line can be right only if
  // it is taken from the base again.
  const pid_t other = fork();
  // _exit ends the child without running destructors or exit handlers, which would otherwise act
  // on the test's scratch files and buffered output a second time. The exit status tells whether
  // the new message got number 4.
  if (other == 0) _exit(Post(1) == 4 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(line(), "4 messages (#1-4)");
  // Removing message 1 leaves 2, 3 and 4: the count falls to 3 while the highest number stays 4,
  // so the count cannot be taken from the highest number.
  Delete(1, 1);
  EXPECT_EQ(line(), "3 messages (#2-4)");
}

TEST_F(MessageAreaTest, AreaIdsNameTheFormatAndThePlace) {
  config_.MsgBasePath = "C:\\BBS\\MSG\\";
  ShortString id;
  // Bit 0x80 of the attribute alone selects the format. With it the id is "J" and the area's own
  // path; without it, "H", the area number in three digits and the common message path, even when
  // a JAM path is given, as the second call shows.
  MakeMsgAreaId(7, "C:\\BBS\\JAM\\ECHO", 0x80, id);
  EXPECT_EQ(id, "JC:\\BBS\\JAM\\ECHO");
  MakeMsgAreaId(7, "C:\\BBS\\JAM\\ECHO", 0x01, id);
  EXPECT_EQ(id, "H007C:\\BBS\\MSG\\");
  MakeMsgAreaId(200, "", 0, id);
  EXPECT_EQ(id, "H200C:\\BBS\\MSG\\");
}

TEST_P(MailInterface, APostCarriesPidMsgidAndReplyAheadOfItsText) {
  AddArea({.number = 1, .name = "Local", .jam = Jam()});
  PostMessageArgs a;
  a.ReplyId = "2:999/1 0badcafe";
  a.LogAndNotify = true;
  const int32_t n = PostLines(1, {"First line", "Second line"}, a);
  ASSERT_EQ(n, 1);
  const std::string text = Text(1, n);
  EXPECT_NE(text.find("\x01PID: Korvix/GUI v0.07|"), std::string::npos) << text;
  EXPECT_NE(text.find("\x01REPLY: 2:999/1 0badcafe|"), std::string::npos) << text;
  // The serial changes with every post, so only its form is checked: eight small hex digits after
  // the address.
  EXPECT_TRUE(std::regex_search(text, std::regex("\x01MSGID: 2:999/1 [0-9a-f]{8}\\|"))) << text;
  EXPECT_NE(text.find("First line|Second line|"), std::string::npos) << text;
  EXPECT_EQ(text.find("---"), std::string::npos) << "no tear line in a local area";
  EXPECT_NE(log().find("Message #1 posted in local area #1 : Local"), std::string::npos) << log();
  MsgBasePtr b = Header(1, n);
  EXPECT_EQ(b->GetFrom(), "Anna Berg");
  EXPECT_TRUE(b->IsLocal());
  EXPECT_FALSE(b->IsPrivate());
}

// One post and whether tear and origin lines are expected. Both conditions are needed: kind 2
// (echomail) and bit 0 of attr. An empty areaOrigin stands for the system's own line.
struct TearCase {
  const char* name;
  uint8_t kind;
  uint8_t attr;
  const char* areaOrigin;
  bool lines;
};

class TearAndOrigin : public MessageAreaTest, public ::testing::WithParamInterface<TearCase> {};

TEST_P(TearAndOrigin, OnlyEchomailThatAsksGetsThemWithin81Characters) {
  const TearCase& c = GetParam();
  // The reference points into the fixture's vector and holds only until another area is added.
  // AddArea has already written messages.ra, so the origin set here needs the WriteAreas below to
  // reach the file.
  MessageRecord& area = AddArea({.number = 1, .name = "Area", .kind = c.kind, .attr = c.attr});
  area.AreaOrigin = c.areaOrigin;
  WriteAreas();
  StringArrayObj lines(2);
  lines.Put(1, "Body");
  PostMessageArgs a;
  a.AreaRecNo = 1;
  a.To = "All";
  a.From = "Anna Berg";
  a.LineCount = 1;
  a.Lines = &lines;
  int32_t n = 0;
  ASSERT_TRUE(PostMessage(a, n));
  const std::string text = Text(1, n);
  const size_t tear = text.find("Body|---|");
  if (!c.lines) {
    EXPECT_EQ(tear, std::string::npos) << text;
    return;
  }
  ASSERT_NE(tear, std::string::npos) << text;
  // "Body|---|" is 9 characters long, so the origin line starts at tear + 9 and runs to the next
  // "|".
  const std::string origin = text.substr(tear + 9, text.find('|', tear + 9) - tear - 9);
  const std::string wanted = std::string(" * Origin: ") + (*c.areaOrigin ? "" : "Starter BBS");
  EXPECT_EQ(origin.rfind(wanted, 0), 0u) << origin;
  // The long origin has 77 characters; with the 11 of " * Origin: " and the 10 of the address in
  // brackets it would come to 98. The text has to be cut to 60 or less, never the address at the
  // end.
  EXPECT_LE(origin.size(), 81u);
  EXPECT_EQ(origin.substr(origin.size() - 10), " (2:999/1)") << origin;
}

void PrintTo(const TearCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Posts, TearAndOrigin,
    ::testing::Values(TearCase{"local area", 0, 1, "", false}, TearCase{"echomail without bit 0", 2, 0, "", false},
                      TearCase{"echomail, the system's origin", 2, 1, "", true},
                      TearCase{"echomail, a long origin of its own", 2, 1,
                               "An origin line of the area that is far too long to fit on one line of its own",
                               true}),
    NameFromCase());

TEST_P(MailInterface, NetmailGoesToTheAreasOwnAddressUnlessTold) {
  AddArea({.number = 5, .name = "Netmail", .kind = 1, .jam = Jam()});
  // No address is given here, so the message must go to 2:999/1, the address the fixture sets up
  // for the system.
  const int32_t own = PostLines(5, {"hi"});
  PostMessageArgs a;
  a.DestAddress = "1:2/3.4";
  const int32_t told = PostLines(5, {"hi"}, a);
  NetAddress d;
  Header(5, own)->GetDestAddress(d);
  EXPECT_EQ(d, (NetAddress{2, 999, 1, 0}));
  EXPECT_TRUE(Header(5, own)->IsNetmail());
  MsgBasePtr b = Header(5, told);
  b->GetDestAddress(d);
  EXPECT_EQ(d, (NetAddress{1, 2, 3, Jam() ? uint16_t{4} : uint16_t{0}}))
      << "Hudson keeps a point in the text's TOPT line only";
  if (!Jam()) {
    EXPECT_NE(Text(5, told).find("\x01TOPT 4|"), std::string::npos) << Text(5, told);
  }
  EXPECT_TRUE(Exitinfo->NetmailPosted.get());
  EXPECT_FALSE(Exitinfo->EchomailPosted.get());
}

TEST_P(MailInterface, APostTheBaseRefusesIsLoggedAsFailedAndLeavesTheNumber) {
  AddArea({.number = 1, .name = "Local", .jam = Jam()});
  // Creates the base's files, so that the holder below has something to open and lock, and leaves
  // message 1 to compare with at the end.
  PostLines(1, {"first"});
  // Another node holds the base's lock; the caller gives up at once.
  tFileObj holder;
  holder.Assign(Jam() ? (Area(1).JamBase.get() + ".jhr") : ShortString(dir_.file("msg/msginfo.bbs")));
  holder.FileMode = kModeReadWriteDenyNone;
  ASSERT_TRUE(holder.Open(1));
  // The two formats lock different places: a JAM base the first byte of its .jhr file, the Hudson
  // base byte 406 of msginfo.bbs.
  ASSERT_EQ(LockBytes(holder.Handle, Jam() ? 0 : 406, 1), 0);
  Type("N");
  StringArrayObj lines(1);
  lines.Put(1, "second");
  PostMessageArgs a;
  a.AreaRecNo = 1;
  a.To = "Bob Reader";
  a.From = "Anna Berg";
  a.LineCount = 1;
  a.Lines = &lines;
  a.LogAndNotify = true;
  // 77 is a value no post here could give, so it shows that a failed post does not touch the
  // caller's number.
  int32_t n = 77;
  EXPECT_FALSE(PostMessage(a, n));
  EXPECT_EQ(n, 77);
  // The failure line checked below contains the word "posted" itself. With that line present,
  // equal positions mean the word stands nowhere else in the log.
  EXPECT_EQ(log().find("posted"), log().rfind("posted")) << "only the first post is logged as posted";
  EXPECT_NE(log().find("! "), std::string::npos);
  EXPECT_NE(log().find("Message could not be posted in local area #1 : Local (error 5)"), std::string::npos)
      << log();
  EXPECT_NE(Sent().find("The message base is in use."), std::string::npos);
  EXPECT_EQ(Numbers(1), std::vector<int32_t>{1});
}

TEST_P(MailInterface, TheAddresseeOnLineIsTold_TheCallerHimselfIsNot) {
  AddArea({.number = 1, .name = "Local", .jam = Jam()});
  UseronRecord bob;
  ZeroRecord(bob);
  bob.Name = "Bob Reader";
  bob.NodeNumber = 2;
  UseronRecord free;
  ZeroRecord(free);
  // A zeroed record, a free place, comes ahead of Bob's, so the search has to go past it. The
  // notice goes into the file named after the node number in his record, 2.
  dir_.write("useron.bbs", std::string(reinterpret_cast<const char*>(&free), sizeof free) +
                               std::string(reinterpret_cast<const char*>(&bob), sizeof bob));
  PostMessageArgs a;
  a.LogAndNotify = true;
  a.To = " anna berg ";
  PostLines(1, {"to myself"}, a);
  EXPECT_FALSE(dir_.exists("NODE2.RA"));
  a.To = "Bob Reader";
  PostLines(1, {"to Bob"}, a);
  ASSERT_TRUE(dir_.exists("NODE2.RA"));
  EXPECT_NE(dir_.read("NODE2.RA").find("Anna Berg [on node 1] wrote a message to you in \"Local\""),
            std::string::npos)
      << dir_.read("NODE2.RA");
}

TEST_P(MailInterface, LoadingForAReplyTakesTheControlLinesApartAndStopsAt3001Lines) {
  AddArea({.number = 5, .name = "Netmail", .kind = 1, .jam = Jam()});
  MsgSpec m;
  m.from = "Bob Reader";
  m.to = "Anna Berg";
  m.subject = "Question";
  // With an address stored in the header, the check of OrigAddrText below could not show that it
  // came from the MSGID line, cut off at the "@".
  m.orig = NetAddress{};  // the origin comes from the MSGID line then
  m.kludges = {"MSGID: 1:2/3.4@fidonet 12345678", "REPLYTO 1:2/9 UUCP", "REPLYADDR bob@example.org"};
  m.text.clear();
  for (int i = 1; i <= 4000; ++i) m.text += "Line " + std::to_string(i) + "\r";
  const int32_t n = Post(5, m);
  // Room for 6000 lines and a message of 4000: the stop at 3001 can come only from the loading
  // routine, not from the array or the end of the text.
  StringArrayObj lines(6000);
  int32_t count = 0;
  LoadedMessage got;
  // "Bob Reader" has 10 characters, so a field of 9 must lose the last one.
  got.FromMax = 9;
  ASSERT_TRUE(LoadMessageForReply(lines, count, RecNo(5), n, got));
  EXPECT_EQ(count, 3001);
  EXPECT_EQ(lines.Get(1), "Line 1");
  EXPECT_EQ(lines.Get(3001), "Line 3001");
  EXPECT_EQ(got.From, "Bob Reade");
  EXPECT_EQ(got.From.size(), 9u) << "cut to the caller's field";
  EXPECT_EQ(got.To, "Anna Berg");
  EXPECT_EQ(got.Subject, "Question");
  EXPECT_EQ(got.MsgIdText, "1:2/3.4@fidonet 12345678");
  if (!Jam()) {  // a JAM base stores every line that starts "REPLY" as its REPLYID
    EXPECT_EQ(got.ReplyToText, "1:2/9 UUCP");
    EXPECT_EQ(got.ReplyAddrText, "bob@example.org");
  }
  EXPECT_EQ(got.OrigAddrText, "1:2/3.4");
  EXPECT_EQ(got.DateTime, "03-05-24 19:05");
}

TEST_P(MailInterface, ActingOnMessageNActsOnNOrNothing) {
  AddArea({.number = 1, .name = "Local", .jam = Jam()});
  // The declarators are evaluated from left to right, so the numbers are 1, 2 and 3. Once 2 is
  // deleted, a seek to 2 can land on 3, and the routines must compare the number found with the
  // one asked for.
  const int32_t parent = Post(1), gone = Post(1), reply = Post(1);
  Delete(1, gone);
  // Loading, linking: the deleted number does not mean the next message.
  StringArrayObj lines(10);
  int32_t count = 0;
  LoadedMessage m;
  m.From = "kept";
  EXPECT_FALSE(LoadMessageForReply(lines, count, 1, gone, m));
  LinkReply(1, gone, reply);
  // A link has two ends. When either message is gone nothing may be written to the other, neither
  // the reply's parent nor the parent's first reply.
  EXPECT_EQ(Header(1, reply)->GetReplyTo(), 0);
  LinkReply(1, parent, gone);
  EXPECT_EQ(Header(1, parent)->GetFirstReply(), 0);
}

TEST_P(MailInterface, RepliesJoinTheirParentsChain) {
  AddArea({.number = 1, .name = "Local", .jam = Jam()});
  const int32_t parent = Post(1), r1 = Post(1), r2 = Post(1), r3 = Post(1);
  for (int32_t r : {r1, r2, r3}) LinkReply(1, parent, r);
  // r2 is already in the middle of the chain. Appending it again behind r3 would make the chain
  // run in a circle.
  LinkReply(1, parent, r2);  // twice changes nothing
  EXPECT_EQ(Header(1, parent)->GetFirstReply(), r1);
  for (int32_t r : {r1, r2, r3}) EXPECT_EQ(Header(1, r)->GetReplyTo(), parent);
  if (Jam()) {
    // A JAM base chains the replies from one to the next: 1 points to 2, 2 to 3, 3 to 4, and the 0
    // in the last one ends the chain.
    EXPECT_EQ(Header(1, r1)->GetNextReply(), r2);
    EXPECT_EQ(Header(1, r2)->GetNextReply(), r3);
    EXPECT_EQ(Header(1, r3)->GetNextReply(), 0);
  }
}

TEST_P(MailInterface, ATextFileIsPostedPrivatelyWithItsCodesExpanded) {
  AddArea({.number = 1, .name = "Local", .jam = Jam()});
  // The literal is split before the A, which is a hex digit and would otherwise become part of the
  // escape. The code expands to "Anna Berg" in the posted text.
  dir_.write("notice.msg", "Hello \x06" "A,\r\nsecond line\r\n");
  EXPECT_TRUE(PostFileAsMessage(1, "Sam Sysop", "Anna Berg", "Welcome", dir_.file("notice.msg").c_str(), "!!! TOP !!!"));
  MsgBasePtr b = Header(1, 1);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->IsPrivate());
  EXPECT_EQ(b->GetTo(), "Anna Berg");
  EXPECT_NE(Text(1, 1).find("!!! TOP !!!|Hello Anna Berg,|second line|"), std::string::npos) << Text(1, 1);
  // A missing file makes the call return false before anything is posted, so the area still holds
  // one message.
  EXPECT_FALSE(PostFileAsMessage(1, "Sam Sysop", "Anna Berg", "Welcome", "missing.msg", ""));
  EXPECT_EQ(Numbers(1).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, MailInterface, ::testing::Bool(), Name);

TEST_F(MessageAreaTest, MsgidSerialsComeFromTheSerialFileOneAfterTheOther) {
  // Fixes the clock, so the first serial and the one 50 later can be worked out from the same
  // time.
  clock_->SetLocal(2024, 3, 5, 9, 5, 30);
  const ShortString first = NextMsgIdSerial();
  EXPECT_EQ(first, LoCaseStr(HexLong(LocalUnixNow()))) << "a new file starts at the Unix time";
  std::set<std::string> seen{first.str()};
  for (int i = 0; i < 50; ++i) seen.insert(NextMsgIdSerial().str());
  EXPECT_EQ(seen.size(), 51u);
  // The serials are of equal length in small hex digits, so their order as strings is their order
  // as numbers and the last in the set is the highest. 51 different values ending at the start
  // plus 50 leave no gaps.
  EXPECT_EQ(*seen.rbegin(), LoCaseStr(HexLong(LocalUnixNow() + 50)).str());
  EXPECT_EQ(dir_.read("msg/msgid.ser").size(), 4u);
  ShortString kludge;
  MakeMsgIdKludge(NetAddress{2, 999, 1, 5}, kludge);
  EXPECT_TRUE(std::regex_match(kludge.str(), std::regex("\x01MSGID: 2:999/1.5 [0-9a-f]{8}"))) << kludge.str();
}

TEST_F(MessageAreaTest, TheMarkedListKeepsEachPairOnceAndAtMost100) {
  MarkMessage(3, 70000);
  MarkMessage(3, 70000);
  EXPECT_EQ(MarkedMsgCount, 1);
  EXPECT_TRUE(IsMessageMarked(3, 70000));
  // 70000 - 65536 is 4464, the number 70000 would turn into if the list kept only 16 bits.
  EXPECT_FALSE(IsMessageMarked(3, 70000 - 65536)) << "numbers past 65535 are kept whole";
  // One pair is in the list already, so 99 more fit: message 99 of area 4 takes the last place,
  // and 100 to 119 are dropped without disturbing what is there.
  for (int i = 1; i < 120; ++i) MarkMessage(4, i);
  EXPECT_EQ(MarkedMsgCount, 100);
  EXPECT_TRUE(IsMessageMarked(4, 99));
  EXPECT_FALSE(IsMessageMarked(4, 100));
}

TEST_F(MessageAreaTest, QuotePrefixesTakeTheAuthorsInitials) {
  config_.QuoteString = " @#> ";
  // "@" becomes the initials in capitals and "#" the same in small letters; the rest of the string
  // is kept as it is.
  EXPECT_EQ(MakeQuotePrefix("Bob Reader"), " BRbr> ");
  AddArea({.number = 1, .name = "Local"});
  ShortString s;
  GetAreaAddress(1, s);
  EXPECT_EQ(s, "2:999/1.0");
  EXPECT_EQ(FirstNetmailArea(), 0);
  AddArea({.number = 9, .name = "Net", .kind = 1});
  // The area is the second record but has number 9, so the result is the area's number and not its
  // place in the file. 0 means there is no netmail area.
  EXPECT_EQ(FirstNetmailArea(), 9);
}

}  // namespace
}  // namespace korvix::test
