// What several benchmarks share: a channel that takes every byte at once,
// the output path set back to its start, a small random-number source, and
// a file area's catalogue built in memory and written as its three files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "comms/comobject.h"
#include "files/fdb_manager.h"
#include "files/fdb_records.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "terminal/emulator.h"
#include "terminal/interpreter.h"
#include "terminal/output.h"
#include "terminal/screen.h"

namespace korvix::bench {

// A channel that takes everything at once and counts it (and keeps it in
// *Keep when set); Input is what the caller "types" (handed over at the
// first read).
class SinkComObject final : public ComObject {
 public:
  uint64_t bytes = 0;
  std::string input;
  std::string* keep = nullptr;
  void OpenHandle(int32_t) override {}
  bool OpenPortAndLine(uint8_t, int32_t, char, uint8_t, uint8_t) override { return true; }
  bool OpenPort(uint8_t) override { return true; }
  void GetModemStatus(uint8_t&, uint8_t& modem) override { modem = 0x80; }
  int32_t SetLine(int32_t, char, uint8_t, uint8_t) override { return 0; }
  int32_t GetBaudRate() override { return 115200; }
  void GetBufferStatus(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) override {
    inFree = outFree = kComBufferSize;
    inUsed = static_cast<int32_t>(input.size());
    outUsed = 0;
  }
  void SetDtr(bool) override {}
  bool CharAvailable() override { return !input.empty(); }
  bool Carrier() override { return true; }
  bool ReadyToSend(int32_t) override { return true; }
  int32_t GetHandle() override { return 3; }
  void Close() override {}
  void SendBlock(const void* buf, int32_t len, int32_t& written) override {
    if (keep) keep->append(static_cast<const char*>(buf), static_cast<size_t>(len));
    bytes += static_cast<uint64_t>(len);
    written = len;
  }
  void ReadBlock(void* buf, int32_t len, int32_t& read) override {
    read = static_cast<int32_t>(std::min<size_t>(input.size(), static_cast<size_t>(len)));
    input.copy(static_cast<char*>(buf), static_cast<size_t>(read));
    input.erase(0, static_cast<size_t>(read));
  }
  void PurgeOutput() override {}
  void PurgeInput() override { input.clear(); }
  void PauseCom(bool) override {}
  void ResumeCom(bool) override {}
};

// The switches, hooks, screen, emulator, interpreter and output block as a
// node starts with them.
inline void ResetOutputPath() {
  ResetSessionGlobals();
  ResetHooks();
  InitScreen();
  ResetEmulator();
  ResetOutputParser();
  ClearOutBlock();
}

// xorshift32: the same numbers on every run.
class Rng {
 public:
  explicit Rng(uint32_t seed) : s_(seed) {}
  uint32_t Below(uint32_t n) {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_ % n;
  }

 private:
  uint32_t s_;
};

// One area's catalogue, entered record by record and written at once under
// FileBase (its HDR\, IDX\ and TXT\ directories made).
class BenchCatalogue {
 public:
  void Add(const std::string& name, int32_t size, const std::string& description, uint32_t uploaded = 0) {
    FilesHdrRecord h;
    ZeroRecord(h);
    h.FileName = name.c_str();
    h.FileSize = size;
    h.FileCheck = -1;
    h.UploaderName = "Anna Berg";
    h.UploadDate = uploaded;
    h.FileDate = uploaded;
    h.DescriptionOffset = static_cast<int32_t>(txt_.size());
    FilesIdxRecord x;
    FdbManagerObj::MakeIndexRecord(h, x);
    hdr_.append(reinterpret_cast<const char*>(&h), sizeof h);
    idx_.append(reinterpret_cast<const char*>(&x), sizeof x);
    txt_ += description;
    txt_ += '\0';
  }
  void Write(const std::string& fileBase, int area) const {
    const std::string n = std::to_string(area);
    for (const char* d : {"HDR", "IDX", "TXT"}) std::filesystem::create_directories(fileBase + "/" + d);
    std::ofstream(fileBase + "/HDR/fdb" + n + ".hdr", std::ios::binary) << hdr_;
    std::ofstream(fileBase + "/IDX/fdb" + n + ".idx", std::ios::binary) << idx_;
    std::ofstream(fileBase + "/TXT/fdb" + n + ".txt", std::ios::binary) << txt_;
  }

 private:
  std::string hdr_, idx_, txt_;
};

}  // namespace korvix::bench
