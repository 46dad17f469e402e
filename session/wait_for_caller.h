// Waiting for a caller on a modem line: a node started on its own line with
// no call in progress initialises the modem, waits for a ring, answers it
// and takes the connect speed (and whether the line is error-free) from the
// CONNECT response.  The dialogue runs from the "Waiting for caller" window's
// first timer tick (session/windows/waiting_for_caller_window.h), whose
// buttons let the sysop log on locally or leave; a headless node runs the
// dialogue without the window.
#pragma once

#include "foundation/shortstring.h"

namespace korvix {

// A ring is answered ("Answer" box); set from AutoAnswer when the dialogue
// starts.
extern bool AnswerCalls;
// The modem was initialised in this run of the program.
extern bool ModemInitialised;
// The wait is over: a caller connected, or the sysop chose local logon or
// exit.
extern bool WaitEnded;

// Where the dialogue shows how it goes: the window's status line and its
// list of modem lines.
class WaitDisplay {
 public:
  virtual ~WaitDisplay() = default;
  virtual void SetWaitStatus(const ShortString& text) = 0;
  virtual void AddModemLine(const ShortString& text) = 0;
};

// The modem dialogue: initialises the modem (once per run; exit code 1 when
// it never answers), then reads the modem's lines, answers rings while
// AnswerCalls is set and ends at a CONNECT line (speed and ErrorFree set,
// WaitEnded).  A due event or a RAXIT semaphore ends the program; local
// logon, exit, the end of the application or the com object going away end
// the wait.
void AnswerModemLoop(WaitDisplay& display);

// The whole wait (called by the call preparation): returns with the speed
// word set, or LocalLogon set, or an event due, or the application
// terminating.
void RunWaitForCaller();

// The window's timer: true on its first tick in the life of the process
// only (the dialogue runs once; later showings of the window only wait for
// its buttons).
bool TakeWaitTimerTick();

// The window's two buttons.
void ChooseLocalLogon();  // "Local logon"
void ChooseExit();        // "Exit": the node ends without a session

// Back to the start of the process (tests).
void ResetWaitForCaller();

}  // namespace korvix
