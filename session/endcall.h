// The end of a call and the end of the program.  A call ends in one place,
// TerminateCall, whoever notices the end (lost carrier, logoff, a time-out,
// the sysop's Hangup, a signal, a fatal condition).  It writes the user
// back, settles the call's records and tells the application to terminate.
// ProgramExitProc then runs on every way out of the process and decides the
// exit code.
#pragma once

#include <cstdint>

namespace korvix {

struct ExitinfoRecord;

extern bool TerminateCallDone;
// Set by the exit-to-system menu command (which writes exitinfo.bbs for the
// program that follows) and while the user part of SaveRecordsAtExit runs;
// while set, that part is skipped.  Set at the exit procedure, it means the
// caller left to the system: the door's errorlevel stands.
extern bool RecordsSettled;
extern bool UserRecordsSaved;

// Whether the node took a call: its line was prepared for one.  The end of
// a start-up that took none (the help window, a failed start) logs no
// caller going off line.
void SetCallTaken(bool taken);
bool CallTaken();

void TerminateCall();
void SaveRecordsAtExit();
// Returns the exit code the process ends with, given the code of the way out
// (TerminateCall's defExitCode, a halt's code).
uint8_t ProgramExitProc(uint8_t exitCode);

// The exit-code rules of the exit procedure: netmail posted 3, echomail 4,
// both 5, sysop next 2 (later rules win); none of them after the caller left
// to the system.  Without a record the code stays.
uint8_t DecideExitCode(uint8_t exitCode, const ExitinfoRecord* rec, bool leftToSystem);

// The due event whose record waits to be written back to events.ra (with
// today as its last-run date) once the exit code is known: it is written
// only when the program really ends at the event's errorlevel.
struct PendingEventWrite {
  bool Pending = false;
  uint8_t EventNumber = 0;
  uint8_t ErrorLevel = 0;
};
extern PendingEventWrite PendingEvent;
// Writes the pending event when exitCode is its errorlevel; clears it.
void WritePendingEvent(uint8_t exitCode);

// Puts the end-of-call flags back (tests).
void ResetEndCall();

}  // namespace korvix
