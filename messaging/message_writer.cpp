/*
 * Takes a caller through writing one message and stores it in a message area. EnterMessageCmd
 * turns menu options into arguments for EnterMessage, which gives a Writer room for the text and
 * lets its Run ask for the header, get the text and post it. The full-screen editors and the
 * upload pass the text through kMsgTmpFile, while the line editor works on the lines in memory.
 * PostingPasses then stores it for one addressee, for a group through PostGroupMail, or again as
 * carbon copies. MsgAttachFlag is shared state that Run must clear before each message.
 */
#include "messaging/message_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "comms/comobject.h"
#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "foundation/userfile.h"
#include "messaging/fullscreen_editor.h"
#include "messaging/line_editor.h"
#include "messaging/mail_interface.h"
#include "messaging/msgbase_open.h"
#include "messaging/prompt_texts.h"
#include "session/access.h"
#include "session/area_select.h"
#include "session/caller_output.h"
#include "session/lastcallers.h"
#include "session/menu_functions.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"

namespace korvix {

bool MsgAttachFlag = false;

namespace {

// kSoftCr is kCr with the high bit set (13 + 128 = 141). LoadMsgText ends a line at it unless its
// caller says the area uses that character as text.
constexpr uint8_t kCr = 13, kLf = 10, kSoftCr = 141;
constexpr int kMaxAutoBreak = 120;

bool CapitalizeNames() { return KoConfig && KoConfig->CapitalizeNames.get(); }
// Without an Exitinfo the level is 0, so the "at least this level" tests here fail for any limit
// above 0.
uint16_t CallerSecurity() { return Exitinfo ? Exitinfo->UserInfo.Security.get() : 0; }
ShortString UpTrim(const ShortString& s) { return UpCaseStr(TrimBlanks(s)); }
// Looks at the first character only; whether the rest makes sense is decided later, in
// GroupAddressMatches.
bool IsGroupAddress(const ShortString& to) {
  const uint8_t c = to.front();
  return c == '<' || c == '=' || c == '>' || c == '@';
}

// The state of one EnterMessage call.
struct Writer {
  EnterMessageArgs& a;
  MessageRecord area{};
  ShortString from, to, subject, dest;
  bool isPrivate = false, killSent = false, crash = false, receipt = false;
  // A reference to lines owned by the caller or by EnterMessage. Lines are numbered from 1, and
  // only 1 to count belong to the message; what stands above count is leftover.
  StringArrayObj& text;
  int32_t count = 0;
  bool posted = false;

  // MsgKind is the type of area tested here. It is not MsgKinds, which Run uses to decide between
  // private and public.
  bool Netmail() const { return area.MsgKind == 1; }
  bool Echomail() const { return area.MsgKind == 2; }
  bool Internet() const { return area.MsgKind == 3; }
  bool Newsgroup() const { return area.MsgKind == 4; }
  bool Local() const { return area.MsgKind == 0; }

  // ---- Questions ----
  void AskSender() {
    const UsersRecord& u = a.Sender;
    const bool forceHandle = ReadBit(area.AreaAttr, 5);
    from = forceHandle && !u.Handle.get().empty() ? u.Handle.get() : u.Name.get();
    if (!ReadBit(area.AreaAttr, 3) || forceHandle || !InputObj->AskYesNo(321)) return;
    NewLine();
    for (;;) {
      Sys("`A10:" + Prompt(303));
      ShortString alias = u.Handle.get();
      InputString(alias, 35, 35, false, false, false, CapitalizeNames(), PrintableChars());
      NewLine();
      if (TrimBlanks(alias).empty() || SessionEnded) {
        from.clear();
        return;
      }
      const ShortString up = UpTrim(alias);
      // An alias may not be another user's name. The caller's own name and handle are found by
      // SearchUser too, so they are let through explicitly.
      if (SearchUser(alias) < 0 || up == UpTrim(u.Name.get()) || up == UpTrim(u.Handle.get())) {
        from = alias;
        return;
      }
      SysLn("`A12:" + Prompt(305));
    }
  }

  // The sysop may not be written to in an echomail area: false then.
  bool RefuseSysop() {
    if (DisplayFile("NOTSYSOP") != kDisplayNotFound) return false;
    NewLine();
    NewLine();
    SysLn(Prompt(309));
    InputObj->PressEnter(false, true);
    return false;
  }

  // Asks the addressee into Name (Address: netmail's destination, starting
  // from Default); empty when the caller gave none.
  void AskAddressee(ShortString& name, ShortString& address, const ShortString& defaultAddress) {
    address = Netmail() && defaultAddress != "0:0/0" ? defaultAddress : ShortString();
    const ShortString sysop = Cfg().SysopName.get();
    // A given "SYSOP" becomes the configured name before it is shown, because a given name returns
    // below without passing through the checks of the loop.
    if (UpTrim(name) == "SYSOP") name = sysop;
    Sys("`A14:" + Prompt(307));
    if (!name.empty()) {
      Sys("`A03:");
      Lit(name);
      if (!address.empty()) {
        Sys(" " + Prompt(323) + " (");
        Lit(address);
        Sys(")");
      }
      NewLine();
      return;
    }
    for (;;) {
      if (SessionEnded) {
        name.clear();
        return;
      }
      name.clear();
      InputString(name, 35, 35, false, false, false, CapitalizeNames() && !Internet(), PrintableChars());
      name = TrimBlanks(name);
      if (name.empty()) return;
      // An Internet address needs both a dot and an at sign. The name is cleared at the top of the
      // loop, so the caller starts again with an empty field.
      if (Internet() && (name.Pos('.') == 0 || name.Pos('@') == 0)) {
        NewLine();
        NewLine();
        Sys("`A12:" + Prompt(667) + "`A3:");
        NewLine();
        Sys("`A14:" + Prompt(307));
        continue;
      }
      NewLine();
      // Must come before the user search: a group such as "=50" is no user's name and would be
      // turned down in a local area. A caller below the group level falls through and is treated
      // as having typed an ordinary name.
      if (IsGroupAddress(name) && CallerSecurity() >= Cfg().GroupMailSecurity.get()) return;
      if (name.front() == '*') {
        // "*bob" looks up "bob" in names.ctl, which may replace the name, the address and the
        // subject together. The name found still goes through the checks below.
        ShortString typed = name.Copy(2, 255);
        LookupNamesCtl(typed, name, address, subject);
      }
      const ShortString up = UpTrim(name);
      if (up == "SYSOP") {
        if (Echomail()) {
          RefuseSysop();
          name.clear();
          return;
        }
        name = sysop;
        return;
      }
      if (up == "ALL") {
        if (area.MsgKinds != 1) name = "All";
        return;
      }
      if (Local()) {
        Sys("`A3:" + Prompt(304));
        if (SearchUser(name) >= 0) {
          NewLine();
          return;
        }
        // An unknown name in a local area: with /U in the options it is refused and asked again.
        // Without /U, answering no to question 308 keeps the name as typed, while yes lists the
        // users and asks again.
        if (UpCaseStr(a.Options).Pos("/U") == 0) {
          Sys("`X1:`E:" + Prompt(486));
          NewLine();
        } else {
          NewLine();
          if (!InputObj->AskYesNo(308)) return;
          ListUsers(ShortString());
        }
        name.clear();
      }
      if (!name.empty()) return;
      Sys("`A14:" + Prompt(307));
    }
  }

  // Asks Value with PromptNr unless it is given; empty when none came.
  void AskLine(ShortString& value, uint16_t promptNr, uint8_t maxLen, bool capitalize) {
    Sys("`A14:" + Prompt(promptNr));
    if (!value.empty()) {
      Sys("`A3:");
      Lit(value);
      NewLine();
      return;
    }
    InputString(value, maxLen, maxLen, false, false, false, capitalize, PrintableChars());
    value = TrimBlanks(value);
    NewLine();
  }
  void AskSubject() { AskLine(subject, 302, 72, false); }
  void AskNetAddress(ShortString& address) { AskLine(address, 310, 15, true); }

  // Lets the caller replace the addressee, the subject or both until Enter is pressed. Leaving a
  // field empty also ends the loop with that field blank, and Run then drops the message.
  void ChangeHeader() {
    for (;;) {
      NewLine();
      Sys("`A03:" + Prompt(328));
      if (!Newsgroup()) Sys(Body(327));
      Sys(" " + Body(326));
      const uint8_t key = UpCaseChar(InputObj->ReadKey());
      Sys(ColorMacros(Cfg().MsgTextFg, Cfg().MsgTextBg));
      if (SessionEnded) return;
      ShortString keyword;
      if (LangObj) LangObj->GetKeyword(326, keyword);
      // The key for "both" is the second character of text 326's keyword; its first belongs to the
      // subject. A shorter keyword gives 0, and the test for key != 0 below keeps that from
      // matching.
      const uint8_t both = keyword.size() >= 2 ? UpCaseChar(keyword[1]) : 0;
      ShortString unusedAddress;
      if (!Newsgroup() && key == Hot(327)) {
        SysLn(Prompt(329) + "`A3:");
        to.clear();
        AskAddressee(to, unusedAddress, dest);
        if (to.empty()) break;
      } else if (key == Hot(326)) {
        SysLn(Prompt(330) + "`A3:");
        subject.clear();
        AskSubject();
        if (subject.empty()) break;
      } else if (key != 0 && key == both) {
        // Both are asked again.
        SysLn(Prompt(331) + "`A3:");
        subject.clear();
        if (!Newsgroup()) {
          to.clear();
          AskAddressee(to, unusedAddress, dest);
        }
        if (Newsgroup() || !to.empty()) AskSubject();
        break;
      } else if (key == kCr) {
        break;
      }
    }
    NewLine();
    NewLine();
  }

  // ---- The text ----
  void PutOnTop(const std::vector<ShortString>& lines) {
    const int32_t n = static_cast<int32_t>(lines.size());
    const int32_t keep = std::min(count, text.Count - n);
    for (int32_t i = keep; i >= 1; --i) text.Put(i + n, text.Get(i));
    for (int32_t i = 0; i < n; ++i) text.Put(i + 1, lines[static_cast<size_t>(i)]);
    count = keep + n;
  }

  // Turns the lines of the original into a quote under a header built from the configured pattern.
  // Blank lines get no prefix. The result is kept in text for the line editor and saved to
  // kMsgTmpFile for the full-screen editors.
  void BuildQuote() {
    SysLn(Prompt(338));
    ShortString header = Cfg().QuoteHeader.get();
    ReplaceFirst("@", a.QuotedTo, header);
    ReplaceFirst("#", to, header);
    ReplaceFirst("`", ExtractWord(a.DateTime, 2), header);
    const ShortString prefix = MakeQuotePrefix(to);
    for (int32_t i = 1; i <= count; ++i) {
      const ShortString line = text.Get(i);
      if (!TrimBlanks(line).empty()) text.Put(i, prefix + line);
    }
    PutOnTop({header, ShortString()});
    SaveMsgText(kMsgTmpFile, text, count);
  }

  void BuildForwardHeader() {
    PutOnTop({" * Message originally:", "     From: " + a.QuotedTo, "     To  : " + a.DestAddress,
              "     Date: " + ExtractWord(a.DateTime, 1), "     Area: \"" + a.AreaName + "\"",
              " * Forwarded by " + from + " using " + ProductName + " " + VersionNumber, ShortString()});
    SaveMsgText(kMsgTmpFile, text, count);
  }

  int32_t HighestNumber() const { return GetMsgAreaHighest(area); }

  // Starts the configured editor with the port, speed, minutes left and inactivity timeout as
  // parameters; the port is 0 for a local caller. The error level is not looked at: the outcome is
  // whatever FullScreenRoad then finds in kMsgTmpFile.
  void RunOutsideEditor() {
    const ExitinfoRecord& x = *Exitinfo;
    const bool local = x.Speed.get() == 0 || !ComPortObj;
    ShortString command = Cfg().ExternalEditor.get().Copy(1, 61);
    command += " " + NumToStr(local || !Modem ? 0 : Modem->ComPort);
    command += " " + NumToStr(FixBaudRate(x.Speed.get()));
    command += " " + NumToStr(std::min<int32_t>(x.MinutesLeft.get(), 32767));
    command += " " + NumToStr(Cfg().InactivityTimeout.get());
    uint16_t errorLevel = 0;
    Hooks.RunExternalProgram(command, false, true, errorLevel, false);
  }

  void RunFsedOnFile(int32_t highest) {
    StringArrayObj quote(kFsedQuoteLines);
    int32_t quoteCount = 0;
    if (FileExist(kMsgTmpFile)) {
      LoadMsgText(kMsgTmpFile, quote, quoteCount, ReadBit(area.AreaAttr, 4));
      // LoadMsgText reports an empty file as one empty line, which must not be offered as a quote.
      if (quoteCount == 1 && quote.Get(1).empty()) quoteCount = 0;
    }
    StringArrayObj edit(kFsedLines);
    FsedHeader h{from, to, subject, area.AreaName.get(), highest, isPrivate};
    const int32_t lines = FsedEdit(edit, quote, quoteCount > 0, h);
    if (lines > 0)
      SaveMsgText(kMsgTmpFile, edit, lines);
    else
      EraseFile(kMsgTmpFile);
  }

  // Both kinds of editor share the same files: the header goes out through WriteMsgInf first and
  // the text is read back from kMsgTmpFile afterwards. The load replaces the lines in text, so
  // changes made only in memory would be lost.
  void FullScreenRoad() {
    if (Newsgroup()) to = "All";
    const int32_t highest = HighestNumber();
    WriteMsgInf(from, to, subject, highest, area.AreaName.get(), isPrivate);
    // Text left over from an earlier message must not turn up in a new one. In reply mode the file
    // holds the quote just built and has to stay.
    if (!a.ReplyMode) EraseFile(kMsgTmpFile);
    if (UpTrim(Cfg().ExternalEditor.get()) != "INTERNAL")
      RunOutsideEditor();
    else
      RunFsedOnFile(highest);
    InOutObj->ClrScr();
    EraseFile(kMsgInfFile);
    LoadMsgText(kMsgTmpFile, text, count, ReadBit(area.AreaAttr, 4));
    InputObj->ClearKeys();
  }

  // Files for the message, received into a directory of their own below
  // the attach path, whose name becomes the subject.
  void ReceiveAttaches() {
    ShortString dir;
    CreateUniqueDir(Cfg().AttachPath.get(), NodeNumber, dir);
    if (dir.empty()) {
      WriteSysLog('!', "Unable to create attach directory!");
      return;
    }
    WriteSysLog('>', "Following message has files attached:");
    if (Hooks.ReceiveAttachedFiles(EnsureBackslash(dir)) <= 0) {
      MsgAttachFlag = false;
      WriteSysLog('!', "Did not receive any attaches, directory removed");
      EraseDirFiles(EnsureBackslash(dir) + "*.*", true);
    } else {
      MsgAttachFlag = true;
      // The subject names the directory with its closing backslash, so the subject the caller
      // typed is replaced, and only once files have really arrived.
      subject = EnsureBackslash(dir);
    }
    WriteSysLog('>', "End of file attaches");
  }

  void LineRoad() {
    if (a.ReplyMode && !InputObj->AskYesNo(337)) count = 0;
    if (!a.ReplyMode) count = 0;
    int32_t limit = kWriterLineEditorLines;
    RunLineEditor({{Prompt(283), Trust::System}}, limit, text, count);
    // The editor hands its result back in limit: a negative value means no message, otherwise the
    // line count is one less. A limit of 1 thus gives 0 lines, which Run treats as empty.
    count = limit < 0 ? 0 : limit - 1;
  }

  // ---- Posting ----
  PostMessageArgs PostArgs(const ShortString& name, const ShortString& destination) {
    PostMessageArgs p;
    p.AreaRecNo = a.AreaRecNo;
    p.To = name;
    p.From = from;
    p.Subject = subject;
    p.ReceiptRequest = receipt;
    p.Private = isPrivate;
    p.KillSent = killSent;
    p.Crash = crash;
    p.FileAttach = MsgAttachFlag;
    p.LineCount = count;
    p.Lines = &text;
    p.DestAddress = destination;
    p.OrigAddress = a.OrigAddress;
    p.LogAndNotify = true;
    GetDateStr(p.Date);
    GetTimeStr(false, false, p.Time);
    p.ReplyId = a.ReplyId;
    return p;
  }

  // Posts the text to Name; the new number, 0 when it was not stored.
  int32_t PostTo(const ShortString& name, const ShortString& destination) {
    const PostMessageArgs p = PostArgs(name, destination);
    int32_t number = 0;
    if (!PostMessage(p, number)) return 0;
    posted = true;
    a.NewNumber = number;
    return number;
  }

  // The post of one addressee with its report: "Saving the message (#n)".
  void PostOne(const ShortString& name, const ShortString& destination) {
    NewLine();
    Sys(Prompt(301));
    const int32_t n = PostTo(name, destination);
    if (n != 0) {
      Sys(" (#" + NumToStr(n) + ")");
    } else {
      NewLine();
      Sys("`A12:" + Prompt(315));
    }
    NewLine();
  }

  void PostToGroup(const ShortString& address) {
    PostMessageArgs p = PostArgs(address, dest);
    int32_t last = 0;
    if (PostGroupMail(address, p, last) > 0) {
      posted = true;
      a.NewNumber = last;
    }
  }

  // The first pass posts to the addressee in to; the second, if the caller wants it, posts copies
  // until an empty name is given. remembered is the addressee as entered, before a forwarding
  // setting replaced it.
  void PostingPasses(const ShortString& remembered) {
    bool carbonCopies = false;
    for (;;) {
      if (carbonCopies) {
        // Added once, after the original was stored, so the original goes without this line and
        // all the copies share it.
        PutOnTop({"* Carbon copy, originally to: " + remembered, ShortString()});
        for (;;) {
          ShortString name, address;
          AskAddressee(name, address, ShortString());
          if (!name.empty() && Netmail()) {
            if (address.empty()) AskNetAddress(address);
            if (address.empty()) name.clear();
          }
          if (name.empty() || SessionEnded) break;
          PostOne(name, Netmail() ? address : dest);
        }
        return;
      }
      const bool group = IsGroupAddress(to);
      if (group && CallerSecurity() >= Cfg().GroupMailSecurity.get() && Local()) {
        PostToGroup(to);
      } else {
        if (group) WriteSysLog('!', "Groupmail attempt - aborted");
        PostOne(to, dest);
        NewLine();
      }
      to.clear();
      // The question comes last so that it is put only to callers who may send copies: the command
      // allows them, the level is reached and the area is local.
      if (!a.CarbonCopies || SessionEnded || CallerSecurity() < Cfg().ConfigWord5335.get() || !Local() ||
          !InputObj->AskYesNo(639))
        return;
      carbonCopies = true;
    }
  }

  bool Run();
};

// Every record of users.bbs, deleted ones too (a shared read).
void ReadAllUsers(std::vector<UsersRecord>& users) {
  users.clear();
  tFileObj f;
  f.Assign(EnsureBackslash(Cfg().MsgBasePath.get()) + "users.bbs");
  f.FileMode = kModeReadDenyNone;
  if (!f.Open(sizeof(UsersRecord))) return;
  const int32_t n = f.FileSize();
  users.resize(static_cast<size_t>(std::max(0, n)));
  if (n > 0) {
    const int32_t got = f.BlkRead(users.data(), n);
    users.resize(static_cast<size_t>(std::max(0, got)));
  }
  f.Close();
}

// Asks for things in a fixed order, and each step may end the call with nothing stored: access,
// sender, addressee, subject, options, text, attached files, then posting. The answer is true when
// at least one message was stored.
bool Writer::Run() {
  if (!ReadMsgAreaByRecNo(a.AreaRecNo, area) || area.AreaName.get().empty()) {
    WriteSysLog('!', "Invalid messageboard specified");
    return false;
  }
  const bool readOnlyRefused = area.MsgKinds == 3 && CallerSecurity() != area.SysopSecurity.get();
  if (readOnlyRefused || !CheckMsgAreaAccess(area, false, false, 0)) {
    NewLine();
    Sys("`A3:" + Prompt(314));
    InputObj->PressEnter(false, true);
    return false;
  }
  to = a.To;
  subject = a.Subject;
  dest = a.DestAddress;

  // The heading.
  InOutObj->ClrScr();
  Sys("`A3:");
  if (a.ForwardMode) {
    Sys(Prompt(316));
    Sys(to);
    to.clear();
  } else {
    Sys(Prompt(a.ReplyMode ? 317 : 318) + " " + AreaTypeName(area) + " " + Prompt(319) + " \"");
    Lit(area.AreaName.get());
    Sys("\".");
  }
  NewLine();
  NewLine();

  AskSender();
  if (from.empty() || SessionEnded) return false;
  // These two apply to netmail only. Clearing them here also keeps the "To:" line further down out
  // of other areas.
  if (!Netmail()) {
    a.ReplyToText.clear();
    a.ReplyAddrText.clear();
  }
  if (!a.ReplyToText.empty()) {
    // "^AREPLYTO <address> <name>": a gateway's own address and name.
    dest = ExtractWord(a.ReplyToText, 1);
    to = ExtractWord(a.ReplyToText, 2);
  }
  Sys("`A14:" + Prompt(322) + "`A3:");
  Lit(from);
  NewLine();

  if (!Newsgroup()) {
    ShortString address;
    AskAddressee(to, address, dest);
    // AskAddressee starts the address from dest but drops "0:0/0" and leaves it empty outside
    // netmail. A netmail reply with "0:0/0" therefore arrives here blank and the address is asked
    // for below.
    dest = address;
    if (to.empty() || SessionEnded) return false;
  }
  if (Netmail()) {
    if (dest.empty()) AskNetAddress(dest);
    if (dest.empty()) return false;
  }
  if (!a.ForwardMode) {
    AskSubject();
    if (subject.empty()) return false;
  }
  if (InputObj->AskYesNo(325)) ChangeHeader();
  // Tested again because ChangeHeader may have left a field empty. A newsgroup has no addressee to
  // check, and a forwarded message may go without a subject.
  if ((!Newsgroup() && to.empty()) || from.empty() || (!a.ForwardMode && subject.empty()) || SessionEnded)
    return false;

  // Options.
  if (area.MsgKinds == 1)
    isPrivate = true;
  else if (area.MsgKinds == 2)
    isPrivate = false;
  else
    isPrivate = UpTrim(to) != "ALL" && InputObj->AskYesNo(332);
  if (Netmail()) {
    const ConfigRecord& c = Cfg();
    // 0 sets the flag for every netmail, 2 leaves it to the caller, and any other value leaves it
    // off.
    killSent = c.NetmailKillSent == 0 || (c.NetmailKillSent == 2 && InputObj->AskYesNo(333));
    if (CallerSecurity() >= c.NetmailCrashSec.get())
      crash = CallerSecurity() >= c.NetmailCrashAuto.get() || InputObj->AskYesNo(334);
  }

  // The text: uploaded (a remote caller, when the system offers it), or
  // from an editor.
  count = a.ReplyMode ? std::max(0, a.LineCount) : 0;
  bool uploaded = false;
  if (!a.ReplyMode && !a.ForwardMode && Exitinfo && Exitinfo->Speed.get() != 0 && Cfg().AllowMsgUpload &&
      Hooks.UploadMessageText && InputObj->AskYesNo(339)) {
    InOutObj->ClrScr();
    EraseFile(kMsgTmpFile);
    if (Hooks.UploadMessageText()) {
      LoadMsgText(kMsgTmpFile, text, count, ReadBit(area.AreaAttr, 4));
      uploaded = true;
    }
  }
  if (a.ReplyMode && !a.ForwardMode) BuildQuote();
  if (a.ForwardMode) BuildForwardHeader();
  const bool fullScreen = !Cfg().ExternalEditor.get().empty() && ReadBit(a.Sender.Attribute, kUserAttrFsEditor);
  if (!uploaded) {  // an uploaded text skips the editors
    if (fullScreen)
      FullScreenRoad();
    else
      LineRoad();
  }
  if (SessionEnded) return false;

  // Kept before forwarding changes to, for the carbon copy line and the forwarding note.
  const ShortString remembered = to;
  const ShortString forwardTo = a.Sender.ForwardTo.get();
  if (!forwardTo.empty()) to = forwardTo;
  // Must come before any line is put on top. LoadMsgText gives one empty line for a missing or
  // empty file, and with a "To:" line above it an abandoned message would look like a real one.
  if (count == 1 && text.Get(1).empty()) count = 0;
  if (!a.ReplyAddrText.empty() && count > 0) PutOnTop({"To: " + a.ReplyAddrText, ShortString()});
  if (count <= 0) {
    InOutObj->ClrScr();
    Sys("`A12:" + Prompt(340));
    InputObj->PressEnter(false, true);
    return false;
  }
  if (CallerSecurity() >= Cfg().ReceiptSecurity.get() && UpTrim(to) != "ALL" && Local())
    receipt = InputObj->AskYesNo(56);
  // The flag is global and outlives the call, so without this a message would take over the attach
  // flag of the one before it.
  MsgAttachFlag = false;
  if (ReadBit(area.AreaAttr, kMsgAttrFileAttach) && a.AttachAllowed && Hooks.ReceiveAttachedFiles &&
      InputObj->AskYesNo(300))
    ReceiveAttaches();
  if (!forwardTo.empty()) PutOnTop({"* Automaticly forward for " + remembered, ShortString()});
  // Put on last so that the warning stands first, above the forwarding note and the "To:" line.
  if (a.Warning) PutOnTop({"!!! WARNING - THIS USER ENTERED AN INVALID PASSWORD !!!", ShortString()});
  PostingPasses(remembered);
  return posted;
}

}  // namespace

bool GroupAddressMatches(const ShortString& address, const UsersRecord& u) {
  // Has to be tested first, since the check below turns down every other address that starts with
  // "@A".
  if (UpCaseStr(address) == "@ALL") return true;
  const uint8_t kind = address.front();
  if (kind == '@' && address.size() >= 2 && UpCaseChar(address[1]) == 'A') return false;
  ShortString rest = address;
  const int32_t n = StrToNum(GetOptionValue(ShortString(1, kind), rest, false));
  switch (kind) {
    case '=': return u.Security.get() == n;
    case '>': return u.Security.get() < n;
    case '<': return u.Security.get() > n;
    case '@': return u.Group.get() > n;
    default: return false;
  }
}

// Posts one copy for each matching user and returns how many were stored. lastNumber changes only
// on a success, so the caller must look at the count first. post is a copy, so changing its
// addressee here does not reach the caller.
int32_t PostGroupMail(const ShortString& address, PostMessageArgs post, int32_t& lastNumber) {
  std::vector<UsersRecord> users;
  ReadAllUsers(users);
  MessageRecord area;
  MsgBasePtr base;
  // The base stays open for the whole group.
  if (!ReadMsgAreaByRecNo(post.AreaRecNo, area) || !OpenOrCreateMsgBase(base, MsgAreaIdOf(area))) return 0;
  // One look at who is on line and one take of MSGID serials for them all.
  const std::vector<UseronRecord> online = ReadUseronFile();
  // The serials are counted with the same test as the loop below, so the number matches the users
  // it will reach. The call with 0 after the loop ends the reservation, also when the session ends
  // halfway.
  ReserveMsgIdSerials(static_cast<uint32_t>(
      std::count_if(users.begin(), users.end(), [&](const UsersRecord& u) { return GroupAddressMatches(address, u); })));
  int32_t count = 0;
  for (const UsersRecord& u : users) {
    if (SessionEnded) break;
    if (!GroupAddressMatches(address, u)) continue;
    Sys("`A15:`X1:`E:");
    Lit(u.Name.get());
    post.To = u.Name.get();
    int32_t number = 0;
    if (PostMessageInto(*base, area, post, number)) {
      Sys(" (#" + NumToStr(number) + ")");
      lastNumber = number;
      ++count;
      if (post.LogAndNotify) NotifyAddressee(post.To, area, &online);
    }
  }
  ReserveMsgIdSerials(0);
  CloseMsgBase(base);
  NewLine();
  return count;
}

// Each line holds four fields parted by commas: key, name, address and subject, the last three cut
// to 35, 15 and 72 characters. The file is read to its end, so of several lines with the same key
// the last one counts. All three results are emptied first and stay so when nothing matches.
void LookupNamesCtl(const ShortString& typed, ShortString& to, ShortString& address, ShortString& subject) {
  to.clear();
  address.clear();
  subject.clear();
  ShortString path;
  LocateDataFile("names.ctl", path);
  tFileObj f;
  f.Assign(path);
  f.FileMode = kModeReadDenyNone;
  if (!f.Open(1)) return;
  const ShortString want = UpTrim(typed);
  while (!f.Eof() && f.IOResult() == 0) {
    ShortString line;
    f.ReadLn(line);
    if (UpTrim(GetCommaField(line, 1)) != want) continue;
    to = TrimBlanks(GetCommaField(line, 2)).Copy(1, 35);
    address = TrimBlanks(GetCommaField(line, 3)).Copy(1, 15);
    subject = TrimBlanks(GetCommaField(line, 4)).Copy(1, 72);
  }
  f.Close();
}

void LoadMsgText(const ShortString& file, StringArrayObj& text, int32_t& count, bool softCrIsText) {
  text.Clear();
  count = 1;
  tFileObj f;
  f.Assign(file);
  f.FileMode = kModeReadDenyNone;
  if (!f.Open(1)) return;
  std::string data(static_cast<size_t>(std::max(0, f.FileSize())), '\0');
  if (!data.empty()) data.resize(static_cast<size_t>(std::max(0, f.BlkRead(data.data(), static_cast<int32_t>(data.size())))));
  f.Close();
  ShortString line;
  // Stops one short of the array's size so that the last slot stays free for the line still being
  // gathered; text beyond that is dropped.
  for (size_t i = 0; i < data.size() && count < text.Count; ++i) {
    const uint8_t c = static_cast<uint8_t>(data[i]);
    if (c == kLf) continue;
    // A blank ends the line once it has more than 120 characters and is itself dropped, so long
    // paragraphs break between words.
    const bool ends = c == kCr || (c == kSoftCr && !softCrIsText) || (c == ' ' && line.size() > kMaxAutoBreak);
    if (ends) {
      text.Put(count, line);
      line.clear();
      ++count;
      continue;
    }
    // A run of 255 characters without a usable blank is cut here, as a ShortString holds no more.
    // The current character then starts the next line.
    if (line.size() >= 255) {
      text.Put(count, line);
      line.clear();
      ++count;
    }
    line.push_back(c);
  }
  text.Put(count, line);
  // A text that ends with its line end has no line after it.
  if (line.empty() && count > 1) --count;
}

// Writes each line with CR and LF, the form LoadMsgText reads back. The answer is true only when
// all bytes were written and the file closed without error.
bool SaveMsgText(const ShortString& file, const StringArrayObj& text, int32_t count) {
  std::string data;
  for (int32_t i = 1; i <= count && i <= text.Count; ++i) {
    data += text.Get(i).str();
    data += "\r\n";
  }
  tFileObj f;
  f.Assign(file);
  f.FileMode = kModeReadWriteDenyNone;
  if (!f.Create(1)) return false;
  const bool ok = f.BlkWrite(data.data(), static_cast<int32_t>(data.size())) == static_cast<int32_t>(data.size());
  return f.Close() && ok;
}

bool EnterMessage(EnterMessageArgs& args) {
  if (args.AreaRecNo == 0 || !Exitinfo) return false;
  StringArrayObj own;
  StringArrayObj* lines = args.Lines;
  // An array that is too small is replaced by a local one holding the caller's lines. It is
  // declared before the Writer because the Writer keeps a reference to it.
  if (!lines || lines->Count < kWriterTextLines) {
    // The writer needs room for the quote, the header lines and the editors.
    own.Init(kWriterTextLines);
    if (lines)
      for (int32_t i = 1; i <= std::min(args.LineCount, lines->Count); ++i) own.Put(i, lines->Get(i));
    lines = &own;
  }
  Writer w{args, {}, {}, {}, {}, {}, false, false, false, false, *lines};
  const bool posted = w.Run();
  // Removed whatever the outcome, so that no text or header is left for the next message.
  EraseFile(kMsgTmpFile);
  EraseFile(kMsgInfFile);
  if (posted) {
    UsersRecord& u = Exitinfo->UserInfo;
    // One call counts as one message, however many copies or group members it was posted to.
    u.MsgsPosted = static_cast<uint16_t>(u.MsgsPosted.get() + 1);
  }
  return posted;
}

// The first word selects the area: /M takes the current one, a number from 1 to 65535 names one,
// and anything else lets SelectMessageArea choose it. The other options are searched for in the
// whole string.
void EnterMessageCmd(const ShortString& options) {
  if (!Exitinfo) return;
  ShortString opts = options;
  ShortString word;
  TakeFirstWord(opts, WordDelims, false, word);
  uint16_t areaNr = 0;
  if (UpCaseStr(word) == "/M") {
    areaNr = Exitinfo->UserInfo.MsgArea.get();
  } else {
    const int32_t n = StrToNum(word);
    if (n <= 0 || n > 65535) {
      SelectMessageArea(options);
      areaNr = Exitinfo->UserInfo.MsgArea.get();
    } else {
      areaNr = static_cast<uint16_t>(n);
    }
  }
  if (areaNr == 0 || SessionEnded) return;
  // Made as large as EnterMessage asks for, so it works on these lines directly and needs no copy.
  StringArrayObj lines(kWriterTextLines);
  ShortString rest = options;
  EnterMessageArgs e;
  e.AreaRecNo = GetMsgAreaRecNo(areaNr);
  e.To = UnderscoresToBlanks(GetOptionValue("/T=", rest, true));
  e.DestAddress = UnderscoresToBlanks(GetOptionValue("/N=", rest, true));
  e.Subject = UnderscoresToBlanks(GetOptionValue("/S=", rest, true));
  e.Sender = Exitinfo->UserInfo;
  e.Options = options;
  e.Lines = &lines;
  e.AttachAllowed = true;
  GetAreaAddress(e.AreaRecNo, e.OrigAddress);
  e.CarbonCopies = true;
  EnterMessage(e);
  // /L logs the caller off whether or not a message was stored, as the result of EnterMessage is
  // not used.
  if (UpCaseStr(options).Pos("/L") > 0 && !SessionEnded) LogOff(true);
}

}  // namespace korvix
