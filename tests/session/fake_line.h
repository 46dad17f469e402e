// A caller's line for the session tests: keeps what the node sends, hands
// the node typed bytes, and has a carrier the test can drop.
#pragma once

#include <string>

#include "comms/comobject.h"

namespace korvix::test {

// A test fills typed to play the caller and reads sent to see the node's output. Opening and
// setting up the line do nothing, and output is never held back, so the node has nothing to wait
// for when sending.
class FakeLine final : public ComObject {
 public:
  std::string sent;
  std::string typed;
  bool carrier = true;

  void OpenHandle(int32_t) override {}
  bool OpenPortAndLine(uint8_t, int32_t, char, uint8_t, uint8_t) override { return true; }
  bool OpenPort(uint8_t) override { return true; }
  void GetModemStatus(uint8_t& l, uint8_t& m) override { l = m = 0; }
  int32_t SetLine(int32_t, char, uint8_t, uint8_t) override { return 0; }
  int32_t GetBaudRate() override { return 38400; }
  // The input figures follow typed, while the output side always looks empty because SendBlock
  // takes everything at once.
  void GetBufferStatus(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) override {
    inUsed = static_cast<int32_t>(typed.size());
    inFree = kComBufferSize - inUsed;
    outFree = kComBufferSize;
    outUsed = 0;
  }
  void SetDtr(bool) override {}
  bool CharAvailable() override { return !typed.empty(); }
  bool Carrier() override { return carrier; }
  bool ReadyToSend(int32_t) override { return true; }
  int32_t GetHandle() override { return -1; }
  void Close() override {}
  void SendBlock(const void* buf, int32_t len, int32_t& written) override {
    sent.append(static_cast<const char*>(buf), static_cast<size_t>(len));
    written = len;
  }
  // Hands over at most len bytes and removes them: with "abc" typed and len 2, it gives "ab" and
  // leaves "c". With nothing typed, read is 0.
  void ReadBlock(void* buf, int32_t len, int32_t& read) override {
    read = std::min<int32_t>(len, static_cast<int32_t>(typed.size()));
    typed.copy(static_cast<char*>(buf), static_cast<size_t>(read));
    typed.erase(0, static_cast<size_t>(read));
  }
  void PurgeOutput() override {}
  void PurgeInput() override { typed.clear(); }
  void PauseCom(bool) override {}
  void ResumeCom(bool) override {}

  // How often text occurs in what was sent.
  int Count(const std::string& text) const {
    // The search goes on one character after each hit, so overlapping hits count too: "aa" occurs
    // twice in "aaa".
    int n = 0;
    for (size_t p = sent.find(text); p != std::string::npos; p = sent.find(text, p + 1)) ++n;
    return n;
  }
};

}  // namespace korvix::test
