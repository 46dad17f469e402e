// The telnet codec over arbitrary bytes from a caller.  The first byte
// chooses whether the caller sends binary and how the stream is cut into
// reads; the stream is then decoded twice, in place in reads of those sizes
// and a byte at a time, and the two must give the same data and answers
// (the bulk path and the byte-wise state machine are one decoder).  Any
// bytes also go out encoded and come back whole through a decoder in
// binary mode.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "comms/telnet_codec.h"

namespace {

using korvix::TelnetCodec;

TelnetCodec Peer(bool binary) {
  TelnetCodec c = TelnetCodec::ForNode();
  if (binary) {
    const uint8_t on[3] = {255, 251, 0};  // the caller says WILL BINARY
    uint8_t scratch[3];
    std::string answers;
    c.Decode(on, 3, scratch, answers);
  }
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = data[0] & 1;
  const size_t step = 1 + (data[0] >> 1);  // reads of 1 to 128 bytes
  const std::vector<uint8_t> stream(data + 1, data + size);

  TelnetCodec bulk = Peer(binary), single = Peer(binary);
  std::string bulkAnswers, singleAnswers;
  std::vector<uint8_t> want;
  for (uint8_t b : stream) {
    uint8_t out[1];
    if (single.Decode(&b, 1, out, singleAnswers)) want.push_back(out[0]);
  }
  std::vector<uint8_t> work = stream, got;
  for (size_t at = 0; at < work.size(); at += step) {
    size_t n = std::min(step, work.size() - at);
    size_t m = bulk.Decode(work.data() + at, n, work.data() + at, bulkAnswers);
    if (m > n) std::abort();
    got.insert(got.end(), work.begin() + static_cast<std::ptrdiff_t>(at),
               work.begin() + static_cast<std::ptrdiff_t>(at + m));
  }
  if (got != want || bulkAnswers != singleAnswers) std::abort();

  std::vector<uint8_t> wire(2 * stream.size());
  size_t w = TelnetCodec::Encode(stream.data(), stream.size(), wire.data());
  if (TelnetCodec::CountIac(wire.data(), w) != 2 * (w - stream.size())) std::abort();
  TelnetCodec back = Peer(true);
  std::string answers;
  size_t m = back.Decode(wire.data(), w, wire.data(), answers);
  if (m != stream.size() || !std::equal(stream.begin(), stream.end(), wire.begin()) || !answers.empty()) std::abort();
  return 0;
}
