// The com object of a caller who arrives over telnet.  The node never
// listens: a front end (inetd, xinetd, systemd, socat) accepts the
// connection and hands the socket over with -XT -H<n>.  The object adopts
// it, offers the options the node wants at once, answers the caller's
// requests and turns the telnet stream into plain bytes.
//
// Sending: while nothing waits to go out, SendBlock encodes the caller's
// bytes and sends them from the caller's own thread; only what the socket
// does not take at once (the backlog) is left to the transmit thread, and
// the small packets of a transfer, which it sends gathered.  One
// send lock covers every write to the socket and the encoded chunk in hand,
// so answers and data never interleave inside an escaped 255.
// Receiving: the receive thread reads outside the input lock, decodes in
// place and holds the lock only to put the decoded bytes.  A ReadBlock that
// finds nothing held reads the socket itself (a large block straight into
// the caller's buffer), and from then on the receive thread leaves the
// socket to the caller, until the caller asks whether input is there, waits
// for activity or looks at the carrier: bulk input then passes between no
// threads at all.
#pragma once

#include <atomic>
#include <memory>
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
  // The output buffer's counts count the bytes of the chunk in hand too.
  void GetBufferStatus(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) override;
  void SendBlock(const void* buf, int32_t len, int32_t& written) override;
  // The port layer's writes (a transfer's packets, given with the routine
  // the transfer runs between them): small ones join the backlog, and the
  // transmit thread sends what gathers in one piece while the transfer goes
  // on making the next.  Other callers' writes are sent as SendBlock sends.
  void SendBlockWait(const void* buf, int32_t len, int32_t& written, TimeSliceRoutine slice) override;
  // Drops the chunk in hand as well, finishing an escaped 255 begun.
  void PurgeOutput() override;
  void ReadBlock(void* buf, int32_t len, int32_t& read) override;
  using BufferedComObject::WaitForActivity;
  void WaitForActivity(int ms, int alsoFd) override;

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
  void RequestInput() override;
  // The receive thread reads the socket again (the caller stopped reading
  // it itself).
  void HandSocketBack();
  void ReceiveThread();
  void TransmitThread();
  void QueueAnswers(const std::string& bytes);
  // Under recvLock_: one read of at most len bytes, decoded in place; the
  // data bytes it gave.  A closed or failed socket drops the carrier.
  int32_t ReceiveInto(uint8_t* buf, int32_t len);
  // Under recvLock_, with nothing held: a read for the caller of ReadBlock;
  // what does not fit its len is held.
  int32_t ReceiveForCaller(uint8_t* buf, int32_t len);

  // ---- Under sendLock_ ----
  // One send; false when the socket is full or broken.
  bool SendSome(const uint8_t* p, size_t n, size_t& sent);
  // Sends the answers and the rest of the chunk in hand; true when nothing
  // of them is left.  The transmit thread tells the caller's thread what
  // left.
  bool SendPending(bool fromTransmitter);
  // Encodes n bytes as the chunk in hand.
  void LoadChunk(const uint8_t* p, int32_t n);
  // Sends the backlog while the socket takes it; true when the socket is
  // full with some still left.
  bool SendRound(bool fromTransmitter);
  // At a stop: finishes a begun answer or escaped 255 (for at most a
  // second) and forgets the rest.
  void FinishAtStop();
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
  std::string answers_;  // queued by the receive thread

  // Held for one read and decode of the socket (the codec's state, the
  // read buffer and the answers with it).
  std::mutex recvLock_;
  std::unique_ptr<uint8_t[]> recvBuf_;  // kRecvChunk bytes
  std::string recvAnswers_;
  // The caller reads the socket itself: the receive thread keeps off it.
  std::atomic<bool> callerReads_{false};

  std::mutex sendLock_;
  std::unique_ptr<uint8_t[]> wire_;  // the encoded chunk in hand (2 * kSendChunk bytes)
  size_t wireLen_ = 0;         // its bytes
  size_t wireOff_ = 0;         // how many went out
  size_t wireDone_ = 0;        // up to where whole source bytes went out
  std::string ans_;            // answers being sent
  size_t ansOff_ = 0;
  std::atomic<bool> broken_{false};  // a send failed for good
  // Source bytes of the chunk in hand not yet wholly out (read without the
  // lock by the buffer counts).
  std::atomic<int32_t> inHand_{0};
  std::mutex errorLock_;
  ShortString socketError_;
  TelnetCodec codec_;
};

}  // namespace korvix
