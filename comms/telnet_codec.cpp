#include "comms/telnet_codec.h"

#include <cstring>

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

size_t TelnetCodec::Decode(const uint8_t* in, size_t count, uint8_t* data, std::string& answers) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    if (state_ == State::Data) {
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
          std::memcpy(data + n, seg + k, upTo - k);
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
  size_t n = 0;
  const uint8_t* end = in + count;
  while (in < end) {
    // Copy the run up to the next 255 at once, then double it.
    const auto* iac = static_cast<const uint8_t*>(std::memchr(in, IAC, static_cast<size_t>(end - in)));
    size_t run = static_cast<size_t>((iac ? iac : end) - in);
    std::memcpy(out + n, in, run);
    n += run;
    in += run;
    if (iac) {
      out[n++] = IAC;
      out[n++] = IAC;
      ++in;
    }
  }
  return n;
}

}  // namespace korvix
