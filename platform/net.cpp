/*
 * Wraps the system's socket calls so that callers see plain results and socket error numbers
 * instead of errno. Many failures pass through Fail, which stores the number for the calling
 * thread; the name lookup and the adoption of a socket hand theirs back through a parameter
 * instead. A connect that does not finish at once takes two steps: NetConnect starts it, and
 * NetConnectError reads the outcome once the socket has become writable.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvix {

namespace {

// Success does not reset this, so it means something only right after a call that failed.
thread_local int tLastError = 0;

// Must run straight after the failed call, before anything else can change errno. The -1 lets
// callers fail in a single expression.
int Fail() {
  tLastError = SocketErrorFromErrno(errno);
  return -1;
}

struct sockaddr_in MakeAddr(uint32_t addr, uint16_t port) {
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addr;
  sa.sin_port = htons(port);
  return sa;
}

}  // namespace

int SocketErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case EPERM: return 10001;
    case ESRCH: return 10003;
    case EINTR: return 10004;
    case ENXIO: return 10006;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EPIPE: return 10032;
    case EAGAIN: return 10035;
#if EWOULDBLOCK != EAGAIN
    // Compiled only where the two values differ, since two equal case labels would not build.
    case EWOULDBLOCK: return 10035;
#endif
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    default: return err;  // no socket number: its text is empty
  }
}

int LastSocketError() { return tLastError; }
void SetLastSocketError(int code) { tLastError = code; }

int NetTcpSocket() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return s < 0 ? Fail() : s;
}

void NetClose(int s) {
  if (s >= 0) ::close(s);
}

int NetShutdown(int s) { return ::shutdown(s, SHUT_RDWR) < 0 ? Fail() : 0; }

int NetSetBlocking(int s, bool blocking) {
  int fl = ::fcntl(s, F_GETFL);
  if (fl < 0) return Fail();
  // The other status flags are carried over, and the second call is skipped when the mode is
  // already right.
  int nfl = blocking ? (fl & ~O_NONBLOCK) : (fl | O_NONBLOCK);
  if (nfl != fl && ::fcntl(s, F_SETFL, nfl) < 0) return Fail();
  return 0;
}

int NetSetReuseAddress(int s, bool on) {
  int v = on ? 1 : 0;
  return ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &v, sizeof v) < 0 ? Fail() : 0;
}

int NetSetKeepAlive(int s, bool on) {
  int v = on ? 1 : 0;
  return ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &v, sizeof v) < 0 ? Fail() : 0;
}

// The sizes are set one after the other, so a failure on the receive side leaves the new send size
// in force.
int NetSetBufferSizes(int s, int sendBytes, int recvBytes) {
  if (sendBytes > 0 && ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes) < 0) return Fail();
  if (recvBytes > 0 && ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &recvBytes, sizeof recvBytes) < 0) return Fail();
  return 0;
}

int NetBind(int s, uint32_t addr, uint16_t port) {
  struct sockaddr_in sa = MakeAddr(addr, port);
  return ::bind(s, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) < 0 ? Fail() : 0;
}

int NetListen(int s, int backlog) { return ::listen(s, backlog) < 0 ? Fail() : 0; }

// An interrupted connect is reported as 10036, not 10004, so the caller waits for the outcome
// instead of connecting again.
int NetConnect(int s, uint32_t addr, uint16_t port) {
  struct sockaddr_in sa = MakeAddr(addr, port);
  int r = ::connect(s, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa);
  if (r < 0 && errno == EINTR) errno = EINPROGRESS;  // an interrupted connect goes on by itself
  return r < 0 ? Fail() : 0;
}

// Reading SO_ERROR also clears it, so a failure is reported once. It is 0 while the connect is
// still pending too, so wait until the socket is writable before asking.
int NetConnectError(int s) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return SocketErrorFromErrno(errno);
  return SocketErrorFromErrno(err);
}

int NetAccept(int s, uint32_t* peerAddr, uint16_t* peerPort) {
  struct sockaddr_in sa;
  socklen_t len = sizeof sa;
  int c;
  do {
    // The flags are set as part of the accept, so a fork in another thread cannot catch the new
    // descriptor before it is close-on-exec.
    c = ::accept4(s, reinterpret_cast<struct sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (c < 0 && errno == EINTR);
  if (c < 0) return Fail();
  if (peerAddr) *peerAddr = sa.sin_addr.s_addr;
  if (peerPort) *peerPort = ntohs(sa.sin_port);
  return c;
}

// The count may be less than len, and the caller must send the rest. A full buffer gives -1 with
// 10035, and a closed connection gives 10032 instead of a SIGPIPE.
long NetSend(int s, const void* buf, size_t len) {
  ssize_t r;
  do {
    r = ::send(s, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? Fail() : static_cast<long>(r);
}

// With peek the bytes stay queued, and the next receive returns them again.
long NetRecv(int s, void* buf, size_t len, bool peek) {
  ssize_t r;
  do {
    r = ::recv(s, buf, len, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
  } while (r < 0 && errno == EINTR);
  return r < 0 ? Fail() : static_cast<long>(r);
}

uint16_t NetLocalPort(int s) {
  struct sockaddr_in sa;
  socklen_t len = sizeof sa;
  if (::getsockname(s, reinterpret_cast<struct sockaddr*>(&sa), &len) < 0 || sa.sin_family != AF_INET) return 0;
  return ntohs(sa.sin_port);
}

bool NetLocalAddress(int s, uint32_t& addr) {
  struct sockaddr_in sa;
  socklen_t len = sizeof sa;
  if (::getsockname(s, reinterpret_cast<struct sockaddr*>(&sa), &len) < 0 || sa.sin_family != AF_INET) return false;
  addr = sa.sin_addr.s_addr;
  return true;
}

bool NetPeerAddress(int s, uint32_t& addr, uint16_t& port) {
  struct sockaddr_storage ss;
  socklen_t len = sizeof ss;
  if (::getpeername(s, reinterpret_cast<struct sockaddr*>(&ss), &len) < 0) {
    Fail();
    return false;
  }
  // A connected peer that is not IPv4 still returns true, with address and port 0.
  addr = 0;
  port = 0;
  if (ss.ss_family == AF_INET) {
    auto* sa = reinterpret_cast<struct sockaddr_in*>(&ss);
    addr = sa->sin_addr.s_addr;
    port = ntohs(sa->sin_port);
  }
  return true;
}

bool NetReadable(int s) {
  if (s < 0) return false;
  struct pollfd p = {s, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  // Hang-ups and errors are reported by poll without being asked for, so they count as readable
  // too.
  return r > 0;
}

// inet_aton also takes short forms: "127.1" is 127.0.0.1. On failure addr is left alone.
bool NetParseDotted(const std::string& text, uint32_t& addr) {
  struct in_addr a;
  if (::inet_aton(text.c_str(), &a) == 0) return false;
  addr = a.s_addr;
  return true;
}

bool NetResolveIPv4(const std::string& host, uint32_t& addr, int& err) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  // Naming one socket type keeps the resolver from listing the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  int r = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (r != 0 || !res) {
    // Only EAI_SYSTEM leaves its reason in errno; other resolver failures, temporary ones
    // included, become 11001.
    err = (r == EAI_SYSTEM) ? SocketErrorFromErrno(errno) : kSockHostNotFound;
    if (res) ::freeaddrinfo(res);
    return false;
  }
  addr = reinterpret_cast<struct sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(res);
  err = 0;
  return true;
}

bool NetReverseLookup(uint32_t addr, std::string& name) {
  struct sockaddr_in sa = MakeAddr(addr, 0);
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes an address without a name fail, where the dotted text would otherwise come
  // back as its name.
  if (::getnameinfo(reinterpret_cast<struct sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0)
    return false;
  name = host;
  return true;
}

// The system may reuse an inode number after the socket is closed, so compare identities only
// while it is open.
uint64_t NetSocketIdentity(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) < 0 || !S_ISSOCK(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_ino);
}

int NetAdoptStreamSocket(int fd, int& err) {
  err = 0;
  int type = 0;
  socklen_t len = sizeof type;
  // A negative fd gives 10009 without a system call; an open descriptor that is no socket gives
  // 10038.
  if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) < 0) {
    err = SocketErrorFromErrno(fd < 0 ? EBADF : errno);
    return -1;
  }
  if (type != SOCK_STREAM) {
    err = 10044;  // socket type not supported
    return -1;
  }
  struct sockaddr_storage ss;
  socklen_t slen = sizeof ss;
  // Asking for the peer is the test for a connection: a listening or unconnected socket fails here
  // with 10057.
  if (::getpeername(fd, reinterpret_cast<struct sockaddr*>(&ss), &slen) < 0) {
    err = SocketErrorFromErrno(errno);
    return -1;
  }
  if (fd > 2) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
  }
  struct stat sock;
  if (::fstat(fd, &sock) < 0) {
    err = SocketErrorFromErrno(errno);
    return -1;
  }
  // The copy is made before fds 0-2 are touched, so the connection keeps an open descriptor
  // throughout. It gets the lowest free number from 10 up.
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  if (moved < 0) {
    err = SocketErrorFromErrno(errno);
    return -1;
  }
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  // The socket may sit on several of these at once. With it on 0 and 1 and a log on 2, the first
  // two are replaced and the log stays.
  for (int std = 0; std <= 2; ++std) {
    struct stat st;
    // Inode numbers are unique only within one device, so both must match.
    if (::fstat(std, &st) == 0 && st.st_dev == sock.st_dev && st.st_ino == sock.st_ino) {
      if (null >= 0) {
        ::dup2(null, std);  // dup2 leaves the new descriptor inheritable, as fds 0-2 must be
      } else {
        ::close(std);
      }
    }
  }
  if (null > 2) ::close(null);
  return moved;
}

}  // namespace korvix
