// A node with one caller for the logon and user-screen tests: the caller
// fixture of the terminal tests plus a system directory with the user file,
// the configuration paths, the log and a language of "P<n>" prompts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "foundation/datafile_records.h"
#include "foundation/datafiles.h"
#include "foundation/exitinfo.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "foundation/userfile.h"
#include "session/screen_script.h"
#include "session/useron.h"
#include "comms/comobject.h"
#include "foundation/session_state.h"
#include "platform/clock.h"
#include "tests/terminal/caller_fixture.h"

namespace korvix::test {

// The caller's line as a caller at a keyboard uses it: each key is typed
// only when the node waits for one (it waits on the line with nothing left
// unread), so no key typed "ahead" is taken for the stop key of the output
// before it or cleared with the keys waiting before a question.
class PromptedCallerCom final : public ComObject {
 public:
  std::string sent;
  bool carrier = true;

  void Reset() {
    sent.clear();
    carrier = true;
    queue_.clear();
    ready_ = 0;
  }
  void Type(const std::string& keys) { queue_ += keys; }
  size_t pendingIn() const { return queue_.size(); }

  void OpenHandle(int32_t) override {}
  bool OpenPortAndLine(uint8_t, int32_t, char, uint8_t, uint8_t) override { return true; }
  bool OpenPort(uint8_t) override { return true; }
  void GetModemStatus(uint8_t&, uint8_t& modem) override { modem = carrier ? 0x80 : 0; }
  int32_t SetLine(int32_t, char, uint8_t, uint8_t) override { return 0; }
  int32_t GetBaudRate() override { return 38400; }
  void GetBufferStatus(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) override {
    inUsed = static_cast<int32_t>(ready_);
    inFree = kComBufferSize - inUsed;
    outUsed = 0;
    outFree = kComBufferSize;
  }
  void SetDtr(bool) override {}
  bool CharAvailable() override { return ready_ > 0; }
  bool Carrier() override { return carrier; }
  bool ReadyToSend(int32_t) override { return true; }
  int32_t GetHandle() override { return 5; }
  void Close() override {}
  void SendBlock(const void* buf, int32_t len, int32_t& written) override {
    written = len;
    sent.append(static_cast<const char*>(buf), static_cast<size_t>(len));
  }
  void ReadBlock(void* buf, int32_t len, int32_t& read) override {
    read = 0;
    auto* out = static_cast<uint8_t*>(buf);
    while (read < len && ready_ > 0) {
      out[read++] = static_cast<uint8_t>(queue_[0]);
      queue_.erase(0, 1);
      --ready_;
    }
  }
  void PurgeOutput() override {}
  void PurgeInput() override {
    queue_.erase(0, ready_);
    ready_ = 0;
  }
  void PauseCom(bool) override {}
  void ResumeCom(bool) override {}
  using ComObject::WaitForActivity;
  void WaitForActivity(int ms, int /*alsoFd*/) override {
    GetClock().SleepMs(static_cast<uint32_t>(ms));
    if (ready_ == 0 && SessionState.KeyCount == 0 && !queue_.empty()) ready_ = 1;
  }

 private:
  std::string queue_;
  size_t ready_ = 0;
};

class LogonFixture : public CallerFixture {
 protected:
  void SetUp() override {
    CallerFixture::SetUp();
    caller_.Reset();
    ComPortObj = &caller_;
    ZeroRecord(useron_);
    Useron = &useron_;
    dir_.write("sys/.keep", "");
    dir_.write("msg/.keep", "");
    config_.SysPath = (dir_.path() + "/sys/").c_str();
    config_.MsgBasePath = (dir_.path() + "/msg/").c_str();
    config_.SystemName = "Test Board";
    config_.SysopName = "Sam Sysop";
    SetSysLogFileName(ShortString(dir_.path() + "/sys/node.log"));
    NodeNumber = 1;
    ResetScreenScripts();
    ResetOnlineMessageHooks();
    SetUseronLogonAccepted(false);
    SetPrompts({});
    // A wait that nothing ends gives up after an hour of fake time from now.
    const uint64_t deadline = clock_->MonotonicMs() + kDeadlineMs;
    Hooks.CheckSession = [this, deadline] { return !SessionEnded && clock_->MonotonicMs() < deadline; };
  }
  void TearDown() override {
    if (logonFiles_) {
      KoConfig = nullptr;
      Emsi_User = nullptr;
      ResetDataFileNames();
      logonFiles_ = false;
    }
    ReleaseUserLogon();
    ReleaseLineClaim();
    SetUseronLogonAccepted(false);
    Useron = nullptr;
    ResetSysLogSettings();
    CallerFixture::TearDown();
  }

  // The prompts given, with "Yes" and "No" as prompts 1 and 2 (the yes/no
  // keys) unless given too; every other prompt is "P<n>".
  void SetPrompts(std::map<int, std::string> prompts) {
    prompts.emplace(1, "Yes");
    prompts.emplace(2, "No");
    CallerFixture::SetPrompts(prompts);
  }

  // The caller types Keys, each when the node waits for a key.
  void Type(const std::string& keys) { caller_.Type(keys); }
  // The same at the sysop's console.
  void TypeLocal(const std::string& keys) {
    uint64_t at = clock_->MonotonicMs();
    for (char c : keys) console_->Type(std::string(1, c), at += 100);
  }
  std::string Log() { return dir_.exists("sys/node.log") ? dir_.read("sys/node.log") : std::string(); }
  // Everything the caller was sent so far, terminal codes left in.
  std::string Sent() {
    FlushOutBlock();
    return caller_.sent;
  }

  // A user record appended to users.bbs through the user file's own append.
  int32_t AddUser(const std::string& name, const std::string& password, uint16_t security = 10) {
    UsersRecord saved = info_.UserInfo;
    InitNewUser(info_.UserInfo);
    info_.UserInfo.Name = name.c_str();
    info_.UserInfo.Security = security;
    SetUserPassword(info_.UserInfo, ShortString(password));
    int32_t rec = AppendUser();
    info_.UserInfo = saved;
    return rec;
  }

  // What a logon reads besides the user file: limits.ra in sys/ with a
  // record for each (security, daily minutes) given, a language.ra whose one
  // language is test.ral, the KORVIX.CFG record with every switch off, and
  // the configuration's logon switches and new callers' level.  The test's
  // end sets these and the caller's IEMSI data back.
  void PrepareLogonFiles(std::initializer_list<std::pair<uint16_t, uint16_t>> levels) {
    logonFiles_ = true;
    ZeroRecord(ko_);
    KoConfig = &ko_;
    LimitsFileName = (dir_.path() + "/sys/limits.ra").c_str();
    LanguageFileName = (dir_.path() + "/sys/language.ra").c_str();
    SysInfoFileName = (dir_.path() + "/sys/sysinfo.bbs").c_str();
    TimeLogFileName = (dir_.path() + "/sys/timelog.bbs").c_str();
    std::string limits;
    for (const auto& [security, minutes] : levels) {
      LimitsRecord r;
      r.Security = security;
      r.DailyMinutes = minutes;
      limits.append(reinterpret_cast<const char*>(&r), sizeof(r));
    }
    dir_.write("sys/limits.ra", limits);
    LanguageRecord lang;
    lang.LanguageName = "English";
    lang.LangAvailable = true;
    lang.LanguageFile = dir_.file("test.ral").c_str();
    dir_.write("sys/language.ra", std::string(reinterpret_cast<const char*>(&lang), sizeof(lang)));
    config_.LogonTimeLimit = 10;
    config_.PasswordTries = 3;
    config_.NamePrompt = "Name: ";
    config_.NewSecurity = 10;
  }

  UseronRecord useron_;
  PromptedCallerCom caller_;
  KoConfigRecord ko_;

 private:
  bool logonFiles_ = false;
};

}  // namespace korvix::test
