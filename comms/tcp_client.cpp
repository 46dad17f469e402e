/*
 * Connects to a server on a non-blocking socket within a time limit, calling a pump routine while
 * it waits, then exchanges lines, strings and raw blocks. RecvStrLn and RecvString collect what
 * arrives in fReadBuf, and SockBlockRead empties that buffer before it turns to the socket, so
 * these can be mixed; RecvBuf goes to the socket directly. ConnectToServer sets Alive from its
 * outcome, and ConnectionAlive clears it once the peer is gone.
 */
#include "comms/tcp_client.h"

#include <memory>
#include <mutex>
#include <thread>

#include "comms/sockets.h"
#include "foundation/hooks.h"
#include "foundation/strings.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/net.h"
#include "platform/poll.h"

namespace korvix {

namespace {

const char* YesNo(bool b) { return b ? "Yes" : "No "; }

void CutTo(ShortString& s, size_t maxLen) {
  if (s.size() > maxLen) s.resize(maxLen);
}

std::string ErrText(int code) { return SockErrorText(code).str(); }

// A name lookup on its own thread, so the main thread keeps pumping while
// the resolver works.  The thread holds its own reference to the result; a
// lookup given up on finishes in the background.
struct Lookup {
  // Guards done, addr and err. The thread sets ready after done and under this lock, so a waiter
  // woken by the event finds the result complete.
  std::mutex m;
  bool done = false;
  uint32_t addr = 0;
  int err = 0;
  EventFd ready;
};

// The caller's routine takes the place of the global hook; with neither set, waiting goes on
// without pumping.
void Pump(const std::function<void()>& pump) {
  if (pump) pump();
  else if (Hooks.PumpEvents) Hooks.PumpEvents(0);
}

}  // namespace

tTcpClient::tTcpClient() { StartSockets(); }

// Debug is called once more from here, so whatever it refers to must still exist when the client
// is destroyed.
tTcpClient::~tTcpClient() {
  Report('0', "Destroy class");
  if (Socket >= 0) NetClose(Socket);
  Socket = -1;
}

void tTcpClient::Report(char kind, const std::string& text) {
  if (Debug) Debug(kind, ShortString(text));
}

void tTcpClient::SleepMs(uint32_t ms) { GetClock().SleepMs(ms); }

void tTcpClient::WaitReadable(int ms) {
  PollItem item{Socket, kPollIn, 0};
  PollFdsTimed(&item, Socket >= 0 ? 1 : 0, ms);
}

bool tTcpClient::ConnectToServer(const ShortString& host, uint16_t port, ShortString& errorStr, size_t maxLen,
                                 const std::function<void()>& pump) {
  Report('0', "ConnectToServer, hostname=" + host.str());
  Report('0', "ConnectToServer, port=" + std::to_string(port));
  Report('0', "ConnectToServer, port(2)=" + std::to_string(SwapPort(port)));
  if (Socket >= 0) NetClose(Socket);
  HasPeerAddress = true;
  PeerAddress = 0;
  PeerPort = port;
  errorStr.clear();
  std::string error;
  Socket = NetTcpSocket();
  if (Socket < 0) {
    error = "Unable to intiailize socket (" + ErrText(LastSocketError()) + ")";
  } else {
    NetSetBlocking(Socket, false);
    const uint64_t start = GetClock().MonotonicMs();
    // Lookup and connect share this one start time, so kConnectWaitMs limits both together, not
    // each.
    auto timeLeft = [&] { return GetClock().MonotonicMs() - start < kConnectWaitMs; };
    int32_t addr = ParseDottedAddress(host);
    int lookupErr = 0;
    if (addr == -1) {
      auto lookup = std::make_shared<Lookup>();
      lookup->ready.Create(false);
      std::string name = host.str();
      std::thread([lookup, name] {
        // The resolver runs before the lock is taken, so the polling loop never waits on the mutex
        // for the length of a lookup.
        uint32_t a = 0;
        int e = 0;
        bool ok = NetResolveIPv4(name, a, e);
        std::lock_guard<std::mutex> lock(lookup->m);
        // Cast to int32_t this is -1, so the test that follows the loop treats a failed lookup
        // like any missing address.
        lookup->addr = ok ? a : 0xFFFFFFFFu;
        lookup->err = ok ? 0 : e;
        lookup->done = true;
        lookup->ready.Set();
      }).detach();
      for (;;) {
        {
          std::lock_guard<std::mutex> lock(lookup->m);
          if (lookup->done) {
            addr = static_cast<int32_t>(lookup->addr);
            lookupErr = lookup->err;
            break;
          }
        }
        // Checked after done, so a result that has already arrived is used even when the time has
        // just run out.
        if (!timeLeft()) {
          lookupErr = kSockTimedOut;
          break;
        }
        PollItem item{lookup->ready.fd(), kPollIn, 0};
        PollFdsTimed(&item, 1, 10);
        Pump(pump);
      }
    }
    if (addr == -1) {
      error = "Unable to get hostname (" + ErrText(lookupErr) + ")";
    } else {
      PeerAddress = static_cast<uint32_t>(addr);
      int err = 0;
      // On a non-blocking socket a connect usually reports that it is in progress. The socket
      // turns writable when the attempt ends, in success or failure, so NetConnectError has to
      // tell which; 0 means connected.
      if (NetConnect(Socket, PeerAddress, port) < 0) {
        err = LastSocketError();
        while (err == kSockInProgress || err == kSockWouldBlock) {
          PollItem item{Socket, kPollOut, 0};
          if (PollFdsTimed(&item, 1, 10) > 0) {
            err = NetConnectError(Socket);
            break;
          }
          if (!timeLeft()) {
            err = kSockTimedOut;
            break;
          }
          Pump(pump);
        }
      }
      if (err != 0) error = "Unable to connect (" + ErrText(err) + ")";
    }
  }
  errorStr = error;
  CutTo(errorStr, maxLen);
  // Judged by the full text, not by errorStr, which a small maxLen may have cut to nothing.
  Alive = error.empty();
  Report('0', "ConnectToServer, ErrorStr=" + error);
  Report('0', std::string("ConnectToServer, result=") + YesNo(Alive));
  return Alive;
}

void tTcpClient::Disconnect() {
  if (Socket >= 0) {
    NetShutdown(Socket);
    NetClose(Socket);
  }
  HasPeerAddress = false;
  PeerAddress = 0;
  PeerPort = 0;
  Socket = -1;
  Alive = true;
}

// Bytes in fReadBuf have already left the socket, so a test of the socket alone would miss them.
bool tTcpClient::SockDataAvailable() { return !fReadBuf.empty() || SocketReadable(Socket); }

bool tTcpClient::ConnectionAlive() {
  if (!Alive) return false;
  uint8_t b;
  // Peeks at one byte, leaving it for the next read. 0 means the peer closed, while "would block"
  // only means that nothing waits. Data sent before a close keeps the connection alive here until
  // it has been read from the socket.
  long r = NetRecv(Socket, &b, 1, true);
  if (r == 0 || (r < 0 && LastSocketError() != kSockWouldBlock)) Alive = false;
  return Alive;
}

// Appends, so the start of an unfinished line stays in front of what follows. One call takes at
// most 1200 bytes; 0 means either a closed connection or that nothing could be asked for.
long tTcpClient::ReadIntoReadAhead(size_t maxBytes) {
  if (maxBytes == 0 || Socket < 0) return 0;
  char buf[1200];
  if (maxBytes > sizeof buf) maxBytes = sizeof buf;
  long r = NetRecv(Socket, buf, maxBytes);
  if (r > 0) fReadBuf.append(buf, static_cast<size_t>(r));
  return r;
}

void tTcpClient::SockBlockRead(void* buf, int32_t blockLen, int32_t& count) {
  Report('^', "SockBlockRead(BlockLen=" + std::to_string(blockLen) + "); (begin)");
  bool avail = SockDataAvailable();
  Report('^', std::string("SockDataAvailable = ") + YesNo(avail));
  count = 0;
  if (!avail || blockLen <= 0) return;
  if (!fReadBuf.empty()) {
    // A call takes from one source only: with 5 bytes held and a blockLen of 100, count is 5 even
    // if more waits on the socket.
    size_t n = std::min(static_cast<size_t>(blockLen), fReadBuf.size());
    fReadBuf.copy(static_cast<char*>(buf), n);
    fReadBuf.erase(0, n);
    count = static_cast<int32_t>(n);
  } else {
    long r = NetRecv(Socket, buf, static_cast<size_t>(blockLen));
    if (r > 0) count = static_cast<int32_t>(r);
  }
  Report('^', "SockBlockRead (errno=" + std::to_string(LastSocketError()) + ")");
  Report('^', "SockBlockRead(BlockLen=" + std::to_string(blockLen) + "); ( end ), read=" + std::to_string(count) +
                  " bytes");
}

bool tTcpClient::RecvStrLn(std::string& s, bool doPeek) {
  constexpr size_t kLineLimit = 1200;
  Report('<', std::string("RecvStrLn. DoPeek=") + YesNo(doPeek) + ", fReadBuf <> = " + YesNo(!fReadBuf.empty()));
  s.clear();
  // The socket is left alone while a whole line is held, and a read asks only for the room left
  // below the limit, so this function never fills the buffer past 1200 bytes.
  if (fReadBuf.find('\n') == std::string::npos && fReadBuf.size() < kLineLimit && SocketReadable(Socket))
    ReadIntoReadAhead(kLineLimit - fReadBuf.size());
  Report('<', "RecvStrLn. fReadBuf=\"" + fReadBuf + "\"");
  size_t lf = fReadBuf.find('\n');
  if (lf == std::string::npos) {
    // The unfinished line stays in fReadBuf and s is empty; a later call goes on from there.
    if (fReadBuf.size() < kLineLimit) return false;
    // A line too long to wait for: give the part up to a place where it may
    // be broken.
    std::string piece = fReadBuf.substr(0, kLineLimit);
    std::string rest;
    SplitAtWrap(piece, rest, static_cast<int>(kLineLimit));
    s = piece;
    // Erases only as much as is handed out, so the remainder begins the next line.
    if (!doPeek) fReadBuf.erase(0, piece.size());
    Report(doPeek ? '#' : '<', s);
    return true;
  }
  s = fReadBuf.substr(0, lf);
  if (!s.empty() && s.back() == '\r') s.pop_back();
  if (!doPeek) {
    fReadBuf.erase(0, lf + 1);
    // Also accepts lines ending in CR LF CR: "abc\r\n\rdef" gives "abc" and leaves "def".
    if (!fReadBuf.empty() && fReadBuf[0] == '\r') fReadBuf.erase(0, 1);
  }
  Report(doPeek ? '#' : '<', s);
  return true;
}

bool tTcpClient::RecvString(std::string& s, bool doPeek) {
  Report('<', std::string("RecvString. DoPeek=") + YesNo(doPeek) + ", fReadBuf <> = " + YesNo(!fReadBuf.empty()));
  // Reads up to 200 bytes, and only when nothing is held. Otherwise the result is what earlier
  // reads left, line ends and unfinished lines included.
  if (fReadBuf.empty() && SocketReadable(Socket)) ReadIntoReadAhead(200);
  s = fReadBuf;
  if (!doPeek) fReadBuf.clear();
  if (!s.empty()) Report('<', s);
  return !s.empty();
}

bool tTcpClient::SendAll(const void* buf, size_t len) {
  const auto* p = static_cast<const uint8_t*>(buf);
  uint64_t lastProgress = GetClock().MonotonicMs();
  while (len > 0 && Socket >= 0) {
    long r = NetSend(Socket, p, len);
    if (r > 0) {
      p += r;
      len -= static_cast<size_t>(r);
      lastProgress = GetClock().MonotonicMs();
      continue;
    }
    if (r < 0 && LastSocketError() != kSockWouldBlock) return false;
    // The limit runs from the last byte accepted, not from the start, so a long transfer may take
    // any time as long as it keeps moving.
    if (GetClock().MonotonicMs() - lastProgress > kConnectWaitMs) return false;
    PollItem item{Socket, kPollOut, 0};
    PollFdsTimed(&item, 1, 10);
  }
  return len == 0;
}

void tTcpClient::SendStr(const ShortString& s) {
  SendAll(s.data(), s.size());
  Report('>', s.str());
}

void tTcpClient::SendStrLn(const std::string& s) {
  std::string line = s + "\r\n";
  SendAll(line.data(), line.size());
  Report('>', s);
}

void tTcpClient::SendStrLn(const ShortString& s) { SendStrLn(s.str()); }

// Makes a single attempt, unlike SendAll: sent may be less than len, or negative on an error or a
// full socket, and the caller has to deal with the rest.
void tTcpClient::SendBuf(const void* buf, int32_t len, int32_t& sent) {
  sent = len <= 0 ? 0 : static_cast<int32_t>(NetSend(Socket, buf, static_cast<size_t>(len)));
}

void tTcpClient::RecvBuf(void* buf, int32_t size, int32_t& got) {
  got = size <= 0 ? 0 : static_cast<int32_t>(NetRecv(Socket, buf, static_cast<size_t>(size)));
}

void tTcpClient::FlushReadAhead() {
  fReadBuf.clear();
  bool first = true;
  int allowed = 3;
  int tries = 0;
  std::string line;
  while (ConnectionAlive()) {
    if (RecvStrLn(line, false)) {
      // Text already there at the first look leaves one 100 ms wait for more; otherwise there are
      // three, about 300 ms in all. Lines arriving in between do not reset tries.
      if (first) allowed = 1;
      first = false;
      continue;
    }
    first = false;
    if (tries >= allowed) break;
    ++tries;
    WaitReadable(100);
  }
}

void tTcpClient::WaitForReply() {
  std::string line;
  for (int i = 0; i < 600 && ConnectionAlive(); ++i) {
    // Peeks, so the reply is still there for the caller's own read. 600 rounds of up to 100 ms
    // make about a minute at most.
    if (RecvStrLn(line, true)) return;
    WaitReadable(100);
  }
}

bool tTcpClient::ResolveHost(const ShortString& host, ShortString& result, size_t maxLen) {
  result.clear();
  // The first character picks the direction: a digit means a dotted address to be turned into a
  // name, anything else a name to be turned into an address.
  if (!(host.front() >= '0' && host.front() <= '9')) {
    int32_t addr = ResolveName(host);
    // An unknown name gives no text (not the "address" of the failure).
    if (addr != -1) AddressToText(addr, result);
  } else {
    int32_t addr = ParseDottedAddress(host);
    if (addr != -1) AddressToName(addr, result);
  }
  CutTo(result, maxLen);
  return !result.empty() && !(result == "amnesiac");
}

void tTcpClient::PeerAddressText(ShortString& s) { AddressToText(static_cast<int32_t>(PeerAddress), s); }

}  // namespace korvix
