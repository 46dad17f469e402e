// The area, group and system data files: where each is found (the data-file
// name table), the lookups of area and group records by number, the extra
// network addresses, the next event, the system totals and call statistics,
// protocols and languages, the busy semaphore, unique directories, control
// lists, file copies and the message-information file for outside editors.
// Record layouts are in foundation/datafile_records.h.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/datafile_records.h"
#include "foundation/shortstring.h"

namespace korvix {

struct ExitinfoRecord;

// ---- The data-file name table: bare names until InitDataFileNames ----
extern ShortString ProtocolFileName;   // protocol.ra
extern ShortString LanguageFileName;   // language.ra
extern ShortString LimitsFileName;     // limits.ra
extern ShortString EventsFileName;     // events.ra
extern ShortString FGroupsFileName;    // fgroups.ra
extern ShortString MGroupsFileName;    // mgroups.ra
extern ShortString FilesFileName;      // files.ra
extern ShortString ModemFileName;      // modem.ra
extern ShortString TelnetFileName;     // telnet.kor
extern ShortString AkasFileName;       // akas.bbs
extern ShortString PageWavFileName;    // page.wav
extern ShortString PageStatFileName;   // pagestat.ra
extern ShortString MessagesFileName;   // messages.ra
extern ShortString TimeLogFileName;    // timelog.bbs
extern ShortString FilesKorFileName;   // files.kor
extern ShortString LastcallFileName;   // lastcall.bbs (in SysPath)
extern ShortString SysInfoFileName;    // sysinfo.bbs (in SysPath)
extern ShortString TagListFileName;    // taglist.ra (node's current directory)
extern ShortString SysLogFileName;     // the system log (GetLogFileName)

// Puts every name of the table back to its bare name (tests, start-up).
void ResetDataFileNames();

// Hooks into the session that the data files call upwards.  The session
// fills them in; unset hooks do nothing.
struct DataFileHooks {
  // The time-left adjustment of the limits (minutes, then run the session
  // check); PrepareExitinfo calls it with 0 on the first call of a day.
  void (*AdjustTimeLeft)(int minutes, bool check) = nullptr;
  // Shows a file error to the caller: colour, language prompt PromptNr,
  // press-Enter (CopyFileWithPrompts with ShowErrors).
  void (*ShowFileError)(int promptNr) = nullptr;
};
extern DataFileHooks DataHooks;

// Where a data file is: Name in lower case as given when it exists there,
// else in SysPath, else in the system directory, else the bare lower-case
// name.
void LocateDataFile(const ShortString& name, ShortString& path);
// At start-up after the configuration is read: the ten configuration paths
// get a trailing backslash, the log name is set, the table is resolved.
void InitDataFileNames();
// The configured log name for this node: the first "*N" replaced by the
// node number, the current directory in front when it has no directory.
void GetLogFileName(ShortString& name);
// A configuration path made a directory prefix: a trailing backslash unless
// empty or ending in "\", "/" or ":", cut to Max characters.
void MakeDirPrefix(PStr<60>& path);

// ---- Record lookups (area and group numbers from 1; 0 is taken as 1).
// Record numbers are from 1; 0 = not found. ----
uint16_t GetMsgAreaRecNo(uint16_t areaNr);
uint16_t GetFileAreaRecNo(uint16_t areaNr);
uint16_t GetGroupRecNo(uint16_t groupNr, bool msgGroups);
// Each gives Rec zero when the area is unknown; false only when the file
// could not be opened.
bool GetMessageRecord(MessageRecord& rec, uint16_t areaNr, bool useIndex);
bool GetFilesRecord(FilesRecord& rec, uint16_t areaNr, bool useIndex);
bool GetFilesKorRecord(FilesKorRecord& rec, uint16_t areaNr, bool useIndex);
bool GetGroupRecord(uint16_t groupNr, bool useIndex, bool msgGroups, GroupRecord& rec);
void GetGroupName(uint16_t groupNr, bool msgGroups, ShortString& name);
uint16_t FirstMsgAreaOfGroup(uint16_t groupNr);
uint16_t FirstFileAreaOfGroup(uint16_t groupNr);
// Every record of messages.ra, files.ra, or mgroups.ra / fgroups.ra, in file
// order (a shared read); false when the file does not open.
bool ReadAllMessageRecords(std::vector<MessageRecord>& recs);
bool ReadAllFilesRecords(std::vector<FilesRecord>& recs);
bool ReadAllGroupRecords(bool msgGroups, std::vector<GroupRecord>& recs);
// The numbers of the used message areas, from index 0, at most 200; the rest
// of the list is zero.
void ListMsgAreaNumbers(uint16_t (&list)[200]);

// Network address Nr: 0..9 from the configuration, 10 and up from akas.bbs
// (zero when missing).
void GetAkaAddress(uint8_t nr, AkaRecord& address);

// ---- Events, system totals, call statistics ----
void GetNextEvent(EventRecord& event);
// Reads sysinfo.bbs into Rec and sets SysInfoWasRead.  A missing (or empty)
// file gives a fresh zero record, so the first call creates it; a file that
// exists but cannot be read leaves Rec and the flag as they were.
void ReadSysInfo(SysInfoRecord& rec);
// The logon bookkeeping of the caller's record, sysinfo, the next event and
// the time log.
void PrepareExitinfo(ExitinfoRecord& rec);
// The end-of-call statistics: lastcall.bbs, sysinfo.bbs, timelog.bbs.
void WriteCallStatistics();

// ---- Protocols, languages ----
// Whether the configuration enables built-in protocol Key (X, 1, Q, Y, G, Z)
// now: 1 always, 2 only on an error-correcting connection.
bool IsBuiltinProtocolEnabled(uint8_t key);
// Whether the call runs on an error-correcting connection: the modem said
// so, or the caller came in over telnet (-XT), whose TCP corrects errors.
bool ErrorCorrectingLine();
// Whether an outside protocol's record offers it now (its Availability: 0
// never, 2 on an error-correcting connection only, any other value always).
bool IsProtocolRecordAvailable(const ProtocolRecord& rec);
void GetProtocolRecord(uint8_t key, ProtocolRecord& rec);
// Whether the caller can be offered any protocol now: a built-in one the
// configuration enables, or an outside one of protocol.ra.
bool AnyTransferProtocolAvailable();
// Loads language.ra record RecNo (from 0) into Language, falling back to the
// default language; its paths get a trailing backslash.
void ReadLanguageRecord(int recNo);

// ---- Semaphores, directories, control lists, copies ----
void SetBusySemaphore(bool remove);
// The node's semaphore directory: SemaphorePath, or SysPath when empty.
ShortString SemaphoreDir();
void CreateUniqueDir(const ShortString& baseDir, int32_t nr, ShortString& dir);
bool IsListedInTextFile(const ShortString& fileName, const ShortString& text, bool wildcards);
bool CopyFileWithPrompts(const ShortString& source, const ShortString& dest, bool keepDate, bool showErrors);
void WriteMsgInf(const ShortString& from, const ShortString& to, const ShortString& subject,
                 int32_t msgNr, const ShortString& areaName, bool isPrivate);

}  // namespace korvix
