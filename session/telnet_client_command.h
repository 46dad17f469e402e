// Menu type 101: an outgoing telnet session from the BBS to another host.
// The caller's keys go to the host and the host's output comes back to the
// caller (written as it stands: only its drawing sequences reach the
// caller's terminal), until the connection drops, the call ends or the
// caller presses Esc on its own (Esc followed by more within 300 ms is a
// cursor key and goes to the host).
//
// "/SERVER=host[:port]" names the host; without it the caller is asked, so
// an item without /SERVER= lets a caller reach any host.  Each outgoing
// connection is logged with its host and port.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

// The host of the session (empty: the caller is asked) and its port, 23 at
// program start and kept from one session to the next.
extern ShortString TelnetHost;
extern uint16_t TelnetPort;

// How long an Esc must stand alone to end the session.
constexpr uint32_t kTelnetEscAloneMs = 300;

void RunTelnetClient(const ShortString& options);
// Frees the client, if any, and puts the previous ClientExitHook back.
void FreeTelnetClient();

}  // namespace korvix
