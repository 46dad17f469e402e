// The language object, the language file and the texts built from prompts.
#include "foundation/language.h"

#include <cstring>

#include "foundation/config.h"
#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/memblock.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"

namespace korvix {

RalIndex* ralArray = nullptr;
tFileObj* RalFile = nullptr;
bool PromptColorCodes = true;
LanguageObject* LangObj = nullptr;

namespace {

constexpr uint32_t kWindowBytes = kLangWindowSize - 1;  // bytes a window load reads
constexpr uint8_t kCtrlK = 11;

uint32_t ralFileSize = 0;
RalLayout ralLayout;  // where the prompts of the open file lie
FsStamp ralStamp;     // the version of the open file

// Switches the colour codes off for the life of the object.
class NoColourCodes {
 public:
  NoColourCodes() : saved_(PromptColorCodes) { PromptColorCodes = false; }
  ~NoColourCodes() { PromptColorCodes = saved_; }

 private:
  // The earlier value is put back rather than true, so a caller that had already switched the
  // codes off keeps them off.
  bool saved_;
};

}  // namespace

// Releasing first lets Init be called again without leaking the old window. When it fails the
// object stays usable: with no window, prompts come out empty and ReadByte answers 0.
bool LanguageObject::Init() {
  Done();
  Failed = !AllocateMem(window_, kLangWindowSize, "TempRecRec", "RAL.Init");
  windowStart_ = -1;
  return !Failed;
}

void LanguageObject::Done() {
  ReleaseMem(window_, kLangWindowSize);
  windowStart_ = -1;
}

// A position inside the held window is answered from memory; any other one reloads the window
// around it. The held length is what the file really fills: a 5000-byte file holds 5000 valid
// bytes, not 16383.
uint8_t LanguageObject::ReadByte(uint32_t pos) {
  if (!window_ || !RalFile || pos >= ralFileSize) return 0;
  if (windowStart_ >= 0) {
    auto start = static_cast<uint32_t>(windowStart_);
    uint32_t held = ralFileSize - start < kWindowBytes ? ralFileSize - start : kWindowBytes;
    if (pos >= start && pos - start < held) return window_[pos - start];
  }
  // Reload: from Pos, or so that the window ends at the end of the file.
  uint32_t start = pos;
  // Near the end the window is moved back so that it is still filled. In a file of 20000 bytes,
  // position 10000 gives start 3617 and count 16383, and the byte is found at window offset 6383.
  // A file smaller than the window is loaded from 0.
  if (pos + kLangWindowSize > ralFileSize) start = ralFileSize > kWindowBytes ? ralFileSize - kWindowBytes : 0;
  uint32_t count = ralFileSize - start < kWindowBytes ? ralFileSize - start : kWindowBytes;
  ++windowLoads_;
  SeekFileObj(RalFile, static_cast<int32_t>(start));
  if (ReadFileObj(RalFile, window_, static_cast<uint16_t>(count)) != 0) {
    // The buffer no longer matches the old start, so it is marked empty and the next call reads
    // the file again.
    windowStart_ = -1;
    return 0;
  }
  windowStart_ = static_cast<int32_t>(start);
  return window_[pos - start];
}

// The layout gives the place of the colour byte; the text runs from the byte after it up to, but
// not including, End. The colour code takes four characters of s, which GetPromptBody counts on
// when it lifts the code off.
void LanguageObject::GetPrompt(uint16_t nr, ShortString& s) {
  s.clear();
  if (nr == 0 || nr > kRalMaxPrompts || !RalFile || !window_) return;
  if (nr > ralLayout.Count || !ralLayout.Present[nr]) return;
  uint32_t pos = ralLayout.Colour[nr];
  uint8_t colour = ReadByte(pos);
  if (PromptColorCodes && RalColourShown(colour)) {
    s.push_back(kCtrlK);
    s.push_back('[');
    s.append(HexByte(colour));
  }
  for (++pos; pos < ralLayout.End[nr]; ++pos) {
    uint8_t b = ReadByte(pos);
    if (!s.push_back(b)) break;
    // The marker is already in s when the loop stops. It has to be, because GetPromptBody knows a
    // hot-key prompt by its last character.
    if (b == kRalHotKeyMarker) break;
  }
}

uint16_t LanguageObject::PromptCount() { return ralArray && RalFile ? static_cast<uint16_t>(ralArray->PromptCount) : 0; }

uint8_t LanguageObject::GetHotkey(uint16_t nr) {
  ShortString s;
  {
    // With colour codes on, the first character of a coloured prompt would be Ctrl-K instead of
    // the key.
    NoColourCodes off;
    GetPrompt(nr, s);
  }
  return UpCaseChar(s.front());
}

void LanguageObject::GetKeyword(uint16_t nr, ShortString& s) {
  {
    NoColourCodes off;
    GetPrompt(nr, s);
  }
  int blank = s.Pos(static_cast<uint8_t>(' '));
  if (blank == 0) {
    s.clear();
    return;
  }
  // Pos counts from 1, so the copy includes the blank and the trim removes it: in "QUIT Leave" the
  // blank is at 5, "QUIT " is copied and "QUIT" remains.
  s = TrimBlanks(s.Copy(1, blank));
}

// Sets the colour code aside, removes the first word with its blank, drops the marker and puts the
// code back in front. "Y Yes" plus the marker has its blank at 2, so two characters go and "Yes"
// is left. Without a colour code, the final insert adds nothing.
void LanguageObject::GetPromptBody(uint16_t nr, ShortString& s) {
  GetPrompt(nr, s);
  if (s.back() != kRalHotKeyMarker) return;
  ShortString colour;
  if (s.size() >= 4 && s[0] == kCtrlK) {
    colour = s.Copy(1, 4);
    s.Delete(1, 4);
  }
  s.Delete(1, s.Pos(static_cast<uint8_t>(' ')));
  s.pop_back();  // the marker
  s.Insert(colour, 1);
}

void LanguageObject::GetFileHeader(ShortString& s) {
  s.clear();
  if (!RalFile) return;
  for (uint32_t pos = ralLayout.HeaderStart; pos < ralLayout.HeaderEnd; ++pos)
    if (!s.push_back(ReadByte(pos))) break;
}

// With the default brackets, "C Continue" plus the marker becomes "[C] Continue". The colour code
// of the prompt follows the bracketed key, so it colours only the body.
void LanguageObject::GetBracketedPrompt(uint16_t nr, ShortString& s) {
  uint8_t left = RaConfig ? RaConfig->LeftBracket : '[';
  uint8_t right = RaConfig ? RaConfig->RightBracket : ']';
  ShortString body;
  GetPromptBody(nr, body);
  s.clear();
  s.push_back(left);
  s.push_back(GetHotkey(nr));
  s.push_back(right);
  s.push_back(' ');
  s.append(body);
}

// Keeps CurrentLanguageFile and the ralArray block, so the same file can be opened again by name.
// The window must be emptied too, or bytes of the closed file would be served as those of the next
// one.
void CloseLanguageFile() {
  if (RalFile) CloseFileObj(RalFile);
  RalFile = nullptr;
  ralFileSize = 0;
  ralLayout = RalLayout();
  ralStamp = FsStamp{};
  if (LangObj) LangObj->ResetWindow();
}

bool OpenLanguageFile(const ShortString& name) {
  CloseLanguageFile();
  if (ralArray) ZeroRecord(*ralArray);
  if (OpenFileObj(RalFile, name, 1, kModeReadDenyNone, false, false) != 0) {
    CloseLanguageFile();
    WriteSysLog('!', ShortString("Could not open language definition file ") + name + HostPathNote(name));
    return false;
  }
  bool ok = ralArray != nullptr || AllocateMem(ralArray, sizeof(RalIndex), "ralArray", "OpenLanguageFile");
  // A file shorter than its index is refused whole: a short read would
  // leave index words that point nowhere.
  if (ok) ok = RalFile->FileSize() >= static_cast<int32_t>(kRalIndexSize);
  if (ok) {
    SeekFileObj(RalFile, 0);
    ok = ReadFileObj(RalFile, ralArray, kRalIndexSize) == 0;
  }
  if (!ok) {
    // A failed read may have filled part of the index, so it is cleared again.
    if (ralArray) ZeroRecord(*ralArray);
    CloseLanguageFile();
    WriteSysLog('!', ShortString("Error reading language definition file ") + name + HostPathNote(name));
    return false;
  }
  ralFileSize = static_cast<uint32_t>(RalFile->FileSize());
  // The stamp comes from the open handle, so it belongs to the file whose index was just read.
  FsStampOf(RalFile->Handle, ralStamp);
  BuildRalLayout(*ralArray, ralFileSize, ralLayout);
  // Set only on success: after a failed open it still names the earlier file, although that one is
  // closed.
  CurrentLanguageFile = name;
  if (LangObj) LangObj->ResetWindow();
  return true;
}

// The name alone proves nothing, since it outlives a close; hence the test of RalFile first. The
// stamp of the file now on disk is compared with the one taken at opening, so a replaced or edited
// file is loaded afresh.
bool UseLanguageFile(const ShortString& name) {
  FsStamp now;
  if (RalFile && RalFile->IsOpen && CurrentLanguageFile == name && FsStampOf(name.view(), now) == 0 &&
      now == ralStamp)
    return true;
  return OpenLanguageFile(name);
}

// ---- Texts built from prompts ----

void GetGenderText(uint8_t sex, bool useLanguage, ShortString& s) {
  if (useLanguage && LangObj) {
    LangObj->GetPrompt(sex == 1 ? 652 : sex == 2 ? 653 : 651, s);
    return;
  }
  s = sex == 1 ? "Male   " : sex == 2 ? "Female " : "Unknown";
}

void GetOnOffText(bool on, ShortString& s) {
  if (LangObj) {
    LangObj->GetPrompt(on ? 117 : 118, s);
    return;
  }
  s = on ? "On " : "Off";
}

void GetYesNoText(bool yes, ShortString& s) {
  if (LangObj) {
    LangObj->GetPromptBody(yes ? 1 : 2, s);
    return;
  }
  s = yes ? "Yes" : "No";
}

void GetLangDayName(bool full, ShortString& s) {
  s.clear();
  int day = GetDayOfWeek();
  if (!LangObj)
    GetDayName(s);  // the English name, as the clock gives it
  else if (day >= 0 && day < 7)
    LangObj->GetPrompt(static_cast<uint16_t>(251 + day), s);
  if (!full) s = s.Copy(1, 3);
}

void GetDateFormatText(uint8_t format, bool useLanguage, ShortString& s) {
  static const char* const kFixed[8] = {"DD-MM-YY",   "MM-DD-YY",   "YY-MM-DD",   "DD-Mmm-YY",
                                        "DD-MM-YYYY", "MM-DD-YYYY", "YYYY-MM-DD", "DD-Mmm-YYYY"};
  static const uint16_t kPrompts[8] = {477, 478, 479, 480, 686, 687, 688, 689};
  if (format == 0 || format > 8) format = 1;
  if (useLanguage && LangObj) {
    LangObj->GetPrompt(kPrompts[format - 1], s);
    return;
  }
  s = kFixed[format - 1];
}

// Works on the text by position: month at 1, day at 4, year at 7. s is cleared before date is
// read, so the two must be different objects. An empty date, or one whose day or month reads as 0,
// gives an empty result.
void FormatUserDate(const ShortString& date, uint8_t format, uint8_t yearRule, ShortString& s) {
  static const char* const kMonths[13] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
                                          "Aug", "Sep", "Oct", "Nov", "Dec", "???"};
  s.clear();
  if (date.empty()) return;
  if (format == 0 && Exitinfo) format = Exitinfo->UserInfo.DateFormat;
  // Reached with 0 when there is no caller record or it holds no format; DD-MM-YYYY is then used.
  if (format == 0 || format > 8) format = 5;

  ShortString mm = date.Copy(1, 2);
  ShortString dd = date.Copy(4, 2);
  // A stored date with a four-digit year ("MM-DD-YYYY") gives its last two
  // digits to the short formats and its whole year to the long ones, which
  // leave it as it is; reading characters 7-8 of it would give the century.
  bool longYear = date.size() >= 10;
  for (int i = 7; i <= 10 && longYear; ++i) longYear = date[i - 1] >= '0' && date[i - 1] <= '9';
  int32_t day = StrToNum(dd);
  int32_t month = StrToNum(mm);
  if (day == 0 || month == 0) return;
  if (month > 12) month = 13;

  ShortString year;
  if (format <= 4) {
    year = longYear ? date.Copy(9, 2) : date.Copy(7, 2);
  } else {
    int32_t y = StrToNum(date.Copy(7, 4));
    if (!longYear) {
      // Under rule 0, 15 becomes 1915 and 14 becomes 2014; under rules 1 to 3, 80 becomes 1980 and
      // 79 becomes 2079.
      if (yearRule == 0)
        y = y > 14 ? 1900 + y : 2000 + y;
      else if (yearRule <= 3)
        y = y >= 80 ? 1900 + y : 2000 + y;
    }
    year = NumToStr(y);
    // Needed when rule 4 or above keeps the year as it is: "05" is read as 5 and must be shown as
    // "05" again.
    if (year.size() == 1) year.Insert("0", 1);
  }

  ShortString mon;
  if (format == 4 || format == 8) {
    if (LangObj)
      LangObj->GetPrompt(static_cast<uint16_t>(383 + month), mon);
    else
      mon = kMonths[month - 1];
  }
  switch (format) {
    case 1: s = dd + "-" + mm + "-" + year; break;
    case 2: s = mm + "-" + dd + "-" + year; break;
    case 3: s = year + "-" + mm + "-" + dd; break;
    case 4: s = dd + "-" + mon + "-" + year; break;
    case 5: s = dd + "-" + mm + "-" + year; break;
    case 6: s = mm + "-" + dd + "-" + year; break;
    case 7: s = year + "-" + mm + "-" + dd; break;
    default: s = dd + "-" + mon + "-" + year; break;
  }
}

}  // namespace korvix
