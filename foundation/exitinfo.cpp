#include "foundation/exitinfo.h"

#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/fileobj.h"
#include "platform/fs.h"

namespace korvix {

ExitinfoRecord* Exitinfo = nullptr;
UsersRecord* SaveGuestRecord = nullptr;
ConfigRecord* RaConfig = nullptr;
KoConfigRecord* KoConfig = nullptr;
LanguageRecord* Language = nullptr;
ModemRecord* Modem = nullptr;
TelnetRecord* Telnet = nullptr;
LimitsRecord* LimitsInfo = nullptr;
UseronRecord* Useron = nullptr;
MessageRecord* CurMessageRecord = nullptr;
FilesRecord* CurFilesRecord = nullptr;
EmsiUserRecord* Emsi_User = nullptr;

bool SysInfoWasRead = false;

void InitExitinfoRecord(ExitinfoRecord& rec) {
  ZeroRecord(rec);
  rec.UserInfo.ScreenLength = 24;
  rec.SysInfo.TotalCalls = -1;
  rec.UserRecNo = -1;
  rec.MinutesLeft = 0;
  SysInfoWasRead = false;
}

ShortString TopMenuName(const ExitinfoRecord& rec) {
  int depth = rec.MenuDepth == 0 ? 1 : rec.MenuDepth;
  if (depth > 50) depth = 50;
  return rec.MenuStack[depth - 1].get();
}

ShortString ExitinfoFileName() {
  // Each node of a multi-line system runs in its own directory; a
  // single-line system keeps the file with the data files.
  if (RaConfig && RaConfig->MultiLine) return "exitinfo.bbs";
  return EnsureBackslash(RaConfig ? RaConfig->SysPath.get() : ShortString()) + "exitinfo.bbs";
}

void WriteExitinfo() {
  if (Exitinfo == nullptr) return;
  ShortString t;
  GetTimeStr(false, false, t);
  Exitinfo->ExitTime = t;
  tFileObj* f = nullptr;
  // The record carries the caller's password check value: the owner's only.
  if (OpenFileObj(f, ExitinfoFileName(), sizeof(ExitinfoRecord), kModeWriteDenyNone | fmOwnerOnly, true, true) ==
      0) {
    SeekFileObj(f, 0);
    WriteFileObj(f, Exitinfo, 1);
    // The file is exactly one record, whatever it held before.
    FsTruncate(f->Handle, sizeof(ExitinfoRecord));
  }
  CloseFileObj(f);
}

bool ReadExitinfo(ExitinfoRecord& rec) {
  bool ok = false;
  tFileObj* f = nullptr;
  if (OpenFileObj(f, ExitinfoFileName(), sizeof(ExitinfoRecord), kModeReadDenyNone, true, true) == 0 &&
      f->FileSize() > 0) {
    SeekFileObj(f, 0);
    ok = ReadFileObj(f, &rec, 1) == 0;
  }
  CloseFileObj(f);
  return ok;
}

}  // namespace korvix
