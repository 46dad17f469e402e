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
#include "foundation/session_state.h"
#include "tests/terminal/caller_fixture.h"

namespace korvix::test {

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
  FakeLine caller_;  // the caller types each key as the node waits for it (Type)
  KoConfigRecord ko_;

 private:
  bool logonFiles_ = false;
};

}  // namespace korvix::test
