/*
 * Keeps a node idle on its modem line until someone connects, the sysop decides otherwise or an
 * event falls due. RunWaitForCaller owns the outer loop: it shows the window or, headless, calls
 * AnswerModemLoop itself, which reads the modem line by line. Loops and buttons work together
 * through shared state, namely WaitEnded, LocalLogon, SessionEnded and the speed word, so both
 * loops test these again after events were pumped.
 */
#include "session/wait_for_caller.h"

#include "comms/comobject.h"
#include "comms/modem.h"
#include "comms/open_com_port.h"
#include "foundation/config.h"
#include "foundation/dates.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/clock.h"
#include "session/application.h"
#include "session/sessioncheck.h"
#include "session/startup.h"
#include "session/windows/main_window.h"
#include "session/windows/waiting_for_caller_window.h"
#include "terminal/output.h"

namespace korvix {

bool AnswerCalls = true;
bool ModemInitialised = false;
bool WaitEnded = false;

namespace {

// About half a second of ticks: how often the wait looks for a due event
// and a RAXIT semaphore (the line and the sysop's keys are answered at once).
constexpr uint32_t kHalfSecondTicks = 9;

// Set by the first tick and cleared only by ResetWaitForCaller, so a second wait does not start
// the dialogue again.
bool gTimerFired = false;

class NoDisplay final : public WaitDisplay {
 public:
  void SetWaitStatus(const ShortString&) override {}
  void AddModemLine(const ShortString&) override {}
};

uint16_t SpeedWord() { return Exitinfo ? Exitinfo->Speed.get() : 0; }

bool Terminating() { return Application.Terminated; }

// Makes InitTries + 1 attempts, or one without a Modem. With InitTries 2 the third attempt is
// announced as failure #2, and if that fails too the program halts with code 1.
void InitialiseModem(WaitDisplay& display) {
  const int attempts = (Modem ? Modem->InitTries : 0) + 1;
  int failed = 0;
  for (int attempt = 1;; ++attempt) {
    Hooks.PumpEvents(0);
    display.SetWaitStatus(attempt == 1 ? ShortString("Initialising the modem")
                                       : ShortString("Initialise failure (#") + NumToStr(failed) + ")");
    if (InitModem()) {
      display.AddModemLine(Modem->OkResponse.get());
      // Discards what is left of the modem's reply, which AnswerModemLoop would otherwise read as
      // a line of its own.
      if (ComPortObj) ComPortObj->PurgeInput();
      return;
    }
    ++failed;
    if (attempt >= attempts || Terminating() || LocalLogon) break;
  }
  WriteSysLog('!', "The modem did not answer its initialisation, aborting");
  throw ProgramHalt{1};
}

// The wait's checks that need not run on every pass.
void PeriodicChecks(Timer& timer) {
  if (!IsTimerExpired(timer)) return;
  StartTimer(timer, kHalfSecondTicks);
  if (IsEventDue()) HaltWithErrorLevel();
  CheckRaxitSemaphore();
}

// Common part of both buttons. The off-hook command goes out here, before the callers close the
// com port.
void DropLine() {
  LocalLogon = true;
  if (Exitinfo) Exitinfo->Speed = 0;
  ComHandle = -1;
  SendOffHook();
}

}  // namespace

void AnswerModemLoop(WaitDisplay& display) {
  AnswerCalls = Modem && Modem->AutoAnswer;
  RedrawMainWindow();
  if (!ModemInitialised) InitialiseModem(display);
  ModemInitialised = true;
  display.SetWaitStatus("Waiting for a caller");
  if (LocalLogon || Terminating()) return;
  Timer checks;
  ShortString connectLine;
  for (;;) {
    Hooks.PumpEvents(10);
    // A button handled during the pump may have closed the port, so this test must stay between
    // the pump and the first use of ComPortObj.
    if (SessionEnded || !ComPortObj) return;
    if (ComPortObj->CharAvailable()) {
      ShortString line;
      ReadModemResponse(line);
      display.AddModemLine(line);
      const ShortString ring = UpCaseStr(Modem->RingResponse.get());
      if (AnswerCalls && UpCaseStr(line).Pos(ring) > 0) SendModemString(Modem->AnswerString.get());
      // Leaves the loop before PeriodicChecks, so an event due at this moment does not halt the
      // program on a caller who has just connected.
      if (MatchConnectTable(line)) {
        connectLine = line;
        break;
      }
    }
    PeriodicChecks(checks);
    if (Terminating() || LocalLogon || WaitEnded) return;
  }
  Exitinfo->ErrorFree = ConnectIsErrorFree(connectLine);
  WaitEnded = true;
}

void RunWaitForCaller() {
  // No file of the language stays open while the node waits.
  CloseLanguageFile();
  // Clears the result of an earlier wait, which would end this one after a single pass.
  WaitEnded = false;
  TWaitingForCallerForm& form = WaitingForCallerForm();
  for (;;) {
    Hooks.PumpEvents(0);
    if (MainWindowHeadless()) {
      // Nobody to show the window to: the dialogue runs by itself, once.
      if (TakeWaitTimerTick()) {
        NoDisplay none;
        if (!WaitEnded) AnswerModemLoop(none);
      } else {
        // The single tick is used up, so the loop only polls its end conditions, about four times
        // a second.
        Delay(250);
      }
    } else {
      form.Show();
    }
    if (Terminating() || SpeedWord() != 0 || WaitEnded || IsEventDue()) break;
    CheckRaxitSemaphore();
  }
  OpenDefaultLanguage();
  Form1().SnoopingChecked = LocalScreenOn;
  RedrawMainWindow();
}

bool TakeWaitTimerTick() {
  if (gTimerFired) return false;
  gTimerFired = true;
  return true;
}

void ChooseLocalLogon() {
  DropLine();
  SessionEnded = false;
  WaitEnded = true;
  CloseComPort();
}

// Differs from local logon in SessionEnded: true here ends the node with exit code 0, false there
// lets a session follow.
void ChooseExit() {
  DropLine();
  SessionEnded = true;
  WaitEnded = true;
  defExitCode = 0;
  CloseComPort();
}

void ResetWaitForCaller() {
  AnswerCalls = true;
  ModemInitialised = false;
  WaitEnded = false;
  gTimerFired = false;
}

}  // namespace korvix
