/*
 * Owns the single remote monitor object, gMonitor, and ties it to the session through hooks.
 * InstallRemoteMonitorParts fills MonitorServer's entries; its Start entry creates the object and
 * then installs the screen, beep, status bar and key hooks. The hooks test gMonitor before they
 * use it, so with no server they do nothing or report no key. StopRemoteMonitor destroys the
 * object and takes the hooks out.
 */
#include "session/monitor_support.h"

#include <memory>

#include "comms/remote_monitor.h"
#include "foundation/config.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/env.h"
#include "platform/net.h"
#include "session/sessioncheck.h"
#include "terminal/console.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "terminal/statuspages.h"

namespace korvix {

namespace {

std::unique_ptr<RemScrnObj> gMonitor;

void ScreenDiffHook(const uint8_t* buffer) {
  if (!gMonitor) return;
  // Without InOutObj the cursor is reported at column 1, row 1.
  uint8_t col = InOutObj ? InOutObj->WhereX() : 1;
  uint8_t row = InOutObj ? InOutObj->WhereY() : 1;
  gMonitor->ScreenDiff(buffer, ScreenRows, col, row, LocalConsole().GetTextAttr());
}

void InstallMonitorHooks() {
  InstallScreenHook(ScreenDiffHook);
  MonitorScreenChanged = [] {
    if (gMonitor) gMonitor->NoteScreenChanged();
  };
  MonitorBeep = [] {
    if (gMonitor) gMonitor->SendBeep();
  };
  StatusBarHooks.Monitor = [](uint8_t page, const ShortString& line1, const ShortString& line2) {
    if (gMonitor) gMonitor->SetStatus(page, line1, line2);
  };
  Hooks.MonitorKeyAvailable = [] { return gMonitor && gMonitor->KeyAvailable(); };
  Hooks.MonitorReadKey = []() -> uint8_t { return gMonitor ? gMonitor->ReadKey() : 0; };
}

bool StartMonitor(uint16_t port) {
  // The old server is destroyed before the tests, so a start that stops at the password or the
  // address leaves gMonitor null.
  gMonitor.reset();
  // Without a password the monitor is off: the first poll says so in the log.
  if (!KoConfig || KoConfig->MonitorPassword().empty()) return false;
  uint32_t address = 0;
  ShortString error;
  if (!MonitorBindAddress(address, error)) {
    WriteSysLog('!', ShortString("KorMON server not started: ") + error);
    return false;
  }
  gMonitor = std::make_unique<RemScrnObj>();
  gMonitor->Actions.ShowStatusPage = [](uint8_t page) { ShowStatusBar(page); };
  gMonitor->Actions.SysopKey = [](uint8_t letter) { StuffExtendedKey(letter); };
  gMonitor->Actions.Redraw = [] { RefreshScreen(true); };
  if (!gMonitor->Listen(port, address, error))
    WriteSysLog('!', ShortString("KorMON server cannot listen on port ") + NumToStr(port) + ": " + error);
  InstallMonitorHooks();
  return true;
}

}  // namespace

bool MonitorBindAddress(uint32_t& address, ShortString& error) {
  std::string text = EnvLookup("KORVIX_MONITOR_BIND");
  if (text.empty()) text = "127.0.0.1";
  if (!NetParseDotted(text, address)) {
    // The setting is cut to 100 characters, so a long value cannot push the closing bracket past
    // the 255 characters a ShortString holds.
    error = ShortString("KORVIX_MONITOR_BIND is no IPv4 address (") + ShortString(text).Copy(1, 100) + ")";
    return false;
  }
  return true;
}

void InstallRemoteMonitorParts() {
  MonitorServer.Start = StartMonitor;
  MonitorServer.Exists = [] { return gMonitor != nullptr; };
  MonitorServer.ClientConnected = [] { return gMonitor && gMonitor->Connected(); };
  MonitorServer.ServeClient = [] {
    if (gMonitor) gMonitor->HandleIncoming();
  };
  MonitorServer.TryAccept = [] { return gMonitor && gMonitor->AcceptConnection(); };
  MonitorServer.StartPasswordExchange = [](const char* password, size_t length) {
    if (!gMonitor) return;
    // The password comes as bytes with a length, so it need not end in a zero byte. It is set
    // before SendConnected runs.
    gMonitor->SetPassword(ShortString(reinterpret_cast<const uint8_t*>(password), length));
    gMonitor->SendConnected();
  };
}

RemScrnObj* RemoteMonitor() { return gMonitor.get(); }

void StopRemoteMonitor() {
  // The object goes first; a hook called before its removal below finds gMonitor null and does
  // nothing.
  gMonitor.reset();
  if (ScreenUpdateHook) InstallScreenHook(nullptr);
  MonitorScreenChanged = nullptr;
  MonitorBeep = nullptr;
  StatusBarHooks.Monitor = nullptr;
  // The key hooks get functions that report no key instead of nullptr, so they can still be called
  // after the end.
  Hooks.MonitorKeyAvailable = [] { return false; };
  Hooks.MonitorReadKey = []() -> uint8_t { return 0; };
}

}  // namespace korvix
