#include "foundation/config.h"

#include "foundation/datafiles.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/syslog.h"

namespace korvix {

ShortString KoConfigRecord::MonitorPassword() const {
  size_t n = MonitorPasswordLen;
  if (n > kMonitorPasswordRoom) n = kMonitorPasswordRoom;
  return ShortString(Res255.b, n);
}

void KoConfigRecord::SetMonitorPassword(const ShortString& pw) {
  MonitorPasswordLen = static_cast<uint8_t>(pw.size());
  std::memcpy(Res255.b, pw.data(), pw.size());
}

namespace {

// Reads up to Size bytes of a one-record settings file into Rec.  Opening is
// fatal when it fails (the wrapper ends the program); a short file leaves
// the rest of the record as it was (zero after start-up).
void ReadSettingsFile(const ShortString& name, void* rec, uint16_t size) {
  if (rec == nullptr) return;
  tFileObj* f = nullptr;
  if (OpenFileObj(f, name, 1, kModeReadDenyWrite, false, true) == 0) {
    // Read only what the file holds: a read past its end would be retried.
    int32_t have = f->FileSize();
    if (have > 0) ReadFileObj(f, rec, static_cast<uint16_t>(have < size ? have : size));
  }
  CloseFileObj(f);
}

}  // namespace

void ApplyLogSettings() {
  if (RaConfig == nullptr) return;
  SetSysLogFileName(RaConfig->LogFileName.get());
  SetSysLogStyle(RaConfig->LogStyle);
}

ShortString ConfigFilesDir() {
  ShortString dir;
  if (!FileExist("config.ra")) {
    GetSystemDir(dir);
    dir = EnsureBackslash(dir);
  }
  return dir;
}

void ReadConfigFiles() {
  const ShortString dir = ConfigFilesDir();
  ReadSettingsFile(dir + "config.ra", RaConfig, sizeof(ConfigRecord));
  ReadSettingsFile(dir + "config.kor", KoConfig, sizeof(KoConfigRecord));
  ApplyLogSettings();
}

void ReadModemConfig() { ReadSettingsFile(ModemFileName, Modem, sizeof(ModemRecord)); }

void ReadTelnetConfig() { ReadSettingsFile(TelnetFileName, Telnet, sizeof(TelnetRecord)); }

}  // namespace korvix
