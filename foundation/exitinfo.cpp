#include "foundation/exitinfo.h"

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

}  // namespace korvix
