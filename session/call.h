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

// Why the node cannot take the call, as far as it has been told already.
struct CallRefusal {
  ShortString Why;        // the log's line and the sysop's first line
  ShortString Detail;     // the sysop's second line (what to do), may be empty
  bool Log = true;        // into the log (the configuration has been read)
  bool Shown = false;     // the sysop's window has shown it already
};
// The node cannot take the call: the log gets the reason (when it can be
// written), the sysop sees it (a box in the window, the standard error
// headless), a remote caller gets one line of our own before the line is
// dropped (the line is opened for it when the start-up ended before), and
// the program ends with exit code 1.
[[noreturn]] void RefuseCall(const CallRefusal& refusal);

// Whether this node can write what a call writes: files in its own
// directory and the shared data files (created where they are missing).
// False with the first name that cannot be written and its error.
bool SystemWritable(ShortString& name, uint16_t& error);
// A system that cannot be written would lose the whole call at its end (or
// fail at the first file the node makes): the start-up refuses the call
// before anything is written, naming what cannot be written.
void RefuseCallUnlessWritable();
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
