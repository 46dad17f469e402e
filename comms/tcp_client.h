// TCP for the network clients (telnet, FTP, IRC) and the remote monitor: a
// connected socket with a read-ahead buffer and line-oriented receive calls.  Used from the main thread only; every wait blocks on
// the socket for at most a short slice.  Each operation can report what it
// does to a debug callback: kind '0' connection steps, '^' block reads, '<'
// lines and texts received, '#' lines peeked, '>' texts sent, '!' server
// set-up steps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/shortstring.h"

namespace korvix {

using TcpDebugRoutine = std::function<void(char kind, const ShortString& text)>;

class tTcpClient {
 public:
  tTcpClient();
  virtual ~tTcpClient();
  tTcpClient(const tTcpClient&) = delete;
  tTcpClient& operator=(const tTcpClient&) = delete;

  // How long ConnectToServer waits for the name and the connection.
  static constexpr uint32_t kConnectWaitMs = 30000;

  // Connects to host (a dotted address or a name) and port.  The wait is
  // bounded; pump is called each round (default: the session's event pump),
  // so the sysop's window stays alive.  On failure errorStr (cut to maxLen)
  // says why and the result is false.
  bool ConnectToServer(const ShortString& host, uint16_t port, ShortString& errorStr, size_t maxLen = 255,
                       const std::function<void()>& pump = {});
  void Disconnect();
  // The read-ahead holds bytes or the socket has something to read.
  bool SockDataAvailable();
  // False once the peer has closed or the connection failed (and from then
  // on until Disconnect).
  bool ConnectionAlive();
  // Bytes of the read-ahead first (no socket read in that call), else one
  // receive of up to blockLen bytes.
  void SockBlockRead(void* buf, int32_t blockLen, int32_t& count);
  // A line ended by LF (a CR before it is dropped).  With doPeek the line
  // stays in the read-ahead.  A line of 1200 characters without an LF is
  // given in pieces broken where a line may wrap.
  bool RecvStrLn(std::string& s, bool doPeek);
  // What has arrived: the read-ahead, else up to 200 bytes.
  bool RecvString(std::string& s, bool doPeek);
  void SendStr(const ShortString& s);
  void SendStrLn(const std::string& s);
  void SendStrLn(const ShortString& s);
  // One send or receive of raw bytes; -1 on an error (LastSocketError).
  void SendBuf(const void* buf, int32_t len, int32_t& sent);
  void RecvBuf(void* buf, int32_t size, int32_t& got);
  void FlushReadAhead();
  // Waits up to about 60 seconds for a reply line, which stays waiting.
  void WaitForReply();
  // A name gives its dotted address, a dotted address its name.
  bool ResolveHost(const ShortString& host, ShortString& result, size_t maxLen = 255);
  void PeerAddressText(ShortString& s);
  void SleepMs(uint32_t ms);

  std::string fReadBuf;
  int32_t Socket = -1;
  TcpDebugRoutine Debug;
  bool HasPeerAddress = false;
  uint32_t PeerAddress = 0;
  uint16_t PeerPort = 0;
  bool Alive = true;

 protected:
  void Report(char kind, const std::string& text);
  // One receive from the socket, appended to the read-ahead; the count.
  long ReadIntoReadAhead(size_t maxBytes);
  // Sends all bytes, waiting for room in short slices; false when the
  // connection failed or stayed full too long.
  bool SendAll(const void* buf, size_t len);
  // Waits up to ms for the socket to become readable (or ms to pass).
  void WaitReadable(int ms);
};

}  // namespace korvix
