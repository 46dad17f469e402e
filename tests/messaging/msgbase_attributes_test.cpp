// The thirteen message attributes in both formats: the Set operation, the
// bit it leaves on disk and the Is operation on the message read back.
#include <gtest/gtest.h>

#include <string>

#include "messaging/hudson_records.h"
#include "messaging/jam_records.h"
#include "tests/messaging/msgbase_fixture.h"

namespace korvix::test {
namespace {

// Each case posts one message to a fresh base, sets one attribute, and checks it in three places:
// in memory, as a bit in the raw header file, and in the header read back. AllCases builds the
// table, pairing every attribute with both formats, and the suite at the end runs AttributeTest
// over it. The order matters: the message is written before the file is examined, and the header
// is read again before the last checks.
struct AttrCase {
  const char* name;
  MsgAttribute attr;
  uint32_t jamBit;     // 0: JAM keeps no such bit
  bool hudsonNetAttr;  // the bit is in NetAttr (else MsgAttr)
  uint8_t hudsonBit;
  bool jam;
};
void PrintTo(const AttrCase& c, std::ostream* os) { *os << (c.jam ? "Jam" : "Hudson") << c.name; }

class AttributeTest : public MsgBaseTest, public ::testing::WithParamInterface<AttrCase> {};

TEST_P(AttributeTest, SetStoresTheBitAndIsReadsIt) {
  const AttrCase& c = GetParam();
  MessageBase& b = Open(c.jam ? JamId() : HudsonId(1));
  b.StartNewMessage();
  // Netmail goes through the mail type as well as SetAttribute; the other cases post as Local.
  b.SetMailType(c.attr == MsgAttribute::Netmail ? MailType::Netmail : MailType::Local);
  b.WriteLine("text");
  // Deleted is left out here because it is applied to a stored message, through DeleteMessage
  // below.
  if (c.attr != MsgAttribute::Deleted) {
    b.SetAttribute(c.attr, true);
    EXPECT_EQ(b.HasAttribute(c.attr), c.jam ? c.jamBit != 0 : true);
  }
  ASSERT_EQ(b.WriteMessage(), 0);
  b.SeekFirst(1);
  ASSERT_TRUE(b.SeekSucceeded());
  b.ReadHeader();
  if (c.attr == MsgAttribute::Deleted) b.DeleteMessage();

  bool onDisk;
  if (c.jam) {
    std::string jhr = Bytes("jam/area.jhr");
    // The first message header follows the 1024-byte JAM file header, and its attribute field is
    // at offset 52. Comparing with the whole mask demands every bit of it.
    onDisk = c.jamBit != 0 && (Le32(jhr, 1024 + 52) & c.jamBit) == c.jamBit;
    EXPECT_EQ(onDisk, c.jamBit != 0);
  } else {
    std::string hdr = Bytes("hudson/msghdr.bbs");
    onDisk = (static_cast<uint8_t>(hdr[c.hudsonNetAttr ? 25 : 24]) & c.hudsonBit) != 0;
    EXPECT_TRUE(onDisk);
  }
  // The only message is at position 1 in JAM but 0 in Hudson.
  b.SetPosition(c.jam ? 1 : 0);
  b.ReadHeader();
  EXPECT_EQ(b.HasAttribute(c.attr), c.jam ? c.jamBit != 0 : true);
  if (c.attr != MsgAttribute::Deleted) {
    // Clearing is checked in memory only; no header is rewritten afterwards.
    b.SetAttribute(c.attr, false);
    EXPECT_FALSE(b.HasAttribute(c.attr));
  }
}

std::vector<AttrCase> AllCases() {
  struct Row {
    const char* name;
    MsgAttribute a;
    uint32_t jam;
    bool net;
    uint8_t bit;
  };
  const Row rows[] = {
      {"Local", MsgAttribute::Local, kJamLocal, false, kHudMsgLocal},
      {"Received", MsgAttribute::Received, kJamRead, false, kHudMsgReceived},
      {"Private", MsgAttribute::Private, kJamPrivate, false, kHudMsgPrivate},
      {"Crash", MsgAttribute::Crash, kJamCrash, true, kHudNetCrash},
      {"KillSent", MsgAttribute::KillSent, kJamKillSent, true, kHudNetKillSent},
      {"Sent", MsgAttribute::Sent, kJamSent, true, kHudNetSent},
      {"FileAttach", MsgAttribute::FileAttach, kJamFileAttach, true, kHudNetFileAttach},
      {"ReceiptRequest", MsgAttribute::ReceiptRequest, kJamReceiptReq, true, kHudNetReceiptReq},
      {"ConfirmRequest", MsgAttribute::ConfirmRequest, kJamConfirmReq, true, kHudNetConfirmReq},
      {"IsReceipt", MsgAttribute::IsReceipt, 0, true, kHudNetIsReceipt},
      {"FileRequest", MsgAttribute::FileRequest, kJamFileRequest, true, kHudNetFileRequest},
      {"Deleted", MsgAttribute::Deleted, kJamDeleted, false, kHudMsgDeleted},
      {"Netmail", MsgAttribute::Netmail, kJamTypeNet, false, kHudMsgNetmail},
  };
  std::vector<AttrCase> v;
  // The 13 rows give 26 cases, JAM first; each keeps both formats' bits and the jam flag picks
  // which apply.
  for (bool jam : {true, false})
    for (const Row& r : rows) v.push_back({r.name, r.a, r.jam, r.net, r.bit, jam});
  return v;
}

INSTANTIATE_TEST_SUITE_P(BothFormats, AttributeTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<AttrCase>& i) {
                           // The prefix keeps names unique, as in JamCrash and HudsonCrash.
                           return std::string(i.param.jam ? "Jam" : "Hudson") + i.param.name;
                         });

}  // namespace
}  // namespace korvix::test
