// The remote monitor's place in the session: the server (comms/
// remote_monitor.h) is made and starts listening with -XM; from then on
// every refresh of the local screen hands it the virtual screen, the status
// bar hands it the page shown, a beep goes to it too, and the keys its
// client types reach the session as local keys.  The session check polls it
// (session/sessioncheck.h, MonitorServer).
//
// It listens on 127.0.0.1 unless KORVIX_MONITOR_BIND names another IPv4
// address (0.0.0.0: every address); without a monitor password in
// config.kor it does not listen at all.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

class RemScrnObj;

// Fills MonitorServer's entries (the start with -XM and the poll).
void InstallRemoteMonitorParts();
// The server; nullptr before the start, without -XM or without a password.
RemScrnObj* RemoteMonitor();
// Ends the server and takes its hooks out again.
void StopRemoteMonitor();

// The address the server listens on: KORVIX_MONITOR_BIND, else 127.0.0.1.
// False, with the reason, when the variable holds no IPv4 address.
bool MonitorBindAddress(uint32_t& address, ShortString& error);

}  // namespace korvix
