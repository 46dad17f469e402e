// The telnet client of the outgoing telnet session: a tTcpClient that speaks
// telnet to the host through the telnet codec's client side.  What the host
// sends comes back as data with every command taken out (the answers to its
// requests go back at once); what the caller types goes out with 255
// doubled and, outside binary mode, CR as CR NUL.
#pragma once

#include <cstdint>
#include <string>

#include "comms/tcp_client.h"
#include "comms/telnet_codec.h"

namespace korvix {

class tTelnetclient : public tTcpClient {
 public:
  // The terminal type the host is told when it asks.
  static constexpr const char* kTerminalName = "ANSI";

  tTelnetclient();

  // Sends S as data.
  void SendText(const std::string& s);
  // IAC WILL/WONT/DO Option, through the codec so each is asked once.
  void SendWill(uint8_t option);
  void SendWont(uint8_t option);
  void SendDo(uint8_t option);
  // IAC SB TERMINAL-TYPE IS TypeName IAC SE.
  void SendTerminalType(const std::string& typeName);
  // The data that has arrived, commands taken out and answered; false when
  // none is there.  With doPeek the bytes stay for the next call (their
  // commands are answered once, when they are decoded).
  bool ReceiveText(std::string& s, bool doPeek);

  const TelnetCodec& Codec() const { return codec_; }

 private:
  void SendRaw(const std::string& bytes);

  TelnetCodec codec_;
  std::string peeked_;  // data decoded by a peek, not yet handed out
};

}  // namespace korvix
