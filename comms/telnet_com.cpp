#include "comms/telnet_com.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "comms/sockets.h"
#include "platform/net.h"
#include "platform/poll.h"

namespace korvix {

namespace {

// Bytes taken from the output buffer per round; doubled they fit the wire
// buffer of the transmit thread.
constexpr int32_t kSendChunk = kComBufferSize;
constexpr int32_t kRecvChunk = kComBufferSize;

// The negotiation of the last socket the node let go of without hanging up.
// A caller's terminal keeps the options in force across an outside program,
// so the object that adopts the same socket again carries on with them
// instead of offering anew (which would, for one, take the caller's binary
// mode away and drop the NUL of CR NUL from an upload).
struct KeptNegotiation {
  uint64_t socket = 0;
  TelnetCodec codec = TelnetCodec::ForNode();
};
KeptNegotiation gKept;

}  // namespace

TelnetComObject::TelnetComObject() : codec_(TelnetCodec::ForNode()) {}

TelnetComObject::~TelnetComObject() {
  StopComThreads();
  KeepNegotiation();
}

void TelnetComObject::KeepNegotiation() {
  if (adopted_ < 0) return;
  gKept.socket = NetSocketIdentity(adopted_);
  gKept.codec = codec_;
}

void TelnetComObject::SetSocketError(const char* what, int code) {
  ShortString s(what);
  s += std::to_string(code);
  s += " / ";
  s += SockErrorText(code);
  std::lock_guard<std::mutex> lock(errorLock_);
  socketError_ = s;
}

ShortString TelnetComObject::SocketErrorText() {
  std::lock_guard<std::mutex> lock(errorLock_);
  return socketError_;
}

void TelnetComObject::OpenHandle(int32_t handle) {
  int err = 0;
  int fd = NetAdoptStreamSocket(handle, err);
  if (fd < 0) {
    // No usable socket: the open fails instead of leaving a dead call.
    SetSocketError("Error in initializing socket, #", err);
    ErrorText = SocketErrorText();
    socket_ = -1;
    adopted_ = -1;
    InitFailed = true;
    return;
  }
  StartSockets();
  socket_ = fd;
  adopted_ = fd;
  alive_ = true;
  uint64_t identity = NetSocketIdentity(fd);
  if (identity != 0 && identity == gKept.socket) {
    codec_ = gKept.codec;
    codec_.ResetParser();
  } else {
    codec_ = TelnetCodec::ForNode();
    std::string offers;
    codec_.NodeOffers(offers);
    QueueAnswers(offers);
  }
  gKept.socket = 0;
  InitFailed = !StartComThreads();
}

bool TelnetComObject::OpenPortAndLine(uint8_t, int32_t, char, uint8_t, uint8_t) { return true; }

bool TelnetComObject::OpenPort(uint8_t) {
  if (adopted_ < 0) {
    InitFailed = true;
    return false;
  }
  socket_ = adopted_;
  InitFailed = !StartComThreads();
  return !InitFailed;
}

void TelnetComObject::GetModemStatus(uint8_t& lineStatus, uint8_t& modemStatus) {
  lineStatus = 0;
  modemStatus = Carrier() ? 0x88 : 0x08;
}

int32_t TelnetComObject::SetLine(int32_t, char, uint8_t, uint8_t) { return 0; }

int32_t TelnetComObject::GetBaudRate() { return 115200; }

void TelnetComObject::SetDtr(bool on) {
  if (!on) HangUp();
}

bool TelnetComObject::Carrier() { return socket_ >= 0 && alive_; }

int32_t TelnetComObject::GetHandle() { return socket_; }

void TelnetComObject::Close() {
  if (DoNotClose || socket_ < 0) return;
  // The socket was handed over: stop using it, but keep it open for the
  // next open; only the end of the call shuts it down.
  StopComThreads();
  socket_ = -1;
  KeepNegotiation();
}

void TelnetComObject::HangUp() {
  if (DoNotClose) return;
  StopComThreads();
  if (adopted_ >= 0) {
    if (gKept.socket == NetSocketIdentity(adopted_)) gKept.socket = 0;
    NetShutdown(adopted_);
    NetClose(adopted_);
  }
  adopted_ = -1;
  socket_ = -1;
  alive_ = false;
}

void TelnetComObject::CloseAtEndOfCall() { HangUp(); }

void TelnetComObject::PauseCom(bool closeIt) {
  if (closeIt) Close();
  else StopComThreads();
}

void TelnetComObject::ResumeCom(bool reopenIt) {
  if (reopenIt) OpenPort(0);
  else InitFailed = !StartComThreads();
}

void TelnetComObject::RequestBinaryInput() {
  std::string ask;
  {
    // The receive thread decodes (and so changes the option states) under
    // the input lock.
    std::lock_guard<std::mutex> lock(inLock_);
    codec_.RequestRemote(telnet::kBinary, ask);
  }
  QueueAnswers(ask);
}

void TelnetComObject::QueueAnswers(const std::string& bytes) {
  if (bytes.empty()) return;
  {
    std::lock_guard<std::mutex> lock(answerLock_);
    answers_ += bytes;
  }
  sendRequest_.Set();
}

void TelnetComObject::LaunchThreads() {
  codec_.ResetParser();
  threads_.emplace_back([this] { TransmitThread(); });
  threads_.emplace_back([this] { ReceiveThread(); });
}

void TelnetComObject::ReceiveThread() {
  std::vector<uint8_t> decoded(kRecvChunk);
  std::string answers;
  const int sock = socket_;
  while (!stopFlag_) {
    if (!WaitForInput(alive_ ? sock : -1)) continue;
    long got;
    {
      std::lock_guard<std::mutex> lock(inLock_);
      int32_t n = std::min(in_.FreeSpace(), kRecvChunk);
      if (n <= 0) continue;
      got = NetRecv(sock, in_.Staging, static_cast<size_t>(n));
      if (got > 0) {
        answers.clear();
        size_t m = codec_.Decode(in_.Staging, static_cast<size_t>(got), decoded.data(), answers);
        in_.Put(decoded.data(), static_cast<int32_t>(m));
      }
    }
    // The text first: whoever sees the carrier gone may read it at once.
    if (got == 0) {
      SetSocketError("Error in communications(1), #", 0);
      alive_ = false;
    } else if (got < 0) {
      int err = LastSocketError();
      if (err == kSockWouldBlock) continue;
      SetSocketError("Error in communications(2), #", err);
      alive_ = false;
    } else {
      QueueAnswers(answers);
    }
    NotifyInput();
  }
}

void TelnetComObject::TransmitThread() {
  const int sock = socket_;
  std::vector<uint8_t> wire(2 * kSendChunk);
  size_t wireLen = 0;   // doubled bytes of the chunk in hand
  size_t wireOff = 0;   // how many of them went out
  size_t wireDone = 0;  // wire position up to which whole source bytes went out
  uint32_t chunkPurges = 0;
  bool chunkPurged = false;
  std::string ans;
  size_t ansOff = 0;
  bool broken = false;

  // One send; false when the socket is full (blocked) or broken.
  auto sendSome = [&](const uint8_t* p, size_t n, size_t& sent) -> bool {
    long r = NetSend(sock, p, n);
    if (r >= 0) {
      sent = static_cast<size_t>(r);
      return static_cast<size_t>(r) == n;
    }
    sent = 0;
    if (LastSocketError() != kSockWouldBlock) {
      broken = true;
      alive_ = false;
    }
    return false;
  };

  // Sends what can go now; true when the socket is full.
  auto round = [&]() -> bool {
    for (;;) {
      bool midPair = wireOff > wireDone;  // half of a doubled 255 is out
      if (!midPair) {
        {
          std::lock_guard<std::mutex> lock(answerLock_);
          if (!answers_.empty()) {
            ans += answers_;
            answers_.clear();
          }
        }
        if (ansOff < ans.size()) {
          size_t sent;
          bool all = sendSome(reinterpret_cast<const uint8_t*>(ans.data()) + ansOff, ans.size() - ansOff, sent);
          ansOff += sent;
          if (ansOff == ans.size()) {
            ans.clear();
            ansOff = 0;
          }
          if (!all) return !broken;
          continue;
        }
      }
      if (wireOff == wireLen) {
        std::lock_guard<std::mutex> lock(outLock_);
        int32_t n = std::min(out_.UsedSpace(), kSendChunk);
        if (n <= 0) return false;
        out_.Get(out_.Staging, n, false);
        wireLen = TelnetCodec::Encode(out_.Staging, static_cast<size_t>(n), wire.data());
        wireOff = wireDone = 0;
        chunkPurges = outPurges_;
        chunkPurged = false;
      } else if (!chunkPurged && outPurges_ != chunkPurges) {
        // The output was purged: drop the rest of the chunk, but finish a
        // doubled 255 whose first half is out.
        wireLen = midPair ? wireOff + 1 : wireOff;
        chunkPurged = true;
        if (wireOff == wireLen) {
          wireLen = wireOff = wireDone = 0;
          continue;
        }
      }
      size_t sent;
      bool all = sendSome(wire.data() + wireOff, wireLen - wireOff, sent);
      wireOff += sent;
      // Source bytes now wholly out: every byte of the wire is one, except
      // that a doubled 255 is two wire bytes for one.
      int32_t whole = 0;
      while (wireDone < wireOff) {
        const auto* iac = static_cast<const uint8_t*>(std::memchr(wire.data() + wireDone, telnet::IAC, wireOff - wireDone));
        size_t upTo = iac ? static_cast<size_t>(iac - wire.data()) : wireOff;
        whole += static_cast<int32_t>(upTo - wireDone);
        wireDone = upTo;
        if (!iac || wireDone + 2 > wireOff) break;
        wireDone += 2;
        ++whole;
      }
      if (whole > 0 && !chunkPurged) {
        std::lock_guard<std::mutex> lock(outLock_);
        if (outPurges_ == chunkPurges) out_.Get(nullptr, whole, true);
      }
      if (whole > 0) NotifyOutput();
      if (wireOff == wireLen) wireLen = wireOff = wireDone = 0;
      if (!all) return !broken;
    }
  };

  RunTransmitter(sock, round, [&] { return broken; });

  // Stopping (around an outside program, or for a close) must not leave half
  // of a doubled 255 or of an answer on the wire: the next byte anyone sends
  // would be read as a command.  Finish what was begun, for at most a second.
  std::string rest;
  if (ansOff > 0 && ansOff < ans.size()) rest.assign(ans, ansOff, std::string::npos);
  else if (wireOff > wireDone) rest.assign(1, static_cast<char>(telnet::IAC));
  for (int round = 0; !rest.empty() && !broken && round < 100; ++round) {
    size_t sent = 0;
    sendSome(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), sent);
    rest.erase(0, sent);
    if (rest.empty()) break;
    PollItem item{sock, kPollOut, 0};
    PollFds(&item, 1, 10);
  }
}

}  // namespace korvix
