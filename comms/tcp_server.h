// The listener of the remote monitor: a tTcpClient that listens on a port
// and accepts one caller into its client socket.
#pragma once

#include <cstdint>
#include <functional>

#include "comms/tcp_client.h"

namespace korvix {

class tTcpServer : public tTcpClient {
 public:
  tTcpServer();
  ~tTcpServer() override;

  // Closes the listening socket and the client connection.
  void Close();
  // Listens on port of BindAddress (every local address while it is 0).
  // On failure error says why.
  bool SetupServer(uint16_t port, ShortString& error, size_t maxLen = 255);
  void SetBlocking(bool on);
  // Accepts one caller into the client socket; false when abortCheck said
  // so.  While OnlyFrom is set, a connection from any other address is
  // closed at once and the wait goes on.
  bool WaitForConnection(const std::function<bool()>& abortCheck);
  // The port the listener is bound to (useful after binding port 0).
  uint16_t ListenPort() const;

  bool KeepAlive = false;
  bool ReuseAddress = false;
  bool Blocking = true;
  uint32_t BindAddress = 0;  // as the socket layer stores addresses
  uint32_t OnlyFrom = 0;
  int32_t ListenSocket = -1;
  bool HasListenAddress = false;
};

}  // namespace korvix
