/*
 * Listens on a port and puts one accepted caller at a time into the client socket inherited from
 * tTcpClient, whose send and receive calls then serve it. SetupServer comes first, then
 * WaitForConnection, which can be called again for the next caller because the listener stays
 * open. Close ends both sockets.
 */
#include "comms/tcp_server.h"

#include <string>

#include "comms/sockets.h"
#include "platform/net.h"
#include "platform/poll.h"

namespace korvix {

tTcpServer::tTcpServer() { HasListenAddress = true; }

tTcpServer::~tTcpServer() { Close(); }

void tTcpServer::Close() {
  HasListenAddress = false;
  if (ListenSocket >= 0) {
    NetShutdown(ListenSocket);
    NetClose(ListenSocket);
  }
  // The -1 marks the listener as gone, so the destructor's Close after an explicit one does not
  // close it twice.
  ListenSocket = -1;
  Disconnect();
}

bool tTcpServer::SetupServer(uint16_t port, ShortString& error, size_t maxLen) {
  std::string err;
  if (ListenSocket >= 0) NetClose(ListenSocket);
  ListenSocket = NetTcpSocket();
  if (ListenSocket < 0) {
    err = "Unable to open socket, RC=" + std::to_string(ListenSocket);
  } else {
    if (KeepAlive) NetSetKeepAlive(ListenSocket, true);
    // A listener reuses its address, so a restarted node can bind again at once.
    NetSetReuseAddress(ListenSocket, true);
    Report('!', "> Sin_port = " + std::to_string(port) + " / " + std::to_string(SwapPort(port)));
    int rc = NetBind(ListenSocket, BindAddress, port);
    Report('!', "> Binded, ReturnCode = " + std::to_string(rc) + " / SockErrorNo = " +
                    std::to_string(LastSocketError()));
    if (rc != 0) {
      err = "Unable to bind to socket, RC=" + std::to_string(rc);
    } else {
      rc = NetListen(ListenSocket, 5);
      if (rc != 0)
        err = "Unable to listen on socket, RC=" + std::to_string(rc) + " / SockErrorNo=" +
              std::to_string(LastSocketError());
    }
  }
  // The result is taken from err rather than the cut text, so even a maxLen of 0 still reports a
  // failure.
  error = err;
  if (error.size() > maxLen) error.resize(maxLen);
  return err.empty();
}

void tTcpServer::SetBlocking(bool on) {
  Blocking = on;
  if (ListenSocket >= 0) NetSetBlocking(ListenSocket, on);
}

bool tTcpServer::WaitForConnection(const std::function<bool()>& abortCheck) {
  for (;;) {
    // Waiting in poll() first means a blocking listener never blocks here.
    PollItem item{ListenSocket, kPollIn, 0};
    // Without a listener no item is polled and nothing is accepted, so only abortCheck can end the
    // loop.
    int ready = PollFdsTimed(&item, ListenSocket >= 0 ? 1 : 0, 10);
    uint32_t addr = 0;
    uint16_t port = 0;
    int c = ready > 0 ? NetAccept(ListenSocket, &addr, &port) : -1;
    // A refused caller falls through to abortCheck, so repeated refusals cannot hold off an abort.
    if (c >= 0 && OnlyFrom != 0 && addr != OnlyFrom) {
      NetClose(c);
      c = -1;
    }
    if (c >= 0) {
      if (Socket >= 0) NetClose(Socket);  // one caller at a time: the old connection goes
      Socket = c;
      HasPeerAddress = true;
      PeerAddress = addr;
      PeerPort = port;
      // A lost connection leaves this false, and the new caller must not inherit that.
      Alive = true;
      return true;
    }
    if (abortCheck && abortCheck()) return false;
  }
}

uint16_t tTcpServer::ListenPort() const { return ListenSocket >= 0 ? NetLocalPort(ListenSocket) : 0; }

}  // namespace korvix
