/*
 * Asks the caller for his settings and puts the accepted answers into the user record in Exitinfo:
 * handle, protocol, address, forwarding, sex, date format and password, with helpers for phone
 * numbers and dates whose result goes back to the calling code. Most questions repeat until the
 * answer passes its check, and they leave early when the session ends. Except for the handle,
 * which is saved at once, only the record in memory is changed here. Exitinfo must be set before
 * any question that uses that record.
 */
#include "session/usersettings.h"

#include <vector>

#include "foundation/config.h"
#include "foundation/datafile_records.h"
#include "foundation/datafiles.h"
#include "foundation/dates.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/userfile.h"
#include "session/caller_output.h"
#include "session/lastcallers.h"
#include "session/screen_script.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"

namespace korvix {

namespace {

// Dereferences Exitinfo without a test, so it must be set by then.
UsersRecord& User() { return Exitinfo->UserInfo; }

// Shows the file when it exists. A true result means nothing was shown, and the calling method
// then draws its built-in menu.
bool DisplayMissing(const char* name) { return DisplayFile(ShortString(name)) == kDisplayNotFound; }

bool CapitalizeNames() { return KoConfig && KoConfig->CapitalizeNames.get(); }

// The control file is looked for where data files are.
bool ListedIn(const char* ctlName, const ShortString& text) { return IsListedInTextFile(ctlName, text, false); }

// A masked answer: up to 255 characters in a field of 15, blank to #254.
ShortString ReadPassword() {
  // The limit is far above the field width, so a long password scrolls in the field. The answer is
  // normalised at once, as CheckNewPassword compares it with upper-case names.
  ShortString s;
  InputString(s, 255, 15, false, false, true, false, PrintableChars());
  return NormalizePassword(s);
}

}  // namespace

// ---- Handle ----

bool IsHandleAvailable(const ShortString& handle) {
  // A handle is refused when it is empty, the reserved word SYSOP, found by the user search or
  // listed in handles.ctl. All checks use the trimmed upper-case form.
  ShortString h = UpCaseStr(TrimBlanks(handle));
  if (h.empty()) return false;
  if (h == "SYSOP") return false;
  if (SearchUser(h) >= 0) return false;
  return !ListedIn("handles.ctl", h);
}

void AskHandle() {
  DisplayFile("HANDLE");
  ShortString answer;
  for (;;) {
    NewLine();
    Sys(ShortString("`A9:") + Prompt(20));
    answer.clear();
    InputString(answer, 255, 30, false, false, false, CapitalizeNames(), PrintableChars());
    NewLine();
    answer = TrimBlanks(answer);
    // Leaving before the assignment keeps the old handle when the session ends during the
    // question.
    if (SessionEnded) return;
    // An empty answer means the caller's own name. That name skips the availability test, because
    // the search would find the caller himself and refuse it.
    if (answer.empty()) answer = User().Name.get();
    bool own = UpCaseStr(answer) == UpCaseStr(TrimBlanks(User().Name.get()));
    if (own || IsHandleAvailable(answer)) break;
    NewLine();
    SysLn(ShortString("`A12:") + Prompt(21));
  }
  User().Handle = answer;
  SaveCurrentUser();
}

// ---- Transfer protocol ----

void SelectTransferProtocol() {
  // The keys offered before those of protocol.ra. The name is echoed after the choice, and the
  // line is what the built-in menu shows.
  static const struct {
    uint8_t key;
    const char* name;
    const char* line;
  } kInternal[] = {
      {'X', "Xmodem", "`A15:(X)  `A12:Xmodem"},
      {'1', "Xmodem/1K", "`A15:(1)  `A12:Xmodem/1K"},
      {'Q', "Xmodem/1K-G", "`A15:(Q)  `A12:Xmodem/1K-G"},
      {'Y', "Ymodem", "`A15:(Y)  `A12:Ymodem       `X24:`A7:(*)"},
      {'G', "Ymodem-G", "`A15:(G)  `A12:Ymodem-G     `X24:`A7:(*)"},
      {'Z', "Zmodem", "`A15:(Z)  `A12:Zmodem       `X24:`A7:(*)"},
  };
  const bool builtIn = DisplayMissing("XFERPROT");
  // Collects the keys that were really offered, whether the menu came from a display file or from
  // here, so a disabled protocol cannot be chosen by typing its letter.
  CharSet internalKeys, externalKeys;
  if (builtIn) {
    InOutObj->ClrScr();
    SysLn(ShortString("`A3:") + Prompt(630));
    NewLine();
  }
  for (const auto& p : kInternal) {
    if (!IsBuiltinProtocolEnabled(p.key)) continue;
    internalKeys.add(p.key);
    if (builtIn) SysLn(p.line);
  }
  // No protocol.ra: no outside protocols, the built-in ones still offered.
  tFileObj* f = nullptr;
  const bool haveFile = OpenFileObj(f, ProtocolFileName, sizeof(ProtocolRecord), kModeReadDenyNone, false, false) == 0;
  std::vector<ProtocolRecord> external;
  ProtocolRecord rec;
  while (haveFile && ReadFileObj(f, &rec, 1) == 0) {
    // Empty and unavailable entries are passed over, and reading goes on until the first failed
    // read.
    if (rec.ProtocolName.empty()) continue;
    if (!IsProtocolRecordAvailable(rec)) continue;
    uint8_t key = UpCaseChar(rec.ProtocolKey);
    externalKeys.add(key);
    external.push_back(rec);
    if (builtIn) {
      Sys(ShortString("`A15:(") + key + ")  `A12:");
      Lit(PadRight(rec.ProtocolName.get(), 15));
      if (rec.BatchProtocol) Sys("`X24:`A7:(*)");
      NewLine();
    }
  }
  CloseFileObj(f);
  if (builtIn) {
    SysLn(ShortString("`A3:") + Prompt(214));
  }
  SysLn("`A3:");
  Sys(Prompt(215));
  InOutObj->SetLineCount(0);
  uint8_t key = 0;
  for (;;) {
    key = UpCaseChar(InputObj->ReadKey());
    if (SessionEnded) return;
    // Enter leaves the protocol as it was, and a question mark shows the help file and waits for
    // another key.
    if (key == '\r' || internalKeys.contains(key) || externalKeys.contains(key)) break;
    if (key == '?') DisplayFile("XFERHELP");
  }
  if (key != '\r') {
    bool found = false;
    for (const auto& p : kInternal) {
      // The built-in protocols are searched first, so for a key that an outside one shares the
      // built-in name is shown.
      if (p.key == key && internalKeys.contains(key)) {
        SysLn(p.name);
        found = true;
      }
    }
    if (!found) {
      for (const auto& r : external) {
        if (UpCaseChar(r.ProtocolKey) == key) {
          InOutObj->WriteLn(r.ProtocolName.get(), Trust::Literal);
          break;
        }
      }
    }
    InputObj->PressEnter(false, true);
    User().DefaultProtocol = key;
  }
  NewLine();
  NewLine();
}

// ---- Address, forwarding, sex, phones ----

void AskAddress(bool newUser) {
  UsersRecord& u = User();
  // A new user goes straight to the entry. Others first see a stored address and may keep it by
  // answering no.
  if (!newUser) {
    NewLine();
    NewLine();
    NewLine();
    bool any = !u.Address[0].empty() || !u.Address[1].empty() || !u.Address[2].empty();
    if (any) {
      SysLn(ShortString("`A2:") + Prompt(658));
      NewLine();
      for (auto& line : u.Address) {
        Sys("`A3:");
        InOutObj->WriteLn(line.get(), Trust::Literal);
      }
      if (!InputObj->AskYesNo(659)) return;
    } else {
      SysLn(ShortString("`A14:") + Prompt(657));
    }
  }
  // The old lines are cleared before the entry, so when the session ends midway the lines not
  // reached stay blank.
  for (auto& line : u.Address) line = "";
  NewLine();
  SysLn(ShortString("`A3:") + Prompt(655));
  for (int i = 0; i < 3 && !SessionEnded; ++i) {
    Sys(ShortString("`A3:") + NumToStr(i + 1) + ": ");
    ShortString s;
    InputString(s, 50, 50, false, false, false, false, PrintableChars());
    InOutObj->Write("\r\n", Trust::Literal);
    u.Address[i] = s;
  }
  NewLine();
}

void AskForwardTo(const ShortString& options) {
  UsersRecord& u = User();
  // Works as a switch: a forwarding name already set is removed and nothing is asked, so changing
  // it takes two calls.
  if (!u.ForwardTo.empty()) {
    u.ForwardTo = "";
    NewLine();
    Sys(ShortString("`A10:") + Prompt(484));
    NewLine();
    InputObj->PressEnter(false, true);
    return;
  }
  const bool offerList = UpCaseStr(options).Pos("/U") > 0;
  ShortString name;
  for (;;) {
    NewLine();
    NewLine();
    Sys(ShortString("`A11:") + Prompt(487));
    name.clear();
    InputString(name, 255, 35, false, false, false, true, PrintableChars());
    name = TrimBlanks(name);
    if (SessionEnded) return;
    // Forwarding to oneself is treated like an empty answer, which leaves forwarding off.
    if (UpCaseStr(name) == UpCaseStr(TrimBlanks(u.Name.get()))) name.clear();
    if (name.empty()) return;
    // Only a name the user search finds is accepted. Otherwise the caller is asked again, with the
    // user list on offer when the options contain /U.
    if (SearchUser(name) >= 0) break;
    NewLine();
    if (offerList) {
      Sys("`A11:");
      if (InputObj->AskYesNo(308)) ListUsers("");
    } else {
      Sys(ShortString("`A11:") + Prompt(486));
    }
  }
  u.ForwardTo = name;
  NewLine();
  Sys(ShortString("`A10:") + Prompt(485));
  InputObj->PressEnter(false, true);
}

void AskSex() {
  // The two accepted keys come from the keyword of prompt 654, so they follow the language in use.
  // The first stores 1 and the second 2.
  ShortString body, keys;
  if (LangObj) {
    LangObj->GetPromptBody(654, body);
    LangObj->GetKeyword(654, keys);
  }
  keys = UpCaseStr(keys);
  // M and F step in when the language gives no keyword or too short a one.
  uint8_t first = keys.size() > 0 ? keys[0] : 'M';
  uint8_t second = keys.size() > 1 ? keys[1] : 'F';
  Sys(ShortString("`A3:") + body);
  for (;;) {
    uint8_t key = UpCaseChar(InputObj->ReadKey());
    if (SessionEnded) return;
    if (key == first) {
      User().Sex = 1;
      break;
    }
    if (key == second) {
      User().Sex = 2;
      break;
    }
  }
  NewLine();
}

bool IsPhoneNumberValid(const ShortString& phone) {
  int digits = 0;
  for (uint8_t c : phone.view()) digits += (c >= '0' && c <= '9') ? 1 : 0;
  // At least three digits are needed and dashes do not count, so "12-" is refused and "1-23"
  // passes.
  return digits > 2;
}

void AskPhoneNumber(ShortString& phone, uint8_t maxLen, uint16_t promptNo) {
  do {
    phone.clear();
    SysLn(ShortString("`A10:") + Prompt(promptNo));
    PromptString(phone, maxLen, Prompt(61), 4, StrToCharSet("0123456789-"), 0, 10, false, false, 15);
    if (SessionEnded) return;
    NewLine();
    Sys(ShortString("`A12:") + Prompt(62));
    InOutObj->WriteLn(phone, Trust::Literal);
    if (!InputObj->AskYesNo(63)) phone.clear();
    // An unconfirmed or too short number is emptied, and the empty string is what sends the loop
    // round again.
    if (!IsPhoneNumberValid(phone)) phone.clear();
    NewLine();
  } while (phone.empty() && !SessionEnded);
}

// ---- Dates ----

int DateEntryClass(uint8_t dateFormat) {
  // Reduces the eight display formats to the six orders ParseDate can read. Format 4 shares class
  // 1 and format 8 shares class 5; classes 5 to 7 have four-digit years.
  switch (dateFormat) {
    case 2: return 2;
    case 3: return 3;
    case 5:
    case 8: return 5;
    case 6: return 6;
    case 7: return 7;
    default: return 1;
  }
}

uint16_t DateFormatPrompt(int format) {
  static const uint16_t kPrompts[] = {477, 478, 479, 480, 686, 687, 688, 689};
  // An unknown format falls back on the first prompt. The table starts at 0, so format 5 gives
  // 686.
  if (format < 1 || format > 8) format = 1;
  return kPrompts[format - 1];
}

void SelectDateFormat() {
  if (DisplayMissing("DATEFMT")) {
    NewLine();
    NewLine();
    SysLn(ShortString("`A10:") + Prompt(481));
    NewLine();
    for (int n = 1; n <= 8; ++n) SysLn(ShortString("`A15:") + NumToStr(n) + "`A2:) " + Prompt(DateFormatPrompt(n)));
    NewLine();
  }
  Sys(Prompt(298));
  ShortString answer;
  InputString(answer, 1, 1, false, false, false, false, StrToCharSet("12345678"));
  NewLine();
  // An empty answer selects format 1; otherwise the digit's character code less that of '0' is the
  // number itself.
  User().DateFormat = static_cast<uint8_t>(answer.empty() ? 1 : answer[0] - '0');
}

bool ParseDate(const ShortString& date, int dateClass, bool checkYear, int& year, int& day, int& month) {
  year = day = month = 0;
  if (date.empty()) return false;
  // Four-digit years need ten characters and the others eight, so the fixed positions read below
  // exist.
  if (dateClass >= 5 && dateClass <= 7 && date.size() < 10) return false;
  if (date.size() < 8) return false;
  // Reads two characters from a position counted from 1. Anything but digits gives -1, which the
  // range test below refuses.
  auto field = [&](int from) {
    ShortString f = date.Copy(from, 2);
    for (uint8_t c : f.view())
      if (c < '0' || c > '9') return -1;
    return StrToNum(f);
  };
  // Only the last two digits of the year are taken. In class 5, "31-12-1985" gives day 31 from
  // position 1, month 12 from 4 and year 85 from 9.
  switch (dateClass) {
    case 1: day = field(1); month = field(4); year = field(7); break;
    case 2: month = field(1); day = field(4); year = field(7); break;
    case 3: year = field(1); month = field(4); day = field(7); break;
    case 5: day = field(1); month = field(4); year = field(9); break;
    case 6: month = field(1); day = field(4); year = field(9); break;
    case 7: year = field(3); month = field(6); day = field(9); break;
    default: return false;
  }
  if (year < 0 || month < 1 || month > 12 || day < 1 || day >= 32) return false;
  if (checkYear) {
    // A birth date lies in the past and within a lifetime.
    int full = ExpandBirthYear(year);
    int nowYear = GetYear(), nowMonth = GetMonth(), nowDay = GetDay();
    // Packing year, month and day into one number makes dates comparable: 31 December 1985 becomes
    // 19851231.
    long given = full * 10000L + month * 100L + day;
    long today = nowYear * 10000L + nowMonth * 100L + nowDay;
    if (given > today) return false;
    // A date exactly 120 years ago still passes, and one a day older does not.
    if (full < nowYear - 120 || (full == nowYear - 120 && month * 100 + day < nowMonth * 100 + nowDay)) return false;
  }
  return true;
}

void InputDate(ShortString& date, uint8_t maxLen, bool showDobCheck, const ShortString& prompt, bool isBirthDate,
               bool allowEmpty) {
  if (showDobCheck) DisplayFile("DOBCHECK");
  const int cls = DateEntryClass(User().DateFormat);
  const ShortString formatPrompt = Prompt(DateFormatPrompt(cls));
  int year = 0, day = 0, month = 0;
  for (;;) {
    date.clear();
    bool ran = false;
    // The script is tried first in every round. When it did not run, the plain question below is
    // asked.
    if (ScreenScripts.RunScreenScript) {
      std::vector<ShortString> vars(4);
      vars[1] = NumToStr(cls);
      vars[2] = prompt;
      vars[3] = formatPrompt;
      ShortString result;
      ran = ScreenScripts.RunScreenScript("DATEDIT /N", vars, ScreenRecordHook(), result);
      if (ran) date = result;
    }
    if (!ran) {
      NewLine();
      Sys(prompt + "(" + formatPrompt + "): ");
      uint8_t field = cls >= 5 ? 10 : 8;
      InputString(date, maxLen, field, false, false, false, false, StrToCharSet("-/0123456789"));
      NewLine();
    }
    if (SessionEnded) return;
    // A blank date is accepted only when the calling code allows it and the date is not a birth
    // date.
    if (date.empty() && allowEmpty && !isBirthDate) return;
    // Separators are set by position, so "31/12/85" becomes "31-12-85". Class 7 starts with a
    // four-digit year, which moves them to the fifth and eighth characters.
    if (cls == 7) {
      if (date.size() >= 5) date[4] = '-';
      if (date.size() >= 8) date[7] = '-';
    } else {
      if (date.size() >= 3) date[2] = '-';
      if (date.size() >= 6) date[5] = '-';
    }
    if (ParseDate(date, cls, isBirthDate, year, day, month)) break;
    if (isBirthDate) {
      date.clear();
      NewLine();
      SysLn(ShortString("`A12:") + Prompt(23));
    } else {
      NewLine();
      NewLine();
      SysLn(ShortString("`A14:") + Prompt(498));
      date.clear();
    }
  }
  // Whatever order was typed, the result is month, day and two-digit year: 31-12-1985 in class 5
  // comes back as 12-31-85. Code that reads it later must expect this form and not the user's.
  date = (ZeroPadNum(month, 2) + "-" + ZeroPadNum(day, 2) + "-" + ZeroPadNum(year % 100, 2)).Copy(1, maxLen);
}

// ---- Password ----

ShortString NormalizePassword(const ShortString& typed) { return UpCaseStr(TrimBlanks(typed)); }

// Returns the number of the prompt that explains the refusal, or 0 when the password is
// acceptable. It expects the normalised form that ReadPassword returns.
uint16_t CheckNewPassword(const ShortString& password) {
  const UsersRecord& u = User();
  if (RaConfig && RaConfig->CheckPwdTrash.get()) {
    ShortString name = UpCaseStr(TrimBlanks(u.Name.get()));
    if (ListedIn("pwdtrash.ctl", password) || password == name || password == UpCaseStr(FirstWord(name)) ||
        password == UpCaseStr(LastWord(name)))
      return 113;
  }
  const size_t minLen = Cfg().MinPasswordLength;
  // An empty password is refused even when the minimum length is 0.
  if (password.empty() || password.size() < minLen) return 48;
  // Compares the key of the new password with the stored one, which refuses a password that
  // matches the current one.
  if (UserNameKey(password) == static_cast<uint32_t>(u.PasswordCrc.get())) return 47;
  return 0;
}

void ChangePassword(bool newUser, bool forced) {
  UsersRecord& u = User();
  if (GuestUser) {
    SysLn(ShortString("`A12:") + Prompt(642));
    InputObj->PressEnter(false, true);
    return;
  }
  // New and forced users stay in the loop until a password is accepted and skip the question for
  // the old one. For others the first mistake ends the change and the old password stays.
  const bool retry = newUser || forced;
  if (!retry) {
    NewLine();
    NewLine();
    Sys(ShortString("`A14:") + Prompt(423));
    ShortString current = ReadPassword();
    if (SessionEnded) return;
    if (!CheckUserPassword(u, current)) {
      NewLine();
      SysLn(Prompt(35));
      NewLine();
      InputObj->PressEnter(false, true);
      return;
    }
  }
  if (!forced) DisplayFile("PassWord");
  ShortString first;
  for (;;) {
    NewLine();
    Sys(ShortString("`A14:") + Prompt(24));
    first = ReadPassword();
    NewLine();
    if (SessionEnded) return;
    uint16_t refusal = CheckNewPassword(first);
    if (refusal != 0) {
      // Prompt 48 is completed with the minimum length and prompt 49; the other two refusals are
      // whole messages.
      if (refusal == 113)
        SysLn(ShortString("`A14:") + Prompt(113));
      else if (refusal == 48)
        SysLn(ShortString("`A14:") + Prompt(48) + " " + NumToStr(Cfg().MinPasswordLength) + " " +
              Prompt(49));
      else
        SysLn(ShortString("`A12:") + Prompt(47));
      if (!retry) {
        InputObj->PressEnter(false, true);
        return;
      }
      continue;
    }
    Sys(ShortString("`A14:") + Prompt(25));
    ShortString again = ReadPassword();
    NewLine();
    if (SessionEnded) return;
    // Both entries were normalised, so a difference in case alone still counts as equal.
    if (again == first) break;
    SysLn(ShortString("`A14:") + Prompt(26));
    if (!retry) {
      NewLine();
      NewLine();
      InputObj->PressEnter(false, true);
      return;
    }
  }
  // Reached only with a password that passed the check and was typed the same way twice.
  SetUserPassword(u, first);
  if (!newUser) {
    NewLine();
    NewLine();
    SysLn(Prompt(224));
    NewLine();
    InputObj->PressEnter(false, true);
  }
}

}  // namespace korvix
