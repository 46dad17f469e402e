// A node in a call with a logged-on caller (the sample user), for the tests
// of the limits, the menus and the menu commands: the terminal fixture's fake
// line, console, clock and prompts, plus a scratch directory that is the
// current directory and holds the system log, the configuration's paths and
// the modem record.
#pragma once

#include <string>

#include "foundation/datafiles.h"
#include "foundation/syslog.h"
#include "foundation/fileobj.h"
#include "tests/session/english_prompts.h"
#include "tests/support/current_dir.h"
#include "tests/support/sample_user.h"
#include "tests/terminal/caller_fixture.h"

namespace korvix::test {

class CallerSession : public CallerFixture {
 protected:
  void SetUp() override {
    CallerFixture::SetUp();
    ASSERT_TRUE(cwd_.Enter(dir_.path()));
    ResetSysLogSettings();
    ResetDataFileNames();
    FatalFileErrorSeen = false;
    SetSysLogFileName(ShortString(dir_.file("korvix.log")));
    ZeroRecord(modem_);
    Modem = &modem_;
    config_.SysPath = (dir_.path() + "/").c_str();
    config_.MenuPath = (dir_.path() + "/menus/").c_str();
    config_.TextPath = (dir_.path() + "/text/").c_str();
    config_.MsgBasePath = (dir_.path() + "/msg/").c_str();
    config_.SystemName = "Starter BBS";
    config_.SysopName = "Sam Sysop";
    config_.NormalFg = 7;
    LimitsFileName = dir_.file("limits.ra").c_str();
    info_.UserInfo = SampleUser();
    info_.MinutesLeft = 40;
    limits_.Security = 20;
    limits_.DailyMinutes = 60;
    NodeNumber = 1;
    UserLoggedOn = true;
    Hooks.TerminateCall = [this] {
      ++terminateCalls;
      SessionEnded = true;
    };
  }

  void TearDown() override {
    Modem = nullptr;
    ResetSysLogSettings();
    ResetDataFileNames();
    CallerFixture::TearDown();
    ASSERT_TRUE(cwd_.Leave());
  }

  std::string log() const { return dir_.exists("korvix.log") ? dir_.read("korvix.log") : std::string(); }

  // The English prompts of the source tree as the caller's language.
  void OpenEnglish() { OpenEnglishPrompts(dir_); }

  // Keys the caller types from now on.
  void Type(const std::string& keys) { com_.Feed(keys, clock_->MonotonicMs()); }

  // Everything the caller was sent so far, from Mark on.
  std::string Sent(size_t mark = 0) { return SentSince(mark); }

  // The text of S without terminal sequences (ESC [ ... letter) and other
  // control bytes but line ends.
  static std::string Visible(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == 27 && i + 1 < s.size() && s[i + 1] == '[') {
        i += 2;
        while (i < s.size() && !(s[i] >= '@' && s[i] <= '~')) ++i;
        continue;
      }
      if (c < 32 && c != '\n') continue;
      out.push_back(static_cast<char>(c));
    }
    return out;
  }

  ModemRecord modem_;
  int terminateCalls = 0;

 private:
  CurrentDir cwd_;
};

}  // namespace korvix::test
