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
    // The offers go out as the socket is adopted: they are the caller's
    // first sign of the node.  What the socket does not take waits for the
    // transmit thread.
    long sent = NetSend(fd, offers.data(), offers.size());
    if (sent > 0) offers.erase(0, static_cast<size_t>(sent));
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
  // The running threads use the socket (a second start fails below).
  if (!ThreadsRunning()) socket_ = adopted_;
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

bool TelnetComObject::Carrier() {
  // Whoever looks at the carrier is not reading in bulk: the receive thread
  // watches the socket again, and sees a hang-up.
  HandSocketBack();
  return socket_ >= 0 && alive_;
}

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
    // Whoever reads the socket decodes (and so changes the option states)
    // under the receive lock.
    std::lock_guard<std::mutex> lock(recvLock_);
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
  // Not cleared: every byte is written before it is read.
  if (!recvBuf_) recvBuf_.reset(new uint8_t[kRecvChunk]);
  callerReads_ = false;
  {
    std::lock_guard<std::mutex> lock(sendLock_);
    if (!wire_) wire_.reset(new uint8_t[2 * static_cast<size_t>(kSendChunk)]);
    wireLen_ = wireOff_ = wireDone_ = 0;
    inHand_ = 0;
    ans_.clear();
    ansOff_ = 0;
    broken_ = false;
  }
  threads_.emplace_back([this] { TransmitThread(); });
  threads_.emplace_back([this] { ReceiveThread(); });
}

void TelnetComObject::GetBufferStatus(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) {
  BufferedComObject::GetBufferStatus(inFree, outFree, inUsed, outUsed);
  outUsed += inHand_;
}

bool TelnetComObject::SendSome(const uint8_t* p, size_t n, size_t& sent) {
  long r = NetSend(socket_, p, n);
  if (r >= 0) {
    sent = static_cast<size_t>(r);
    return sent == n;
  }
  sent = 0;
  if (LastSocketError() != kSockWouldBlock) {
    broken_ = true;
    alive_ = false;
  }
  return false;
}

bool TelnetComObject::SendPending(bool fromTransmitter) {
  for (;;) {
    if (broken_) return false;
    // Answers go only between whole source bytes, never inside a doubled
    // 255 whose first half is out.
    if (wireOff_ == wireDone_) {
      {
        std::lock_guard<std::mutex> lock(answerLock_);
        if (!answers_.empty()) {
          ans_ += answers_;
          answers_.clear();
        }
      }
      if (ansOff_ < ans_.size()) {
        size_t sent;
        bool all = SendSome(reinterpret_cast<const uint8_t*>(ans_.data()) + ansOff_, ans_.size() - ansOff_, sent);
        ansOff_ += sent;
        if (ansOff_ == ans_.size()) {
          ans_.clear();
          ansOff_ = 0;
        }
        if (!all) return false;
        continue;
      }
    }
    if (wireOff_ == wireLen_) return true;
    size_t sent;
    bool all = SendSome(wire_.get() + wireOff_, wireLen_ - wireOff_, sent);
    wireOff_ += sent;
    // Source bytes now wholly out: every wire byte is one, except that a
    // doubled 255 is two wire bytes for one.  The wire holds nothing but
    // such pairs and plain bytes, so an odd count of 255s since the last
    // whole byte means the range ends inside a pair.
    int32_t whole = 0;
    if (wireOff_ == wireLen_) {
      whole = inHand_;
      wireDone_ = wireOff_;
    } else if (sent > 0) {
      size_t iacs = TelnetCodec::CountIac(wire_.get() + wireDone_, wireOff_ - wireDone_);
      size_t upTo = iacs % 2 ? wireOff_ - 1 : wireOff_;
      whole = static_cast<int32_t>(upTo - wireDone_ - iacs / 2);
      wireDone_ = upTo;
    }
    if (whole > 0) {
      inHand_ -= whole;
      // Only the caller's thread waits for output to leave; when it sends
      // itself it needs no notice.
      if (fromTransmitter) NotifyOutput();
    }
    if (wireOff_ == wireLen_) {
      wireLen_ = wireOff_ = wireDone_ = 0;
      inHand_ = 0;
    }
    if (!all) return false;
  }
}

void TelnetComObject::LoadChunk(const uint8_t* p, int32_t n) {
  wireLen_ = TelnetCodec::Encode(p, static_cast<size_t>(n), wire_.get());
  wireOff_ = wireDone_ = 0;
  inHand_ = n;
}

bool TelnetComObject::SendRound(bool fromTransmitter) {
  for (;;) {
    if (!SendPending(fromTransmitter)) return !broken_;
    {
      std::lock_guard<std::mutex> lock(outLock_);
      int32_t n = std::min(out_.UsedSpace(), kSendChunk);
      if (n <= 0) return false;
      LoadChunk(out_.Data + out_.Head, n);
      out_.Get(nullptr, n, true);
    }
    if (fromTransmitter) NotifyOutput();  // room in the output buffer
  }
}

void TelnetComObject::SendBlock(const void* buf, int32_t len, int32_t& written) {
  written = 0;
  if (len <= 0 || !started_) return;
  const auto* p = static_cast<const uint8_t*>(buf);
  for (bool armed = false;;) {
    bool backlog;
    {
      std::lock_guard<std::mutex> lock(sendLock_);
      // What waits goes first; when nothing does, the bytes go out from
      // here, a chunk at a time, until the socket is full.  The chunk it did
      // not take, and the rest of the block queued behind it, are the
      // backlog.
      bool idle = alive_ && !SendRound(false) && wireOff_ == wireLen_ && ansOff_ == ans_.size();
      if (idle) {
        std::lock_guard<std::mutex> out(outLock_);
        idle = out_.UsedSpace() == 0;
      }
      while (idle && written < len) {
        int32_t n = std::min(len - written, kSendChunk);
        LoadChunk(p + written, n);
        written += n;
        idle = SendPending(false);
      }
      if (written < len) {
        std::lock_guard<std::mutex> out(outLock_);
        written += out_.Put(p + written, len - written);
      }
      backlog = wireOff_ < wireLen_ || ansOff_ < ans_.size();
      if (!backlog) {
        std::lock_guard<std::mutex> out(outLock_);
        backlog = out_.UsedSpace() > 0;
      }
    }
    if (written == len || !started_ || !Carrier()) {
      // The transmit thread sends the backlog once the socket takes more.
      if (backlog) sendRequest_.Set();
      return;
    }
    // The block does not fit yet: wait here until the socket takes more
    // (and send it from here), or the transmit thread made room.
    if (ArmNotice(outputChanged_, armed)) continue;
    PollItem items[2] = {{socket_, kPollOut, 0}, {outputChanged_.fd(), kPollIn, 0}};
    PollFds(items, 2, 10);
  }
}

void TelnetComObject::SendBlockWait(const void* buf, int32_t len, int32_t& written, TimeSliceRoutine slice) {
  // Below this a packet costs the socket more to send alone than to gather.
  constexpr int32_t kGatherBelow = 4096;
  if (slice && len < kGatherBelow) BufferedComObject::SendBlock(buf, len, written);
  else SendBlock(buf, len, written);
}

void TelnetComObject::PurgeOutput() {
  {
    std::lock_guard<std::mutex> lock(sendLock_);
    // The rest of the chunk in hand goes too, but a doubled 255 whose first
    // half is out is finished: the next byte would be read as a command.
    if (wireOff_ < wireLen_) {
      wireLen_ = wireOff_ > wireDone_ ? wireOff_ + 1 : wireOff_;
      if (wireOff_ == wireLen_) wireLen_ = wireOff_ = wireDone_ = 0;
    }
    inHand_ = 0;
  }
  BufferedComObject::PurgeOutput();
}

int32_t TelnetComObject::ReceiveInto(uint8_t* buf, int32_t len) {
  long got = NetRecv(socket_, buf, static_cast<size_t>(len));
  if (got > 0) {
    recvAnswers_.clear();
    auto m = static_cast<int32_t>(codec_.Decode(buf, static_cast<size_t>(got), buf, recvAnswers_));
    QueueAnswers(recvAnswers_);
    return m;
  }
  // The text first: whoever sees the carrier gone may read it at once.
  if (got == 0) {
    SetSocketError("Error in communications(1), #", 0);
    alive_ = false;
  } else {
    int err = LastSocketError();
    if (err == kSockWouldBlock) return 0;
    SetSocketError("Error in communications(2), #", err);
    alive_ = false;
  }
  NotifyInput();
  return 0;
}

int32_t TelnetComObject::ReceiveForCaller(uint8_t* buf, int32_t len) {
  // A block of a fair size takes the bytes straight from the socket; a
  // small one (a byte at a time, for one) reads as much as the input buffer
  // can hold and keeps what it did not ask for.
  constexpr int32_t kDirect = 1024;
  if (len >= kDirect) return ReceiveInto(buf, std::min(len, kRecvChunk));
  int32_t room;
  {
    std::lock_guard<std::mutex> in(inLock_);
    room = std::min(in_.FreeSpace(), kRecvChunk);
  }
  int32_t m = room > 0 ? ReceiveInto(recvBuf_.get(), room) : 0;
  int32_t mine = std::min(m, len);
  if (mine > 0) std::memcpy(buf, recvBuf_.get(), static_cast<size_t>(mine));
  if (m > mine) {
    std::lock_guard<std::mutex> in(inLock_);
    in_.Put(recvBuf_.get() + mine, m - mine);
  }
  return mine;
}

void TelnetComObject::HandSocketBack() {
  if (callerReads_.exchange(false)) readRequest_.Set();
}

void TelnetComObject::RequestInput() {
  HandSocketBack();
  BufferedComObject::RequestInput();
}

void TelnetComObject::WaitForActivity(int ms, int alsoFd) {
  HandSocketBack();
  BufferedComObject::WaitForActivity(ms, alsoFd);
}

void TelnetComObject::ReadBlock(void* buf, int32_t len, int32_t& read) {
  read = 0;
  if (len <= 0 || !started_) return;
  auto* p = static_cast<uint8_t*>(buf);
  for (bool armed = false;;) {
    {
      std::lock_guard<std::mutex> lock(recvLock_);
      {
        std::lock_guard<std::mutex> in(inLock_);
        read = in_.Get(p, len, true);
      }
      // Nothing held: what the caller sent is read from here.
      if (read == 0 && alive_) {
        callerReads_ = true;
        read = ReceiveForCaller(p, len);
      }
    }
    if (read > 0 || !started_ || !alive_) break;
    if (ArmNotice(inputChanged_, armed)) continue;
    PollItem items[2] = {{socket_, kPollIn, 0}, {inputChanged_.fd(), kPollIn, 0}};
    PollFds(items, 2, 10);
  }
  if (read > 0 && wantRoom_) readRequest_.Set();
}

void TelnetComObject::ReceiveThread() {
  const int sock = socket_;
  while (!stopFlag_) {
    if (!WaitForInput(alive_ && !callerReads_ ? sock : -1)) continue;
    std::lock_guard<std::mutex> lock(recvLock_);
    if (callerReads_ || !alive_) continue;
    int32_t room;
    {
      std::lock_guard<std::mutex> in(inLock_);
      room = std::min(in_.FreeSpace(), kRecvChunk);
    }
    if (room <= 0) continue;
    // Only this thread and a reader holding recvLock_ put into the input
    // buffer, so the room seen stays.
    int32_t m = ReceiveInto(recvBuf_.get(), room);
    if (m > 0) {
      {
        std::lock_guard<std::mutex> in(inLock_);
        in_.Put(recvBuf_.get(), m);
      }
      NotifyInput();
    }
  }
}

void TelnetComObject::FinishAtStop() {
  std::lock_guard<std::mutex> lock(sendLock_);
  // Stopping (around an outside program, or for a close) must not leave half
  // of a doubled 255 or of an answer on the wire: the next byte anyone sends
  // would be read as a command.
  std::string rest;
  if (ansOff_ > 0 && ansOff_ < ans_.size()) rest.assign(ans_, ansOff_, std::string::npos);
  else if (wireOff_ > wireDone_) rest.assign(1, static_cast<char>(telnet::IAC));
  for (int round = 0; !rest.empty() && !broken_ && round < 100; ++round) {
    size_t sent = 0;
    SendSome(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), sent);
    rest.erase(0, sent);
    if (rest.empty()) break;
    PollItem item{socket_, kPollOut, 0};
    PollFds(&item, 1, 10);
  }
  wireLen_ = wireOff_ = wireDone_ = 0;
  inHand_ = 0;
  ans_.clear();
  ansOff_ = 0;
}

void TelnetComObject::TransmitThread() {
  const int sock = socket_;
  RunTransmitter(
      sock,
      [this] {
        std::lock_guard<std::mutex> lock(sendLock_);
        return SendRound(true);
      },
      [this] { return broken_.load(); });
  FinishAtStop();
}

}  // namespace korvix
