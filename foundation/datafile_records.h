// Record layouts of the area, group and system data files: messages.ra,
// files.ra, files.kor, mgroups.ra/fgroups.ra, akas.bbs, events.ra,
// sysinfo.bbs, timelog.bbs, lastcall.bbs, protocol.ra, language.ra and
// limits.ra.  The configuration program and other tools write these files,
// and every node shares them, so the layouts are fixed byte for byte.
// Stretches without a described meaning are reserved (ResNNN, NNN = offset)
// and kept as read.
#pragma once

#include <cstddef>

#include "foundation/recfields.h"

namespace korvix {

// A network address: zone, net, node, point.  The ten addresses of the
// configuration and each record of akas.bbs (address 10 and up).
struct AkaRecord {
  LE16 Zone;
  LE16 Net;
  LE16 Node;
  LE16 Point;
};
static_assert(sizeof(AkaRecord) == 8);

// One message area of messages.ra.
struct MessageRecord {
  LE16 AreaNum;            // 0 = unused record
  Reserved<2> Res2;
  PStr<40> AreaName;       // empty = unused record
  uint8_t MsgKind = 0;         // 0 local, 1 netmail, 2 echomail, 3 internet, 4 newsgroup
  uint8_t MsgKinds = 0;        // 0 private+public, 1 private, 2 public, 3 read-only, 4 no replies
  uint8_t AreaAttr = 0;        // see kMsgAttr*
  Reserved<4> Res48;
  LE16 ReadSecurity;
  ByteArray<4> ReadFlags;
  ByteArray<4> ReadNotFlags;
  LE16 WriteSecurity;
  ByteArray<4> WriteFlags;
  ByteArray<4> WriteNotFlags;
  LE16 SysopSecurity;
  ByteArray<4> SysopFlags;
  ByteArray<4> SysopNotFlags;
  PStr<60> AreaOrigin;
  uint8_t AkaNumber = 0;
  uint8_t MinAge = 0;
  PStr<60> JamBase;
  LE16 Groups[4];
  uint8_t AllGroups = 0;       // bit 0: member of every group
  LE16 NetmailArea;
  Reserved<7> Res217;
};
static_assert(sizeof(MessageRecord) == 224);
static_assert(offsetof(MessageRecord, AreaNum) == 0);
static_assert(offsetof(MessageRecord, AreaName) == 4);
static_assert(offsetof(MessageRecord, MsgKind) == 45);
static_assert(offsetof(MessageRecord, MsgKinds) == 46);
static_assert(offsetof(MessageRecord, AreaAttr) == 47);
static_assert(offsetof(MessageRecord, ReadSecurity) == 52);
static_assert(offsetof(MessageRecord, ReadFlags) == 54);
static_assert(offsetof(MessageRecord, ReadNotFlags) == 58);
static_assert(offsetof(MessageRecord, WriteSecurity) == 62);
static_assert(offsetof(MessageRecord, WriteFlags) == 64);
static_assert(offsetof(MessageRecord, WriteNotFlags) == 68);
static_assert(offsetof(MessageRecord, SysopSecurity) == 72);
static_assert(offsetof(MessageRecord, SysopFlags) == 74);
static_assert(offsetof(MessageRecord, SysopNotFlags) == 78);
static_assert(offsetof(MessageRecord, AreaOrigin) == 82);
static_assert(offsetof(MessageRecord, AkaNumber) == 143);
static_assert(offsetof(MessageRecord, MinAge) == 144);
static_assert(offsetof(MessageRecord, JamBase) == 145);
static_assert(offsetof(MessageRecord, Groups) == 206);
static_assert(offsetof(MessageRecord, AllGroups) == 214);
static_assert(offsetof(MessageRecord, NetmailArea) == 215);

// MessageRecord.AreaAttr bits.
constexpr int kMsgAttrTearOrigin = 0;
constexpr int kMsgAttrFileAttach = 2;
constexpr int kMsgAttrAliases = 3;
constexpr int kMsgAttrSoftCr = 4;
constexpr int kMsgAttrForceHandle = 5;
constexpr int kMsgAttrDeleting = 6;
constexpr int kMsgAttrJam = 7;

// One file area of files.ra.
struct FilesRecord {
  LE16 AreaNum;            // 0 = unused record
  Reserved<2> Res2;
  PStr<40> AreaName;       // blank = unused record
  uint8_t FileAreaAttr = 0;    // see kFileAttr*
  PStr<40> FilePath;       // blank = unusable area
  Reserved<4> Res87;
  PStr<15> FileAreaPassword;
  Reserved<2> Res107;
  uint8_t FileMinAge = 0;
  Reserved<1> Res110;
  LE16 FileGroup1;
  uint8_t FileAllGroups = 0;   // bit 0: member of every group
  LE16 FileAreaWord114;    // download cost of files uploaded here
  LE16 FileAreaWord116;    // area that receives this area's uploads; 0 = this one
  LE16 UploadSecurity;
  ByteArray<4> UploadFlags;
  ByteArray<4> UploadNotFlags;
  LE16 DownloadSecurity;
  ByteArray<4> DownloadFlags;
  ByteArray<4> DownloadNotFlags;
  LE16 ListSecurity;
  ByteArray<4> ListFlags;
  ByteArray<4> ListNotFlags;
  LE16 FileGroups[3];      // second to fourth group numbers
  Reserved<14> Res154;
};
static_assert(sizeof(FilesRecord) == 168);
static_assert(offsetof(FilesRecord, AreaNum) == 0);
static_assert(offsetof(FilesRecord, AreaName) == 4);
static_assert(offsetof(FilesRecord, FileAreaAttr) == 45);
static_assert(offsetof(FilesRecord, FilePath) == 46);
static_assert(offsetof(FilesRecord, FileAreaPassword) == 91);
static_assert(offsetof(FilesRecord, FileMinAge) == 109);
static_assert(offsetof(FilesRecord, FileGroup1) == 111);
static_assert(offsetof(FilesRecord, FileAllGroups) == 113);
static_assert(offsetof(FilesRecord, FileAreaWord114) == 114);
static_assert(offsetof(FilesRecord, FileAreaWord116) == 116);
static_assert(offsetof(FilesRecord, UploadSecurity) == 118);
static_assert(offsetof(FilesRecord, UploadFlags) == 120);
static_assert(offsetof(FilesRecord, UploadNotFlags) == 124);
static_assert(offsetof(FilesRecord, DownloadSecurity) == 128);
static_assert(offsetof(FilesRecord, DownloadFlags) == 130);
static_assert(offsetof(FilesRecord, DownloadNotFlags) == 134);
static_assert(offsetof(FilesRecord, ListSecurity) == 138);
static_assert(offsetof(FilesRecord, ListFlags) == 140);
static_assert(offsetof(FilesRecord, ListNotFlags) == 144);
static_assert(offsetof(FilesRecord, FileGroups) == 148);

// FilesRecord.FileAreaAttr bits.
constexpr int kFileAttrNewScan = 0;
constexpr int kFileAttrDupeCheck = 1;
constexpr int kFileAttrLongDesc = 2;
constexpr int kFileAttrCdrom = 3;
constexpr int kFileAttrFree = 4;
constexpr int kFileAttrTagUnlisted = 5;
constexpr int kFileAttrDlPassword = 6;
constexpr int kFileAttrScanUploads = 7;

// Extra data of a file area (files.kor; record n belongs to files.ra record n).
struct FilesKorRecord {
  Reserved<255> Res0;
  PStr<250> FtpUrl;
  PStr<35> FtpUser;
  PStr<15> FtpPassword;  // sent to that server, so kept as the server needs it
  Reserved<581> Res558;
};
static_assert(sizeof(FilesKorRecord) == 1139);
static_assert(offsetof(FilesKorRecord, FtpUrl) == 255);
static_assert(offsetof(FilesKorRecord, FtpUser) == 506);
static_assert(offsetof(FilesKorRecord, FtpPassword) == 542);

// A message or file area group (mgroups.ra, fgroups.ra; record n-1 is group n).
struct GroupRecord {
  LE16 GroupNum;  // 0 = unused record
  PStr<40> GroupName;
  LE16 GroupSecurity;
  ByteArray<4> GroupFlags;
  ByteArray<4> GroupNotFlags;
  Reserved<100> Res53;
};
static_assert(sizeof(GroupRecord) == 153);
static_assert(offsetof(GroupRecord, GroupName) == 2);
static_assert(offsetof(GroupRecord, GroupSecurity) == 43);
static_assert(offsetof(GroupRecord, GroupFlags) == 45);
static_assert(offsetof(GroupRecord, GroupNotFlags) == 49);

// One of the 20 events of events.ra.
struct EventRecord {
  uint8_t EventStatus = 0;   // 1 = enabled
  PStr<5> StartTime;     // "HH:MM"; "none" in memory when no event is due
  uint8_t ErrorLevel = 0;
  uint8_t Days = 0;          // bit d: runs on weekday d (0 = Sunday)
  Reserved<1> Res9;
  PStr<8> LastTimeRun;   // "MM-DD-YY"
};
static_assert(sizeof(EventRecord) == 19);
static_assert(offsetof(EventRecord, StartTime) == 1);
static_assert(offsetof(EventRecord, ErrorLevel) == 7);
static_assert(offsetof(EventRecord, Days) == 8);
static_assert(offsetof(EventRecord, LastTimeRun) == 10);
constexpr int kEventCount = 20;

// The system totals of sysinfo.bbs.
struct SysInfoRecord {
  SLE32 TotalCalls;
  PStr<35> LastCaller;
  PStr<35> LastHandle;
  Reserved<92> Res76;  // zeroed before every write
};
static_assert(sizeof(SysInfoRecord) == 168);
static_assert(offsetof(SysInfoRecord, LastCaller) == 4);
static_assert(offsetof(SysInfoRecord, LastHandle) == 40);
static_assert(offsetof(SysInfoRecord, Res76) == 76);

// The time log of timelog.bbs.
struct TimeLogRecord {
  PStr<8> StartDate;
  LE16 BusyPerHour[24];
  Reserved<14> Res57;
};
static_assert(sizeof(TimeLogRecord) == 71);
static_assert(offsetof(TimeLogRecord, BusyPerHour) == 9);
static_assert(offsetof(TimeLogRecord, Res57) == 57);

// One call of lastcall.bbs.
struct LastcallRecord {
  uint8_t Line = 0;          // node number, 255 when it does not fit
  PStr<35> Name;
  PStr<35> Handle;
  PStr<25> City;
  LE16 Baud;             // speed word, 0 = local
  SLE32 Times;
  PStr<5> CallLogOn;
  PStr<5> CallLogOff;
  uint8_t LastcallAttr = 0;  // bit 0: hidden from lists
};
static_assert(sizeof(LastcallRecord) == 118);
static_assert(offsetof(LastcallRecord, Name) == 1);
static_assert(offsetof(LastcallRecord, Handle) == 37);
static_assert(offsetof(LastcallRecord, City) == 73);
static_assert(offsetof(LastcallRecord, Baud) == 99);
static_assert(offsetof(LastcallRecord, Times) == 101);
static_assert(offsetof(LastcallRecord, CallLogOn) == 105);
static_assert(offsetof(LastcallRecord, CallLogOff) == 111);
static_assert(offsetof(LastcallRecord, LastcallAttr) == 117);

// One external protocol of protocol.ra: the name and key that the lookup by
// key needs; the rest of the record belongs to the external-protocol runner.
struct ProtocolRecord {
  PStr<15> ProtocolName;       // shown and logged
  uint8_t ProtocolKey = 0;     // the key letter
  Bool8 ControlHeader;         // the control file starts with Port, Baud, Log and Time lines
  Bool8 BatchProtocol;         // marked in the protocol choice
  uint8_t Availability = 0;    // 0 never, 2 error-correcting lines only, else always
  PStr<80> LogFileName;
  PStr<80> ControlFileName;    // empty = no control file
  PStr<80> DownloadCommand;
  PStr<80> DownloadControlLine;  // "@" = a file's full path
  PStr<80> UploadCommand;      // "#" = the upload directory
  PStr<80> UploadControlLine;  // "@" = the upload directory
  PStr<20> UploadKeyword;      // a log line holding it reports a received file
  PStr<20> DownloadKeyword;    // a log line holding it reports a sent file
  Reserved<1> Res548;
  uint8_t NameWordOffset = 0;  // words from the keyword to the file name in a log line
};
static_assert(sizeof(ProtocolRecord) == 550);
static_assert(offsetof(ProtocolRecord, ProtocolKey) == 16);
static_assert(offsetof(ProtocolRecord, ControlHeader) == 17);
static_assert(offsetof(ProtocolRecord, BatchProtocol) == 18);
static_assert(offsetof(ProtocolRecord, Availability) == 19);
static_assert(offsetof(ProtocolRecord, LogFileName) == 20);
static_assert(offsetof(ProtocolRecord, ControlFileName) == 101);
static_assert(offsetof(ProtocolRecord, DownloadCommand) == 182);
static_assert(offsetof(ProtocolRecord, DownloadControlLine) == 263);
static_assert(offsetof(ProtocolRecord, UploadCommand) == 344);
static_assert(offsetof(ProtocolRecord, UploadControlLine) == 425);
static_assert(offsetof(ProtocolRecord, UploadKeyword) == 506);
static_assert(offsetof(ProtocolRecord, DownloadKeyword) == 527);
static_assert(offsetof(ProtocolRecord, Res548) == 548);
static_assert(offsetof(ProtocolRecord, NameWordOffset) == 549);

// One language of language.ra (record n-1 is language n).
struct LanguageRecord {
  PStr<20> LanguageName;  // empty = unused record
  Bool8 LangAvailable;
  PStr<60> LanguageFile;
  PStr<60> LangMenuPath;
  PStr<60> LangTextPath;
  PStr<60> LangQuestPath;
  LE16 LangSecurity;
  ByteArray<4> LangFlagsOn;
  ByteArray<4> LangFlagsOff;
  Reserved<190> Res276;
};
static_assert(sizeof(LanguageRecord) == 466);
static_assert(offsetof(LanguageRecord, LangAvailable) == 21);
static_assert(offsetof(LanguageRecord, LanguageFile) == 22);
static_assert(offsetof(LanguageRecord, LangMenuPath) == 83);
static_assert(offsetof(LanguageRecord, LangTextPath) == 144);
static_assert(offsetof(LanguageRecord, LangQuestPath) == 205);
static_assert(offsetof(LanguageRecord, LangSecurity) == 266);
static_assert(offsetof(LanguageRecord, LangFlagsOn) == 268);
static_assert(offsetof(LanguageRecord, LangFlagsOff) == 272);

// One security level of limits.ra (records sorted by ascending level).  The
// Kb fields are the kilobytes a caller may download per day at a speed from
// the one named up to the next one that has a field; 32767 = unlimited.
struct LimitsRecord {
  LE16 Security;
  LE16 DailyMinutes;  // 32767 = unlimited
  LE16 Kb300;
  LE16 Kb1200;
  LE16 Kb2400;
  LE16 Kb4800;
  LE16 Kb7200;
  LE16 Kb9600;
  LE16 Kb12000;
  LE16 Kb14400;
  LE16 Kb16800;
  LE16 Kb19200;
  LE16 Kb38400;
  LE16 KbLocal;      // below 300, a local call included
  LE16 FileRatio;
  LE16 KbRatio;
  Reserved<6> Res32;
  LE16 Kb21600;
  LE16 KbUnused40;   // no speed selects it
  LE16 Kb26400;
  LE16 Kb28800;
  LE16 Kb57600;
  LE16 Kb64000;
  Reserved<13> Res50;
  LE16 Kb31200;
  LE16 Kb33600;
  LE16 Kb115200;
  Reserved<11> Res69;
};
static_assert(sizeof(LimitsRecord) == 80);
static_assert(offsetof(LimitsRecord, DailyMinutes) == 2);
static_assert(offsetof(LimitsRecord, Kb300) == 4);
static_assert(offsetof(LimitsRecord, Kb1200) == 6);
static_assert(offsetof(LimitsRecord, Kb2400) == 8);
static_assert(offsetof(LimitsRecord, Kb4800) == 10);
static_assert(offsetof(LimitsRecord, Kb7200) == 12);
static_assert(offsetof(LimitsRecord, Kb9600) == 14);
static_assert(offsetof(LimitsRecord, Kb12000) == 16);
static_assert(offsetof(LimitsRecord, Kb14400) == 18);
static_assert(offsetof(LimitsRecord, Kb16800) == 20);
static_assert(offsetof(LimitsRecord, Kb19200) == 22);
static_assert(offsetof(LimitsRecord, Kb38400) == 24);
static_assert(offsetof(LimitsRecord, KbLocal) == 26);
static_assert(offsetof(LimitsRecord, FileRatio) == 28);
static_assert(offsetof(LimitsRecord, KbRatio) == 30);
static_assert(offsetof(LimitsRecord, Kb21600) == 38);
static_assert(offsetof(LimitsRecord, KbUnused40) == 40);
static_assert(offsetof(LimitsRecord, Kb26400) == 42);
static_assert(offsetof(LimitsRecord, Kb28800) == 44);
static_assert(offsetof(LimitsRecord, Kb57600) == 46);
static_assert(offsetof(LimitsRecord, Kb64000) == 48);
static_assert(offsetof(LimitsRecord, Kb31200) == 63);
static_assert(offsetof(LimitsRecord, Kb33600) == 65);
static_assert(offsetof(LimitsRecord, Kb115200) == 67);

}  // namespace korvix
