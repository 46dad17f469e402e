// An Xmodem sender at the far end of the fake line, for the tests that
// receive: its blocks as they go on the wire, and a peer that lets the
// next chunk go for every byte the receiver sends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/protocols/xmodem.h"
#include "foundation/crc.h"
#include "tests/support/fake_line.h"

namespace korvix::test {

inline uint16_t Crc16(const std::string& d) {
  uint16_t crc = 0;
  for (unsigned char c : d) crc = UpdateCrc16(c, crc);
  return UpdateCrc16(0, UpdateCrc16(0, crc));
}

// A block as a sender puts it on the wire.
inline std::string Block(uint8_t num, std::string data, bool crc = true) {
  using namespace xm;
  size_t size = data.size() > 128 ? 1024 : 128;
  data.resize(size, '\x1a');
  std::string b;
  b += static_cast<char>(size == 128 ? SOH : STX);
  b += static_cast<char>(num);
  b += static_cast<char>(255 - num);
  b += data;
  if (crc) {
    uint16_t c = Crc16(data);
    b += static_cast<char>(c >> 8);
    b += static_cast<char>(c);
  } else {
    uint8_t sum = 0;
    for (unsigned char ch : data) sum = static_cast<uint8_t>(sum + ch);
    b += static_cast<char>(sum);
  }
  return b;
}

// A sender at the far end: every byte the receiver sends (from seen on)
// lets the next chunk go (an empty chunk answers nothing).
struct SenderPeer {
  std::vector<std::string> chunks;
  size_t next = 0;
  size_t seen = 0;
  void operator()(FakeLine& c) {
    while (seen < c.sent.size()) {
      ++seen;
      if (next < chunks.size()) c.Feed(chunks[next++]);
    }
  }
};

}  // namespace korvix::test
