// Logon: identifies the caller at the start of a call.  Opening screens,
// speed checks, the IEMSI offer, the name (typed, or from an IEMSI packet),
// the password of a known user or the new-user procedure, the lockout and
// one-logon-at-a-time checks, the caller's limits and language, the
// exit-information record and the who-is-online record.  PrepareRelogon is
// the small entry of a node started with -R.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/shortstring.h"

namespace korvix {

// The text typed after a ";" at the name prompt: the first password answer.
// Never shown, logged or stored.
extern ShortString LogonPassword;

// The whole logon; true when a user was accepted and the call goes on.
bool LogonUser();
// -R: the language and the limits of the user read back from exitinfo.bbs;
// the user then shows in useron.bbs.
void PrepareRelogon();
// The name loop; leaves the name in the caller's record and, when one was
// typed after ";", LogonPassword.
void AskUserName();
// The password check of a known user; true when the caller may go on.  A
// refused caller's call is ended.  AutoSysop comes back set when the sysop
// at the console pressed Enter at the prompt (the name is then asked).
bool CheckUserPassword(const ShortString& typed, bool& autoSysop);
// The next event cuts the caller's time, and the caller is told.
void CutTimeForEvent();
void WarnEventTimeCut();

// The message-base side of the logon, for the message areas to fill in.
// Unset entries do nothing.
struct LogonMessageHookTable {
  // Posts a text file as a message in an area (from, to, subject, a first
  // line put before the file's text); false when it could not be posted.
  std::function<bool(uint8_t area, const ShortString& file, const ShortString& from, const ShortString& to,
                     const ShortString& subject, const ShortString& firstLine)>
      PostFileAsMessage;
  // The caller writes a message to Name in an area.
  std::function<void(uint8_t area, const ShortString& to)> EnterMessage;
};
extern LogonMessageHookTable LogonMessages;

// Puts the logon, the re-logon and the user-settings editors into the
// session's part table.
void InstallLogonParts();

}  // namespace korvix
