/*
 * Holds the one copy of the session's shared state and gives it its starting values. The
 * definitions carry no initial values, so they begin as zero, false or empty; a static object at
 * the end then calls the reset before main runs. The same reset can be called later to return to
 * that state.
 */
#include "foundation/session_state.h"

namespace korvix {

SessionStateRec SessionState;

bool SessionEnded;
bool ProgramStarted;
bool UserLoggedOn;
bool LocalLogon;
bool LocalOnly;
bool LocalScreenOn;
bool GuestUser;
bool AnsiOn;
bool AvatarOn;
bool RipOn;
bool MorePromptOn;
bool CheckAbortKeys;
bool CheckInactivity;
bool TimeFrozen;
bool StatusBarEnabled;
uint8_t StatusBarPage;
bool CtrlXCodesOn;
bool ControlCodesOn;
bool ColorCodesOn;
bool BinaryDisplay;
CharSet StopKeys;
uint8_t LastAbortKey;
bool MoreTagChoice;
bool ListingFiles;
bool SkipToNextArea;
bool LocalScreenChanged;
uint8_t LocalScreenRows;
uint16_t EmulatorWidth;
bool WasSysopKey;
uint8_t defExitCode;
int32_t NodeNumber;
uint16_t SessionMinutes;
int32_t MinutesToEvent;
bool EventTimeGiven;
uint8_t EventNumber;
uint16_t EventMinutesCut;
ShortString FirstMenuName;
bool RelogonUser;
bool RelogonToMenu;
bool PrinterLogOn;
bool KeepPortOpen;
bool TelnetMode;
bool RemoteMonitorOn;
int32_t ComHandle;
int32_t PortOpenDelay;
uint8_t ComEngineKind;
ShortString MailerCommand;
ShortString FendBatch;
ShortString StartDirectory;
ShortString CurrentLanguageFile;
uint8_t UserAge;
int32_t UserKbLimit;
void (*ClientExitHook)();
ShortString ConnectText;
uint16_t MonitorBasePort;
bool FdbCacheOn;
bool DebugLogOn;
bool DebugWinOn;

// A global added above needs a line here too, or it keeps its old value across a reset. Values
// taken from the command line are also overwritten, so they must be set after this call.
void ResetSessionGlobals() {
  // The member defaults in the struct apply here: the key buffer is emptied and InactivityLimit
  // returns to 180.
  SessionState = SessionStateRec{};
  SessionEnded = false;
  ProgramStarted = true;
  UserLoggedOn = false;
  LocalLogon = false;
  LocalOnly = false;
  LocalScreenOn = true;
  GuestUser = false;
  AnsiOn = false;
  AvatarOn = false;
  RipOn = false;
  MorePromptOn = true;
  CheckAbortKeys = false;
  CheckInactivity = false;
  TimeFrozen = false;
  StatusBarEnabled = false;
  StatusBarPage = 1;
  CtrlXCodesOn = true;
  ControlCodesOn = true;
  ColorCodesOn = true;
  BinaryDisplay = false;
  // The set matches exact bytes, so both cases of the letter are listed.
  StopKeys = CharSet{'S', 's'};
  LastAbortKey = 0;
  MoreTagChoice = false;
  ListingFiles = false;
  SkipToNextArea = false;
  LocalScreenChanged = false;
  LocalScreenRows = 25;
  EmulatorWidth = 80;
  WasSysopKey = false;
  defExitCode = 0;
  NodeNumber = 1;
  SessionMinutes = 0;
  MinutesToEvent = -1;
  EventTimeGiven = false;
  EventNumber = 0;
  EventMinutesCut = 0;
  FirstMenuName = "top";
  RelogonUser = false;
  RelogonToMenu = false;
  PrinterLogOn = false;
  KeepPortOpen = false;
  TelnetMode = false;
  RemoteMonitorOn = false;
  ComHandle = -1;
  PortOpenDelay = 0;
  ComEngineKind = 1;
  MailerCommand.clear();
  FendBatch.clear();
  StartDirectory.clear();
  CurrentLanguageFile = "english.ral";
  UserAge = 0;
  UserKbLimit = 0;
  ClientExitHook = nullptr;
  ConnectText.clear();
  // With NodeNumber 1 the monitor port comes to 8999 + 1 = 9000.
  MonitorBasePort = 8999;
  FdbCacheOn = true;
  DebugLogOn = false;
  DebugWinOn = false;
}

namespace {
// Static constructors in other source files may run before this one and would still see the zero
// values, such as EmulatorWidth 0 instead of 80.
struct InitOnce {
  InitOnce() { ResetSessionGlobals(); }
} gInitOnce;
}  // namespace

}  // namespace korvix
