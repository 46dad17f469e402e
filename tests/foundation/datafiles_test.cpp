/*
 * Tests how the board's data files are found, read and written, using real files in the fixture's
 * directory. A test sets shared globals such as RaConfig, Exitinfo and NodeNumber, writes record
 * images through dir_, often calls InitDataFileNames once they are in place, and then checks
 * results and bytes on disk. The area tests share one set of files whose record order differs from
 * the area numbers. The call statistics tests log a user on, which loads the totals, and end the
 * call with WriteCallStatistics. Expected times rest on a test clock that starts on Monday
 * 12-21-26 at 12:00.
 */
#include "foundation/datafiles.h"

#include <gtest/gtest.h>

#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/strings.h"
#include "tests/foundation/datafile_fixture.h"

namespace korvix::test {
namespace {

MessageRecord MsgArea(uint16_t nr, const char* name, std::initializer_list<uint16_t> groups = {}, bool all = false) {
  MessageRecord r;
  r.AreaNum = nr;
  r.AreaName = name;
  int i = 0;
  for (uint16_t g : groups) r.Groups[i++] = g;
  r.AllGroups = all ? 1 : 0;
  return r;
}

FilesRecord FileArea(uint16_t nr, const char* name, const char* path, uint16_t group1 = 0) {
  FilesRecord r;
  r.AreaNum = nr;
  r.AreaName = name;
  r.FilePath = path;
  r.FileGroup1 = group1;
  return r;
}

// Builds the image of an .rdx index: 16-bit words, low byte first, so 0x0102 becomes the bytes 02
// 01. Word n-1 holds the record number of area or group n, counted from 1; 0 means no record.
std::string Words(std::initializer_list<uint16_t> ws) {
  std::string s;
  for (uint16_t w : ws) {
    s += static_cast<char>(w & 0xFF);
    s += static_cast<char>(w >> 8);
  }
  return s;
}

// Bit n of days is weekday n, so Monday is bit 1. An empty lastRun leaves the event open for
// today; the clock's own date there rules it out.
EventRecord Event(uint8_t status, const char* start, uint8_t level, uint8_t days, const char* lastRun = "") {
  EventRecord e;
  e.EventStatus = status;
  e.StartTime = start;
  e.ErrorLevel = level;
  e.Days = days;
  e.LastTimeRun = lastRun;
  return e;
}

using DataFilesTest = DataFileTest;

// The places a name is planted in show the search order: events.ra is in all three, files.ra in
// SysPath and the system directory, akas.bbs in the system directory alone. Just the path is
// compared, not the contents.
TEST_F(DataFilesTest, LocateLooksInTheCurrentDirectoryThenSysPathThenTheSystemDirectory) {
  std::filesystem::create_directories(dir_.file("home"));
  // KORVIX names the system directory, the last place searched. The environment belongs to the
  // whole process, so the variable is removed at the end to keep it from later tests.
  setenv("KORVIX", dir_.file("home").c_str(), 1);
  dir_.write("home/events.ra", "h");
  dir_.write("sys/events.ra", "s");
  dir_.write("events.ra", "c");
  dir_.write("sys/files.ra", "s");
  dir_.write("home/files.ra", "h");
  dir_.write("home/akas.bbs", "h");
  const struct {
    const char* name;
    std::string want;
  } cases[] = {
      {"EVENTS.RA", dir_.path() + "\\events.ra"},  // with the directory, which the node may leave
      {"files.ra", RaConfig->SysPath.get().str() + "files.ra"},  // SysPath ends in "\\" by now
      {"Akas.Bbs", dir_.file("home") + "\\akas.bbs"},
      {"PROTOCOL.RA", "protocol.ra"},  // found nowhere: the bare lower-case name
  };
  for (const auto& c : cases) {
    ShortString p;
    LocateDataFile(c.name, p);
    EXPECT_EQ(p.str(), c.want) << c.name;
  }
  unsetenv("KORVIX");
}

// MENUS gains a closing backslash, while a bare drive, an empty path and a path already closed
// stay as they are. The 60 characters of CdromTempPath fill their field, so nothing can be added
// there.
TEST_F(DataFilesTest, StartUpMakesThePathsDirectoryPrefixesAndNamesTheLog) {
  RaConfig->MenuPath = "C:\\BBS\\MENUS";
  RaConfig->TextPath = "D:";
  RaConfig->AttachPath = "";
  RaConfig->NodelistPath = "C:\\NODE\\";
  RaConfig->CdromTempPath = std::string(60, 'x').c_str();
  RaConfig->LogFileName = "node*N-*N.log";
  NodeNumber = 7;
  InitDataFileNames();
  EXPECT_EQ(RaConfig->MenuPath.get(), "C:\\BBS\\MENUS\\");
  EXPECT_EQ(RaConfig->TextPath.get(), "D:");
  EXPECT_EQ(RaConfig->AttachPath.get(), "");
  EXPECT_EQ(RaConfig->NodelistPath.get(), "C:\\NODE\\");
  EXPECT_EQ(RaConfig->CdromTempPath.get().size(), 60u);  // cut to the field
  EXPECT_EQ(RaConfig->SysPath.get().str(), dir_.path() + "/sys\\");
  EXPECT_EQ(SysInfoFileName.str(), dir_.path() + "/sys\\sysinfo.bbs");
  // Only the first "*N" is the node; a name without a directory is in the
  // current directory.
  ShortString cur;
  GetCurDir(cur);
  EXPECT_EQ(SysLogFileName, EnsureBackslash(cur) + "node7-*N.log");
  RaConfig->LogFileName = "C:\\LOGS\\NODE*N.LOG";
  GetLogFileName(cur);
  EXPECT_EQ(cur, "C:\\LOGS\\NODE7.LOG");
}

// Gives the lookup tests message areas, file areas and message groups. Record numbers count from 1
// and differ from the area numbers, so confusing the two shows up as a wrong result. No .rdx index
// is written here; a test that needs one makes it.
class AreaLookupTest : public DataFileTest {
 protected:
  void SetUp() override {
    DataFileTest::SetUp();
    // Records 1..4 hold areas 5, 1, 9 and an unused one.
    dir_.write(sys("messages.ra"), RecordBytes(std::vector<MessageRecord>{
                                       MsgArea(5, "Five", {2}), MsgArea(1, "One", {3}), MsgArea(9, "Nine", {}, true),
                                       MsgArea(0, "")}));
    dir_.write(sys("files.ra"), RecordBytes(std::vector<FilesRecord>{
                                    FileArea(2, "Uploads", "C:\\FILES\\UP", 4),
                                    FileArea(1, "Main", std::string(40, 'p').c_str(), 5)}));
    FilesKorRecord k1, k2;
    k1.FtpUrl = "FTP://one";
    k2.FtpUrl = "FTP://two";
    dir_.write(sys("files.kor"), RecordBytes(k1) + RecordBytes(k2));
    GroupRecord g1, g2;
    g1.GroupNum = 1;
    g1.GroupName = "Local";
    g2.GroupNum = 2;
    g2.GroupName = "Echo";
    dir_.write(sys("mgroups.ra"), RecordBytes(g1) + RecordBytes(g2));
    // Comes after the writes, because looking up a file that is missing can yield its bare name
    // instead of its place in SysPath.
    InitDataFileNames();
  }
};

// Area 0 is taken as area 1 and gives record 2, not record 4, whose AreaNum is 0. An area that no
// record carries gives 0.
TEST_F(AreaLookupTest, WithoutAnIndexTheAreaFileIsScanned) {
  const struct {
    uint16_t area;
    uint16_t rec;
  } cases[] = {{5, 1}, {1, 2}, {0, 2}, {9, 3}, {7, 0}};
  for (const auto& c : cases) EXPECT_EQ(GetMsgAreaRecNo(c.area), c.rec) << c.area;
  EXPECT_EQ(GetFileAreaRecNo(1), 2);
}

// An index word is a hint: the record it names must carry the wanted area number. Area 5 reads
// word 4, gets record 1 and finds 5 there, so the answer is 1. Area 3 also gets record 1, but the
// number differs, so the file is scanned, and without a match the answer is 0.
TEST_F(AreaLookupTest, TheIndexIsTrustedOnlyWhereTheRecordAgrees) {
  // Word n-1 = record of area n: area 1 -> 2, area 2 unknown, area 3 -> 1
  // (stale: record 1 holds area 5), area 5 -> 1, area 9 -> 3.
  dir_.write(sys("messages.rdx"), Words({2, 0, 1, 0, 1, 0, 0, 0, 3}));
  const struct {
    uint16_t area;
    uint16_t rec;
  } cases[] = {
      {1, 2}, {0, 2}, {5, 1}, {9, 3},
      {2, 0},    // the index does not know it
      {3, 0},    // stale entry, and no record carries 3 either
      {300, 0},  // past the end of the index
  };
  for (const auto& c : cases) EXPECT_EQ(GetMsgAreaRecNo(c.area), c.rec) << c.area;

  dir_.write(sys("messages.rdx"), Words({3}));  // stale: record 3 holds area 9
  EXPECT_EQ(GetMsgAreaRecNo(1), 2);             // found by the scan
}

// The return value tells whether the file could be read, not whether the area exists. Area 2 gives
// true with a zeroed record, so a caller has to look at AreaNum to recognise an unknown area.
TEST_F(AreaLookupTest, RecordsComeZeroForUnknownAreasAndFalseOnlyWithoutTheFile) {
  dir_.write(sys("messages.rdx"), Words({2, 0}));
  MessageRecord m;
  ASSERT_TRUE(GetMessageRecord(m, 1, true));
  EXPECT_EQ(m.AreaName.get(), "One");
  ASSERT_TRUE(GetMessageRecord(m, 0, true));  // area 0 is area 1
  EXPECT_EQ(m.AreaName.get(), "One");
  ASSERT_TRUE(GetMessageRecord(m, 2, true));
  EXPECT_EQ(m.AreaNum.get(), 0);
  ASSERT_TRUE(GetMessageRecord(m, 3, false));  // without the index: record n
  EXPECT_EQ(m.AreaName.get(), "Nine");

  FilesRecord f;
  ASSERT_TRUE(GetFilesRecord(f, 2, true));
  EXPECT_EQ(f.FilePath.get(), "C:\\FILES\\UP\\");
  ASSERT_TRUE(GetFilesRecord(f, 1, true));
  EXPECT_EQ(f.FilePath.get().size(), 40u);  // the backslash does not fit
  FilesKorRecord k;
  ASSERT_TRUE(GetFilesKorRecord(k, 1, true));  // parallel to files.ra: area 1 is record 2
  EXPECT_EQ(k.FtpUrl.get(), "FTP://two");

  GroupRecord g;
  // The second argument chooses between the index and the plain record number, the third between
  // message and file groups. Without the index group 2 is simply record 2, so this works before
  // mgroups.rdx exists.
  EXPECT_TRUE(GetGroupRecord(2, false, true, g));
  EXPECT_EQ(g.GroupName.get(), "Echo");
  EXPECT_EQ(GetGroupRecNo(2, true), 0);  // group lookups need their index
  dir_.write(sys("mgroups.rdx"), Words({1, 2}));
  EXPECT_EQ(GetGroupRecNo(2, true), 2);
  ShortString name;
  GetGroupName(1, true, name);
  EXPECT_EQ(name, "Local");
  GetGroupName(0, true, name);
  EXPECT_EQ(name, "");

  EXPECT_FALSE(GetGroupRecord(1, false, false, g));  // no fgroups.ra
  std::filesystem::remove(dir_.file(sys("messages.ra")));
  EXPECT_FALSE(GetMessageRecord(m, 1, false));
  EXPECT_EQ(m.AreaNum.get(), 0);
}

// The group functions return area numbers, not record numbers: group 3 is in record 2, which gives
// area 1. The values 42 and 43 differ so that a mix-up of the two current areas would show.
TEST_F(AreaLookupTest, GroupsAndAreaLists) {
  Exitinfo->UserInfo.MsgArea = 42;
  Exitinfo->UserInfo.FileArea = 43;
  EXPECT_EQ(FirstMsgAreaOfGroup(3), 1);
  EXPECT_EQ(FirstMsgAreaOfGroup(2), 5);
  EXPECT_EQ(FirstMsgAreaOfGroup(8), 9);  // area 9 belongs to every group
  EXPECT_EQ(FirstFileAreaOfGroup(5), 1);
  EXPECT_EQ(FirstFileAreaOfGroup(6), 43);  // none: the caller's current area
  uint16_t list[200];
  // A marker, so that the 0 expected here later proves that the slot was written.
  list[3] = 99;
  ListMsgAreaNumbers(list);
  EXPECT_EQ(list[0], 5);
  EXPECT_EQ(list[1], 1);
  EXPECT_EQ(list[2], 9);
  EXPECT_EQ(list[3], 0);
}

// Number 9 comes from the Address array, and akas.bbs counts on from 10. Number 11 is therefore
// its second record, and number 12 lies past its end and clears the net 633 left by the call
// before.
TEST_F(DataFilesTest, NetworkAddressesComeFromTheConfigurationThenAkasBbs) {
  RaConfig->Address[9].Zone = 2;
  RaConfig->Address[9].Node = 77;
  AkaRecord extra;
  extra.Zone = 3;
  extra.Net = 633;
  dir_.write(sys("akas.bbs"), RecordBytes(AkaRecord{}) + RecordBytes(extra));
  InitDataFileNames();
  AkaRecord a;
  GetAkaAddress(9, a);
  EXPECT_EQ(a.Zone.get(), 2);
  EXPECT_EQ(a.Node.get(), 77);
  GetAkaAddress(11, a);
  EXPECT_EQ(a.Net.get(), 633);
  GetAkaAddress(12, a);
  EXPECT_EQ(RecordBytes(a), std::string(8, '\0'));
}

// At 12:00 records 1, 5 and 6 are still due today. 18:00 is later than 14:00, and record 5 wins
// over record 1 at the same time, so EventNumber, counted from 1, is 5 and the wait is 120
// minutes.
TEST_F(DataFilesTest, NextEventIsTheSoonestDueOneAndTheLaterOfEqualTimes) {
  const uint8_t monday = 1 << 1, notMonday = 0x7F & ~monday;
  ASSERT_EQ(GetDayOfWeek(), 1);
  std::vector<EventRecord> events(kEventCount);
  events[0] = Event(1, "14:00", 10, monday);
  events[1] = Event(1, "13:00", 11, monday, "12-21-26");  // already ran today
  events[2] = Event(0, "12:30", 12, monday);              // disabled
  events[3] = Event(1, "12:45", 13, notMonday);           // not today
  events[4] = Event(1, "14:00", 14, monday);              // same time as record 1: wins
  events[5] = Event(1, "18:00", 15, 0x7F, "12-20-26");
  dir_.write(sys("events.ra"), RecordBytes(events));
  InitDataFileNames();

  EventRecord e;
  GetNextEvent(e);
  EXPECT_EQ(e.ErrorLevel, 14);
  EXPECT_EQ(EventNumber, 5);
  EXPECT_EQ(MinutesToEvent, 120);

  std::filesystem::remove(dir_.file(sys("events.ra")));
  GetNextEvent(e);
  EXPECT_EQ(e.StartTime.get(), "none");
  EXPECT_EQ(MinutesToEvent, 10000);

  // MinutesToEvent is now the input and not the result: 12:00 plus 90 minutes gives 13:30. The 33
  // set beforehand shows that the error level is left alone.
  EventTimeGiven = true;  // -T: only the start time moves
  MinutesToEvent = 90;
  e.ErrorLevel = 33;
  GetNextEvent(e);
  EXPECT_EQ(e.StartTime.get(), "13:30");
  EXPECT_EQ(e.ErrorLevel, 33);
}

// Plays both ends of a call. LogOn fills in the user and runs PrepareExitinfo, which raises
// NoCalls from 9 to 10 and loads the totals and the time log. UserLoggedOn must be true when
// WriteCallStatistics runs, or nothing is written. Lastcalls and SysInfoOnDisk parse the files
// afresh, so they show what reached the disk.
class CallStatisticsTest : public DataFileTest {
 protected:
  void LogOn(const char* name) {
    Exitinfo->UserInfo.Name = name;
    Exitinfo->UserInfo.Handle = "Handle";
    Exitinfo->UserInfo.Location = "Town";
    Exitinfo->UserInfo.NoCalls = 9;
    Exitinfo->Speed = 11520;
    PrepareExitinfo(*Exitinfo);
    UserLoggedOn = true;
  }
  std::vector<LastcallRecord> Lastcalls() { return RecordsOf<LastcallRecord>(dir_.read(sys("lastcall.bbs"))); }
  SysInfoRecord SysInfoOnDisk() { return RecordsOf<SysInfoRecord>(dir_.read(sys("sysinfo.bbs"))).at(0); }
};

// Line tops out at 255, so node 300 is stored like node 255. Node 1000 also gets fixed texts in
// place of the two times. The clock moves 30 minutes after the logon, hence 12:30.
TEST_F(CallStatisticsTest, LastCallerLineAndTimesByNodeNumber) {
  const struct {
    int32_t node;
    uint8_t line;
    const char* on;
    const char* off;
  } cases[] = {{1, 1, "12:00", "12:30"}, {255, 255, "12:00", "12:30"}, {300, 255, "12:00", "12:30"},
               {1000, 255, "Kor", "WEB"}};
  LogOn("Caller");
  clock_->AdvanceSeconds(30 * 60);
  for (const auto& c : cases) {
    NodeNumber = c.node;
    WriteCallStatistics();
    TouchFile(LastcallFileName);  // the file is today's, so the next call appends
  }
  auto calls = Lastcalls();
  ASSERT_EQ(calls.size(), std::size(cases));
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].Line, cases[i].line);
    EXPECT_EQ(calls[i].CallLogOn.get(), cases[i].on);
    EXPECT_EQ(calls[i].CallLogOff.get(), cases[i].off);
  }
  EXPECT_EQ(calls[0].Name.get(), "Caller");
  EXPECT_EQ(calls[0].City.get(), "Town");
  EXPECT_EQ(calls[0].Baud.get(), 11520);
  EXPECT_EQ(calls[0].Times.get(), 10);
}

TEST_F(CallStatisticsTest, YesterdaysLastCallerListIsStartedAfresh) {
  LastcallRecord old;
  old.Name = "Yesterday";
  dir_.write(sys("lastcall.bbs"), RecordBytes(old));
  // Whether the list is started afresh depends on the file's own date, so the time stamp is moved
  // back and not a field of the record.
  std::filesystem::last_write_time(dir_.file(sys("lastcall.bbs")),
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  LogOn("Today");
  WriteCallStatistics();
  auto calls = Lastcalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Name.get(), "Today");
}

// A missing sysinfo.bbs starts the count at 1 and a readable one gets 1 added, 41 to 42. One too
// short to read keeps its bytes, and TotalCalls in memory is -1.
TEST_F(CallStatisticsTest, SystemTotalsAreCountedOnlyFromAFileThatWasRead) {
  // No sysinfo.bbs yet: the first call starts the count and makes the file.
  LogOn("First");
  WriteCallStatistics();
  EXPECT_EQ(SysInfoOnDisk().TotalCalls.get(), 1);
  EXPECT_EQ(SysInfoOnDisk().LastCaller.get(), "First");

  SysInfoRecord s;
  s.TotalCalls = 41;
  s.Res76.b[5] = 9;  // reserved bytes are zeroed before the write
  dir_.write(sys("sysinfo.bbs"), RecordBytes(s));
  InitExitinfoRecord(*Exitinfo);
  LogOn("Second");
  WriteCallStatistics();
  EXPECT_EQ(SysInfoOnDisk().TotalCalls.get(), 42);
  EXPECT_EQ(SysInfoOnDisk().Res76.b[5], 0);

  // A file that is there but cannot be read is left alone.
  const std::string broken = "\x07\x00\x00";
  dir_.write(sys("sysinfo.bbs"), broken);
  InitExitinfoRecord(*Exitinfo);
  LogOn("Third");
  EXPECT_FALSE(SysInfoWasRead);
  WriteCallStatistics();
  EXPECT_EQ(dir_.read(sys("sysinfo.bbs")), broken);
  EXPECT_EQ(Exitinfo->SysInfo.TotalCalls.get(), -1);

  // Without a logon nothing is written.
  dir_.write(sys("sysinfo.bbs"), RecordBytes(s));
  InitExitinfoRecord(*Exitinfo);
  // The totals are readable here, which leaves UserLoggedOn as the reason why the file keeps its
  // 41.
  ReadSysInfo(Exitinfo->SysInfo);
  UserLoggedOn = false;
  WriteCallStatistics();
  EXPECT_EQ(SysInfoOnDisk().TotalCalls.get(), 41);
}

// The logon reads 40, but the file holds 42 when the call ends. The totals are read again before
// the write, so the result is 43; adding to the 40 in memory would give 41 and lose two calls. The
// time log likewise adds this call's 5 minutes to the 7 on disk.
TEST_F(CallStatisticsTest, TotalsWrittenByOtherNodesDuringTheCallAreKept) {
  SysInfoRecord s;
  s.TotalCalls = 40;
  dir_.write(sys("sysinfo.bbs"), RecordBytes(s));
  LogOn("Late");
  // While this call ran, two calls on other nodes ended and counted.
  s.TotalCalls = 42;
  s.LastCaller = "Other";
  dir_.write(sys("sysinfo.bbs"), RecordBytes(s));
  TimeLogRecord t = RecordsOf<TimeLogRecord>(dir_.read("timelog.bbs")).at(0);
  t.BusyPerHour[12] = 7;
  dir_.write("timelog.bbs", RecordBytes(t));
  SessionMinutes = 5;
  WriteCallStatistics();
  EXPECT_EQ(SysInfoOnDisk().TotalCalls.get(), 43);
  EXPECT_EQ(SysInfoOnDisk().LastCaller.get(), "Late");
  EXPECT_EQ(Exitinfo->SysInfo.TotalCalls.get(), 43);
  EXPECT_EQ(RecordsOf<TimeLogRecord>(dir_.read("timelog.bbs")).at(0).BusyPerHour[12].get(), 12);
}

TEST_F(CallStatisticsTest, LogonBookkeepingAndTheTimeLog) {
  int hookCalls = 0;
  static int* counter;
  counter = &hookCalls;
  // A call with 0 minutes adds 1 and one with other minutes adds 100, so a total of 1 proves a
  // single call with 0.
  DataHooks.AdjustTimeLeft = [](int minutes, bool) { *counter += minutes == 0 ? 1 : 100; };
  Exitinfo->UserInfo.LastDate = "12-20-26";
  Exitinfo->UserInfo.Elapsed = 50;
  Exitinfo->UserInfo.TodayK = 900;
  // The highest value of a byte: counting on would wrap it to 0, so it stays, while LastDobCheck
  // goes from 3 to 4.
  Exitinfo->UserInfo.LastPwdChange = 255;
  Exitinfo->UserInfo.LastDobCheck = 3;
  LogOn("Timed");
  const UsersRecord& u = Exitinfo->UserInfo;
  EXPECT_EQ(u.NoCalls.get(), 10);
  EXPECT_EQ(u.Elapsed.get(), 0);
  EXPECT_EQ(u.TodayK.get(), 0);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(u.LastPwdChange, 255);
  EXPECT_EQ(u.LastDobCheck, 4);
  EXPECT_EQ(Exitinfo->LogonTime.get(), "12:00");
  EXPECT_EQ(Exitinfo->LogonDate.get(), "12-21-26");
  EXPECT_EQ(Exitinfo->StatusPage, 1);
  // timelog.bbs was found nowhere: made under its bare name, with today as
  // its start.
  auto tl = RecordsOf<TimeLogRecord>(dir_.read("timelog.bbs"));
  ASSERT_EQ(tl.size(), 1u);
  EXPECT_EQ(tl[0].StartDate.get(), "12-21-26");

  SessionMinutes = 25;
  WriteCallStatistics();
  tl = RecordsOf<TimeLogRecord>(dir_.read("timelog.bbs"));
  EXPECT_EQ(tl.at(0).BusyPerHour[12].get(), 25);

  // The same day again: the counters stay.
  Exitinfo->UserInfo.LastDate = "12-21-26";
  Exitinfo->UserInfo.Elapsed = 5;
  PrepareExitinfo(*Exitinfo);
  EXPECT_EQ(u.Elapsed.get(), 5);
  EXPECT_EQ(Exitinfo->TimeLog.BusyPerHour[12].get(), 25);
}

// Keys match in either case, and an enabled built-in protocol comes before the file. Z on an
// error-free line is therefore Zmodem; otherwise protocol.ra is searched and gives Outside Z. A
// key found in neither place gives an empty name.
TEST_F(DataFilesTest, ProtocolsBuiltInWhenEnabledElseFromProtocolRa) {
  RaConfig->ProtocolAvail[0] = 1;  // X
  RaConfig->ProtocolAvail[5] = 2;  // Z only when error-free
  ProtocolRecord ext;
  ext.ProtocolName = "Outside Z";
  ext.ProtocolKey = 'z';
  ProtocolRecord other;
  other.ProtocolName = "Hydra";
  other.ProtocolKey = 'H';
  dir_.write(sys("protocol.ra"), RecordBytes(other) + RecordBytes(ext));
  InitDataFileNames();
  const struct {
    char key;
    bool errorFree;
    const char* name;
  } cases[] = {{'x', false, "Xmodem"},    {'Z', false, "Outside Z"}, {'z', true, "Zmodem"},
               {'h', false, "Hydra"},     {'Y', false, ""}};
  for (const auto& c : cases) {
    Exitinfo->ErrorFree = c.errorFree;
    ProtocolRecord r;
    GetProtocolRecord(static_cast<uint8_t>(c.key), r);
    EXPECT_EQ(r.ProtocolName.get(), c.name) << c.key;
  }
  ProtocolRecord r;
  GetProtocolRecord('X', r);
  EXPECT_EQ(r.ProtocolKey, 'X');
}

// ReadLanguageRecord counts from 0 but DefaultLanguage counts from 1: reading 1 gives Deutsch, the
// second record, while a default of 1 means English, the first. Numbers 7 and -1 are out of range
// and lead to the default.
TEST_F(DataFilesTest, LanguageRecordFallsBackToTheDefaultLanguage) {
  LanguageRecord en, de;
  en.LanguageName = "English";
  en.LangMenuPath = "C:\\MENUS";
  de.LanguageName = "Deutsch";
  dir_.write(sys("language.ra"), RecordBytes(en) + RecordBytes(de));
  InitDataFileNames();
  RaConfig->DefaultLanguage = 1;
  ReadLanguageRecord(1);
  EXPECT_EQ(Language->LanguageName.get(), "Deutsch");
  ReadLanguageRecord(7);
  EXPECT_EQ(Language->LanguageName.get(), "English");
  EXPECT_EQ(Language->LangMenuPath.get(), "C:\\MENUS\\");
  RaConfig->DefaultLanguage = 0;  // not below record 0
  ReadLanguageRecord(-1);
  EXPECT_EQ(Language->LanguageName.get(), "English");
}

// Without wildcards the text must be part of a line, in any case: WITHOUT END is in the last one.
// With wildcards a line is a mask for the text, so *.EXE takes virus.exe. An empty text is not
// listed.
TEST_F(DataFilesTest, ControlListsMatchContainedTextOrMasks) {
  dir_.write(sys("trashcan.ctl"), "  Bad Word  \r\n*.EXE\r\nlast line without end");
  InitDataFileNames();
  const struct {
    const char* text;
    bool wildcards;
    bool listed;
  } cases[] = {
      {"bad word", false, true}, {" BAD ", false, true}, {"WITHOUT END", false, true},
      {"good", false, false},    {"", false, false},     {"virus.exe", true, true},
      {"readme.txt", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsListedInTextFile("TRASHCAN.CTL", c.text, c.wildcards), c.listed) << c.text;
  EXPECT_FALSE(IsListedInTextFile("missing.ctl", "x", false));
}

// The hook gets 53 for a missing source and 54 both for a target that cannot be made and for a
// copy onto itself. With the last argument false the copy still fails but shows nothing, hence
// three entries.
TEST_F(DataFilesTest, CopyReportsEachFailureAndNeverLeavesAPartialCopy) {
  static std::vector<int> shown;
  shown.clear();
  DataHooks.ShowFileError = [](int prompt) { shown.push_back(prompt); };
  dir_.write("src.txt", "fresh");
  dir_.write("dst.txt", "a much longer old file");
  EXPECT_TRUE(CopyFileWithPrompts("src.txt", "dst.txt", true, true));
  EXPECT_EQ(dir_.read("dst.txt"), "fresh");
  EXPECT_EQ(GetPackedFileDate("dst.txt"), GetPackedFileDate("src.txt"));

  EXPECT_FALSE(CopyFileWithPrompts("none.txt", "x.txt", false, true));
  EXPECT_FALSE(CopyFileWithPrompts("src.txt", "nodir/x.txt", false, true));
  EXPECT_FALSE(CopyFileWithPrompts("src.txt", "src.txt", false, true));
  EXPECT_EQ(dir_.read("src.txt"), "fresh");
  EXPECT_FALSE(CopyFileWithPrompts("none.txt", "x.txt", false, false));
  EXPECT_EQ(shown, (std::vector<int>{53, 54, 54}));
}

// False makes the semaphore and true removes it, provided this node made it. The first true
// therefore leaves the file alone; after false the node counts as its maker, and the second true
// deletes it.
TEST_F(DataFilesTest, BusySemaphoreAndUniqueDirectories) {
  NodeNumber = 12;
  // A node that made none (it was refused its line) leaves the one there.
  dir_.write(sys("rabusy.12"), "");
  SetBusySemaphore(true);
  EXPECT_TRUE(dir_.exists(sys("rabusy.12")));
  SetBusySemaphore(false);
  EXPECT_TRUE(dir_.exists(sys("rabusy.12")));
  SetBusySemaphore(true);
  EXPECT_FALSE(dir_.exists(sys("rabusy.12")));
  std::filesystem::create_directories(dir_.file("sem"));
  RaConfig->SemaphorePath = (dir_.path() + "/sem/").c_str();
  SetBusySemaphore(false);
  EXPECT_TRUE(dir_.exists("sem/rabusy.12"));

  clock_->Advance(3 * 3600 * 1000 + 4 * 60 * 1000 + 5 * 1000 + 670);  // 15:04:05.670
  ShortString made;
  // The name is the time to the hundredth with the given number as extension: 15:04:05.67 and 3
  // give 15040567.3. The clock does not move between the calls, so the second finds the name taken
  // and returns an empty one.
  CreateUniqueDir(dir_.path().c_str(), 3, made);
  EXPECT_EQ(made.str(), dir_.path() + "\\15040567.3");
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("15040567.3")));
  CreateUniqueDir(dir_.path().c_str(), 3, made);  // the same moment again
  EXPECT_EQ(made, "");
}

// The old text is longer than the new one, so bytes left over from a file that was not cut would
// fail the comparison.
TEST_F(DataFilesTest, MessageInformationForOutsideEditors) {
  dir_.write("msginf", "old contents that are longer than the new ones, surely");
  WriteMsgInf("Sysop", "All", "Hello", 123, "General", false);
  EXPECT_EQ(dir_.read("msginf"), "Sysop\r\nAll\r\nHello\r\n123\r\nGeneral\r\nNO\r\n");
  WriteMsgInf("A", "B", "C", 1, "D", true);
  EXPECT_EQ(dir_.read("msginf"), "A\r\nB\r\nC\r\n1\r\nD\r\nYES\r\n");
}

}  // namespace
}  // namespace korvix::test
