// Making and freeing the pair of channel objects of a call: the com object
// the command line asks for (ComPortObj) and the port object on top of it
// (PortObj), and pausing and resuming the com object around outside
// programs.
//
// The switches come from the command line (foundation/session_state.h):
// ComEngineKind (-XE: 0 receive and transmit threads, 1 one worker),
// TelnetMode (-XT), KeepPortOpen (-XC), ComHandle (-H, -1 when none).
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

// The node's port, 0-based (COM1 is 0); the call preparation stores the
// modem record's ComPort minus 1 in it.
extern uint8_t ComPortNumber;

// Makes both objects.  Reports nothing itself: the caller tests that
// ComPortObj and PortObj are set and AsyncStatus is 0.  Baud is the speed
// word (11520 for 115200); 0 takes the modem record's locked speed.  A
// handed-over socket or tty that had to move off fds 0-2 is remembered in
// ComHandle under its new number, so a later open adopts it again.
void OpenComPort(bool lockedSpeed, int32_t baud);

// Frees both objects.  A socket or tty handed over by a front end stays open
// (outside programs run between a close and the next open); endOfCall closes
// it too, for the real end of the call.
void CloseComPort(bool endOfCall = false);

// Stops the com object's threads around an outside program; the port or
// socket stays open (DTR stays up).  Then starts them again.
void PauseComPort();
void ResumeComPort();

// The -H value: the handle number, or -1 when the text is not a number (a
// bad -H is "no handle", never fd 0).
int32_t HandleFromOption(const ShortString& valueText);

// The real speed of a speed word: 11520 stands for 115200.
int32_t RealSpeed(int32_t speedWord);

}  // namespace korvix
