/*
 * Shows the text screen to one remote client at a time over a socket and takes keys and commands
 * back. After Listen, AcceptConnection is polled for a client; ScreenDiff then sends what differs
 * from oldScreen_, the copy of what was last sent, and ends by calling HandleIncoming. That reads
 * the waiting bytes into reader_, cuts off one frame and passes it to Act. Until CheckPassword
 * sets authenticated_, no screen, cursor or status data goes out and no command is obeyed.
 * DropClient ends a connection from either direction, so any send can leave the object without a
 * client.
 */
#include "comms/remote_monitor.h"

#include <algorithm>
#include <cstring>

#include "comms/sockets.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/net.h"
#include "platform/poll.h"

namespace korvix {

namespace {

// A send that finds no room waits this long for it, this many times.
constexpr int kSendWaitMs = 10;
// The count covers a whole SendData call, so a stalled client holds the caller for just under two
// seconds at most in these waits.
constexpr int kSendTries = 200;

// Equal texts, compared in a time that does not depend on where they differ.
bool SamePassword(const std::string& a, const ShortString& b) {
  size_t n = std::max(a.size(), b.size());
  // A difference in length is recorded at the start, because the shorter text is padded with zeros
  // below and could otherwise match a longer one that ends in zero bytes.
  uint8_t diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = i < a.size() ? static_cast<uint8_t>(a[i]) : 0;
    uint8_t y = i < b.size() ? b[i] : 0;
    diff |= static_cast<uint8_t>(x ^ y);
  }
  return diff == 0;
}

// High byte first, in the second and third header bytes: 4000 is stored as $0F $A0. The fourth
// byte is left free, and MonitorRowFrame keeps the row number there.
void PutSize(std::string& header, size_t size) {
  header[1] = static_cast<char>((size >> 8) & 0xFF);
  header[2] = static_cast<char>(size & 0xFF);
}

}  // namespace

// ---- Frames ----

void MonitorFrameReader::Feed(const void* data, size_t len) {
  buf_.append(static_cast<const char*>(data), len);
}

// A frame is taken only when it is complete; otherwise the bytes stay for a later Feed. Incoming
// frames are four bytes long, except the password frame, whose second byte gives the length of the
// text behind it: with 6 there, ten bytes must have arrived.
bool MonitorFrameReader::Next(MonitorFrame& frame) {
  if (buf_.size() < 4) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(buf_.data());
  size_t whole = 4;
  if (b[0] == kMonitorPassword) whole += b[1];
  if (buf_.size() < whole) return false;
  frame.Type = b[0];
  frame.B1 = b[1];
  frame.B2 = b[2];
  frame.B3 = b[3];
  frame.Payload.assign(buf_, 4, whole - 4);
  // Has to follow the copying above, since b points into buf_.
  buf_.erase(0, whole);
  return true;
}

std::string MonitorHeader(uint8_t type, uint8_t b1, uint8_t b2, uint8_t b3) {
  std::string h(4, '\0');
  h[0] = static_cast<char>(type);
  h[1] = static_cast<char>(b1);
  h[2] = static_cast<char>(b2);
  h[3] = static_cast<char>(b3);
  return h;
}

// cells must hold the given number of full rows. A negative count is treated as 0 and yields a
// bare header.
std::string MonitorScreenFrame(const uint8_t* cells, int rows) {
  size_t size = static_cast<size_t>(std::max(rows, 0)) * kMonitorRowBytes;
  std::string f = MonitorHeader(kMonitorScreen);
  PutSize(f, size);
  f.append(reinterpret_cast<const char*>(cells), size);
  return f;
}

std::string MonitorRowFrame(int row, const uint8_t* rowCells) {
  std::string f = MonitorHeader(kMonitorRow, 0, 0, static_cast<uint8_t>(row));
  PutSize(f, kMonitorRowBytes);
  f.append(reinterpret_cast<const char*>(rowCells), kMonitorRowBytes);
  return f;
}

std::string MonitorStatusFrame(uint8_t page, const ShortString& line1, const ShortString& line2) {
  // Cutting to 80 first keeps both lengths within one header byte and equal to the text that
  // follows. Lines of 30 and 100 characters give the lengths 30 and 80 and 110 bytes of text.
  ShortString a = line1.substr(0, 80), b = line2.substr(0, 80);
  std::string f = MonitorHeader(kMonitorStatus, page, static_cast<uint8_t>(a.size()), static_cast<uint8_t>(b.size()));
  f.append(reinterpret_cast<const char*>(a.data()), a.size());
  f.append(reinterpret_cast<const char*>(b.data()), b.size());
  return f;
}

// ---- The server ----

RemScrnObj::RemScrnObj() : oldScreen_(new uint8_t[kMonitorScreenBytes]()) {}

RemScrnObj::~RemScrnObj() { server_.Close(); }

bool RemScrnObj::Listen(uint16_t port, uint32_t bindAddress, ShortString& error) {
  server_.BindAddress = bindAddress;
  server_.SetBlocking(false);
  bool ok = server_.SetupServer(port, error);
  server_.SetBlocking(false);
  // A setup that failed half way may leave a socket behind. It is closed and set to -1, the value
  // by which AcceptConnection knows there is no listener.
  if (!ok && server_.ListenSocket >= 0) {
    NetClose(server_.ListenSocket);
    server_.ListenSocket = -1;
  }
  return ok;
}

uint16_t RemScrnObj::ListenPort() const { return server_.ListenPort(); }

// Returns true for a client already connected as well as for a new one, so it can be called on
// every poll.
bool RemScrnObj::AcceptConnection() {
  if (connected_) return true;
  if (ShutDown() || server_.ListenSocket < 0) return false;
  authenticated_ = false;
  // One look at the listener, no wait: the poll comes again.
  uint32_t addr = 0;
  uint16_t port = 0;
  int c = NetAccept(server_.ListenSocket, &addr, &port);
  connected_ = c >= 0;
  if (connected_) {
    // The socket of an earlier client is closed before its number is overwritten; afterwards
    // nothing would refer to it.
    if (server_.Socket >= 0) NetClose(server_.Socket);
    server_.Socket = c;
    server_.HasPeerAddress = true;
    server_.PeerAddress = addr;
    server_.PeerPort = port;
    server_.Alive = true;
    // Half a frame left by the previous client would otherwise be joined to the first bytes of
    // this one.
    reader_.Clear();
    // A new client gets everything again.
    std::memset(oldScreen_.get(), 0, kMonitorScreenBytes);
    // Stays set until ScreenDiff runs with the password accepted, however many calls come before
    // that.
    sendWholeScreen_ = true;
  }
  return connected_;
}

void RemScrnObj::SetPassword(const ShortString& password) { password_ = password; }

void RemScrnObj::DropClient() {
  server_.Disconnect();
  connected_ = false;
  authenticated_ = false;
  reader_.Clear();
}

// Sends the whole frame or drops the client. A partial send continues from done, and bytesSent_
// counts the full length even when the frame does not get through.
void RemScrnObj::SendData(const std::string& bytes) {
  if (!connected_ || bytes.empty()) return;
  bytesSent_ += static_cast<uint32_t>(bytes.size());
  size_t done = 0;
  int failures = 0;
  while (done < bytes.size()) {
    long r = NetSend(server_.Socket, bytes.data() + done, bytes.size() - done);
    if (r > 0) {
      done += static_cast<size_t>(r);
      continue;
    }
    // A real socket error ends the loop at once; a full buffer or a send of 0 bytes counts as a
    // failed try and waits for room.
    if (r < 0 && LastSocketError() != kSockWouldBlock) break;
    if (++failures >= kSendTries) break;
    PollItem item{server_.Socket, kPollOut, 0};
    PollFdsTimed(&item, 1, kSendWaitMs);
  }
  // A frame that could not go out whole would leave the client reading the
  // rest of the stream out of step: the client is let go instead, and gets
  // the whole screen when it comes back.
  if (done < bytes.size()) DropClient();
}

// Needs just a connection, unlike the other sends, so it can go out before the password.
void RemScrnObj::SendConnected() {
  if (connected_) SendData(MonitorHeader(kMonitorConnected));
}

void RemScrnObj::SendBeep() {
  if (authenticated_) SendData(MonitorHeader(kMonitorBeep));
}

void RemScrnObj::SendScreen(const uint8_t* screen, int rows) {
  if (authenticated_) SendData(MonitorScreenFrame(screen, rows));
}

void RemScrnObj::SendLine(int row, const uint8_t* rowCells) {
  if (authenticated_) SendData(MonitorRowFrame(row, rowCells));
}

void RemScrnObj::SendCursor(uint8_t col, uint8_t row, uint8_t attr) {
  if (authenticated_) SendData(MonitorHeader(kMonitorCursor, col, row, attr));
}

void RemScrnObj::SendEndOfLines() {
  if (authenticated_) SendData(MonitorHeader(kMonitorEndOfRows));
}

void RemScrnObj::SendStatus() {
  if (authenticated_) SendData(MonitorStatusFrame(statusPage_, statusLines_[0], statusLines_[1]));
}

// Only stores the texts; they reach the client with the next SendStatus.
void RemScrnObj::SetStatus(uint8_t page, const ShortString& line1, const ShortString& line2) {
  statusPage_ = page;
  statusLines_[0] = line1.substr(0, 80);
  statusLines_[1] = line2.substr(0, 80);
}

// Takes the oldest key; 0 means the queue is empty.
uint8_t RemScrnObj::ReadKey() {
  if (keyCount_ == 0) return 0;
  uint8_t k = keys_[0];
  std::memmove(keys_, keys_ + 1, keyCount_ - 1);
  --keyCount_;
  return k;
}

// When the queue is full the oldest key is given up for the new one, so keyCount_ stays within
// kMonitorKeyQueue.
void RemScrnObj::AddKey(uint8_t key) {
  if (keyCount_ == kMonitorKeyQueue) {
    std::memmove(keys_, keys_ + 1, kMonitorKeyQueue - 1);
    --keyCount_;
  }
  keys_[keyCount_++] = key;
}

// Reads until the socket has nothing more, which relies on it being non-blocking. False means the
// client closed or the socket failed, and HandleIncoming then drops the client along with the
// unread frames.
bool RemScrnObj::ReceiveWaiting() {
  uint8_t buf[4096];
  for (;;) {
    long r = NetRecv(server_.Socket, buf, sizeof buf);
    if (r > 0) {
      bytesReceived_ += static_cast<uint32_t>(r);
      reader_.Feed(buf, static_cast<size_t>(r));
      continue;
    }
    if (r == 0) return false;  // the client closed
    return LastSocketError() == kSockWouldBlock;
  }
}

void RemScrnObj::CheckPassword(const std::string& received) {
  if (SamePassword(received, password_)) {
    authenticated_ = true;
    return;
  }
  // Counted across clients: neither a new connection nor a correct password sets it back.
  ++wrongPasswords_;
  ShortString from;
  server_.PeerAddressText(from);
  WriteSysLog('!', ShortString("KorMON connection attempt from ") + from);
  WriteSysLog('!', ShortString("Wrong KorMON password given, attempt #") + NumToStr(wrongPasswords_));
  if (ShutDown()) {
    WriteSysLog('!', "Maximum password attempts for this session exceeded, shutting down KorMON module");
    // Nobody is served any more: later clients are refused at once instead
    // of waiting on a listener that never answers.
    server_.Close();
  }
  DropClient();
}

void RemScrnObj::Act(const MonitorFrame& f) {
  if (f.Type == kMonitorPassword) {
    if (!authenticated_) CheckPassword(f.Payload);
    return;
  }
  // Before the password only the password frame counts.
  if (!authenticated_) return;
  switch (f.Type) {
    case kMonitorKey: AddKey(f.B1); break;
    case kMonitorStatusPage:
      // The action runs before SendStatus so that lines it stores with SetStatus go out in this
      // reply. Without an action the last stored lines are sent again.
      if (Actions.ShowStatusPage) Actions.ShowStatusPage(f.B1);
      SendStatus();
      break;
    case kMonitorSysopKey:
      if (Actions.SysopKey) Actions.SysopKey(f.B1);
      break;
    case kMonitorRedraw:
      std::memset(oldScreen_.get(), 0, kMonitorScreenBytes);
      // Set before the action is called, because a screen refresh inside it may already reach
      // ScreenDiff.
      sendWholeScreen_ = true;
      if (Actions.Redraw) Actions.Redraw();
      break;
    default:
      if (Actions.OtherFrame) Actions.OtherFrame(f);
      break;
  }
}

void RemScrnObj::HandleIncoming() {
  // A frame's action may refresh the screen, whose hook serves the client
  // again: that inner call leaves the next frame for later.
  if (!connected_ || handling_) return;
  handling_ = true;
  if (!ReceiveWaiting()) {
    DropClient();
  } else {
    MonitorFrame f;
    // One frame per call; the others wait in reader_ and are served by later calls even if no new
    // bytes arrive. f holds its own copy, so a drop inside Act, which clears reader_, does not
    // disturb it.
    if (reader_.Next(f)) Act(f);
  }
  handling_ = false;
}

void RemScrnObj::ScreenDiff(const uint8_t* screen, int rows, uint8_t cursorCol, uint8_t cursorRow, uint8_t attr) {
  if (!connected_) return;
  // Keeps the comparison and the copy below within oldScreen_.
  rows = std::clamp(rows, 0, static_cast<int>(kMonitorScreenBytes / kMonitorRowBytes));
  if (authenticated_) {
    const size_t bytes = static_cast<size_t>(rows) * kMonitorRowBytes;
    if (sendWholeScreen_) {
      sendWholeScreen_ = false;
      SendScreen(screen, rows);
    } else {
      int changed[kMonitorWholeScreenRows];
      int count = 0;
      bool whole = false;
      for (int r = 0; r < rows; ++r) {
        const size_t o = static_cast<size_t>(r) * kMonitorRowBytes;
        if (std::memcmp(screen + o, oldScreen_.get() + o, kMonitorRowBytes) == 0) continue;
        // One less than kMonitorWholeScreenRows changed rows are still sent singly; the next one
        // found switches to the whole screen, which also keeps changed[] from overflowing.
        if (count == kMonitorWholeScreenRows - 1) {
          whole = true;
          break;
        }
        changed[count++] = r;
      }
      if (whole) {
        SendScreen(screen, rows);
      } else if (count > 0) {
        // Rows count from 0 here and from 1 in the frame. If a send drops the client,
        // authenticated_ is cleared and the remaining sends do nothing.
        for (int i = 0; i < count; ++i)
          SendLine(changed[i] + 1, screen + static_cast<size_t>(changed[i]) * kMonitorRowBytes);
        SendEndOfLines();
      }
    }
    std::memcpy(oldScreen_.get(), screen, bytes);
    SendCursor(cursorCol, cursorRow, attr);
  }
  // Also reached before the password is accepted, since this is where the password frame gets
  // read.
  HandleIncoming();
}

}  // namespace korvix
