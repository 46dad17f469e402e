/*
 * Changes the header of the message a MessageBase has current, and writes messages out as text.
 * The edit loop works directly on the header the base holds in memory, so what it shows is what
 * its setters have stored there; the disk is touched when the save key ends the loop. A move to
 * another area is a copy into the target base followed by deleting the source, in that order. Both
 * public entry points rely on the caller having read the message's header already.
 */
#include "messaging/header_editor.h"

#include <string>

#include "foundation/colorcodes.h"
#include "foundation/datafiles.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "messaging/mail_interface.h"
#include "messaging/msgbase_open.h"
#include "messaging/prompt_texts.h"
#include "messaging/read_messages.h"
#include "platform/fs.h"
#include "session/caller_output.h"
#include "terminal/config_texts.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"

namespace korvix {

namespace {

constexpr uint8_t kCtrlA = 1, kCr = 13;

// Without a loaded KoConfig names are left as typed.
bool CapitalizeNames() { return KoConfig && KoConfig->CapitalizeNames.get(); }

ShortString BracketKey(uint8_t key) {
  const ConfigRecord& c = Cfg();
  ShortString s;
  s += c.LeftBracket;
  s += key;
  s += c.RightBracket;
  return s;
}

ShortString YesNoText(bool yes) {
  ShortString s;
  GetYesNoText(yes, s);
  return s;
}

// Asks a new value with the old one offered for editing.
void EditValue(uint16_t promptNr, ShortString& value, uint8_t maxLen, bool capitalize) {
  NewLine();
  Sys(Prompt(promptNr));
  InputString(value, maxLen, maxLen, false, false, false, capitalize, PrintableChars());
  NewLine();
}

// One page of yes/no items toggled by their digit until Enter.
template <size_t N>
void EditFlagPage(uint16_t headPrompt, const uint16_t (&prompts)[N], bool* (&values)[N]) {
  // The values are pointers to the caller's variables, so a toggle takes effect at once and the
  // next pass of the loop redraws the page with it. There is no way to cancel on this page.
  for (;;) {
    NewLine();
    SysLn("`A2:" + Prompt(headPrompt));
    for (size_t i = 0; i < N; ++i) {
      Sys(BracketKey(static_cast<uint8_t>('1' + i)) + " " + Prompt(prompts[i]));
      SysLn(YesNoText(*values[i]));
    }
    Sys(Prompt(397));
    const uint8_t key = InputObj->ReadKey();
    NewLine();
    if (SessionEnded || key == kCr) return;
    // With N = 5 the keys '1' to '5' count, and '3' flips values[2]. The label is a single digit,
    // so a page can hold at most nine items.
    if (key >= '1' && key < '1' + N) *values[key - '1'] = !*values[key - '1'];
  }
}

void EditMsgFlags(MessageBase& b, bool& deletedMark) {
  bool netmail = b.IsNetmail(), priv = b.IsPrivate(), received = b.IsReceived(), local = b.IsLocal();
  // Prompts and values are paired by position: 418 belongs to deletedMark, 419 to netmail and so
  // on. A new flag has to go into both lists at the same place.
  const uint16_t prompts[] = {418, 419, 420, 421, 422};
  bool* values[] = {&deletedMark, &netmail, &priv, &received, &local};
  EditFlagPage(396, prompts, values);
  // The base is reached through getters and setters, so the page works on copies that are put back
  // here. deletedMark has no setter: it stays with the caller, because deleting happens on saving.
  b.SetNetmail(netmail);
  b.SetPrivate(priv);
  b.SetReceived(received);
  b.SetLocal(local);
}

void EditNetFlags(MessageBase& b) {
  // The order must match the prompts below: KillSent is shown with 411, IsReceipt with 417.
  const MsgAttribute attrs[] = {MsgAttribute::KillSent,       MsgAttribute::Sent,           MsgAttribute::FileAttach,
                                MsgAttribute::Crash,          MsgAttribute::ReceiptRequest, MsgAttribute::ConfirmRequest,
                                MsgAttribute::IsReceipt};
  bool on[7];
  bool* values[7];
  for (int i = 0; i < 7; ++i) {
    on[i] = b.HasAttribute(attrs[i]);
    values[i] = &on[i];
  }
  const uint16_t prompts[] = {411, 412, 413, 414, 415, 416, 417};
  EditFlagPage(396, prompts, values);
  for (int i = 0; i < 7; ++i) b.SetAttribute(attrs[i], on[i]);
}

void SelectMoveArea(MessageRecord& target) {
  NewLine();
  const int32_t n = AskMessageAreaNumber(401);
  // The limit keeps the cast to 16 bits honest: 65537 would otherwise select area 1.
  if (n <= 0 || n > 65535) return;
  MessageRecord rec;
  // The target is replaced only by a record that was read and has a nonzero area number; after a
  // failed choice the earlier target stands.
  if (GetMessageRecord(rec, static_cast<uint16_t>(n), true) && rec.AreaNum.get() != 0) target = rec;
}

// Writes the current message of From (header read) as a new local message
// of To; true when it was stored.
bool CopyMessage(MessageBase& from, MessageBase& to) {
  // The text may have been read to its end before, so reading starts over.
  from.RewindText();
  // The type comes before the addresses: a Hudson base writes point addresses into the text as
  // control lines for netmail, and the source text is copied with its own control lines.
  // StartNewMessage comes before the other setters because it clears the header.
  to.SetMailType(MailType::Local);
  to.StartNewMessage();
  NetAddress a;
  from.GetDestAddress(a);
  to.SetDestAddress(a);
  // The addresses are taken before the text is read, since the Hudson ReadLine replaces the origin
  // address in memory when it meets a MSGID line.
  from.GetOrigAddress(a);
  to.SetOrigAddress(a);
  to.SetFrom(from.GetFrom());
  to.SetTo(from.GetTo());
  to.SetSubject(from.GetSubject());
  to.SetCost(from.GetCost());
  to.SetReplyTo(from.GetReplyTo());
  to.SetFirstReply(from.GetFirstReply());
  to.SetDate(from.GetDate());
  to.SetTime(from.GetTime());
  // Deleted and Netmail are left out: the copy is a live message of type Local.
  for (MsgAttribute m : {MsgAttribute::Local, MsgAttribute::Received, MsgAttribute::Private, MsgAttribute::Crash,
                         MsgAttribute::KillSent, MsgAttribute::Sent, MsgAttribute::FileAttach,
                         MsgAttribute::ReceiptRequest, MsgAttribute::ConfirmRequest, MsgAttribute::IsReceipt,
                         MsgAttribute::FileRequest})
    to.SetAttribute(m, from.HasAttribute(m));
  to.SetMarkForExport(false);
  ShortString line;
  while (!from.EndOfText()) {
    from.ReadLine(250, line);
    // Control lines go through their own call. A piece cut off by wrapping is written without
    // ending the line, so a paragraph longer than 250 characters is joined again in the copy.
    if (line.front() == kCtrlA)
      to.WriteKludgeLine(line);
    else if (from.LineWasWrapped())
      to.WriteText(line);
    else
      to.WriteLine(line);
  }
  return WriteMessageRetry(to) == 0;
}

// Compares the names without regard to case or outer blanks; without Exitinfo nobody counts as the
// system's sysop.
bool IsSystemSysop() {
  return Exitinfo &&
         UpCaseStr(TrimBlanks(Cfg().SysopName.get())) == UpCaseStr(TrimBlanks(Exitinfo->UserInfo.Name.get()));
}

// Where an export of the name typed goes; false when it may not.
bool ExportPath(const ShortString& typed, ShortString& path) {
  if (IsSystemSysop()) {
    path = typed;
    return true;
  }
  const ShortString dir = EnsureBackslash(Cfg().SysPath.get()) + "EXPORT\\";
  // The result is not looked at: the directory usually exists already, and if it cannot be made,
  // opening the file fails later and is reported there.
  FsMkdir(dir.view());
  return JoinOutsideName(dir, typed, path);
}

// Prompts may carry colour codes, which would end up as stray characters in an exported text file.
ShortString Plain(uint16_t nr) {
  ShortString s = Prompt(nr);
  StripColorCodes(s);
  return s;
}

}  // namespace

// The deleted mark is passed in because the editor holds it outside the base until saving. Each
// text is added with a blank before it, and the final trim removes the first one; with no flag set
// the result is empty.
ShortString MsgStatusText(MessageBase& b, bool deletedMark) {
  ShortString s;
  auto add = [&](bool on, uint16_t nr) {
    if (on) s += " " + Body(nr);
  };
  add(deletedMark, 344);
  add(b.IsNetmail(), 398);
  add(b.IsPrivate(), 345);
  add(b.IsReceived(), 346);
  add(b.IsLocal(), 399);
  return TrimBlanks(s);
}

// Lists the same seven attributes in the same order as the page of EditNetFlags, so the two should
// be changed together.
ShortString MsgNetFlagsText(MessageBase& b) {
  ShortString s;
  auto add = [&](bool on, uint16_t nr) {
    if (on) s += " " + Body(nr);
  };
  add(b.IsKillSent(), 348);
  add(b.IsSent(), 349);
  add(b.IsFileAttach(), 347);
  add(b.IsCrash(), 350);
  add(b.IsReceiptRequest(), 351);
  add(b.IsConfirmRequest(), 352);
  add(b.IsReceipt(), 353);
  return TrimBlanks(s);
}

bool EditMessageHeader(MessageBase& base, const MessageRecord& area) {
  // Starts as the message's own area; a different area number on saving is what triggers the move.
  MessageRecord target = area;
  bool deletedMark = false;
  const bool echomail = area.MsgKind == 2;
  for (;;) {
    if (SessionEnded) return false;
    Sys("`A11:");
    NewLine();
    SysLn(Prompt(400));
    Sys("`A3:");
    Sys(BracketKey('1') + " " + Prompt(402) + NumToStr(target.AreaNum.get()) + " - ");
    // Stored values are shown with Lit, while labels, which carry colour codes such as `A3:, go
    // through Sys.
    Lit(target.AreaName.get());
    NewLine();
    Sys(BracketKey('2') + " " + Prompt(403));
    Lit(base.GetFrom());
    NewLine();
    Sys(BracketKey('3') + " " + Prompt(404));
    Lit(base.GetTo());
    NewLine();
    Sys(BracketKey('4') + " " + Prompt(405));
    Lit(base.GetSubject());
    NewLine();
    SysLn(BracketKey('5') + " " + Prompt(406) + MsgStatusText(base, deletedMark));
    if (echomail)
      SysLn(BracketKey('6') + " " + Prompt(407) + YesNoText(base.IsSent()));
    else
      SysLn(BracketKey('6') + " " + Prompt(408) + MsgNetFlagsText(base));
    // The save key (409) and the cancel key (410) are taken from the prompt texts, so they follow
    // the wording. Both are tested before the digits.
    SysLn(BracketKey(Hot(409)) + " " + Body(409));
    SysLn(BracketKey(Hot(410)) + " " + Body(410));
    Sys("`A15:" + Prompt(298));
    const uint8_t key = UpCaseChar(InputObj->ReadKey());
    if (SessionEnded) return false;
    if (key == Hot(410)) {
      NewLine();
      // Reading the stored header again throws away the changes made in memory; the chosen area
      // and the deleted mark are local and vanish with the return.
      base.ReadHeader();
      return false;
    }
    if (key == Hot(409)) {
      NewLine();
      break;
    }
    ShortString value;
    switch (key) {
      case '1': SelectMoveArea(target); break;
      case '2':
        value = base.GetFrom();
        EditValue(322, value, 35, CapitalizeNames());
        base.SetFrom(value);
        break;
      case '3':
        value = base.GetTo();
        EditValue(307, value, 35, CapitalizeNames());
        base.SetTo(value);
        break;
      case '4':
        value = base.GetSubject();
        EditValue(324, value, 72, false);
        base.SetSubject(value);
        break;
      case '5': EditMsgFlags(base, deletedMark); break;
      case '6':
        if (echomail)
          base.SetSent(!base.IsSent());
        else
          EditNetFlags(base);
        break;
      default: break;
    }
    NewLine();
  }

  // Saving has to come before the move, because the copy below is made from the header read back
  // from disk.
  base.RewriteHeader();
  if (target.AreaNum.get() != area.AreaNum.get()) {
    MsgBasePtr to;
    if (!OpenOrCreateMsgBase(to, MsgAreaIdOf(target))) return false;
    const int32_t number = base.GetNumber();
    base.SeekFirst(number);
    const bool copied = base.SeekSucceeded() && base.ReadHeader() == 0 && CopyMessage(base, *to);
    CloseMsgBase(to);
    // When the copy was not stored, the source message stays where it is, with its saved changes.
    if (!copied) return false;
    deletedMark = true;
  }
  // Deleting comes after the copy is stored and its base closed: an interruption in between leaves
  // the message twice rather than not at all.
  if (deletedMark) base.DeleteMessage();
  return deletedMark;
}

void ExportMessage(MessageBase& base, const MessageRecord& area) {
  NewLine();
  Sys("`A14:" + Prompt(377));
  // The input field takes the rest of the screen line: with the cursor at column 20 it is 58 wide.
  // It never gets narrower than 1, which also keeps the cast to uint8_t from wrapping on a
  // negative number.
  const int room = 78 - InOutObj->WhereX();
  ShortString typed;
  InputString(typed, static_cast<uint8_t>(room < 1 ? 1 : room), static_cast<uint8_t>(room < 1 ? 1 : room), false,
              false, false, false, PrintableChars());
  NewLine();
  typed = TrimBlanks(typed);
  if (typed.empty() || SessionEnded) return;
  ShortString path;
  tFileObj f;
  bool open = ExportPath(typed, path);
  if (open) {
    f.Assign(path);
    f.FileMode = kModeReadWriteDenyNone;
    // A record size of 1 makes FileSize and Seek count bytes, so the seek below lands at the end
    // and earlier exports are kept.
    open = f.OpenOrCreate(1);
  }
  if (!open) {
    Sys("`A3:" + Prompt(378));
    InputObj->PressEnter(false, true);
    return;
  }
  SysLn("`A1:" + Prompt(379));
  f.Seek(f.FileSize());
  bool ok = true;
  // After the first short write ok stays false: further calls do nothing and the text loop ends.
  auto put = [&](const ShortString& s) {
    if (!ok) return;
    const std::string line = s.str() + "\r\n";
    ok = f.BlkWrite(line.data(), static_cast<int32_t>(line.size())) == static_cast<int32_t>(line.size());
  };
  ShortString head = Plain(262);
  if (!head.empty()) head[0] = UpCaseChar(head[0]);
  put(head + " #" + NumToStr(base.GetNumber()) + " - " + area.AreaName.get());
  ShortString date;
  FormatUserDate(base.GetDate(), 0, 1, date);
  put(Plain(380) + date + " " + base.GetTime());
  put(Plain(354) + base.GetFrom());
  put(Plain(355) + base.GetTo());
  put(Plain(356) + base.GetSubject());
  put(DupChar('-', 79));
  base.RewindText();
  ShortString line;
  while (ok && !base.EndOfText()) {
    base.ReadLine(79, line);
    // Control lines are exported too, with a visible '@' in place of the Ctrl-A byte.
    if (line.front() == kCtrlA) line[0] = '@';
    put(line);
  }
  // An empty line separates this message from the next one appended.
  put(ShortString());
  f.Close();
}

}  // namespace korvix
