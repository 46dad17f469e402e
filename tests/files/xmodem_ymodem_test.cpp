// Xmodem and Ymodem against scripted far ends on the fake line
// (time on the fake clock): the block formats and checks, the handshakes,
// the error rules, block 0, and the streaming G modes lrzsz cannot play.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "files/protocols/xmodem.h"
#include "files/protocols/ymodem.h"
#include "foundation/crc.h"
#include "tests/files/transfer_fixture.h"
#include "tests/files/xmodem_far_end.h"

namespace korvix {
namespace {

using test::Block;
using test::Crc16;
using test::CurrentDir;
using test::EveryByte;
using test::FakeLine;
using test::ScriptedLine;
using test::SenderPeer;
using test::TempDir;
using namespace xm;

// A receiver at the far end: asks with its handshake byte, answers every
// block (reply picks the answer, 0 for none) and every EOT.
struct ReceiverPeer {
  // Picks the kind of check as well as the opening request: NAK asks for checksum blocks, the
  // other values for CRC blocks, and CheckLen has to agree with it.
  uint8_t handshake = CrcReq;
  // n counts the blocks received so far from 1, with repeats, because the block is stored before
  // reply is asked. Left unset, blocks get ACK, or nothing at all under GReq.
  std::function<uint8_t(size_t n, const std::string& block)> reply;
  // n is the number of EOTs seen so far, from 1. Left unset, an EOT gets ACK.
  std::function<uint8_t(int n)> eotReply;
  // After block 0 of a Ymodem batch it asks again for the contents.
  bool ymodem = false;

  // Whole blocks as they came over the wire, with header and check bytes, and with a refused block
  // once for each try.
  std::vector<std::string> blocks;
  int eots = 0;
  int cans = 0;
  // Index in the line's sent bytes of the first one not yet read. It starts at 0, so a test that
  // uses the line again has to clear sent before it takes a new peer.
  size_t pos = 0;
  bool asked = false;

  size_t CheckLen() const { return handshake == NAK ? 1 : 2; }
  // Runs whenever the node waits for input. It picks up at pos, answers whatever has come in whole
  // since the last wait, and returns so that the node can go on.
  void operator()(FakeLine& c) {
    // The handshake goes out once, before anything is read, since a sender holds its first block
    // back until it is asked.
    if (!asked) {
      asked = true;
      c.Feed(std::string(1, static_cast<char>(handshake)));
    }
    while (pos < c.sent.size()) {
      auto b = static_cast<uint8_t>(c.sent[pos]);
      if (b == SOH || b == STX) {
        // Start byte, number and complement make the 3. A 128-byte block with CRC is 128 + 3 + 2 =
        // 133 bytes, a 1K block with CRC is 1029.
        size_t len = (b == SOH ? 128 : 1024) + 3 + CheckLen();
        // Half a block stays unread: pos still points at its start byte, and the next wait tries
        // again with more bytes there.
        if (c.sent.size() - pos < len) return;
        blocks.push_back(c.sent.substr(pos, len));
        pos += len;
        uint8_t r = reply ? reply(blocks.size(), blocks.back()) : (handshake == GReq ? 0 : ACK);
        if (r) c.Feed(std::string(1, static_cast<char>(r)));
        // Number 0 with a name in its first data byte means a file was announced, so its contents
        // are asked for after the ACK. An empty block 0 has a zero there and ends the batch, so no
        // request follows it.
        if (ymodem && static_cast<uint8_t>(blocks.back()[1]) == 0 && static_cast<uint8_t>(blocks.back()[3]) != 0)
          c.Feed(std::string(1, static_cast<char>(handshake)));
      } else if (b == EOT) {
        ++pos;
        ++eots;
        c.Feed(std::string(1, static_cast<char>(eotReply ? eotReply(eots) : ACK)));
        // In a Ymodem batch the EOT ends one file only. The fresh handshake asks for the next
        // block 0, named or empty.
        if (ymodem) c.Feed(std::string(1, static_cast<char>(handshake)));
      } else {
        // Bytes outside a block are stepped over one at a time, so stray output cannot stall the
        // loop.
        if (b == CAN) ++cans;
        ++pos;
      }
    }
  }
};

class XmodemTest : public ::testing::Test {
 protected:
  // The test runs inside dir_, because Send looks its file up by bare name. The options are a
  // global and are put back to 0, so that no earlier test's choice leaks in.
  void SetUp() override {
    ASSERT_TRUE(here_.Enter(dir_.path()));
    dir_.write("up/.keep", "");
    DefaultProtocolOptions = 0;
  }
  // Leaves the directory while dir_ still exists; the members are destroyed only after this.
  void TearDown() override { here_.Leave(); }

  // Sends the file with the letter's protocol to the scripted receiver.
  std::unique_ptr<XmodemProtocol> Send(XmodemProtocol* p, const std::string& data, ReceiverPeer& peer,
                                       const std::string& name = "f.bin") {
    dir_.write(name, data);
    // Takes ownership of p at once, so the caller passes the raw pointer from Init and must not
    // delete it.
    std::unique_ptr<XmodemProtocol> x(p);
    x->SetHandshake(455, 3);
    x->SetBlockWait(182);
    x->SetSearchMask(ShortString(name));
    x->SetLogHook([this](AbstractProtocol&, uint8_t kind) { logs.push_back(kind); });
    line_.com.onWait = [&] { peer(line_.com); };
    x->Transmit();
    // The hook refers to the caller's peer, which may be gone before line_ is, so it must not
    // outlive the transfer.
    line_.com.onWait = nullptr;
    return x;
  }
  std::unique_ptr<XmodemProtocol> Receive(XmodemProtocol* p, SenderPeer& peer, const std::string& name = "got.bin") {
    std::unique_ptr<XmodemProtocol> x(p);
    x->SetHandshake(455, 3);
    x->SetBlockWait(182);
    x->SetDestDirectory(dir_.file("up"));
    x->SetPathname(name);
    x->SetLogHook([this](AbstractProtocol& a, uint8_t kind) {
      logs.push_back(kind);
      // A failed receive has its half file erased from here, so the tests that expect no GOT.BIN
      // after a failure depend on this call.
      if (kind == kLogReceiveFail) a.EraseCreatedFile();
    });
    line_.com.onWait = [&] { peer(line_.com); };
    x->Receive();
    line_.com.onWait = nullptr;
    return x;
  }
  // Takes the name as stored: the Xmodem and Ymodem tests look for upper case, so got.bin is read
  // back as GOT.BIN.
  std::string Up(const std::string& name) const { return dir_.read("up/" + name); }

  TempDir dir_;
  CurrentDir here_;
  ScriptedLine line_;
  // Log kinds in the order they came. Send and Receive add to it and do not clear it, so a test
  // with several rounds clears it itself.
  std::vector<uint8_t> logs;
};

TEST_F(XmodemTest, TheReceiversHandshakePicksCrcOrChecksumBlocks) {
  for (uint8_t hs : {CrcReq, NAK}) {
    SCOPED_TRACE(hs == CrcReq ? "C" : "NAK");
    line_.com.sent.clear();
    ReceiverPeer peer;
    peer.handshake = hs;
    // 300 bytes make blocks of 128, 128 and 44. Block pads the last one with 84 bytes of 0x1A,
    // just as the sender is expected to.
    std::string data = EveryByte(300, 2);
    auto x = Send(XmodemProtocol::Init(line_.port.get(), false, false), data, peer);
    ASSERT_EQ(peer.blocks.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(peer.blocks[i], Block(static_cast<uint8_t>(i + 1), data.substr(i * 128, 128), hs == CrcReq));
    EXPECT_EQ(peer.eots, 1);
    EXPECT_EQ(x->GetCheckType(), hs == CrcReq ? kCheckCrc16 : kCheckSum);
    EXPECT_EQ(logs.back(), kLogTransmitOk);
    logs.clear();
  }
}

TEST_F(XmodemTest, AThousandBytesIn1KBlocksIsOneBlockEndingIn24Times26) {
  ReceiverPeer peer;
  std::string data = EveryByte(1000, 3);
  Send(XmodemProtocol::Init(line_.port.get(), true, false), data, peer);
  ASSERT_EQ(peer.blocks.size(), 1u);
  EXPECT_EQ(peer.blocks[0][0], STX);
  EXPECT_EQ(peer.blocks[0].substr(3, 1000), data);
  // The data starts after 3 header bytes, so the padding starts at 3 + 1000 = 1003 and fills the
  // remaining 1024 - 1000 = 24 bytes.
  EXPECT_EQ(peer.blocks[0].substr(1003, 24), std::string(24, '\x1a'));
}

TEST_F(XmodemTest, A1KBlockThatFailsSixTimesGoesOnIn128ByteBlocks) {
  ReceiverPeer peer;
  // n counts tries, so the six NAKs all hit the first 1K block, and the seventh block is the first
  // to be taken.
  peer.reply = [](size_t n, const std::string&) { return n <= 6 ? NAK : ACK; };
  std::string data = EveryByte(1500, 4);
  Send(XmodemProtocol::Init(line_.port.get(), true, false), data, peer);
  ASSERT_GE(peer.blocks.size(), 7u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(peer.blocks[i][0], STX) << i;
  // Nothing was acknowledged yet, so the numbering still stands at 1 and the data starts over from
  // its first byte, now in 128-byte pieces.
  EXPECT_EQ(peer.blocks[6], Block(1, data.substr(0, 128)));
  // 1500 bytes need 12 blocks of 128. The last one starts at 11 * 128 = 1408 and holds 92 bytes
  // before its padding.
  EXPECT_EQ(peer.blocks.back(), Block(12, data.substr(1408)));
  EXPECT_EQ(logs.back(), kLogTransmitOk);
}

TEST_F(XmodemTest, TheFirstEotIsRefusedByTheXmodemReceiverAndTakenInGMode) {
  struct Case {
    const char* name;
    std::function<XmodemProtocol*(PortObject*)> make;
    std::vector<std::string> chunks;
    std::string answers;
  };
  // Exactly one full 1K block, so the stored file can be compared without padding.
  std::string data = EveryByte(1024, 5);
  std::string eot(1, EOT);
  const Case cases[] = {
      {"Xmodem", [](PortObject* p) { return XmodemProtocol::Init(p, false, false); }, {Block(1, data), eot, eot},
       std::string("C\x06\x15\x06")},
      // The G sender does not wait: its blocks and its EOT come at once.
      {"Xmodem-1K-G", [](PortObject* p) { return XmodemProtocol::Init(p, true, true); }, {Block(1, data) + eot},
       std::string("G\x06")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line_.com.sent.clear();
    logs.clear();
    // For Xmodem the bytes pair up as C for the block, ACK for the first EOT, NAK for the second,
    // and a last ACK that finds no chunk left.
    SenderPeer peer;
    peer.chunks = c.chunks;
    Receive(c.make(line_.port.get()), peer);
    EXPECT_EQ(line_.com.sent, c.answers);
    EXPECT_TRUE(Up("GOT.BIN") == data);
    EXPECT_EQ(logs.back(), kLogReceiveOk);
    // The next case stores under the same name and has to find it free.
    std::filesystem::remove(dir_.file("up/GOT.BIN"));
  }
}

TEST_F(XmodemTest, AWrongComplementCancelsAndTheHalfFileGoes) {
  SenderPeer peer;
  std::string bad = Block(1, "x");
  // The right complement of block 1 is 255 - 1 = 254, or 0xFE. One less breaks the pair while the
  // number and the CRC stay good.
  bad[2] = static_cast<char>(0xFD);
  peer.chunks = {bad};
  auto x = Receive(XmodemProtocol::Init(line_.port.get(), false, false), peer);
  EXPECT_NE(line_.com.sent.find(std::string("\x18\x18\x18\x08\x08\x08")), std::string::npos);
  EXPECT_EQ(AsyncStatus, 9904);
  EXPECT_EQ(logs.back(), kLogReceiveFail);
  EXPECT_FALSE(dir_.exists("up/GOT.BIN"));
}

TEST_F(XmodemTest, ADuplicateBlockIsAcknowledgedAndNotWrittenAgain) {
  SenderPeer peer;
  std::string a = EveryByte(128, 6), b = EveryByte(128, 7);
  // The second copy of block 1 gets its ACK like the first, which lets block 2 go. Of the two EOTs
  // the first is answered with NAK.
  peer.chunks = {Block(1, a), Block(1, a), Block(2, b), std::string(1, EOT), std::string(1, EOT)};
  Receive(XmodemProtocol::Init(line_.port.get(), false, false), peer);
  EXPECT_EQ(line_.com.sent, std::string("C\x06\x06\x06\x15\x06"));
  EXPECT_TRUE(Up("GOT.BIN") == a + b);
}

TEST_F(XmodemTest, AfterFourUnansweredCRequestsTheReceiverAsksWithNak) {
  SenderPeer peer;  // says nothing
  Receive(XmodemProtocol::Init(line_.port.get(), false, false), peer);
  EXPECT_EQ(line_.com.sent.substr(0, 6), std::string("CCCC\x15\x15"));
  EXPECT_EQ(AsyncStatus, 2923);
  EXPECT_FALSE(dir_.exists("up/GOT.BIN"));
}

TEST_F(XmodemTest, Xmodem1KGStreamsBothWays) {
  // Sending: no answers at all, then the EOT.
  ReceiverPeer rpeer;
  rpeer.handshake = GReq;
  std::string data = EveryByte(3000, 8);
  Send(XmodemProtocol::Init(line_.port.get(), true, true), data, rpeer);
  // 3000 bytes are 1024 + 1024 + 952. Under GReq the peer answers none of these blocks, so a
  // sender that waited for an ACK would not get past the first.
  ASSERT_EQ(rpeer.blocks.size(), 3u);
  EXPECT_EQ(rpeer.blocks[2], Block(3, data.substr(2048)));
  EXPECT_EQ(logs.back(), kLogTransmitOk);
  // Receiving: the blocks come one after the other, nothing is acknowledged
  // but the end.
  line_.com.sent.clear();
  SenderPeer speer;
  speer.chunks = {Block(1, data.substr(0, 1024)) + Block(2, data.substr(1024, 1024)) + Block(3, data.substr(2048)) +
                  std::string(1, EOT)};
  Receive(XmodemProtocol::Init(line_.port.get(), true, true), speer);
  EXPECT_EQ(line_.com.sent, std::string("G\x06"));
  std::string want = data;
  // Xmodem announces no length, so the 72 padding bytes of the last block stay in the file: 3 *
  // 1024 = 3072.
  want.resize(3072, '\x1a');
  EXPECT_TRUE(Up("GOT.BIN") == want);
}

// ---- Ymodem ----

std::string Block0(const std::string& info, bool big = false) {
  std::string d = info;
  // The zeros are filled in here, to a full block, so that Block has no room left to pad with
  // 0x1A. An empty info gives the block that ends a batch.
  d.resize(big ? 1024 : 128, '\0');
  return Block(0, d);
}

TEST_F(XmodemTest, YmodemSendsBlock0OfTheSizeItsContentsNeed) {
  struct Case {
    std::string name;
    uint8_t start;
  };
  // The long name has 124 characters. With a zero byte, the size 700 and a space it needs 129
  // bytes, one more than a small block holds.
  const Case cases[] = {{"short.txt", SOH}, {std::string(120, 'n') + ".txt", STX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line_.com.sent.clear();
    ReceiverPeer peer;
    peer.ymodem = true;
    std::unique_ptr<XmodemProtocol> y(YmodemProtocol::Init(line_.port.get(), true, false));
    std::string data = EveryByte(700, 9);
    Send(y.release(), data, peer, c.name);
    ASSERT_GE(peer.blocks.size(), 3u);
    const std::string& b0 = peer.blocks[0];
    EXPECT_EQ(static_cast<uint8_t>(b0[0]), c.start);
    // The literal is in two parts because \0700 in one piece would be read as the octal escape
    // \070 and a 0. The length 5 keeps the zero byte.
    EXPECT_EQ(b0.substr(3, c.name.size() + 5), c.name + std::string("\0" "700 ", 5));
    EXPECT_EQ(peer.blocks[1], Block(1, data));
    EXPECT_EQ(peer.blocks.back(), Block0(""));  // the batch ends with an empty block 0
  }
}

TEST_F(XmodemTest, YmodemCutsTheLastBlockToTheAnnouncedSize) {
  SenderPeer peer;
  std::string data = EveryByte(1000, 10);
  // "C" -> block 0; ACK -> nothing; "C" -> the contents; ACK -> EOT;
  // ACK -> nothing; "C" -> the empty block 0.
  peer.chunks = {Block0(std::string("dir/sub/a.txt\0" "1000 14640477040", 30)), "", Block(1, data),
                 std::string(1, EOT), "", Block0("")};
  std::vector<int32_t> sizes;
  std::unique_ptr<XmodemProtocol> y(YmodemProtocol::Init(line_.port.get(), true, false));
  // Replaces the usual log hook, so logs stays empty here. The size is read inside the hook, while
  // the protocol still stands at this file.
  y->SetLogHook([&](AbstractProtocol& a, uint8_t kind) {
    if (kind == kLogReceiveOk) sizes.push_back(a.GetFileSize());
  });
  y->SetDestDirectory(dir_.file("up"));
  line_.com.onWait = [&] { peer(line_.com); };
  y->Receive();
  // Each handshake, each block acknowledged, and the EOT taken at once.
  EXPECT_EQ(line_.com.sent, std::string("C\x06" "C\x06\x06" "C\x06"));
  EXPECT_TRUE(Up("A.TXT") == data) << "no directories, and the padding is gone";
  EXPECT_EQ(sizes, std::vector<int32_t>{1000});
}

TEST_F(XmodemTest, YmodemTakesAFreeDollarNameAndSkipsWhatItCannotStore) {
  // The first name is taken but its dollar form is free. For the second both forms are taken,
  // which leaves it nowhere to go.
  dir_.write("up/TAKEN.TXT", "old");
  dir_.write("up/TWICE.TXT", "old");
  dir_.write("up/$WICE.TXT", "old");
  std::string data = EveryByte(128, 11);
  auto file = [&](const std::string& info) {
    // One chunk for each answer of the receiver: block 0, nothing, contents, EOT, nothing. Skipped
    // files use the same five, so the contents of a skipped file must still be taken in and
    // acknowledged to keep the script in step.
    return std::vector<std::string>{Block0(info), "", Block(1, data), std::string(1, EOT), ""};
  };
  SenderPeer peer;
  for (const std::string& info : {std::string("taken.txt\0" "128", 13), std::string("twice.txt\0" "128", 13),
                                  std::string("-rf\0" "128", 7), std::string("huge.bin\0" "2147483648", 19)}) {
    auto chunks = file(info);
    peer.chunks.insert(peer.chunks.end(), chunks.begin(), chunks.end());
  }
  peer.chunks.push_back(Block0(""));
  std::unique_ptr<XmodemProtocol> y(YmodemProtocol::Init(line_.port.get(), true, false));
  std::vector<std::pair<uint8_t, std::string>> seen;
  y->SetLogHook([&](AbstractProtocol& a, uint8_t kind) {
    // Starts are left out, so seen holds just the outcome of each file, under the name it ended up
    // with.
    if (kind != kLogReceiveStart) seen.emplace_back(kind, a.GetFileName().str());
  });
  y->SetDestDirectory(dir_.file("up"));
  line_.com.onWait = [&] { peer(line_.com); };
  y->Receive();
  EXPECT_TRUE(Up("$AKEN.TXT") == data);
  EXPECT_EQ(Up("TAKEN.TXT"), "old");
  EXPECT_EQ(Up("TWICE.TXT"), "old");
  EXPECT_EQ(Up("$WICE.TXT"), "old");
  EXPECT_FALSE(dir_.exists("up/-RF") || dir_.exists("up/HUGE.BIN"));
  std::vector<std::pair<uint8_t, std::string>> want = {
      {kLogReceiveOk, "$AKEN.TXT"}, {kLogReceiveSkip, "TWICE.TXT"}, {kLogReceiveSkip, "-RF"},
      {kLogReceiveSkip, "HUGE.BIN"}};
  EXPECT_EQ(seen, want);
}

TEST_F(XmodemTest, YmodemBlock0IsReadWithinTheBytesReceived) {
  // A name that fills the block without its zero byte, then the end.
  SenderPeer peer;
  // 128 characters leave Block0 nothing to fill, so no zero byte follows the name and no size is
  // given. The name is expected to be cut to 64 characters.
  peer.chunks = {Block0(std::string(128, 'q')), "", Block(1, "z"), std::string(1, EOT), "", Block0("")};
  std::unique_ptr<XmodemProtocol> y(YmodemProtocol::Init(line_.port.get(), true, false));
  y->SetDestDirectory(dir_.file("up"));
  line_.com.onWait = [&] { peer(line_.com); };
  y->Receive();
  EXPECT_EQ(AsyncStatus, 0);
  EXPECT_TRUE(dir_.exists("up/" + std::string(64, 'Q')));
}

TEST_F(XmodemTest, YmodemGSendsWithoutWaitingForAcknowledgements) {
  ReceiverPeer peer;
  peer.handshake = GReq;
  peer.ymodem = true;
  std::string data = EveryByte(2500, 12);
  Send(YmodemProtocol::Init(line_.port.get(), true, true), data, peer, "g.bin");
  // 2500 bytes are 1024 + 1024 + 452, so blocks[3] is data block 3 and blocks[4] is the end of the
  // batch.
  ASSERT_EQ(peer.blocks.size(), 5u);  // block 0, three of data, the empty block 0
  EXPECT_EQ(peer.blocks[3], Block(3, data.substr(2048)));
  EXPECT_EQ(peer.blocks[4], Block0(""));
  EXPECT_EQ(logs, (std::vector<uint8_t>{kLogTransmitStart, kLogTransmitOk}));
}

}  // namespace
}  // namespace korvix
