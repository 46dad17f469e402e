// A small system for the data-file tests: a scratch directory that is the
// current directory, the global records allocated as start-up does, the
// system, message-base and semaphore paths below it, the log in it and a
// fake clock.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/datafiles.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/session_state.h"
#include "foundation/syslog.h"
#include "tests/support/current_dir.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace korvix::test {

// Copies the record's memory as it stands, so the result has exactly sizeof(R) bytes, padding and
// unused string space included.
template <typename R>
std::string RecordBytes(const R& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof(R));
}

// Joins the images with no header or separator; an empty vector gives an empty file. Without this
// overload a vector would match the one above and yield its own internals instead of its elements.
template <typename R>
std::string RecordBytes(const std::vector<R>& rs) {
  std::string s;
  for (const R& r : rs) s += RecordBytes(r);
  return s;
}

// The reverse of RecordBytes. Division drops a partial record at the end: 25 bytes of a 10-byte
// record give two.
template <typename R>
std::vector<R> RecordsOf(const std::string& bytes) {
  std::vector<R> out(bytes.size() / sizeof(R));
  if (!out.empty()) std::memcpy(static_cast<void*>(out.data()), bytes.data(), out.size() * sizeof(R));
  return out;
}

// A derived fixture that overrides SetUp or TearDown has to call these versions too, SetUp first
// and TearDown last, since its own steps build on the globals and directory prepared here.
class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cwd_.Enter(dir_.path()));
    const char* sys = getenv("KORVIX");
    // Copied before unsetenv, which may invalidate the pointer. The separate flag tells a variable
    // set to nothing from one not set.
    if (sys) oldKorvix_ = sys;
    hadKorvix_ = sys != nullptr;
    unsetenv("KORVIX");
    unsetenv("RA");
    std::filesystem::create_directories(dir_.file("sys"));
    std::filesystem::create_directories(dir_.file("msg"));

    ResetSessionGlobals();
    ResetSysLogSettings();
    ResetDataFileNames();
    DataHooks = DataFileHooks{};
    FatalFileErrorSeen = false;

    exitinfo_ = std::make_unique<ExitinfoRecord>();
    config_ = std::make_unique<ConfigRecord>();
    koconfig_ = std::make_unique<KoConfigRecord>();
    language_ = std::make_unique<LanguageRecord>();
    modem_ = std::make_unique<ModemRecord>();
    telnet_ = std::make_unique<TelnetRecord>();
    guest_ = std::make_unique<UsersRecord>();
    InitExitinfoRecord(*exitinfo_);
    ZeroRecord(*config_);
    ZeroRecord(*koconfig_);
    ZeroRecord(*language_);
    ZeroRecord(*modem_);
    ZeroRecord(*telnet_);
    ZeroRecord(*guest_);
    Exitinfo = exitinfo_.get();
    RaConfig = config_.get();
    KoConfig = koconfig_.get();
    Language = language_.get();
    Modem = modem_.get();
    Telnet = telnet_.get();
    SaveGuestRecord = guest_.get();

    RaConfig->SysPath = (dir_.path() + "/sys").c_str();
    RaConfig->MsgBasePath = (dir_.path() + "/msg").c_str();
    RaConfig->LogFileName = (dir_.path() + "/korvix.log").c_str();
    // Comes after the paths are filled in, because the table takes its names from SysPath.
    InitDataFileNames();
  }

  void TearDown() override {
    // The globals only borrow these records, which the fixture frees when it is destroyed, so no
    // pointer may outlive it.
    Exitinfo = nullptr;
    RaConfig = nullptr;
    KoConfig = nullptr;
    Language = nullptr;
    Modem = nullptr;
    Telnet = nullptr;
    SaveGuestRecord = nullptr;
    ResetSysLogSettings();
    ResetDataFileNames();
    ResetSessionGlobals();
    DataHooks = DataFileHooks{};
    EXPECT_TRUE(cwd_.Leave());
    // If KORVIX was not set beforehand, nothing is undone here; a test that sets it must unset it
    // itself.
    if (hadKorvix_) setenv("KORVIX", oldKorvix_.c_str(), 1);
  }

  // Relative to the scratch directory, as dir_.write expects: sys("modem.ra") is "sys/modem.ra".
  std::string sys(const std::string& name) const { return "sys/" + name; }
  std::string msg(const std::string& name) const { return "msg/" + name; }
  // A log that was never created reads as empty, so a test can compare the text without checking
  // for the file.
  std::string log() const { return dir_.exists("korvix.log") ? dir_.read("korvix.log") : std::string(); }

  ScopedFakeClock clock_{2026, 12, 21, 12, 0, 0};  // a Monday
  TempDir dir_;

 private:
  // Declared after dir_ and therefore destroyed before the directory it entered.
  CurrentDir cwd_;
  std::string oldKorvix_;
  bool hadKorvix_ = false;
  std::unique_ptr<ExitinfoRecord> exitinfo_;
  std::unique_ptr<ConfigRecord> config_;
  std::unique_ptr<KoConfigRecord> koconfig_;
  std::unique_ptr<LanguageRecord> language_;
  std::unique_ptr<ModemRecord> modem_;
  std::unique_ptr<TelnetRecord> telnet_;
  std::unique_ptr<UsersRecord> guest_;
};

}  // namespace korvix::test
