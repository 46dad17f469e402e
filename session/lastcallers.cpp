/*
 * Prints the records of lastcall.bbs and users.bbs as column tables, built from colour and column
 * macros. ShowLastCallers first offers the work to the LASTCALL script, whose hook steps through a
 * copy of the records, and draws its own table only when that script did not run. Both lists use
 * the same tests for the sysop's name. Macros and prompts go out through Sys and SysLn, while text
 * taken from a record goes through Lit.
 */
#include "session/lastcallers.h"

#include "foundation/colorcodes.h"
#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/userfile.h"
#include "session/caller_output.h"
#include "session/screen_script.h"
#include "terminal/config_texts.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"

namespace korvix {

namespace {

// Case and surrounding blanks do not count. Without a loaded configuration no name is the sysop's.
bool IsSysopName(const ShortString& name) {
  return RaConfig && UpCaseStr(TrimBlanks(name)) == UpCaseStr(TrimBlanks(RaConfig->SysopName.get()));
}

bool SysopHidden() { return RaConfig && RaConfig->HideSysop.get(); }

// Reads up to the first failing read, which is also how the end of the file shows. A file that
// cannot be opened gives an empty list, not an error.
std::vector<LastcallRecord> ReadLastCallers() {
  std::vector<LastcallRecord> recs;
  tFileObj* f = nullptr;
  if (OpenFileObj(f, LastcallFileName, sizeof(LastcallRecord), kModeReadDenyNone, false, false) == 0) {
    LastcallRecord r;
    while (ReadFileObj(f, &r, 1) == 0) recs.push_back(r);
  }
  CloseFileObj(f);
  return recs;
}

}  // namespace

bool LastCallerShown(const LastcallRecord& rec) {
  if (rec.Name.empty() || ReadBit(rec.LastcallAttr, 0)) return false;
  return !(SysopHidden() && IsSysopName(rec.Name.get()));
}

void LastCallRecordInfo(const std::vector<LastcallRecord>& recs, int32_t recordNo, std::vector<ShortString>& v,
                        int first, bool down) {
  // The result counts from 1, so 5 means recs[4]; 0 means there is no record to show, and no field
  // is filled in here.
  const int32_t i = StepToShownRecord(recs, recordNo, LastCallerShown, v, first, down);
  if (i == 0) return;
  const LastcallRecord& r = recs[static_cast<size_t>(i - 1)];
  // The caller must supply a vector that reaches index first + 7.
  v[static_cast<size_t>(first)] = r.Name.get();
  v[static_cast<size_t>(first + 1)] = r.Handle.get();
  v[static_cast<size_t>(first + 2)] = NumToStr(r.Line);
  v[static_cast<size_t>(first + 3)] = NumToStr(r.Baud.get());
  v[static_cast<size_t>(first + 4)] = r.City.get();
  v[static_cast<size_t>(first + 5)] = NumToStr(r.Times.get());
  v[static_cast<size_t>(first + 6)] = r.CallLogOn.get();
  v[static_cast<size_t>(first + 7)] = r.CallLogOff.get();
}

bool RunLastCallersScript() {
  // Returning false here makes ShowLastCallers fall back to its own table.
  if (!ScreenScripts.RunScreenScript) return false;
  if (!FileExist(LastcallFileName)) return false;
  std::vector<LastcallRecord> recs = ReadLastCallers();
  int count = 0;
  for (const auto& r : recs) count += LastCallerShown(r) ? 1 : 0;
  std::vector<ShortString> vars(2);
  // The script gets the number of visible records: five records with two hidden give "3". Element
  // 0 stays empty.
  vars[1] = NumToStr(count);
  // The hook holds its own copy of the records, so numbering and count stay in step even if
  // another node adds a caller meanwhile.
  ScreenRecordHook hook = [recs](int32_t recordNo, std::vector<ShortString>& v, int first, bool down) {
    LastCallRecordInfo(recs, recordNo, v, first, down);
  };
  ShortString result;
  return ScreenScripts.RunScreenScript("LASTCALL /N", vars, hook, result);
}

void ShowLastCallers(const ShortString& options) {
  if (RunLastCallersScript()) return;
  const bool handles = UpCaseStr(options).Pos("/H") > 0;
  InOutObj->ClrScr();
  InOutObj->NewLine();
  ShortString header = Prompt(135) + " " + Cfg().SystemName.get();
  SysLn(ShortString("`A15:") + CenterJustify(header, 79, false));
  SysLn(ShortString("`A12:") + CenterJustify(DupChar(196, VisibleLength(header)), 79, false));
  InOutObj->NewLine();
  SysLn(ShortString("`A10:") + Prompt(136));
  SysLn(ShortString("`A02:") + DupChar(196, 79));
  for (const auto& r : ReadLastCallers()) {
    if (InOutObj->Stopped() || SessionEnded) break;
    if (!LastCallerShown(r)) continue;
    Sys("`X01:`A11:");
    // Twenty characters fill columns 1 to 20 and leave one blank before the line number at 22. The
    // city is cut to 15 for a similar reason: from column 62 it ends at 76, inside the 79-column
    // rule.
    Lit((handles ? r.Handle.get() : r.Name.get()).Copy(1, 20));
    Sys(ShortString("`X22:`A15:") + NumToStr(r.Line));
    Sys(ShortString("`X29:`A15:") + NumToStr(FixBaudRate(r.Baud.get())));
    Sys("`X39:`A15:");
    Lit(r.CallLogOn.get());
    Sys("`X46:`A15:");
    Lit(r.CallLogOff.get());
    Sys(ShortString("`X55:`A15:") + NumToStr(r.Times.get()));
    Sys("`X62:`A14:");
    Lit(r.City.get().Copy(1, 15));
    InOutObj->NewLine();
  }
  InOutObj->NewLine();
  // The stop belongs to this list alone; clearing it keeps it from affecting the output that
  // follows.
  InOutObj->SetStopped(false);
  InputObj->PressEnter(false, true);
}

void ListUsers(const ShortString& options) {
  const ShortString opts = UpCaseStr(options);
  const bool handles = opts.Pos("/H") > 0;
  bool byGroup = false;
  uint16_t group = 0;
  // "/G=" is looked for first because a plain "/G" would match it too. In "/G=12 /H" the position
  // is 1, so the digits start at 4 and end at the blank, giving group 12.
  int at = opts.Pos("/G=");
  if (at > 0) {
    byGroup = true;
    ShortString digits;
    for (int i = at + 3; i <= static_cast<int>(opts.size()) && opts[static_cast<size_t>(i - 1)] >= '0' &&
                         opts[static_cast<size_t>(i - 1)] <= '9';
         ++i)
      digits.push_back(opts[static_cast<size_t>(i - 1)]);
    group = static_cast<uint16_t>(StrToNum(digits));
  } else if (opts.Pos("/G") > 0) {
    byGroup = true;
    // Without caller data the filter stays on and selects group 0.
    group = Exitinfo ? Exitinfo->UserInfo.Group.get() : 0;
  }

  InOutObj->ClrScr();
  InOutObj->NewLine();
  Sys(ShortString("`A14:") + Prompt(162));
  ShortString search;
  InputString(search, 255, 20, false, false, false, false, PrintableChars());
  search = UpCaseStr(TrimBlanks(search));
  InOutObj->ClrScr();
  SysLn(ShortString("`A15:") + Prompt(163));
  SysLn(ShortString("`A15:") + DupChar(196, 78));

  tFileObj* f = nullptr;
  ShortString name = Cfg().MsgBasePath.get() + "users.bbs";
  if (OpenFileObj(f, name, sizeof(UsersRecord), kModeReadDenyNone, false, false) == 0) {
    UsersRecord u;
    // The stop and the end of the session are tested before each read, and a skipped record comes
    // back through the same test.
    while (!InOutObj->Stopped() && !SessionEnded && ReadFileObj(f, &u, 1) == 0) {
      ShortString hay = UpCaseStr(u.Name.get()) + UpCaseStr(u.Handle.get());
      // The search covers name and handle whichever of them is displayed; an empty search lets
      // everybody through.
      if (!search.empty() && hay.Pos(search) == 0) continue;
      if (SysopHidden() && IsSysopName(u.Name.get())) continue;
      if (ReadBit(u.Attribute2, kUserAttr2Hidden)) continue;
      if (byGroup && u.Group.get() != group) continue;
      Sys("`X01:`A11:");
      Lit(handles ? u.Handle.get() : u.Name.get());
      Sys("`X31:`A10:");
      Lit(u.Location.get());
      Sys("`X57:`A09:");
      Lit(u.LastDate.get());
      Sys(ShortString("`X67:`A14:") + NumToStr(u.NoCalls.get()));
      Sys(ShortString("`X73:`A12:") + ZeroPadNum(u.Uploads.get(), 2) + ":" + ZeroPadNum(u.Downloads.get(), 2));
      InOutObj->NewLine();
    }
  }
  CloseFileObj(f);
  InOutObj->SetStopped(false);
  InOutObj->NewLine();
  InputObj->PressEnter(false, false);
}

}  // namespace korvix
