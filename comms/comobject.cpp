/*
 * Carries bytes between the main thread and the I/O threads of a com object through two locked
 * queues. The main thread puts output into out_ and raises sendRequest_, on which the transmit
 * thread runs a round; a reader waits on inputChanged_ and looks into in_ again. StartComThreads
 * comes before SendBlock and ReadBlock, which move nothing on a stopped object, and StopComThreads
 * joins the threads before it frees the queues. The base class builds its single-byte, string and
 * drain calls on the block calls and the buffer status.
 */
#include "comms/comobject.h"

#include "platform/poll.h"

namespace korvix {

ComObject* ComPortObj = nullptr;

namespace {

// Wakes the I/O threads (their stop flag is set) and waits until they ended.
void WakeAndJoin(EventFd& stop, std::vector<std::thread>& threads) {
  stop.Set();
  for (auto& t : threads)
    if (t.joinable()) t.join();
  threads.clear();
}

}  // namespace

// Zero stands for no byte as well as for a received zero byte, so a caller that must tell them
// apart asks CharAvailable first.
uint8_t ComObject::GetChar() {
  uint8_t c = 0;
  int32_t read = 0;
  ReadBlock(&c, 1, read);
  return read == 1 ? c : 0;
}

bool ComObject::SendChar(uint8_t c) {
  int32_t written = 0;
  SendBlock(&c, 1, written);
  return written == 1;
}

ShortString ComObject::GetInfoText() { return ShortString(); }

bool ComObject::InitSucceeded() { return !InitFailed; }

void ComObject::SendBlockWait(const void* buf, int32_t len, int32_t& written, TimeSliceRoutine) {
  SendBlock(buf, len, written);
}

void ComObject::FlushOutput(TimeSliceRoutine slice) {
  int32_t inFree, outFree, inUsed, outUsed;
  GetBufferStatus(inFree, outFree, inUsed, outUsed);
  // One byte left counts as drained: with outUsed at 2 the loop goes on, at 1 it ends. A lost
  // carrier ends it too.
  while (outUsed > 1 && Carrier()) {
    WaitForActivity(10);
    GetBufferStatus(inFree, outFree, inUsed, outUsed);
    if (slice) slice();
  }
}

void ComObject::SendString(const ShortString& s) {
  int32_t written = 0;
  SendBlock(s.data(), static_cast<int32_t>(s.size()), written);
}

void ComObject::SetFlowControl(bool, bool, bool) {}

void ComObject::WaitForActivity(int ms, int alsoFd) {
  PollItem item{alsoFd, kPollIn, 0};
  PollFdsTimed(&item, alsoFd >= 0 ? 1 : 0, ms);
}

bool ComObject::OutputDrained() {
  int32_t inFree, outFree, inUsed, outUsed;
  GetBufferStatus(inFree, outFree, inUsed, outUsed);
  return outUsed <= 1;
}

// ---------------------------------------------------------------------------

BufferedComObject::BufferedComObject() {
  stop_.Create(false);
  sendRequest_.Create(false);
  readRequest_.Create(false);
  inputChanged_.Create(false);
  outputChanged_.Create(false);
}

// The derived part is already destroyed here, so a kind whose threads use its own members must
// stop them in its own destructor; a second stop then finds nothing to join.
BufferedComObject::~BufferedComObject() { StopComThreads(); }

bool BufferedComObject::StartComThreads() {
  stopFlag_ = false;
  if (started_) return false;
  started_ = true;
  if (!stop_.valid() || !sendRequest_.valid() || !readRequest_.valid() || !inputChanged_.valid() ||
      !outputChanged_.valid())
    return false;
  stop_.Reset();
  // The request events start signalled, so each thread does one round at once.
  sendRequest_.Set();
  readRequest_.Set();
  wantRoom_ = false;
  {
    std::lock_guard<std::mutex> in(inLock_);
    std::lock_guard<std::mutex> out(outLock_);
    in_.Init(kComBufferSize);
    out_.Init(kComBufferSize);
    if (!in_.Allocated() || !out_.Allocated()) return false;
  }
  try {
    LaunchThreads();
  } catch (...) {  // the system refused a thread
    // Some threads may already run when a later one is refused. They must be joined, because
    // destroying a joinable std::thread ends the program.
    stopFlag_ = true;
    WakeAndJoin(stop_, threads_);
    return false;
  }
  return true;
}

void BufferedComObject::StopComThreads() {
  stopFlag_ = true;
  started_ = false;
  WakeAndJoin(stop_, threads_);
  {
    std::lock_guard<std::mutex> in(inLock_);
    std::lock_guard<std::mutex> out(outLock_);
    in_.Done();
    out_.Done();
  }
  // Anyone waiting for room or data looks again and finds the threads gone.
  NotifyInput();
  NotifyOutput();
}

bool BufferedComObject::WaitForInput(int fd) {
  // Raised before the look at the free space: if the main thread empties a full queue just after
  // that look, ReadBlock already sees the flag and raises readRequest_. Raised later, the wake-up
  // could be missed.
  wantRoom_ = true;
  bool room;
  {
    std::lock_guard<std::mutex> lock(inLock_);
    room = in_.FreeSpace() > 0;
  }
  if (room) wantRoom_ = false;
  // A negative descriptor is skipped by poll. With a full queue fd is left out, or its unread
  // input would end each wait at once.
  PollItem items[3] = {{stop_.fd(), kPollIn, 0}, {readRequest_.fd(), kPollIn, 0}, {room ? fd : -1, kPollIn, 0}};
  if (PollFds(items, 3, -1) < 0 || stopFlag_) return false;
  if (items[1].revents) {
    readRequest_.Reset();
    wantRoom_ = false;
  }
  // Nothing but a wake-up (an empty event) keeps waiting.
  return items[2].revents != 0;
}

void BufferedComObject::RunTransmitter(int fd, const std::function<bool()>& round,
                                       const std::function<bool()>& gone) {
  bool blocked = false;
  while (!stopFlag_) {
    if (!blocked && !gone()) {
      // Cleared before the round, so a request raised while the round runs is still there for the
      // next wait.
      sendRequest_.Reset();
      blocked = round();
    }
    // While the line is full the send request is left out, since one still signalled would end
    // each wait at once.
    PollItem items[3] = {{stop_.fd(), kPollIn, 0},
                         {!blocked ? sendRequest_.fd() : -1, kPollIn, 0},
                         {blocked && !gone() ? fd : -1, kPollOut, 0}};
    if (PollFds(items, 3, -1) < 0) continue;
    if (items[2].revents) blocked = false;
    if (gone()) {
      blocked = false;
      sendRequest_.Reset();
    }
  }
}

void BufferedComObject::RequestInput() {
  if (wantRoom_) readRequest_.Set();
}

void BufferedComObject::GetBufferStatus(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) {
  RequestInput();
  {
    std::lock_guard<std::mutex> lock(inLock_);
    inFree = in_.FreeSpace();
    inUsed = in_.UsedSpace();
  }
  std::lock_guard<std::mutex> lock(outLock_);
  outFree = out_.FreeSpace();
  outUsed = out_.UsedSpace();
}

bool BufferedComObject::CharAvailable() {
  int32_t used;
  {
    std::lock_guard<std::mutex> lock(inLock_);
    used = in_.UsedSpace();
  }
  if (used == 0) RequestInput();
  return used > 0;
}

bool BufferedComObject::ReadyToSend(int32_t count) {
  std::lock_guard<std::mutex> lock(outLock_);
  return out_.FreeSpace() >= count;
}

void BufferedComObject::SendBlock(const void* buf, int32_t len, int32_t& written) {
  written = 0;
  if (len <= 0 || !started_) return;
  const auto* p = static_cast<const uint8_t*>(buf);
  // With 40000 bytes and an empty queue, the first pass puts 32768 and clears the notice, and the
  // second tries the other 7232. If they do not all fit, the loop waits briefly and tries again.
  // The wait is bounded so that a lost carrier is noticed without a notice.
  for (bool armed = false;;) {
    int32_t put;
    {
      std::lock_guard<std::mutex> lock(outLock_);
      put = out_.Put(p + written, len - written);
    }
    if (put > 0) {
      written += put;
      sendRequest_.Set();
    }
    if (written == len || !started_ || !Carrier()) return;
    if (ArmNotice(outputChanged_, armed)) continue;
    outputChanged_.WaitFor(10);
  }
}

void BufferedComObject::ReadBlock(void* buf, int32_t len, int32_t& read) {
  read = 0;
  if (len <= 0 || !started_) return;
  for (bool armed = false;;) {
    int32_t used;
    {
      std::lock_guard<std::mutex> lock(inLock_);
      used = in_.UsedSpace();
    }
    if (used > 0) break;
    // Asked every round: a reader that reads only on request then also
    // fetches what arrived after the first request.
    RequestInput();
    if (!started_ || !Carrier()) break;
    if (ArmNotice(inputChanged_, armed)) continue;
    inputChanged_.WaitFor(10);
  }
  {
    std::lock_guard<std::mutex> lock(inLock_);
    read = in_.Get(buf, len, true);
  }
  if (read > 0 && wantRoom_) readRequest_.Set();
}

void BufferedComObject::PurgeOutput() {
  {
    std::lock_guard<std::mutex> lock(outLock_);
    out_.Clear();
    ++outPurges_;
  }
  // The queue is emptied first; the other way round, the transmit thread could hand queued bytes
  // to the driver after it was emptied.
  DiscardDriverOutput();
  NotifyOutput();
}

void BufferedComObject::PurgeInput() {
  {
    std::lock_guard<std::mutex> lock(inLock_);
    in_.Clear();
  }
  DiscardDriverInput();
  if (wantRoom_) readRequest_.Set();
}

void BufferedComObject::WaitForActivity(int ms, int alsoFd) {
  PollItem items[3] = {{outputChanged_.fd(), kPollIn, 0}, {inputChanged_.fd(), kPollIn, 0}, {alsoFd, kPollIn, 0}};
  if (PollFdsTimed(items, 3, ms) > 0) {
    if (items[0].revents) outputChanged_.Reset();
    if (items[1].revents) inputChanged_.Reset();
  }
}

}  // namespace korvix
