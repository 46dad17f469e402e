// Zmodem against scripted far ends on the fake line: frames are
// built and read back by a small encoder and decoder of the test's own, so
// the rules are checked where lrzsz never goes (upper-case hex, CANs,
// overlong subpackets, repositions, challenges, free space, commands).
#include "files/protocols/zmodem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/crc.h"
#include "tests/files/transfer_fixture.h"

namespace korvix {
namespace {

using test::CurrentDir;
using test::EveryByte;
using test::FakeLine;
using test::ScriptedLine;
using test::TempDir;
using namespace zm;

using Hdr = std::array<uint8_t, 4>;

// Low byte first: 0xABCDEF goes out as EF CD AB 00.
Hdr Pos(uint32_t p) { return {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)}; }
// Flags count from the other end of the header than positions do: f0 sits in the last byte, f1 in
// the one before.
Hdr Flags(uint8_t f0, uint8_t f1 = 0) { return {0, 0, f1, f0}; }

// ---- The test's own encoder ----

void Esc(std::string& out, uint8_t b) {
  // ZDLE itself, DLE, XON and XOFF, and the last three with bit 7 set, must not travel raw. Each
  // goes as ZDLE and the byte with bit 6 flipped, so 17 becomes 24 and then 0x51.
  if (b == 24 || b == 16 || b == 17 || b == 19 || b == 144 || b == 145 || b == 147) {
    out += static_cast<char>(ZDLE);
    b ^= 0x40;
  }
  out += static_cast<char>(b);
}

uint16_t Crc16(const std::string& d) {
  uint16_t c = 0;
  for (unsigned char b : d) c = UpdateCrc16(b, c);
  // The two zero bytes push the last data through the 16-bit register, which gives the CRC in the
  // form that is sent.
  return UpdateCrc16(0, UpdateCrc16(0, c));
}

uint32_t Crc32(const std::string& d) {
  uint32_t c = 0xFFFFFFFF;
  for (unsigned char b : d) c = UpdateCrc32(b, c);
  // Starts from all ones and is inverted at the end, as subpackets and binary headers carry it.
  // The answer to a ZCRC request is compared without the inversion.
  return ~c;
}

std::string HexHeader(uint8_t type, Hdr h, bool upper = false) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string raw(1, static_cast<char>(type));
  raw.append(reinterpret_cast<const char*>(h.data()), 4);
  uint16_t c = Crc16(raw);
  // Type, four bytes and the CRC, high byte first, make 7 raw bytes and so 14 hex digits.
  raw += static_cast<char>(c >> 8);
  raw += static_cast<char>(c);
  // B stands in a literal of its own, since a hex escape takes in the hex digits after it and
  // \x18B would be one escape.
  std::string out = "**\x18" "B";
  for (unsigned char b : raw) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  // A hex header ends with CR, LF with bit 7 set, and XON.
  return out + "\r\x8a\x11";
}

std::string BinHeader(uint8_t type, Hdr h, bool crc32 = true) {
  std::string raw(1, static_cast<char>(type));
  raw.append(reinterpret_cast<const char*>(h.data()), 4);
  // A binary header has one pad byte where the hex form has two. The letter tells the reader which
  // CRC follows: C for 32 bits, A for 16.
  std::string out = std::string("*\x18") + (crc32 ? "C" : "A");
  for (unsigned char b : raw) Esc(out, b);
  if (crc32) {
    uint32_t c = Crc32(raw);
    // CRC-32 goes low byte first, CRC-16 below high byte first. Both are escaped like data, since
    // a CRC byte may well be 17 or 24.
    for (int i = 0; i < 4; ++i) Esc(out, static_cast<uint8_t>(c >> (8 * i)));
  } else {
    uint16_t c = Crc16(raw);
    Esc(out, static_cast<uint8_t>(c >> 8));
    Esc(out, static_cast<uint8_t>(c));
  }
  return out;
}

std::string Subpacket(const std::string& data, uint8_t end, bool crc32 = true) {
  std::string out;
  for (unsigned char b : data) Esc(out, b);
  out += static_cast<char>(ZDLE);
  // The end code goes raw right after ZDLE; that pair is what tells it from data.
  out += static_cast<char>(end);
  // The CRC covers the unescaped data and the end code, but not the ZDLE between them.
  std::string covered = data + static_cast<char>(end);
  if (crc32) {
    uint32_t c = Crc32(covered);
    for (int i = 0; i < 4; ++i) Esc(out, static_cast<uint8_t>(c >> (8 * i)));
  } else {
    uint16_t c = Crc16(covered);
    Esc(out, static_cast<uint8_t>(c >> 8));
    Esc(out, static_cast<uint8_t>(c));
  }
  return out;
}

// ---- The test's own decoder of what the node sent ----

struct Frame {
  uint8_t type = 0;
  Hdr h{};
  bool hex = false;
  bool crc32 = false;
  std::vector<std::string> data;  // the subpackets after it
  // Runs in step with data: ends[k] is the code that closed data[k].
  std::vector<uint8_t> ends;
  // Turns false at the first subpacket whose CRC is wrong and stays so. It speaks of the
  // subpackets, not of the header.
  bool dataOk = true;
  bool complete = true;  // all its subpackets are there
  // The reverse of Pos. The top byte is widened first, so that the shift by 24 cannot run into a
  // sign bit.
  uint32_t pos() const { return h[0] | (h[1] << 8) | (h[2] << 16) | (uint32_t(h[3]) << 24); }
};

struct Reader {
  // Refers to the caller's string, which has to outlive the reader.
  const std::string& s;
  size_t i = 0;
  bool More() const { return i < s.size(); }
  int Next() { return i < s.size() ? static_cast<uint8_t>(s[i++]) : -1; }
  // One unescaped byte; -2 with the end code in end.
  int Unescaped(uint8_t& end) {
    for (;;) {
      int b = Next();
      // A raw XON or XOFF is flow control put in along the way and not data, as real ones come
      // escaped. After a ZDLE the byte is taken as it is.
      if (b == 17 || b == 19) continue;
      if (b != ZDLE) return b;
      int c = Next();
      if (c < 0) return -1;
      // These codes close a subpacket, so they are looked for before the plain unescaping below.
      if (c >= ZCRCE && c <= ZCRCW) {
        end = static_cast<uint8_t>(c);
        return -2;
      }
      if (c == ZRUB0) return 0x7F;
      if (c == ZRUB1) return 0xFF;
      return c ^ 0x40;
    }
  }
};

// The frames in s; the last one may still lack subpackets (complete false).
std::vector<Frame> Frames(const std::string& s) {
  // Reads from the first byte on each call and keeps nothing in between. Since what was sent only
  // grows, a frame found once keeps its index, and Peer relies on that.
  std::vector<Frame> out;
  Reader r{s};
  while (r.More()) {
    if (r.Next() != ZPAD) continue;
    // Where to go on if no header starts here. In three pads before a ZDLE, the third is not the
    // ZDLE looked for, so the search returns to the second pad and finds the header from there.
    size_t mark = r.i;
    int c = r.Next();
    if (c == ZPAD) c = r.Next();
    if (c != ZDLE) {
      r.i = mark;
      continue;
    }
    int kind = r.Next();
    Frame f;
    if (kind == ZHEX) {
      std::string raw;
      for (int k = 0; k < 7; ++k) {
        int hi = r.Next(), lo = r.Next();
        // The header is still cut off, so it is left out for now and read whole on a later call.
        if (lo < 0) return out;
        // Knows lower-case digits only, so the node has to send its hex headers that way: an A
        // would come out as -22.
        auto v = [](int ch) { return ch <= '9' ? ch - '0' : ch - 'a' + 10; };
        raw += static_cast<char>(v(hi) * 16 + v(lo));
      }
      f.hex = true;
      f.type = static_cast<uint8_t>(raw[0]);
      for (int k = 0; k < 4; ++k) f.h[k] = static_cast<uint8_t>(raw[1 + k]);
    } else if (kind == ZBIN || kind == ZBIN32) {
      f.crc32 = kind == ZBIN32;
      std::string raw;
      uint8_t end = 0;
      // Type and four bytes, plus a CRC of 4 or 2: 9 or 7 bytes once unescaped.
      for (int k = 0; k < (f.crc32 ? 9 : 7); ++k) {
        int b = r.Unescaped(end);
        if (b < 0) return out;
        raw += static_cast<char>(b);
      }
      f.type = static_cast<uint8_t>(raw[0]);
      for (int k = 0; k < 4; ++k) f.h[k] = static_cast<uint8_t>(raw[1 + k]);
    } else {
      continue;
    }
    // Only binary headers of these four types have subpackets after them. Looking for data behind
    // another header would swallow the next frame.
    bool hasData = !f.hex && (f.type == ZFILE || f.type == ZDATA || f.type == ZSINIT || f.type == ZCOMMAND);
    while (hasData) {
      // A sender that was sent back starts a new header after a subpacket.
      if (!f.data.empty() && s.compare(r.i, 2, "*\x18") == 0 && r.i + 2 < s.size() &&
          (s[r.i + 2] == ZBIN || s[r.i + 2] == ZBIN32))
        break;
      std::string d;
      uint8_t end = 0;
      int b;
      while ((b = r.Unescaped(end)) >= 0) d += static_cast<char>(b);
      std::string crc;
      // The CRC bytes are escaped as well, so they are read like data. If they run out, b turns to
      // -1 and the subpacket counts as not yet there.
      for (int k = 0; b == -2 && k < (f.crc32 ? 4 : 2); ++k) {
        uint8_t e2 = 0;
        int cb = r.Unescaped(e2);
        if (cb < 0) b = -1;
        crc += static_cast<char>(cb);
      }
      if (b == -1) {
        f.complete = false;
        // The frame is given out even so, with the subpackets read so far, which lets a peer
        // answer a header before its data is complete.
        out.push_back(f);
        return out;
      }
      std::string covered = d + static_cast<char>(end);
      if (f.crc32) {
        uint32_t want = Crc32(covered);
        // Compares the number's bytes as they lie in memory with the wire order, low byte first,
        // so it takes a little-endian host.
        f.dataOk = f.dataOk && std::string(reinterpret_cast<const char*>(&want), 4) == crc;
      } else {
        uint16_t want = Crc16(covered);
        f.dataOk = f.dataOk && crc == std::string{static_cast<char>(want >> 8), static_cast<char>(want)};
      }
      f.data.push_back(d);
      f.ends.push_back(end);
      // After these two codes a new header must follow. ZCRCG and ZCRCQ keep the frame open for
      // another subpacket.
      if (end == ZCRCE || end == ZCRCW) break;
    }
    out.push_back(f);
  }
  return out;
}

// A far end that answers each new header the node sent (onFrame) and each
// new subpacket after one (onData, with its index).
struct Peer {
  // Called once for each header, at the first wait after it came in. The frame's subpackets may
  // still be missing then.
  std::function<void(const Frame& f, std::string& answer)> onFrame;
  std::function<void(const Frame& f, size_t k, std::string& answer)> onData;
  // Fed at the node's first wait, before anything it sent is looked at.
  std::string atStart;
  bool started = false;
  std::vector<Frame> all;
  // One entry for each frame already answered, holding how many of its subpackets went to onData.
  // Its length tells old headers from new ones.
  std::vector<size_t> dataSeen;
  void operator()(FakeLine& c) {
    if (!started) {
      started = true;
      c.Feed(atStart);
    }
    // The whole output is decoded again on each wait, so all also gives the final list of frames
    // once the transfer is over.
    all = Frames(c.sent);
    for (size_t i = 0; i < all.size(); ++i) {
      std::string answer;
      if (i >= dataSeen.size()) {
        dataSeen.push_back(0);
        if (onFrame) onFrame(all[i], answer);
      }
      for (; dataSeen[i] < all[i].data.size(); ++dataSeen[i])
        if (onData) onData(all[i], dataSeen[i], answer);
      // What onFrame and onData added for one frame is fed in one piece, the header's answer
      // first.
      c.Feed(answer);
    }
  }
};

class ZmodemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(here_.Enter(dir_.path()));
    dir_.write("up/.keep", "");
    DefaultProtocolOptions = 0;
  }
  void TearDown() override {
    // The 8K option that Make may have set is a global and must not reach the next test.
    DefaultProtocolOptions = 0;
    here_.Leave();
  }
  std::unique_ptr<ZmodemProtocol> Make(bool big = false) {
    // Set on each call, not just for big, so a loop that makes one protocol after another does not
    // inherit the 8K option from the round before.
    DefaultProtocolOptions = big ? popt::kZmodem8K : 0;
    std::unique_ptr<ZmodemProtocol> z(ZmodemProtocol::Init(line_.port.get()));
    z->SetHandshake(455, 3);
    // The 6 is the file management option that a sent ZFILE shows in ZF1.
    z->SetFileMgmtOptions(true, false, 6);
    z->SetLogHook([this](AbstractProtocol& p, uint8_t kind) {
      logs.push_back(kind);
      // Erases the half file on failure; the test of the free space floor looks for its absence.
      if (kind == kLogReceiveFail) p.EraseCreatedFile();
    });
    return z;
  }
  // Our side receives from a sender that sends one file of data with the
  // given subpackets (their sizes), ends, then finishes.
  void ReceiveFile(ZmodemProtocol& z, const std::string& info, const std::string& data,
                   std::function<void(const Frame&, std::string&)> extra = nullptr) {
    Peer peer;
    size_t chunk = 1024;
    // 0 nothing sent, 1 the file announced, 2 its end sent, 3 finished.
    int stage = 0;
    // The text ahead of the header has to be skipped by the node's search.
    peer.atStart = "rz\r" + HexHeader(ZRQINIT, Pos(0));
    peer.onFrame = [&](const Frame& f, std::string& a) {
      // extra sees each frame first, and anything it answers takes the place of the usual answer.
      // If it adds nothing, the script below goes on.
      if (extra) {
        extra(f, a);
        if (!a.empty()) {
          // An answer of extra to ZRPOS or ZACK counts as sending the file, so the next ZRINIT or
          // ZSKIP is met with ZFIN. An answer to ZRINIT leaves the stage at 0, and the file is
          // announced at a later ZRINIT.
          if (f.type == ZRPOS || f.type == ZACK) stage = 2;
          return;
        }
      }
      if (f.type == ZRINIT && stage == 0) {
        stage = 1;
        a += BinHeader(ZFILE, Flags(0)) + Subpacket(info, ZCRCW);
      } else if (f.type == ZRPOS) {
        stage = 2;
        // Starts wherever the node asks, so a repeated ZRPOS gets the rest of the file from that
        // position.
        a += BinHeader(ZDATA, f.h);
        // 5000 bytes from 0 go as four subpackets of 1024 ending in ZCRCG and one of 904 ending in
        // ZCRCE.
        for (size_t p = f.pos(); p < data.size(); p += chunk)
          a += Subpacket(data.substr(p, chunk), p + chunk >= data.size() ? ZCRCE : ZCRCG);
        // With nothing left to send, the loop adds no subpacket, and an empty one has to close the
        // ZDATA frame.
        if (f.pos() >= data.size()) a += Subpacket("", ZCRCE);
        a += BinHeader(ZEOF, Pos(static_cast<uint32_t>(data.size())));
      } else if ((f.type == ZSKIP && stage == 1) || ((f.type == ZRINIT || f.type == ZSKIP) && stage == 2)) {
        // ZSKIP in stage 1 refuses the file; ZRINIT or ZSKIP in stage 2 answers its end. Stage 3
        // keeps a repeated one from drawing a second ZFIN.
        stage = 3;
        a += HexHeader(ZFIN, Pos(0));
      } else if (f.type == ZFIN) {
        a += "OO";
      }
    };
    z.SetDestDirectory(dir_.file("up"));
    line_.com.onWait = [&] { peer(line_.com); };
    z.Receive();
    // peer and the things its lambdas refer to end with this call, so the hook must not stay on
    // the line.
    line_.com.onWait = nullptr;
    frames = peer.all;
  }
  // Our side sends; the receiver answers each frame by default as rz does.
  void SendFile(ZmodemProtocol& z, const std::string& data, uint8_t zf0,
                std::function<void(const Frame&, std::string&)> extra = nullptr, const std::string& atStart = "",
                std::function<void(const Frame&, size_t, std::string&)> onData = nullptr) {
    dir_.write("f.bin", data);
    Peer peer;
    peer.onData = onData;
    // What the test passes in atStart comes before the usual ZRINIT, so the node reads it first.
    peer.atStart = atStart + HexHeader(ZRINIT, Flags(zf0));
    bool finished = false;
    peer.onFrame = [&](const Frame& f, std::string& a) {
      if (extra) {
        size_t before = a.size();
        extra(f, a);
        // An answer from extra replaces the usual one for this frame.
        if (a.size() != before) return;
      }
      // Asks for the file from its start. Without a ZRPOS the node has no position to send from.
      if (f.type == ZFILE) a += HexHeader(ZRPOS, Pos(0));
      else if (f.type == ZEOF) a += HexHeader(ZRINIT, Flags(zf0));
      else if (f.type == ZFIN && !finished) {
        // Answers the first ZFIN only.
        finished = true;
        a += HexHeader(ZFIN, Pos(0));
      }
    };
    z.SetSearchMask("f.bin");
    line_.com.onWait = [&] { peer(line_.com); };
    z.Transmit();
    line_.com.onWait = nullptr;
    frames = peer.all;
  }
  // The pointers lead into frames and hold until the next SendFile or ReceiveFile replaces it.
  std::vector<const Frame*> Of(uint8_t type) const {
    std::vector<const Frame*> out;
    for (const Frame& f : frames)
      if (f.type == type) out.push_back(&f);
    return out;
  }
  // Joins the ZDATA subpackets in the order they were sent. Bytes sent again after a reposition
  // appear again, so this equals the file only if nothing was repeated.
  std::string Data() const {
    std::string d;
    for (const Frame* f : Of(ZDATA))
      for (const std::string& s : f->data) d += s;
    return d;
  }

  TempDir dir_;
  CurrentDir here_;
  ScriptedLine line_;
  std::vector<uint8_t> logs;
  std::vector<Frame> frames;
};

// ---- Reading frames ----

TEST_F(ZmodemTest, HexHeadersTakeLowerCaseDigitsOnly) {
  auto z = Make();
  for (bool upper : {false, true}) {
    SCOPED_TRACE(upper ? "upper" : "lower");
    line_.com.PurgeInput();
    // The position has digits above 9 in it, so the two spellings really differ.
    line_.com.Feed(HexHeader(ZRPOS, Pos(0xABCDEF), upper));
    // The status is a global and would otherwise still hold the result of the round before.
    AsyncStatus = 0;
    z->CheckForHeader();
    EXPECT_EQ(AsyncStatus, upper ? 9915 : 9937);
    if (!upper) {
      EXPECT_EQ(z->RcvFrame, ZRPOS);
      EXPECT_EQ(z->RcvPosition, 0xABCDEF);
    }
  }
}

TEST_F(ZmodemTest, BinaryHeadersKeepBit7AndTheirCrcKind) {
  auto z = Make();
  for (bool crc32 : {false, true}) {
    SCOPED_TRACE(crc32 ? "CRC-32" : "CRC-16");
    line_.com.PurgeInput();
    // Noise with bit 7 set and a stray pad come first, so the search has to find the header behind
    // them. The position has bit 7 set in all four bytes, which a reader that strips it would
    // lose.
    line_.com.Feed("\x91garbage*" + BinHeader(ZDATA, Pos(0x80FF80FF), crc32));
    AsyncStatus = 0;
    z->CheckForHeader();
    EXPECT_EQ(AsyncStatus, 9937);
    EXPECT_EQ(static_cast<uint32_t>(z->RcvPosition), 0x80FF80FFu);
  }
}

TEST_F(ZmodemTest, FiveCansEndTheHeaderSearchSixTheData) {
  struct Case {
    const char* name;
    bool data;
    int cans;
    uint16_t status;
  };
  // The limit depends on what is being read: five CANs leave a subpacket open where they end a
  // header search. 9902 is also the status that CancelTransfer leaves.
  const Case cases[] = {
      {"four in a header search", false, 4, 0},
      {"five in a header search", false, 5, 9902},
      {"five in data", true, 5, 9938},
      {"six in data", true, 6, 9902},
  };
  auto z = Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line_.com.PurgeInput();
    line_.com.Feed(std::string("ab") + std::string(static_cast<size_t>(c.cans), '\x18'));
    AsyncStatus = 0;
    if (c.data) {
      // Tells the reader which CRC to expect, and has to come before ReceiveBlock.
      z->StartBlock(true);
      z->ReceiveBlock();
    } else {
      z->CheckForHeader();
    }
    EXPECT_EQ(AsyncStatus, c.status);
    line_.com.PurgeInput();
    z->CheckForHeader();  // back to the start of a search
  }
}

TEST_F(ZmodemTest, SubpacketEscapesFlowBytesAndTheirCrcKind) {
  auto z = Make();
  // ZDLE l and m stand for 127 and 255; a raw XON in between is dropped.
  std::string data("a\x7f\xff" "b", 4);
  for (bool crc32 : {false, true}) {
    SCOPED_TRACE(crc32 ? "CRC-32" : "CRC-16");
    std::string wire = Subpacket(data, ZCRCG, crc32);
    // Esc leaves 127 and 255 raw, so they stand at positions 1 and 2 of the wire bytes. Their
    // short escapes take their place, and the CRC stays right because it covers the unescaped
    // data.
    wire.replace(1, 2, std::string("\x18l\x11\x18m"));
    line_.com.PurgeInput();
    line_.com.Feed(wire);
    z->StartBlock(crc32);
    z->ReceiveBlock();
    EXPECT_EQ(AsyncStatus, 9928);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(z->DataBlock()), z->DataLength()), data);
    // Read with the other CRC kind, the same bytes are not taken.
    line_.com.PurgeInput();
    line_.com.Feed(Subpacket(data, ZCRCW, crc32));
    z->StartBlock(!crc32);
    z->ReceiveBlock();
    // A CRC-32 subpacket read as CRC-16 has bytes enough to compare, and the comparison fails. A
    // CRC-16 one is two bytes short of a CRC-32, so the reader is left waiting for more.
    EXPECT_EQ(AsyncStatus, crc32 ? 9915 : 9938);
    line_.com.PurgeInput();
  }
}

// ---- Receiving ----

TEST_F(ZmodemTest, AFileComesInAndTheBatchEnds) {
  auto z = Make();
  std::string data = EveryByte(5000, 21);
  ReceiveFile(*z, std::string("dir/x.bin\0" "5000 14640477040 0", 28), data);
  // The directory is dropped and the name keeps its lower case.
  EXPECT_TRUE(dir_.read("up/x.bin") == data);
  EXPECT_EQ(logs, (std::vector<uint8_t>{kLogReceiveStart, kLogReceiveOk}));
  ASSERT_FALSE(Of(ZRINIT).empty());
  EXPECT_EQ(Of(ZRINIT)[0]->h[ZF0], CANFDX | CANOVIO | CANBRK | CANFC32);
  // One ZRPOS is the request for the start; a second would mean that something had to be sent
  // again.
  EXPECT_EQ(Of(ZRPOS).size(), 1u);
}

TEST_F(ZmodemTest, ASubpacketLongerThanTheBufferIsAskedForAgain) {
  struct Case {
    bool big;
    size_t size;
    bool again;
  };
  // 2048 bytes are too long without the 8K option and fit with it, while 8193 is one byte more
  // than 8192.
  for (const Case& c : {Case{false, 2048, true}, Case{true, 2048, false}, Case{true, 8193, true}}) {
    SCOPED_TRACE(std::to_string(c.size) + (c.big ? " with 8K" : ""));
    // ReceiveFile makes a new peer that decodes from the first sent byte, so frames of the round
    // before must not be there.
    line_.com.sent.clear();
    logs.clear();
    // A file left from the round before would be skipped and not received.
    std::filesystem::remove(dir_.file("up/long.bin"));
    auto z = Make(c.big);
    std::string data = EveryByte(c.size, 22);
    bool first = true;
    ReceiveFile(*z, std::string("long.bin\0", 9) + std::to_string(c.size), data,
                [&](const Frame& f, std::string& a) {
                  if (f.type != ZRPOS || !first) return;
                  // Only the first request gets the file as one long subpacket. Later ones fall
                  // through to the usual pieces of 1024, which fit in either mode.
                  first = false;
                  a += BinHeader(ZDATA, f.h) + Subpacket(data, ZCRCE) + BinHeader(ZEOF, Pos(c.size));
                });
    // Two requests are the one for the start and the one after the refused subpacket.
    EXPECT_EQ(Of(ZRPOS).size(), c.again ? 2u : 1u);
    EXPECT_TRUE(dir_.read("up/long.bin") == data);
  }
}

TEST_F(ZmodemTest, EveryRowOfTheFileManagementTable) {
  using A = ZmFileAction;
  // Describes the local side only; the size and date of the incoming file are fixed in the call
  // below.
  struct Row {
    // The 0x80 bit refuses files that are not there yet: 0x85 skips where 5 creates. If the file
    // exists the bit changes nothing, so 0x86 decides as 6 does.
    uint8_t option;
    bool exists;
    int64_t localSize;
    uint32_t localDate;
    A action;
  };
  // The announced file: 100 bytes of date 1000.
  const Row rows[] = {
      {0, true, 100, 1000, A::Overwrite},  {4, true, 100, 1000, A::Overwrite},
      {1, true, 100, 999, A::Overwrite},   {1, true, 99, 1000, A::Overwrite},
      {1, true, 100, 1000, A::Skip},       {2, true, 100, 1000, A::Skip},
      {2, true, 100, 999, A::Overwrite},   {5, true, 50, 1001, A::Skip},
      {5, true, 50, 999, A::Overwrite},    {3, true, 100, 1000, A::Append},
      {6, true, 100, 1000, A::Skip},       {6, true, 101, 1000, A::Overwrite},
      {6, true, 100, 1001, A::Overwrite},  {7, true, 1, 1, A::Skip},
      {5, false, 0, 0, A::Create},         {0x85, false, 0, 0, A::SkipNoFile},
      {0x86, true, 100, 1001, A::Overwrite},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("option " + std::to_string(r.option) + " size " + std::to_string(r.localSize) + " date " +
                 std::to_string(r.localDate));
    // Option 5 goes by date alone in these rows: a local file of 50 bytes is kept at date 1001 and
    // replaced at 999. Option 6 replaces as soon as size or date differs, even if the local file
    // is the newer one.
    EXPECT_EQ(ZmodemProtocol::DecideFile(r.option, r.exists, r.localSize, r.localDate, 100, 1000), r.action);
  }
}

TEST_F(ZmodemTest, AFileThatIsThereIsSkippedAndLaterEndsAreAnsweredWithZskip) {
  dir_.write("up/old.bin", "keep");
  auto z = Make();
  Peer peer;
  // 0 nothing announced, 1 old.bin announced, 2 new.bin announced, 3 its end answered. Each
  // announcement is tied to its step, so a repeated ZRINIT or ZSKIP does not announce a file
  // twice.
  int step = 0;
  peer.atStart = HexHeader(ZRQINIT, Pos(0));
  std::string data = EveryByte(300, 23);
  peer.onFrame = [&](const Frame& f, std::string& a) {
    if (f.type == ZRINIT && step == 0) {
      step = 1;
      a += BinHeader(ZFILE, Flags(0)) + Subpacket(std::string("old.bin\0" "300", 11), ZCRCW);
    } else if (f.type == ZSKIP && step == 1) {
      step = 2;
      a += BinHeader(ZFILE, Flags(0)) + Subpacket(std::string("new.bin\0" "300", 11), ZCRCW);
    } else if (f.type == ZRPOS) {
      a += BinHeader(ZDATA, f.h) + Subpacket(data, ZCRCE) + BinHeader(ZEOF, Pos(300));
    } else if (f.type == ZSKIP && step == 2) {
      // A ZSKIP here can only be the answer to new.bin or its end. A ZRINIT in this place would go
      // unanswered, and step would not reach 3.
      step = 3;
      a += HexHeader(ZFIN, Pos(0));
    } else if (f.type == ZFIN) {
      a += "OO";
    }
  };
  z->SetDestDirectory(dir_.file("up"));
  line_.com.onWait = [&] { peer(line_.com); };
  z->Receive();
  EXPECT_EQ(step, 3) << "the end of new.bin was answered with ZSKIP too";
  EXPECT_EQ(dir_.read("up/old.bin"), "keep");
  EXPECT_TRUE(dir_.read("up/new.bin") == data);
  EXPECT_EQ(logs, (std::vector<uint8_t>{kLogReceiveStart, kLogReceiveSkip, kLogReceiveStart, kLogReceiveOk}));
}

TEST_F(ZmodemTest, ZcrcwAndZcrcqAreAcknowledgedWithThePosition) {
  auto z = Make();
  std::string data = EveryByte(3000, 24);
  ReceiveFile(*z, std::string("ack.bin\0" "3000", 12), data, [&](const Frame& f, std::string& a) {
    if (f.type == ZRPOS) {
      // ZCRCQ wants a ZACK but leaves the frame open, so the next 1000 bytes follow at once. ZCRCW
      // closes it, and the sender has to wait for the ZACK.
      a += BinHeader(ZDATA, f.h) + Subpacket(data.substr(0, 1000), ZCRCQ) + Subpacket(data.substr(1000, 1000), ZCRCW);
    } else if (f.type == ZACK && f.pos() == 2000) {
      // The ZACK for 1000 needs no answer. The one for 2000 lets the rest go under a new ZDATA
      // header, as the old frame is closed.
      a += BinHeader(ZDATA, Pos(2000)) + Subpacket(data.substr(2000), ZCRCE) + BinHeader(ZEOF, Pos(3000));
    }
  });
  std::vector<uint32_t> acks;
  for (const Frame* f : Of(ZACK)) acks.push_back(f->pos());
  EXPECT_EQ(acks, (std::vector<uint32_t>{1000, 2000}));
  EXPECT_TRUE(dir_.read("up/ack.bin") == data);
}

TEST_F(ZmodemTest, TheFreeSpaceIsToldAndCommandsAreRefused) {
  auto z = Make();
  bool asked = false;
  ReceiveFile(*z, std::string("c.bin\0" "1", 7), "c", [&](const Frame& f, std::string& a) {
    if (f.type == ZRINIT && !asked) {
      asked = true;
      // Both requests go out before the file is announced. The flag keeps them to one round, so a
      // later ZRINIT gets the file.
      a += HexHeader(ZFREECNT, Pos(0)) + BinHeader(ZCOMMAND, Flags(0)) + Subpacket(std::string("touch X\0", 8), ZCRCW);
    }
  });
  ASSERT_EQ(Of(ZACK).size(), 1u);
  // The free space comes back in the position field of the ZACK.
  EXPECT_GT(Of(ZACK)[0]->pos(), 0u);
  EXPECT_EQ(Of(ZNAK).size(), 1u);
  // The command would have made X in the current directory, which is dir_.
  EXPECT_FALSE(dir_.exists("X"));
  EXPECT_EQ(dir_.read("up/c.bin"), "c");
}

TEST_F(ZmodemTest, TheFreeSpaceFloorCancelsTheTransferAndTheHalfFileGoes) {
  auto z = Make();
  // 2^62 bytes are more than any disk has free, so the floor is broken whatever machine runs the
  // test.
  z->SetFreeSpaceFloor(uint64_t{1} << 62);
  std::string data = EveryByte(20000, 30);
  ReceiveFile(*z, std::string("full.bin\0" "20000", 14), data);
  EXPECT_EQ(AsyncStatus, 101);
  // The same eight CANs and ten backspaces that CancelTransfer sends.
  EXPECT_NE(line_.com.sent.find(std::string(8, '\x18') + std::string(10, '\x08')), std::string::npos);
  EXPECT_EQ(logs.back(), kLogReceiveFail);
  EXPECT_FALSE(dir_.exists("up/full.bin"));
}

TEST_F(ZmodemTest, TheAttentionStringStaysWithin32Bytes) {
  auto z = Make();
  bool told = false;
  ReceiveFile(*z, std::string("s.bin\0" "1", 7), "s", [&](const Frame& f, std::string& a) {
    if (f.type == ZRINIT && !told) {
      told = true;
      // 100 bytes without a zero among them, about three times what the buffer holds.
      a += BinHeader(ZSINIT, Flags(ESCCTL)) + Subpacket(std::string(100, '\x22'), ZCRCW);
    }
  });
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(z->AttentionStr), 31), std::string(31, '\x22'));
  // 31 bytes of the string are kept and the last place holds the closing zero.
  EXPECT_EQ(z->AttentionStr[31], 0);
  EXPECT_TRUE(z->EscapeAll);
}

TEST_F(ZmodemTest, FileInformationIsReadWithinTheBytesReceivedAndUnsafeFilesAreSkipped) {
  struct Case {
    const char* name;
    std::string info;
    const char* stored;  // nullptr: skipped
  };
  // The first name runs to the end of the data without a zero byte and is cut. Both kinds of slash
  // count as directories. 2147483648 is one more than a signed 32-bit size can hold.
  const Case cases[] = {
      {"name to the end, no size", std::string(200, 'w'), "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"},
      {"directories dropped", std::string("a/b\\c.txt\0" "1", 12), "c.txt"},
      {"leading dash", std::string("-x\0" "1", 4), nullptr},
      {"2^31 bytes", std::string("big.bin\0" "2147483648", 18), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    line_.com.sent.clear();
    auto z = Make();
    ReceiveFile(*z, c.info, "1");
    if (c.stored) {
      EXPECT_EQ(dir_.read(std::string("up/") + c.stored), "1");
    } else {
      // Counts the kinds in logs, since a skipped file must show as exactly one skip and never as
      // received.
      EXPECT_EQ(std::count(logs.begin(), logs.end(), kLogReceiveSkip), 1);
      EXPECT_EQ(std::count(logs.begin(), logs.end(), kLogReceiveOk), 0);
    }
  }
}

// ---- Sending ----

TEST_F(ZmodemTest, AFileGoesOutAsTheReceiverAsks) {
  auto z = Make(true);
  std::string data = EveryByte(40000, 25);
  SendFile(*z, data, CANFDX | CANOVIO | CANFC32);
  ASSERT_EQ(Of(ZFILE).size(), 1u);
  // The option given to SetFileMgmtOptions in Make travels to the receiver in this flag byte.
  EXPECT_EQ(Of(ZFILE)[0]->h[ZF1], 6);
  // Name and zero byte are 6 bytes, the size 5, and the space after it makes 12. In one literal,
  // \040 would be read as an octal escape.
  EXPECT_EQ(Of(ZFILE)[0]->data[0].substr(0, 12), std::string("f.bin\0" "40000", 11) + " ");
  EXPECT_TRUE(Data() == data);
  for (const Frame& f : frames) {
    EXPECT_TRUE(f.dataOk);
  }
  EXPECT_EQ(frames.front().type, ZRQINIT);
  EXPECT_EQ(logs, (std::vector<uint8_t>{kLogTransmitStart, kLogTransmitOk}));
  EXPECT_EQ(AsyncStatus, 0);
}

TEST_F(ZmodemTest, AReceiverWithoutCrc32GetsCrc16FramesAndAWindowGetsZcrcw) {
  auto z = Make();
  std::string data = EveryByte(5000, 26);
  // A receiver of 2048 bytes of buffer: the sender waits for its ZACK.
  SendFile(*z, data, CANFDX, [&](const Frame& f, std::string& a) {
    // The ZACK names the end of what the frame holds, counted in subpackets of 1024: a frame at
    // 2048 with two of them gives 4096. Without it the sender would stay in its wait.
    if (f.type == ZDATA && !f.ends.empty() && f.ends.back() == ZCRCW)
      a += HexHeader(ZACK, Pos(static_cast<uint32_t>(f.pos() + f.data.size() * 1024)));
  }, HexHeader(ZRINIT, {0x00, 0x08, 0, CANFDX}));
  // The flags lack CANFC32, so the binary frames have to fall back to CRC-16. Hex headers have
  // just the one kind.
  for (const Frame& f : frames) EXPECT_TRUE(f.hex || !f.crc32);
  EXPECT_TRUE(Data() == data);
  bool sawW = false;
  for (const Frame* f : Of(ZDATA))
    for (uint8_t e : f->ends) sawW = sawW || e == ZCRCW;
  EXPECT_TRUE(sawW);
}

TEST_F(ZmodemTest, RepositionsHalveTheSubpacketsDownTo256AndFiveGoodOnesBringThemBack) {
  auto z = Make(true);
  std::string data = EveryByte(60000, 27);
  int rpos = 0;
  SendFile(*z, data, CANFDX | CANOVIO | CANFC32, nullptr, "", [&](const Frame& f, size_t k, std::string& a) {
    // Acts on the second subpacket of a frame and sends the node back to where that frame began.
    // Three times makes four ZDATA frames, all from position 0.
    if (f.type == ZDATA && k == 1 && rpos < 3) {
      ++rpos;
      a += HexHeader(ZRPOS, Pos(f.pos()));
    }
  });
  std::vector<const Frame*> data4 = Of(ZDATA);
  ASSERT_EQ(data4.size(), 4u);
  auto sizes = [](const Frame* f) {
    std::vector<size_t> out;
    for (const std::string& d : f->data) out.push_back(d.size());
    return out;
  };
  EXPECT_EQ(sizes(data4[0])[0], 1024u) << "subpackets start at 1024";
  EXPECT_EQ(sizes(data4[1])[0], 512u);
  // The third reposition cannot halve this again, so the last frame starts with 256 too.
  EXPECT_EQ(sizes(data4[2])[0], 256u);
  std::vector<size_t> last = sizes(data4[3]);
  ASSERT_GE(last.size(), 7u);
  // Five good subpackets of 256 bring the size up to 8192 in one step, past the 1024 it began
  // with, as the 8K option allows.
  EXPECT_EQ(std::vector<size_t>(last.begin(), last.begin() + 7),
            (std::vector<size_t>{256, 256, 256, 256, 256, 8192, 8192}));
  // Only the last frame is joined, because the three before it hold the start of the file as well
  // and Data would repeat it.
  std::string got;
  for (const std::string& d : data4[3]->data) got += d;
  EXPECT_TRUE(got == data);
  EXPECT_EQ(logs.back(), kLogTransmitOk);
}

TEST_F(ZmodemTest, ARepositionBeyondTheFileOrTwentyWithoutProgressEndTheSend) {
  for (int variant : {0, 1}) {
    SCOPED_TRACE(variant ? "twenty-one times to 0" : "beyond the end");
    logs.clear();
    line_.com.sent.clear();
    auto z = Make();
    std::string data = EveryByte(20000, 28);
    int count = 0;
    SendFile(*z, data, CANFDX | CANOVIO | CANFC32, [&](const Frame& f, std::string& a) {
      if (f.type != ZDATA) return;
      // One byte past the end of a file of 20000.
      if (variant == 0) a += HexHeader(ZRPOS, Pos(20001));
      else if (++count <= 21) a += HexHeader(ZRPOS, Pos(0));
    });
    EXPECT_EQ(AsyncStatus, 9920);
    EXPECT_EQ(logs.back(), kLogTransmitFail);
  }
}

TEST_F(ZmodemTest, AChallengeIsEchoedAndACrcRequestAnsweredWithTheFilesCrc) {
  auto z = Make();
  std::string data = EveryByte(3000, 29);
  bool crcAsked = false;
  SendFile(*z, data, CANFDX | CANFC32, [&](const Frame& f, std::string& a) {
    // The first ZFILE gets a ZCRC request in place of the usual ZRPOS. The flag lets the next
    // ZFILE have its ZRPOS, without which no data would be asked for.
    if (f.type == ZFILE && !crcAsked) {
      crcAsked = true;
      a += HexHeader(ZCRC, Pos(0));
    }
  }, HexHeader(ZCHALLENGE, {1, 2, 3, 4}));
  ASSERT_FALSE(Of(ZACK).empty());
  // The four bytes come back unchanged and in the same order.
  EXPECT_EQ(Of(ZACK)[0]->h, (Hdr{1, 2, 3, 4}));
  ASSERT_EQ(Of(ZCRC).size(), 1u);
  // Computed by hand and not with Crc32, because the file's CRC is expected without the final
  // inversion.
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char b : data) crc = UpdateCrc32(b, crc);
  EXPECT_EQ(Of(ZCRC)[0]->pos(), crc);
  EXPECT_TRUE(Data() == data);
}

TEST_F(ZmodemTest, CancelIsEightCansAndTenBackspaces) {
  auto z = Make();
  // No transfer is under way, so the sent bytes are those of the cancel alone.
  z->CancelTransfer();
  EXPECT_EQ(line_.com.sent, std::string(8, '\x18') + std::string(10, '\x08'));
  EXPECT_EQ(AsyncStatus, 9902);
}

}  // namespace
}  // namespace korvix
