// The caller's line for the tests of the layers above the channel: a com
// object with no I/O of its own.  It keeps what the node sends, hands the
// node the bytes the caller "types", and has a carrier the test can drop;
// time is the clock's, so on the fake clock nothing waits for real.
//
// What the caller sends, in one of three ways (a test uses one at a time):
//   Feed(bytes, atMs, gapMs)  bytes that arrive once the clock reaches atMs
//                             (gapMs apart); Feed(bytes) is there at once.
//   Type(keys)                a caller at a keyboard: each key is typed only
//                             when the node waits on the line with nothing
//                             unread and no key held by the input object, so
//                             no key typed "ahead" is taken for the stop key
//                             of the output before it.
//   endless                   a line that never stops sending this byte.
// FeedOnLook(bytes, n) makes bytes arrive at the node's n-th look for input.
//
// What leaves: every send is appended to sent.  By default it leaves the
// line at once; with holdsOutput it stays in the output buffer (held, room
// up to capacity) until the node's waits let drainPerRound bytes a round go.
// onSend sees every block sent (a terminal that answers probes); onWait
// gets every wait of the node, after its time has passed (a scripted far
// end that answers what was sent, or speaks first).
//
// The operations a port opener uses are counted (opens, adopts, closes, the
// DTR changes, the line settings, the flow control asked for).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "comms/comobject.h"
#include "foundation/session_state.h"
#include "platform/clock.h"

namespace korvix::test {

// Bytes a line receives, each arriving once the clock reaches its time.
class TimedInput {
 public:
  // The bytes from atMs on, gapMs apart.  Bytes come in the order of their
  // times: bytes fed for a time before others already fed come first.
  void Add(const std::string& bytes, uint64_t atMs, uint64_t gapMs = 0) {
    for (char c : bytes) {
      auto at = bytes_.end();
      while (at != bytes_.begin() && std::prev(at)->atMs > atMs) --at;
      bytes_.insert(at, {static_cast<uint8_t>(c), atMs});
      atMs += gapMs;
    }
  }
  // How many have arrived by nowMs.
  int32_t Arrived(uint64_t nowMs) const {
    int32_t n = 0;
    for (const Byte& b : bytes_) {
      if (b.atMs > nowMs) break;
      ++n;
    }
    return n;
  }
  // The first byte, taken off (only when one has arrived).
  uint8_t Take() {
    uint8_t c = bytes_.front().ch;
    bytes_.pop_front();
    return c;
  }
  size_t size() const { return bytes_.size(); }
  void clear() { bytes_.clear(); }
  // Drops the bytes that have arrived by nowMs; later ones are still to come.
  void DropArrived(uint64_t nowMs) {
    while (!bytes_.empty() && bytes_.front().atMs <= nowMs) bytes_.pop_front();
  }
  // How long a wait of ms that starts at nowMs lasts: a wait on a real line
  // ends when the next byte comes in.
  uint32_t WaitLength(uint64_t nowMs, int ms) const {
    uint64_t limit = static_cast<uint64_t>(ms < 0 ? 0 : ms);
    for (const Byte& b : bytes_) {
      if (b.atMs <= nowMs) continue;
      uint64_t until = b.atMs - nowMs;
      if (until < limit) limit = until;
      break;
    }
    return static_cast<uint32_t>(limit);
  }

 private:
  struct Byte {
    uint8_t ch;
    uint64_t atMs;
  };
  std::deque<Byte> bytes_;
};

// Everything a FakeLine holds, with the values of a fresh line; Reset()
// puts them all back at once.
struct FakeLineState {
  // What the node sent, and how.
  std::string sent;
  int32_t sendCalls = 0;
  int32_t largestSend = 0;
  int32_t takeLimit = -1;  // bytes each send takes at most; -1 all there is room for
  std::function<void(const std::string& block)> onSend;
  std::function<void()> onWait;
  int purges = 0;  // output purges

  // The output buffer.
  bool holdsOutput = false;  // sent bytes wait in the buffer until waits drain them
  int32_t held = 0;          // sent bytes still waiting to go out
  int32_t capacity = kComBufferSize;
  int32_t drainPerRound = kComBufferSize;

  // What the caller sends beyond Feed and Type.
  uint8_t endless = 0;          // a line that never stops sending this byte (0: off)
  uint64_t endlessGapMs = 0;    // clock time each endless byte takes to arrive

  // The line.
  bool carrier = true;
  uint64_t carrierLostAtMs = std::numeric_limits<uint64_t>::max();  // carrier goes at this time
  uint8_t modemBits = 0x30;  // CTS and DSR; carrier detect follows Carrier()
  uint8_t lineBits = 0;
  int32_t baudRate = 38400;
  int32_t handle = 42;

  // The port opener's side.
  bool openOk = true;
  bool adoptOk = true;  // false: an adopted handle turns out not to be a line
  int opens = 0, adopts = 0, closes = 0;
  int32_t adoptedHandle = -1;
  std::vector<bool> dtr;
  std::vector<std::tuple<bool, bool, bool>> flow;
  std::vector<std::tuple<int32_t, char, uint8_t, uint8_t>> lines;

  TimedInput incoming_;
  std::string typed_;   // keys of Type() not yet typed
  size_t ready_ = 0;    // of them, typed and not read
  int64_t looks_ = 0;
  int64_t lookFeedAt_ = -1;
  std::string lookFeed_;
};

class FakeLine final : public ComObject, public FakeLineState {
 public:
  // A fresh line: nothing sent or waiting, carrier up, every count at 0.
  void Reset() { static_cast<FakeLineState&>(*this) = FakeLineState(); }

  // Bytes the caller sends, arriving once the clock reaches atMs, gapMs apart.
  void Feed(const std::string& bytes, uint64_t atMs = 0, uint64_t gapMs = 0) { incoming_.Add(bytes, atMs, gapMs); }
  // Keys typed one by one as the node waits for them.
  void Type(const std::string& keys) { typed_ += keys; }
  // Bytes that arrive when the node looks for input for the n-th time from
  // now (n = 1: the next look), whatever the clock says.
  void FeedOnLook(const std::string& bytes, int n) {
    lookFeed_ = bytes;
    lookFeedAt_ = looks_ + n;
  }
  // Bytes the caller sent or will send that the node has not read.
  size_t pendingIn() const { return incoming_.size() + typed_.size(); }

  // How often text occurs in what was sent.
  int Count(const std::string& text) const {
    int n = 0;
    for (size_t p = sent.find(text); p != std::string::npos; p = sent.find(text, p + 1)) ++n;
    return n;
  }

  void OpenHandle(int32_t h) override {
    ++adopts;
    adoptedHandle = h;
    if (!adoptOk) handle = -1;
  }
  bool OpenPortAndLine(uint8_t, int32_t, char, uint8_t, uint8_t) override { return openOk; }
  bool OpenPort(uint8_t) override {
    ++opens;
    return openOk;
  }
  void GetModemStatus(uint8_t& line, uint8_t& modem) override {
    line = lineBits;
    modem = static_cast<uint8_t>((modem & 0x0F) | modemBits | (Carrier() ? 0x80 : 0));
  }
  int32_t SetLine(int32_t baud, char parity, uint8_t data, uint8_t stop) override {
    lines.emplace_back(baud, parity, data, stop);
    return 0;
  }
  int32_t GetBaudRate() override { return baudRate; }
  void GetBufferStatus(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) override {
    inUsed = Arrived();
    inFree = kComBufferSize - inUsed;
    outUsed = held;
    outFree = capacity - held;
  }
  void SetDtr(bool on) override { dtr.push_back(on); }
  bool CharAvailable() override {
    if (++looks_ == lookFeedAt_) incoming_.Add(lookFeed_, 0);
    return Arrived() > 0;
  }
  bool Carrier() override { return carrier && GetClock().MonotonicMs() < carrierLostAtMs; }
  bool ReadyToSend(int32_t count) override { return capacity - held >= count; }
  int32_t GetHandle() override { return handle; }
  void Close() override { ++closes; }
  void SendBlock(const void* buf, int32_t len, int32_t& written) override {
    ++sendCalls;
    largestSend = std::max(largestSend, len);
    written = std::max(0, std::min(len, capacity - held));
    if (takeLimit >= 0) written = std::min(written, takeLimit);
    std::string block(static_cast<const char*>(buf), static_cast<size_t>(written));
    sent += block;
    if (holdsOutput) held += written;
    if (onSend) onSend(block);
  }
  void ReadBlock(void* buf, int32_t len, int32_t& read) override {
    auto* out = static_cast<uint8_t*>(buf);
    read = 0;
    if (endless) {
      for (; read < len; ++read) {
        GetClock().SleepMs(static_cast<uint32_t>(endlessGapMs));
        out[read] = endless;
      }
      return;
    }
    while (read < len && incoming_.Arrived(GetClock().MonotonicMs()) > 0) out[read++] = incoming_.Take();
    while (read < len && ready_ > 0) {
      out[read++] = static_cast<uint8_t>(typed_[0]);
      typed_.erase(0, 1);
      --ready_;
    }
  }
  void PurgeOutput() override {
    ++purges;
    held = 0;
  }
  // As on a real line, only what has arrived is discarded.
  void PurgeInput() override {
    incoming_.DropArrived(GetClock().MonotonicMs());
    typed_.erase(0, ready_);
    ready_ = 0;
  }
  void PauseCom(bool) override {}
  void ResumeCom(bool) override {}
  void SetFlowControl(bool softOut, bool softIn, bool hardware) override { flow.emplace_back(softOut, softIn, hardware); }
  // One round of a wait: it ends early when a fed byte comes in; the output
  // buffer drains by a round's worth; a caller at the keyboard types the
  // next key once the node has read everything.
  using ComObject::WaitForActivity;
  void WaitForActivity(int ms, int /*alsoFd*/) override {
    GetClock().SleepMs(incoming_.WaitLength(GetClock().MonotonicMs(), ms));
    held -= std::min(held, drainPerRound);
    if (ready_ == 0 && SessionState.KeyCount == 0 && !typed_.empty()) ready_ = 1;
    if (onWait) onWait();
  }

 private:
  int32_t Arrived() const {
    if (endless) return 1000;
    return incoming_.Arrived(GetClock().MonotonicMs()) + static_cast<int32_t>(ready_);
  }
};

}  // namespace korvix::test
