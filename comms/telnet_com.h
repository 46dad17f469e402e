// The com object of a caller who arrives over telnet.  The node never
// listens: a front end (inetd, xinetd, systemd, socat) accepts the
// connection and hands the socket over with -XT -H<n>.  The object adopts
// it, offers the options the node wants, answers the caller's requests and
// turns the telnet stream into plain bytes; one receive and one transmit
// thread do the socket I/O, and the transmit thread is the only writer, so
// answers and data never interleave inside an escaped 255.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "comms/comobject.h"
#include "comms/telnet_codec.h"

namespace korvix {

class TelnetComObject final : public BufferedComObject {
 public:
  TelnetComObject();
  ~TelnetComObject() override;

  void OpenHandle(int32_t handle) override;
  bool OpenPortAndLine(uint8_t portNumber, int32_t baud, char parity, uint8_t dataBits, uint8_t stopBits) override;
  bool OpenPort(uint8_t portNumber) override;
  void GetModemStatus(uint8_t& lineStatus, uint8_t& modemStatus) override;
  int32_t SetLine(int32_t baud, char parity, uint8_t dataBits, uint8_t stopBits) override;
  int32_t GetBaudRate() override;
  void SetDtr(bool on) override;
  bool Carrier() override;
  int32_t GetHandle() override;
  void Close() override;
  void PauseCom(bool closeIt) override;
  void ResumeCom(bool reopenIt) override;
  void CloseAtEndOfCall() override;

  // Asks the caller to send binary (IAC DO BINARY), once: a file coming in
  // then keeps the NUL after each CR.  A caller that refuses sends CR NUL
  // for a CR, whose NUL the codec drops.
  void RequestBinaryInput();

  // The text of the last socket error ("Error in communications(1), #...").
  ShortString SocketErrorText();
  // The negotiation state, as the receive thread keeps it (for looking at
  // only while the threads are stopped or in tests).
  const TelnetCodec& Codec() const { return codec_; }

 private:
  void LaunchThreads() override;
  void ReceiveThread();
  void TransmitThread();
  void QueueAnswers(const std::string& bytes);
  void SetSocketError(const char* what, int code);
  void HangUp();
  // Remembers the negotiation of the socket, for a later object that adopts
  // it again (after an outside program ran between a close and an open).
  void KeepNegotiation();

  // The adopted socket while the object has it open (GetHandle), and the
  // descriptor kept for opening again after Close.
  int socket_ = -1;
  int adopted_ = -1;
  std::atomic<bool> alive_{true};
  std::mutex answerLock_;
  std::string answers_;
  std::mutex errorLock_;
  ShortString socketError_;
  TelnetCodec codec_;
};

}  // namespace korvix
