/*
 * Turns one-character codes into the text of a user value, or first writes a new text into the
 * field behind the code. For a storing call ProcessUserCode asks TargetOf for a pointer, kind and
 * width and passes them to StoreUserCodeValue; it then formats the value in a second switch, so
 * the caller gets back what the field holds afterwards. The two switches are separate and must be
 * kept in step by hand; codes found only in the second are shown but cannot be set. The records
 * are the shared Exitinfo and LimitsInfo, and without Exitinfo nothing is stored or shown.
 */
#include "terminal/usercodes.h"

#include "foundation/datafiles.h"
#include "foundation/dates.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "terminal/config_texts.h"

namespace korvix {

// Subtracted when code L is shown: with a credit of 500, 100 pending and 50 charged here, L gives
// 350.
int32_t NetmailChargedThisCall = 0;

namespace {

// Where a code stores its value.
struct StoreTarget {
  UserFieldKind Kind = UserFieldKind::ShownOnly;
  // Null in a default-made target, which is how TargetOf says that a code has nothing to store
  // into; StoreUserCodeValue returns at once on it.
  uint8_t* Field = nullptr;
  int Bit = 0;
  int Width = 0;
};

template <typename T>
uint8_t* Bytes(T& field) {
  return reinterpret_cast<uint8_t*>(&field);
}

// The width must be the real size of the field in bytes, since the untyped pointer no longer
// carries it and the store writes that many bytes.
StoreTarget Number(void* field, int width) { return {UserFieldKind::Number, static_cast<uint8_t*>(field), 0, width}; }
StoreTarget Bit(uint8_t& byte, int bit) { return {UserFieldKind::Bit, &byte, bit, 1}; }
template <size_t N>
StoreTarget Text(PStr<N>& field) {
  // The width counts the length byte as well, so a PStr<8> gives 9 and leaves room for 8
  // characters.
  return {UserFieldKind::Text, Bytes(field), 0, static_cast<int>(N + 1)};
}

StoreTarget TargetOf(uint8_t code, ExitinfoRecord& info) {
  UsersRecord& u = info.UserInfo;
  switch (code) {
    case '"': case '(': return Bit(u.Attribute2, kUserAttr2NoEchoScan);
    case '$': return Text(u.Address[0]);
    case '%': return Text(u.Address[1]);
    case '&': return Text(u.Address[2]);
    case '\'': return Number(&u.Sex, 1);
    case '*': return Number(&u.FileGroup, 2);
    case '+': return Number(&u.MsgGroup, 2);
    case '-': return Bit(u.Attribute3, kUserAttr3SelectedMail);
    case '0': return Bit(u.Attribute, kUserAttrFsEditor);
    case '1': return Bit(u.Attribute, kUserAttrQuiet);
    case '2': return Bit(u.Attribute2, kUserAttr2Hotkeys);
    case '3': return Text(u.Handle);
    case '4': return Text(u.FirstDate);
    case '5': return Text(u.BirthDate);
    case '6': return Text(u.SubDate);
    case '8': return Bit(u.Attribute2, kUserAttr2Avatar);
    // The two ratios live in the limits record, not in the user record. Without one the target is
    // empty and the store is dropped.
    case '9': return LimitsInfo ? Number(&LimitsInfo->FileRatio, 2) : StoreTarget{};
    case ':': return LimitsInfo ? Number(&LimitsInfo->KbRatio, 2) : StoreTarget{};
    case ';': return Bit(u.Attribute2, kUserAttr2FsViewer);
    case '<': return Number(&u.DateFormat, 1);
    case '=': case '>': return Text(u.ForwardTo);
    case 'A': return Text(u.Name);
    case 'B': return Text(u.Location);
    case 'D': return Text(u.DataPhone);
    case 'E': return Text(u.HomePhone);
    case 'F': return Text(u.LastDate);
    case 'G': return Text(u.LastTime);
    // The flag sets take the first byte of the new text as their bits.
    case 'H': return Number(&u.Flags.b[0], 1);
    case 'I': return Number(&u.Flags.b[1], 1);
    case 'J': return Number(&u.Flags.b[2], 1);
    case 'K': return Number(&u.Flags.b[3], 1);
    case 'M': return Number(&u.MsgsPosted, 2);
    case 'O': return Number(&u.Security, 2);
    case 'P': return Number(&u.NoCalls, 4);
    case 'Q': return Number(&u.Uploads, 4);
    case 'R': return Number(&u.UploadsK, 4);
    case 'S': return Number(&u.Downloads, 4);
    case 'T': return Number(&u.DownloadsK, 4);
    case 'U': return Number(&u.Elapsed, 2);
    case 'V': return Number(&u.ScreenLength, 2);
    case 'X': return Bit(u.Attribute, kUserAttrAnsi);
    case 'Y': return Bit(u.Attribute, kUserAttrPagePause);
    case 'Z': return Bit(u.Attribute, kUserAttrClearScreen);
    case '[': return Number(&u.TodayK, 4);
    case ']': return Text(u.Comment);
    case '_': return Number(&info.MinutesLeft, 2);
    case '~': return Text(u.Organization);
    default: return StoreTarget{};
  }
}

ShortString OnOff(bool on) {
  ShortString s;
  GetOnOffText(on, s);
  return s;
}

// The year rule goes straight to FormatUserDate; the birth date is shown with 0, the other dates
// with 3.
ShortString UserDate(const PStr<8>& date, uint8_t yearRule) {
  ShortString s;
  FormatUserDate(date.get(), 0, yearRule, s);
  return s;
}

// 32767, the largest signed 16-bit value, marks a limit that is not applied; such a value must not
// be shown or calculated with as a number.
bool Unlimited(uint16_t minutes) { return minutes == 32767; }

}  // namespace

void StoreUserCodeValue(const ShortString& text, uint8_t* field, UserFieldKind kind, int bit, int width) {
  if (!field) return;
  switch (kind) {
    case UserFieldKind::Number: {
      // Flag sets store the first byte of the text itself.
      uint32_t v = static_cast<uint32_t>(StrToNum(text));
      // Writes the low byte first, so "300" in a 2-byte field becomes 44, 1. Higher bytes that do
      // not fit the width are dropped without notice, and the bound of 4 keeps the shift below the
      // 32 bits of the value.
      for (int i = 0; i < width && i < 4; ++i) field[i] = static_cast<uint8_t>(v >> (8 * i));
      break;
    }
    case UserFieldKind::Bit: {
      // A text that is neither ON nor OFF leaves the bit as it was, and the other bits of the byte
      // are not touched in either case.
      ShortString w = UpCaseStr(TrimBlanks(text));
      if (w == "ON") SetBit(*field, bit);
      else if (w == "OFF") ClearBit(*field, bit);
      break;
    }
    case UserFieldKind::Text: {
      // A record string of Width bytes: the length byte and Width - 1
      // characters, the unused tail zeroed.
      int cap = width - 1;
      // Text that is too long is cut, not refused. With a width of 9, "Jo" is stored as the length
      // 2, the two letters and six zero bytes.
      int n = static_cast<int>(text.size()) < cap ? static_cast<int>(text.size()) : cap;
      field[0] = static_cast<uint8_t>(n);
      for (int i = 0; i < cap; ++i) field[1 + i] = i < n ? text[static_cast<size_t>(i)] : 0;
      break;
    }
    case UserFieldKind::ShownOnly:
      break;
  }
}

void ProcessUserCode(uint8_t code, bool& isNumber, const ShortString& newValue, ShortString& s, bool store,
                     Trust* valueTrust) {
  // Folding the code first lets lower-case letters reach the same cases, in both the store and the
  // display switch.
  code = UpCaseChar(code);
  s.clear();
  isNumber = false;
  Trust trust = Trust::Literal;
  // Set before the early return below, so the caller has a defined trust value even when there is
  // no Exitinfo record.
  if (valueTrust) *valueTrust = trust;
  if (!Exitinfo) return;
  ExitinfoRecord& info = *Exitinfo;
  UsersRecord& u = info.UserInfo;

  if (store) {
    StoreTarget t = TargetOf(code, info);
    // The flag sets go round StoreUserCodeValue, which would parse the text as a number. Here "A"
    // stores 65, the character's own byte, and an empty text clears the set.
    if (code >= 'H' && code <= 'K') {
      if (t.Field) *t.Field = newValue.empty() ? 0 : newValue[0];
    } else {
      StoreUserCodeValue(newValue, t.Field, t.Kind, t.Bit, t.Width);
    }
  }

  // Takes 64 bits so that unsigned counters and differences below zero both keep their value.
  auto num = [&](int64_t v) {
    isNumber = true;
    s = NumToStr(v);
  };
  // For texts that come from the language file or a formatter. Values assigned to s directly keep
  // the Literal trust, which matters for names, comments and other text taken from the record.
  auto lang = [&](const ShortString& text) {
    s = text;
    trust = Trust::System;
  };
  switch (code) {
    case '!': {
      ProtocolRecord rec;
      GetProtocolRecord(u.DefaultProtocol, rec);
      s = rec.ProtocolName.get();
      break;
    }
    case '"': case '(': lang(OnOff(ReadBit(u.Attribute2, kUserAttr2NoEchoScan))); break;
    case '#': GetGroupName(u.FileGroup, false, s); break;
    case '$': s = u.Address[0].get(); break;
    case '%': s = u.Address[1].get(); break;
    case '&': s = u.Address[2].get(); break;
    case '\'': {
      ShortString g;
      GetGenderText(u.Sex, true, g);
      lang(g);
      break;
    }
    case ')': GetGroupName(u.MsgGroup, true, s); break;
    case '*': num(u.FileGroup.get()); break;
    case '+': num(u.MsgGroup.get()); break;
    case '-': lang(OnOff(!ReadBit(u.Attribute3, kUserAttr3SelectedMail))); break;
    case '0': lang(OnOff(ReadBit(u.Attribute, kUserAttrFsEditor))); break;
    case '1': lang(OnOff(ReadBit(u.Attribute, kUserAttrQuiet))); break;
    case '2': lang(OnOff(ReadBit(u.Attribute2, kUserAttr2Hotkeys))); break;
    case '3': s = u.Handle.get(); break;
    case '4': lang(UserDate(u.FirstDate, 3)); break;
    case '5': lang(UserDate(u.BirthDate, 0)); break;
    case '6': lang(UserDate(u.SubDate, 3)); break;
    case '7': s = NumToStr(DaysUntilDate(u.SubDate.get())); break;
    case '8': lang(OnOff(ReadBit(u.Attribute2, kUserAttr2Avatar))); break;
    case '9': num(LimitsInfo ? LimitsInfo->FileRatio.get() : 0); break;
    case ':': num(LimitsInfo ? LimitsInfo->KbRatio.get() : 0); break;
    case ';': lang(OnOff(ReadBit(u.Attribute2, kUserAttr2FsViewer))); break;
    case '<': {
      ShortString f;
      GetDateFormatText(u.DateFormat, true, f);
      lang(f);
      break;
    }
    case '=': lang(OnOff(!u.ForwardTo.get().empty())); break;
    // Shows the forwarding name itself, with Literal trust, or a language text with System trust
    // if there is none.
    case '>':
      if (u.ForwardTo.get().empty()) lang(Prompt(489));
      else s = u.ForwardTo.get();
      break;
    case 'A': s = u.Name.get(); break;
    case 'B': s = u.Location.get(); break;
    case 'D': s = u.DataPhone.get(); break;
    case 'E': s = u.HomePhone.get(); break;
    case 'F': lang(UserDate(u.LastDate, 3)); break;
    case 'G': s = u.LastTime.get(); break;
    // The four letters are consecutive, so the code itself gives the index: J minus H is 2, the
    // third flag byte.
    case 'H': case 'I': case 'J': case 'K': FlagsToStr(u.Flags.b[code - 'H'], s); break;
    // Widened before subtracting, so pending and charged amounts above the credit give a negative
    // number instead of wrapping round.
    case 'L': num(static_cast<int64_t>(u.Credit.get()) - u.Pending.get() - NetmailChargedThisCall); break;
    case 'M': num(u.MsgsPosted.get()); break;
    case 'N': {
      int32_t last = 0;
      // The hook may supply the last read message; when it declines, the highest message number in
      // the user record is used.
      if (!Hooks.LastReadMsg(last)) last = u.HighMsgRead.get();
      num(last);
      break;
    }
    case 'O': num(u.Security.get()); break;
    case 'P': num(u.NoCalls.get()); break;
    case 'Q': num(u.Uploads.get()); break;
    case 'R': num(u.UploadsK.get()); break;
    case 'S': num(u.Downloads.get()); break;
    case 'T': num(u.DownloadsK.get()); break;
    case 'U': num(u.Elapsed.get()); break;
    case 'V': num(u.ScreenLength.get()); break;
    case 'W': s = FirstWord(u.Name.get()); break;
    case 'X': lang(OnOff(ReadBit(u.Attribute, kUserAttrAnsi))); break;
    case 'Y': lang(OnOff(ReadBit(u.Attribute, kUserAttrPagePause))); break;
    case 'Z': lang(OnOff(ReadBit(u.Attribute, kUserAttrClearScreen))); break;
    case '[':
      isNumber = true;
      // A limit of 32767 shows a language text, but a storing call still gets the plain
      // difference. With a limit of 1000 and 250 used today the result is 750. The numeric mark
      // stays set for the language text too.
      if (UserKbLimit == 32767 && !store) lang(Prompt(684));
      else s = NumToStr(static_cast<int64_t>(UserKbLimit) - u.TodayK.get());
      break;
    case '\\':
      if (Language) s = Language->LanguageName.get();
      break;
    case ']': s = u.Comment.get(); break;
    case '^':
      isNumber = true;
      if (LimitsInfo && Unlimited(LimitsInfo->DailyMinutes.get())) lang(Prompt(684));
      else s = NumToStr(LimitsInfo ? LimitsInfo->DailyMinutes.get() : 0);
      break;
    case '_':
      isNumber = true;
      // The test is on the daily limit, not on the minutes left: a caller without a limit sees the
      // language text whatever MinutesLeft holds.
      if (LimitsInfo && Unlimited(LimitsInfo->DailyMinutes.get())) lang(Prompt(684));
      else s = NumToStr(info.MinutesLeft.get());
      break;
    case '~': s = u.Organization.get(); break;
    default: break;
  }
  if (valueTrust) *valueTrust = trust;
}

void GetUserCodeText(uint8_t code, bool& isNumber, ShortString& s, Trust* valueTrust) {
  // With store false the empty new value is never looked at, so reading a code changes no field.
  ProcessUserCode(code, isNumber, ShortString(), s, false, valueTrust);
}

}  // namespace korvix
