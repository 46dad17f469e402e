// The starter system: a complete, valid system directory made from the
// readable settings under data/system/ and the sources of the rest of
// data/.  Each file of the system has its own writer below, so a later part
// of the system adds its files with one more writer: one more line in
// BuildStarterSystem for records a new system starts with, or one more
// entry of DataSources() for files that are made from sources under data/
// and that an update rebuilds in an existing system.
#pragma once

#include <string>
#include <vector>

#include "foundation/config.h"
#include "foundation/datafile_records.h"
#include "foundation/shortstring.h"

namespace korvix::mksys {

struct StarterSystem {
  // Given by the caller.
  std::string dir;      // host path of the system directory
  std::string dataDir;  // host path of the data/ sources
  ShortString sysopName;
  ShortString sysopPassword;

  // Loaded from data/system/.
  ConfigRecord config;
  KoConfigRecord koconfig;
  ModemRecord modem;
  TelnetRecord telnet;
  std::vector<LimitsRecord> limits;
  std::vector<LanguageRecord> languages;

  // An existing system is being brought up to date with data/ (--update):
  // the settings are the system's own, and a source a language of the
  // system has none of is left as it is.
  bool update = false;

  std::string error;                // what went wrong, for the sysop
  std::vector<std::string> written; // host paths of the files written, in order
  std::vector<std::string> notes;   // what an update left as it was, and why
};

// ---- Shared by the steps ----
// Notes Why as the error unless one is noted already; always false.
bool Fail(StarterSystem& sys, const std::string& why);
// The whole of a host file; false when it cannot be opened or read.
bool ReadHostFile(const std::string& host, std::string& data);
// Writes a host file anew with Data: into a new file beside it that then
// replaces it at once, so a node never reads it half written, under the
// spelling of a file of that name in another case when there is one.  False,
// with Error set, when it cannot be created or written.
bool WriteHostFile(StarterSystem& sys, const std::string& host, const std::string& data);

// Makes a host directory and the ones above it; false, with Error set, when
// one cannot be made or is a file.
bool MakeHostDirs(StarterSystem& sys, const std::string& host);
// Writes each regular file of SourceDir whose name Wanted accepts into
// TargetDir (a host directory) under its own name.
bool CopySourceFiles(StarterSystem& sys, const std::string& sourceDir, bool (*wanted)(const std::string& name),
                     std::string targetDir);

// The host path of a stored path on drive C: (the system directory).
// False, with Error set, for a path elsewhere or one that climbs out.
bool SystemHostPath(StarterSystem& sys, const ShortString& dosPath, std::string& host);

// ---- The steps, in the order BuildStarterSystem runs them ----
bool LoadStarterSettings(StarterSystem& sys);
bool MakeSystemDirectories(StarterSystem& sys);
bool WriteConfigRa(StarterSystem& sys);
bool WriteConfigKor(StarterSystem& sys);
bool WriteModemRa(StarterSystem& sys);
bool WriteTelnetKor(StarterSystem& sys);
bool WriteLimitsRa(StarterSystem& sys);
bool WriteLanguageRa(StarterSystem& sys);
bool WriteLanguageFiles(StarterSystem& sys);  // one .ral per language record
bool WriteEventsRa(StarterSystem& sys);
bool WriteSysInfoBbs(StarterSystem& sys);
bool WriteTimeLogBbs(StarterSystem& sys);
bool WriteAreaLists(StarterSystem& sys);      // empty until areas are defined
bool WriteUserFiles(StarterSystem& sys);      // users.bbs with the sysop, its index and last-read file

// ---- Files made from the sources under data/ ----
struct DataSource {
  const char* what;  // for the sysop: "menus"
  bool (*write)(StarterSystem&);
};
// Every kind, in the order they are written: the language files
// (data/lang/), display texts (data/text/), menus (data/menus/),
// questionnaires (data/qa/), control files (data/ctl/) and doors
// (data/doors/).
const std::vector<DataSource>& DataSources();

// Runs every step and writes every data source; stops at the first failure
// (Error says why).
bool BuildStarterSystem(StarterSystem& sys);

// For an existing system in Dir: reads its config.ra and language.ra.
bool LoadSystemSettings(StarterSystem& sys);
// Rewrites every data source of an existing system from data/, with the
// system's own settings (update set); users, logs, bases and every other
// file stay as they are.
bool UpdateStarterSystem(StarterSystem& sys);

}  // namespace korvix::mksys
