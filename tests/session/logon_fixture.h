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

  // The caller types Keys (arriving at once).
  void Type(const std::string& keys) { com_.Feed(keys); }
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
