// The in-memory session state and the global switches shared by output,
// input, the session check and most of the session.  The exit-information
// record itself (Exitinfo) and the global record pointers are declared with
// the data files.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

// One waiting key: the character, where it came from (0 caller, 1 local
// console), and whether it was stuffed (put in as if typed; stuffed keys
// never pause or stop output).
struct KeyEntry {
  uint8_t Ch = 0;
  uint8_t Source = 0;
  uint8_t Stuffed = 0;
};

constexpr int kKeyBufferSize = 250;

struct SessionStateRec {
  int32_t TimeBase = 0;
  uint16_t MoreLineCount = 0;
  bool OutputAborted = false;
  bool TwoMinuteWarned = false;
  bool OneMinuteWarned = false;
  bool DailyLimitHandled = false;
  int32_t InactivityDeadline = 0;
  bool InactivityWarned = false;
  uint16_t InactivityLimit = 180;
  int32_t LastPeriodicCheck = 0;
  bool OnlineMessagesOn = false;
  int32_t NextMinuteCharge = 0;
  uint16_t CharsSinceCheck = 0;
  KeyEntry KeyBuffer[kKeyBufferSize];
  uint16_t KeyCount = 0;
};

extern SessionStateRec SessionState;

// ---- Shared global switches and values (initial values as listed) ----
extern bool SessionEnded;        // false
extern bool ProgramStarted;      // true
extern bool UserLoggedOn;        // false
extern bool LocalLogon;          // false
extern bool LocalOnly;           // false
extern bool LocalScreenOn;       // true
extern bool GuestUser;           // false
extern bool AnsiOn;              // false
extern bool AvatarOn;            // false
extern bool RipOn;               // false
extern bool MorePromptOn;        // true
extern bool CheckAbortKeys;      // false
extern bool CheckInactivity;     // false
extern bool TimeFrozen;          // false
extern bool StatusBarEnabled;    // false
extern uint8_t StatusBarPage;    // 1
extern bool CtrlXCodesOn;        // true
extern bool ControlCodesOn;      // true
extern bool ColorCodesOn;        // true
extern bool BinaryDisplay;       // false
extern CharSet StopKeys;         // {'S', 's'}
extern uint8_t LastAbortKey;     // 0
extern bool MoreTagChoice;       // false
extern bool ListingFiles;        // false
extern bool SkipToNextArea;      // false
extern bool LocalScreenChanged;  // false
extern uint8_t LocalScreenRows;  // 25
extern uint16_t EmulatorWidth;   // 80
extern bool WasSysopKey;         // false
extern uint8_t defExitCode;      // 0
extern int32_t NodeNumber;       // 1
extern uint16_t SessionMinutes;  // 0
extern int32_t MinutesToEvent;   // -1
extern bool EventTimeGiven;      // false
extern uint8_t EventNumber;      // 0
extern uint16_t EventMinutesCut; // 0
extern ShortString FirstMenuName;        // "top"
extern bool RelogonUser;         // -R
extern bool RelogonToMenu;       // -G
extern bool PrinterLogOn;        // -P
extern bool KeepPortOpen;        // -XC
extern bool TelnetMode;          // -XT
extern bool RemoteMonitorOn;     // -XM
extern int32_t ComHandle;        // -H; -1 = none
extern int32_t PortOpenDelay;    // -XD, milliseconds; 0
extern uint8_t ComEngineKind;    // -XE; 1
extern ShortString MailerCommand;   // -M; empty
extern ShortString FendBatch;       // -FEND; empty
extern ShortString StartDirectory;  // -N-1: the directory before the node's own; empty
extern ShortString CurrentLanguageFile;  // "english.ral"
extern uint8_t UserAge;          // 0
extern int32_t UserKbLimit;      // 0
extern void (*ClientExitHook)(); // none

// ---- Start-up switches of the command line beyond the list above ----
extern ShortString ConnectText;  // -B: the text after "-B", kept as typed
extern uint16_t MonitorBasePort; // -XP; 8999 (the remote monitor listens on it + NodeNumber)
extern bool FdbCacheOn;          // /XNOCACHE clears it; true
extern bool DebugLogOn;          // /XDEBUGLOG; read by nothing
extern bool DebugWinOn;          // /XDEBUGWIN; read by nothing

// Puts every switch above and SessionState back to its initial value (tests
// and the start-up use it).
void ResetSessionGlobals();

}  // namespace korvix
