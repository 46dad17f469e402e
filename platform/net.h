// Sockets for the channel to the caller and the network clients: IPv4 TCP,
// descriptors made close-on-exec, every send and receive with MSG_DONTWAIT
// and MSG_NOSIGNAL (an inherited socket may be blocking, and its flags are
// shared with whoever handed it over), errno mapped to the socket error
// numbers (10035, 10048, 10054, 10061, ...) that the error texts count by.
//
// Addresses are IPv4 addresses as stored in memory in network order, read
// as a little-endian 32-bit value: the lowest byte is the first number of
// the dotted text.  Ports are plain host numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvix {

// The socket error number of an errno value (0 stays 0).
int SocketErrorFromErrno(int err);
// The socket error number of the last failed call of this thread.
int LastSocketError();
void SetLastSocketError(int code);

constexpr int kSockWouldBlock = 10035;
constexpr int kSockInProgress = 10036;
constexpr int kSockNotSocket = 10038;
constexpr int kSockNotConnected = 10057;
constexpr int kSockTimedOut = 10060;
constexpr int kSockHostNotFound = 11001;

// A new TCP stream socket (-1 on failure).
int NetTcpSocket();
// Closes a descriptor; the result of close() is not acted on (never retried).
void NetClose(int s);
// Shuts both directions down.
int NetShutdown(int s);
int NetSetBlocking(int s, bool blocking);
int NetSetReuseAddress(int s, bool on);
int NetSetKeepAlive(int s, bool on);
// Socket buffer sizes (0 leaves one as it is).
int NetSetBufferSizes(int s, int sendBytes, int recvBytes);
int NetBind(int s, uint32_t addr, uint16_t port);
int NetListen(int s, int backlog);
// Starts a connect; 0 when connected at once, -1 otherwise (LastSocketError
// is 10036 while it is still in progress).
int NetConnect(int s, uint32_t addr, uint16_t port);
// The outcome of a connect in progress, as a socket error number (0 = done).
int NetConnectError(int s);
// Accepts one waiting caller as a non-blocking close-on-exec socket; -1 and
// 10035 when none waits.
int NetAccept(int s, uint32_t* peerAddr, uint16_t* peerPort);
// One send or receive; the count, or -1 with LastSocketError set.  A receive
// of 0 means the peer closed.
long NetSend(int s, const void* buf, size_t len);
long NetRecv(int s, void* buf, size_t len, bool peek = false);
// The local port of a bound socket, 0 when unknown.
uint16_t NetLocalPort(int s);
// The local address of a bound or connected socket; false when unknown.
bool NetLocalAddress(int s, uint32_t& addr);
// Peer address of a connected socket; false when not connected.
bool NetPeerAddress(int s, uint32_t& addr, uint16_t& port);
// True when a zero-wait poll reports data (or a close) to read.
bool NetReadable(int s);

// Name service.  ResolveIPv4 gives the first IPv4 address of a host name or
// dotted text; the error is a socket error number (11001 when unknown).
bool NetResolveIPv4(const std::string& host, uint32_t& addr, int& err);
bool NetParseDotted(const std::string& text, uint32_t& addr);
bool NetReverseLookup(uint32_t addr, std::string& name);

// A number that tells one open socket from every other (its inode), so a
// socket adopted again can be recognised; 0 when fd is no socket.
uint64_t NetSocketIdentity(int fd);

// Adopts a socket handed over by a front end: it must be a connected stream
// socket.  When it sits on fd 0, 1 or 2 it is moved to a high descriptor and
// every one of fds 0-2 that refers to it is reopened on /dev/null, so no
// stray write reaches the caller.  Returns the descriptor to use, or -1 with
// err set to a socket error number.
int NetAdoptStreamSocket(int fd, int& err);

}  // namespace korvix
