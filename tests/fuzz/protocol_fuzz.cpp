// Arbitrary bytes from the far end for the protocols' receivers: the
// Zmodem receiver (headers, subpackets, file information), and the Ymodem
// and Xmodem receivers (block 0 and the blocks).  An input is
// "mode chunk bytes...": mode picks the receiver (and the 8 KB option),
// chunk how many bytes arrive in each wait, so reads stop anywhere.  Time
// runs on a clock of the target's own; every wait moves it on, so the
// receivers' time-outs end each run.  A crash, a hang or a read out of
// bounds is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "comms/comobject.h"
#include "comms/port_object.h"
#include "files/protocols/xmodem.h"
#include "files/protocols/ymodem.h"
#include "files/protocols/zmodem.h"
#include "platform/clock.h"
#include "tests/fuzz/fuzz_clock.h"

namespace {

using namespace korvix;

using korvix::fuzz::FuzzClock;

// The far end: the input arrives a chunk per wait; what is sent is dropped.
class FuzzCom final : public ComObject {
 public:
  std::string pending;
  std::string input;
  size_t chunk = 1;
  int32_t held = 0;
  FuzzClock* clock = nullptr;

  void OpenHandle(int32_t) override {}
  bool OpenPortAndLine(uint8_t, int32_t, char, uint8_t, uint8_t) override { return true; }
  bool OpenPort(uint8_t) override { return true; }
  void GetModemStatus(uint8_t& line, uint8_t& modem) override {
    line = 0;
    modem = 0x80;
  }
  int32_t SetLine(int32_t, char, uint8_t, uint8_t) override { return 0; }
  int32_t GetBaudRate() override { return 115200; }
  void GetBufferStatus(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) override {
    inUsed = static_cast<int32_t>(std::min<size_t>(input.size(), 30000));
    inFree = kComBufferSize - inUsed;
    outUsed = held;
    outFree = kComBufferSize - held;
  }
  void SetDtr(bool) override {}
  bool CharAvailable() override { return !input.empty(); }
  bool Carrier() override { return true; }
  bool ReadyToSend(int32_t) override { return true; }
  int32_t GetHandle() override { return 3; }
  void Close() override {}
  void SendBlock(const void*, int32_t len, int32_t& written) override {
    written = len;
    held = std::min<int32_t>(held + len, kComBufferSize);
  }
  void ReadBlock(void* buf, int32_t len, int32_t& read) override {
    read = std::min<int32_t>(len, static_cast<int32_t>(input.size()));
    input.copy(static_cast<char*>(buf), static_cast<size_t>(read));
    input.erase(0, static_cast<size_t>(read));
  }
  void PurgeOutput() override { held = 0; }
  void PurgeInput() override { input.clear(); }
  void PauseCom(bool) override {}
  void ResumeCom(bool) override {}
  using ComObject::WaitForActivity;
  void WaitForActivity(int ms, int) override {
    clock->SleepMs(static_cast<uint32_t>(ms));
    held = 0;
    size_t n = std::min(chunk, pending.size());
    input.append(pending, 0, n);
    pending.erase(0, n);
  }
};

const std::string& Dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/korvix-protocol-fuzz-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) abort();
    return std::string(d);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  FuzzClock& clock = korvix::fuzz::InstallFuzzClock();
  FuzzCom com;
  com.clock = &clock;
  com.chunk = 1 + data[1];
  com.pending.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
  ComPortObj = &com;
  SavedComHandle = -1;
  std::unique_ptr<PortObject> port(PortObject::Init(0, 0, 0));
  if (!port) abort();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(Dir(), ec)) std::filesystem::remove_all(e.path(), ec);

  uint8_t mode = data[0];
  DefaultProtocolOptions = (mode & 0x80) ? popt::kZmodem8K : 0;
  std::unique_ptr<AbstractProtocol> p;
  switch (mode % 4) {
    case 0:
    case 1: {
      auto* z = ZmodemProtocol::Init(port.get());
      if (z) z->SetFileMgmtOptions((mode & 0x40) != 0, (mode & 0x20) != 0, mode & 7);
      p.reset(z);
      break;
    }
    case 2:
      p.reset(YmodemProtocol::Init(port.get(), true, (mode & 0x40) != 0));
      break;
    default:
      p.reset(XmodemProtocol::Init(port.get(), (mode & 0x20) != 0, (mode & 0x40) != 0));
      p->SetPathname("x.bin");
      break;
  }
  if (!p) abort();
  p->SetHandshake(36, 2);
  p->SetDestDirectory(ShortString(Dir()));
  p->SetFreeSpaceFloor(0);
  p->Receive();
  p.reset();
  port.reset();
  ComPortObj = nullptr;
  return 0;
}
