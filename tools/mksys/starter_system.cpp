/*
 * Builds a system directory from text listings and source files, or refreshes the source-made
 * files of an existing one. BuildStarterSystem runs a fixed table of steps over one StarterSystem:
 * the listings are loaded into its records, directories are made from the paths in those records,
 * and the records then go out as raw bytes. UpdateStarterSystem instead reads the settings back
 * from the existing system and runs the DataSources writers alone. Stored paths are DOS paths on
 * drive C:, and SystemHostPath maps them below sys.dir. A step returns false through Fail, which
 * ends the run and leaves the files written so far in place.
 */
#include "tools/mksys/starter_system.h"

#include <cstring>

#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/userfile.h"
#include "messaging/msgbase_open.h"
#include "platform/fs.h"
#include "tools/mksys/install_files.h"
#include "tools/mksys/install_doors.h"
#include "tools/mksys/install_menus.h"
#include "tools/mksys/install_nodelist.h"
#include "tools/mksys/install_questionnaires.h"
#include "tools/mksys/install_text.h"
#include "tools/mksys/record_text.h"

namespace korvix::mksys {

// The first reason is kept because the innermost call knows the cause best; a caller further out
// may call Fail again without hiding it. Returning false lets a step write "return Fail(...)".
bool Fail(StarterSystem& sys, const std::string& why) {
  if (sys.error.empty()) sys.error = why;
  return false;
}

// Sets no error itself, so the caller decides whether a missing file matters and how to word it.
// Data is cleared once the file is open, and after a failed read it may hold a part of the file.
bool ReadHostFile(const std::string& host, std::string& data) {
  int fd = -1;
  FsOpenOptions opt;
  opt.access = kFsRead;
  if (FsOpenHost(host, opt, fd) != 0) return false;
  data.clear();
  char buf[65536];
  int rc = 0;
  for (;;) {
    size_t got = 0;
    rc = FsRead(fd, buf, sizeof buf, got);
    data.append(buf, got);
    // A read that does not fill the buffer marks the end of the file. A file of exactly 65536
    // bytes therefore takes a second read, which returns 0 bytes.
    if (rc != 0 || got < sizeof buf) break;
  }
  FsClose(fd);
  return rc == 0;
}

// The directory of the target must exist already, which is why MakeSystemDirectories runs before
// the writers.
bool WriteHostFile(StarterSystem& sys, const std::string& host, const std::string& data) {
  std::string target;
  if (ResolveDosPath(host, target) != 0) return Fail(sys, "cannot create " + host);
  const std::string fresh = target + ".new";
  int fd = -1;
  FsOpenOptions opt;
  opt.access = kFsWrite;
  opt.create = FsCreate::CreateAlways;
  if (FsOpenHost(fresh, opt, fd) != 0) return Fail(sys, "cannot create " + fresh);
  size_t put = 0;
  int rc = FsWrite(fd, data.data(), data.size(), put);
  // FsClose stands first in the condition so that the descriptor is closed even when the write
  // failed. An error reported only at closing, or a short write, also discards the new file and
  // leaves the old one untouched.
  if (FsClose(fd) != 0 || rc != 0 || put != data.size()) {
    FsUnlink(fresh);
    return Fail(sys, "cannot write " + fresh);
  }
  if (FsRename(fresh, target, true) != 0) {
    FsUnlink(fresh);
    return Fail(sys, "cannot replace " + target);
  }
  // Noted only after the rename, so the list holds no file whose replacement failed. It is the
  // resolved spelling that is noted, not the one asked for.
  sys.written.push_back(target);
  return true;
}

// Stops at the first file that fails; files copied before it stay. An empty targetDir gets no
// slash, since "/" would turn a relative name into one at the root.
bool CopySourceFiles(StarterSystem& sys, const std::string& sourceDir, bool (*wanted)(const std::string& name),
                     std::string targetDir) {
  std::vector<FsDirEntry> entries;
  if (FsListDir(sourceDir, entries) != 0) return Fail(sys, "cannot list " + sourceDir);
  if (!targetDir.empty() && targetDir.back() != '/') targetDir += '/';
  for (const FsDirEntry& e : entries) {
    if (!e.info.isRegular || !wanted(e.name)) continue;
    std::string bytes;
    if (!ReadHostFile(sourceDir + "/" + e.name, bytes)) return Fail(sys, "cannot read " + sourceDir + "/" + e.name);
    if (!WriteHostFile(sys, targetDir + e.name, bytes)) return false;
  }
  return true;
}

namespace {

// The file formats are the memory images of the records, so R must be a plain fixed-layout record
// without pointers or strings that own memory.
template <typename R>
std::string Bytes(const R& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof(R));
}

// Overload for a list: the records follow each other with no header or count, and an empty list
// gives an empty file. Without it the bytes of the vector object itself would be written.
template <typename R>
std::string Bytes(const std::vector<R>& rs) {
  std::string s;
  for (const R& r : rs) s += Bytes(r);
  return s;
}

// Reads data/system/<file>.txt into records of type R (fields not listed
// stay zero).  At least one record must be there.
template <typename R>
bool LoadListing(StarterSystem& sys, const char* file, const char* type, std::vector<R>& out) {
  std::string path = sys.dataDir + "/system/" + file + ".txt";
  std::string text, error;
  if (!ReadHostFile(path, text)) return Fail(sys, "cannot read " + path);
  std::vector<recdump::FieldValues> records;
  if (!recdump::ParseListing(text, records, error)) return Fail(sys, path + ": " + error);
  if (records.empty()) return Fail(sys, path + ": no record");
  // Type must name a record type that recdump knows and whose layout is that of R, because load
  // writes straight into the bytes of the record.
  const recdump::RecordType* t = recdump::FindRecordType(type);
  out.assign(records.size(), R{});
  for (size_t i = 0; i < records.size(); ++i) {
    ZeroRecord(out[i]);
    // The record number in the message is the index i, so the first record of the listing is
    // reported as record 0.
    if (!t->load(records[i], true, reinterpret_cast<uint8_t*>(&out[i]), error))
      return Fail(sys, path + ", record " + std::to_string(i) + ": " + error);
  }
  return true;
}

// For files that consist of one record: a second record in the listing is an error rather than
// being ignored.
template <typename R>
bool LoadSingle(StarterSystem& sys, const char* file, const char* type, R& out) {
  std::vector<R> recs;
  if (!LoadListing(sys, file, type, recs)) return false;
  if (recs.size() != 1) return Fail(sys, std::string(file) + ".txt must hold one record");
  out = recs[0];
  return true;
}

}  // namespace

bool MakeHostDirs(StarterSystem& sys, const std::string& host) {
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Each round cuts the path at the next slash, so parents are made before children:
    // "/srv/ra/msgs" gives "/srv", "/srv/ra" and then the whole path. Searching from pos + 1 skips
    // a leading slash, and when no slash is left, npos makes substr return the full path and ends
    // the loop.
    pos = host.find('/', pos + 1);
    std::string part = host.substr(0, pos);
    if (part.empty()) continue;
    FsFileInfo info;
    if (FsStat(part, info) == 0) {
      if (!info.isDir) return Fail(sys, part + " exists and is not a directory");
      continue;
    }
    if (FsMkdir(part) != 0) return Fail(sys, "cannot create the directory " + part);
  }
  return true;
}

namespace {

// The directory part of a stored file path ("C:\a\b.log" -> "C:\a\").
ShortString DosDirOf(const ShortString& path) { return GetDirPart(path); }

}  // namespace

// With sys.dir "/srv/bbs", "C:\ra\menu\" becomes "/srv/bbs/ra/menu/". A trailing separator is
// kept, so callers that append a file name pass the path through EnsureBackslash first.
bool SystemHostPath(StarterSystem& sys, const ShortString& dosPath, std::string& host) {
  std::string p = dosPath.str();
  if (p.size() < 3 || (p[0] != 'C' && p[0] != 'c') || p[1] != ':' || (p[2] != '\\' && p[2] != '/'))
    return Fail(sys, "the path \"" + p + "\" is not on drive C: (the system directory)");
  std::string rest;
  for (size_t i = 3; i < p.size(); ++i) rest += p[i] == '\\' ? '/' : p[i];
  // Compares whole path components, so "a/../b" is refused while a name such as "a..b" passes.
  // This runs after the backslashes were turned into slashes, so one separator is enough to look
  // for.
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    if (rest.compare(start, end - start, "..") == 0)
      return Fail(sys, "the path \"" + p + "\" leaves the system directory");
    start = end + 1;
  }
  host = sys.dir + "/" + rest;
  return true;
}

bool LoadStarterSettings(StarterSystem& sys) {
  if (!LoadSingle(sys, "config.ra", "config", sys.config) || !LoadSingle(sys, "config.kor", "koconfig", sys.koconfig) ||
      !LoadSingle(sys, "modem.ra", "modem", sys.modem) || !LoadSingle(sys, "telnet.kor", "telnet", sys.telnet) ||
      !LoadListing(sys, "limits.ra", "limits", sys.limits) ||
      !LoadListing(sys, "language.ra", "language", sys.languages))
    return false;
  // Equal levels are refused as well: 10, 20, 20 fails at the third record.
  for (size_t i = 1; i < sys.limits.size(); ++i)
    if (sys.limits[i].Security <= sys.limits[i - 1].Security)
      return Fail(sys, "limits.ra.txt: the security levels must ascend");
  // DefaultLanguage counts from 1, so with three language records 1 to 3 are valid and 0 is not.
  if (sys.config.DefaultLanguage < 1 || sys.config.DefaultLanguage > sys.languages.size())
    return Fail(sys, "config.ra.txt: DefaultLanguage names no record of language.ra.txt");
  // The caller's name replaces the one in the listing. It must be set before WriteConfigRa stores
  // the record, and WriteUserFiles gives the sysop's user record the same name.
  sys.config.SysopName = sys.sysopName;
  return true;
}

// The paths may repeat or lie inside each other, since MakeHostDirs accepts a directory that is
// already there. File paths are reduced to their directory part first.
bool MakeSystemDirectories(StarterSystem& sys) {
  const ConfigRecord& c = sys.config;
  std::vector<ShortString> dirs = {c.SysPath,       c.MenuPath,     c.TextPath,      c.AttachPath,
                                   c.NodelistPath,  c.MsgBasePath,  c.FileBasePath,  c.SemaphorePath,
                                   c.CdromTempPath, c.ConfigPath5754, DosDirOf(c.LogFileName),
                                   DosDirOf(sys.telnet.NodeDirTemplate)};
  for (const auto& l : sys.languages) {
    dirs.push_back(DosDirOf(l.LanguageFile));
    dirs.push_back(l.LangMenuPath);
    dirs.push_back(l.LangTextPath);
    dirs.push_back(l.LangQuestPath);
  }
  // Other paths may be empty and are skipped below, but later steps write into SysPath and
  // MsgBasePath. The check comes before the loop so that no directory is made from an incomplete
  // configuration.
  if (c.SysPath.empty() || c.MsgBasePath.empty() || c.LogFileName.empty())
    return Fail(sys, "config.ra.txt must name SysPath, MsgBasePath and LogFileName");
  for (const ShortString& d : dirs) {
    if (d.empty()) continue;
    std::string host;
    if (!SystemHostPath(sys, d, host) || !MakeHostDirs(sys, host)) return false;
  }
  return true;
}

// ---- One writer per file ----

namespace {
// EnsureBackslash makes the host path end in a slash, so the name can be appended directly whether
// or not the stored SysPath ends in a separator.
bool WriteInSysPath(StarterSystem& sys, const char* name, const std::string& data) {
  std::string dir;
  if (!SystemHostPath(sys, EnsureBackslash(sys.config.SysPath.get()), dir)) return false;
  return WriteHostFile(sys, dir + name, data);
}
}  // namespace

bool WriteConfigRa(StarterSystem& sys) { return WriteHostFile(sys, sys.dir + "/config.ra", Bytes(sys.config)); }

bool WriteConfigKor(StarterSystem& sys) { return WriteHostFile(sys, sys.dir + "/config.kor", Bytes(sys.koconfig)); }

bool WriteModemRa(StarterSystem& sys) { return WriteInSysPath(sys, "modem.ra", Bytes(sys.modem)); }

bool WriteTelnetKor(StarterSystem& sys) { return WriteInSysPath(sys, "telnet.kor", Bytes(sys.telnet)); }

bool WriteLimitsRa(StarterSystem& sys) { return WriteInSysPath(sys, "limits.ra", Bytes(sys.limits)); }

bool WriteLanguageRa(StarterSystem& sys) { return WriteInSysPath(sys, "language.ra", Bytes(sys.languages)); }

bool WriteLanguageFiles(StarterSystem& sys) {
  for (const auto& l : sys.languages) {
    if (l.LanguageFile.empty()) continue;
    // C:\english.ral is compiled from data/lang/english.txt.
    ShortString ral = LoCaseStr(GetNamePart(l.LanguageFile.get()));
    std::string source = sys.dataDir + "/lang/" + StripExtension(ral).str() + ".txt";
    std::string text, compiled, error, host;
    FsFileInfo info;
    // Only an update tolerates a missing source, for a language the system has added itself. In a
    // new system the same case fails at the read below, and a source that exists but does not
    // compile is an error in both.
    if (sys.update && FsStat(source, info) != 0) {
      sys.notes.push_back(l.LanguageFile.get().str() + " kept: no " + source);
      continue;
    }
    if (!ReadHostFile(source, text)) return Fail(sys, "cannot read " + source);
    if (!CompileRalSource(text, compiled, error)) return Fail(sys, source + ": " + error);
    if (!SystemHostPath(sys, l.LanguageFile.get(), host) || !WriteHostFile(sys, host, compiled)) return false;
  }
  return true;
}

bool WriteEventsRa(StarterSystem& sys) {
  // Twenty events, none enabled.
  return WriteInSysPath(sys, "events.ra", std::string(kEventCount * sizeof(EventRecord), '\0'));
}

bool WriteSysInfoBbs(StarterSystem& sys) {
  SysInfoRecord s;
  // The whole record goes to disk as bytes, so it is cleared first.
  ZeroRecord(s);
  return WriteInSysPath(sys, "sysinfo.bbs", Bytes(s));
}

bool WriteTimeLogBbs(StarterSystem& sys) {
  // Empty: the first logon starts the log with its date.  It must exist so
  // that every node finds it in the system directory.
  return WriteInSysPath(sys, "timelog.bbs", "");
}

namespace {
// An .rdx index: word n-1 is the record number (from 1) of number n.
template <typename R, typename NumberOf>
std::string RdxOf(const std::vector<R>& recs, NumberOf numberOf) {
  // Areas numbered 3 and 1, in that order, give the words 2, 0, 1: number 1 is record 2, number 2
  // does not exist, and number 3 is record 1. If a number occurs twice, the later record wins.
  std::vector<LE16> words;
  for (size_t i = 0; i < recs.size(); ++i) {
    uint16_t n = numberOf(recs[i]);
    // Number 0 marks an unused record. It gets no word, and n - 1 would be out of range for it,
    // but it still counts as a position for the records after it.
    if (n == 0) continue;
    if (words.size() < n) words.resize(n);
    words[n - 1] = static_cast<uint16_t>(i + 1);
  }
  return Bytes(words);
}

// The base of every message area, made empty.
bool CreateMessageBases(StarterSystem& sys, const std::vector<MessageRecord>& areas) {
  for (const MessageRecord& a : areas) {
    if (a.AreaNum.get() == 0) continue;
    std::string host;
    ShortString id;
    // The area id carries the host path: "J" and the base path for a JAM area, or "H", the board
    // in three digits and the shared message-base directory, so board 7 begins with "H007".
    if (ReadBit(a.AreaAttr, kMsgAttrJam)) {
      if (!SystemHostPath(sys, a.JamBase.get(), host)) return false;
      id = "J" + host;
    } else {
      if (!SystemHostPath(sys, EnsureBackslash(sys.config.MsgBasePath.get()), host)) return false;
      id = "H" + ZeroPadNum(a.AreaNum, 3).str() + host;
    }
    MsgBasePtr base;
    if (id.size() > 128 || !OpenOrCreateMsgBase(base, id))
      return Fail(sys, "cannot create the message base of area " + std::to_string(a.AreaNum.get()) + " in " + host);
    CloseMsgBase(base);
  }
  return true;
}
}  // namespace

// Both listings are loaded before anything is written, so a mistake in either leaves no half-made
// set of lists. Each index is computed from the same vector as its list and must be rewritten
// whenever the order of the records changes.
bool WriteAreaLists(StarterSystem& sys) {
  std::vector<MessageRecord> areas;
  std::vector<GroupRecord> groups;
  if (!LoadListing(sys, "messages.ra", "messages", areas) || !LoadListing(sys, "mgroups.ra", "groups", groups))
    return false;
  if (!WriteInSysPath(sys, "messages.ra", Bytes(areas)) ||
      !WriteInSysPath(sys, "messages.rdx", RdxOf(areas, [](const MessageRecord& r) { return r.AreaNum.get(); })) ||
      !WriteInSysPath(sys, "mgroups.ra", Bytes(groups)) ||
      !WriteInSysPath(sys, "mgroups.rdx", RdxOf(groups, [](const GroupRecord& r) { return r.GroupNum.get(); })))
    return false;
  // These lists start with no records, but the files themselves exist.
  for (const char* name : {"files.ra", "files.kor", "fgroups.ra", "akas.bbs", "protocol.ra"})
    if (!WriteInSysPath(sys, name, "")) return false;
  return CreateMessageBases(sys, areas);
}

bool WriteUserFiles(StarterSystem& sys) {
  // The user-file routines work on the host path of the message-base
  // directory; the stored configuration keeps its DOS form.
  std::string msgbase;
  if (!SystemHostPath(sys, EnsureBackslash(sys.config.MsgBasePath.get()), msgbase)) return false;
  ConfigRecord work = sys.config;
  work.MsgBasePath = msgbase.c_str();
  // Reading the path back shows whether the fixed-length field cut it off; a shortened path would
  // put the user file in another directory.
  if (work.MsgBasePath.get().str() != msgbase) return Fail(sys, "the message-base path is too long");
  ExitinfoRecord x;
  InitExitinfoRecord(x);
  // AppendUser takes no arguments here, so the configuration and session are handed over through
  // these globals. They point at locals and must be cleared before this function returns; a new
  // early return below has to do the same.
  RaConfig = &work;
  Exitinfo = &x;

  UsersRecord& u = x.UserInfo;
  // Comes before the assignments below so that they override the defaults of a new user.
  InitNewUser(u);
  // Nothing that depends on the day it was made: the sysop has not called.
  u.LastTime = "";
  u.LastDate = "";
  u.FirstDate = "";
  u.Name = sys.sysopName;
  u.Security = 255;
  for (size_t i = 0; i < 4; ++i) u.Flags[i] = 0xFF;
  u.Attribute = 0;
  SetBit(u.Attribute, kUserAttrClearScreen);
  SetBit(u.Attribute, kUserAttrPagePause);
  SetBit(u.Attribute, kUserAttrAnsi);
  SetBit(u.Attribute, kUserAttrNoKill);
  SetBit(u.Attribute, kUserAttrXferPriority);
  SetBit(u.Attribute, kUserAttrFsEditor);
  u.Attribute2 = 0;
  SetBit(u.Attribute2, kUserAttr2Hotkeys);
  SetBit(u.Attribute2, kUserAttr2PagePriority);
  u.ScreenLength = 24;
  u.Comment = "System operator";
  SetUserPassword(u, sys.sysopPassword);
  int32_t recNo = AppendUser();

  RaConfig = nullptr;
  Exitinfo = nullptr;
  // The sysop must become record 0, the first one; any other result counts as a failure.
  if (recNo != 0 || FatalFileErrorSeen) return Fail(sys, "cannot write the user file in " + msgbase);
  return true;
}

// The table serves both a new system and an update, so a writer listed here must be able to run
// again over its own earlier output. In an update it can rely only on the configuration and
// languages, as the other settings are not loaded.
const std::vector<DataSource>& DataSources() {
  static const std::vector<DataSource> kSources = {
      {"language files", WriteLanguageFiles},
      {"display texts", WriteDisplayFiles},
      {"menus", WriteMenuFiles},
      {"questionnaires", WriteQuestionnaires},
      {"control files", WriteControlFiles},
      {"doors", WriteDoorPrograms},
      {"nodelist", WriteNodelist},
  };
  return kSources;
}

namespace {
bool WriteDataSources(StarterSystem& sys) {
  for (const DataSource& d : DataSources())
    if (!d.write(sys)) return false;
  return true;
}
}  // namespace

bool BuildStarterSystem(StarterSystem& sys) {
  using Step = bool (*)(StarterSystem&);
  // The order matters: settings come first, then the directories, then the files that need both.
  static const Step kSteps[] = {
      LoadStarterSettings, MakeSystemDirectories, WriteConfigRa,   WriteConfigKor,
      WriteModemRa,        WriteTelnetKor,        WriteLimitsRa,   WriteLanguageRa,
      WriteEventsRa,       WriteSysInfoBbs,       WriteTimeLogBbs, WriteAreaLists,
      WriteUserFiles,       WriteFileAreas,
  };
  for (Step step : kSteps)
    if (!step(sys)) return false;
  return WriteDataSources(sys);
}

bool LoadSystemSettings(StarterSystem& sys) {
  const std::string configPath = sys.dir + "/config.ra";
  std::string config, languages, sysDir;
  if (!ReadHostFile(configPath, config)) return Fail(sys, "cannot read " + configPath);
  // The bytes are copied straight over the record, so only an exact size is accepted; a shorter or
  // longer file has another layout.
  if (config.size() != sizeof(ConfigRecord))
    return Fail(sys, configPath + " is " + std::to_string(config.size()) + " bytes, not the " +
                         std::to_string(sizeof(ConfigRecord)) + " of a config.ra");
  std::memcpy(&sys.config, config.data(), sizeof(ConfigRecord));
  // The location of language.ra depends on the SysPath just read, so config.ra has to be loaded
  // first.
  if (!SystemHostPath(sys, EnsureBackslash(sys.config.SysPath.get()), sysDir)) return false;
  const std::string languagePath = sysDir + "language.ra";
  if (!ReadHostFile(languagePath, languages)) return Fail(sys, "cannot read " + languagePath);
  if (languages.size() % sizeof(LanguageRecord) != 0)
    return Fail(sys, languagePath + " does not hold whole language records");
  sys.languages.assign(languages.size() / sizeof(LanguageRecord), LanguageRecord{});
  std::memcpy(sys.languages.data(), languages.data(), languages.size());
  return true;
}

bool UpdateStarterSystem(StarterSystem& sys) {
  // Set before the writers run because they consult it. If the settings cannot be loaded, the &&
  // keeps any file from being rewritten.
  sys.update = true;
  return LoadSystemSettings(sys) && WriteDataSources(sys);
}

}  // namespace korvix::mksys
