// The exit-information record: the running call in the layout of
// exitinfo.bbs, which a door or a node started again with -R reads.  Also
// the global record pointers of the system's data records.
#pragma once

#include <cstddef>

#include "foundation/config.h"
#include "foundation/datafile_records.h"
#include "foundation/recfields.h"
#include "foundation/userfile.h"

namespace korvix {

struct ExitinfoRecord {
  LE16 Speed;                // 0 local; 11520 = 115200; 65535 ConnectOther
  SysInfoRecord SysInfo;
  TimeLogRecord TimeLog;
  UsersRecord UserInfo;      // empty name = no user known
  EventRecord NextEvent;
  Bool8 NetmailPosted;
  Bool8 EchomailPosted;
  PStr<5> LogonTime;
  PStr<8> LogonDate;
  LE16 MinutesLeft;
  Reserved<4> Res1295;
  SLE16 UserRecNo;           // -1 = none
  Reserved<2> Res1301;
  LE16 PageCount;
  Reserved<2> Res1305;
  PStr<5> ExitTime;
  Reserved<4> Res1313;
  Bool8 WantsChat;
  Reserved<2> Res1318;
  PStr<8> MenuStack[50];     // entry d (from 1) is MenuStack[d - 1]
  uint8_t MenuDepth = 0;     // top entry; 0 is read as 1
  Reserved<200> Res1771;
  Bool8 ErrorFree;
  Bool8 SysopNext;
  Bool8 IemsiSession;
  PStr<40> IemsiTerminal;
  PStr<40> IemsiProtocols;
  PStr<40> IemsiCapabilities;
  PStr<40> IemsiRequests;
  PStr<40> IemsiProgramName;
  Reserved<3> Res2179;
  PStr<80> PageReason;
  uint8_t StatusPage = 0;
  Reserved<99> Res2264;
};
static_assert(sizeof(ExitinfoRecord) == 2363);
static_assert(offsetof(ExitinfoRecord, SysInfo) == 2);
static_assert(offsetof(ExitinfoRecord, TimeLog) == 170);
static_assert(offsetof(ExitinfoRecord, UserInfo) == 241);
static_assert(offsetof(ExitinfoRecord, NextEvent) == 1257);
static_assert(offsetof(ExitinfoRecord, NetmailPosted) == 1276);
static_assert(offsetof(ExitinfoRecord, EchomailPosted) == 1277);
static_assert(offsetof(ExitinfoRecord, LogonTime) == 1278);
static_assert(offsetof(ExitinfoRecord, LogonDate) == 1284);
static_assert(offsetof(ExitinfoRecord, MinutesLeft) == 1293);
static_assert(offsetof(ExitinfoRecord, UserRecNo) == 1299);
static_assert(offsetof(ExitinfoRecord, PageCount) == 1303);
static_assert(offsetof(ExitinfoRecord, ExitTime) == 1307);
static_assert(offsetof(ExitinfoRecord, WantsChat) == 1317);
static_assert(offsetof(ExitinfoRecord, MenuStack) == 1320);
static_assert(offsetof(ExitinfoRecord, MenuDepth) == 1770);
static_assert(offsetof(ExitinfoRecord, ErrorFree) == 1971);
static_assert(offsetof(ExitinfoRecord, SysopNext) == 1972);
static_assert(offsetof(ExitinfoRecord, IemsiSession) == 1973);
static_assert(offsetof(ExitinfoRecord, IemsiTerminal) == 1974);
static_assert(offsetof(ExitinfoRecord, IemsiProtocols) == 2015);
static_assert(offsetof(ExitinfoRecord, IemsiCapabilities) == 2056);
static_assert(offsetof(ExitinfoRecord, IemsiRequests) == 2097);
static_assert(offsetof(ExitinfoRecord, IemsiProgramName) == 2138);
static_assert(offsetof(ExitinfoRecord, PageReason) == 2182);
static_assert(offsetof(ExitinfoRecord, StatusPage) == 2263);
static_assert(offsetof(ExitinfoRecord, Res2264) == 2264);
// Offsets inside the embedded records that doors rely on.
static_assert(offsetof(ExitinfoRecord, NextEvent) + offsetof(EventRecord, StartTime) == 1258);
static_assert(offsetof(ExitinfoRecord, NextEvent) + offsetof(EventRecord, ErrorLevel) == 1264);
static_assert(offsetof(ExitinfoRecord, NextEvent) + offsetof(EventRecord, LastTimeRun) == 1267);

// Types owned by the session; only pointers to them live here.
struct UseronRecord;
struct EmsiUserRecord;

// ---- Global record pointers.  Start-up allocates them zero-filled; nullptr
// until then and after the exit procedure frees them. ----
extern ExitinfoRecord* Exitinfo;
extern UsersRecord* SaveGuestRecord;  // copy of a guest account's record
extern ConfigRecord* RaConfig;
extern KoConfigRecord* KoConfig;
extern LanguageRecord* Language;
extern ModemRecord* Modem;
extern TelnetRecord* Telnet;
extern LimitsRecord* LimitsInfo;
extern UseronRecord* Useron;
extern MessageRecord* CurMessageRecord;
extern FilesRecord* CurFilesRecord;
extern EmsiUserRecord* Emsi_User;

// The start values of a new call's record: zero-filled, then the user's
// screen length 24, the system call counter -1 (not read), no user record
// number, no minutes left.  Also clears SysInfoWasRead.
void InitExitinfoRecord(ExitinfoRecord& rec);

// Whether sysinfo.bbs was read into Exitinfo's SysInfo.  The call counter is
// counted up and the record written back only when it was, so a file that
// could not be read is never overwritten with a counter started from
// nothing.
extern bool SysInfoWasRead;

// The name of the top menu (MenuDepth 0 counts as 1).
ShortString TopMenuName(const ExitinfoRecord& rec);

// Directory of exitinfo.bbs: SysPath on a single-line system, the node's
// current directory on a multi-line system.
ShortString ExitinfoFileName();
// Sets ExitTime to now and writes the whole record to exitinfo.bbs
// (created or replaced).  Failure to open is fatal.
void WriteExitinfo();
// Reads exitinfo.bbs into Rec (a missing file is created empty and nothing
// is read).  Returns whether a whole record was read.
bool ReadExitinfo(ExitinfoRecord& rec);

}  // namespace korvix
