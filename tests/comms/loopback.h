// Loopback TCP pairs for the channel tests: "node" is the end the com object
// adopts, "peer" the caller's end that the test drives.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace korvix::test {

struct TcpPair {
  int node = -1;
  int peer = -1;
  ~TcpPair() {
    if (node >= 0) ::close(node);
    if (peer >= 0) ::close(peer);
  }
  // The node end now belongs to whoever adopted it.
  int ReleaseNode() {
    int fd = node;
    node = -1;
    return fd;
  }
};

// Buffer sizes of 0 keep the system's.  Small ones are set before the
// connection is made, so the window really is small.
inline bool MakeTcpPair(TcpPair& pair, int peerRecvBuf = 0, int nodeSendBuf = 0) {
  int ls = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (ls < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = 0;
  socklen_t len = sizeof sa;
  if (nodeSendBuf > 0) ::setsockopt(ls, SOL_SOCKET, SO_SNDBUF, &nodeSendBuf, sizeof nodeSendBuf);
  if (::bind(ls, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 || ::listen(ls, 1) < 0 ||
      ::getsockname(ls, reinterpret_cast<sockaddr*>(&sa), &len) < 0) {
    ::close(ls);
    return false;
  }
  pair.peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (peerRecvBuf > 0) ::setsockopt(pair.peer, SOL_SOCKET, SO_RCVBUF, &peerRecvBuf, sizeof peerRecvBuf);
  if (::connect(pair.peer, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
    ::close(ls);
    return false;
  }
  pair.node = ::accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(ls);
  if (nodeSendBuf > 0 && pair.node >= 0)
    ::setsockopt(pair.node, SOL_SOCKET, SO_SNDBUF, &nodeSendBuf, sizeof nodeSendBuf);
  return pair.node >= 0;
}

inline void SendAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t r = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (r <= 0) return;
    off += static_cast<size_t>(r);
  }
}

// Reads (a socket or a tty) exactly n bytes (less when the connection ends or nothing comes for
// timeoutMs).
inline std::string RecvExactly(int fd, size_t n, int timeoutMs = 10000) {
  std::string out;
  char buf[4096];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) break;
    size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
    ssize_t r = ::read(fd, buf, want);
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

// Everything that arrives on fd until it stays quiet for quietMs (what a
// client under test has sent so far).
inline std::string RecvAvailable(int fd, int quietMs = 50) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, quietMs) <= 0) break;
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

// Reads (a socket) until Want has come or nothing more comes for timeoutMs;
// everything read.
inline std::string RecvUntil(int fd, const std::string& want, int timeoutMs = 10000) {
  std::string got;
  char buf[4096];
  while (got.find(want) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) break;
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  return got;
}

// True when the peer sees the connection end (EOF) within timeoutMs.
inline bool SeesEof(int fd, int timeoutMs = 10000) {
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r == 0) return true;
    if (r < 0) return true;
  }
}

}  // namespace korvix::test
