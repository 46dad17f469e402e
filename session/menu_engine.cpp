#include "session/menu_engine.h"

#include <algorithm>

#include "foundation/colorcodes.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/memblock.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "session/access.h"
#include "session/area_select.h"
#include "session/call.h"
#include "session/limits.h"
#include "session/menu_dispatch.h"
#include "terminal/config_texts.h"
#include "terminal/input.h"
#include "terminal/interpreter.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"

namespace korvix {

MenuRecArray* MenuRecs = nullptr;
LbarRecArray* LbarRecs = nullptr;

namespace {

constexpr uint8_t kEnter = 13;
constexpr uint8_t kEsc = 27;
int gPasswordFailures = 0;

ShortString AttrCode(uint8_t fg, uint8_t bg) { return "`A" + NumToStr(MakeAttr(fg & 15, bg & 15)) + ":"; }

void Write(const ShortString& s, Trust trust = Trust::System) { InOutObj->Write(s, trust); }

// "~" in a menu text shows the minutes left, or the unlimited text.
bool MinutesLeftFilter(uint8_t ch, ShortString& s) {
  if (ch != '~') return false;
  int32_t daily = LimitsInfo ? static_cast<int32_t>(LimitsInfo->DailyMinutes.get()) : 0;
  int32_t used = Exitinfo ? Exitinfo->UserInfo.Elapsed.get() : 0;
  if (daily - used == kUnlimited) s = Prompt(684);
  else s = NumToStr(Exitinfo ? Exitinfo->MinutesLeft.get() : 0);
  return true;
}

bool IsCursorLetter(uint8_t c) { return c >= 'A' && c <= 'D'; }

void FreeMenuRecords(MenuRecArray*& recs) {
  if (recs) ReleaseMem(recs, sizeof(MenuRecArray));
  MenuRecs = nullptr;
}

void FreeBarRecords(LbarRecArray*& bars) {
  if (bars) ReleaseMem(bars, sizeof(LbarRecArray));
  LbarRecs = nullptr;
}

void DrawBar(int position, bool selected, const LbarRecArray& bars) {
  const LbarRec& b = bars.Rec[position - 1];
  // The column first: the row's code keeps the column the cursor is in.
  Write("`X" + NumToStr(b.Column) + ":");
  Write(InOutObj->GotoRowCode(b.Row));
  Write(selected ? b.Selected.get() : b.Normal.get());
}

// A menu's file could not be read.  False when the call has to end.
bool MenuMissing(const ShortString& name) {
  ShortString lower = LoCaseStr(name);
  SetMenuStackEntry(CurrentMenuDepth(), lower);
  if (lower != LoCaseStr(FirstMenuName)) {
    WriteSysLog('!', lower + " menu missing");
    Write("`A12:" + Prompt(77));
    Write(lower, Trust::Literal);
    InputObj->PressEnter(false, true);
    SetMenuStackEntry(1, FirstMenuName);
    if (Exitinfo) Exitinfo->MenuDepth = 1;
    return true;
  }
  WriteSysLog('!', lower + " menu missing!");
  InOutObj->WriteLn("`A12:" + Prompt(76), Trust::System);
  Hooks.TerminateCall();
  return false;
}

// The menu the caller is in, read from its files when the visit began: the
// passes of one visit (the menu shown again after a command that left it
// on top of the stack) use the same records instead of reading the files
// again.  A visit ends when another menu (or another menu directory) comes
// on top, when a command changed the menu, and with the menu loop, the halt
// of an exit from inside a command included.
struct MenuVisit {
  ShortString name;
  ShortString dir;
  MenuRecArray* recs = nullptr;
  int count = 0;
  int globalStart = 0;
  bool noGlobal = false;
  bool barFile = false;         // the menu has lightbar records somewhere
  LbarRecArray* bars = nullptr;  // read once the bars are first drawn
  bool anyBar = false;

  bool Holds(const ShortString& n, const ShortString& d) const { return recs && name == n && dir == d; }
  void End() {
    FreeBarRecords(bars);
    FreeMenuRecords(recs);
    name.clear();
    dir.clear();
  }
  ~MenuVisit() { End(); }
};

// Reads the menu on top of the stack into a new visit.  False when there is
// no memory or no menu (handled here); goOn then says whether the loop may
// go on.
bool BeginVisit(MenuVisit& visit, const ShortString& name, const ShortString& dir, bool& goOn) {
  visit.End();
  goOn = false;
  if (!AllocateMem(visit.recs, sizeof(MenuRecArray), "MenuRec", "Enter_Menu")) {
    InOutObj->ClrScr();
    Write("`A3:");
    InOutObj->WriteLn(ShortString("There is not enough memory available for ") + ProductName, Trust::System);
    InOutObj->WriteLn("to run the menu system for Korvix", Trust::System);
    Hooks.TerminateCall();
    return false;
  }
  visit.barFile = HasLightbarFile(name, ShortString());
  int count = 0;
  if (!ReadMenuFile(name, *visit.recs, count, false)) {
    visit.End();
    goOn = MenuMissing(name) && !SessionEnded;
    return false;
  }
  visit.noGlobal = UpCaseStr(visit.recs->Rec[0].Data.get()).Pos("/NG") > 0;
  visit.globalStart = count;
  if (!visit.noGlobal) ReadMenuFile("globalra", *visit.recs, count, true);
  visit.count = count;
  visit.name = name;
  visit.dir = dir;
  return true;
}

// The lightbar records of the visit, read when first needed; false when
// the menu has no bar after all (or no memory for them).
bool VisitBars(MenuVisit& visit, const ShortString& name) {
  if (!visit.bars) {
    if (!AllocateMem(visit.bars, sizeof(LbarRecArray), "LbarRec", "Enter_Menu")) return false;
    int barCount = 0;
    ReadLightbarFile(name, *visit.bars, false, barCount);
    if (!visit.noGlobal) {
      barCount = visit.globalStart;
      ReadLightbarFile("globalra", *visit.bars, true, barCount);
    }
    visit.anyBar = false;
    for (int i = 0; i < visit.count; ++i)
      if (visit.bars->Rec[i].HasBar()) visit.anyBar = true;
  }
  return visit.anyBar;
}

// One pass of the menu loop; false when the loop must stop.
bool RunMenuPass(MenuVisit& visit) {
  MenuHotKeys = CharSet();
  InOutObj->SetStopped(false);
  if (Exitinfo && Exitinfo->MenuDepth == 0) Exitinfo->MenuDepth = 1;

  ShortString name = MenuStackEntry(CurrentMenuDepth());
  ShortString dir = MenuDirectory(name);
  if (!visit.Holds(name, dir)) {
    bool goOn = false;
    if (!BeginVisit(visit, name, dir, goOn)) return goOn;
  }
  MenuRecArray* recs = visit.recs;
  MenuRecs = recs;
  struct Unpublish {
    ~Unpublish() {
      MenuRecs = nullptr;
      LbarRecs = nullptr;
    }
  } unpublish;
  const int count = visit.count;
  bool lightbars = visit.barFile && (AnsiOn || AvatarOn);
  const MenuRec& menu = recs->Rec[0];
  ShortString menuOptions = UpCaseStr(menu.Data.get());

  // The hot keys of the items the caller may use.
  ShortString keyList;
  for (int i = 1; i < count; ++i) {
    const MenuRec& r = recs->Rec[i];
    if (r.HotKey == kMenuAutoKey || !CheckItemAccess(r)) continue;
    MenuHotKeys.add(UpCaseChar(r.HotKey));
    MenuHotKeys.add(LoCaseChar(r.HotKey));
    keyList.push_back(r.HotKey);
  }
  MenuHotKeys.add(kEnter);
  MenuHotKeys.add(255);

  // The items, with those that run by themselves run in their place.  A hot
  // key typed meanwhile ends the showing.
  uint8_t chosen = 0;
  bool changed = false;
  for (int i = 1; i < count && !SessionEnded; ++i) {
    const MenuRec& r = recs->Rec[i];
    if (!CheckItemAccess(r)) continue;
    DisplayMenuItem(r, menu, false);
    InOutObj->SetLineCount(1);
    if (r.HotKey == kMenuAutoKey) {
      CharSet saved = MenuHotKeys;
      uint8_t result = ExecuteMenuCommand(r.Typ, r.Data.get(), lightbars ? ShortString() : keyList, changed);
      MenuHotKeys = saved;
      result = UpCaseChar(result);
      if (result == kEsc && lightbars) {
        result = UpCaseChar(ReadAnsiCursorKey());
        if (IsCursorLetter(result)) result = 0;
      }
      chosen = result;
      if (changed || chosen != 0) break;
    }
    if (InputObj->KeyPressed()) {
      uint8_t k = InputObj->ReadKey();
      if (k == kEsc && lightbars) {
        // The rest of a cursor key is read so none of it is left behind;
        // before the bars are drawn it moves nothing.
        k = ReadAnsiCursorKey();
        if (IsCursorLetter(UpCaseChar(k))) k = 0;
      }
      if (k != 0 && k != kEnter && MenuHotKeys.contains(k)) {
        chosen = UpCaseChar(k);
        break;
      }
    }
  }

  if (lightbars) lightbars = VisitBars(visit, name);
  LbarRecArray* bars = lightbars ? visit.bars : nullptr;
  LbarRecs = bars;

  MoreTagChoice = false;
  MorePromptOn = false;

  if (!changed && !SessionEnded) {
    if (chosen == 0 && !menu.Display.empty()) {
      InOutObj->NewLine();
      DisplayMenuItem(menu, menu, true);
    }
    static const LbarRecArray kNoBars{};
    GetMenuChoice(chosen, lightbars, count, *recs, bars ? *bars : kNoBars);
    if (menuOptions.Pos("/NO") == 0 && chosen >= 32 && chosen <= 254) {
      Write(ShortString(1, UpCaseChar(chosen)), Trust::Literal);
      InOutObj->NewLine();
    }
  }

  MenuHotKeys = CharSet();
  MorePromptOn = true;
  InOutObj->SetLineCount(1);
  LbarRecs = nullptr;
  int found = -1;
  if (chosen != 0 && !SessionEnded) {
    for (int i = 1; i < count && found < 0; ++i) {
      const MenuRec& r = recs->Rec[i];
      if (r.HotKey != kMenuAutoKey && UpCaseChar(r.HotKey) == chosen && CheckItemAccess(r)) found = i;
    }
  }
  MenuRec item;
  if (found >= 0) item = recs->Rec[found];
  MenuRecs = nullptr;
  if (changed) visit.End();
  if (found >= 0) {
    // The command runs with the records out of reach: it may show another
    // menu, or this one again.
    bool itemChanged = false;
    ExecuteMenuCommand(item.Typ, item.Data.get(), keyList, itemChanged);
    if (itemChanged) visit.End();
  }
  return !SessionEnded;
}

}  // namespace

ShortString MenuDirectory(const ShortString& name) {
  ShortString lower = LoCaseStr(name);
  if (Language && !Language->LangMenuPath.empty()) {
    ShortString dir = EnsureBackslash(Language->LangMenuPath.get());
    if (FileExist(dir + lower + ".mnu")) return dir;
  }
  if (!RaConfig || RaConfig->MenuPath.empty()) return ShortString();
  return EnsureBackslash(RaConfig->MenuPath.get());
}

namespace {

// Appends the records of <name><ext> in the menu directory after the Count
// held (at most kMaxMenuRecords in all); SkipFirst skips the file's own
// record.  False when the file cannot be opened or holds no record.
template <typename Rec, typename Records>
bool AppendMenuFileRecords(const ShortString& name, const char* ext, Records& records, int& count, bool skipFirst) {
  ShortString lower = LoCaseStr(name);
  if (lower.empty()) return false;
  tFileObj f;
  f.FileMode = kModeReadDenyNone;
  f.Assign(MenuDirectory(lower) + lower + ext);
  if (!f.Open(sizeof(Rec))) return false;
  // The records wanted, in one read.
  int32_t held = f.FileSize();
  int32_t from = skipFirst ? 1 : 0;
  int32_t want = std::min<int32_t>(held - from, kMaxMenuRecords - count);
  if (want > 0) {
    f.Seek(from);
    count += f.BlkRead(&records.Rec[count], want);
  }
  f.Close();
  return held > 0;
}

}  // namespace

bool ReadMenuFile(const ShortString& name, MenuRecArray& records, int& count, bool skipFirst) {
  return AppendMenuFileRecords<MenuRec>(name, ".mnu", records, count, skipFirst);
}

void ReadLightbarFile(const ShortString& name, LbarRecArray& records, bool skipFirst, int& count) {
  AppendMenuFileRecords<LbarRec>(name, ".mlb", records, count, skipFirst);
}

bool HasLightbarFile(const ShortString& name, const ShortString& options) {
  ShortString dir = MenuDirectory(name);
  if (FileExist(dir + LoCaseStr(name) + ".mlb")) return true;
  if (UpCaseStr(options).Pos("/NG") > 0) return false;
  return FileExist(dir + "globalra.mlb");
}

void DisplayMenuItem(const MenuRec& item, const MenuRec& menu, bool noNewLine) {
  OutputCharHook = MinutesLeftFilter;
  ShortString itemColour = AttrCode(item.ForeGround, item.BackGround);
  ShortString highColour = AttrCode(menu.HighlightFg(), menu.HighlightBg());
  ShortString text = itemColour;
  ShortString src = item.Display.get();
  bool keepLine = src.back() == ';';
  bool high = false;
  for (size_t i = 0; i < src.size(); ++i) {
    uint8_t c = src[i];
    if (c == ';' && i + 1 == src.size()) continue;
    if (text.size() + 8 > ShortString::kCapacity) {
      Write(text);
      text.clear();
    }
    if (c == '^') {
      high = !high;
      text += high ? highColour : itemColour;
      continue;
    }
    text.push_back(c);
  }
  Write(text);
  if (!keepLine && !noNewLine) InOutObj->NewLine();
  // The item goes out with the rest of the menu, at the next key read (one
  // packet for the screen rather than one a line).
  OutputCharHook = NoOutputFilter;
}

bool AskMenuPassword(const ShortString& password, const ShortString& menuName) {
  InOutObj->NewLine();
  InOutObj->NewLine();
  Write("`A12:" + Prompt(60));
  ShortString typed;
  InputString(typed, 15, 15, false, false, true, false, PrintableChars());
  InOutObj->NewLine();
  if (UpCaseStr(TrimBlanks(typed)) == UpCaseStr(TrimBlanks(password))) return true;
  ++gPasswordFailures;
  InOutObj->NewLine();
  InOutObj->NewLine();
  InOutObj->WriteLn("`A10:" + Prompt(35), Trust::System);
  InOutObj->NewLine();
  // Neither the typed text nor the menu's password goes into the log.
  WriteSysLog('!', "Attempted access to passworded menu \"" + menuName + "\" (failed attempt " +
                       NumToStr(gPasswordFailures) + " in this call)");
  return false;
}

int MenuPasswordFailures() { return gPasswordFailures; }

bool IsValidLightbar(int position, int count, const MenuRecArray& records, const LbarRecArray& bars) {
  if (position < 2 || position > count) return false;
  return bars.Rec[position - 1].HasBar() && CheckItemAccess(records.Rec[position - 1]);
}

namespace {

struct BarSearch {
  int count;
  const MenuRecArray& recs;
  const LbarRecArray& bars;
  bool Valid(int p) const { return IsValidLightbar(p, count, recs, bars); }
  // The first valid position from From down to 2; 0 when none.
  int Down(int from) const {
    for (int p = from > count ? count : from; p >= 2; --p)
      if (Valid(p)) return p;
    return 0;
  }
  // The first valid position from From up to the last; 0 when none.
  int Up(int from) const {
    for (int p = from < 2 ? 2 : from; p <= count; ++p)
      if (Valid(p)) return p;
    return 0;
  }
  bool SameRow(int p, int pos) const { return bars.Rec[p - 1].Row == bars.Rec[pos - 1].Row; }
  int Column(int p) const { return bars.Rec[p - 1].Column; }
};

}  // namespace

int FirstLightbarFrom(int position, int count, const MenuRecArray& records, const LbarRecArray& bars) {
  BarSearch s{count, records, bars};
  int p = s.Up(position);
  if (p == 0) p = s.Up(2);
  return p == 0 ? 2 : p;
}

int MoveLightbar(int position, uint8_t direction, int count, const MenuRecArray& records, const LbarRecArray& bars) {
  BarSearch s{count, records, bars};
  int pos = position;
  if (pos < 1 || pos > count) pos = 2 > count ? count : 2;
  int p = pos;
  switch (direction) {
    case 'A':  // up
      p = s.Down(pos - 1);
      if (p == 0) p = s.Down(count);
      break;
    case 'B': {  // down
      int from = pos + 1;
      if (from > count) from = 2;
      p = s.Up(from);
      if (p == 0) p = s.Up(1);
      break;
    }
    case 'C': {  // right: on the same row, further right
      p = pos;
      bool found = false;
      for (int i = pos; i <= count && !found; ++i)
        if (i >= 1 && s.SameRow(i, pos) && s.Column(i) > s.Column(pos) && s.Valid(i)) p = i, found = true;
      for (int i = 1; i <= pos && !found; ++i)
        if (s.SameRow(i, pos) && s.Column(i) > s.Column(pos) && s.Valid(i)) p = i, found = true;
      break;
    }
    case 'D': {  // left: on the same row, further left
      p = pos;
      bool found = false;
      for (int i = pos; i <= count && !found; ++i)
        if (s.SameRow(i, pos) && s.Column(i) < s.Column(pos) && s.Valid(i)) p = i, found = true;
      for (int i = pos; i >= 1 && !found; --i)
        if (s.SameRow(i, pos) && s.Column(i) < s.Column(pos) && s.Valid(i)) p = i, found = true;
      break;
    }
    default:
      break;
  }
  if (p < 2) {
    p = s.Down(count);
    if (p == 0) p = 2;
  }
  return p;
}

void GetMenuChoice(uint8_t& key, bool useLightbars, int count, const MenuRecArray& records,
                   const LbarRecArray& bars) {
  const MenuRec& menu = records.Rec[0];
  ShortString options = UpCaseStr(menu.Data.get());
  int position = 2;
  int bs = options.Pos("/BS=");
  if (bs > 0) {
    ShortString value = GetOptionValue("/BS=", options, false);
    position = 2 + StrToNum(value);
    if (position < 2) position = 2;
  }
  position = FirstLightbarFrom(position, count, records, bars);

  uint8_t column = InOutObj->WhereX();
  uint8_t row = InOutObj->WhereY();
  uint8_t colour = LocalTextAttr();
  if (useLightbars && key == 0) {
    for (int p = 2; p <= count; ++p)
      if (IsValidLightbar(p, count, records, bars)) DrawBar(p, p == position, bars);
  }
  if (key != 0) return;

  for (;;) {
    if (useLightbars) {
      // Back to where the prompt left the cursor, in its colour.
      Write("`A" + NumToStr(colour) + ":");
      Write(InOutObj->GotoRowCode(row));
      Write("`X" + NumToStr(column) + ":");
    }
    uint8_t k = UpCaseChar(InputObj->ReadKey());
    if (SessionEnded) {
      key = 0;
      return;
    }
    if (useLightbars) {
      if (k == kEnter) {
        k = UpCaseChar(records.Rec[position - 1].HotKey);
      } else if (k == kEsc) {
        uint8_t c = UpCaseChar(ReadAnsiCursorKey());
        if (IsCursorLetter(c)) {
          if (IsValidLightbar(position, count, records, bars)) DrawBar(position, false, bars);
          position = MoveLightbar(position, c, count, records, bars);
          if (IsValidLightbar(position, count, records, bars)) DrawBar(position, true, bars);
          continue;
        }
        k = c;
      }
    }
    if (k != 0 && MenuHotKeys.contains(k)) {
      key = k;
      return;
    }
  }
}

void Enter_Menu() {
  if (!(RelogonToMenu && RelogonUser) && Exitinfo) {
    Exitinfo->MenuDepth = 1;
    SetMenuStackEntry(1, FirstMenuName);
  }
  InputObj->ClearKeys();
  MenuVisit visit;
  while (!SessionEnded)
    if (!RunMenuPass(visit)) break;
}

void InstallMenuSystem() {
  SessionParts.EnterMenu = Enter_Menu;
  SessionParts.CheckLanguageAccess = [](const LanguageRecord& rec) { return CheckLanguageAccess(rec, true); };
  InstallLimitsHooks();
  InstallAreaSelection();
}

}  // namespace korvix
