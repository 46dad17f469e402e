// useron.bbs, the who-is-online file that all nodes share: one 214-byte
// record per line (record n - 1 belongs to line n), each node writing only
// its own.  Here: the record layout, finding a free line for a node started
// with -N-1, this node's record (written once the caller is accepted,
// cleared at the end of the call), the one-logon-per-user claim, the
// on-line messages of NODE<n>.RA and the who-is-online screens.
//
// A line is claimed for the life of the process by an open-file-description
// lock on its record's bytes, so two nodes that start at the same moment
// never pick the same line; the lock goes with the process, so a line whose
// node died is free again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/recfields.h"
#include "terminal/output.h"

namespace korvix {

struct UseronRecord {
  PStr<35> Name;
  PStr<35> Handle;
  uint8_t Line = 0;      // 0 for lines of 256 and above
  LE16 Baud;             // speed word; 11520 = 115200, 0 local
  PStr<25> City;
  uint8_t Status = 0;    // 0 normal, 1 transfer, 3 outside program, 5 script, 6 IRC, 255 StatusText
  uint8_t Attribute = 0; // bit 0 hidden, 1 wants chat, 3 quiet, 6 not hidden
  PStr<10> StatusText;
  Reserved<90> Res114;
  LE16 NoCalls;          // 65535 when larger
  SLE32 NodeNumber;
  LE32 LastUpdate;       // Unix seconds
};
static_assert(sizeof(UseronRecord) == 214);
static_assert(offsetof(UseronRecord, Handle) == 36);
static_assert(offsetof(UseronRecord, Line) == 72);
static_assert(offsetof(UseronRecord, Baud) == 73);
static_assert(offsetof(UseronRecord, City) == 75);
static_assert(offsetof(UseronRecord, Status) == 101);
static_assert(offsetof(UseronRecord, Attribute) == 102);
static_assert(offsetof(UseronRecord, StatusText) == 103);
static_assert(offsetof(UseronRecord, NoCalls) == 204);
static_assert(offsetof(UseronRecord, NodeNumber) == 206);
static_assert(offsetof(UseronRecord, LastUpdate) == 210);

// useron.bbs in the system path.
ShortString UseronFileName();

// Whether a record leaves its line free: no name, or neither a line byte nor
// a node number.
bool UseronRecordIsFree(const UseronRecord& rec);

// The first free line from line 1 (from line 1000 with From1000) that no
// other running node has claimed; the line is claimed for this process.  A
// line whose record still names a caller is free when no running node
// claims it (its node died).
// When useron.bbs cannot be opened: 1 (1000).
int32_t FindFreeLine(bool from1000);

// Claims a line for this process (a node started with a fixed number does so
// too, so a -N-1 node never takes it): 0, kErrLockViolation when another
// process holds it, or the error of useron.bbs when it cannot be opened for
// writing (then no line can be claimed).  A new claim gives up the previous
// one.
int ClaimLine(int32_t line);
// The line this process holds, 0 for none; and giving it up (tests).
int32_t ClaimedLine();
void ReleaseLineClaim();

// At the start of a node that holds its line's claim: a record on the line
// that still names a caller was left by a node that ended without clearing
// it (killed), and is cleared (and logged).
void ClearLeftRecord();

// Clears this node's record when it still holds the caller's name (another
// node that has taken the line over is left alone); the Useron buffer is
// cleared too.
void ClearUseron();

// ---- The caller's own record ----

// UseronRecord.Status values.
constexpr uint8_t kUseronNormal = 0;
constexpr uint8_t kUseronTransfer = 1;
constexpr uint8_t kUseronOutsideProgram = 3;
constexpr uint8_t kUseronScript = 5;
constexpr uint8_t kUseronIrc = 6;
constexpr uint8_t kUseronStatusText = 255;
// UseronRecord.Attribute bits.
constexpr int kUseronHidden = 0;
constexpr int kUseronWantsChat = 1;
constexpr int kUseronQuiet = 3;
constexpr int kUseronNotHidden = 6;

// The caller's name goes into useron.bbs only once the logon has accepted
// him; until then UpdateUseron writes nothing.  The logon (and -R) set it.
void SetUseronLogonAccepted(bool accepted);
bool UseronLogonAccepted();

// Rewrites this node's record from the caller's record: status text
// (underscores shown as blanks, 10 characters; a non-empty text makes the
// status 255) and status.  Written at the node's own offset; records of
// lines in between are never written by this node.
void UpdateUseron(const ShortString& statusText, uint8_t status);

// Record Line - 1 of useron.bbs; false (Rec cleared) when it cannot be read.
bool ReadUseronRecord(int32_t line, UseronRecord& rec);
// Every record of useron.bbs (empty when it cannot be opened).
std::vector<UseronRecord> ReadUseronFile();

// Whether another node has the user on line (hidden users count).
bool IsUserOnline(const ShortString& name);
// The line under which a user is reachable (not hidden, not in quiet mode),
// -1 when none.
int32_t FindUserLine(const ShortString& name, bool from1000);
// The same over records read already (many lookups in a row).
int32_t FindUserLineIn(const std::vector<UseronRecord>& recs, const ShortString& name, bool from1000);

// The one-logon-per-user claim: a lock on the user's record number in
// useron.lck (system path), taken when the logon accepts the user and held
// for the rest of the process.  False when another node holds it.
bool ClaimUserLogon(int32_t userRecNo);
void ReleaseUserLogon();

// ---- On-line messages: NODE<n>.RA ----

// NODE<Line>.RA in the semaphore directory.
ShortString NodeMessageFileName(int32_t line);
// Appends Text to NODE<Line>.RA (created when missing) in one write, under
// the file's lock.  False when it can be neither opened nor created.
bool AppendNodeMessage(int32_t line, const std::string& text);
// Takes what waits in this node's NODE<n>.RA and empties it, both under the
// same lock, so a message appended meanwhile is neither lost nor shown
// twice.  False when nothing waits.
bool TakeNodeMessages(std::string& text);
// Shows what waits in this node's file and empties it.  The header and the
// closing line of each message are the system's own; the lines another
// caller typed are shown as they stand.
void ShowNodeMessages();
// The text of a message for a line below 1000, and for a line of 1000 and
// above (a client that is no caller's terminal).
std::string FormatOnlineMessage(const ShortString& sender, int32_t senderLine, const std::vector<ShortString>& lines,
                                bool shortHeader);
// Appends a notice to NODE<Line>.RA.
void SendNodeNotice(int32_t line, const ShortString& text);

// ---- Screens ----

// Text shown for a record's status (language prompts; 255 its own text).
void GetUseronStatusText(const UseronRecord& rec, ShortString& text);
// Whether Line can be sent an on-line message; Rec is its record.  Tells the
// caller when the target is absent or in quiet mode.
bool CheckMessageTarget(int32_t line, UseronRecord& rec);
// The WHONLINE script; true when it ran.
bool RunWhoIsOnlineScript(bool pause);
void ShowWhoIsOnline(const ShortString& options, bool pause);
void SendOnlineMessage(int32_t line, const ShortString& options);

// The line editor the message is written in (title, most lines; false when
// the caller aborted).  The title holds the target's name as outside text.
// Until the message editors are installed it is a plain line-by-line entry
// that ends at an empty line.
struct OnlineMessageHookTable {
  std::function<bool(const MixedText& title, int maxLines, std::vector<ShortString>& lines)> EditLines;
};
extern OnlineMessageHookTable OnlineMessageHooks;
void ResetOnlineMessageHooks();

}  // namespace korvix
