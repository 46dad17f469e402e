// The spine of a call: preparing the line (front-end mailer, opening the
// port, the waiting-for-caller window) and running the session (busy
// semaphore, logon or re-logon, the screens and scans after logon, the menu
// loop).  The main window's one-shot timer runs PrepareCall and RunSession
// once, in this order.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/shortstring.h"

namespace korvix {

struct LanguageRecord;

void OpenNodePort();
// Runs the -M mailer ("_" stands for a blank) and turns its errorlevel into
// the speed word; an errorlevel that matches no configured speed ends the
// program with it.
void RunMailer(const ShortString& command);
// The speed word for a mailer errorlevel; false when none matches.
bool MailerSpeedFor(uint8_t errorLevel, uint16_t& speed);
void PrepareCall();
void RunSession();
void PostLogonSequence();
void CheckBirthDate();
void CheckPasswordChange();

// The parts of the session that later tasks build (logon, menus, mail and
// file scans, user settings, the waiting-for-caller window, the sysop's
// windows).  Each entry starts with the least that keeps a call correct; the
// task that builds the part puts its routine in.
struct SessionPartHooks {
  // The whole logon; true when a user completed it.  Default: the line is
  // held for the caller without a logon (no user, nothing written for one)
  // until the call ends: Hangup, carrier loss, a signal, inactivity or the
  // logon time limit.
  std::function<bool()> LogonUser;
  // -R: language and limits of the user read from exitinfo.bbs.  Default:
  // the user's language is opened.
  std::function<void()> PrepareRelogon;
  // The menu loop; returns when the session ends.  Default: the line is
  // held as above.
  std::function<void()> EnterMenu;
  // The personal-mail check at logon.  Default: no mail found.
  std::function<void()> CheckMailBox;
  // The new-files listing at logon with its option text.  Default: none new.
  std::function<void(const ShortString& options)> ListNewFiles;
  // The question for the caller's sex.  Default: not asked.
  std::function<void()> AskSex;
  // A date input ("MM-DD-YY") with a prompt.  Default: the date stays.
  std::function<void(ShortString& date, const ShortString& prompt)> InputDate;
  // The password editor, forced.  Default: nothing changes.
  std::function<void()> ChangePasswordForced;
  // The waiting-for-caller window; returns with the speed word set (0 for a
  // local logon).  Default: a local logon.
  std::function<void()> RunWaitForCaller;
  // The language's access check with the caller's part.  Default: allowed.
  std::function<bool(const LanguageRecord& rec)> CheckLanguageAccess;
};
extern SessionPartHooks SessionParts;
void ResetSessionParts();

// Holds the line until the session ends, pumping events and running the
// session check: what a call does while no logon or menu is built in.
void HoldLineUntilEnd();

}  // namespace korvix
