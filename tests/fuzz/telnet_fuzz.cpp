// A peer's telnet byte stream for the codec, under both policies: the
// node's (ForNode) and the telnet client's calling out (ForClient).  An
// input is "flags chunk bytes...": flags bit 0 picks the client's policy,
// bit 1 sends the opening offers (or the client's request for echo) first,
// bit 2 has the peer say WILL BINARY before the stream; chunk is how many
// bytes each read hands over (0: all at once).
//
// Besides a crash or a write past the data buffer (room for exactly the
// bytes read), a finding is:
//   - a result that depends on where the reads split the stream or where
//     the data goes (whole, in chunks, in chunks decoded in place and a byte
//     at a time must give the same data, answers and option states);
//   - an answer that is not a whole command, agrees to an option the policy
//     refuses, or an option left on that the policy refuses;
//   - two codecs, the node's and the client's, that do not settle: each
//     input byte also makes one of them ask for an option or hands one the
//     other's pending bytes; once all is delivered (within a few rounds)
//     both must agree on every option and want nothing more;
//   - data that does not come back unchanged after Encode and a Decode in
//     place by a peer that takes binary.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "comms/telnet_codec.h"

namespace {

using korvix::TelnetCodec;
namespace telnet = korvix::telnet;

constexpr int kMaxRounds = 16;

struct Result {
  std::string data;
  std::string answers;
};

// Decodes in reads of chunk bytes (0: one read), each into a buffer of
// exactly the bytes read.
Result Decode(TelnetCodec& c, const uint8_t* in, size_t size, size_t chunk) {
  Result r;
  if (chunk == 0) chunk = size ? size : 1;
  for (size_t at = 0; at < size; at += chunk) {
    size_t n = size - at < chunk ? size - at : chunk;
    std::unique_ptr<uint8_t[]> out(new uint8_t[n]);
    size_t got = c.Decode(in + at, n, out.get(), r.answers);
    if (got > n) abort();
    r.data.append(reinterpret_cast<const char*>(out.get()), got);
  }
  return r;
}

// The same, each read decoded in place over the bytes it holds.
Result DecodeInPlace(TelnetCodec& c, const uint8_t* in, size_t size, size_t chunk) {
  Result r;
  if (chunk == 0) chunk = size ? size : 1;
  std::vector<uint8_t> work(in, in + size);
  for (size_t at = 0; at < size; at += chunk) {
    size_t n = size - at < chunk ? size - at : chunk;
    size_t got = c.Decode(work.data() + at, n, work.data() + at, r.answers);
    if (got > n) abort();
    r.data.append(reinterpret_cast<const char*>(work.data() + at), got);
  }
  return r;
}

TelnetCodec Fresh(bool client, bool opening, bool binary, std::string& answers) {
  TelnetCodec c = client ? TelnetCodec::ForClient("ANSI") : TelnetCodec::ForNode();
  if (opening && client) c.RequestRemote(telnet::kEcho, answers);
  else if (opening) c.NodeOffers(answers);
  if (binary) {
    const uint8_t willBinary[] = {telnet::IAC, telnet::WILL, telnet::kBinary};
    Decode(c, willBinary, sizeof willBinary, 0);
    if (!c.RemoteEnabled(telnet::kBinary)) abort();
  }
  return c;
}

// The options each policy takes on (as TelnetCodec::ForNode and ForClient
// say they do).
bool AcceptsLocal(bool client, uint8_t opt) {
  if (client) return opt == telnet::kBinary || opt == telnet::kTerminalType;
  return opt == telnet::kBinary || opt == telnet::kEcho || opt == telnet::kSuppressGoAhead;
}
bool AcceptsRemote(bool client, uint8_t opt) {
  if (client) return opt == telnet::kEcho || opt == telnet::kSuppressGoAhead || opt == telnet::kBinary;
  return opt == telnet::kBinary || opt == telnet::kSuppressGoAhead;
}

void CheckAnswers(const std::string& a, bool client) {
  const auto* p = reinterpret_cast<const uint8_t*>(a.data());
  size_t i = 0;
  while (i < a.size()) {
    if (a.size() - i < 3 || p[i] != telnet::IAC) abort();
    uint8_t verb = p[i + 1], opt = p[i + 2];
    if (verb == telnet::SB) {
      // Only the client's TERMINAL-TYPE IS, closed by IAC SE.
      if (!client || opt != telnet::kTerminalType) abort();
      size_t end = a.find("\xff\xf0", i + 3);
      if (end == std::string::npos) abort();
      i = end + 2;
      continue;
    }
    if (verb == telnet::WILL && !AcceptsLocal(client, opt)) abort();
    if (verb == telnet::DO && !AcceptsRemote(client, opt)) abort();
    if (verb != telnet::WILL && verb != telnet::WONT && verb != telnet::DO && verb != telnet::DONT) abort();
    i += 3;
  }
}

void CheckStates(const TelnetCodec& c, bool client) {
  for (int o = 0; o < 256; ++o) {
    auto opt = static_cast<uint8_t>(o);
    if (c.LocalEnabled(opt) && !AcceptsLocal(client, opt)) abort();
    if (c.RemoteEnabled(opt) && !AcceptsRemote(client, opt)) abort();
  }
}

bool SameStates(const TelnetCodec& a, const TelnetCodec& b) {
  for (int o = 0; o < 256; ++o) {
    auto opt = static_cast<uint8_t>(o);
    if (a.LocalState(opt) != b.LocalState(opt) || a.RemoteState(opt) != b.RemoteState(opt)) return false;
  }
  return true;
}

// The node and the client negotiating with each other, the input choosing
// who asks for what and when the bytes on the way arrive.
void Negotiate(const uint8_t* in, size_t size) {
  static constexpr uint8_t kOptions[] = {telnet::kBinary, telnet::kEcho, telnet::kSuppressGoAhead,
                                         telnet::kTerminalType, telnet::kWindowSize, 5};
  std::string toClient, toNode;
  TelnetCodec node = TelnetCodec::ForNode();
  TelnetCodec client = TelnetCodec::ForClient("ANSI");
  auto deliver = [](TelnetCodec& to, std::string& bytes, std::string& answers) {
    std::string now;
    now.swap(bytes);
    Result r = Decode(to, reinterpret_cast<const uint8_t*>(now.data()), now.size(), 0);
    if (!r.data.empty()) abort();  // only commands travel here
    answers += r.answers;
  };
  for (size_t i = 0; i < size && i < 256; ++i) {
    uint8_t opt = kOptions[(in[i] / 6) % sizeof kOptions];
    switch (in[i] % 6) {
      case 0: node.OfferLocal(opt, toClient); break;
      case 1: node.RequestRemote(opt, toClient); break;
      case 2: client.OfferLocal(opt, toNode); break;
      case 3: client.RequestRemote(opt, toNode); break;
      case 4: deliver(client, toClient, toNode); break;
      case 5: deliver(node, toNode, toClient); break;
    }
  }
  for (int round = 0; !toClient.empty() || !toNode.empty(); ++round) {
    if (round >= kMaxRounds) abort();
    deliver(client, toClient, toNode);
    deliver(node, toNode, toClient);
  }
  using Q = TelnetCodec::Q;
  for (int o = 0; o < 256; ++o) {
    auto opt = static_cast<uint8_t>(o);
    Q states[] = {node.LocalState(opt), node.RemoteState(opt), client.LocalState(opt), client.RemoteState(opt)};
    for (Q q : states)
      if (q != Q::Yes && q != Q::No) abort();
    if (node.LocalEnabled(opt) != client.RemoteEnabled(opt) || node.RemoteEnabled(opt) != client.LocalEnabled(opt))
      abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool client = data[0] & 1;
  const bool opening = data[0] & 2;
  const bool binary = data[0] & 4;
  const size_t chunk = data[1];
  const uint8_t* in = data + 2;
  size = size - 2;

  std::string first, scratch;
  TelnetCodec whole = Fresh(client, opening, binary, first);
  TelnetCodec chunked = Fresh(client, opening, binary, scratch);
  TelnetCodec inPlace = Fresh(client, opening, binary, scratch);
  TelnetCodec single = Fresh(client, opening, binary, scratch);
  Result w = Decode(whole, in, size, 0);
  Result c = Decode(chunked, in, size, chunk);
  Result p = DecodeInPlace(inPlace, in, size, chunk);
  Result s = Decode(single, in, size, 1);
  for (const Result* r : {&c, &p, &s})
    if (r->data != w.data || r->answers != w.answers) abort();
  if (!SameStates(whole, chunked) || !SameStates(whole, inPlace) || !SameStates(whole, single)) abort();
  CheckAnswers(w.answers, client);
  CheckStates(whole, client);

  Negotiate(in, size);

  // What this side sends, escaped and read back by a peer that takes
  // binary (so no CR NUL is taken apart).
  std::unique_ptr<uint8_t[]> wire(new uint8_t[2 * size + 1]);
  size_t wireLen = TelnetCodec::Encode(in, size, wire.get());
  size_t iacs = 0;
  for (size_t i = 0; i < size; ++i) iacs += in[i] == telnet::IAC;
  if (wireLen != size + iacs || TelnetCodec::CountIac(wire.get(), wireLen) != 2 * iacs ||
      TelnetCodec::CountIac(in, size) != iacs)
    abort();
  TelnetCodec reader = Fresh(!client, false, true, scratch);
  Result read = DecodeInPlace(reader, wire.get(), wireLen, chunk);
  if (read.data != std::string(reinterpret_cast<const char*>(in), size) || !read.answers.empty()) abort();
  return 0;
}
