/*
 * Ties the socket calls of tTcpClient to the telnet codec: received bytes are decoded and the
 * answers sent straight back, while outgoing text is escaped here. The codec keeps its state
 * between calls, so a command split across two receives is completed by the next ReceiveText.
 */
#include "comms/telnet_client.h"

namespace korvix {

using namespace telnet;

tTelnetclient::tTelnetclient() : codec_(TelnetCodec::ForClient(kTerminalName)) {}

void tTelnetclient::SendRaw(const std::string& bytes) {
  if (bytes.empty()) return;
  SendAll(bytes.data(), bytes.size());
  Report('>', bytes);
}

void tTelnetclient::SendText(const std::string& s) {
  const bool binary = codec_.LocalEnabled(kBinary);
  std::string out;
  out.reserve(s.size() * 2);
  // Outside binary mode the bytes 65, 255, 13 go out as 65, 255, 255, 13, 0.
  for (char c : s) {
    out.push_back(c);
    if (static_cast<uint8_t>(c) == IAC) out.push_back(c);
    else if (c == '\r' && !binary) out.push_back('\0');
  }
  SendRaw(out);
}

void tTelnetclient::SendWill(uint8_t option) {
  std::string a;
  // The codec adds nothing when the option is already on or being negotiated, and SendRaw then
  // sends nothing.
  codec_.OfferLocal(option, a);
  SendRaw(a);
}

void tTelnetclient::SendWont(uint8_t option) {
  SendRaw(std::string{static_cast<char>(IAC), static_cast<char>(WONT), static_cast<char>(option)});
}

void tTelnetclient::SendDo(uint8_t option) {
  std::string a;
  codec_.RequestRemote(option, a);
  SendRaw(a);
}

void tTelnetclient::SendTerminalType(const std::string& typeName) {
  std::string s{static_cast<char>(IAC), static_cast<char>(SB), static_cast<char>(telnet::kTerminalType), 0};
  s += typeName;
  s.push_back(static_cast<char>(IAC));
  s.push_back(static_cast<char>(SE));
  SendRaw(s);
}

bool tTelnetclient::ReceiveText(std::string& s, bool doPeek) {
  std::string raw;
  // Taken from the read-ahead even for a peek, since decoding the same bytes again would answer
  // their commands twice.
  if (RecvString(raw, false)) {
    std::string answers;
    std::string data(raw.size(), '\0');
    size_t n = codec_.Decode(reinterpret_cast<const uint8_t*>(raw.data()), raw.size(),
                             reinterpret_cast<uint8_t*>(data.data()), answers);
    data.resize(n);
    peeked_ += data;
    SendRaw(answers);
  }
  s = peeked_;
  if (!doPeek) peeked_.clear();
  return !s.empty();
}

}  // namespace korvix
