/*
 * Shows one message and tells the calling loop what to do next. ReadMessage opens the base, checks
 * that the caller may read, writes the header and sends the text line by line through
 * ShowMessageLine, which also does the paging. In interactive mode MessageBar takes over at the
 * end of the text or after a stop, and its key becomes a result code. A Reader holds the area,
 * base and pager for the one call, and ReaderExit cleans up on return. HeaderLines and ShowKludges
 * are globals, so their values carry over to the next message.
 */
#include "messaging/message_reader.h"

#include <string>
#include <vector>

#include "comms/comobject.h"
#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/memblock.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "foundation/userfile.h"
#include "messaging/jam_base.h"
#include "messaging/mail_interface.h"
#include "messaging/message_writing_hooks.h"
#include "messaging/msgbase_open.h"
#include "messaging/prompt_texts.h"
#include "platform/fs.h"
#include "session/access.h"
#include "session/caller_output.h"
#include "session/screen_script.h"
#include "terminal/config_texts.h"
#include "terminal/emulator.h"
#include "terminal/input.h"
#include "terminal/interpreter.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"

namespace korvix {

bool ShowKludges = false;
// The row where the fixed header ends. Scrolling, clearing and the page length are reckoned from
// it, and a header script that draws the screen sets it anew.
uint8_t HeaderLines = 7;
MessageWritingHookTable MessageWriting;

namespace {

constexpr uint8_t kCtrlA = 1, kCr = 13, kCtrlV = 22, kCtrlJ = 10;

// What the pipe filter holds back ("|" and up to two characters).
ShortString gPipePending;

// A Speed of 0 counts as a local caller even when a port object exists.
bool RemoteCaller() { return ComPortObj && Exitinfo && Exitinfo->Speed.get() != 0; }
uint16_t CallerScreenLength() { return Exitinfo ? Exitinfo->UserInfo.ScreenLength.get() : 24; }

ShortString UpTrim(const ShortString& s) { return UpCaseStr(TrimBlanks(s)); }
ShortString CallerName() { return Exitinfo ? UpTrim(Exitinfo->UserInfo.Name.get()) : ShortString(); }
ShortString CallerHandle() { return Exitinfo ? UpTrim(Exitinfo->UserInfo.Handle.get()) : ShortString(); }


ShortString FidoText(const NetAddress& a) {
  ShortString s;
  FormatFidoAddress(s, a.Zone, a.Net, a.Node, a.Point);
  return s;
}

// The caller's date format for a message date.
ShortString UserDate(const ShortString& date) {
  ShortString s;
  FormatUserDate(date, 0, 1, s);
  return s;
}

// Each flag that is set adds a blank and its word; the trim at the end removes the first blank, so
// no flags give an empty string.
ShortString MsgFlagsText(MessageBase& b) {
  ShortString s;
  auto add = [&](bool on, uint16_t nr) {
    if (on) s += " " + Body(nr);
  };
  add(b.IsPrivate(), 345);
  add(b.IsReceived(), 346);
  add(b.IsFileAttach(), 347);
  add(b.IsKillSent(), 348);
  add(b.IsCrash(), 350);
  add(b.IsReceiptRequest(), 351);
  add(b.IsConfirmRequest(), 352);
  add(b.IsReceipt(), 353);
  return TrimBlanks(s);
}

// One call of the reader: the area, its base and the pager's state.
struct Reader {
  MessageRecord area{};
  MsgBasePtr base;
  bool interactive = false;
  bool fullScreen = false;
  uint16_t lineCount = 0;
  bool scrollActive = false;
  CharSet allowed;
  uint8_t key = 0;
  int32_t replyTo = 0, firstReply = 0, nextReply = 0;
  // Points to the variable of ReadMessage's caller, so the value outlives this object. The pager
  // sets it to 0 after a page prompt, which asks for the text area to be cleared in full-screen
  // mode.
  uint8_t* headerState = nullptr;

  bool IsSysop() const { return IsMsgAreaSysop(area); }
  bool KindsNoReply() const { return area.MsgKinds == 3 || area.MsgKinds == 4; }
  bool CanWrite() const { return static_cast<bool>(MessageWriting.EnterMessage); }
  bool CanReply() const { return CanWrite() && !KindsNoReply(); }
  // Kind 4 takes new messages though it takes no replies; kind 3 takes neither.
  bool CanEnter() const { return CanWrite() && area.MsgKinds != 3; }
  // Looks at the header as it is now, so the answer changes once AttachedFiles has taken the flag
  // off.
  bool CanAttach() { return static_cast<bool>(Hooks.SendAttachedFiles) && base->IsFileAttach(); }

  void ScrollTextArea();
  void ClearTextArea(bool first);
  bool ShowMessageHeader(int32_t number);
  bool ShowMessageLine(ShortString line);
  bool MessageBar(uint8_t& result);
  void AttachedFiles();
  void SenderSecurity();
};

// Closes the base and puts the output hook back on every way out.
struct ReaderExit {
  Reader& r;
  ~ReaderExit() {
    RestoreOutputFilter();
    if (r.base) CloseMsgBase(r.base);
  }
};

// Moves the text up one row while the header stays. The local screen gets the AVATAR scroll
// command with its own number of rows; a caller with AVATAR gets it with the caller's screen
// length, and other callers get a line feed.
void Reader::ScrollTextArea() {
  auto command = [](uint8_t lower) {
    std::string s;
    s.push_back(static_cast<char>(kCtrlV));
    s.push_back(static_cast<char>(kCtrlJ));
    // The parameters are one line, then the upper row, left column, lower row and right column of
    // the window.
    s.push_back(1);
    s.push_back(static_cast<char>(HeaderLines));
    s.push_back(1);
    s.push_back(static_cast<char>(lower));
    s.push_back(80);
    return s;
  };
  // Output still held back has to reach the screen first, or it would land on rows that have
  // already moved.
  FlushOutBlock();
  EmulateString(command(LocalScreenRows));
  if (AvatarOn)
    InOutObj->SendRaw(command(static_cast<uint8_t>(CallerScreenLength())));
  else
    InOutObj->SendRaw("\n");
}

void Reader::ClearTextArea(bool first) {
  if (!fullScreen) return;
  FlushOutBlock();
  if (!AvatarOn) {
    Sys("`A3:");
    if (RemoteCaller()) {
      const int start = first ? 1 : HeaderLines - 1;
      // Clears from the bottom upwards: up one row, to column 1, erase to the end. With 24 rows
      // and HeaderLines at 7 this is 23 steps for a new header, and 18 for the text below an
      // existing one.
      const std::string step =
          InOutObj->CursorUpCode().str() + InOutObj->GotoColumnCode(1).str() + InOutObj->ClrEolCode().str();
      for (int i = 0; i < static_cast<int>(CallerScreenLength()) - start; ++i) InOutObj->SendRaw(step);
    }
  }
  *headerState = interactive ? HeaderLines : static_cast<uint8_t>(*headerState + 6);
}

// The header; true when output was stopped while it was written.
bool Reader::ShowMessageHeader(int32_t number) {
  // An earlier stop is lifted so that the header is written in full. The result then tells of a
  // stop during the header alone, and the earlier state is put back before returning.
  const bool wasStopped = InOutObj->Stopped();
  InOutObj->SetStopped(false);
  MessageBase& b = *base;
  const ShortString flags = MsgFlagsText(b);
  const ShortString date = UserDate(b.GetDate());
  const ShortString time = b.GetTime();
  ShortString origText, destText;
  if (interactive && area.MsgKind == 1) {
    NetAddress o, d;
    b.GetOrigAddress(o);
    b.GetDestAddress(d);
    origText = " " + Prompt(323) + " (" + FidoText(o) + ")";
    destText = " " + Prompt(323) + " (" + FidoText(d) + ")";
  }
  const bool attach = b.IsFileAttach();
  // Entry 0 stays empty, so the script's variables count from 1 to 10.
  std::vector<ShortString> vars(11);
  vars[1] = area.AreaName.get();
  vars[2] = NumToStr(number);
  vars[3] = date;
  vars[4] = time;
  vars[5] = flags;
  vars[6] = b.GetFrom();
  vars[7] = origText;
  vars[8] = b.GetTo();
  vars[9] = destText;
  // For an attached file the subject holds a directory name, so an interactive reader sees a
  // notice instead.
  vars[10] = interactive && attach ? Prompt(357) : b.GetSubject();
  ShortString result;
  if (interactive) {
    ClearTextArea(true);
    // A true result means that the script drew the header, and the cursor row then shows where it
    // ended. Without a script or with a false result the built-in header is written.
    if (ScreenScripts.RunScreenScript && ScreenScripts.RunScreenScript("RDMSGPS /N", vars, nullptr, result)) {
      HeaderLines = InOutObj->WhereY();
    } else {
      Sys("`F1:`B7:`E: \xfe ");
      Lit(area.AreaName.get());
      Sys("`X73:`F4:#" + NumToStr(number));
      NewLine();
      Sys("`A14:" + Prompt(360) + "`A10:");
      Lit(date + " " + time);
      Sys("`X33:`A15:" + flags);
      NewLine();
      Sys("`A14:" + Prompt(361) + "`A11:");
      Lit(b.GetFrom() + origText);
      NewLine();
      Sys("`A14:" + Prompt(362) + "`A11:");
      Lit(b.GetTo() + destText);
      NewLine();
      Sys("`A14:" + Prompt(363) + "`A11:");
      if (attach)
        Sys("`A15:" + Prompt(357));
      else
        Lit(b.GetSubject());
      NewLine();
      Sys("`B1:`E:");
      NewLine();
    }
  } else if (!(ScreenScripts.RunScreenScript && ScreenScripts.RunScreenScript("RDMSG /N", vars, nullptr, result))) {
    NewLine();
    Sys("`A15:" + CapitalizeFirst(Prompt(262)) + " #" + NumToStr(number) + " - ");
    Lit(area.AreaName.get());
    Sys("  " + flags);
    NewLine();
    Sys("`A14:" + Prompt(360) + "`A10:");
    Lit(date + " " + time);
    NewLine();
    Sys("`A14:" + Prompt(361) + "`A11:");
    Lit(b.GetFrom());
    NewLine();
    Sys("`A14:" + Prompt(362) + "`A11:");
    Lit(b.GetTo());
    NewLine();
    Sys("`A14:" + Prompt(363) + "`A11:");
    Lit(b.GetSubject());
    NewLine();
    NewLine();
  }
  // In full-screen mode the count covers the rows under the header. Otherwise the header has
  // already used part of the page, so with HeaderLines at 7 counting starts at 6.
  lineCount = fullScreen ? 0 : static_cast<uint16_t>(HeaderLines > 0 ? HeaderLines - 1 : 0);
  const bool stopped = InOutObj->Stopped();
  InOutObj->SetStopped(wasStopped);
  return stopped;
}

// Color codes are switched off while the message text goes out and then returned to their former
// state, which need not have been on. A 0 for before or after leaves the color alone.
void WriteMsgText(uint8_t before, const ShortString& text, uint8_t after) {
  if (before != 0) Sys(AttrMacro(before));
  const bool colors = ColorCodesOn;
  ColorCodesOn = false;
  Lit(text);
  ColorCodesOn = colors;
  if (after != 0) Sys(AttrMacro(after));
}

// One text line; false when the caller stopped the text (or pressed a key
// the bar takes).
bool Reader::ShowMessageLine(ShortString line) {
  // Once the screen is full, room is made before the line is written, and the line then ends
  // without a line feed, which would scroll a second time.
  if (scrollActive) ScrollTextArea();
  uint8_t k = 0;
  // P pauses the text: waiting keys are dropped, and the next key, whichever it is, resumes.
  if (InputObj->KeyInSet(CharSet{'P', 'p'}, k)) {
    InputObj->ClearKeys();
    InputObj->ReadKey();
  }
  if (InputObj->KeyInSet(StopKeys, k)) {
    InputObj->ClearKeys();
    return false;
  }
  // Before the first bar allowed is empty, so a stray key is read and dropped. After a bar that
  // left the message unfinished its keys are still set for the next line, and one of them stops
  // the text.
  if (InputObj->KeyPressed()) {
    k = InputObj->ReadKey();
    if (allowed.contains(UpCaseChar(k))) return false;
  }
  if (SessionEnded) return true;
  // Starts at the second character, because a control character in front marks a control line and
  // is needed by the test below.
  for (size_t i = 1; i < line.size(); ++i)
    if (line[i] == kCtrlA) line[i] = '@';
  if (LocalTextAttr() == 0) SetLocalTextAttr(3);

  const ConfigRecord& c = Cfg();
  // For the tear line test four characters are taken after the leading blanks: "--- abc" gives
  // "---" once trimmed and matches, while "----" does not.
  const ShortString lead = TrimLeadBlanks(line);
  // A ">" within the first 15 characters makes the line a quote, which leaves room for initials
  // and blanks before it.
  if (line.Copy(1, 15).Pos('>') > 0) {
    WriteMsgText(7, line, 3);
  } else if (line.front() == kCtrlA) {
    // Background goes in the upper four bits and foreground in the lower: 1 and 14 give 30.
    const uint8_t kludge = static_cast<uint8_t>((c.ConfigColor1526 << 4) | (c.ConfigColor1527 & 15));
    WriteMsgText(kludge, line.Copy(2, 255), 3);
  } else if (TrimBlanks(lead.Copy(1, 4)) == "---" || line.Copy(1, 10) == " * Origin:") {
    WriteMsgText(2, line, 0);
  } else {
    WriteMsgText(0, line, 0);
  }
  Sys("\r");
  if (!scrollActive) Sys("\n");
  ++lineCount;

  if (interactive) {
    if (!fullScreen) {
      // On a screen of 24 rows the prompt comes when the count reaches 23.
      if (lineCount > CallerScreenLength() - 2) {
        InOutObj->MorePrompt();
        lineCount = 0;
        *headerState = 0;
      }
    } else {
      // With 24 rows and HeaderLines at 7 this is 16, so the prompt comes after the 17th line.
      const int rows =
          (RemoteCaller() ? static_cast<int>(CallerScreenLength()) : static_cast<int>(LocalScreenRows)) - HeaderLines - 1;
      if (lineCount > rows) {
        // Scrolling first frees a row for the prompt. From here on scrollActive makes the
        // following lines scroll too.
        ScrollTextArea();
        InOutObj->MorePrompt();
        scrollActive = true;
        lineCount = 0;
        *headerState = 0;
      }
    }
  }
  // Pages are counted here in lineCount, so the output object's own count is put back after each
  // line.
  InOutObj->SetLineCount(1);
  return true;
}

// The attach key: the files of the directory the subject names.
void Reader::AttachedFiles() {
  MessageBase& b = *base;
  const ShortString dir = EnsureBackslash(TrimBlanks(b.GetSubject()));
  // The subject is text from the message, so it is used as a directory after IsAttachDirectory has
  // accepted it. Anything else is treated like a directory without files.
  const int32_t files = IsAttachDirectory(dir) ? Hooks.SendAttachedFiles(dir) : 0;
  if (files <= 0) {
    Sys("`A12:");
    NewLine();
    SysLn(Prompt(127));
    InputObj->PressEnter(false, true);
    // Nothing could be sent, so the flag is taken off and the attach key is no longer offered for
    // this message.
    b.SetFileAttach(false);
  } else {
    Sys("`A12:");
    NewLine();
    const ShortString from = UpTrim(b.GetFrom()), to = UpTrim(b.GetTo());
    // The system's sysop, the sender, the addressee and the area's sysop may erase the files. They
    // are asked first, and the flag goes once the files are erased.
    const bool own = CallerName() == UpTrim(Cfg().SysopName.get()) || CallerName() == from || CallerName() == to ||
                     IsSysop();
    if (own && InputObj->AskYesNo(131)) {
      SysLn("`A12:" + Prompt(132));
      EraseDirFiles(dir + "*.*", true);
      b.SetFileAttach(false);
    }
  }
  b.RewriteHeader();
}

// The area sysop's "U": the sender's security level.
void Reader::SenderSecurity() {
  SysLn(Prompt(442));
  const ShortString sender = base->GetFrom();
  // A negative record number means that no user has the sender's name, as with mail from another
  // system.
  const int32_t rec = SearchUser(sender);
  UsersRecord u;
  if (rec >= 0 && ReadUser(rec, u, false)) {
    Sys("`A14:" + Prompt(165) + " ");
    Lit(u.Name.get());
    Sys(" (" + NumToStr(u.Security.get()) + "): ");
    int32_t level = u.Security.get();
    const int32_t own = Exitinfo ? Exitinfo->UserInfo.Security.get() : 0;
    PromptNumber(level, ShortString(), 0, u.Security.get(), own);
    u.Security = static_cast<uint16_t>(level);
    WriteUser(rec, u);
  } else {
    Sys("`A12:\"");
    Lit(sender);
    Sys("\" " + Prompt(164));
  }
  InputObj->PressEnter(false, true);
}

// The message bar.  False when the reader must return Result at once
// (the session ended, or a sysop key finished with the message).
bool Reader::MessageBar(uint8_t& result) {
  MessageBase& b = *base;
  const bool sysop = IsSysop();
  // These keys are offered for each message; those below depend on the area, the message and the
  // installed hooks.
  for (uint16_t nr : {424, 425, 426, 429}) allowed.add(Hot(nr));
  if (CanReply()) allowed.add(Hot(427));
  if (CanAttach()) allowed.add(Hot(431));
  if (CanEnter()) allowed.add(Hot(428));
  const bool mayDelete = MayDeleteMessage(b, area);
  if (mayDelete) allowed.add(Hot(430));
  Sys(AttrMacro(static_cast<uint8_t>((Cfg().MsgTextBg << 4) | (Cfg().MsgTextFg & 15))));
  NewLine();
  replyTo = b.GetReplyTo();
  firstReply = b.GetFirstReply();
  nextReply = b.GetNextReply();
  // The links decide which of the two keys appear. A reply with no links onward gets "-", a
  // message that is no reply and has one link onward gets "+", and a reply with links onward gets
  // both. With reply-to 0 and both onward links set, neither is offered.
  const bool forwardLinks = firstReply >= 1 || nextReply >= 1;
  bool plus = false, minus = false;
  if (replyTo >= 1 && firstReply == 0 && nextReply == 0) minus = true;
  if (replyTo == 0 && ((firstReply >= 1) != (nextReply >= 1))) plus = true;
  if (replyTo >= 1 && forwardLinks) plus = minus = true;
  if (plus) allowed.add('+');
  if (minus) allowed.add('-');

  const bool writeAccess = CheckMsgAreaAccess(area, false, false, 0);
  // A key enters this string when its hook is installed, and the switch below calls the hooks
  // without a further test, so keep the two in step.
  ShortString sysopKeys = "!";
  if (MessageWriting.EditMessageHeader) sysopKeys += "*";
  if (MessageWriting.ExportMessage) sysopKeys += "X";
  if (CanWrite()) sysopKeys += "/";
  sysopKeys += "U=";

  // Control-A stands for "no key yet". A terminal without ANSI or AVATAR goes straight to the
  // built-in bar.
  key = kCtrlA;
  bool builtIn = !(AnsiOn || AvatarOn);
  if (!builtIn) {
    ShortString list;
    if (plus) list += ",REPLNEXT";
    if (minus) list += ",REPLPREV";
    if (writeAccess) {
      if (CanReply()) list += ",REPLY";
      if (CanEnter()) list += ",ENTER";
    }
    if (mayDelete) list += ",DELETE";
    if (CanAttach()) list += ",FILEATTACH";
    if (sysop) list += ",SYSOPACCESS";
    // Removes the comma in front: ",REPLY,ENTER" becomes "REPLY,ENTER".
    if (!list.empty()) list.Delete(1, 1);
    ShortString answer;
    // A result of 0 means that the script ran and its answer holds the key. Otherwise key stays
    // control-A and the built-in bar is shown.
    if (Hooks.RunQuestionnaire && Hooks.RunQuestionnaire("MSGBAR " + list + " /N", false, answer) == 0)
      key = UpCaseChar(answer.front());
  }
  if (key == kCtrlA) {
    builtIn = true;
    if (plus && minus)
      SysLn("(-) <- " + Prompt(432) + " -> (+), ");
    else if (plus)
      SysLn(Prompt(433) + " -> (+), ");
    else if (minus)
      SysLn("(-) <- " + Prompt(433) + ", ");
    std::vector<ShortString> items{Body(424), Body(425), Body(426)};
    if (writeAccess && CanReply()) items.push_back(Body(427));
    if (writeAccess && CanEnter()) items.push_back(Body(428));
    if (mayDelete) items.push_back(Body(430));
    if (CanAttach()) items.push_back(Body(431));
    if (sysop) items.push_back("(" + sysopKeys + ")");
    items.push_back(Body(429));
    ShortString bar;
    for (size_t i = 0; i < items.size(); ++i) bar += (i ? ", " : "") + items[i];
    Sys(bar + ": ");
  }

  for (;;) {
    if (SessionEnded) return false;
    // A key from the script is tried on the first pass without reading the keyboard. One that is
    // not accepted is set to control-A at the end of the loop, so the next pass waits for a key.
    if (builtIn || key == kCtrlA) {
      key = UpCaseChar(InputObj->ReadKey());
      if (SessionEnded) return false;
      if (key == kCr) key = Hot(425);
    }
    if (key == Hot(431) && CanAttach()) {
      NewLine();
      AttachedFiles();
      // ReadMessage has no case for the attach key, so this result stands and the message is shown
      // again.
      result = kReadAgain;
      return true;
    }
    if (sysop && key != 0 && sysopKeys.Pos(key) > 0) {
      switch (key) {
        case 'U':
          NewLine();
          SenderSecurity();
          result = kReadAgain;
          return true;
        case 'X':
          SysLn(Prompt(443));
          // The text was read to show it, so it is set back to its start for the export.
          b.RewindText();
          MessageWriting.ExportMessage(b, area);
          result = kReadAgain;
          return true;
        case '=':
          SysLn(Prompt(441));
          // Returning false makes ReadMessage leave at once. Going on to MarkMessageRead could set
          // the received flag again for the addressee.
          b.SetReceived(false);
          b.RewriteHeader();
          result = kReadNext;
          return false;
        case '!':
          SysLn(Prompt(440));
          // Changes the global, so control lines stay shown or hidden for the messages that follow
          // as well.
          ShowKludges = !ShowKludges;
          result = kReadAgain;
          return true;
        case '*':
          SysLn("*");
          // A true result means that the header is to be stored, which is done here before the
          // reader moves on.
          if (MessageWriting.EditMessageHeader(b, area)) {
            b.RewriteHeader();
            result = kReadNext;
            return false;
          }
          result = kReadAgain;
          return true;
        case '/':
          // No result is set here; ReadMessage turns this key into kReadForward.
          return true;
        default:
          break;
      }
    }
    if (allowed.contains(key)) return true;
    key = kCtrlA;
  }
}

}  // namespace

// Returns false to let a character through and true when it has been taken, with s holding what is
// to be written in its place. For "|12" the first two characters give an empty s and the third
// gives the code for color 12; "|ab" comes out unchanged after its third character.
bool MsgPipeColorFilter(uint8_t ch, ShortString& s) {
  s.clear();
  if (gPipePending.empty()) {
    if (ch != '|') return false;
    gPipePending.push_back(ch);
    return true;
  }
  gPipePending.push_back(ch);
  if (gPipePending.size() < 3) return true;
  auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  if (digit(gPipePending[1]) && digit(gPipePending[2]))
    s = InOutObj->ColorCode(static_cast<uint8_t>((gPipePending[1] - '0') * 10 + (gPipePending[2] - '0')), true);
  else
    s = gPipePending;
  gPipePending.clear();
  return true;
}

void RestoreOutputFilter() {
  OutputCharHook = NoOutputFilter;
  // Drops a code cut off by the end of the text, so that it cannot join with the next output.
  gPipePending.clear();
}

// An area sysop may always delete. Others need the area's deleting bit and a matching name: in
// echomail the sender may delete until the message is sent, in local and netmail areas sender and
// addressee may, and in other kinds nobody else.
bool MayDeleteMessage(MessageBase& base, const MessageRecord& area) {
  if (IsMsgAreaSysop(area)) return true;
  if (!ReadBit(area.AreaAttr, kMsgAttrDeleting)) return false;
  const ShortString me = CallerName();
  // Without this an empty caller name would match a message with an empty sender.
  if (me.empty()) return false;
  const ShortString from = UpTrim(base.GetFrom());
  if (area.MsgKind == 2) return from == me && !base.IsSent();
  if (area.MsgKind == 0 || area.MsgKind == 1) return from == me || UpTrim(base.GetTo()) == me;
  return false;
}

bool IsAttachDirectory(const ShortString& dir) {
  const ShortString attach = TrimBlanks(Cfg().AttachPath.get());
  if (attach.empty() || TrimBlanks(dir).empty()) return false;
  std::string attachHost, dirHost;
  // Both names are resolved to host paths, so different spellings of one directory compare alike.
  // A path that cannot be resolved is refused.
  if (ResolveDosPath(attach.view(), attachHost) != 0 || ResolveDosPath(dir.view(), dirHost) != 0) return false;
  while (attachHost.size() > 1 && attachHost.back() == '/') attachHost.pop_back();
  while (dirHost.size() > 1 && dirHost.back() == '/') dirHost.pop_back();
  // The attach directory itself is refused and a directory below it passes. This matters because
  // AttachedFiles may erase everything in the directory it is given.
  return dirHost != attachHost && FsPathIsInside(attachHost, dirHost);
}

// Does two separate things: it marks mail to the caller as received, with a receipt if one is due,
// and it moves the last-read pointer. With quiet set the pointer stays, but the first part still
// happens.
void MarkMessageRead(MessageBase& b, bool quiet, const MessageRecord& area, int32_t msgNumber, bool& receiptDue) {
  receiptDue = false;
  if (!Exitinfo) return;
  const UsersRecord& u = Exitinfo->UserInfo;
  // Loads the header anew, since the flag is written back with it. If the message has gone
  // meanwhile no header is touched, but the pointer can still move.
  if (SeekExactly(b, msgNumber)) {
    const ShortString to = UpTrim(b.GetTo());
    const bool mine = !to.empty() && (to == CallerName() || to == CallerHandle());
    if (mine && !b.IsReceived()) {
      b.SetReceived(true);
      // The received flag is stored before the receipt is posted, so reading the message again
      // finds it set and sends no second receipt.
      b.RewriteHeader();
      const ConfigRecord& c = Cfg();
      // None goes into an echomail area, where everybody would get it.
      const bool kindTakesReceipt = area.MsgKind != 2 && (area.MsgKind != 1 || c.NetmailReceipts.get());
      if (b.IsReceiptRequest() && u.Security.get() >= c.ReceiptSecurity.get() && kindTakesReceipt) {
        receiptDue = true;
        StringArrayObj lines(5);
        ShortString today, now;
        GetDateStr(today);
        GetTimeStr(false, false, now);
        lines.Put(1, "Confirmation receipt");
        lines.Put(2, "To   : " + b.GetTo());
        lines.Put(3, "Date : " + UserDate(b.GetDate()) + " " + b.GetTime());
        lines.Put(4, "Rcvd : " + UserDate(today) + " " + now);
        lines.Put(5, "Subj : " + b.GetSubject());
        PostMessageArgs a;
        // The area record carries its number, but posting wants the record's position in the file.
        a.AreaRecNo = GetMsgAreaRecNo(area.AreaNum.get());
        a.From = ProductName;
        a.To = b.GetFrom();
        a.Subject = "Return receipt confirmation";
        a.Private = true;
        // ReceiptRequest is left off, so a receipt does not ask for one in return.
        a.IsReceipt = true;
        a.LineCount = 5;
        a.Lines = &lines;
        a.LogAndNotify = true;
        a.Date = today;
        a.Time = now;
        if (area.MsgKind == 1) {
          NetAddress o;
          b.GetOrigAddress(o);
          // In netmail the receipt goes back to the address the message came from; without this it
          // would be addressed to the area's own address.
          a.DestAddress = AddrToText(o);
        }
        int32_t number = 0;
        PostMessage(a, number);
      }
    }
  }
  if (quiet) return;
  const int32_t last = b.GetLastRead(Exitinfo->UserRecNo, JamNameCrc(u.Name.get()));
  // The pointer moves forward only: at 40, reading message 35 leaves it at 40.
  if (last < msgNumber) b.SetLastRead(Exitinfo->UserRecNo, msgNumber, JamNameCrc(u.Name.get()));
  // Areas outside JAM also record the highest number in the user record.
  if (!ReadBit(area.AreaAttr, kMsgAttrJam) && Exitinfo->UserInfo.HighMsgRead.get() < msgNumber)
    Exitinfo->UserInfo.HighMsgRead = msgNumber;
}

// Returns a code for the calling loop. nextNumber stays at -1 unless a link key was pressed;
// headerState is shared with the pager. Leaving from within the loop skips the marking as read at
// the end.
uint8_t ReadMessage(uint16_t areaNumber, int32_t msgNumber, bool interactive, uint8_t& headerState,
                    int32_t& nextNumber, bool quiet) {
  nextNumber = -1;
  uint8_t result = kReadQuit;
  Reader r;
  // Declared after r, so it is destroyed first, while the base in r still exists.
  ReaderExit onExit{r};
  r.interactive = interactive;
  r.headerState = &headerState;
  // For area 0 the record stays empty, and the next test turns it into an error.
  if (areaNumber != 0) GetMessageRecord(r.area, areaNumber, true);
  if (r.area.AreaNum.get() == 0 || !OpenOrCreateMsgBase(r.base, MsgAreaIdOf(r.area))) {
    WriteSysLog('!', "Unable to read message board (" + r.area.AreaName.get() + ")");
    return kReadQuit;
  }
  MessageBase& b = *r.base;
  b.SeekFirst(msgNumber);
  if (!b.SeekSucceeded() || b.ReadHeader() != 0) {
    WriteSysLog('!', "Mail-system: seek error (internal error): " + NumToStr(msgNumber) +
                         " / BoardNr=" + NumToStr(areaNumber));
    WriteSysLog('!', "AreaName=" + r.area.AreaName.get() + ", BoardNr=" + NumToStr(areaNumber) +
                         ", AreaNum=" + NumToStr(r.area.AreaNum.get()));
    return kReadQuit;
  }
  // A message deleted meanwhile gives way to the next one: what follows
  // acts on the message shown.
  const int32_t number = b.GetNumber();
  b.RewindText();
  // A message the caller may not read is passed over without being marked as read.
  if (!MayReadMessage(b.GetTo(), r.area, b.IsPrivate())) return kReadNext;

  if (interactive) Sys("`S:");
  r.fullScreen = interactive && Exitinfo && ReadBit(Exitinfo->UserInfo.Attribute2, kUserAttr2FsViewer);
  if (r.ShowMessageHeader(number) && !interactive) return kReadQuit;

  // A stop during the header ends a listing, but an interactive reader goes on to the text.
  InOutObj->SetStopped(false);
  MorePromptOn = true;
  r.scrollActive = false;
  bool stop = false;
  gPipePending.clear();
  FlushOutBlock();
  // Installed after the header has been flushed, so pipe codes are handled in what follows;
  // ReaderExit takes it out again.
  OutputCharHook = MsgPipeColorFilter;
  r.allowed = CharSet();
  Sys("`A3:");

  ShortString line;
  do {
    r.key = 0;
    b.ReadLine(79, line);
    // Hidden control lines are skipped in a run, so they take no place in the page count.
    if (!ShowKludges)
      while (line.front() == kCtrlA && !b.EndOfText()) b.ReadLine(79, line);
    // A control line that ends the text stays hidden too.
    const bool shown = ShowKludges || line.front() != kCtrlA;
    if (shown && !r.ShowMessageLine(line)) stop = true;
    else if (!stop) stop = InOutObj->Stopped();
    if (stop && !interactive) break;
    // The session is over: result is still kReadQuit unless a bar changed it, and the message is
    // not marked as read.
    if (SessionEnded) return result;
    // A page prompt has just been shown, so the next page starts on a cleared text area.
    if (headerState == 0 && (AnsiOn || AvatarOn) && r.fullScreen) r.ClearTextArea(false);
    r.allowed = CharSet();
    // A stop brings up the bar even though text is left.
    if ((b.EndOfText() || stop) && interactive) {
      if (!r.MessageBar(result)) return result;
      // A sysop key that is not in allowed does not end the loop here; after a stop the remaining
      // text then goes on.
      if (r.allowed.contains(r.key)) break;
    }
  } while (!b.EndOfText());

  switch (r.key) {
    case '+':
    case '-': {
      // The later tests win. For message 10 with reply-to 4, first reply 12 and next reply 15, "+"
      // goes to 12, while "-" goes to 4. A link that points the wrong way is passed over, and if
      // none fits nextNumber becomes 0.
      int32_t n = 0;
      if (r.key == '+') {
        if (r.replyTo > number) n = r.replyTo;
        if (r.firstReply > number) n = r.firstReply;
        if (n == 0 && r.nextReply > 0) n = r.nextReply;
      } else {
        if (r.replyTo >= 1 && r.replyTo < number) n = r.replyTo;
        if (r.firstReply >= 1 && r.firstReply < number) n = r.firstReply;
      }
      nextNumber = n;
      result = kReadGoTo;
      break;
    }
    case '/':
      if (interactive && r.IsSysop() && r.CanWrite()) {
        SysLn(Prompt(444));
        result = kReadForward;
      }
      break;
    default:
      if (r.key == 0 || !interactive) break;
      if (r.key == Hot(424)) {
        SysLn(Prompt(434));
        result = kReadAgain;
      } else if (r.key == Hot(425)) {
        SysLn(Prompt(435));
        result = kReadNext;
      } else if (r.key == Hot(426)) {
        SysLn(Prompt(436));
        result = kReadPrevious;
      } else if (r.key == Hot(427) && r.CanReply()) {
        SysLn(Prompt(438));
        result = kReadReply;
      } else if (r.key == Hot(428) && r.CanEnter()) {
        SysLn(Prompt(439));
        result = kReadEnter;
      } else if (r.key == Hot(429)) {
        SysLn(Body(445));
        result = kReadQuit;
      } else if (r.key == Hot(430) && r.allowed.contains(r.key)) {
        // MessageBar put this key in allowed after MayDeleteMessage agreed. The deleting itself is
        // left to the calling loop.
        SysLn(Prompt(437));
        result = kReadDelete;
      }
      break;
  }

  Sys("`A7:");
  const bool stopped = stop || InOutObj->Stopped();
  // A listing has no keys to choose from, so a stop ends it and otherwise the next message
  // follows.
  if (!interactive) result = stopped ? kReadQuit : kReadNext;
  // A message shown to its end counts as read, however it was shown.
  if (interactive || !stopped) {
    bool receiptDue = false;
    MarkMessageRead(b, quiet, r.area, number, receiptDue);
  }
  if (ControlCodesOn) Sys(ColorMacros(Cfg().NormalFg, Cfg().NormalBg));
  return result;
}

}  // namespace korvix
