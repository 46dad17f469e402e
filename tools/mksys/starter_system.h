// The starter system: a complete, valid system directory made from the
// readable settings under data/system/ and the prompts under data/lang/.
// Each file of the system has its own writer below, so a later part of the
// system adds its files (menus, display files, areas) with one more writer
// and one more line in BuildStarterSystem.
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

  std::string error;  // what went wrong, for the sysop
};

// ---- Shared by the steps ----
// Notes Why as the error unless one is noted already; always false.
bool Fail(StarterSystem& sys, const std::string& why);
// The whole of a host file; false when it cannot be opened or read.
bool ReadHostFile(const std::string& host, std::string& data);
// Writes a host file anew with Data; false, with Error set, when it cannot
// be created or written.
bool WriteHostFile(StarterSystem& sys, const std::string& host, const std::string& data);

// Makes a host directory and the ones above it; false, with Error set, when
// one cannot be made or is a file.
bool MakeHostDirs(StarterSystem& sys, const std::string& host);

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

// Runs every step; stops at the first failure (Error says why).
bool BuildStarterSystem(StarterSystem& sys);

}  // namespace korvix::mksys
