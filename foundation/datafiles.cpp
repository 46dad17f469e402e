/*
 * Finds the shared data files and reads or updates their records. InitDataFileNames turns bare
 * names into paths kept in global name variables, and the lookups then open those names, so it has
 * to run before them once the configuration is loaded. An area or group number becomes a record
 * number through an .rdx index, and for areas also through a scan of the file. At logon
 * PrepareExitinfo loads the totals, the time log and the next event into the session record; at
 * the end of a call WriteCallStatistics adds to the shared files. Protocol, language, semaphore,
 * list and copy helpers make up the rest.
 */
#include "foundation/datafiles.h"

#include <vector>

#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/errors.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/fs.h"

namespace korvix {

// Each name is a bare file name until InitDataFileNames runs, so an open before that depends on
// the current directory.
ShortString ProtocolFileName;
ShortString LanguageFileName;
ShortString LimitsFileName;
ShortString EventsFileName;
ShortString FGroupsFileName;
ShortString MGroupsFileName;
ShortString FilesFileName;
ShortString ModemFileName;
ShortString TelnetFileName;
ShortString AkasFileName;
ShortString PageWavFileName;
ShortString PageStatFileName;
ShortString MessagesFileName;
ShortString TimeLogFileName;
ShortString FilesKorFileName;
ShortString LastcallFileName;
ShortString SysInfoFileName;
ShortString TagListFileName;
ShortString SysLogFileName;

// Callbacks may be unset; the code here tests each one before calling it.
DataFileHooks DataHooks;

namespace {

// The names that LocateDataFile resolves, with their bare names.
struct LocatedName {
  ShortString* var;
  const char* bare;
};
// ResetDataFileNames and InitDataFileNames both walk this table, so a file added here is reset and
// searched for without further code. The names missing from it are set by hand in those two
// functions.
const LocatedName kLocated[] = {
    {&ProtocolFileName, "protocol.ra"}, {&LanguageFileName, "language.ra"}, {&LimitsFileName, "limits.ra"},
    {&EventsFileName, "events.ra"},     {&FGroupsFileName, "fgroups.ra"},   {&MGroupsFileName, "mgroups.ra"},
    {&FilesFileName, "files.ra"},       {&ModemFileName, "modem.ra"},       {&TelnetFileName, "telnet.kor"},
    {&AkasFileName, "akas.bbs"},        {&PageWavFileName, "page.wav"},     {&PageStatFileName, "pagestat.ra"},
    {&MessagesFileName, "messages.ra"}, {&TimeLogFileName, "timelog.bbs"},  {&FilesKorFileName, "files.kor"},
};

// Fills in the bare names during static initialization. It has to stay below the name variables
// and kLocated: objects of one source file are constructed in order of definition, and the
// constructor assigns to those strings.
struct InitNames {
  InitNames() { ResetDataFileNames(); }
} gInitNames;

// timelog.bbs was read (or made) at logon, so writing it back loses nothing.
bool gTimeLogUsable = false;

// Without a configuration the prefix is empty, which leaves a name relative to the current
// directory.
ShortString SysPathPrefix() { return RaConfig ? EnsureBackslash(RaConfig->SysPath.get()) : ShortString(); }

ShortString Today() {
  ShortString s;
  GetDateStr(s);
  return s;
}

ShortString NowHHMM() {
  ShortString s;
  GetTimeStr(false, false, s);
  return s;
}

// Reads record RecNo (from 0) of a shared file into Rec; false when the file
// does not open or holds no such record (Rec is then zero).
template <typename R>
bool ReadRecord(const ShortString& name, int32_t recNo, R& rec, bool* opened = nullptr) {
  // Zeroed before the open, so a caller that ignores the result sees record number 0, the mark of
  // an unused record, and not old contents.
  ZeroRecord(rec);
  tFileObj* f = nullptr;
  bool open = OpenFileObj(f, name, sizeof(R), kModeReadDenyNone, false, false) == 0;
  // Reported apart from the result because GetAreaRecord has to tell a missing file from a missing
  // record.
  if (opened) *opened = open;
  bool ok = false;
  // A record number of -1 is an expected input: it comes from a lookup that returned 0, less one,
  // and ends here as a zero record.
  if (open && recNo >= 0 && recNo < f->FileSize()) {
    SeekFileObj(f, recNo);
    ok = ReadFileObj(f, &rec, 1) == 0;
    // A failed read may have filled part of the record.
    if (!ok) ZeroRecord(rec);
  }
  CloseFileObj(f);
  return ok;
}

// Every whole record of a shared file; false when it does not open.
template <typename R>
bool ReadAllRecords(const ShortString& name, std::vector<R>& recs) {
  recs.clear();
  tFileObj* f = nullptr;
  bool open = OpenFileObj(f, name, sizeof(R), kModeReadDenyNone, false, false) == 0;
  if (open) {
    int32_t n = f->FileSize();
    // Sized by the file length first, then cut to what was really read. If 12 records were
    // expected and 9 arrived, the caller gets 9 and no blank ones at the end.
    recs.resize(static_cast<size_t>(n > 0 ? n : 0));
    int32_t got = n > 0 ? f->BlkRead(recs.data(), n) : 0;
    recs.resize(static_cast<size_t>(got > 0 ? got : 0));
  }
  CloseFileObj(f);
  return open;
}

// sysinfo.bbs and timelog.bbs hold the totals of all nodes: the record is
// read again, added to and written back while it is locked, so that calls
// ending on several nodes at the same moment all count.  Rec (this node's
// copy) becomes what was written.  An empty file starts from zero; a record
// that cannot be read, or that Add refuses, is left alone (false).
template <typename R, typename Add>
bool AddToSharedRecord(const ShortString& name, R& rec, Add add) {
  tFileObj* f = nullptr;
  bool written = false;
  if (OpenFileObj(f, name, sizeof(R), kModeReadWriteDenyNone, true, false) == 0) {
    // Only the one record is locked, and the result is kept so that a lock that was not obtained
    // is not released.
    bool locked = LockBytesWait(f->Handle, 0, sizeof(R)) == 0;
    R fresh;
    ZeroRecord(fresh);
    bool readable = f->FileSize() == 0 || ReadFileObj(f, &fresh, 1) == 0;
    // Add works on the record just read, not on Rec, because other nodes may have changed the file
    // since Rec was loaded. When Add refuses, both the file and Rec keep their values.
    if (readable && add(fresh)) {
      // The read moved the position past the record; without the seek the write would append a
      // second one.
      SeekFileObj(f, 0);
      written = WriteFileObj(f, &fresh, 1) == 0;
      // Rec changes only after a successful write. On false it has not been added to, so the
      // caller can apply Add to its own copy without counting twice.
      if (written) rec = fresh;
    }
    if (locked) UnlockBytes(f->Handle, 0, sizeof(R));
  }
  CloseFileObj(f);
  return written;
}

// Word AreaNr-1 of an .rdx index: the record number (from 1) it gives, 0
// when the index says nothing about the area, -1 when there is no index.
int32_t IndexEntry(const ShortString& areaFile, uint16_t nr) {
  tFileObj* f = nullptr;
  int32_t result = -1;
  if (OpenFileObj(f, MakeRdxName(areaFile), 2, kModeReadDenyNone, false, false) == 0) {
    result = 0;
    // Nr must be at least 1 here, which LookUpRecNo sees to. The entries are 2-byte words: area 5
    // is word 4, at byte 8.
    if (nr - 1 < f->FileSize()) {
      LE16 w;
      SeekFileObj(f, nr - 1);
      if (ReadFileObj(f, &w, 1) == 0) result = w.get();
    }
  }
  CloseFileObj(f);
  return result;
}

// The record number (from 1) of the area or group numbered Nr: the index
// entry when the record it names carries that number, else the position of
// the first record that does (0 when none does).  NumberOf gives a record's
// own number.
template <typename R, typename NumberOf>
uint16_t LookUpRecNo(const ShortString& file, uint16_t nr, bool scanWithoutIndex, NumberOf numberOf) {
  // Number 0 is looked up as 1, as in the Get...Record functions.
  if (nr == 0) nr = 1;
  int32_t entry = IndexEntry(file, nr);
  // A zero entry ends the lookup without a scan: only a missing index or a stale entry leads to
  // one.
  if (entry == 0) return 0;  // the index does not know the number
  if (entry > 0) {
    R rec;
    // The entry is trusted only if the record still carries the number. Entry 7 for area 12 reads
    // record 6, counted from 0, and returns 7 if its number is 12.
    if (ReadRecord(file, entry - 1, rec) && numberOf(rec) == nr) return static_cast<uint16_t>(entry);
    // A stale entry: the record moved; look for it.
  } else if (!scanWithoutIndex) {
    return 0;
  }
  std::vector<R> recs;
  // A file that does not open leaves the list empty, so the result is 0.
  ReadAllRecords(file, recs);
  for (size_t i = 0; i < recs.size(); ++i)
    if (numberOf(recs[i]) == nr) return static_cast<uint16_t>(i + 1);
  return 0;
}

// Tells whether the file opened, not whether the record exists. Record number 0 from a failed
// lookup yields a zero record and still true, so callers must also look at the record's own
// number.
template <typename R>
bool GetAreaRecord(const ShortString& file, uint16_t recNoFrom1, R& rec) {
  bool opened = false;
  ReadRecord(file, static_cast<int32_t>(recNoFrom1) - 1, rec, &opened);
  return opened;
}

// Message and file groups share one layout, so this choice of file is all that separates them.
const ShortString& GroupFile(bool msgGroups) { return msgGroups ? MGroupsFileName : FGroupsFileName; }

}  // namespace

// Gives every data file its bare name again, undoing what InitDataFileNames resolved.
void ResetDataFileNames() {
  for (const auto& n : kLocated) *n.var = n.bare;
  LastcallFileName = "lastcall.bbs";
  SysInfoFileName = "sysinfo.bbs";
  TagListFileName = "taglist.ra";
  SysLogFileName = "korvix.log";
}

// Searches the current directory, then the system path of the configuration, then the system
// directory; the first hit wins. The name is lower-cased first, so the path ends in the lower-case
// form even when nothing is found.
void LocateDataFile(const ShortString& name, ShortString& path) {
  ShortString n = LoCaseStr(name);
  if (FileExist(n)) {
    // Kept with the directory it was found in: a node started with -N-1
    // enters its node directory after the names are resolved.
    ShortString cur;
    GetCurDir(cur);
    path = EnsureBackslash(cur) + n;
    return;
  }
  if (RaConfig && !RaConfig->SysPath.empty()) {
    ShortString p = SysPathPrefix() + n;
    if (FileExist(p)) {
      path = p;
      return;
    }
  }
  ShortString dir;
  GetSystemDir(dir);
  if (!dir.empty()) {
    ShortString p = EnsureBackslash(dir) + n;
    if (FileExist(p)) {
      path = p;
      return;
    }
  }
  // Found nowhere: the bare name goes back, and a later open tries it in the directory that is
  // current then.
  path = n;
}

// The result is cut to the 60 characters that the field holds.
void MakeDirPrefix(PStr<60>& path) {
  ShortString p = EnsureBackslash(path.get());
  path = p.substr(0, 60);
}

void GetLogFileName(ShortString& name) {
  name = ExpandNodeInName(RaConfig ? RaConfig->LogFileName.get() : ShortString("korvix.log"), NodeNumber);
  // A log name without a directory is tied to the current one, so that a later change of directory
  // does not split the log over two places.
  if (GetDirPart(name).empty()) {
    ShortString cur;
    GetCurDir(cur);
    name = EnsureBackslash(cur) + name;
  }
}

// The order matters: the configured directories get their backslash first, and the log is set up
// before the search for the other files, which reads SysPath.
void InitDataFileNames() {
  if (RaConfig) {
    PStr<60>* paths[] = {&RaConfig->SysPath,       &RaConfig->FileBasePath, &RaConfig->MsgBasePath,
                         &RaConfig->CdromTempPath, &RaConfig->SemaphorePath, &RaConfig->MenuPath,
                         &RaConfig->NodelistPath,  &RaConfig->AttachPath,   &RaConfig->TextPath,
                         &RaConfig->ConfigPath5754};
    for (PStr<60>* p : paths) MakeDirPrefix(*p);
  }
  GetLogFileName(SysLogFileName);
  ApplyLogSettings();
  for (const auto& n : kLocated) LocateDataFile(n.bare, *n.var);
  // These two are not searched for, since they may not exist yet; they are created under the
  // system path by the first call that writes them.
  LastcallFileName = SysPathPrefix() + "lastcall.bbs";
  SysInfoFileName = SysPathPrefix() + "sysinfo.bbs";
  TagListFileName = "taglist.ra";
}

// ---- Record lookups ----

uint16_t GetMsgAreaRecNo(uint16_t areaNr) {
  return LookUpRecNo<MessageRecord>(MessagesFileName, areaNr, true,
                                    [](const MessageRecord& r) { return r.AreaNum.get(); });
}

uint16_t GetFileAreaRecNo(uint16_t areaNr) {
  return LookUpRecNo<FilesRecord>(FilesFileName, areaNr, true, [](const FilesRecord& r) { return r.AreaNum.get(); });
}

// Unlike the area lookups, this one does not scan when there is no index: it returns 0, and
// GetGroupRecord with useIndex then gives a zero record.
uint16_t GetGroupRecNo(uint16_t groupNr, bool msgGroups) {
  return LookUpRecNo<GroupRecord>(GroupFile(msgGroups), groupNr, false,
                                  [](const GroupRecord& r) { return r.GroupNum.get(); });
}

// Without useIndex the number is taken as the position in the file, counted from 1. The result is
// true whenever the file opened, even if the area was not found and Rec is zero.
bool GetMessageRecord(MessageRecord& rec, uint16_t areaNr, bool useIndex) {
  if (areaNr == 0) areaNr = 1;
  return GetAreaRecord(MessagesFileName, useIndex ? GetMsgAreaRecNo(areaNr) : areaNr, rec);
}

bool GetFilesRecord(FilesRecord& rec, uint16_t areaNr, bool useIndex) {
  if (areaNr == 0) areaNr = 1;
  bool opened = GetAreaRecord(FilesFileName, useIndex ? GetFileAreaRecNo(areaNr) : areaNr, rec);
  // A blank path stays blank because it marks an unusable area; a lone backslash would hide that.
  // Other paths are cut to the field's 40 characters.
  if (!TrimBlanks(rec.FilePath.get()).empty()) rec.FilePath = EnsureBackslash(rec.FilePath.get()).substr(0, 40);
  return opened;
}

bool GetFilesKorRecord(FilesKorRecord& rec, uint16_t areaNr, bool useIndex) {
  if (areaNr == 0) areaNr = 1;
  // files.kor runs parallel to files.ra and has no area numbers of its own, so the record number
  // is looked up in files.ra.
  return GetAreaRecord(FilesKorFileName, useIndex ? GetFileAreaRecNo(areaNr) : areaNr, rec);
}

bool GetGroupRecord(uint16_t groupNr, bool useIndex, bool msgGroups, GroupRecord& rec) {
  if (groupNr == 0) groupNr = 1;
  return GetAreaRecord(GroupFile(msgGroups), useIndex ? GetGroupRecNo(groupNr, msgGroups) : groupNr, rec);
}

// Takes the group number as a position and uses no index: group 3 is record 2. Group 0 or a
// missing record gives an empty name.
void GetGroupName(uint16_t groupNr, bool msgGroups, ShortString& name) {
  name.clear();
  if (groupNr == 0) return;
  GroupRecord rec;
  if (ReadRecord(GroupFile(msgGroups), groupNr - 1, rec)) name = rec.GroupName.get();
}

// File order decides, not the area number. When no area belongs to the group, the user's current
// area is returned, or 0 without a session.
uint16_t FirstMsgAreaOfGroup(uint16_t groupNr) {
  std::vector<MessageRecord> recs;
  ReadAllRecords(MessagesFileName, recs);
  for (const auto& r : recs) {
    if (r.AreaNum == 0) continue;
    bool member = ReadBit(r.AllGroups, 0);
    for (const auto& g : r.Groups) member = member || g.get() == groupNr;
    if (member) return r.AreaNum;
  }
  return Exitinfo ? Exitinfo->UserInfo.MsgArea.get() : 0;
}

uint16_t FirstFileAreaOfGroup(uint16_t groupNr) {
  std::vector<FilesRecord> recs;
  ReadAllRecords(FilesFileName, recs);
  for (const auto& r : recs) {
    if (r.AreaNum == 0) continue;
    // The first group number lies in a field of its own, apart from the other three, so both
    // places have to be tested.
    bool member = ReadBit(r.FileAllGroups, 0) || r.FileGroup1.get() == groupNr;
    for (const auto& g : r.FileGroups) member = member || g.get() == groupNr;
    if (member) return r.AreaNum;
  }
  return Exitinfo ? Exitinfo->UserInfo.FileArea.get() : 0;
}

bool ReadAllMessageRecords(std::vector<MessageRecord>& recs) { return ReadAllRecords(MessagesFileName, recs); }
bool ReadAllFilesRecords(std::vector<FilesRecord>& recs) { return ReadAllRecords(FilesFileName, recs); }
bool ReadAllGroupRecords(bool msgGroups, std::vector<GroupRecord>& recs) {
  return ReadAllRecords(GroupFile(msgGroups), recs);
}

// Used areas are packed to the front in file order and the rest stays 0. With 200 or more areas
// there is no closing zero, so readers must stop at the array's end too.
void ListMsgAreaNumbers(uint16_t (&list)[200]) {
  for (auto& w : list) w = 0;
  std::vector<MessageRecord> recs;
  ReadAllRecords(MessagesFileName, recs);
  size_t n = 0;
  for (const auto& r : recs) {
    if (n >= 200) break;
    if (r.AreaNum != 0 && !r.AreaName.empty()) list[n++] = r.AreaNum;
  }
}

// Numbers 0 to 9 come from the configuration; from 10 on they count into akas.bbs, so 12 is record
// 2. An address that cannot be read is all zero.
void GetAkaAddress(uint8_t nr, AkaRecord& address) {
  ZeroRecord(address);
  if (nr < 10) {
    if (RaConfig) address = RaConfig->Address[nr];
    return;
  }
  ReadRecord(AkasFileName, nr - 10, address);
}

// ---- Events, system totals, call statistics ----

void GetNextEvent(EventRecord& event) {
  // With a given event time only the start time is filled in; the event file is not read and the
  // other fields keep their values.
  if (EventTimeGiven) {
    ShortString t;
    TimeAfterMinutes(MinutesToEvent, t);
    event.StartTime = t;
    return;
  }
  ZeroRecord(event);
  event.StartTime = "none";
  // 10000 stands for no event and is also the upper limit for the search below, which starts from
  // it.
  MinutesToEvent = 10000;
  EventRecord all[kEventCount];
  for (auto& e : all) ZeroRecord(e);
  tFileObj* f = nullptr;
  // Opened with a record size of 1, so the read counts bytes: at most 20 * 19 = 380. A shorter
  // file fills fewer records, and those left zero have status 0 and are skipped.
  if (OpenFileObj(f, EventsFileName, 1, kModeReadDenyNone, false, false) == 0) {
    int32_t have = f->FileSize();
    int32_t want = static_cast<int32_t>(sizeof all);
    if (have > 0) ReadFileObj(f, all, static_cast<uint16_t>(have < want ? have : want));
  }
  CloseFileObj(f);

  const ShortString today = Today();
  const int weekday = GetDayOfWeek();
  int32_t best = MinutesToEvent;
  int bestNr = 0;
  for (int i = 0; i < kEventCount; ++i) {
    const EventRecord& e = all[i];
    // An event whose last run bears today's date is passed over, so it is not due twice in one
    // day.
    if (e.EventStatus != 1 || !ReadBit(e.Days, weekday) || e.LastTimeRun.get() == today) continue;
    int32_t m = MinutesUntil(e.StartTime.get());
    if (m <= best) {  // of equal times the later record wins
      best = m;
      bestNr = i + 1;
    }
  }
  if (bestNr != 0) {
    event = all[bestNr - 1];
    // Event numbers count from 1. When no event is due, the number keeps its earlier value.
    EventNumber = static_cast<uint8_t>(bestNr);
    MinutesToEvent = best;
  }
}

// SysInfoWasRead tells WriteCallStatistics whether there is a base to count from. On a failed or
// short read neither Rec nor the flag is touched, so unreadable totals are not replaced by a fresh
// count.
void ReadSysInfo(SysInfoRecord& rec) {
  if (!FileExist(SysInfoFileName)) {
    // No totals yet: the first call starts them and creates the file.
    ZeroRecord(rec);
    SysInfoWasRead = true;
    return;
  }
  tFileObj* f = nullptr;
  if (OpenFileObj(f, SysInfoFileName, 1, kModeReadDenyNone, false, false) == 0) {
    int32_t bytes = f->FileSize();
    SysInfoRecord tmp;
    if (bytes == 0) {
      ZeroRecord(rec);
      SysInfoWasRead = true;
    } else if (bytes >= static_cast<int32_t>(sizeof tmp) && ReadFileObj(f, &tmp, sizeof tmp) == 0 &&
               f->FilePos() == static_cast<int32_t>(sizeof tmp)) {
      rec = tmp;
      SysInfoWasRead = true;
    }
  }
  CloseFileObj(f);
}

// Meant to run once per logon, since it raises the call count and the two check counters each
// time. The daily figures are cleared only if the user's last date is not today.
void PrepareExitinfo(ExitinfoRecord& rec) {
  UsersRecord& u = rec.UserInfo;
  const ShortString today = Today();
  u.NoCalls = u.NoCalls.get() + 1;
  if (u.LastDate.get() != today) {
    u.Elapsed = 0;
    u.TodayK = 0;
    if (DataHooks.AdjustTimeLeft) DataHooks.AdjustTimeLeft(0, false);
  }
  ReadSysInfo(rec.SysInfo);
  // 255 is a stop: 254 becomes 255 and stays there, where a further step would wrap a byte to 0.
  if (u.LastPwdChange != 255) ++u.LastPwdChange;
  if (u.LastDobCheck != 255) ++u.LastDobCheck;
  rec.LogonTime = NowHHMM();
  rec.LogonDate = today;
  rec.StatusPage = 1;
  // Also sets the global MinutesToEvent and, when an event is found, EventNumber.
  GetNextEvent(rec.NextEvent);

  // The time log is created when missing; one that exists but cannot be
  // read is left alone, so its hours are not overwritten with zeroes.
  gTimeLogUsable = false;
  ZeroRecord(rec.TimeLog);
  tFileObj* f = nullptr;
  if (OpenFileObj(f, TimeLogFileName, sizeof(TimeLogRecord), kModeReadWriteDenyNone, true, false) == 0) {
    if (f->FileSize() == 0) {
      rec.TimeLog.StartDate = today;
      WriteFileObj(f, &rec.TimeLog, 1);
      gTimeLogUsable = true;
    } else {
      gTimeLogUsable = ReadFileObj(f, &rec.TimeLog, 1) == 0;
    }
  }
  CloseFileObj(f);
  // The session still gets a log to count in, but with the flag false it is never written to the
  // file.
  if (!gTimeLogUsable) {
    ZeroRecord(rec.TimeLog);
    rec.TimeLog.StartDate = today;
  }
}

void WriteCallStatistics() {
  if (Exitinfo == nullptr || FatalFileErrorSeen) return;
  ExitinfoRecord& x = *Exitinfo;
  const UsersRecord& u = x.UserInfo;
  if (UserLoggedOn) {
    ShortString date;
    FileDateStr(LastcallFileName, date);
    // The list covers a single day: the first caller of a new day removes the file, and the open
    // below makes it again.
    if (date != Today()) EraseFile(LastcallFileName);
    LastcallRecord lc;
    // The field is one byte: node 1200 is stored as 255, a negative number as 0.
    lc.Line = static_cast<uint8_t>(NodeNumber > 255 ? 255 : (NodeNumber < 0 ? 0 : NodeNumber));
    lc.Name = u.Name.get();
    lc.Handle = u.Handle.get();
    lc.City = u.Location.get();
    lc.Baud = x.Speed.get();
    lc.Times = u.NoCalls.get();
    lc.CallLogOn = x.LogonTime.get();
    lc.CallLogOff = NowHHMM();
    // From node 1000 up, fixed words take the place of the two times.
    if (NodeNumber >= 1000) {
      lc.CallLogOn = "Kor";
      lc.CallLogOff = "WEB";
    }
    lc.LastcallAttr = ReadBit(u.Attribute2, kUserAttr2Hidden) ? 1 : 0;
    tFileObj* f = nullptr;
    // Append mode adds the record at the end and leaves the calls already listed in place.
    if (OpenFileObj(f, LastcallFileName, sizeof lc, kModeWriteDenyNone | fmAppend, true, false) == 0)
      WriteFileObj(f, &lc, 1);
    CloseFileObj(f);
  }

  auto countCall = [&](SysInfoRecord& s) {
    s.TotalCalls = s.TotalCalls.get() + 1;
    if (UserLoggedOn) {
      s.LastCaller = u.Name.get();
      s.LastHandle = u.Handle.get();
    }
    ZeroRecord(s.Res76);
    // A negative total is refused, so AddToSharedRecord does not write it back.
    return s.TotalCalls >= 0;
  };
  if (SysInfoWasRead) {
    // Only a call with a logged-on user reaches the shared file. In the other cases, a failed
    // update included, this node's copy alone is counted up.
    bool shared = UserLoggedOn && AddToSharedRecord(SysInfoFileName, x.SysInfo, countCall);
    if (!shared) countCall(x.SysInfo);
  }

  // All minutes of the session go to the hour in which it ends: 30 minutes from 13:50 to 14:20
  // count wholly under 14. The hour is taken once, so both uses of the lambda agree on it.
  int hour = GetHour();
  auto addMinutes = [&](TimeLogRecord& t) {
    if (hour >= 0 && hour < 24) t.BusyPerHour[hour] = static_cast<uint16_t>(t.BusyPerHour[hour] + SessionMinutes);
    return true;
  };
  bool shared = UserLoggedOn && gTimeLogUsable && AddToSharedRecord(TimeLogFileName, x.TimeLog, addMinutes);
  if (!shared) addMinutes(x.TimeLog);
}

// ---- Protocols, languages ----

bool IsBuiltinProtocolEnabled(uint8_t key) {
  // The position of a key is its index in ProtocolAvail, so the order must not change: G is entry
  // 4, after Y. Values other than 1 and 2 mean off.
  static const char kKeys[] = "X1QYGZ";
  key = UpCaseChar(key);
  for (int i = 0; i < 6; ++i) {
    if (static_cast<uint8_t>(kKeys[i]) != key) continue;
    if (RaConfig == nullptr) return false;
    uint8_t v = RaConfig->ProtocolAvail[static_cast<size_t>(i)];
    return v == 1 || (v == 2 && ErrorCorrectingLine());
  }
  return false;
}

// A telnet session counts as error-correcting whatever the session record says.
bool ErrorCorrectingLine() { return TelnetMode || (Exitinfo && Exitinfo->ErrorFree); }

// Differs from the built-in rule: here every value except 0 and 2 means available.
bool IsProtocolRecordAvailable(const ProtocolRecord& rec) {
  return rec.Availability != 0 && (rec.Availability != 2 || ErrorCorrectingLine());
}

// An enabled built-in protocol hides an external one with the same key; a disabled one lets it
// through. External records are returned without a look at their availability, and an unknown key
// leaves the record zero.
void GetProtocolRecord(uint8_t key, ProtocolRecord& rec) {
  ZeroRecord(rec);
  key = UpCaseChar(key);
  if (IsBuiltinProtocolEnabled(key)) {
    static const struct {
      uint8_t key;
      const char* name;
    } kBuiltin[] = {{'X', "Xmodem"}, {'1', "Xmodem/1K"}, {'Q', "Xmodem/1K-G"},
                    {'Y', "Ymodem"}, {'G', "Ymodem-G"},  {'Z', "Zmodem"}};
    for (const auto& b : kBuiltin)
      if (b.key == key) rec.ProtocolName = b.name;
    rec.ProtocolKey = key;
    return;
  }
  std::vector<ProtocolRecord> recs;
  ReadAllRecords(ProtocolFileName, recs);
  for (const auto& r : recs) {
    if (UpCaseChar(r.ProtocolKey) == key) {
      rec = r;
      return;
    }
  }
}

bool AnyTransferProtocolAvailable() {
  for (const char key : {'X', '1', 'Q', 'Y', 'G', 'Z'})
    if (IsBuiltinProtocolEnabled(static_cast<uint8_t>(key))) return true;
  std::vector<ProtocolRecord> recs;
  ReadAllRecords(ProtocolFileName, recs);
  // Records without a name are unused entries and do not count.
  for (const ProtocolRecord& r : recs)
    if (!r.ProtocolName.empty() && IsProtocolRecordAvailable(r)) return true;
  return false;
}

// RecNo counts from 0. The buffer Language must exist, or nothing happens; if the file does not
// open, its record is kept.
void ReadLanguageRecord(int recNo) {
  if (Language == nullptr) return;
  tFileObj* f = nullptr;
  if (OpenFileObj(f, LanguageFileName, sizeof(LanguageRecord), kModeReadDenyNone, false, true) == 0) {
    int32_t count = f->FileSize();
    auto readAt = [&](int32_t n) {
      if (n < 0 || n >= count) return false;
      SeekFileObj(f, n);
      return ReadFileObj(f, Language, 1) == 0;
    };
    if (!readAt(recNo)) {
      // DefaultLanguage counts from 1, hence the step down. If the wanted record fails, the
      // default is tried, and if that fails too the record is zeroed.
      int32_t def = RaConfig ? RaConfig->DefaultLanguage - 1 : 0;
      if (!readAt(def < 0 ? 0 : def)) ZeroRecord(*Language);
    }
  }
  CloseFileObj(f);
  MakeDirPrefix(Language->LangMenuPath);
  MakeDirPrefix(Language->LangTextPath);
  MakeDirPrefix(Language->LangQuestPath);
}

// ---- Semaphores, directories, control lists, copies ----

ShortString SemaphoreDir() {
  if (RaConfig && !RaConfig->SemaphorePath.empty()) return EnsureBackslash(RaConfig->SemaphorePath.get());
  return SysPathPrefix();
}

namespace {
// The busy semaphore this process made (empty while it made none).
ShortString gBusySemaphore;
}  // namespace

void SetBusySemaphore(bool remove) {
  if (remove) {
    // Only the semaphore this node made goes: a node that was refused its
    // line leaves the mark of the node that holds it.
    if (gBusySemaphore.empty()) return;
    EraseFile(gBusySemaphore);
    gBusySemaphore.clear();
    NoteBusySemaphore("");
    return;
  }
  // Each node has its own file, rabusy.3 for node 3. The name is remembered only after the open
  // succeeded, which is what later allows the removal.
  ShortString name = SemaphoreDir() + "rabusy." + NumToStr(NodeNumber);
  tFileObj* f = nullptr;
  if (OpenFileObj(f, name, 1, kModeReadWriteDenyNone, true, false) == 0) {
    gBusySemaphore = name;
    std::string host;
    if (ResolveDosPath(name.view(), host) == 0) NoteBusySemaphore(host);
  }
  CloseFileObj(f);
}

void CreateUniqueDir(const ShortString& baseDir, int32_t nr, ShortString& dir) {
  ShortString t, stamp;
  GetTimeStr(true, true, t);
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i] != ':' && t[i] != '.' && t[i] != '-' && t[i] != '/') stamp.push_back(t[i]);
  // The time without separators gives up to 8 characters and nr the extension: 14:05:33.27 with nr
  // 3 would become 14053327.3, which fits a DOS name while nr has at most three digits.
  ShortString path = EnsureBackslash(baseDir) + stamp.substr(0, 8) + "." + NumToStr(nr);
  // An empty result means that the directory was not made, so callers have to test for it.
  dir = FsMkdir(path.view()) == 0 ? path : ShortString();
}

// With wildcards each line is the pattern and the text is matched against it. Without them the
// text may stand anywhere in the line, ignoring case: Ann is found in a line Joanne. An empty text
// then matches nothing, and a list that does not open lists nobody.
bool IsListedInTextFile(const ShortString& fileName, const ShortString& text, bool wildcards) {
  ShortString path;
  LocateDataFile(fileName, path);
  const ShortString wanted = UpCaseStr(TrimBlanks(text));
  tFileObj* f = nullptr;
  bool listed = false;
  if (OpenFileObj(f, path, 1, kModeReadDenyNone, false, false) == 0) {
    while (!listed && !f->Eof()) {
      ShortString line;
      f->ReadLn(line, 255);
      if (f->Error != 0) break;
      if (wildcards)
        listed = MatchWildcard(line, text);
      else
        listed = !wanted.empty() && UpCaseStr(TrimBlanks(line)).Pos(wanted) > 0;
    }
  }
  CloseFileObj(f);
  return listed;
}

// The source is opened before the destination is created, so a missing source leaves an existing
// destination alone. Prompt 53 reports the source, 54 the destination and 55 a copy that broke
// off.
bool CopyFileWithPrompts(const ShortString& source, const ShortString& dest, bool keepDate, bool showErrors) {
  auto fail = [&](int prompt) {
    if (showErrors && DataHooks.ShowFileError) DataHooks.ShowFileError(prompt);
    return false;
  };
  // Copying a file onto itself would empty it before the first read.
  if (FsSameFile(source.view(), dest.view())) return fail(54);
  tFileObj* in = nullptr;
  if (OpenFileObj(in, source, 1, kModeReadDenyNone, false, false) != 0) {
    CloseFileObj(in);
    return fail(53);
  }
  tFileObj out;
  out.Assign(dest);
  out.FileMode = kModeWriteDenyNone;
  if (!out.Create(1)) {
    CloseFileObj(in);
    return fail(54);
  }
  std::vector<uint8_t> buf(32768);
  bool complete = true;
  for (;;) {
    int32_t n = in->BlkRead(buf.data(), static_cast<int32_t>(buf.size()));
    if (n <= 0) {
      // No more bytes can mean the end or a failed read; only the error field tells them apart.
      complete = in->Error == 0;
      break;
    }
    if (out.BlkWrite(buf.data(), n) != n) {
      complete = false;
      break;
    }
  }
  // The date is set after the last write, which would otherwise change it again.
  if (complete && keepDate) out.SetFileDate(in->GetFileDate());
  // Close stands first so that it runs even after a failure; a failing close also makes the copy
  // incomplete.
  complete = out.Close() && complete;
  CloseFileObj(in);
  if (!complete) {
    // A partial copy is no copy: the caller must not take it for the file.
    EraseFile(dest);
    return fail(55);
  }
  return true;
}

void WriteMsgInf(const ShortString& from, const ShortString& to, const ShortString& subject, int32_t msgNr,
                 const ShortString& areaName, bool isPrivate) {
  // The old file goes first: if the new one cannot be created, no data of an earlier message stays
  // behind. The six lines are known by position only, so their order is part of the format.
  EraseFile("msginf");
  tFileObj f;
  f.Assign("msginf");
  f.FileMode = kModeWriteDenyNone;
  if (!f.Create(1)) return;
  f.WriteLn(from);
  f.WriteLn(to);
  f.WriteLn(subject);
  f.WriteLn(NumToStr(msgNr));
  f.WriteLn(areaName);
  f.WriteLn(isPrivate ? "YES" : "NO");
  f.Close();
}

}  // namespace korvix
