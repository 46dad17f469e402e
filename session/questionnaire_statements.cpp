/*
 * Carries out the questionnaire statements that touch the caller, the screen, the user record and
 * the menus. ExecuteBbsStatement looks the statement word up in a table and calls its handler,
 * which reads its parameters from the parsed statement and leaves its answers in the
 * questionnaire's variables. Each variable also carries a mark telling whether its value is the
 * script's own or came from outside; the input handlers set it and MENUCMD asks for it before
 * passing options on. Handlers report no failure: a bad variable number or an absent user record
 * mostly means that nothing happens.
 */
#include "session/questionnaire_statements.h"

#include <algorithm>

#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "session/access.h"
#include "session/limits.h"
#include "session/menu_dispatch.h"
#include "session/useron.h"
#include "terminal/displayfile.h"
#include "terminal/input.h"
#include "terminal/interpreter.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"
#include "terminal/statuspages.h"
#include "terminal/stdout_device.h"
#include "terminal/usercodes.h"

namespace korvix {

bool QaResetLineCount = false;
QuestionnaireSessionHookTable QuestionnaireSessionHooks;

// A fresh table has both entries empty, so PAGEMODE goes back to its fallbacks.
void ResetQuestionnaireSessionHooks() { QuestionnaireSessionHooks = QuestionnaireSessionHookTable{}; }

bool MenuOptionsFromOutsideAllowed(uint8_t type, const ShortString& options) {
  switch (type) {
    case 7:  // an outside program: its command line is never made of outside text
      return false;
    case 1: case 2: case 4:        // menus
    case 5: case 6: case 40: case 45:  // display files
    case 12: {                     // questionnaires
      ShortString name = ExtractWord(options, 1, CharSet{' ', '\t'}, true);
      // Just the first word is tested, since it is the one that names the file; options without
      // any word pass.
      return name.empty() || IsSafeOutsideName(name);
    }
    default:
      return true;
  }
}

namespace {

using Handler = void (*)(const QaStatement& s, QuestionnaireObj& q);

bool IsVar(int32_t n) { return QuestionnaireObj::IsVar(n); }

// Accepts a number sign followed by digits alone: "#12" gives 12, while "#", "#1a" and "12" are
// refused. The range is not looked at, so callers test the number with IsVar before using it.
bool IsVarRef(const ShortString& w, int32_t& n) {
  if (w.size() < 2 || w[0] != '#') return false;
  for (size_t i = 1; i < w.size(); ++i)
    if (w[i] < '0' || w[i] > '9') return false;
  n = StrToNum(w.substr(1));
  return true;
}

ShortString YesNo(bool yes) { return yes ? "YES" : "NO"; }
ShortString OnOff(bool on) { return on ? "ON" : "OFF"; }
bool IsOn(const ShortString& w) { return UpCaseStr(w) == "ON"; }
// The statement word counts as the first word, so Rest(s, 1) is everything after the statement's
// name and Rest(s, 2) also skips its first parameter.
ShortString Rest(const QaStatement& s, int words) { return QaRestAfterWords(s.Line, words); }

void System(const ShortString& text) { StdOut.Write(Trust::System, text.view()); }

// Keeps a script's number from wrapping in the cast: 300 becomes 255 and -5 becomes 0.
uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(std::clamp<int32_t>(v, 0, 255)); }

// Must hold before a number is used as an index into the Push arrays; slots count from 1.
bool IsSlot(int32_t n) { return n >= 1 && n <= kQaPushSlots; }

// ---- Input ----

void Ask(const QaStatement& s, QuestionnaireObj& q) {
  const int32_t n = s.Numbers[1];
  if (!IsVar(n)) return;
  // Up to 255 characters scroll through a field of the given length; with
  // YES the input returns by itself once the field is full.
  const uint8_t field = ClampByte(s.Numbers[0]);
  const bool autoReturn = UpCaseStr(s.Params[2]) == "YES";
  ShortString buf;
  // "ASK 8 3 YES" takes at most 8 characters and returns at the eighth; "ASK 8 3" takes up to 255
  // that scroll through 8 columns. A field of 0 keeps the limit of 255 even with YES.
  InputString(buf, autoReturn && field > 0 ? field : 255, field, false, autoReturn, false, q.Data()->Capitalise,
              PrintableChars());
  // False marks the value as typed by the caller, which MENUCMD later finds out through VarIsOwn.
  q.SetVar(n, buf, false);
  StdOut.WriteLn();
}

// Waits until a key from the script's list is pressed. Enter is written as a bar in that list:
// with "YN|" the key y gives "Y" and Enter gives "|". When the session ends first, the variable
// keeps its old value.
void GetChoice(const QaStatement& s, QuestionnaireObj& q) {
  const int32_t n = s.Numbers[1];
  if (!IsVar(n)) return;
  const ShortString keys = UpCaseStr(s.Params[0]);
  uint8_t choice = 0;
  for (;;) {
    if (SessionEnded) return;
    uint8_t k = UpCaseChar(InputObj->ReadKey());
    if (k == 0 && SessionEnded) return;
    uint8_t c = k == '\r' ? '|' : k;
    // A zero key while the session still runs is no choice, so the loop reads on.
    if (c != 0 && keys.Pos(c) > 0) {
      choice = c;
      break;
    }
  }
  if (choice != '|') StdOut.Write(Trust::Literal, ShortString(1, choice).view());
  if (UpCaseStr(s.Params[2]) != "NO") StdOut.WriteLn();
  // Marked as the script's own, because the value can only be one of the characters the script
  // listed.
  q.SetVar(n, ShortString(1, choice), true);
}

// One key as GETARROWKEY and GETRAWKEY name it.
void GetKey(const QaStatement& s, QuestionnaireObj& q, bool upper) {
  const int32_t n = s.Numbers[0];
  if (!IsVar(n)) return;
  auto plain = [&](uint8_t k) -> ShortString {
    if (k == '\r') return "|";
    return ShortString(1, upper ? UpCaseChar(k) : k);
  };
  uint8_t k = InputObj->ReadKey();
  // The session ended while waiting, so the variable is left as it was.
  if (k == 0 && SessionEnded) return;
  ShortString v;
  if (k == 127) {
    v = "DELETE";
  } else if (k == 22) {  // Ctrl-V Tab: the AVATAR insert key
    // The insert key arrives as two keys, so a second one is read; when that is not a Tab, it
    // becomes the answer and the Ctrl-V is dropped.
    uint8_t next = InputObj->ReadKey();
    v = next == '\t' ? ShortString("INSERT") : plain(next);
  } else if (k == 27) {
    // The cursor key's final letter decides; a sequence not listed here comes back as the bare
    // escape character.
    switch (ReadAnsiCursorKey()) {
      case 'A': v = "UP"; break;
      case 'B': v = "DOWN"; break;
      case 'C': v = "RIGHT"; break;
      case 'D': v = "LEFT"; break;
      case 'H': v = "HOME"; break;
      case 'K': v = "END"; break;
      default: v = ShortString(1, 27); break;
    }
  } else {
    v = plain(k);
  }
  q.SetVar(n, v, false);
}

void GetArrowKey(const QaStatement& s, QuestionnaireObj& q) { GetKey(s, q, true); }
void GetRawKey(const QaStatement& s, QuestionnaireObj& q) { GetKey(s, q, false); }

void KeyPress(const QaStatement& s, QuestionnaireObj& q) {
  if (!IsVar(s.Numbers[0])) return;
  // Waiting output is sent before the test, so a script that polls in a loop still shows the
  // caller its text.
  InputObj->UpdateScreen();
  FlushOutBlock();
  q.SetVar(s.Numbers[0], YesNo(InputObj->KeyPressed()), true);
}

void WaitEnter(const QaStatement&, QuestionnaireObj&) { InputObj->WaitForEnter(); }

// The two input statements, like the two variable ones below, differ only in the source given to
// the stuffed keys: the caller's or the local keyboard's.
void EmulateInput(const QaStatement& s, QuestionnaireObj&) { InputObj->StuffString(Rest(s, 1), kKeySourceCaller); }
void EmulateSysInput(const QaStatement& s, QuestionnaireObj&) { InputObj->StuffString(Rest(s, 1), kKeySourceLocal); }

void EmulateVar(const QaStatement& s, QuestionnaireObj& q) {
  if (IsVar(s.Numbers[0])) InputObj->StuffString(q.GetVar(s.Numbers[0]), kKeySourceCaller);
}
void EmulateSysVar(const QaStatement& s, QuestionnaireObj& q) {
  if (IsVar(s.Numbers[0])) InputObj->StuffString(q.GetVar(s.Numbers[0]), kKeySourceLocal);
}

void WasSysopKeyStmt(const QaStatement& s, QuestionnaireObj& q) {
  if (IsVar(s.Numbers[0])) q.SetVar(s.Numbers[0], YesNo(WasSysopKey), true);
}

// ---- Screen ----

void ChangeColor(const QaStatement& s, QuestionnaireObj&) {
  // "CHANGECOLOR 14 1" becomes `F14:`B1: and goes out as system text, as the cursor statements
  // below do with X and Y.
  System(ShortString("`F") + s.Params[0] + ":`B" + s.Params[1] + ":");
}

void ClearScreen(const QaStatement&, QuestionnaireObj&) {
  // The screen is cleared only for a user whose record asks for it; without a record nothing is
  // cleared.
  if (Exitinfo && ReadBit(Exitinfo->UserInfo.Attribute, kUserAttrClearScreen)) InOutObj->ClrScr();
}

void Cursor(const QaStatement& s, QuestionnaireObj&) {
  System(ShortString("`X") + s.Params[0] + ":`Y" + s.Params[1] + ":");
}

void SetX(const QaStatement& s, QuestionnaireObj&) { System(ShortString("`X") + s.Params[0] + ":"); }
void SetY(const QaStatement& s, QuestionnaireObj&) { System(ShortString("`Y") + s.Params[0] + ":"); }

void DelayStmt(const QaStatement& s, QuestionnaireObj&) {
  // Text written so far is brought to the screen before the pause, not after it. A negative delay
  // counts as 0.
  InputObj->UpdateScreen();
  Delay(static_cast<uint32_t>(std::max<int32_t>(s.Numbers[0], 0)));
}

void DisplayLocal(const QaStatement& s, QuestionnaireObj& q) {
  // The old value is put back rather than false, so output that was already local stays local.
  const bool was = LocalOnly;
  LocalOnly = true;
  ShowQaText(q, ParseQaText(q, Rest(s, 1)), true);
  LocalOnly = was;
}

void DisplayFileStmt(const QaStatement& s, QuestionnaireObj&) { DisplayFile(Rest(s, 1)); }

void DoContinue(const QaStatement& s, QuestionnaireObj& q) {
  // YES means the caller has not stopped the output.
  if (IsVar(s.Numbers[0])) q.SetVar(s.Numbers[0], YesNo(!InOutObj->Stopped()), true);
}

void GetXY(const QaStatement& s, QuestionnaireObj& q) {
  const uint8_t x = InOutObj->WhereX(), y = InOutObj->WhereY();
  q.SetVar(s.Numbers[0], NumToStr(x), true);
  q.SetVar(s.Numbers[1], NumToStr(y), true);
}

// The slots are no stack: pushing overwrites the slot, and popping leaves it filled, so a script
// can return to one saved position or colour many times.
void PushX(const QaStatement& s, QuestionnaireObj& q) {
  if (IsSlot(s.Numbers[0])) q.Data()->PushX[s.Numbers[0]] = InOutObj->WhereX();
}
void PushY(const QaStatement& s, QuestionnaireObj& q) {
  if (IsSlot(s.Numbers[0])) q.Data()->PushY[s.Numbers[0]] = InOutObj->WhereY();
}
void PushColor(const QaStatement& s, QuestionnaireObj& q) {
  if (IsSlot(s.Numbers[0])) q.Data()->PushColor[s.Numbers[0]] = LocalTextAttr();
}
void PopX(const QaStatement& s, QuestionnaireObj& q) {
  if (IsSlot(s.Numbers[0])) System(ShortString("`X") + NumToStr(q.Data()->PushX[s.Numbers[0]]) + ":");
}
void PopY(const QaStatement& s, QuestionnaireObj& q) {
  if (IsSlot(s.Numbers[0])) System(ShortString("`Y") + NumToStr(q.Data()->PushY[s.Numbers[0]]) + ":");
}
void PopColor(const QaStatement& s, QuestionnaireObj& q) {
  if (IsSlot(s.Numbers[0])) InOutObj->SetAttr(q.Data()->PushColor[s.Numbers[0]]);
}

void SetStatusBar(const QaStatement& s, QuestionnaireObj&) { ShowStatusBar(ClampByte(s.Numbers[0])); }

// ---- The system and the caller ----

void GetSystemName(const QaStatement& s, QuestionnaireObj& q) {
  if (IsVar(s.Numbers[0])) q.SetVar(s.Numbers[0], RaConfig ? RaConfig->SystemName.get() : ShortString(), true);
}

void GetTelnet(const QaStatement& s, QuestionnaireObj& q) {
  if (IsVar(s.Numbers[0])) q.SetVar(s.Numbers[0], YesNo(TelnetMode), true);
}

void GetGraph(const QaStatement& s, QuestionnaireObj& q) {
  if (!IsVar(s.Numbers[0])) return;
  ShortString v;
  // Joins the names with commas: ANSI and RIP without AVATAR give "ANSI,RIP", and none of them
  // gives an empty text.
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (!v.empty()) v += ",";
    v += name;
  };
  add(AnsiOn, "ANSI");
  add(AvatarOn, "AVATAR");
  add(RipOn, "RIP");
  q.SetVar(s.Numbers[0], v, true);
}

void GetFlag(const QaStatement& s, QuestionnaireObj& q) {
  // The variable comes first and the flag second, the flag being the first word in SETFLAG.
  // Without a user record the variable is not touched.
  if (IsVar(s.Numbers[0]) && Exitinfo)
    q.SetVar(s.Numbers[0], YesNo(TestUserFlag(Exitinfo->UserInfo.Flags, s.Params[1])), true);
}

void SetFlag(const QaStatement& s, QuestionnaireObj&) {
  if (!Exitinfo) return;
  // Any word other than ON, in either case of letters, resets the flag.
  if (IsOn(s.Params[1])) {
    SetUserFlags(Exitinfo->UserInfo.Flags, s.Params[0]);
  } else {
    ResetUserFlags(Exitinfo->UserInfo.Flags, s.Params[0]);
  }
}

void PageMode(const QaStatement& s, QuestionnaireObj& q) {
  bool available = true;
  if (QuestionnaireSessionHooks.IsSysopAvailable) {
    available = QuestionnaireSessionHooks.IsSysopAvailable();
  } else if (StatusBarHooks.SysopAvailable) {
    available = StatusBarHooks.SysopAvailable();
  }
  // An unset hook tests as false, so it is not called and the answer is OFF.
  const bool scrollLock = QuestionnaireSessionHooks.IsScrollLockOn && QuestionnaireSessionHooks.IsScrollLockOn();
  q.SetVar(s.Numbers[0], OnOff(available), true);
  q.SetVar(s.Numbers[1], OnOff(scrollLock), true);
}

void SetComment(const QaStatement& s, QuestionnaireObj& q) {
  // Characters after the 80th are cut off.
  if (IsVar(s.Numbers[0]) && Exitinfo) Exitinfo->UserInfo.Comment = q.GetVar(s.Numbers[0]).Copy(1, 80);
}

// Lasts until the script ends, when RunQuestionnaire puts the earlier setting back.
void SetOlm(const QaStatement& s, QuestionnaireObj&) { SessionState.OnlineMessagesOn = IsOn(s.Params[0]); }

void SetChatReason(const QaStatement& s, QuestionnaireObj& q) {
  if (IsVar(s.Numbers[0]) && Exitinfo) Exitinfo->PageReason = q.GetVar(s.Numbers[0]).Copy(1, 80);
}

void SetChatWanted(const QaStatement& s, QuestionnaireObj&) {
  if (!Exitinfo) return;
  Exitinfo->WantsChat = IsOn(s.Params[0]);
  ShowStatusBar(kStatusShowCurrent);
}

void SetSecurity(const QaStatement& s, QuestionnaireObj&) {
  if (!Exitinfo) return;
  // Clamped before the cast, so 70000 becomes 65535 instead of wrapping to 4464.
  const uint16_t level = static_cast<uint16_t>(std::clamp<int32_t>(s.Numbers[0], 0, 65535));
  Exitinfo->UserInfo.Security = level;
  // The limits follow the new level, and the status bar is redrawn after both have changed.
  SetUserLimits(level);
  ShowStatusBar(kStatusShowCurrent);
  WriteSysLog('!', ShortString("Security level altered to ") + NumToStr(level));
}

void SetTime(const QaStatement& s, QuestionnaireObj& q) {
  int32_t minutes = s.Numbers[0];
  int32_t v = 0;
  // "SETTIME 30" gives the minutes directly, "SETTIME #5" takes them from variable 5. A variable
  // number out of range leaves the time alone.
  if (IsVarRef(s.Params[0], v)) {
    if (!IsVar(v)) return;
    minutes = StrToNum(q.GetVar(v));
  }
  SetTimeLeft(minutes);
}

void SetUserVar(const QaStatement& s, QuestionnaireObj& q) {
  if (!Exitinfo || s.Params[0].empty()) return;
  // "SETUSERVAR", a blank, the one-character code and another blank fill 13 columns, so the value
  // starts at column 14. Cutting by column keeps the blanks inside and around the value, but needs
  // single blanks before it.
  ShortString value = s.Line.Copy(14, 255);
  int32_t v = 0;
  // Blanks are trimmed just for this test; a plain value is passed on with them.
  if (IsVarRef(TrimBlanks(value), v)) {
    if (!IsVar(v)) return;
    value = q.GetVar(v);
  }
  bool isNumber = false;
  ShortString shown;
  ProcessUserCode(s.Params[0][0], isNumber, value, shown, true);
}

void SetResultVar(const QaStatement& s, QuestionnaireObj& q) {
  if (IsVar(s.Numbers[0])) q.Data()->Result = q.GetVar(s.Numbers[0]);
}

void SetUseron(const QaStatement& s, QuestionnaireObj& q) {
  ShortString text = Rest(s, 1);
  q.ExpandCodes(text);
  // The node shows the normal status with this text, not the script status, until RunQuestionnaire
  // restores the earlier entry.
  UpdateUseron(text, kUseronNormal);
}

void PostInfo(const QaStatement&, QuestionnaireObj& q) {
  ShortString time, today, date;
  GetTimeStr(false, false, time);
  GetDateStr(today);
  // The date follows the user's own format; without a record format 0 is used and the name in the
  // line is empty.
  FormatUserDate(today, Exitinfo ? Exitinfo->UserInfo.DateFormat : 0, 3, date);
  ShortString name = Exitinfo ? Exitinfo->UserInfo.Name.get() : ShortString();
  q.AddAnswerLine(ShortString("*** ") + name + " completed questionaire at " + time + " on " + date + " ***");
}

// ---- Programs and menu commands ----

void Exec(const QaStatement& s, QuestionnaireObj&) {
  // The command is cut to 250 characters, and the program's error level is not passed back to the
  // script.
  ShortString command = Rest(s, 1).Copy(1, 250);
  uint16_t errorLevel = 0;
  if (!command.empty()) Hooks.RunExternalProgram(command, false, false, errorLevel, false);
}

void MenuCmd(const QaStatement& s, QuestionnaireObj& q) {
  const int32_t type = s.Numbers[0];
  // Tested before the casts to a byte below, where 257 would otherwise turn into menu type 1.
  if (type < 1 || type > 255) return;
  ShortString options = Rest(s, 2);
  int32_t v = 0;
  // When the first option word is a variable reference, that variable's text replaces the whole
  // rest of the line.
  if (IsVarRef(s.Params[1], v)) {
    if (!IsVar(v)) return;
    options = q.GetVar(v);
    // Text the script set itself goes through as it stands; outside text must pass the check for
    // its type. "MENUCMD 7 #3" after "ASK 30 3" is therefore refused and logged.
    if (!q.VarIsOwn(v) && !MenuOptionsFromOutsideAllowed(static_cast<uint8_t>(type), options)) {
      q.Log('!', ShortString("Questionnaire ") + q.Data()->Name + ": menu command " + NumToStr(type) +
                     " refused options typed by the caller");
      return;
    }
  }
  bool changed = false;
  ExecuteMenuCommand(static_cast<uint8_t>(type), options, ShortString(), changed);
}

// One statement: its word, the fewest words its line must have, the statement word included, and
// its handler.
struct Entry {
  const char* Word;
  int MinWords;
  Handler Fn;
};

// The words are in capitals and are compared whole, so entries that begin alike do not clash.
// MENUCMD and MENUCMND are two spellings of one statement.
const Entry kStatements[] = {
    {"ASK", 3, Ask},
    {"CHANGECOLOR", 1, ChangeColor},
    {"CLEARSCREEN", 1, ClearScreen},
    {"CURSOR", 3, Cursor},
    {"DELAY", 2, DelayStmt},
    {"DISPLAYLOCAL", 1, DisplayLocal},
    {"DISPLAYFILE", 1, DisplayFileStmt},
    {"DOCONTINUE", 2, DoContinue},
    {"EMULATEINPUT", 2, EmulateInput},
    {"EMULATEVAR", 2, EmulateVar},
    {"EMULATESYSINPUT", 2, EmulateSysInput},
    {"EMULATESYSVAR", 2, EmulateSysVar},
    {"EXEC", 1, Exec},
    {"GETCHOICE", 3, GetChoice},
    {"GETARROWKEY", 2, GetArrowKey},
    {"GETRAWKEY", 2, GetRawKey},
    {"GETSYSTEMNAME", 2, GetSystemName},
    {"GETTELNET", 2, GetTelnet},
    {"GETGRAPH", 2, GetGraph},
    {"GETFLAG", 3, GetFlag},
    {"GETXY", 3, GetXY},
    {"KEYPRESS", 2, KeyPress},
    {"MENUCMD", 2, MenuCmd},
    {"MENUCMND", 2, MenuCmd},
    {"PAGEMODE", 3, PageMode},
    {"POSTINFO", 1, PostInfo},
    {"PUSHX", 2, PushX},
    {"PUSHY", 2, PushY},
    {"PUSHCOLOR", 2, PushColor},
    {"POPX", 2, PopX},
    {"POPY", 2, PopY},
    {"POPCOLOR", 2, PopColor},
    {"SETFLAG", 3, SetFlag},
    {"SETCOMMENT", 2, SetComment},
    {"SETOLM", 2, SetOlm},
    {"SETCHATREASON", 2, SetChatReason},
    {"SETCHATWANTED", 2, SetChatWanted},
    {"SETSECURITY", 2, SetSecurity},
    {"SETTIME", 2, SetTime},
    {"SETX", 2, SetX},
    {"SETY", 2, SetY},
    {"SETSTATUSBAR", 2, SetStatusBar},
    {"SETUSERVAR", 2, SetUserVar},
    {"SETRESULTVAR", 2, SetResultVar},
    {"SETUSERON", 2, SetUseron},
    {"WAITENTER", 1, WaitEnter},
    {"WASSYSOPKEY", 1, WasSysopKeyStmt},
};

}  // namespace

bool ExecuteBbsStatement(const QaStatement& statement, QuestionnaireObj& obj) {
  // Done before the lookup, so lines that are not in the table put the counter back too.
  if (QaResetLineCount) InOutObj->SetLineCount(1);
  if (statement.Line.front() == ':' || statement.Line.front() == ';') return false;
  for (const Entry& e : kStatements) {
    if (statement.Word == e.Word) {
      // A line with too few words is passed over without a message; the search ends all the same,
      // as its word was found.
      if (statement.WordCount >= e.MinWords) e.Fn(statement, obj);
      break;
    }
  }
  return false;
}

}  // namespace korvix
