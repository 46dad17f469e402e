/*
 * Feeds byte streams to TelnetCodec and compares the decoded data and the negotiation answers with
 * what is expected, without sockets. Table rows cover the node's side and the calling client's
 * side; each row is replayed with its input cut at different places, because a command or a CR NUL
 * pair may be spread over several reads. The codec carries that state between Decode calls, so
 * every replay needs a fresh one. Later tests compare the bulk paths of encoding and decoding with
 * simple byte-by-byte versions, using fixed seeds so that a failure repeats.
 */
#include "comms/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvix {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

// One exchange with the codec. Empty answers are a requirement too: the codec must stay silent,
// since answering an acknowledgment could start a negotiation loop.
struct Row {
  const char* name;
  bool offered;  // the node's opening offers were sent first
  Bytes prefix;  // fed whole before the row (state the row starts from)
  Bytes input;
  Bytes data;
  Bytes answers;
};

const std::vector<Row>& Rows() {
  // Offers and prefix decide the answer. After the offers, DONT 0 is a refusal and gets none;
  // after the prefix DO 0 the option is on, so the same DONT 0 is answered with WONT 0. In the
  // unterminated SB row the DO drops the collected 'a', is answered itself, and 'z' is data again.
  static const std::vector<Row> rows = {
      {"escaped 255", true, {}, {65, IAC, IAC, 66}, {65, 255, 66}, {}},
      {"DO ECHO acknowledges the offer", true, {}, {IAC, DO, 1}, {}, {}},
      {"DO ECHO unoffered is accepted", false, {}, {IAC, DO, 1}, {}, {IAC, WILL, 1}},
      {"DO SGA unoffered is accepted", false, {}, {IAC, DO, 3}, {}, {IAC, WILL, 3}},
      {"DO SGA acknowledges the offer", true, {}, {IAC, DO, 3}, {}, {}},
      {"DONT BINARY refuses the offer", true, {}, {IAC, DONT, 0}, {}, {}},
      {"DONT BINARY in force", true, {IAC, DO, 0}, {IAC, DONT, 0}, {}, {IAC, WONT, 0}},
      {"DONT of an option that is off", false, {}, {IAC, DONT, 0}, {}, {}},
      {"repeated DO answered once", false, {}, {IAC, DO, 1, IAC, DO, 1}, {}, {IAC, WILL, 1}},
      {"DO of an unknown option", true, {}, {IAC, DO, 24}, {}, {IAC, WONT, 24}},
      {"WILL TTYPE and NAWS with their subnegotiation",
       true,
       {},
       {IAC, WILL, 24, IAC, WILL, 31, IAC, SB, 31, 0, 80, 0, 24, IAC, SE, 'x'},
       {'x'},
       {IAC, DONT, 24, IAC, DONT, 31}},
      {"WILL SGA from the caller", true, {}, {IAC, WILL, 3}, {}, {IAC, DO, 3}},
      {"WONT of an option in force", true, {IAC, WILL, 3}, {IAC, WONT, 3}, {}, {IAC, DONT, 3}},
      {"SB holding IAC IAC", true, {}, {IAC, SB, 24, 0, 'a', IAC, IAC, 'b', IAC, SE, 'c'}, {'c'}, {}},
      {"command ends an unterminated SB", true, {}, {IAC, SB, 24, 'a', IAC, DO, 24, 'z'}, {'z'}, {IAC, WONT, 24}},
      {"CR NUL is a bare CR", true, {}, {'a', 13, 0, 'b'}, {'a', 13, 'b'}, {}},
      {"CR LF stays two bytes", true, {}, {13, 10}, {13, 10}, {}},
      {"NUL not after CR stays", true, {}, {'a', 0, 13, 13, 0}, {'a', 0, 13, 13}, {}},
      {"CR NUL kept while the caller sends binary", true, {IAC, WILL, 0}, {13, 0}, {13, 0}, {}},
      {"NOP GA AYT are consumed", true, {}, {'a', IAC, 241, IAC, 249, IAC, 246, 'b'}, {'a', 'b'}, {}},
      {"IAC at the end", true, {}, {'A', IAC}, {'A'}, {}},
  };
  return rows;
}

// The client side calling out: "offered" means it asked the host to echo.
const std::vector<Row>& ClientRows() {
  // The client agrees to options the node refuses, such as 24, and refuses to echo. The terminal
  // type is told only once DO 24 was agreed to: the same request without that prefix gets no
  // answer.
  static const std::vector<Row> rows = {
      {"host will echo", false, {}, {IAC, WILL, 1}, {}, {IAC, DO, 1}},
      {"host will echo as asked", true, {}, {IAC, WILL, 1}, {}, {}},
      {"host will suppress go-ahead", false, {}, {IAC, WILL, 3}, {}, {IAC, DO, 3}},
      {"host will send binary", false, {}, {IAC, WILL, 0}, {}, {IAC, DO, 0}},
      {"host will status", false, {}, {IAC, WILL, 5}, {}, {IAC, DONT, 5}},
      {"do terminal type", false, {}, {IAC, DO, 24}, {}, {IAC, WILL, 24}},
      {"do binary", false, {}, {IAC, DO, 0}, {}, {IAC, WILL, 0}},
      {"do echo is refused", false, {}, {IAC, DO, 1}, {}, {IAC, WONT, 1}},
      {"do window size is refused", false, {}, {IAC, DO, 31}, {}, {IAC, WONT, 31}},
      {"dont binary while off", false, {}, {IAC, DONT, 0}, {}, {}},
      {"dont binary in force", false, {IAC, DO, 0}, {IAC, DONT, 0}, {}, {IAC, WONT, 0}},
      {"terminal type asked",
       false,
       {IAC, DO, 24},
       {'a', IAC, SB, 24, 1, IAC, SE, 'b'},
       {'a', 'b'},
       {IAC, SB, 24, 0, 'A', 'N', 'S', 'I', IAC, SE}},
      {"terminal type asked before agreed", false, {}, {IAC, SB, 24, 1, IAC, SE}, {}, {}},
      {"other subnegotiation", false, {IAC, DO, 24}, {IAC, SB, 24, 0, 'x', IAC, SE, 'c'}, {'c'}, {}},
      {"commands never reach the data",
       true,
       {},
       {'<', IAC, WILL, 1, IAC, WILL, 3, IAC, DO, 24, IAC, 241, IAC, IAC, '>'},
       {'<', 255, '>'},
       {IAC, DO, 3, IAC, WILL, 24}},
  };
  return rows;
}

// Brings a new codec to the row's starting state. Answers to the offers and the prefix go to
// scratch and are dropped, so the row is compared with its own answers only.
TelnetCodec Prepared(const Row& row, bool client) {
  TelnetCodec codec = client ? TelnetCodec::ForClient("ANSI") : TelnetCodec::ForNode();
  std::string scratch;
  if (row.offered && client) codec.RequestRemote(1, scratch);
  else if (row.offered) codec.NodeOffers(scratch);
  // The spare byte keeps the buffer from being empty when there is no prefix.
  Bytes out(row.prefix.size() + 1);
  codec.Decode(row.prefix.data(), row.prefix.size(), out.data(), scratch);
  return codec;
}

// Decodes in[from, to) and appends the result. Decoding never lengthens its input, so the slice's
// size is enough; the extra byte is for empty slices. Decode appends to answers as well, so
// several calls build up one sequence.
void Feed(TelnetCodec& codec, const Bytes& in, size_t from, size_t to, Bytes& data, std::string& answers) {
  Bytes out(to - from + 1);
  size_t n = codec.Decode(in.data() + from, to - from, out.data(), answers);
  data.insert(data.end(), out.begin(), out.begin() + static_cast<long>(n));
}

Bytes AsBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// For three input bytes the cuts 0 to 3 give two slices, with one of them empty at 0 and 3, and
// cut 4 feeds single bytes. Data and answers must be the same each time.
void CheckRows(const std::vector<Row>& rows, bool client) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t n = row.input.size();
    // Whole, then split once at every position, then one byte at a time.
    for (size_t cut = 0; cut <= n + 1; ++cut) {
      // Made anew for each cut, as options agreed in one pass would change the answers of the
      // next.
      TelnetCodec codec = Prepared(row, client);
      Bytes data;
      std::string answers;
      if (cut <= n) {
        Feed(codec, row.input, 0, cut, data, answers);
        Feed(codec, row.input, cut, n, data, answers);
      } else {
        for (size_t i = 0; i < n; ++i) Feed(codec, row.input, i, i + 1, data, answers);
      }
      EXPECT_EQ(data, row.data) << "cut " << cut;
      EXPECT_EQ(AsBytes(answers), row.answers) << "cut " << cut;
    }
  }
}

TEST(TelnetDecode, EveryRowWholeAndSplitAtEveryByte) { CheckRows(Rows(), false); }

TEST(TelnetDecode, ClientRowsWholeAndSplitAtEveryByte) { CheckRows(ClientRows(), true); }

// The first read ends in an IAC that pairs with the next read's first byte to give 255. The second
// read's last IAC becomes a command only with DO 24 in the third.
TEST(TelnetDecode, AnIacLeftAtTheEndOfOneReadFinishesInTheNext) {
  TelnetCodec codec = TelnetCodec::ForNode();
  std::string answers;
  Bytes data;
  Feed(codec, {'A', IAC}, 0, 2, data, answers);
  Feed(codec, {IAC, 'B', IAC}, 0, 3, data, answers);
  Feed(codec, {DO, 24}, 0, 2, data, answers);
  EXPECT_EQ(data, (Bytes{'A', 255, 'B'}));
  EXPECT_EQ(AsBytes(answers), (Bytes{IAC, WONT, 24}));
}

TEST(TelnetDecode, OptionStatesFollowTheNegotiation) {
  TelnetCodec codec = TelnetCodec::ForNode();
  std::string answers;
  codec.NodeOffers(answers);
  EXPECT_EQ(AsBytes(answers), (Bytes{IAC, WILL, 1, IAC, WILL, 0, IAC, WILL, 3}));
  // An offer waits in WantYes until the caller replies; DO then turns the option on and DONT turns
  // it off, both without an answer.
  EXPECT_EQ(codec.LocalState(1), TelnetCodec::Q::WantYes);
  answers.clear();
  codec.NodeOffers(answers);  // already asked: nothing twice
  EXPECT_TRUE(answers.empty());
  Bytes in = {IAC, DO, 1, IAC, DONT, 0, IAC, DO, 3};
  Bytes out(in.size());
  codec.Decode(in.data(), in.size(), out.data(), answers);
  EXPECT_TRUE(codec.LocalEnabled(1));
  EXPECT_EQ(codec.LocalState(0), TelnetCodec::Q::No);
  EXPECT_TRUE(codec.LocalEnabled(3));
  EXPECT_TRUE(answers.empty());
}

TEST(TelnetEncode, DoublesEvery255) {
  const Bytes in = {1, 255, 2, 255, 255};
  // Twice the input is the worst case, when every byte is 255. Here three of five are, so eight
  // bytes come out.
  Bytes out(2 * in.size());
  size_t n = TelnetCodec::Encode(in.data(), in.size(), out.data());
  out.resize(n);
  EXPECT_EQ(out, (Bytes{1, 255, 255, 2, 255, 255, 255, 255}));
}

// Every length around the encoder's eight-byte steps, with no 255, some and
// only 255s, against doubling byte by byte; decoding the wire in place gives
// the bytes back.
TEST(TelnetEncode, AnyLengthAndMixRoundTripsInPlace) {
  uint32_t seed = 7;
  // 0 gives no 255s, 1 gives only 255s, and 3 and 16 make about one byte in that many a 255.
  for (int every : {0, 1, 3, 16}) {
    for (size_t len = 0; len <= 40; ++len) {
      Bytes in(len);
      for (auto& b : in) {
        seed = seed * 1103515245u + 12345u;
        // Testing every first avoids a division by zero. The % 255 keeps the other bytes at 0 to
        // 254, so 255s come only from the first branch.
        b = every && (seed >> 16) % static_cast<uint32_t>(every) == 0 ? 255 : static_cast<uint8_t>(seed >> 24) % 255;
      }
      Bytes want;
      for (uint8_t b : in) {
        want.push_back(b);
        if (b == 255) want.push_back(255);
      }
      // One byte more than the worst case, holding a marker that shows whether the encoder wrote
      // too far.
      Bytes wire(2 * len + 1, 0xEE);
      size_t n = TelnetCodec::Encode(in.data(), len, wire.data());
      ASSERT_EQ(Bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(n)), want) << every << "/" << len;
      EXPECT_EQ(wire[2 * len], 0xEE);  // nothing written past twice the length
      // n - len is the number of 255s in the input, and each stands twice on the wire: {1, 255}
      // becomes three bytes with two 255s.
      EXPECT_EQ(TelnetCodec::CountIac(wire.data(), n), 2 * (n - len));

      TelnetCodec codec = TelnetCodec::ForNode();
      std::string answers;
      Bytes binaryOn = {255, 251, 0};  // the caller sends binary: no CR NUL rule
      Bytes scratch(3);
      codec.Decode(binaryOn.data(), 3, scratch.data(), answers);
      // Output may overwrite input because decoding never writes ahead of what it has read.
      size_t m = codec.Decode(wire.data(), n, wire.data(), answers);
      EXPECT_EQ(Bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(m)), in) << every << "/" << len;
    }
  }
}

// Streams of every kind of byte (data, doubled 255s, commands, a
// subnegotiation, CR NUL, lone NULs), decoded in place in pieces of random
// size, give the same data and answers as the same stream fed a byte at a
// time; with the caller in binary mode and without.
TEST(TelnetDecode, BulkDecodingInPlaceMatchesByteByByte) {
  uint32_t seed = 99;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (bool binary : {false, true}) {
    for (int round = 0; round < 40; ++round) {
      Bytes stream;
      while (stream.size() < 600) {
        // Six of the twelve values add a special sequence, the other six a run of up to 39 plain
        // bytes.
        switch (next(12)) {
          case 0: stream.insert(stream.end(), {255, 255}); break;
          case 1: stream.insert(stream.end(), {255, 241}); break;             // NOP
          case 2: stream.insert(stream.end(), {255, 253, static_cast<uint8_t>(next(40))}); break;
          case 3: stream.insert(stream.end(), {255, 250, 24, 0, 255, 255, 255, 240}); break;
          case 4: stream.insert(stream.end(), {13, 0}); break;
          case 5: stream.push_back(0); break;
          default:
            // Gives 1 to 254, so no stray 0 or 255 gets into a run. A 13 can, and a lone NUL after
            // it then forms another CR NUL pair.
            for (uint32_t k = next(40); k > 0; --k) stream.push_back(static_cast<uint8_t>(1 + next(254)));
        }
      }
      TelnetCodec bulk = TelnetCodec::ForNode(), single = TelnetCodec::ForNode();
      std::string bulkAnswers, singleAnswers;
      if (binary) {
        Bytes on = {255, 251, 0}, scratch(3);
        bulk.Decode(on.data(), 3, scratch.data(), bulkAnswers);
        single.Decode(on.data(), 3, scratch.data(), singleAnswers);
      }
      Bytes one(1), want;
      for (uint8_t b : stream) {
        uint8_t out = 0;
        // A single byte yields one byte of data or none: the first 255 of a pair returns 0, the
        // second returns 1 with 255 in out.
        if (single.Decode(&b, 1, &out, singleAnswers)) want.push_back(out);
      }
      Bytes got, work = stream;
      for (size_t at = 0; at < work.size();) {
        // At least one byte, so the loop moves on, and at most what is left of the stream.
        size_t piece = std::min(work.size() - at, static_cast<size_t>(1 + next(200)));
        size_t m = bulk.Decode(work.data() + at, piece, work.data() + at, bulkAnswers);
        // Only the first m bytes of the piece are data now; what follows up to its end is leftover
        // input. The next piece therefore starts at at + piece, not at at + m.
        got.insert(got.end(), work.begin() + static_cast<std::ptrdiff_t>(at),
                   work.begin() + static_cast<std::ptrdiff_t>(at + m));
        at += piece;
      }
      ASSERT_EQ(got, want) << "binary " << binary << ", round " << round;
      EXPECT_EQ(bulkAnswers, singleAnswers);
    }
  }
}

}  // namespace
}  // namespace korvix
