// The session check: called from every wait loop of the session (output,
// key reads, line input, menus, scripts, network clients), it answers whether
// the call may go on.  Each call tests the carrier; about every half second
// it also serves the remote monitor, applies the inactivity time-out,
// charges minutes and warns about time running out, and looks for a RAXIT
// semaphore for this node; every 3 seconds it re-reads sysinfo.bbs and shows
// waiting on-line messages (NODE<n>.RA).
#pragma once

#include <cstdint>

#include "foundation/dates.h"

namespace korvix {

// Set from program start until the call is prepared, and while the second
// half of a check runs, so a check started from inside it only tests the
// carrier.
extern bool SessionCheckBusy;
// The next event's time has come (read by the end-of-call bookkeeping).
extern bool EventDue;
// The half-second timer of the check and the remote monitor's poll timer.
extern Timer SessionCheckTimer;
extern Timer MonitorPollTimer;

bool CheckSession();
// InactivityDeadline := now + InactivityLimit.
void ResetInactivityTimer();
void SetInactivityLimit(uint16_t seconds);
// Seconds the caller has left; charges whole minutes.
int32_t UpdateTimeLeft();
bool IsEventDue();
// Ends the program at the errorlevel of a RAXIT<node>.<errorlevel> file for
// this node (after the end-of-call bookkeeping); returns true otherwise.
bool CheckRaxitSemaphore();
void PollRemoteMonitor();

// The remote monitor's side of the check, for the monitor server to fill
// in.  Unset entries do nothing.
struct MonitorServerHooks {
  // Creates the server listening on the port; false when it cannot.
  bool (*Start)(uint16_t port) = nullptr;
  // Whether the server object exists.
  bool (*Exists)() = nullptr;
  // A client is connected: serve it.
  bool (*ClientConnected)() = nullptr;
  void (*ServeClient)() = nullptr;
  // No client: try to accept one; true when one was taken.
  bool (*TryAccept)() = nullptr;
  // Hands the accepted client the password and starts the exchange.
  void (*StartPasswordExchange)(const char* password, size_t length) = nullptr;
};
extern MonitorServerHooks MonitorServer;

// With -XM: the remote-monitor server starts listening on MonitorBasePort +
// NodeNumber (nothing while no server is built in).
void StartRemoteMonitor();

// The caller's time changed by Minutes (more time for a positive number):
// the limits' routine when one is installed (DataHooks.AdjustTimeLeft), else
// the same rule here; with Check the session check runs.
void AdjustTimeLeftNow(int minutes, bool check);

// Puts the check's own state back (tests, start-up).
void ResetSessionCheck();

}  // namespace korvix
