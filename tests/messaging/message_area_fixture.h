// A caller in a call with message areas, for the tests of posting, reading,
// the walkers, the mail check and area selection: the caller's session of
// tests/session with the English prompts, messages.ra written from the
// areas a test adds, and their bases (JAM or boards of one Hudson base) in
// the scratch directory.  Messages are posted through the base directly,
// so what the routines under test write is checked against a writer of
// their own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/datafiles.h"
#include "foundation/exitinfo.h"
#include "foundation/language.h"
#include "foundation/userfile.h"
#include "messaging/jam_base.h"
#include "messaging/mail_interface.h"
#include "messaging/msgbase_open.h"
#include "tests/session/caller_session_fixture.h"

namespace korvix::test {

struct AreaSpec {
  uint16_t number = 1;
  const char* name = "Local";
  uint8_t kind = 0;  // 0 local, 1 netmail, 2 echomail
  bool jam = true;
  uint8_t attr = 0;   // AreaAttr besides the JAM bit
  uint8_t kinds = 0;  // MsgKinds: 3 read-only, 4 no replies
  uint16_t readSecurity = 10;
  uint16_t sysopSecurity = 255;
  uint16_t group = 1;
};

struct MsgSpec {
  std::string from = "Sam Sysop";
  std::string to = "All";
  std::string subject = "Hello";
  std::string text = "Line one\rLine two\r";
  std::vector<std::string> kludges = {};  // control lines, without the ^A
  bool isPrivate = false;
  bool received = false;
  bool sent = false;
  bool fileAttach = false;
  bool receiptRequest = false;
  int32_t replyTo = 0, firstReply = 0, nextReply = 0;
  NetAddress orig{2, 999, 1, 0};
};

class MessageAreaTest : public CallerSession {
 protected:
  void SetUp() override {
    CallerSession::SetUp();
    JamExportDir.clear();
    MarkedMsgCount = 0;
    OpenEnglish();
    std::filesystem::create_directories(dir_.file("msg"));
    MessagesFileName = dir_.file("messages.ra").c_str();
    MGroupsFileName = dir_.file("mgroups.ra").c_str();
    FGroupsFileName = dir_.file("fgroups.ra").c_str();
    FilesFileName = dir_.file("files.ra").c_str();
    config_.Address[0].Zone = 2;
    config_.Address[0].Net = 999;
    config_.Address[0].Node = 1;
    config_.OriginLine = "Starter BBS";
    config_.QuoteString = " @> ";
    info_.UserRecNo = 0;
    info_.UserInfo.MsgGroup = 1;
    info_.UserInfo.DateFormat = 2;  // MM-DD-YY
  }
  void TearDown() override {
    JamExportDir.clear();
    CallerSession::TearDown();
  }

  // Adds an area to messages.ra (record n is the n-th area added).
  MessageRecord& AddArea(const AreaSpec& a) {
    MessageRecord r;
    ZeroRecord(r);
    r.AreaNum = a.number;
    r.AreaName = a.name;
    r.MsgKind = a.kind;
    r.MsgKinds = a.kinds;
    r.AreaAttr = static_cast<uint8_t>(a.attr | (a.jam ? 0x80 : 0));
    r.ReadSecurity = a.readSecurity;
    r.WriteSecurity = 10;
    r.SysopSecurity = a.sysopSecurity;
    r.Groups[0] = a.group;
    if (a.jam) r.JamBase = (dir_.path() + "/jam/area" + std::to_string(a.number)).c_str();
    areas_.push_back(r);
    WriteAreas();
    return areas_.back();
  }
  // messages.ra and its index (word n - 1: the record of area n).
  void WriteAreas() {
    dir_.write("messages.ra",
               std::string(reinterpret_cast<const char*>(areas_.data()), areas_.size() * sizeof(MessageRecord)));
    std::vector<LE16> index;
    for (size_t i = 0; i < areas_.size(); ++i) {
      const uint16_t n = areas_[i].AreaNum.get();
      if (n == 0) continue;
      if (index.size() < n) index.resize(n);
      index[n - 1] = static_cast<uint16_t>(i + 1);
    }
    dir_.write("messages.rdx", std::string(reinterpret_cast<const char*>(index.data()), index.size() * 2));
  }
  const MessageRecord& Area(uint16_t number) const {
    for (const MessageRecord& r : areas_)
      if (r.AreaNum.get() == number) return r;
    return areas_.front();
  }
  uint16_t RecNo(uint16_t number) const {
    for (size_t i = 0; i < areas_.size(); ++i)
      if (areas_[i].AreaNum.get() == number) return static_cast<uint16_t>(i + 1);
    return 0;
  }

  MsgBasePtr OpenArea(uint16_t number) {
    MsgBasePtr b;
    EXPECT_TRUE(OpenOrCreateMsgBase(b, MsgAreaIdOf(Area(number)))) << number;
    return b;
  }

  // Posts through the base; the new message's number.
  int32_t Post(uint16_t area, const MsgSpec& m = {}) {
    MsgBasePtr b = OpenArea(area);
    if (!b) return 0;
    const MessageRecord& r = Area(area);
    b->SetMailType(r.MsgKind == 1 ? MailType::Netmail : r.MsgKind == 2 ? MailType::Echomail : MailType::Local);
    b->StartNewMessage();
    b->SetOrigAddress(m.orig);
    b->SetFrom(m.from);
    b->SetTo(m.to);
    b->SetSubject(m.subject);
    b->SetDate("03-05-24");
    b->SetTime("19:05");
    b->SetPrivate(m.isPrivate);
    b->SetReceived(m.received);
    b->SetSent(m.sent);
    b->SetFileAttach(m.fileAttach);
    b->SetReceiptRequest(m.receiptRequest);
    b->SetNetmail(r.MsgKind == 1);
    b->SetReplyTo(m.replyTo);
    b->SetFirstReply(m.firstReply);
    b->SetNextReply(m.nextReply);
    for (const std::string& k : m.kludges) b->WriteKludgeLine("\x01" + k);
    for (char c : m.text) b->WriteChar(static_cast<uint8_t>(c));
    EXPECT_EQ(b->WriteMessage(), 0);
    int32_t n = b->GetNumber();
    CloseMsgBase(b);
    return n;
  }

  // Deletes message N of the area.
  void Delete(uint16_t area, int32_t n) {
    MsgBasePtr b = OpenArea(area);
    b->SeekFirst(n);
    ASSERT_TRUE(b->SeekSucceeded());
    b->ReadHeader();
    ASSERT_EQ(b->GetNumber(), n);
    b->DeleteMessage();
    CloseMsgBase(b);
  }

  // Reads message N's header into the returned base (nullptr when it is
  // gone).
  MsgBasePtr Header(uint16_t area, int32_t n) {
    MsgBasePtr b = OpenArea(area);
    b->SeekFirst(n);
    if (!b->SeekSucceeded()) return nullptr;
    b->ReadHeader();
    if (b->GetNumber() != n) return nullptr;
    return b;
  }

  // The text of message N, line by line (control lines too), each ended
  // by "|".
  std::string Text(uint16_t area, int32_t n) {
    MsgBasePtr b = Header(area, n);
    if (!b) return "<gone>";
    b->RewindText();
    std::string out;
    ShortString line;
    while (!b->EndOfText()) {
      b->ReadLine(255, line);
      out += line.str() + "|";
    }
    return out;
  }

  // The numbers of the messages left in an area.
  std::vector<int32_t> Numbers(uint16_t area) {
    std::vector<int32_t> out;
    MsgBasePtr b = OpenArea(area);
    for (b->SeekFirst(1); b->SeekSucceeded(); b->SeekNext()) {
      b->ReadHeader();
      out.push_back(b->GetNumber());
    }
    return out;
  }

  // Keys the caller types one by one once the node waits for them (50 ms
  // apart on the clock, which moves only while the node waits): a key
  // typed ahead would be taken by the text it interrupts.
  void TypeLater(const std::string& keys) {
    uint64_t at = clock_->MonotonicMs();
    for (char k : keys) com_.Feed(std::string(1, k), at += 50);
  }

  // The caller as the user file's record 0.
  void WriteCallerRecord() { WriteUser(0, info_.UserInfo); }

  std::vector<MessageRecord> areas_;
};

}  // namespace korvix::test
