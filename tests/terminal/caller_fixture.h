// A node with one caller for the tests of output, input and line input: a
// scripted com object standing in for the channel, the memory console, the
// fake clock, the records the output path reads, and a language file built
// from a few prompts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comms/comobject.h"
#include "foundation/config.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/ral_format.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "terminal/console.h"
#include "terminal/emulator.h"
#include "terminal/input.h"
#include "terminal/interpreter.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "terminal/stdout_device.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace korvix::test {

// Bytes a scripted line receives, each arriving once the clock reaches its
// time.
class TimedInput {
 public:
  // The bytes from atMs on, gapMs apart.
  void Add(const std::string& bytes, uint64_t atMs, uint64_t gapMs = 0) {
    for (char c : bytes) {
      bytes_.push_back({static_cast<uint8_t>(c), atMs});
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

// The channel to the caller, scripted: bytes the caller "types" (at once or
// when the clock reaches a time), what the node sent, how much each send
// takes, the carrier.
class FakeComObject final : public ComObject {
 public:
  std::string sent;
  int32_t takeLimit = -1;     // bytes each send takes; -1 all
  int32_t sendCalls = 0;
  int32_t largestSend = 0;
  bool carrier = true;
  int32_t outUsedReported = 0;  // what GetBufferStatus reports as waiting to go out
  int purges = 0;

  void Reset() {
    sent.clear();
    takeLimit = -1;
    sendCalls = largestSend = 0;
    carrier = true;
    outUsedReported = 0;
    purges = 0;
    endless = 0;
    incoming_.clear();
    lookFeedAt_ = -1;
  }
  // A line that never stops sending this byte (0: off).
  uint8_t endless = 0;

  // Bytes the caller sends, arriving once the clock reaches atMs.
  void Feed(const std::string& bytes, uint64_t atMs = 0) {
    incoming_.Add(bytes, atMs);
  }
  size_t pendingIn() const { return incoming_.size(); }
  // Bytes that arrive when the node looks for input for the n-th time from
  // now (n = 1: the next look), whatever the clock says.
  void FeedOnLook(const std::string& bytes, int n) {
    lookFeed_ = bytes;
    lookFeedAt_ = looks_ + n;
  }

  void OpenHandle(int32_t) override {}
  bool OpenPortAndLine(uint8_t, int32_t, char, uint8_t, uint8_t) override { return true; }
  bool OpenPort(uint8_t) override { return true; }
  void GetModemStatus(uint8_t&, uint8_t& modem) override { modem = carrier ? 0x80 : 0; }
  int32_t SetLine(int32_t, char, uint8_t, uint8_t) override { return 0; }
  int32_t GetBaudRate() override { return 38400; }
  void GetBufferStatus(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) override {
    inUsed = Arrived();
    inFree = kComBufferSize - inUsed;
    outUsed = outUsedReported;
    outFree = kComBufferSize - outUsed;
  }
  void SetDtr(bool) override {}
  bool CharAvailable() override {
    if (++looks_ == lookFeedAt_) incoming_.Add(lookFeed_, 0);
    return Arrived() > 0;
  }
  bool Carrier() override { return carrier; }
  bool ReadyToSend(int32_t) override { return true; }
  int32_t GetHandle() override { return 5; }
  void Close() override {}
  void SendBlock(const void* buf, int32_t len, int32_t& written) override {
    ++sendCalls;
    if (len > largestSend) largestSend = len;
    written = takeLimit < 0 ? len : std::min(len, takeLimit);
    sent.append(static_cast<const char*>(buf), static_cast<size_t>(written));
  }
  void ReadBlock(void* buf, int32_t len, int32_t& read) override {
    read = 0;
    auto* out = static_cast<uint8_t*>(buf);
    if (endless) {
      for (; read < len; ++read) out[read] = endless;
      return;
    }
    while (read < len && Arrived() > 0) out[read++] = incoming_.Take();
  }
  void PurgeOutput() override { ++purges; }
  void PurgeInput() override { incoming_.clear(); }
  void PauseCom(bool) override {}
  void ResumeCom(bool) override {}
  using ComObject::WaitForActivity;
  void WaitForActivity(int ms, int /*alsoFd*/) override {
    GetClock().SleepMs(incoming_.WaitLength(GetClock().MonotonicMs(), ms));
  }

 private:
  int32_t Arrived() const { return endless ? 1000 : incoming_.Arrived(GetClock().MonotonicMs()); }
  TimedInput incoming_;
  int64_t looks_ = 0;
  int64_t lookFeedAt_ = -1;
  std::string lookFeed_;
};

// Terminal kinds of the caller.
enum class Term { Plain, Ansi, Avatar };
inline const char* TermName(Term t) { return t == Term::Plain ? "plain" : t == Term::Ansi ? "ansi" : "avatar"; }

class CallerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSessionGlobals();
    ResetHooks();
    ZeroRecord(info_);
    ZeroRecord(config_);
    ZeroRecord(limits_);
    ZeroRecord(msgArea_);
    ZeroRecord(fileArea_);
    ZeroRecord(language_);
    Exitinfo = &info_;
    RaConfig = &config_;
    LimitsInfo = &limits_;
    CurMessageRecord = &msgArea_;
    CurFilesRecord = &fileArea_;
    Language = &language_;
    info_.Speed = 38400;
    info_.UserInfo.ScreenLength = 24;
    config_.LeftBracket = '[';
    config_.RightBracket = ']';
    auto backend = std::make_unique<MemoryConsoleBackend>();
    console_ = backend.get();
    LocalConsole().Reset();
    LocalConsole().SetBackend(std::move(backend));
    InitScreen();
    ResetEmulator();
    ResetOutputParser();
    TextFileNesting = 0;
    OutputCharHook = NoOutputFilter;
    com_.Reset();
    ComPortObj = &com_;
    // A wait that nothing ends (a test that forgot a key) ends the call
    // after an hour of fake time instead of hanging.
    Hooks.CheckSession = [this] { return !SessionEnded && clock_->MonotonicMs() < kDeadlineMs; };
    ClearOutBlock();
    InputObj->Init();
    InOutObj->Init();
    SetPrompts({});
  }

  void TearDown() override {
    CloseLanguageFile();
    delete LangObj;
    LangObj = nullptr;
    ComPortObj = nullptr;
    Exitinfo = nullptr;
    RaConfig = nullptr;
    LimitsInfo = nullptr;
    CurMessageRecord = nullptr;
    CurFilesRecord = nullptr;
    Language = nullptr;
    ClearOutBlock();
    ResetOutputParser();
    ResetHooks();
    ResetSessionGlobals();
  }

  void SetTerm(Term t) {
    AnsiOn = t == Term::Ansi;
    AvatarOn = t == Term::Avatar;
  }
  void Local() {  // a local session: no com object, speed 0
    ComPortObj = nullptr;
    info_.Speed = 0;
  }

  // The language file: the given prompts, every other one "P<n>".
  void SetPrompts(const std::map<int, std::string>& prompts) {
    RalContents contents;
    for (int n = 1; n <= kRalMaxPrompts; ++n) {
      RalPrompt p;
      auto it = prompts.find(n);
      p.Text = it != prompts.end() ? it->second : "P" + std::to_string(n);
      contents.Prompts.push_back(p);
    }
    std::string ral, error;
    ASSERT_TRUE(WriteRalFile(contents, ral, error)) << error;
    dir_.write("test.ral", ral);
    CloseLanguageFile();
    if (!LangObj) {
      LangObj = new LanguageObject();
      ASSERT_TRUE(LangObj->Init());
    }
    ASSERT_TRUE(OpenLanguageFile(ShortString(dir_.file("test.ral"))));
  }

  // Writes through the output object and gives what reached the caller.
  std::string Out(const std::string& text, Trust trust = Trust::System) {
    size_t before = com_.sent.size();
    InOutObj->Write(ShortString(text), trust, false, CharSet());
    FlushOutBlock();
    return com_.sent.substr(before);
  }
  std::string SentSince(size_t mark) { FlushOutBlock(); return com_.sent.substr(mark); }

  // What the sysop's copy of the caller's screen shows on a row (1-based).
  std::string ScreenRow(int row) {
    std::string s;
    for (int x = 1; x <= 80; ++x) {
      uint8_t attr = 0, ch = 0;
      GetBufferCell(ScreenBuffer, x, row, attr, ch);
      s.push_back(static_cast<char>(ch));
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
    return s;
  }

  static constexpr uint64_t kDeadlineMs = 3600 * 1000;

  ScopedFakeClock clock_;
  TempDir dir_;
  FakeComObject com_;
  MemoryConsoleBackend* console_ = nullptr;
  ExitinfoRecord info_;
  ConfigRecord config_;
  LimitsRecord limits_;
  MessageRecord msgArea_;
  FilesRecord fileArea_;
  LanguageRecord language_;
};

}  // namespace korvix::test
