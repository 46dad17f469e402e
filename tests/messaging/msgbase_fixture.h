// Message bases in a scratch directory for the message-base tests: a fixed
// clock, an open base of either format, a post in one call and the raw
// bytes of a file.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/fileobj.h"
#include "messaging/hudson_base.h"
#include "messaging/jam_base.h"
#include "messaging/msgbase_open.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace korvix::test {

struct PostSpec {
  const char* from = "Jane Caller";
  const char* to = "All";
  const char* subject = "Hello";
  const char* text = "First line\rSecond line\r";
  MailType type = MailType::Local;
};

class MsgBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClock(&clock_);
    JamExportDir.clear();
  }
  void TearDown() override {
    base_.reset();
    SetClock(nullptr);
    JamExportDir.clear();
  }

  std::string JamId(const std::string& name = "area") const { return "J" + dir_.path() + "/jam/" + name; }
  std::string HudsonId(int board = 1) const {
    char b[4];
    std::snprintf(b, sizeof b, "%03d", board);
    return "H" + std::string(b) + dir_.path() + "/hudson/";
  }

  // Opens (creating) the base of an id into base_.
  MessageBase& Open(const std::string& id) {
    EXPECT_TRUE(OpenOrCreateMsgBase(base_, id)) << id;
    return *base_;
  }

  // Posts through an open base; returns WriteMessage's result.
  static uint16_t Post(MessageBase& b, const PostSpec& p = {}) {
    b.StartNewMessage();
    b.SetMailType(p.type);
    b.SetFrom(p.from);
    b.SetTo(p.to);
    b.SetSubject(p.subject);
    b.WriteText(p.text);
    return b.WriteMessage();
  }

  // The text of the current message, line by line, each line ended by "|".
  static std::string ReadAll(MessageBase& b, uint16_t max = 79) {
    std::string out;
    b.ReadHeader();
    b.RewindText();
    ShortString line;
    while (!b.EndOfText()) {
      b.ReadLine(max, line);
      out += line.str() + (b.LineWasWrapped() ? "~" : "|");
    }
    return out;
  }

  std::string Bytes(const std::string& rel) const { return dir_.read(rel); }

  // With another node's lock on one byte of lockFile, every write of b
  // (a post, a rewritten header, a deletion of message 1) gives 5 and no
  // file changes.  The lock goes at the return.
  void ExpectWritesLockedOut(MessageBase& b, const std::string& lockFile, uint32_t offset,
                             const std::vector<std::string>& files) {
    tFileObj holder;
    holder.Assign(dir_.file(lockFile).c_str());
    holder.FileMode = kModeReadWriteDenyNone;
    ASSERT_TRUE(holder.Open(1));
    ASSERT_EQ(LockBytes(holder.Handle, offset, 1), 0);
    std::vector<std::string> before, after;
    for (const std::string& f : files) before.push_back(Bytes(f));
    EXPECT_EQ(Post(b), 5);
    b.SeekFirst(1);
    b.ReadHeader();
    b.SetReceived(true);
    b.RewriteHeader();
    b.DeleteMessage();
    EXPECT_EQ(b.LastError(), 5);
    for (const std::string& f : files) after.push_back(Bytes(f));
    EXPECT_EQ(after, before);
  }

  static uint32_t Le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
  }
  static uint16_t Le16(const std::string& s, size_t at) {
    uint16_t v = 0;
    std::memcpy(&v, s.data() + at, 2);
    return v;
  }

  FakeClock clock_{2024, 3, 5, 9, 5, 30};
  TempDir dir_;
  MsgBasePtr base_;
};

}  // namespace korvix::test
