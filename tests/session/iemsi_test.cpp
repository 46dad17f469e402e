/*
 * Checks the IEMSI logon in two layers: first building, receiving and parsing packets on their
 * own, then ReceiveEmsiIci and SendEmsiIrq over a test line. Both layers draw on the packets in
 * iemsi_packets.inc, which is included several times, with a different macro choosing the section
 * each time. The receiver starts after the seven characters "**EMSI_", so FeedPacket and After7
 * both leave them out.
 */
#include "session/iemsi.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/syslog.h"
#include "tests/terminal/caller_fixture.h"

namespace korvix {
namespace {

// The length is given apart from the packet, so a zero byte inside one would not cut it short. The
// value in refusals is compared only for refused rows, and declared, the size of the data, only
// for accepted ones.
struct IciRow {
  const char* name;
  const char* packet;
  int length;
  int status;  // 1 accepted, 2 refused
  int refusals;
  int declared;
};

const IciRow kIciRows[] = {
#define KORVIX_ICI_ROWS
#include "tests/session/iemsi_packets.inc"
#undef KORVIX_ICI_ROWS
};

struct ControlCrc {
  const char* type;
  uint16_t crc;
};
const ControlCrc kControlCrcs[] = {
#define KORVIX_CONTROL_CRCS
#include "tests/session/iemsi_packets.inc"
#undef KORVIX_CONTROL_CRCS
};

// Feeds a packet from after "**EMSI_" a byte at a time; a packet that
// stops short times out.
EmsiIciReceiver::Status FeedPacket(EmsiIciReceiver& rx, const std::string& packet) {
  // Feeding stops at the first verdict, even if bytes remain. Only a packet that runs out while
  // the receiver still wants more reaches TimedOut.
  rx.Reset();
  for (size_t i = 7; i < packet.size(); ++i) {
    if (rx.Feed(static_cast<uint8_t>(packet[i])) != EmsiIciReceiver::Status::NeedMore) return rx.status();
  }
  return rx.TimedOut();
}

TEST(EmsiPackets, ControlPacketsCarryTheStandardChecksums) {
  EXPECT_EQ(EmsiIrqPacket(), "**EMSI_IRQ8E08\r");
  EXPECT_EQ(EmsiNakPacket(), "**EMSI_NAKEEC3\r");
  EXPECT_EQ(EmsiControlPacket("ACK"), "**EMSI_ACKA490\r");
  for (const auto& c : kControlCrcs) {
    // The checksum covers "EMSI_" and the type, without the two asterisks in front.
    EXPECT_EQ(EmsiCrc16(std::string("EMSI_") + c.type), c.crc) << c.type;
  }
}

TEST(EmsiPackets, IciPacketsAreCheckedAgainstAnIndependentEncoder) {
  for (const auto& row : kIciRows) {
    SCOPED_TRACE(row.name);
    EmsiIciReceiver rx;
    auto st = FeedPacket(rx, std::string(row.packet, static_cast<size_t>(row.length)));
    if (row.status == 1) {
      ASSERT_EQ(st, EmsiIciReceiver::Status::Accepted);
      EXPECT_EQ(rx.Data().size(), static_cast<size_t>(row.declared));
    } else {
      ASSERT_EQ(st, EmsiIciReceiver::Status::Refused);
      EXPECT_EQ(rx.RefusalCount(), row.refusals);
      // A refused packet must leave no data behind that a caller could parse by mistake.
      EXPECT_TRUE(rx.Data().empty());
    }
  }
}

TEST(EmsiPackets, FieldsOfAnAcceptedPacket) {
  // Looks a row up by name, receives it and parses its data; a name not in the table gives an
  // empty record. EXPECT is used because ASSERT returns without a value and cannot stand in a
  // function that returns one.
  auto parse = [](const char* rowName) {
    EmsiUserRecord rec;
    for (const auto& row : kIciRows) {
      if (std::string(row.name) != rowName) continue;
      EmsiIciReceiver rx;
      EXPECT_EQ(FeedPacket(rx, std::string(row.packet, static_cast<size_t>(row.length))),
                EmsiIciReceiver::Status::Accepted);
      ParseEmsiIci(rx.Data(), rec);
    }
    return rec;
  };
  EmsiUserRecord plain = parse("plain");
  EXPECT_EQ(plain.Fields[kEmsiName], "Jan de Vries");
  EXPECT_EQ(plain.Fields[kEmsiPassword], "SECRET");
  EXPECT_EQ(plain.Fields[kEmsiTerminal], "ANSI,AVT0,VT100");
  EXPECT_EQ(plain.Fields[kEmsiSoftware], "TermProg,1.2,Linux");
  EXPECT_EQ(plain.Fields[kEmsiXlatTable], "");

  // Escapes undone; a control character and DEL taken out; only four
  // fields sent, the rest empty.
  EmsiUserRecord esc = parse("escapes, four fields");
  EXPECT_EQ(esc.Fields[0], "A}B");
  EXPECT_EQ(esc.Fields[1], "C\\D");
  EXPECT_EQ(esc.Fields[2], "\xe9t\xe9");
  EXPECT_EQ(esc.Fields[3], "bellxy");
  for (int i = 4; i < kEmsiFieldCount; ++i) EXPECT_TRUE(esc.Fields[i].empty()) << i;

  // "}}" and "\7D" both give a brace; up to six characters before a field
  // are skipped, more leave the field empty.
  EmsiUserRecord raw = parse("raw braces and gaps");
  EXPECT_EQ(raw.Fields[0], "Name}brace");
  EXPECT_EQ(raw.Fields[1], "back}slash");
  EXPECT_EQ(raw.Fields[2], "moved");
  EXPECT_EQ(raw.Fields[3], "");
}

TEST(EmsiPackets, LongFieldIsCutAndTheNextStillFound) {
  // Of the 300 characters 255 are kept. The other 45 must still be read past up to the closing
  // brace, or the second field would not be found.
  std::string data = "{" + std::string(300, 'A') + "}{B}";
  EmsiUserRecord rec;
  ParseEmsiIci(data, rec);
  EXPECT_EQ(rec.Fields[0].size(), 255u);
  EXPECT_EQ(rec.Fields[1], "B");
}

TEST(EmsiPackets, IsiPacketByteForByte) {
  // The include supplies the arguments of the string's constructor, so the section has to be a
  // valid argument list.
  const std::string expected(
#define KORVIX_ISI_PACKET
#include "tests/session/iemsi_packets.inc"
#undef KORVIX_ISI_PACKET
  );
  EmsiSystemInfo info;
  info.Program = "Korvix/GUI 0.07";
  info.SystemName = "The Board";
  // The closing brace in the location is also the character that ends a field, so it cannot go
  // into the packet as it stands.
  info.Location = "Loc}x";
  info.SysopName = "The Sysop";
  info.UnixTime = 0x5F5E1000;
  info.Notice = "Notice";
  EXPECT_EQ(EmsiIsiPacket(BuildEmsiIsi(info)), expected);
}

// ---- Over the channel ----

class EmsiSession : public test::CallerFixture {
 protected:
  void SetUp() override {
    CallerFixture::SetUp();
    config_.SystemName = "The Board";
    config_.SysopName = "The Sysop";
    // Emsi_User is a global that an accepted packet sets. Clearing it before and after keeps one
    // test's caller out of the next.
    Emsi_User = nullptr;
  }
  void TearDown() override {
    Emsi_User = nullptr;
    CallerFixture::TearDown();
  }
  // Returns a reference, so a name that is in no row gives the first row; names must match the
  // table exactly.
  const IciRow& Row(const char* name) {
    for (const auto& row : kIciRows)
      if (std::string(row.name) == name) return row;
    return kIciRows[0];
  }
  std::string After7(const IciRow& row) { return std::string(row.packet + 7, static_cast<size_t>(row.length - 7)); }
};

// One accepted packet must do three things: send an ISI that ends in a carriage return, fill the
// session's exitinfo fields and leave the parsed record in Emsi_User.
TEST_F(EmsiSession, AcceptedPacketAnswersIsiAndFillsTheSession) {
  com_.Feed(After7(Row("plain")));
  // Keys the sysop types meanwhile go nowhere.
  console_->Type("Q");
  ASSERT_TRUE(ReceiveEmsiIci());
  FlushOutBlock();
  // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(com_.sent.rfind("**EMSI_ISI", 0), 0u) << com_.sent;
  EXPECT_EQ(com_.sent.back(), '\r');
  EXPECT_TRUE(info_.IemsiSession.get());
  EXPECT_EQ(info_.UserInfo.Name.get(), "Jan de Vries");
  EXPECT_EQ(info_.IemsiTerminal.get(), "ANSI,AVT0,VT100");
  EXPECT_EQ(info_.IemsiRequests.get(), "NEWS,MORE,CLR");
  ASSERT_NE(Emsi_User, nullptr);
  EXPECT_EQ(Emsi_User->Fields[kEmsiPassword], "SECRET");
}

TEST_F(EmsiSession, RefusalsOnTheLine) {
  struct Case {
    const char* row;
    size_t cut;  // bytes left off the end (0: whole packet)
    int naks;
  } cases[] = {
      {"one byte changed", 0, 1},
      {"zero length", 0, 2},
      {"declared 4075", 0, 2},
      {"plain", 40, 1},   // the caller stops inside the data
      {"plain", 157, 2},  // ... inside the header
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " cut " + std::to_string(c.cut));
    com_.Reset();
    // Cleared together with the line, so that no row starts with input left over from the one
    // before.
    SessionState.KeyCount = 0;
    std::string bytes = After7(Row(c.row));
    // The cut must not be larger than the packet, as the unsigned subtraction would wrap round.
    com_.Feed(bytes.substr(0, bytes.size() - c.cut));
    EXPECT_FALSE(ReceiveEmsiIci());
    std::string naks;
    for (int i = 0; i < c.naks; ++i) naks += "**EMSI_NAKEEC3\r";
    // Comparing all that was sent also proves that no ISI went out after the refusals.
    EXPECT_EQ(com_.sent, naks);
    EXPECT_FALSE(info_.IemsiSession.get());
  }
}

// The fixture starts as a remote caller with IEMSI on. Mode 1 stops the request, and so does speed
// 0, a local session, even with the mode set back to 0.
TEST_F(EmsiSession, RequestOnlyToRemoteCallersWithIemsiOn) {
  SendEmsiIrq();
  EXPECT_EQ(com_.sent, "**EMSI_IRQ8E08\r");
  com_.Reset();
  config_.IemsiMode = 1;
  SendEmsiIrq();
  EXPECT_EQ(com_.sent, "");
  config_.IemsiMode = 0;
  info_.Speed = 0;
  SendEmsiIrq();
  EXPECT_EQ(com_.sent, "");
}

}  // namespace
}  // namespace korvix
