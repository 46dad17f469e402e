/*
 * Lets the caller list, choose and step through message areas, file areas and groups, and maintain
 * the list of combined areas. The numbers shown to and typed by the caller are record positions
 * from 1, while the user record keeps area and group numbers, so the choosers translate through
 * the records they have read. A chooser first offers the work to a screen script and, when none
 * runs, shows a list and asks for input itself. The access tests filter what is listed and where
 * stepping may stop. Options in menu commands reach the same stepping code through
 * ApplyAreaOptions, which InstallAreaSelection hooks into the menu dispatcher.
 */
#include "session/area_select.h"

#include <functional>
#include <string>
#include <vector>

#include "foundation/colorcodes.h"
#include "foundation/datafiles.h"
#include "foundation/exitinfo.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "session/access.h"
#include "session/caller_output.h"
#include "session/menu_dispatch.h"
#include "session/screen_script.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"

namespace korvix {

// The HasNewMail hook may stay unset; HasNewMail then reports no new mail and the lists show no
// star.
AreaSelectHookTable AreaSelectHooks;

namespace {

const CharSet kDigits = CharSet::Of("0123456789");

// Points into Exitinfo rather than at a copy, so what the functions here write changes the
// caller's record directly. It is null without Exitinfo, and the callers return early then.
UsersRecord* User() { return Exitinfo ? &Exitinfo->UserInfo : nullptr; }

// The record (from 1) of the area or group numbered Nr in Recs, 0 when none.
template <typename Rec, typename NumberOf>
uint16_t RecordOf(const std::vector<Rec>& recs, uint16_t nr, NumberOf numberOf) {
  // Number 0 is refused before the search, so a record whose own number is 0 can't be found by it.
  // With duplicate numbers the first record wins.
  if (nr == 0) return 0;
  for (size_t i = 0; i < recs.size(); ++i)
    if (numberOf(recs[i]) == nr) return static_cast<uint16_t>(i + 1);
  return 0;
}
uint16_t MsgRecordOf(const std::vector<MessageRecord>& recs, uint16_t nr) {
  return RecordOf(recs, nr, [](const MessageRecord& r) { return r.AreaNum.get(); });
}
uint16_t FileRecordOf(const std::vector<FilesRecord>& recs, uint16_t nr) {
  return RecordOf(recs, nr, [](const FilesRecord& r) { return r.AreaNum.get(); });
}
uint16_t GroupRecordOf(const std::vector<GroupRecord>& recs, uint16_t nr) {
  return RecordOf(recs, nr, [](const GroupRecord& r) { return r.GroupNum.get(); });
}

// A plain substring test on upper-cased text: What must itself be in upper case, and "/MG" is also
// found within "/MG=3".
bool Has(const ShortString& options, const char* what) { return UpCaseStr(options).Pos(what) > 0; }

// The number after Key ("/MG=") in Options, taken out; -1 when absent.
int32_t TakeNumberOption(ShortString& options, const char* key) {
  // Options is left as it was when the key is absent; otherwise it comes back in upper case.
  ShortString up = UpCaseStr(options);
  const int at = up.Pos(key);
  if (at == 0) return -1;
  ShortString value = GetOptionValue(key, up, true);
  options = up;
  ShortString digits;
  // Reading stops at the first character that is no digit, so "12X" gives 12. A key without
  // leading digits gives -1, just like an absent key, though the option has been taken out by
  // then.
  for (uint8_t c : value.view()) {
    if (c < '0' || c > '9') break;
    digits.push_back(c);
  }
  return digits.empty() ? -1 : StrToNum(digits);
}

ShortString AskNumber(uint16_t prompt) {
  Sys("`A15:" + Prompt(prompt));
  ShortString answer;
  InputString(answer, 5, 5, false, false, false, false, kDigits);
  NewLine();
  return TrimBlanks(answer);
}

void RefusedArea(uint16_t prompt) {
  NewLine();
  Sys("`A12:" + Prompt(prompt));
  InputObj->PressEnter(false, true);
}

// A list in one or two columns: the first entry of a row is followed by a
// move to column 40, the second ends the row.
class Columns {
 public:
  explicit Columns(bool one) : one_(one) {}
  // In two columns the number and marker take 8 places and the name at most 30, so an entry ends
  // at column 38, ahead of the move to column 40.
  int Width() const { return one_ ? 40 : 30; }
  void EndEntry() {
    if (one_ || half_) {
      NewLine();
      half_ = false;
    } else {
      Sys("`X40:");
      half_ = true;
    }
  }
  // Has to follow the last entry: after an odd number of entries in two columns the row is still
  // open, and later output would continue on it.
  void Finish() {
    if (half_) NewLine();
    half_ = false;
  }

 private:
  bool one_;
  bool half_ = false;
};

ShortString AreaMarker(uint16_t areaNumber, bool combinedMarks, bool newMarks) {
  // Each result shows as three characters, so the names line up with or without a mark. With
  // CombinedMarks the new-mail star is not considered at all.
  if (combinedMarks) return IsCombined(areaNumber) ? " `A15:> " : "   ";
  if (newMarks && HasNewMail(areaNumber)) return " `A15:* ";
  return "   ";
}

// What the scripts of the choosers get: the count of accessible entries,
// the current one and its place, and a record hook over the list.
template <typename Rec, typename Shown, typename Fill>
bool RunChooserScript(const char* name, const std::vector<Rec>& recs, uint16_t currentRecNo, Shown shown, Fill fill,
                      ShortString& answer) {
  // False tells the chooser that no script ran and that it has to list and ask by itself; Answer
  // counts just when the result is true.
  if (!ScreenScripts.RunScreenScript) return false;
  // Place counts accessible entries only. If records 1, 3 and 4 are shown and 4 is current, the
  // script gets count 3, record 4 and place 3; a current record that isn't shown gives 0 for both
  // of the last two.
  int count = 0, place = 0;
  for (size_t i = 0; i < recs.size(); ++i) {
    if (!shown(recs[i])) continue;
    ++count;
    if (i + 1 == currentRecNo) place = count;
  }
  std::vector<ShortString> vars(4);
  vars[1] = NumToStr(count);
  vars[2] = NumToStr(place ? currentRecNo : 0);
  vars[3] = NumToStr(place);
  // The hook captures the records and both callbacks by value, so it does not depend on this
  // function's arguments staying alive.
  ScreenRecordHook hook = [recs, shown, fill](int32_t recordNo, std::vector<ShortString>& v, int first, bool down) {
    const int32_t i = StepToShownRecord(recs, recordNo, shown, v, first, down);
    v[static_cast<size_t>(first)] = NumToStr(i);
    v[static_cast<size_t>(first + 1)] = "0";
    // Zero means there is no record to show. Fill must not run then, since the index below would
    // be -1.
    if (i == 0) return;
    fill(recs[static_cast<size_t>(i - 1)], v, first);
  };
  return ScreenScripts.RunScreenScript(ShortString(name) + " /N", vars, hook, answer);
}

uint16_t GroupOfOptions(ShortString& options, const char* key, uint16_t userGroup) {
  const int32_t g = TakeNumberOption(options, key);
  // Zero falls back to the caller's group as well. That is what makes "/MG=0" work in a list shown
  // after the group chooser: the list uses the group just chosen.
  if (g <= 0) return userGroup;
  return static_cast<uint16_t>(g);
}

bool MsgAreaShown(const MessageRecord& r, bool checkGroup, uint16_t group) {
  // Listing asks for read access, not write access.
  return CheckMsgAreaAccess(r, checkGroup, true, group);
}

bool FileAreaShown(const FilesRecord& r, bool checkGroup, uint16_t group) {
  // Only the list right is tested, so an area can appear here although the caller may not download
  // from it.
  return CheckFileAreaAccess(r, false, checkGroup, false, true, group);
}

// ---- Stepping ----

template <typename Rec, typename Ok>
int32_t StepRecords(const std::vector<Rec>& recs, int32_t currentRecNo, bool up, Ok ok) {
  const int32_t n = static_cast<int32_t>(recs.size());
  if (n == 0) return 0;
  // Tests the range before the record is touched, so a record number outside the list is simply no
  // match.
  auto good = [&](int32_t recNo) { return recNo >= 1 && recNo <= n && ok(recs[static_cast<size_t>(recNo - 1)]); };
  if (up) {
    // Searches onward from the current record and then wraps. With 5 records and 3 as the current
    // one, going up tries 4, 5, 1, 2, 3 and going down tries 2, 1, 5, 4, 3. The current record
    // comes last, so it is returned when it is the only one that passes. A current record of 0
    // starts at the first record going up and at the last going down.
    const int32_t start = currentRecNo >= 1 ? currentRecNo + 1 : 1;
    for (int32_t r = start; r <= n; ++r)
      if (good(r)) return r;
    for (int32_t r = 1; r < start && r <= n; ++r)
      if (good(r)) return r;
  } else {
    const int32_t start = currentRecNo >= 1 ? currentRecNo - 1 : n;
    for (int32_t r = start; r >= 1; --r)
      if (good(r)) return r;
    for (int32_t r = n; r > start && r >= 1; --r)
      if (good(r)) return r;
  }
  return 0;
}

void StepArea(bool isFile, bool inGroup, bool up) {
  UsersRecord* u = User();
  if (!u) return;
  if (isFile) {
    std::vector<FilesRecord> recs;
    ReadAllFilesRecords(recs);
    const int32_t cur = FileRecordOf(recs, u->FileArea.get());
    const int32_t r = StepRecords(recs, cur, up, [&](const FilesRecord& f) {
      return !TrimBlanks(f.AreaName.get()).empty() && CheckFileAreaAccess(f, false, inGroup, false, true, 0);
    });
    // The area number is stored, not the record position; when no record passes, the caller keeps
    // the present area.
    if (r) u->FileArea = recs[static_cast<size_t>(r - 1)].AreaNum.get();
  } else {
    std::vector<MessageRecord> recs;
    ReadAllMessageRecords(recs);
    const int32_t cur = MsgRecordOf(recs, u->MsgArea.get());
    const int32_t r = StepRecords(recs, cur, up, [&](const MessageRecord& m) {
      return !m.AreaName.empty() && CheckMsgAreaAccess(m, inGroup, false, 0);
    });
    if (r) u->MsgArea = recs[static_cast<size_t>(r - 1)].AreaNum.get();
  }
}

void StepGroup(bool isFile, uint16_t& group, bool up) {
  std::vector<GroupRecord> recs;
  // The reader's first argument selects message groups, hence the negation.
  ReadAllGroupRecords(!isFile, recs);
  const int32_t cur = GroupRecordOf(recs, group);
  const int32_t r = StepRecords(recs, cur, up, [](const GroupRecord& g) { return CheckGroupAccess(g); });
  if (r) group = recs[static_cast<size_t>(r - 1)].GroupNum.get();
}

// The group part of the area choosers; false when the caller chose none.
bool ChooseGroupFirst(bool isMessage, ShortString& options) {
  UsersRecord* u = User();
  if (!u) return false;
  const char* zero = isMessage ? "/MG=0" : "/FG=0";
  const char* key = isMessage ? "/MG=" : "/FG=";
  // A reference to the field in the user record, so the assignment below takes effect at once.
  LE16& group = isMessage ? u->MsgGroup : u->FileGroup;
  // The chooser is skipped only when the caller already has a group and the options don't force a
  // choice with a zero. With group 2 current, "/MG=5" switches to 5 and a bare "/MG" keeps 2; with
  // no group yet, the chooser runs either way.
  if (!Has(options, zero) && group.get() != 0) {
    const int32_t g = TakeNumberOption(options, key);
    if (g > 0) group = static_cast<uint16_t>(g);
    return true;
  }
  return SelectGroup(isMessage, options);
}

}  // namespace

// ---- Lists ----

namespace {

// What a list of message or file areas needs of its kind.
template <typename R>
struct AreaListKind {
  const char* groupKey;     // "/MG" or "/FG"
  const char* groupValue;   // "/MG=" or "/FG="
  const char* wholeList;    // the display file of the whole list
  const char* groupPrefix;  // the display file of a group's list, before its number
  int heading;              // the prompt above the list
  int blankLines;           // blank lines above the heading
  // Used when the options name no group above 0.
  uint16_t userGroup;
  std::function<void(std::vector<R>&)> readAll;
  std::function<bool(const R&, bool, uint16_t)> shown;
  std::function<ShortString(size_t, const R&)> lead;  // the number and its marker
};

template <typename R>
void ListAreas(const AreaListKind<R>& kind, const ShortString& options, bool waitAtEnd, bool useDisplayFile) {
  ShortString opts = options;
  // Has to be read before GroupOfOptions, which takes the group option out of the text.
  const bool groupCheck = Has(opts, kind.groupKey);
  Columns cols(Has(opts, "/1"));
  const uint16_t group = GroupOfOptions(opts, kind.groupValue, kind.userGroup);
  InOutObj->ClrScr();
  NewLine();
  bool shownFile = false;
  if (useDisplayFile) {
    // The group's number is appended to the prefix, so message group 3 looks for "MGR3".
    const ShortString name = groupCheck ? kind.groupPrefix + NumToStr(group) : ShortString(kind.wholeList);
    shownFile = DisplayFile(name) != kDisplayNotFound;
  }
  // Any result other than not found counts as shown, and the generated list is left out.
  if (!shownFile) {
    for (int n = 0; n < kind.blankLines; ++n) NewLine();
    SysLn("`A15:" + Prompt(kind.heading));
    NewLine();
    std::vector<R> recs;
    kind.readAll(recs);
    // A stop request from the caller or the end of the session breaks off the list between two
    // entries.
    for (size_t i = 0; i < recs.size() && !InOutObj->Stopped() && !SessionEnded; ++i) {
      const R& r = recs[i];
      if (!kind.shown(r, groupCheck, group)) continue;
      // Passes the index in the full list, so refused records leave gaps in the numbering. The
      // choosers need this, because they use the typed number as a record position.
      Sys(kind.lead(i, r));
      Sys("`A3:" + CopyColored(r.AreaName.get(), 1, cols.Width()));
      cols.EndEntry();
    }
    cols.Finish();
  }
  NewLine();
  // Clears the stop request so that it ends this list only and does not carry over to the output
  // that follows.
  InOutObj->SetStopped(false);
  if (waitAtEnd) InputObj->PressEnter(false, true);
}

ShortString AreaNumberText(size_t i) { return "`A14:" + PadLeft(NumToStr(static_cast<int64_t>(i + 1)), 5); }

}  // namespace

void ListMessageAreas(const ShortString& options, bool waitAtEnd, bool useDisplayFile, bool combinedMarks) {
  UsersRecord* u = User();
  if (!u) return;
  const bool newMarks = !Has(options, "/NONEW");
  // The last callback refers to local variables of this function, so Kind must not outlive the
  // call.
  AreaListKind<MessageRecord> kind{"/MG", "/MG=", "MSGAREA", "MGR", 230, 1, u->MsgGroup.get(),
                                   [](std::vector<MessageRecord>& recs) { ReadAllMessageRecords(recs); },
                                   MsgAreaShown,
                                   [&](size_t i, const MessageRecord& r) {
                                     return AreaNumberText(i) + AreaMarker(r.AreaNum.get(), combinedMarks, newMarks);
                                   }};
  ListAreas(kind, options, waitAtEnd, useDisplayFile);
}

void ListFileAreas(const ShortString& options, bool waitAtEnd, bool useDisplayFile) {
  UsersRecord* u = User();
  if (!u) return;
  AreaListKind<FilesRecord> kind{"/FG", "/FG=", "FILEAREA", "FGR", 229, 2, u->FileGroup.get(),
                                 [](std::vector<FilesRecord>& recs) { ReadAllFilesRecords(recs); },
                                 FileAreaShown,
                                 [](size_t i, const FilesRecord&) { return AreaNumberText(i) + " `A7:. "; }};
  ListAreas(kind, options, waitAtEnd, useDisplayFile);
}

void ListGroups(bool messageGroups, const ShortString& options) {
  Columns cols(Has(options, "/1"));
  SysLn("`A15:" + Prompt(messageGroups ? 656 : 645));
  NewLine();
  NewLine();
  std::vector<GroupRecord> recs;
  ReadAllGroupRecords(messageGroups, recs);
  for (size_t i = 0; i < recs.size() && !InOutObj->Stopped() && !SessionEnded; ++i) {
    if (!CheckGroupAccess(recs[i])) continue;
    // Prints the record position rather than the group's own number, which is what SelectGroup
    // expects as the answer.
    Sys("`A14:" + PadLeft(NumToStr(static_cast<int64_t>(i + 1)), 3) + "`A7: ... `A3:" +
        CopyColored(recs[i].GroupName.get(), 1, cols.Width()));
    cols.EndEntry();
  }
  cols.Finish();
  InOutObj->SetStopped(false);
}

// ---- Choosing ----

bool SelectGroup(bool messageGroups, const ShortString& options) {
  UsersRecord* u = User();
  if (!u) return false;
  LE16& group = messageGroups ? u->MsgGroup : u->FileGroup;
  std::vector<GroupRecord> recs;
  ReadAllGroupRecords(messageGroups, recs);
  ShortString answer;
  // The script's record hook supplies the group number and name in the two slots after the record
  // position.
  const bool ran = RunChooserScript(
      messageGroups ? "MG-CHNG" : "FG-CHNG", recs, GroupRecordOf(recs, group.get()),
      [](const GroupRecord& g) { return CheckGroupAccess(g); },
      [](const GroupRecord& g, std::vector<ShortString>& v, int first) {
        v[static_cast<size_t>(first + 1)] = NumToStr(g.GroupNum.get());
        v[static_cast<size_t>(first + 2)] = g.GroupName.get();
      },
      answer);
  if (!ran) {
    // Without a script, a display file takes precedence, and the generated list is the last
    // resort. The question is asked in both cases.
    if (DisplayFile(messageGroups ? "MGROUPS" : "FGROUPS") == kDisplayNotFound) {
      InOutObj->ClrScr();
      NewLine();
      Sys("`A15:");
      ListGroups(messageGroups, options);
    }
    NewLine();
    answer = AskNumber(646);
  }
  const int32_t recNo = StrToNum(TrimBlanks(answer));
  // Zero or less counts as no choice and returns quietly; a number beyond the list gets the
  // refusal message.
  if (recNo <= 0 || recNo > static_cast<int32_t>(recs.size())) {
    if (recNo > 0) RefusedArea(644);
    return false;
  }
  const GroupRecord& g = recs[static_cast<size_t>(recNo - 1)];
  // Tested again because the caller can type the position of a group that the list left out.
  if (!CheckGroupAccess(g)) {
    RefusedArea(644);
    return false;
  }
  group = g.GroupNum.get();
  // The former area need not belong to the new group, so the first area of that group replaces it.
  if (messageGroups)
    u->MsgArea = FirstMsgAreaOfGroup(group.get());
  else
    u->FileArea = FirstFileAreaOfGroup(group.get());
  return true;
}

void SelectMessageArea(const ShortString& options) {
  UsersRecord* u = User();
  if (!u) return;
  ShortString opts = options;
  const bool onlyGroup = Has(opts, "/OG");
  // "/OG" chooses a group and nothing else; adding the zero option forces the chooser even when a
  // group is already set.
  if (onlyGroup && !Has(opts, "/MG=0")) opts += " /MG=0";
  // Noted before ChooseGroupFirst, which may take the option out of the text.
  const bool groupCheck = Has(opts, "/MG");
  if (groupCheck && !ChooseGroupFirst(true, opts)) return;
  if (onlyGroup) return;
  std::vector<MessageRecord> recs;
  ReadAllMessageRecords(recs);
  // Read after the group part, which may just have changed it.
  const uint16_t group = u->MsgGroup.get();
  ShortString answer;
  const bool ran = RunChooserScript(
      "MA-CHNG", recs, MsgRecordOf(recs, u->MsgArea.get()),
      [groupCheck, group](const MessageRecord& r) { return MsgAreaShown(r, groupCheck, group); },
      [](const MessageRecord& r, std::vector<ShortString>& v, int first) {
        v[static_cast<size_t>(first + 1)] = NumToStr(r.AreaNum.get());
        v[static_cast<size_t>(first + 2)] = r.AreaName.get();
        v[static_cast<size_t>(first + 3)] = HasNewMail(r.AreaNum.get()) ? "*" : " ";
      },
      answer);
  if (!ran) {
    ListMessageAreas(opts, false, true, false);
    answer = AskNumber(236);
  }
  const int32_t recNo = StrToNum(TrimBlanks(answer));
  if (recNo > 0) {
    MessageRecord r;
    // The range test comes first, so the record is copied into R only when the position exists. A
    // refused choice leaves the current area as it was.
    if (recNo > static_cast<int32_t>(recs.size()) || !MsgAreaShown(r = recs[static_cast<size_t>(recNo - 1)], groupCheck, group))
      RefusedArea(231);
    else
      u->MsgArea = r.AreaNum.get();
  }
  NewLine();
  NewLine();
}

// The chosen area number is returned in FileArea, while a group chosen on the way goes straight
// into the user record.
void SelectFileArea(const ShortString& options, uint16_t& fileArea) {
  UsersRecord* u = User();
  if (!u) return;
  ShortString opts = options;
  const bool onlyGroup = Has(opts, "/OG");
  // As for message areas, the zero option forces the group chooser, after which "/OG" returns
  // without asking for an area.
  if (onlyGroup && !Has(opts, "/FG=0")) opts += " /FG=0";
  const bool groupCheck = Has(opts, "/FG");
  if (groupCheck && !ChooseGroupFirst(false, opts)) return;
  if (onlyGroup) return;
  std::vector<FilesRecord> recs;
  ReadAllFilesRecords(recs);
  const uint16_t group = u->FileGroup.get();
  ShortString answer;
  const bool ran = RunChooserScript(
      "FA-CHNG", recs, FileRecordOf(recs, fileArea),
      [groupCheck, group](const FilesRecord& r) { return FileAreaShown(r, groupCheck, group); },
      [](const FilesRecord& r, std::vector<ShortString>& v, int first) {
        v[static_cast<size_t>(first + 1)] = NumToStr(r.AreaNum.get());
        v[static_cast<size_t>(first + 2)] = r.AreaName.get();
      },
      answer);
  if (!ran) {
    ListFileAreas(opts, false, true);
    answer = AskNumber(236);
  }
  const int32_t recNo = StrToNum(TrimBlanks(answer));
  if (recNo > 0) {
    FilesRecord r;
    // Relies on the short-circuit: a position beyond the list is refused before the records are
    // indexed.
    if (recNo > static_cast<int32_t>(recs.size()) ||
        !FileAreaShown(r = recs[static_cast<size_t>(recNo - 1)], groupCheck, group))
      RefusedArea(231);
    else
      fileArea = r.AreaNum.get();
  }
  NewLine();
  NewLine();
}

void SelectCombinedAreas(const ShortString& options) {
  UsersRecord* u = User();
  if (!u) return;
  ShortString opts = options;
  if (Has(opts, "/MG") && !ChooseGroupFirst(true, opts)) return;
  const bool groupCheck = Has(opts, "/MG");
  const uint16_t group = u->MsgGroup.get();
  std::vector<MessageRecord> recs;
  ReadAllMessageRecords(recs);
  // Asks again after each answer, so the marks shown reflect the latest changes; a blank answer or
  // the end of the session leaves the loop.
  while (!SessionEnded) {
    ShortString answer;
    const bool ran = RunChooserScript(
        "COMBINED", recs, MsgRecordOf(recs, u->MsgArea.get()),
        [groupCheck, group](const MessageRecord& r) { return MsgAreaShown(r, groupCheck, group); },
        [](const MessageRecord& r, std::vector<ShortString>& v, int first) {
          v[static_cast<size_t>(first + 1)] = NumToStr(r.AreaNum.get());
          v[static_cast<size_t>(first + 2)] = r.AreaName.get();
          v[static_cast<size_t>(first + 3)] = IsCombined(r.AreaNum.get()) ? ">" : " ";
        },
        answer);
    if (!ran) {
      ListMessageAreas(opts, false, false, true);
      Sys("`A15:" + Prompt(124));
      InputString(answer, 80, 80, false, false, false, false, CharSet::Of("0123456789 "));
      NewLine();
    }
    if (TrimBlanks(answer).empty()) break;
    // One answer may hold several positions separated by spaces. Each is toggled in turn, so "3 7
    // 3" changes 7 and leaves 3 as it was; positions outside the list are skipped.
    for (int w = 1; w <= WordCount(answer, CharSet{' '}); ++w) {
      const int32_t recNo = StrToNum(ExtractWord(answer, w, CharSet{' '}));
      if (recNo <= 0 || recNo > static_cast<int32_t>(recs.size())) continue;
      const uint16_t area = recs[static_cast<size_t>(recNo - 1)].AreaNum.get();
      if (area != 0) ToggleCombined(area);
    }
  }
}

void CombinedAreasMenu() {
  UsersRecord* u = User();
  if (!u) return;
  NewLine();
  ShortString body, keys;
  if (LangObj) {
    LangObj->GetPromptBody(115, body);
    LangObj->GetKeyword(115, keys);
  }
  Sys("`A10:" + body);
  keys = UpCaseStr(keys);
  uint8_t key = 0;
  while (!SessionEnded) {
    key = UpCaseChar(InputObj->ReadKey());
    // Only the first three characters of the keyword text act as keys, and the place of the key
    // gives the choice from 1 to 3.
    if (key != 0 && keys.Pos(key) > 0 && keys.Pos(key) <= 3) break;
  }
  NewLine();
  if (SessionEnded) return;
  int choice = keys.Pos(key);
  // Choices 1 and 2 overwrite the whole combined list, so they need a yes. A no becomes choice 3,
  // which changes nothing.
  if (choice == 1 || choice == 2) {
    Sys("`A12:");
    if (!InputObj->AskYesNo(116)) choice = 3;
  }
  if (choice == 1) {
    uint16_t list[200];
    // List starts uninitialised, so this call has to fill all 200 entries before they are copied
    // into the record.
    ListMsgAreaNumbers(list);
    for (int i = 0; i < 200; ++i) u->CombinedInfo[i] = list[i];
  } else if (choice == 2) {
    for (auto& c : u->CombinedInfo) c = 0;
  }
}

// ---- The combined list, new mail ----

bool HasNewMail(uint16_t areaNumber) { return AreaSelectHooks.HasNewMail && AreaSelectHooks.HasNewMail(areaNumber); }

bool IsCombined(uint16_t areaNumber) {
  UsersRecord* u = User();
  // Zero marks a free slot in CombinedInfo, so it must not be looked up; any free slot would match
  // it.
  if (!u || areaNumber == 0) return false;
  for (const auto& c : u->CombinedInfo)
    if (c.get() == areaNumber) return true;
  return false;
}

void ToggleCombined(uint16_t areaNumber) {
  UsersRecord* u = User();
  if (!u || areaNumber == 0) return;
  // The whole list is searched for the area before one is added, which prevents duplicates.
  // Removal zeroes the slot in place and may leave a gap.
  for (auto& c : u->CombinedInfo)
    if (c.get() == areaNumber) {
      c = 0;
      return;
    }
  // Takes the first free slot, including gaps left by removals; when the list is full nothing
  // changes.
  for (auto& c : u->CombinedInfo)
    if (c.get() == 0) {
      c = areaNumber;
      return;
    }
}

// ---- Stepping ----

void NextArea(bool isFile, bool inGroup) { StepArea(isFile, inGroup, true); }
void PrevArea(bool isFile, bool inGroup) { StepArea(isFile, inGroup, false); }
void NextGroup(bool isFile, uint16_t& group) { StepGroup(isFile, group, true); }
void PrevGroup(bool isFile, uint16_t& group) { StepGroup(isFile, group, false); }

void ResetAreaForGroup(bool isMessage) {
  UsersRecord* u = User();
  if (!u) return;
  // Area 0 matches no record, so the step below starts from the first record and finds the first
  // accessible area of the group. The new group must already be in the user record, because the
  // step tests against that. If no area passes, the area stays 0.
  if (isMessage)
    u->MsgArea = 0;
  else
    u->FileArea = 0;
  NextArea(!isMessage, true);
}

void ApplyAreaOptions(ShortString& options, uint8_t maxLen) {
  UsersRecord* u = User();
  if (!u) return;
  // Lets the first option be written without its slash: "F=3" is read as "/F=3".
  if (options.front() != '/') options.Insert("/", 1);
  options = UpCaseStr(options).Copy(1, maxLen);
  // Each option in turn; a handled one is taken out, the text then looked
  // at again from its start.
  for (int guard = 0; guard < 64; ++guard) {
    bool handled = false;
    for (int at = options.Pos('/'); at > 0;) {
      const ShortString rest = options.Copy(at, 255);
      const bool file = rest.Pos("/F") == 1, msg = rest.Pos("/M") == 1;
      if (!file && !msg) {
        // The search starts one character after the slash at At, so adding Next to At gives the
        // position of the following slash in the full text.
        const int next = options.Copy(at + 1, 255).Pos('/');
        at = next > 0 ? at + next : 0;
        continue;
      }
      const bool isGroup = rest.Copy(3, 1) == "G";
      // Positions count from 1: the value of "/F=3" starts at 4, that of "/FG=3" at 5.
      const int valueAt = isGroup ? 5 : 4;
      // Without the equals sign in its place this is some other option, such as "/FX", and it
      // stays in the text.
      if (rest.Copy(valueAt - 1, 1) != "=") {
        const int next = options.Copy(at + 1, 255).Pos('/');
        at = next > 0 ? at + next : 0;
        continue;
      }
      const uint8_t op = rest.Copy(valueAt, 1).front();
      int len = valueAt;  // the option's length with its value
      ShortString digits;
      if (op == '+' || op == '-' || op == '<' || op == '>') {
        len = valueAt;
      } else {
        for (int i = valueAt; i <= static_cast<int>(rest.size()) && rest[static_cast<size_t>(i - 1)] >= '0' &&
                              rest[static_cast<size_t>(i - 1)] <= '9';
             ++i)
          digits.push_back(rest[static_cast<size_t>(i - 1)]);
        // The characters before the value plus its digits: "/F=12" gives 4 - 1 + 2 = 5. A sign is
        // a single character, so there ValueAt is already the full length.
        len = valueAt - 1 + static_cast<int>(digits.size());
      }
      if (isGroup) {
        LE16& field = file ? u->FileGroup : u->MsgGroup;
        uint16_t group = field.get();
        // For groups "+" and ">" mean the same, as do "-" and "<"; the difference exists for areas
        // only.
        if (op == '+' || op == '>') NextGroup(file, group);
        else if (op == '-' || op == '<') PrevGroup(file, group);
        else if (!digits.empty()) group = static_cast<uint16_t>(StrToNum(digits));
        // Must be stored before the area is reset, since ResetAreaForGroup picks an area by the
        // group in the user record.
        field = group;
        ResetAreaForGroup(!file);
      } else {
        // "+" and "-" step through the areas of all groups, while ">" and "<" stay within the
        // caller's current group.
        if (op == '+') NextArea(file, false);
        else if (op == '-') PrevArea(file, false);
        else if (op == '<') PrevArea(file, true);
        else if (op == '>') NextArea(file, true);
        else if (!digits.empty()) (file ? u->FileArea : u->MsgArea) = static_cast<uint16_t>(StrToNum(digits));
        // The group follows the area: the first group number of the area now current becomes the
        // caller's group.
        if (file) {
          FilesRecord r;
          GetFilesRecord(r, u->FileArea.get(), true);
          u->FileGroup = r.FileGroup1.get();
        } else {
          MessageRecord r;
          GetMessageRecord(r, u->MsgArea.get(), true);
          u->MsgGroup = r.Groups[0].get();
        }
      }
      // Removes just the handled option, so the text returned to the caller keeps the options not
      // dealt with here.
      options.Delete(at, len);
      handled = true;
      break;
    }
    // A pass that handled nothing means that no area or group option is left.
    if (!handled) break;
  }
}

std::vector<BuiltinMenuCommand> AreaSelectMenuCommands() {
  return {
      {28, [](MenuCommandCall& c) {
         SelectCombinedAreas(c.Options);
         return uint8_t{0};
       }},
      {43, [](MenuCommandCall& c) {
         // Here the list is the whole command, so it waits for a key at the end; the choosers pass
         // false because their own question follows.
         ListMessageAreas(c.Options, true, true, false);
         return uint8_t{0};
       }},
      {44, [](MenuCommandCall&) {
         CombinedAreasMenu();
         return uint8_t{0};
       }},
      {49, [](MenuCommandCall& c) {
         SelectMessageArea(c.Options);
         return uint8_t{0};
       }},
      {50, [](MenuCommandCall& c) {
         if (!Exitinfo) return uint8_t{0};
         uint16_t area = Exitinfo->UserInfo.FileArea.get();
         SelectFileArea(c.Options, area);
         Exitinfo->UserInfo.FileArea = area;
         return uint8_t{0};
       }},
  };
}

// Has to run before menu options are to change areas, as nothing else here sets this hook.
void InstallAreaSelection() { MenuDispatchHooks.ApplyAreaOptions = ApplyAreaOptions; }

}  // namespace korvix
