/*
 * Connects the sysop's functions to the hook tables through which other code calls them; the modem
 * hooks read Application.Terminated at each call, so they see its present state, not that at
 * installation.
 */
#include "session/sysop_parts.h"

#include "comms/modem.h"
#include "session/application.h"
#include "session/call.h"
#include "session/chat.h"
#include "session/monitor_support.h"
#include "session/paging.h"
#include "session/wait_for_caller.h"
#include "session/windows/user_editor.h"
#include "terminal/output.h"

namespace korvix {

void InstallSysopParts() {
  InstallRemoteMonitorParts();
  InstallPagingParts();
  InstallChatParts();
  InstallUserEditorParts();
  SessionParts.RunWaitForCaller = RunWaitForCaller;
  ModemHooks.ApplicationTerminating = [] { return Application.Terminated; };
  ModemHooks.HaltWithErrorLevel = [] { HaltWithErrorLevel(); };
}

}  // namespace korvix
