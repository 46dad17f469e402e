#include "comms/telnet_codec.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define KORVIX_TELNET_SSSE3 1
#endif

namespace korvix {

using namespace telnet;

TelnetCodec::TelnetCodec(std::initializer_list<uint8_t> local, std::initializer_list<uint8_t> remote) {
  for (uint8_t o : local) acceptLocal_.set(o);
  for (uint8_t o : remote) acceptRemote_.set(o);
  for (int i = 0; i < 256; ++i) {
    us_[i] = Q::No;
    him_[i] = Q::No;
  }
}

TelnetCodec TelnetCodec::ForNode() {
  return TelnetCodec({kBinary, kEcho, kSuppressGoAhead}, {kBinary, kSuppressGoAhead});
}

TelnetCodec TelnetCodec::ForClient(const std::string& terminalType) {
  TelnetCodec c({kBinary, kTerminalType}, {kEcho, kSuppressGoAhead, kBinary});
  c.terminalType_ = terminalType;
  return c;
}

void TelnetCodec::OnSubnegotiation(std::string& answers) {
  constexpr uint8_t kIs = 0, kSend = 1;
  if (sb_.size() < 2 || static_cast<uint8_t>(sb_[0]) != kTerminalType || static_cast<uint8_t>(sb_[1]) != kSend ||
      terminalType_.empty() || !LocalEnabled(kTerminalType))
    return;
  answers.push_back(static_cast<char>(IAC));
  answers.push_back(static_cast<char>(SB));
  answers.push_back(static_cast<char>(kTerminalType));
  answers.push_back(static_cast<char>(kIs));
  answers += terminalType_;
  answers.push_back(static_cast<char>(IAC));
  answers.push_back(static_cast<char>(SE));
}

void TelnetCodec::Send(std::string& answers, uint8_t verb, uint8_t opt) {
  answers.push_back(static_cast<char>(IAC));
  answers.push_back(static_cast<char>(verb));
  answers.push_back(static_cast<char>(opt));
}

void TelnetCodec::OfferLocal(uint8_t opt, std::string& answers) {
  if (us_[opt] != Q::No) return;
  us_[opt] = Q::WantYes;
  Send(answers, WILL, opt);
}

void TelnetCodec::RequestRemote(uint8_t opt, std::string& answers) {
  if (him_[opt] != Q::No) return;
  him_[opt] = Q::WantYes;
  Send(answers, DO, opt);
}

void TelnetCodec::NodeOffers(std::string& answers) {
  OfferLocal(kEcho, answers);
  OfferLocal(kBinary, answers);
  OfferLocal(kSuppressGoAhead, answers);
}

void TelnetCodec::ResetParser() {
  state_ = State::Data;
  afterCr_ = false;
}

namespace {

using Q = TelnetCodec::Q;

// The peer asks for one side of an option to go on (WILL for its side, DO
// for ours): side moves on, and the verb to answer with comes back (0 for
// none).  A request already in force is not acknowledged again, and the
// answer to our own request is not answered back.
uint8_t AskedOn(Q& side, bool accept, uint8_t agree, uint8_t refuse) {
  switch (side) {
    case Q::No:
      if (!accept) return refuse;
      side = Q::Yes;
      return agree;
    case Q::Yes: return 0;
    case Q::WantNo: side = Q::No; return 0;
    case Q::WantYes: side = Q::Yes; return 0;  // the answer to our request
  }
  return 0;
}

// The peer asks for one side of an option to go off (WONT or DONT).
uint8_t AskedOff(Q& side, uint8_t refuse) {
  switch (side) {
    case Q::No: return 0;
    case Q::Yes: side = Q::No; return refuse;
    case Q::WantNo:
    case Q::WantYes: side = Q::No; return 0;  // the answer to, or the refusal of, our request
  }
  return 0;
}

}  // namespace

void TelnetCodec::OnWill(uint8_t opt, std::string& answers) {
  if (uint8_t verb = AskedOn(him_[opt], acceptRemote_[opt], DO, DONT)) Send(answers, verb, opt);
}

void TelnetCodec::OnWont(uint8_t opt, std::string& answers) {
  if (uint8_t verb = AskedOff(him_[opt], DONT)) Send(answers, verb, opt);
}

void TelnetCodec::OnDo(uint8_t opt, std::string& answers) {
  if (uint8_t verb = AskedOn(us_[opt], acceptLocal_[opt], WILL, WONT)) Send(answers, verb, opt);
}

void TelnetCodec::OnDont(uint8_t opt, std::string& answers) {
  if (uint8_t verb = AskedOff(us_[opt], WONT)) Send(answers, verb, opt);
}

void TelnetCodec::AfterIac(uint8_t b, uint8_t* data, size_t& n) {
  switch (b) {
    case IAC:
      data[n++] = IAC;
      afterCr_ = false;
      state_ = State::Data;
      break;
    case WILL: state_ = State::Will; break;
    case WONT: state_ = State::Wont; break;
    case DO: state_ = State::Do; break;
    case DONT: state_ = State::Dont; break;
    case SB:
      state_ = State::Sb;
      sb_.clear();
      break;
    default: state_ = State::Data; break;  // NOP, GA, AYT and the rest are consumed
  }
}

namespace {

#ifdef KORVIX_TELNET_SSSE3
// Bulk data goes sixteen bytes at a time through byte shuffles (SSSE3, when
// the processor has it): no branch depends on the bytes, so binary data
// full of 255s costs no more than text.
struct ShuffleTables {
  // For the mask of the 255s among eight bytes: the shuffle that writes
  // each byte, and each 255 twice.
  uint8_t expand[256][16];
  // For the mask of the bytes to drop among eight: the shuffle that packs
  // the others to the front (zeros behind).
  uint8_t compress[256][16];
  // Moves bytes k places up (zeros in front).
  uint8_t shiftUp[9][16];
  uint8_t bits[256];
};

constexpr ShuffleTables MakeShuffleTables() {
  ShuffleTables t{};
  for (int m = 0; m < 256; ++m) {
    int e = 0, c = 0;
    for (int k = 0; k < 8; ++k) {
      bool set = (m >> k) & 1;
      t.expand[m][e++] = static_cast<uint8_t>(k);
      if (set) t.expand[m][e++] = static_cast<uint8_t>(k);
      else t.compress[m][c++] = static_cast<uint8_t>(k);
    }
    while (e < 16) t.expand[m][e++] = 0x80;
    while (c < 16) t.compress[m][c++] = 0x80;
  }
  for (int m = 0; m < 256; ++m) {
    int b = 0;
    for (int k = 0; k < 8; ++k) b += (m >> k) & 1;
    t.bits[m] = static_cast<uint8_t>(b);
  }
  for (int k = 0; k <= 8; ++k)
    for (int j = 0; j < 16; ++j) t.shiftUp[k][j] = j >= k ? static_cast<uint8_t>(j - k) : 0x80;
  return t;
}

alignas(16) constexpr ShuffleTables kShuffles = MakeShuffleTables();

// Asked once, when first needed (one CPUID, rather than the compiler's
// detection of every feature at each start of the program).
bool HaveSsse3() {
  static const bool have = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3) != 0;
  }();
  return have;
}

__m128i Load(const uint8_t (&row)[16]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(row)); }

// Encodes whole blocks of sixteen; returns the bytes produced, consumed the
// bytes taken.  Each block's output is stored as two sixteen-byte writes
// from where it starts, so out needs room for twice the input.
__attribute__((target("ssse3"))) size_t EncodeBlocks(const uint8_t* in, size_t count, uint8_t* out,
                                                     size_t& consumed) {
  const __m128i ones = _mm_set1_epi8(-1);
  size_t n = 0, i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, ones)));
    unsigned lo = m & 0xFF, hi = m >> 8;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_shuffle_epi8(v, Load(kShuffles.expand[lo])));
    n += 8u + kShuffles.bits[lo];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n),
                     _mm_shuffle_epi8(_mm_srli_si128(v, 8), Load(kShuffles.expand[hi])));
    n += 8u + kShuffles.bits[hi];
  }
  consumed = i;
  return n;
}

// The 255s of a stretch of the stream (bit k for byte k), carry set when
// byte 0 is the second half of a pair begun before it: the 255s to drop
// (every second one of each run, counted from the run's start) and the
// lone ones (the last of a run of odd length: a command, or a pair the
// stretch's end cuts).  Runs that start at an even place are told from the
// others by the carry an addition sends through them.
template <typename Bits>
void PairUp(Bits a, Bits carry, Bits& drop, Bits& lone) {
  constexpr Bits kEven = static_cast<Bits>(0x5555555555555555ull);
  a &= ~carry;
  Bits starts = a & ~(a << 1);
  Bits evenRuns = a & ~static_cast<Bits>(a + (starts & kEven));
  Bits oddRuns = a & ~evenRuns;
  Bits second = (evenRuns & static_cast<Bits>(~kEven)) | (oddRuns & kEven);
  lone = a & ~(a >> 1) & ~second;
  drop = second | carry;
}

// Stores the sixteen bytes of v less those in drop (a mask of sixteen) at
// out; returns how many were kept.
__attribute__((target("ssse3"))) unsigned StoreKept(__m128i v, unsigned drop, uint8_t* out) {
  unsigned lo = drop & 0xFF, hi = (drop >> 8) & 0xFF;
  unsigned keptLo = 8u - kShuffles.bits[lo];
  __m128i low = _mm_shuffle_epi8(v, Load(kShuffles.compress[lo]));
  __m128i high = _mm_shuffle_epi8(_mm_srli_si128(v, 8), Load(kShuffles.compress[hi]));
  high = _mm_shuffle_epi8(high, Load(kShuffles.shiftUp[keptLo]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(low, high));
  return keptLo + 8u - kShuffles.bits[hi];
}

__attribute__((target("ssse3"))) unsigned IacMask(__m128i v) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(-1))));
}

__attribute__((target("ssse3"))) bool HasNul(__m128i v) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0;
}

__attribute__((target("ssse3"))) bool EndsInCr(__m128i v) { return (_mm_extract_epi16(v, 7) >> 8) == '\r'; }

// Decodes the stream while it holds nothing but data and doubled 255s (and,
// unless binary, no NUL), sixty-four bytes at a time and then sixteen,
// stopping at the first block with anything else; data may be in itself
// (every store lands within the bytes already read).  Returns the data
// bytes, consumed the bytes taken; lastCr tells whether the last byte taken
// is a CR.
__attribute__((target("ssse3"))) size_t DecodeBlocks(const uint8_t* in, size_t count, uint8_t* data, bool binary,
                                                     bool& lastCr, size_t& consumed) {
  size_t n = 0, i = 0;
  uint64_t carry = 0;  // 1: the next byte is the second half of a pair
  for (; i + 64 <= count; i += 64) {
    __m128i v[4];
    uint64_t a = 0;
    bool nul = false;
    for (int k = 0; k < 4; ++k) {
      v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16 * k));
      a |= static_cast<uint64_t>(IacMask(v[k])) << (16 * k);
      nul |= !binary && HasNul(v[k]);
    }
    uint64_t drop, lone;
    PairUp<uint64_t>(a, carry, drop, lone);
    uint64_t nextCarry = 0;
    if (lone == 1ull << 63 && i + 64 < count && in[i + 64] == IAC) {
      lone = 0;
      nextCarry = 1;
    }
    if (nul || lone) break;  // the sixteen-byte steps find where
    for (int k = 0; k < 4; ++k) n += StoreKept(v[k], static_cast<unsigned>(drop >> (16 * k)) & 0xFFFF, data + n);
    lastCr = EndsInCr(v[3]);
    carry = nextCarry;
  }
  for (; i + 16 <= count; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    uint32_t drop, lone;
    PairUp<uint32_t>(IacMask(v), static_cast<uint32_t>(carry), drop, lone);
    uint64_t nextCarry = 0;
    if (lone == 0x8000u && i + 16 < count && in[i + 16] == IAC) {
      lone = 0;
      nextCarry = 1;
    }
    if ((!binary && HasNul(v)) || lone) break;
    n += StoreKept(v, drop, data + n);
    lastCr = EndsInCr(v);
    carry = nextCarry;
  }
  if (carry) ++i;  // the second half of a pair already taken is taken too
  consumed = i;
  return n;
}
#endif

}  // namespace

size_t TelnetCodec::Decode(const uint8_t* in, size_t count, uint8_t* data, std::string& answers) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    if (state_ == State::Data) {
#ifdef KORVIX_TELNET_SSSE3
      if (HaveSsse3() && count - i >= 16) {
        size_t used = 0;
        bool lastCr = afterCr_;
        n += DecodeBlocks(in + i, count - i, data + n, RemoteEnabled(kBinary), lastCr, used);
        afterCr_ = lastCr;
        i += used;
        if (i == count) break;
      }
#endif
      // Plain data goes through in runs: up to the next IAC, less the NUL of
      // every CR NUL.
      const uint8_t* seg = in + i;
      const auto* iac = static_cast<const uint8_t*>(std::memchr(seg, IAC, count - i));
      const size_t len = iac ? static_cast<size_t>(iac - seg) : count - i;
      const bool binary = RemoteEnabled(kBinary);
      size_t k = 0;
      while (k < len) {
        const auto* nul = binary ? nullptr : static_cast<const uint8_t*>(std::memchr(seg + k, 0, len - k));
        const size_t upTo = nul ? static_cast<size_t>(nul - seg) : len;
        if (upTo > k) {
          // Decoding in place moves a run only once something was dropped.
          if (data + n != seg + k) std::memmove(data + n, seg + k, upTo - k);
          n += upTo - k;
          afterCr_ = seg[upTo - 1] == '\r';
        }
        if (!nul) break;
        if (!afterCr_) data[n++] = 0;  // a NUL not after CR is data
        afterCr_ = false;
        k = upTo + 1;
      }
      i += len;
      if (i == count) break;
    }
    uint8_t b = in[i];
    switch (state_) {
      case State::Data:
        if (b == IAC) {
          state_ = State::Iac;
        } else if (b == 0 && afterCr_ && !RemoteEnabled(kBinary)) {
          afterCr_ = false;  // CR NUL is a bare CR
        } else {
          data[n++] = b;
          afterCr_ = (b == '\r');
        }
        break;
      case State::Iac:
        AfterIac(b, data, n);
        break;
      case State::Will:
        OnWill(b, answers);
        state_ = State::Data;
        break;
      case State::Wont:
        OnWont(b, answers);
        state_ = State::Data;
        break;
      case State::Do:
        OnDo(b, answers);
        state_ = State::Data;
        break;
      case State::Dont:
        OnDont(b, answers);
        state_ = State::Data;
        break;
      case State::Sb:
        if (b == IAC) state_ = State::SbIac;
        else if (sb_.size() < 64) sb_.push_back(static_cast<char>(b));
        break;
      case State::SbIac:
        if (b == SE) {
          state_ = State::Data;
          OnSubnegotiation(answers);
        } else if (b == IAC) {
          state_ = State::Sb;  // an escaped 255 inside the subnegotiation
          if (sb_.size() < 64) sb_.push_back(static_cast<char>(IAC));
        } else {
          // A command inside an unterminated subnegotiation ends it and is
          // taken as the command it is.
          AfterIac(b, data, n);
        }
        break;
    }
  }
  return n;
}

size_t TelnetCodec::Encode(const uint8_t* in, size_t count, uint8_t* out) {
  size_t n = 0, i = 0;
#ifdef KORVIX_TELNET_SSSE3
  if (HaveSsse3()) n = EncodeBlocks(in, count, out, i);
#endif
  for (; i < count; ++i) {
    uint32_t c = in[i];
    out[n] = static_cast<uint8_t>(c);
    out[n + 1] = static_cast<uint8_t>(c);
    n += 1 + ((c + 1) >> 8);  // 2 for a 255, by arithmetic rather than a branch
  }
  return n;
}

size_t TelnetCodec::CountIac(const uint8_t* p, size_t count) {
  size_t k = 0;
  for (size_t i = 0; i < count; ++i) k += p[i] == IAC;
  return k;
}

}  // namespace korvix
