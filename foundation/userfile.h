// The user file: users.bbs (one UsersRecord per user), usersidx.bbs (the
// name keys of each user's name and handle) and lastread.bbs (the Hudson
// last-read pointers), all in the message-base path and parallel: record n
// of each belongs to user n (from 0).  Every node shares them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/recfields.h"

namespace korvix {

struct UsersRecord {
  PStr<35> Name;
  PStr<25> Location;
  PStr<50> Organization;
  PStr<50> Address[3];
  PStr<35> Handle;
  PStr<80> Comment;
  SLE32 PasswordCrc;     // name key of the password; -1 forces a change
  PStr<15> DataPhone;
  PStr<15> HomePhone;
  PStr<5> LastTime;      // "HH:MM"
  PStr<8> LastDate;      // "MM-DD-YY"
  uint8_t Attribute = 0;   // kUserAttr*
  uint8_t Attribute2 = 0;  // kUserAttr2*
  ByteArray<4> Flags;      // sets A-D; bit n is flag n+1
  SLE32 Credit;
  SLE32 Pending;
  LE16 MsgsPosted;
  LE16 Security;         // 0 = locked out
  SLE32 HighMsgRead;
  SLE32 NoCalls;
  SLE32 Uploads;
  SLE32 Downloads;
  SLE32 UploadsK;
  SLE32 DownloadsK;
  SLE32 TodayK;
  SLE16 Elapsed;         // minutes used today
  LE16 ScreenLength;
  uint8_t LastPwdChange = 0;
  LE16 Group;
  LE16 CombinedInfo[200];
  PStr<8> FirstDate;
  PStr<8> BirthDate;
  PStr<8> SubDate;       // empty = no subscription date
  uint8_t ScreenWidth = 0;
  uint8_t UserLanguage = 0;
  uint8_t DateFormat = 0;
  PStr<35> ForwardTo;
  LE16 MsgArea;
  LE16 FileArea;
  uint8_t DefaultProtocol = 0;
  LE16 FileGroup;
  uint8_t LastDobCheck = 0;
  uint8_t Sex = 0;       // 0 unknown, 1 male, 2 female
  Reserved<4> Res962;
  LE16 MsgGroup;
  uint8_t Attribute3 = 0;  // bit 0: selected mail only
  PStr<15> PasswordText;   // never written: the system keeps only PasswordCrc
  Reserved<31> Res985;
};
static_assert(sizeof(UsersRecord) == 1016);
static_assert(offsetof(UsersRecord, Location) == 36);
static_assert(offsetof(UsersRecord, Organization) == 62);
static_assert(offsetof(UsersRecord, Address) == 113);
static_assert(offsetof(UsersRecord, Handle) == 266);
static_assert(offsetof(UsersRecord, Comment) == 302);
static_assert(offsetof(UsersRecord, PasswordCrc) == 383);
static_assert(offsetof(UsersRecord, DataPhone) == 387);
static_assert(offsetof(UsersRecord, HomePhone) == 403);
static_assert(offsetof(UsersRecord, LastTime) == 419);
static_assert(offsetof(UsersRecord, LastDate) == 425);
static_assert(offsetof(UsersRecord, Attribute) == 434);
static_assert(offsetof(UsersRecord, Attribute2) == 435);
static_assert(offsetof(UsersRecord, Flags) == 436);
static_assert(offsetof(UsersRecord, Credit) == 440);
static_assert(offsetof(UsersRecord, Pending) == 444);
static_assert(offsetof(UsersRecord, MsgsPosted) == 448);
static_assert(offsetof(UsersRecord, Security) == 450);
static_assert(offsetof(UsersRecord, HighMsgRead) == 452);
static_assert(offsetof(UsersRecord, NoCalls) == 456);
static_assert(offsetof(UsersRecord, Uploads) == 460);
static_assert(offsetof(UsersRecord, Downloads) == 464);
static_assert(offsetof(UsersRecord, UploadsK) == 468);
static_assert(offsetof(UsersRecord, DownloadsK) == 472);
static_assert(offsetof(UsersRecord, TodayK) == 476);
static_assert(offsetof(UsersRecord, Elapsed) == 480);
static_assert(offsetof(UsersRecord, ScreenLength) == 482);
static_assert(offsetof(UsersRecord, LastPwdChange) == 484);
static_assert(offsetof(UsersRecord, Group) == 485);
static_assert(offsetof(UsersRecord, CombinedInfo) == 487);
static_assert(offsetof(UsersRecord, FirstDate) == 887);
static_assert(offsetof(UsersRecord, BirthDate) == 896);
static_assert(offsetof(UsersRecord, SubDate) == 905);
static_assert(offsetof(UsersRecord, ScreenWidth) == 914);
static_assert(offsetof(UsersRecord, UserLanguage) == 915);
static_assert(offsetof(UsersRecord, DateFormat) == 916);
static_assert(offsetof(UsersRecord, ForwardTo) == 917);
static_assert(offsetof(UsersRecord, MsgArea) == 953);
static_assert(offsetof(UsersRecord, FileArea) == 955);
static_assert(offsetof(UsersRecord, DefaultProtocol) == 957);
static_assert(offsetof(UsersRecord, FileGroup) == 958);
static_assert(offsetof(UsersRecord, LastDobCheck) == 960);
static_assert(offsetof(UsersRecord, Sex) == 961);
static_assert(offsetof(UsersRecord, MsgGroup) == 966);
static_assert(offsetof(UsersRecord, Attribute3) == 968);
static_assert(offsetof(UsersRecord, PasswordText) == 969);
static_assert(offsetof(UsersRecord, Res985) == 985);

// UsersRecord.Attribute bits.
constexpr int kUserAttrDeleted = 0;
constexpr int kUserAttrClearScreen = 1;
constexpr int kUserAttrPagePause = 2;
constexpr int kUserAttrAnsi = 3;
constexpr int kUserAttrNoKill = 4;
constexpr int kUserAttrXferPriority = 5;
constexpr int kUserAttrFsEditor = 6;
constexpr int kUserAttrQuiet = 7;
// UsersRecord.Attribute2 bits.
constexpr int kUserAttr2Hotkeys = 0;
constexpr int kUserAttr2Avatar = 1;
constexpr int kUserAttr2FsViewer = 2;
constexpr int kUserAttr2Hidden = 3;
constexpr int kUserAttr2PagePriority = 4;
constexpr int kUserAttr2NoEchoScan = 5;
constexpr int kUserAttr2Guest = 6;
constexpr int kUserAttr2PostBill = 7;
// UsersRecord.Attribute3 bits.
constexpr int kUserAttr3SelectedMail = 0;

struct UsersIdxRecord {
  SLE32 NameCrc;    // name key of Name
  SLE32 HandleCrc;  // name key of Handle
};
static_assert(sizeof(UsersIdxRecord) == 8);
static_assert(offsetof(UsersIdxRecord, HandleCrc) == 4);

struct LastreadRecord {
  LE16 LastRead[200];  // last message read per Hudson board
};
static_assert(sizeof(LastreadRecord) == 400);

// The name key: UpCaseCrc32 of the text with leading and trailing blanks
// removed, upper-cased.  The one rule for searching, writing and rebuilding
// the index, and for the password check value.
uint32_t UserNameKey(const ShortString& text);

// Record number (from 0) of the first live user whose name or handle gives
// the key of Name, -1 when none.  A hit counts only when the record itself
// was read and its own name or handle gives the key; an empty name finds
// nobody.  Short side files are rebuilt first.
int32_t SearchUser(const ShortString& name);
// Reads record RecNo (User is zero when it cannot be read).  With SetSession
// the caller's terminal switches, guest state and age are taken from it.
// Returns whether a whole record was read.
bool ReadUser(int32_t recNo, UsersRecord& user, bool setSession);
// Writes record RecNo and its index record.
void WriteUser(int32_t recNo, const UsersRecord& user);
// Adds Credit to the Credit of record RecNo: read, changed and written back
// under the user-file lock, so a node writing that user at the same moment
// loses nothing of it.  False when the record cannot be read.
bool AddUserCredit(int32_t recNo, int32_t credit);
// Appends the logged-on user (Exitinfo's record) as a new user: the user,
// index and last-read records all go at the new record number, under the
// user-file lock.  Returns that record number, -1 on failure.
int32_t AppendUser();
// Writes the logged-on user back at Exitinfo's UserRecNo (nothing when no
// user is logged on).
void SaveCurrentUser();
// Fills User with the new-user defaults of the configuration.
void InitNewUser(UsersRecord& user);
// Rebuild the side files from users.bbs (temporary file, then a rename).
void RebuildUsersIndex();
void RebuildLastreadFile();

// Stores the password check value of a typed password and clears the
// readable-password field.
void SetUserPassword(UsersRecord& user, const ShortString& password);
// Whether a typed password gives the user's check value.
bool CheckUserPassword(const UsersRecord& user, const ShortString& password);

}  // namespace korvix
