#include "comms/serial_com.h"

#include <errno.h>

#include <algorithm>

#include "platform/poll.h"
#include "platform/serial.h"

namespace korvix {

SerialComObject::~SerialComObject() { StopThreads(); }

bool SerialComObject::StartThreads() {
  hungUp_ = false;
  if (fd_ >= 0 && !started_) {
    // The threads never block in a read or write; the mode goes back to what
    // it was whenever they stop, so an outside program gets the line as the
    // front end gave it.
    int old = SerialSetNonBlocking(fd_, true);
    if (savedFlags_ < 0) savedFlags_ = old;
  }
  return StartComThreads();
}

void SerialComObject::StopThreads() {
  StopComThreads();
  if (fd_ >= 0 && savedFlags_ >= 0) SerialRestoreFlags(fd_, savedFlags_);
}

void SerialComObject::OpenHandle(int32_t handle) {
  savedHandle_ = handle;
  if (!SerialIsTty(handle)) {
    ErrorText = "Unable to open communications port";
    fd_ = -1;
    InitFailed = true;
    return;
  }
  fd_ = handle;
  adopted_ = true;
  savedFlags_ = -1;
  InitFailed = !StartThreads();
  SetLine(-1, 'N', 8, 1);
}

bool SerialComObject::OpenPort(uint8_t portNumber) {
  savedPort_ = portNumber;
  int err = 0;
  fd_ = SerialOpen(SerialDevicePath(portNumber), err);
  adopted_ = false;
  if (fd_ < 0) {
    ErrorText = "Unable to open communications port";
    savedFlags_ = -1;
  } else {
    // Opened non-blocking so the open never waits for a carrier; its own
    // mode while nobody uses it is blocking, like any open line.
    SerialSetNonBlocking(fd_, false);
    savedFlags_ = -1;
  }
  InitFailed = !StartThreads();
  return fd_ >= 0;
}

bool SerialComObject::OpenPortAndLine(uint8_t portNumber, int32_t baud, char parity, uint8_t dataBits,
                                      uint8_t stopBits) {
  bool ok = OpenPort(portNumber);
  SetLine(baud, parity, dataBits, stopBits);
  return ok;
}

int32_t SerialComObject::SetLine(int32_t baud, char parity, uint8_t dataBits, uint8_t) {
  if (fd_ < 0) return EBADF;
  if (baud == 11520) baud = 115200;
  if (parity != 'E' && parity != 'M' && parity != 'N' && parity != 'O') parity = 'N';
  int r = SerialSetLine(fd_, baud, parity, dataBits);
  SerialSetDtr(fd_, true);  // DTR control "enable": the line keeps DTR up
  return r;
}

int32_t SerialComObject::GetBaudRate() { return fd_ < 0 ? 0 : SerialGetSpeed(fd_); }

void SerialComObject::SetDtr(bool on) {
  if (fd_ >= 0) SerialSetDtr(fd_, on);
}

bool SerialComObject::Carrier() {
  if (fd_ < 0) return false;
  uint8_t bits = 0;
  if (SerialGetModemBits(fd_, bits) == 0) return (bits & kModemDcd) != 0;
  if (hungUp_) return false;
  if (PollHungUp(fd_)) hungUp_ = true;
  return !hungUp_;
}

void SerialComObject::GetModemStatus(uint8_t&, uint8_t& modemStatus) {
  uint8_t bits = 0;
  if (fd_ < 0 || SerialGetModemBits(fd_, bits) != 0)
    bits = Carrier() ? (kModemCts | kModemDsr | kModemDcd) : 0;  // a line without modem status
  modemStatus = static_cast<uint8_t>((modemStatus & 0x0F) | bits);
}

int32_t SerialComObject::GetHandle() { return fd_; }

void SerialComObject::Close() {
  if (DoNotClose) return;
  StopThreads();
  // A tty handed over by a front end stays open for the next open; one we
  // opened by number is closed.
  if (!adopted_) SerialClose(fd_);
  fd_ = -1;
}

void SerialComObject::CloseAtEndOfCall() {
  if (DoNotClose) return;
  StopThreads();
  // The node's own modem line is hung up: DTR drops (a line a front end
  // handed over is left to it).
  if (!adopted_ && fd_ >= 0) SerialSetDtr(fd_, false);
  SerialClose(fd_);
  fd_ = -1;
  savedHandle_ = -1;
}

void SerialComObject::PauseCom(bool closeIt) {
  if (closeIt) Close();
  else StopThreads();
}

void SerialComObject::ResumeCom(bool reopenIt) {
  if (!reopenIt) {
    InitFailed = !StartThreads();
  } else if (savedPort_ != -1) {
    OpenPort(static_cast<uint8_t>(savedPort_));
  } else {
    OpenHandle(savedHandle_);
  }
}

void SerialComObject::SetFlowControl(bool softOut, bool softIn, bool hardware) {
  if (fd_ >= 0) SerialSetFlow(fd_, softOut, softIn, hardware);
}

bool SerialComObject::OutputDrained() {
  return BufferedComObject::OutputDrained() && (fd_ < 0 || SerialOutQueue(fd_) == 0);
}

void SerialComObject::DiscardDriverInput() {
  if (fd_ >= 0) SerialDiscard(fd_, true, false);
}

void SerialComObject::DiscardDriverOutput() {
  if (fd_ >= 0) SerialDiscard(fd_, false, true);
}

bool SerialComObject::WriteRound() {
  if (hungUp_) return false;
  long wrote;
  int32_t held;
  int err = 0;
  {
    std::lock_guard<std::mutex> lock(outLock_);
    held = out_.UsedSpace();
    if (held <= 0) return false;
    out_.Get(out_.Staging, held, false);
    wrote = SerialWrite(fd_, out_.Staging, static_cast<size_t>(held), err);
    if (wrote > 0) out_.Get(nullptr, static_cast<int32_t>(wrote), true);
  }
  if (wrote > 0) NotifyOutput();
  if (wrote < 0 && err != EAGAIN) {
    hungUp_ = true;  // EIO: the far end is gone
    return false;
  }
  return wrote < held;
}

void SerialComObject::ReadRound(bool onlyQueued) {
  if (hungUp_) return;
  long got = 0;
  int err = 0;
  {
    std::lock_guard<std::mutex> lock(inLock_);
    int32_t room = in_.FreeSpace();
    if (room <= 0) {
      wantRoom_ = true;
      return;
    }
    int32_t n = onlyQueued ? std::min(room, static_cast<int32_t>(SerialInQueue(fd_))) : room;
    if (n <= 0) return;
    got = SerialRead(fd_, in_.Staging, static_cast<size_t>(n), err);
    if (got > 0) in_.Put(in_.Staging, static_cast<int32_t>(got));
  }
  if (got == 0 || (got < 0 && err != EAGAIN)) hungUp_ = true;
  if (got != 0 || hungUp_) NotifyInput();
}

// ---- the single worker ----

Win32SingleComObject::~Win32SingleComObject() { StopThreads(); }

void Win32SingleComObject::LaunchThreads() { threads_.emplace_back([this] { WorkerThread(); }); }

void Win32SingleComObject::RequestInput() { readRequest_.Set(); }

void Win32SingleComObject::WorkerThread() {
  bool blocked = false;
  while (!stopFlag_) {
    PollItem items[4] = {{stop_.fd(), kPollIn, 0},
                         {!blocked ? sendRequest_.fd() : -1, kPollIn, 0},
                         {readRequest_.fd(), kPollIn, 0},
                         {blocked && !hungUp_ ? fd_ : -1, kPollOut, 0}};
    if (PollFds(items, 4, -1) < 0) continue;
    if (stopFlag_) break;
    // A send request wins over a read request.
    if (items[1].revents || items[3].revents) {
      sendRequest_.Reset();
      blocked = WriteRound();
    }
    if (items[2].revents) {
      readRequest_.Reset();
      ReadRound(true);
    }
    if (hungUp_) blocked = false;
  }
}

void Win32SingleComObject::FlushOutput(TimeSliceRoutine slice) {
  ComObject::FlushOutput(slice);
  while (fd_ >= 0 && SerialOutQueue(fd_) > 0 && Carrier()) {
    PollItem item{stop_.fd(), kPollIn, 0};
    PollFdsTimed(&item, 1, 10);
    if (slice) slice();
  }
}

// ---- receive and transmit threads ----

Win32ComObject::~Win32ComObject() { StopThreads(); }

void Win32ComObject::LaunchThreads() {
  threads_.emplace_back([this] { TransmitThread(); });
  threads_.emplace_back([this] { ReceiveThread(); });
}

void Win32ComObject::ReceiveThread() {
  while (!stopFlag_)
    if (WaitForInput(hungUp_ ? -1 : fd_)) ReadRound(false);
}

void Win32ComObject::TransmitThread() {
  RunTransmitter(fd_, [this] { return WriteRound(); }, [this] { return hungUp_.load(); });
}

}  // namespace korvix
