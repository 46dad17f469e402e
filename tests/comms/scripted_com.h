// A com object that plays a script: the caller's bytes come from input,
// what is sent is kept in sent, and output "leaves" the buffer only as the
// waits let it (drainPerRound bytes per round), with time on the fake clock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "comms/comobject.h"
#include "platform/clock.h"

namespace korvix::test {

class ScriptedCom final : public ComObject {
 public:
  std::string input;
  std::string sent;
  int32_t held = 0;  // sent bytes still waiting in the output buffer
  // Lowering this makes SendBlock take only part of a block and ReadyToSend refuse.
  int32_t capacity = kComBufferSize;
  // With 0 nothing leaves the buffer, so waiting for it to empty makes no progress.
  int32_t drainPerRound = kComBufferSize;
  bool carrier = true;
  bool openOk = true;
  bool adoptOk = true;
  int32_t handle = 42;
  int32_t baudRate = 38400;
  // Independent of the carrier field: a test that drops the carrier for both Carrier and
  // GetModemStatus must change both.
  uint8_t modemBits = 0xB0;
  uint8_t lineBits = 0;
  int opens = 0, adopts = 0, closes = 0;
  int32_t adoptedHandle = -1;
  std::vector<bool> dtr;
  std::vector<std::tuple<bool, bool, bool>> flow;
  std::vector<std::tuple<int32_t, char, uint8_t, uint8_t>> lines;

  // The adopted number is only recorded. GetHandle goes on returning handle, which becomes -1 when
  // adoption is set to fail.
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
    // The caller's low four bits are kept: 0x05 with the default 0xB0 gives 0xB5.
    modem = static_cast<uint8_t>((modem & 0x0F) | modemBits);
  }
  int32_t SetLine(int32_t baud, char parity, uint8_t data, uint8_t stop) override {
    // Recorded only; GetBaudRate still answers with baudRate.
    lines.emplace_back(baud, parity, data, stop);
    return 0;
  }
  int32_t GetBaudRate() override { return baudRate; }
  void GetBufferStatus(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) override {
    inUsed = static_cast<int32_t>(input.size());
    inFree = kComBufferSize - inUsed;
    outUsed = held;
    outFree = capacity - held;
  }
  void SetDtr(bool on) override { dtr.push_back(on); }
  bool CharAvailable() override { return !input.empty(); }
  bool Carrier() override { return carrier; }
  bool ReadyToSend(int32_t count) override { return capacity - held >= count; }
  int32_t GetHandle() override { return handle; }
  void Close() override { ++closes; }
  void SendBlock(const void* buf, int32_t len, int32_t& written) override {
    // Never waits: with capacity 10 and 7 held, a block of 5 writes 3. The lower bound of 0 covers
    // a capacity set below what is held.
    written = std::max(0, std::min(len, capacity - held));
    sent.append(static_cast<const char*>(buf), static_cast<size_t>(written));
    held += written;
  }
  void ReadBlock(void* buf, int32_t len, int32_t& read) override {
    // Empty input gives 0 at once, without a wait.
    read = std::min(len, static_cast<int32_t>(input.size()));
    input.copy(static_cast<char*>(buf), static_cast<size_t>(read));
    input.erase(0, static_cast<size_t>(read));
  }
  // Drops what was waiting, but sent still lists those bytes.
  void PurgeOutput() override { held = 0; }
  void PurgeInput() override { input.clear(); }
  void PauseCom(bool) override {}
  void ResumeCom(bool) override {}
  void SetFlowControl(bool softOut, bool softIn, bool hardware) override { flow.emplace_back(softOut, softIn, hardware); }
  using ComObject::WaitForActivity;
  // Sleeps the full time even when input is there, then drains: 10 held at 4 per round leaves 6, 2
  // and 0. The using line keeps the base's other overloads visible, which this override would
  // hide.
  void WaitForActivity(int ms, int /*alsoFd*/) override {
    GetClock().SleepMs(static_cast<uint32_t>(ms));
    held -= std::min(held, drainPerRound);
  }
};

}  // namespace korvix::test
