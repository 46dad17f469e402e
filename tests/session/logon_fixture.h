// A node with one caller for the logon and user-screen tests: the caller
// fixture of the terminal tests plus a system directory with the user file,
// the configuration paths, the log and a language of "P<n>" prompts.
#pragma once

#include <map>
#include <string>

#include "foundation/datafiles.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "foundation/userfile.h"
#include "session/screen_script.h"
#include "session/useron.h"
#include "tests/terminal/caller_fixture.h"

namespace korvix::test {

class LogonFixture : public CallerFixture {
 protected:
  void SetUp() override {
    CallerFixture::SetUp();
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

  // The caller types Keys: each line (up to and with its CR) arrives a
  // fifth of a second after the one before, as a caller answers prompts,
  // so that a line typed ahead is not taken for the stop key of the output
  // before it.
  void Type(const std::string& keys) {
    ByLines(keys, [this](const std::string& line, uint64_t at) { com_.Feed(line, at); });
  }
  // The same at the sysop's console.
  void TypeLocal(const std::string& keys) {
    ByLines(keys, [this](const std::string& line, uint64_t at) { console_->Type(line, at); });
  }
  template <typename Feed>
  void ByLines(const std::string& keys, Feed feed) {
    uint64_t at = clock_->MonotonicMs();
    std::string line;
    for (char c : keys) {
      line.push_back(c);
      if (c == '\r') {
        feed(line, at);
        line.clear();
        at += 200;
      }
    }
    if (!line.empty()) feed(line, at);
  }
  std::string Log() { return dir_.exists("sys/node.log") ? dir_.read("sys/node.log") : std::string(); }
  // Everything the caller was sent so far, terminal codes left in.
  std::string Sent() {
    FlushOutBlock();
    return com_.sent;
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

  UseronRecord useron_;
};

}  // namespace korvix::test
