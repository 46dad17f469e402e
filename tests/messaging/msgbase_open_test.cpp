// Opening a base by area id, and the area routines on top: the ids of an
// area record, the counts and last-read number the top menu shows (through
// the hooks InstallMessageParts fills).
#include <gtest/gtest.h>

#include <string>

#include "foundation/config.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "messaging/mail_interface.h"
#include "messaging/message_parts.h"
#include "tests/messaging/msgbase_fixture.h"

namespace korvix::test {
namespace {

// Checks how an id's first letter selects the format, and which opening calls create files, then
// moves up to area records. OpenTest works on ids alone, while AreaTest adds the configuration and
// user records that the area routines reach through global pointers. The area tests post through a
// base, close it, and then ask for counts or the last-read number by area record or through the
// hooks.
class OpenTest : public MsgBaseTest {};

TEST_F(OpenTest, OnlyOpenOrCreateMakesAMissingJamBase) {
  MsgBasePtr b;
  EXPECT_FALSE(OpenMsgBase(b, JamId()));
  EXPECT_FALSE(b);
  EXPECT_FALSE(dir_.exists("jam/area.jhr"));
  // The format letter may be lower case; substr(1) drops the capital J and keeps the path.
  EXPECT_TRUE(OpenOrCreateMsgBase(b, "j" + JamId().substr(1)));
  for (const char* f : {"jam/area.jhr", "jam/area.jdt", "jam/area.jdx", "jam/area.jlr"}) EXPECT_TRUE(dir_.exists(f));
  EXPECT_TRUE(CloseMsgBase(b));
  EXPECT_FALSE(b);
  // Closing empties the pointer, so a second close has nothing to do and returns false.
  EXPECT_FALSE(CloseMsgBase(b));
  EXPECT_TRUE(OpenMsgBase(b, JamId()));
}

TEST_F(OpenTest, HudsonMakesItsFilesEitherWay) {
  MsgBasePtr b;
  // substr(4) removes the letter and the three board digits, leaving the directory.
  EXPECT_TRUE(OpenMsgBase(b, "h001" + HudsonId().substr(4)));
  EXPECT_EQ(b->GetBoard(), 0);  // no header read yet
  EXPECT_TRUE(dir_.exists("hudson/msginfo.bbs"));
  EXPECT_TRUE(CloseMsgBase(b));
  EXPECT_TRUE(OpenOrCreateMsgBase(b, HudsonId(200)));
}

TEST_F(OpenTest, OtherLettersMakeNothing) {
  MsgBasePtr b;
  for (const char* id : {"X/tmp/a", "", "Squish"}) {
    EXPECT_FALSE(MakeMsgBaseObject(b, id)) << id;
    EXPECT_FALSE(OpenOrCreateMsgBase(b, id)) << id;
    EXPECT_FALSE(b);
  }
}

class AreaTest : public MsgBaseTest {
 protected:
  // The globals point into this fixture's own records, so TearDown must clear them before the
  // records go.
  void SetUp() override {
    MsgBaseTest::SetUp();
    ZeroRecord(config_);
    config_.MsgBasePath = (dir_.path() + "/hudson/").c_str();
    RaConfig = &config_;
    ZeroRecord(info_);
    info_.UserInfo.Name = "Jane Caller";
    info_.UserRecNo = 2;
    Exitinfo = &info_;
  }
  void TearDown() override {
    RaConfig = nullptr;
    Exitinfo = nullptr;
    ResetHooks();
    MsgBaseTest::TearDown();
  }
  // Bit 0x80 of AreaAttr makes the area JAM; without it the JamBase path set here is ignored.
  MessageRecord Area(uint16_t nr, bool jam) {
    MessageRecord a;
    ZeroRecord(a);
    a.AreaNum = nr;
    a.AreaName = "Area";
    if (jam) a.AreaAttr = 0x80;
    a.JamBase = (dir_.path() + "/jam/area").c_str();
    return a;
  }
  ConfigRecord config_;
  ExitinfoRecord info_;
};

TEST_F(AreaTest, AreaIdsOfBothKinds) {
  ShortString id;
  MakeMsgAreaId(7, "C:\\MSG\\JAM\\LOCAL", 0x80, id);
  EXPECT_EQ(id, "JC:\\MSG\\JAM\\LOCAL");
  // Without 0x80 the id is built from the area number padded to three digits, 7 giving 007, and
  // MsgBasePath.
  MakeMsgAreaId(7, "C:\\MSG\\JAM\\LOCAL", 0x01, id);
  EXPECT_EQ(id, "H007" + dir_.path() + "/hudson/");
}

TEST_F(AreaTest, CountsSkipDeletedMessagesAtBothEnds) {
  for (bool jam : {true, false}) {
    MessageRecord area = Area(3, jam);
    MsgBasePtr b;
    ASSERT_TRUE(OpenOrCreateMsgBase(b, MsgAreaIdOf(area)));
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Post(*b), 0);
    // Deleting 1 and 5 of the five posts leaves 2, 3 and 4, hence count 3, low 2 and high 4.
    for (int n : {1, 5}) {
      b->SeekFirst(n);
      b->ReadHeader();
      b->DeleteMessage();
    }
    CloseMsgBase(b);
    int32_t count = -1, low = -1, high = -1;
    GetMsgAreaCounts(area, count, low, high);
    EXPECT_EQ(count, 3) << jam;
    EXPECT_EQ(low, 2) << jam;
    EXPECT_EQ(high, 4) << jam;
    // Area number 0 gives zeros, replacing the 3, 2 and 4 left from the call above.
    GetMsgAreaCounts(Area(0, jam), count, low, high);
    EXPECT_EQ(count + low + high, 0);
  }
}

TEST_F(AreaTest, HooksShowTheCurrentAreaAndJamLastRead) {
  MessageRecord jam = Area(3, true), hudson = Area(1, false);
  MsgBasePtr b;
  ASSERT_TRUE(OpenOrCreateMsgBase(b, MsgAreaIdOf(jam)));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Post(*b), 0);
  // The record number matches UserRecNo, and the CRC is taken of the user's name in lower case.
  b->SetLastRead(2, 2, JamNameCrc("jane caller"));
  CloseMsgBase(b);
  InstallMessageParts();
  // The hooks take no area argument, so the current area is passed through this pointer and
  // MsgArea.
  CurMessageRecord = &jam;
  info_.UserInfo.MsgArea = 3;
  int32_t count = 0, low = 0, high = 0, last = 0;
  Hooks.MsgAreaCounts(count, low, high);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 3);
  EXPECT_TRUE(Hooks.LastReadMsg(last));
  EXPECT_EQ(last, 2);
  CurMessageRecord = &hudson;
  info_.UserInfo.MsgArea = 1;
  EXPECT_FALSE(Hooks.LastReadMsg(last));  // the user record's pointer applies
  Hooks.MsgAreaCounts(count, low, high);
  EXPECT_EQ(count, 0);
  // The pointer refers to a local record and TearDown does not reset it, so it is cleared here.
  CurMessageRecord = nullptr;
}

}  // namespace
}  // namespace korvix::test
