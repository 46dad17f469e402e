// SIGTERM, SIGHUP and SIGINT: the signals with which a sysop, a front end or
// the system asks a node to close.  They do not end the process in the
// handler: it only notes the signal, and the node's event pump ends the call
// through the normal end of a call (records written, exit procedure run).
#pragma once

namespace korvix {

// Installs the handlers (before the sysop's terminal is opened, so the
// terminal code leaves these signals to the node).
void InstallEndSignalHandlers();
// Puts the default actions back (tests).
void RemoveEndSignalHandlers();
// The signal that arrived since the last call, 0 for none; clears it.
int TakeEndSignal();
// For tests: as if the signal had arrived.
void NoteEndSignal(int sig);

}  // namespace korvix
