/*
 * Compares the caller's record in Exitinfo with the requirements that menu items, areas, groups
 * and languages carry, and edits flag sets from text lists. Each test is a chain of early
 * refusals, and one that needs the caller's record refuses while Exitinfo is null. The record
 * tests share CheckAccessFlags for the flag bytes; those with a minimum age also use CallerAge,
 * which keeps its result in the session-wide UserAge. The flag editors rely on FlagPosition to
 * turn a pair into a byte and a bit.
 */
#include "session/access.h"

#include <algorithm>

#include "foundation/dates.h"
#include "foundation/exitinfo.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"

namespace korvix {
namespace {

// The byte and bit of flag Letter Digit; false when the pair names no flag.
bool FlagPosition(uint8_t letter, uint8_t digit, int& byte, int& bit) {
  // Letters are accepted in either case: "b3" gives byte 1, bit 2. Byte and bit are left unchanged
  // when the pair is refused.
  letter = UpCaseChar(letter);
  if (letter < 'A' || letter > 'D' || digit < '1' || digit > '8') return false;
  byte = letter - 'A';
  bit = digit - '1';
  return true;
}

// Calls Fn(byte, bit) for each flag named in List, read character by
// character (a letter A to D followed by its digit).
template <typename Fn>
void ScanFlagList(const ShortString& list, Fn fn) {
  // Advances one character after a mismatch and two after a match, so separators do no harm:
  // "A1,B2" yields both flags.
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    int byte = 0, bit = 0;
    if (FlagPosition(list[i], list[i + 1], byte, bit)) {
      fn(byte, bit);
      ++i;
    }
  }
}

void SetOrResetFlags(FlagSet& flags, const ShortString& list, bool on) {
  // Steps in fixed pairs, unlike ScanFlagList: "A1,B2" is read as "A1" and ",B", so just A1 takes
  // effect. Lists with separators have to be cut into pairs first, as ApplyFlagCommands does.
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    int byte = 0, bit = 0;
    if (!FlagPosition(list[i], list[i + 1], byte, bit)) continue;
    if (on) SetBit(flags[static_cast<size_t>(byte)], bit);
    else ClearBit(flags[static_cast<size_t>(byte)], bit);
    WriteSysLog('>', "Flag " + list.substr(i, 2) + (on ? " set ON" : " set OFF"));
  }
}

// "HH:MM" of a count of minutes after midnight.
ShortString ClockText(uint16_t minutes) {
  // 545 minutes gives 9 and 5, hence "09:05".
  return ZeroPadNum(minutes / 60, 2) + ":" + ZeroPadNum(minutes % 60, 2);
}

// Hours and minutes of an "HH:MM" text (at most 5 characters are read).
void SplitClock(const ShortString& text, int& hour, int& minute) {
  // Positions count from 1 and Pos gives 0 for no match. In "09:05" the colon is at 3, so the hour
  // is characters 1 to 2 and the minute starts at 4; without a colon the whole text is the hour.
  ShortString t = text.Copy(1, 5);
  int colon = t.Pos(':');
  if (colon == 0) {
    hour = StrToNum(t);
    minute = 0;
    return;
  }
  hour = StrToNum(t.Copy(1, colon - 1));
  minute = StrToNum(t.Copy(colon + 1, 5));
}

bool InGroupList(uint16_t group, const LE16* groups, int count, bool allGroups) {
  if (allGroups) return true;
  for (int i = 0; i < count; ++i)
    if (groups[i].get() == group) return true;
  return false;
}

}  // namespace

uint8_t CallerAge() {
  // UserAge 0 means not known yet, so a computed age of 0 is worked out again on the next call.
  // The clamp keeps the result within the byte.
  if (UserAge == 0 && Exitinfo)
    UserAge = static_cast<uint8_t>(std::clamp(AgeFromBirthDate(Exitinfo->UserInfo.BirthDate.get()), 0, 255));
  return UserAge;
}

uint32_t CallerSpeed() { return Exitinfo ? FixBaudRate(Exitinfo->Speed.get()) : 0; }

bool CheckAccessFlags(const FlagSet& userFlags, const FlagSet& flagsOn, const FlagSet& flagsOff) {
  for (size_t i = 0; i < 4; ++i) {
    // A zero byte asks for nothing. With user byte 5, a FlagsOn byte of 4 passes, while a FlagsOff
    // byte of 1 refuses because bit 0 is set.
    if ((userFlags[i] & flagsOn[i]) != flagsOn[i]) return false;
    if ((userFlags[i] & flagsOff[i]) != 0) return false;
  }
  return true;
}

bool IsNumberInSet(const NumberSet& set, int32_t n) {
  // A negative number would leave a negative remainder, which is no bit number.
  if (n < 0) return false;
  size_t byte = static_cast<size_t>(n / 8);
  // Keeps the index inside the set: 300 gives byte 37, cut to 31, and bit 4 is tested there.
  if (byte >= NumberSet::size()) byte = NumberSet::size() - 1;
  return ReadBit(set[byte], n % 8);
}

bool IsInTimeWindow(const ShortString& start, const ShortString& end, bool defaultValue) {
  ShortString s = start.Copy(1, 5), e = end.Copy(1, 5);
  if ((s == "00:00" && e == "00:00") || s == e) return defaultValue;
  if (s == "00:00" && e == "23:59") return true;
  int startHour = 0, startMin = 0, endHour = 0, endMin = 0;
  SplitClock(s, startHour, startMin);
  SplitClock(e, endHour, endMin);
  int hour = GetHour(), minute = GetMinute();
  bool hourAllowed;
  // A start hour above the end hour means the window wraps past midnight, so either side of it is
  // enough. For 22:30 to 06:15, hours 22, 23 and 0 to 6 pass here.
  if (startHour < endHour) hourAllowed = hour >= startHour && hour <= endHour;
  else if (endHour < startHour) hourAllowed = hour >= startHour || hour <= endHour;
  else hourAllowed = false;  // the same hour: the window allows no time
  if (!hourAllowed) return false;
  // Minutes matter just in the two edge hours: with 22:30 to 06:15, 22:10 is refused, 03:50 passes
  // and 06:15 still passes.
  if (hour == startHour) return minute >= startMin;
  if (hour == endHour) return minute <= endMin;
  return true;
}

bool CheckItemAccess(const MenuRec& item) {
  if (!Exitinfo) return false;
  const UsersRecord& u = Exitinfo->UserInfo;
  const MenuAccessRec& a = item.Access;
  uint8_t age = CallerAge();

  uint16_t security = u.Security;
  if (security < a.MinSecurity) return false;
  // A maximum of 0 means no upper limit; MaxSpeed below works the same way.
  if (a.MaxSecurity != 0 && security > a.MaxSecurity) return false;
  if (!CheckAccessFlags(u.Flags, a.FlagsOn, a.FlagsOff)) return false;
  if (Exitinfo->MinutesLeft < a.MinTimeLeft) return false;
  // Compared as signed numbers, so a stored value with its top bit set counts as negative.
  if (static_cast<int32_t>(u.Elapsed.get()) < static_cast<int32_t>(a.MinTimeUsed.get())) return false;
  if (age < a.MinAge) return false;
  uint32_t speed = CallerSpeed();
  // A speed of 0 is not held against the caller; it passes the maximum below as well.
  if (speed != 0 && speed < a.MinSpeed) return false;
  if (a.MaxSpeed != 0 && speed > a.MaxSpeed) return false;
  int32_t credit = u.Credit;
  if (credit < a.MinCredit) return false;
  // The kUserAttr2PostBill bit waives this second credit limit, but not MinCredit above.
  if (!ReadBit(u.Attribute2, kUserAttr2PostBill) && credit < a.MinCreditUnlessBilled) return false;
  // Zero sets no terminal requirement; otherwise one enabled terminal type out of those named is
  // enough.
  if (a.Terminals != 0) {
    bool match = ((a.Terminals & kMenuTermAnsi) && AnsiOn) || ((a.Terminals & kMenuTermAvatar) && AvatarOn) ||
                 ((a.Terminals & kMenuTermRip) && RipOn);
    if (!match) return false;
  }
  if (!IsNumberInSet(a.Nodes, NodeNumber)) return false;
  if (!IsNumberInSet(a.Groups, u.Group)) return false;
  int day = GetDayOfWeek();
  if (day < 0 || day > 6) day = 0;
  // With a default of false, equal start and end times close the item for that day. An item open
  // all day needs 0 and 1439, which become "00:00" and "23:59".
  return IsInTimeWindow(ClockText(a.TimeStart[day]), ClockText(a.TimeEnd[day]), false);
}

bool CheckMsgAreaAccess(const MessageRecord& area, bool checkGroup, bool readAccess, uint16_t group) {
  if (!Exitinfo) return false;
  const UsersRecord& u = Exitinfo->UserInfo;
  if (area.AreaNum == 0 || area.AreaName.empty()) return false;
  if (checkGroup) {
    uint16_t g = group != 0 ? group : u.MsgGroup.get();
    // Bit 0 of AllGroups opens the area to every group, whatever its four group numbers say.
    if (!InGroupList(g, area.Groups, 4, (area.AllGroups & 1) != 0)) return false;
  }
  if (readAccess) {
    if (u.Security < area.ReadSecurity || !CheckAccessFlags(u.Flags, area.ReadFlags, area.ReadNotFlags)) return false;
  } else {
    if (u.Security < area.WriteSecurity || !CheckAccessFlags(u.Flags, area.WriteFlags, area.WriteNotFlags))
      return false;
  }
  return CallerAge() >= area.MinAge;
}

bool CheckFileAreaAccess(const FilesRecord& area, bool download, bool checkGroup, bool upload, bool list,
                         uint16_t group) {
  if (!Exitinfo) return false;
  const UsersRecord& u = Exitinfo->UserInfo;
  // Download, upload and list are independent: each one asked for adds its own security and flag
  // test, and with none set the checks below still apply.
  if (download &&
      (u.Security < area.DownloadSecurity || !CheckAccessFlags(u.Flags, area.DownloadFlags, area.DownloadNotFlags)))
    return false;
  if (upload && (u.Security < area.UploadSecurity || !CheckAccessFlags(u.Flags, area.UploadFlags, area.UploadNotFlags)))
    return false;
  if (list && (u.Security < area.ListSecurity || !CheckAccessFlags(u.Flags, area.ListFlags, area.ListNotFlags)))
    return false;
  if (area.AreaNum == 0 || TrimBlanks(area.AreaName.get()).empty() || TrimBlanks(area.FilePath.get()).empty())
    return false;
  if (CallerAge() < area.FileMinAge) return false;
  if (checkGroup) {
    uint16_t g = group != 0 ? group : u.FileGroup.get();
    // The first group number has a field of its own and the other three sit in an array, so they
    // are gathered for InGroupList.
    LE16 groups[4] = {area.FileGroup1, area.FileGroups[0], area.FileGroups[1], area.FileGroups[2]};
    if (!InGroupList(g, groups, 4, (area.FileAllGroups & 1) != 0)) return false;
  }
  return true;
}

bool CheckGroupAccess(const GroupRecord& group) {
  if (!Exitinfo) return false;
  const UsersRecord& u = Exitinfo->UserInfo;
  if (group.GroupNum == 0 || group.GroupName.len == 0) return false;
  return CheckAccessFlags(u.Flags, group.GroupFlags, group.GroupNotFlags) && u.Security >= group.GroupSecurity;
}

bool CheckLanguageAccess(const LanguageRecord& language, bool checkSecurity) {
  if (language.LanguageName.empty()) return false;
  if (checkSecurity) {
    if (!Exitinfo) return false;
    const UsersRecord& u = Exitinfo->UserInfo;
    // Equal security is refused here, whereas the area and group tests accept it.
    if (u.Security <= language.LangSecurity) return false;
    if (!CheckAccessFlags(u.Flags, language.LangFlagsOn, language.LangFlagsOff)) return false;
  }
  return language.LangAvailable;
}

bool IsMsgAreaSysop(const MessageRecord& area) {
  if (!Exitinfo) return false;
  const UsersRecord& u = Exitinfo->UserInfo;
  return u.Security >= area.SysopSecurity && CheckAccessFlags(u.Flags, area.SysopFlags, area.SysopNotFlags);
}

bool MayReadMessage(const ShortString& toName, const MessageRecord& area, bool isPrivate) {
  if (!isPrivate) return true;
  if (!Exitinfo) return false;
  const UsersRecord& u = Exitinfo->UserInfo;
  ShortString to = UpCaseStr(toName);
  // Either the name or the handle may match, in any case; failing both, the area's sysop rights
  // decide.
  if (to == UpCaseStr(u.Name.get()) || to == UpCaseStr(u.Handle.get())) return true;
  return IsMsgAreaSysop(area);
}

bool TestUserFlag(const FlagSet& flags, const ShortString& list) {
  // The scan runs to the end of the list, and one missing flag settles the answer.
  bool all = true;
  ScanFlagList(list, [&](int byte, int bit) {
    if (!ReadBit(flags[static_cast<size_t>(byte)], bit)) all = false;
  });
  return all;
}

void SetUserFlags(FlagSet& flags, const ShortString& list) { SetOrResetFlags(flags, list, true); }

void ResetUserFlags(FlagSet& flags, const ShortString& list) { SetOrResetFlags(flags, list, false); }

void ToggleUserFlags(FlagSet& flags, const ShortString& list) {
  // Exclusive or, so a flag named twice ends as it began.
  ScanFlagList(list, [&](int byte, int bit) { flags[static_cast<size_t>(byte)] ^= static_cast<uint8_t>(1u << bit); });
}

void ApplyFlagCommands(const ShortString& commands, FlagSet& flags) {
  int items = 0;
  // Each step covers an item and its separator: in "+A1,-B2" the items start at 0 and 4. Skipped
  // items count towards the limit too.
  for (size_t i = 0; i < commands.size() && items < 201; i += 4, ++items) {
    ShortString flag = commands.substr(i + 1, 2);
    switch (commands[i]) {
      case '+': SetUserFlags(flags, flag); break;
      case '-': ResetUserFlags(flags, flag); break;
      case '*': ToggleUserFlags(flags, flag); break;
      default: break;
    }
  }
}

}  // namespace korvix
