/*
 * Leads a caller through the messages of one area or of the combined areas, and carries out the
 * replies, new messages, forwards and deletions asked for on the way. ReadMessages puts its
 * questions once, at the first area that can be used, and packs the answers into a ReadAreaArgs
 * for each area it visits. ReadArea walks one open base with them, and its result tells
 * ReadMessages whether to go on, step back to an earlier area or end. The loops here that wait for
 * a key test SessionEnded after each ReadKey, so a lost session cannot hold them.
 */
#include "messaging/read_messages.h"

#include <vector>

#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/memblock.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "messaging/mail_interface.h"
#include "messaging/message_reader.h"
#include "messaging/message_writing_hooks.h"
#include "messaging/msgbase_open.h"
#include "messaging/prompt_texts.h"
#include "session/access.h"
#include "session/area_select.h"
#include "session/caller_output.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"

namespace korvix {

namespace {

constexpr uint8_t kCr = 13;
constexpr int kTextListLines = 6000;


// The area of "/M" or of the options' first word (0 when none).
uint16_t AreaOfOptions(const ShortString& options, bool& combined) {
  combined = false;
  if (UpCaseStr(options).Pos("/M") > 0) return Exitinfo ? Exitinfo->UserInfo.MsgArea.get() : 0;
  const int32_t n = StrToNum(ExtractWord(options, 1, CharSet{' '}));
  // A first word that gives 0 means the combined areas. A number out of range also returns 0 but
  // leaves combined false, so "70000" makes ReadMessages return at once.
  combined = n == 0;
  return static_cast<uint16_t>(n < 0 || n > 65535 ? 0 : n);
}

// Takes the fields of the message the base stands on, so ReadHeader must have run for that message
// first.
ListedMessage Listed(MessageBase& b, const MessageRecord& area) {
  ListedMessage m;
  m.Number = b.GetNumber();
  m.AreaName = area.AreaName.get();
  m.Date = b.GetDate();
  m.Time = b.GetTime();
  m.From = b.GetFrom();
  m.To = b.GetTo();
  m.Subject = b.GetSubject();
  return m;
}

// CheckAccessFlags has to accept the caller's flags and the security level must reach the area's:
// with a ReadSecurity of 50, level 50 passes and 49 does not.
bool CallerMayReadArea(const MessageRecord& area) {
  if (!Exitinfo) return false;
  const UsersRecord& u = Exitinfo->UserInfo;
  return CheckAccessFlags(u.Flags, area.ReadFlags, area.ReadNotFlags) && u.Security.get() >= area.ReadSecurity.get();
}

// The read-type menu; answers the key chosen (a menu key, or 0 when the
// session ended).
uint8_t ReadTypeMenu() {
  const uint16_t menuKeys[] = {446, 447, 448, 450, 451, 452, 459};
  if (AnsiOn || AvatarOn) {
    ShortString result;
    // A questionnaire that returns 0 has supplied the key itself; after any other result the text
    // menu below asks for it.
    if (Hooks.RunQuestionnaire("READTYPE /N", false, result) == 0) return UpCaseChar(result.front());
  }
  for (;;) {
    Sys("`A3:");
    SysLn(Body(446) + ",  " + Body(447) + ", " + Body(448) + ", " + Body(449) + ",");
    SysLn(Body(450) + ", " + Body(451) + ",   " + Body(452) + ", " + Body(459) + ".");
    Sys("`A15:" + Prompt(298));
    uint8_t key = 0;
    for (;;) {
      key = UpCaseChar(InputObj->ReadKey());
      if (SessionEnded) return 0;
      // The help key (449) is not in menuKeys and is tested apart. Hot gives 0 when there is no
      // language object, so a key of 0 has to be refused even though it would match.
      bool menuKey = key == Hot(449);
      for (uint16_t nr : menuKeys) menuKey = menuKey || key == Hot(nr);
      if (menuKey && key != 0) break;
    }
    // Help goes round the outer loop, which draws the menu again and waits for a real choice.
    if (key == Hot(449)) {
      SysLn(Prompt(269));
      DisplayFile("READHELP");
      continue;
    }
    const struct {
      uint16_t key, echo;
    } echoes[] = {{446, 453}, {447, 454}, {448, 455}, {450, 456}, {451, 457}, {452, 460}, {459, 458}};
    // Confirms the choice with the prompt paired to it: the key of 446 is answered with prompt
    // 453. The break keeps it to one echo should two prompts share a hot key.
    for (const auto& e : echoes)
      if (key == Hot(e.key)) {
        SysLn(Prompt(e.echo));
        break;
      }
    return key;
  }
}

// The search after the search key; false when the caller quit it.
bool SelectSearch(MsgSelection& selection, ShortString& text) {
  text.clear();
  uint8_t key = 0;
  const uint16_t choices[] = {462, 463, 464, 57, 465};
  bool ran = false;
  if (AnsiOn || AvatarOn) {
    ShortString result;
    ran = Hooks.RunQuestionnaire("RDSELECT /N", false, result) == 0;
    if (ran) key = UpCaseChar(result.front());
  }
  if (!ran) {
    NewLine();
    SysLn("`A11:" + Prompt(461));
    SysLn("`A11:" + Body(462) + ", " + Body(463) + ", " + Body(464) + ", " + Body(57) + ", " + Body(465));
    NewLine();
    Sys("`A15:" + Prompt(298));
    Sys(ColorMacros(Cfg().MsgTextFg, Cfg().MsgTextBg));
    for (;;) {
      key = UpCaseChar(InputObj->ReadKey());
      if (SessionEnded) return false;
      bool known = false;
      for (uint16_t nr : choices) known = known || (key != 0 && key == Hot(nr));
      if (known) break;
    }
    NewLine();
  }
  // The key of 465 leaves the search, and a 0 from the questionnaire counts as the same. Selection
  // has not been changed yet at this point.
  if (key == 0 || key == Hot(465)) return false;
  uint16_t title = 0, ask = 0;
  bool capitals = false;
  if (key == Hot(462)) {
    title = 468, ask = 469, capitals = true, selection = MsgSelection::Sender;
  } else if (key == Hot(463)) {
    title = 466, ask = 467, capitals = true, selection = MsgSelection::Addressee;
  } else if (key == Hot(464)) {
    title = 470, ask = 471, selection = MsgSelection::Subject;
  } else if (key == Hot(57)) {
    title = 649, ask = 650, selection = MsgSelection::Text;
  } else {
    return false;
  }
  SysLn(Prompt(title) + "`A15:");
  SysLn("`A3:");
  Sys(Prompt(ask));
  InputString(text, 35, 35, false, false, false, capitals, PrintableChars());
  NewLine();
  // MessageMatches upper-cases only the message's side of the comparison, so the search text must
  // be stored in upper case. An answer of blanks trims to nothing and ends like a cancelled
  // search.
  text = UpCaseStr(TrimBlanks(text));
  return !text.empty();
}

// The area line and the question for the first message.
void ShowAreaLine(const MessageRecord& area, int32_t count) {
  Sys("`A11:" + Prompt(365) + " \"");
  Lit(area.AreaName.get());
  SysLn("\" " + Prompt(366) + " " + NumToStr(count) + " " + Prompt(263));
}

// Cuts first and pads afterwards, so the text fills its column exactly: with width 24, a name of
// 30 characters loses 6 and one of 10 gains 14 blanks.
ShortString Column(const ShortString& s, int width) { return PadRight(s.Copy(1, width), width); }

// Reads message after message of one open base: the positions of ReadArea.
struct Walk {
  // Only a reference, so the arguments must outlive the walk.
  const ReadAreaArgs& a;
  MessageRecord area{};
  MsgBasePtr base;

  void Step() {
    if (a.Forward) base->SeekNext();
    else base->SeekPrevious();
  }
  void StepBack() {
    if (a.Forward) base->SeekPrevious();
    else base->SeekNext();
  }
  // After message N left the base: the next one in the reading direction.
  void AfterRemoval(int32_t n) {
    // The seek lands on the first message at or above N. With 3, 5 and 8 in the base and 5 removed
    // it finds 8, which is right going forward; going backward one step more leads to 3. If 8 was
    // removed the seek fails, so the backward walk starts just past the new highest, at 6, and
    // steps back to 5.
    base->SeekFirst(n);
    if (a.Forward) return;
    if (base->SeekSucceeded()) {
      base->SeekPrevious();
    } else {
      base->SeekFirst(base->GetHighestNumber() + 1);
      base->SeekPrevious();
    }
  }
};

}  // namespace

bool MessageMatches(MessageBase& b, MsgSelection selection, const ShortString& text, uint16_t area) {
  // Expects the search text in upper case already; a lower-case letter in it would never match.
  auto has = [&](const ShortString& s) { return UpCaseStr(s).Pos(text) > 0; };
  switch (selection) {
    case MsgSelection::All: return true;
    case MsgSelection::Sender: return has(b.GetFrom());
    case MsgSelection::Addressee: return has(b.GetTo());
    case MsgSelection::Subject: return has(b.GetSubject());
    case MsgSelection::Marked: return IsMessageMarked(area, b.GetNumber());
    case MsgSelection::Text: {
      bool found = false;
      b.RewindText();
      ShortString line;
      // Stops at the first line with a hit. EndOfText is asked before each read, so an empty text
      // is simply no match.
      while (!found && !b.EndOfText()) {
        b.ReadLine(79, line);
        found = has(line);
      }
      b.RewindText();
      return found;
    }
  }
  return false;
}

void QuickScanHeader(uint8_t& pageState) {
  pageState = static_cast<uint8_t>(pageState + 2);
  NewLine();
  NewLine();
  SysLn("`A14:" + Prompt(364));
  // These dashes must keep the column widths of QuickScanLine: 5 for the number, then 24, 23 and
  // 22 with gaps of 1, 1 and 2, which makes 78 characters.
  SysLn(DupChar('-', 5) + " " + DupChar('-', 24) + " " + DupChar('-', 23) + "  " + DupChar('-', 22));
}

bool QuickScanLine(const ListedMessage& m) {
  Sys("`A3:" + PadLeft(NumToStr(m.Number), 5) + " ");
  Lit(Column(m.From, 24) + " " + Column(m.To, 23) + "  " + Column(m.Subject, 22));
  NewLine();
  return !InOutObj->Stopped();
}

bool ScanEntry(const ListedMessage& m, bool marking, uint16_t area) {
  const ConfigRecord& c = Cfg();
  // Packs both colours into one attribute, the background in the high four bits: background 1 and
  // foreground 7 give 16 + 7 = 23, sent as "`A23:".
  Sys("`A" + NumToStr((c.NormalBg << 4) | (c.NormalFg & 15)) + ":");
  NewLine();
  NewLine();
  Sys("`A15:" + CapitalizeFirst(Prompt(262)) + " #" + NumToStr(m.Number) + " - ");
  Lit(m.AreaName);
  NewLine();
  ShortString date;
  FormatUserDate(m.Date, 0, 1, date);
  Sys("`A14:" + Prompt(380) + " ");
  Lit(date + " " + m.Time);
  NewLine();
  const ShortString values[] = {m.From, m.To, m.Subject};
  const uint16_t labels[] = {354, 355, 356};
  for (int i = 0; i < 3; ++i) {
    Sys("`A14:" + Prompt(labels[i]) + " ");
    Lit(values[i]);
    NewLine();
  }
  bool go = !InOutObj->Stopped();
  // Once the caller has stopped the output the marking question is skipped, because the scan is
  // ending anyway.
  if (go && marking) {
    NewLine();
    Sys(ColorMacros(c.MsgTextFg, c.MsgTextBg) + Body(372));
    for (;;) {
      uint8_t key = UpCaseChar(InputObj->ReadKey());
      if (SessionEnded) {
        go = false;
        break;
      }
      // Enter counts as the hot key of prompt 2, which passes on without marking.
      if (key == kCr) key = Hot(2);
      if (key == Hot(1)) {
        SysLn(Body(1));
        MarkMessage(area, m.Number);
        break;
      }
      if (key == Hot(2)) {
        NewLine();
        break;
      }
      // Ends the whole scan, not just this entry: ReadArea turns the false into kReadQuit.
      if (key == Hot(445)) {
        SysLn(Body(445));
        go = false;
        break;
      }
    }
  }
  // The stop is already recorded in go, so the flag is cleared here to keep it from affecting
  // later output.
  InOutObj->SetStopped(false);
  return go;
}

bool ReplyToMessage(int32_t msgNumber, const MessageRecord& area) {
  // EnterMessage is a hook that may be unset, and the sender is copied from Exitinfo, so both must
  // be there before anything is loaded.
  if (!MessageWriting.EnterMessage || !Exitinfo) return false;
  const uint16_t recNo = GetMsgAreaRecNo(area.AreaNum.get());
  StringArrayObj lines(kTextListLines);
  int32_t count = 0;
  LoadedMessage m;
  if (!LoadMessageForReply(lines, count, recNo, msgNumber, m)) return false;
  uint16_t target = recNo;
  // The question is put only if the configuration byte is set and the area's MsgKind is 2 or above
  // 4. Otherwise the reply stays in the area of the original.
  if (Cfg().ConfigByte2176.get() && (area.MsgKind == 2 || area.MsgKind > 4) && InputObj->AskYesNo(313)) {
    // The area's own netmail area comes first, then the first one of the system. If neither exists
    // target becomes 0 and the reply is given up.
    uint16_t netmail = area.NetmailArea.get();
    if (netmail == 0) netmail = FirstNetmailArea();
    target = netmail ? GetMsgAreaRecNo(netmail) : 0;
  }
  if (target == 0) return false;
  EnterMessageArgs e;
  e.AreaRecNo = target;
  e.To = m.From;
  e.Sender = Exitinfo->UserInfo;
  e.Subject = m.Subject;
  e.ReplyMode = true;
  e.Lines = &lines;
  e.LineCount = count;
  e.AttachAllowed = true;
  e.QuotedTo = m.To;
  GetAreaAddress(target, e.OrigAddress);
  // A reply goes back to where the original came from, so its origin address becomes the
  // destination.
  e.DestAddress = m.OrigAddrText;
  e.ReplyToText = m.ReplyToText;
  e.ReplyAddrText = m.ReplyAddrText;
  e.CarbonCopies = true;
  e.DateTime = m.DateTime;
  e.ReplyId = m.MsgIdText;
  const bool posted = MessageWriting.EnterMessage(e);
  // msgNumber belongs to the original's base, so the two are linked only when the reply went into
  // that same area. NewNumber is read after the hook has run.
  if (posted && target == recNo) LinkReply(recNo, msgNumber, e.NewNumber);
  return posted;
}

// Unlike a reply, this leaves addressee, subject and line count at the defaults of
// EnterMessageArgs.
void EnterNewMessage(const MessageRecord& area) {
  if (!MessageWriting.EnterMessage || !Exitinfo) return;
  StringArrayObj lines(kTextListLines);
  EnterMessageArgs e;
  e.AreaRecNo = GetMsgAreaRecNo(area.AreaNum.get());
  e.Sender = Exitinfo->UserInfo;
  e.Lines = &lines;
  e.AttachAllowed = true;
  GetAreaAddress(e.AreaRecNo, e.OrigAddress);
  e.CarbonCopies = true;
  MessageWriting.EnterMessage(e);
}

// Five digits allow answers up to 99999, more than a 16-bit record number holds, so the caller
// must check the range.
int32_t AskMessageAreaNumber(uint16_t promptNr) {
  ListMessageAreas("/NONEW", false, true, false);
  Sys("`A15:" + Prompt(promptNr));
  ShortString answer;
  InputString(answer, 5, 5, false, false, false, false, CharSet::Of("0123456789"));
  NewLine();
  return StrToNum(answer);
}

void ForwardMessage(int32_t msgNumber, const MessageRecord& area) {
  if (!MessageWriting.EnterMessage || !Exitinfo) return;
  const int32_t recNo = AskMessageAreaNumber(311);
  MessageRecord to;
  // The range is checked before the cast, which would otherwise turn 70000 into 4464 and pick
  // another area. The answer is used as a record number here, not as an area number.
  if (recNo <= 0 || recNo > 65535 || !ReadMsgAreaByRecNo(static_cast<uint16_t>(recNo), to)) return;
  StringArrayObj lines(kTextListLines);
  int32_t count = 0;
  LoadedMessage m;
  if (!LoadMessageForReply(lines, count, GetMsgAreaRecNo(area.AreaNum.get()), msgNumber, m)) return;
  EnterMessageArgs e;
  e.AreaRecNo = static_cast<uint16_t>(recNo);
  e.To = " " + AreaTypeName(area) + " " + Prompt(319) + " \"" + area.AreaName.get() + "\"";
  e.Sender = Exitinfo->UserInfo;
  e.Subject = m.Subject;
  e.ReplyMode = true;
  e.Lines = &lines;
  e.LineCount = count;
  // Forwarding names the original's sender here, where a reply names its addressee.
  e.QuotedTo = m.From;
  GetAreaAddress(e.AreaRecNo, e.OrigAddress);
  e.DestAddress = m.To;
  e.ForwardMode = true;
  e.CarbonCopies = true;
  e.DateTime = m.DateTime;
  e.AreaName = area.AreaName.get();
  MessageWriting.EnterMessage(e);
}

bool DeleteOneMessage(const MessageRecord& area, int32_t msgNumber, bool verbose) {
  MsgBasePtr base;
  if (area.AreaNum.get() == 0 || !OpenOrCreateMsgBase(base, MsgAreaIdOf(area))) return false;
  MessageBase& b = *base;
  bool deleted = false;
  if (!SeekExactly(b, msgNumber)) {
    if (verbose) {
      NewLine();
      Sys("`A12:" + Prompt(80) + " " + NumToStr(msgNumber) + " " + Prompt(81));
      InputObj->PressEnter(false, true);
    }
  } else if (!MayDeleteMessage(b, area)) {
    // A refusal is shown even when verbose is false, so a caller who deletes while reading learns
    // why the message stays.
    NewLine();
    Sys("`A12:" + Prompt(83));
    InputObj->PressEnter(false, true);
  } else {
    if (verbose) {
      NewLine();
      Sys("`A12:" + Prompt(82) + " " + NumToStr(msgNumber));
      InputObj->PressEnter(false, true);
    }
    b.DeleteMessage();
    // Success is judged by the base's error state after the call, not by the call having been
    // made.
    deleted = b.LastError() == 0;
  }
  CloseMsgBase(base);
  return deleted;
}

void DeleteMessageCmd(const ShortString& options) {
  bool combined = false;
  const uint16_t areaNr = AreaOfOptions(options, combined);
  MessageRecord area;
  // The combined areas also come back as 0 and end here, since a message number means something
  // only within one area.
  if (areaNr == 0 || !GetMessageRecord(area, areaNr, true) || area.AreaNum.get() == 0) return;
  NewLine();
  Sys("`A11:" + Prompt(365) + " \"");
  Lit(area.AreaName.get());
  SysLn("\" " + Prompt(366) + " " + NumToStr(GetMsgAreaActiveCount(area)) + " " + Prompt(263));
  int32_t number = 0;
  PromptNumber(number, "`A11:" + Prompt(79), 0, 0, 65535);
  if (number != 0 && !SessionEnded) DeleteOneMessage(area, number, true);
}

uint8_t ReadArea(const ReadAreaArgs& a) {
  Walk w{a, {}, nullptr};
  if (a.Area == 0 || !GetMessageRecord(w.area, a.Area, true) || w.area.AreaNum.get() == 0 ||
      !OpenOrCreateMsgBase(w.base, MsgAreaIdOf(w.area)))
    return kReadQuit;
  MessageBase& b = *w.base;
  // Message numbers start at 1, so an unset Start of 0 begins at the first message.
  b.SeekFirst(a.Start < 1 ? 1 : a.Start);
  if (!a.Combined) {
    NewLine();
    NewLine();
    SysLn("`A15:" + Prompt(669));
  }
  uint8_t pageState = 0;
  if (a.Mode == kModeQuickScan) QuickScanHeader(pageState);
  uint8_t result = kReadQuit;
  bool shownAny = false;
  int32_t target = -1;  // a message the reader asked for (the thread keys)
  bool stoppedScan = false;
  bool atEnd = false;  // "previous" found no message before this one

  while (b.SeekSucceeded() && !SessionEnded) {
    // number is taken again after ReadHeader, so the rest of the pass works with the number of the
    // header just read.
    int32_t number = b.GetNumber();
    b.ReadHeader();
    number = b.GetNumber();
    // Carries out a jump asked for in the previous pass. If nothing is found from the target on,
    // the walk falls back to the message it came from. The header is read again because the
    // position has changed.
    if (a.Mode == kModeRead && target >= 0) {
      b.SeekFirst(target);
      if (!b.SeekSucceeded()) b.SeekFirst(number);
      target = -1;
      if (!b.SeekSucceeded()) break;
      b.ReadHeader();
      number = b.GetNumber();
    }

    bool moved = false;
    if (a.Mode == kModeRead) {
      // A message the search does not take is passed over as if the caller had pressed "next".
      if (MessageMatches(b, a.Selection, a.SearchText, a.Area)) {
        int32_t next = -1;
        result = ReadMessage(a.Area, number, a.Interactive, pageState, next, false);
        shownAny = true;
        // -1 means that no jump is waiting, so a request without a number is stored as 0 to keep
        // it alive.
        if (result == kReadGoTo) target = next < 0 ? 0 : next;
      } else {
        result = kReadNext;
      }
      switch (result) {
        case kReadQuit:
          CloseMsgBase(w.base);
          return kReadQuit;
        case kReadPrevious:
          w.StepBack();
          // The step back may run off the base. The flag then ends the loop with result still
          // kReadPrevious, which sends ReadMessages to an earlier area.
          atEnd = !b.SeekSucceeded();
          moved = true;
          break;
        case kReadReply:
          ReplyToMessage(number, w.area);
          // Returns to the message just answered, so the next pass shows it again.
          b.SeekFirst(number);
          moved = true;
          break;
        case kReadEnter:
          EnterNewMessage(w.area);
          b.SeekFirst(number);
          moved = true;
          break;
        case kReadDelete:
          // With OfferDeleteRead off the deletion goes ahead without a question.
          if (!Cfg().OfferDeleteRead.get() || InputObj->AskYesNo(299)) DeleteOneMessage(w.area, number, false);
          w.AfterRemoval(number);
          moved = true;
          break;
        case kReadForward:
          ForwardMessage(number, w.area);
          b.SeekFirst(number);
          moved = true;
          break;
        case kReadAgain:
        case kReadGoTo:
          // A jump also returns to the current message first: from 12 to 40, the base is set to
          // 12, and the next pass sees target 40 and seeks there.
          b.SeekFirst(number);
          moved = true;
          break;
        default:
          break;
      }
      if (atEnd) break;
    } else if (MessageMatches(b, a.Selection, a.SearchText, a.Area) && MayReadMessage(b.GetTo(), w.area, b.IsPrivate())) {
      const ListedMessage m = Listed(b, w.area);
      shownAny = true;
      const bool go = a.Mode == kModeQuickScan ? QuickScanLine(m) : ScanEntry(m, a.Marking, a.Area);
      if (!go) {
        stoppedScan = true;
        result = kReadQuit;
        break;
      }
      result = kReadNext;
    } else {
      result = kReadNext;
    }

    // In the scan modes one pass is enough. In read mode the loop goes on after a reply, a new
    // message, a forward, a repeat or a jump, so the caller gets back to the message.
    if (a.Single && (result == kReadNext || result == kReadPrevious || result == kReadDelete || a.Mode != kModeRead))
      break;
    if (!moved) {
      w.Step();
      if (!b.SeekSucceeded()) break;
      b.ReadHeader();
      // A step that succeeds but stays on the same number would repeat this message forever.
      if (b.GetNumber() == number) break;
    }
  }
  // In a combined run ReadMessages shows the closing text once, after the last area.
  if (!a.Combined) {
    Sys("`A7:");
    NewLine();
    if (a.NewOnly)
      Sys("`A15:" + Prompt(374));
    else
      Sys(Prompt(373));
    InputObj->PressEnter(false, true);
  }
  CloseMsgBase(w.base);
  if (stoppedScan) return kReadQuit;
  // Result is still kReadQuit if the loop never ran, for instance with Start 51 in an area whose
  // highest is 50. Without this line such an area would end the whole combined run.
  if (a.Combined && !shownAny) return kReadNothing;
  return result;
}

void ReadMessages(uint8_t mode, const ShortString& options) {
  if (!Exitinfo) return;
  UsersRecord& u = Exitinfo->UserInfo;
  bool combined = false;
  const uint16_t single = AreaOfOptions(options, combined);
  std::vector<uint16_t> slots;
  if (combined) {
    for (const auto& c : u.CombinedInfo)
      if (c.get() != 0) slots.push_back(c.get());
    WriteSysLog('>', "Reading message area #0 : COMBINED");
  } else {
    if (single == 0) return;
    slots.push_back(single);
    MessageRecord area;
    GetMessageRecord(area, single, true);
    WriteSysLog('>', "Reading message area #" + NumToStr(single) + " : " + area.AreaName.get());
  }

  bool asked = false;
  uint8_t key = 0;
  bool interactive = true, marking = false;
  int32_t askedStart = 0;
  MsgSelection selection = MsgSelection::All;
  ShortString searchText;
  int32_t stepBackStart = -1;  // set when "previous" came back into a slot

  // The loop header does not advance i: skipped and finished areas add one, while stepping back
  // sets i to an earlier slot.
  for (size_t i = 0; i < slots.size() && !SessionEnded;) {
    MessageRecord area;
    GetMessageRecord(area, slots[i], true);
    const bool usable = area.AreaNum.get() != 0 && !area.AreaName.empty();
    if (!usable) {
      ++i;
      continue;
    }
    if (!CallerMayReadArea(area)) {
      if (!combined) {
        NewLine();
        Sys(Prompt(376));
        InputObj->PressEnter(false, true);
        return;
      }
      ++i;
      continue;
    }
    int32_t count = 0, lowest = 0, highest = 0;
    GetMsgAreaCounts(area, count, lowest, highest);
    // A lowest number of 0 marks an area without messages. A combined run passes over it, a single
    // one says so and ends.
    if (lowest == 0) {
      if (!combined) {
        Sys("`A12:" + Prompt(375));
        InputObj->PressEnter(false, true);
        return;
      }
      ++i;
      continue;
    }

    // Asked only here, so the answers hold for the later areas too. The highest number shown and
    // allowed comes from this first area.
    if (!asked) {
      asked = true;
      key = ReadTypeMenu();
      if (key == 0 || key == Hot(459)) return;
      if (key == Hot(452)) {
        if (!SelectSearch(selection, searchText)) return;
      }
      if (key == Hot(450)) selection = MsgSelection::Marked;
      ShowAreaLine(area, count);
      SysLn("`A15:" + Prompt(78) + " 1 - " + NumToStr(highest));
      // Reading new messages needs no start number, as it is worked out for each area from the
      // last one read.
      if (key != Hot(457)) {
        const uint16_t ask = key == Hot(455) ? 367 : 368;
        PromptNumber(askedStart, "`A15:" + Prompt(ask), 1, 0, highest);
      }
      Sys("`A15:");
      InOutObj->SetLineCount(1);
      if (mode == kModeRead) {
        interactive = InputObj->AskYesNo(369);
      } else if (mode == kModeScan && key != Hot(450)) {
        // Marking is not offered when the marked messages themselves are being scanned. Setting
        // the count to 0 drops the earlier marks.
        marking = InputObj->AskYesNo(370);
        if (marking && MarkedMsgCount > 0 && InputObj->AskYesNo(371)) MarkedMsgCount = 0;
      }
      NewLine();
      if (SessionEnded) return;
    }

    ReadAreaArgs a;
    a.Mode = mode;
    a.Area = area.AreaNum.get();
    a.Forward = key != Hot(447);
    a.Single = key == Hot(455);
    a.NewOnly = key == Hot(457);
    a.Interactive = interactive;
    a.Selection = selection;
    a.SearchText = searchText;
    a.Marking = marking;
    a.Combined = combined;
    a.Start = askedStart;
    // Going backward without a number starts from the top of each area; forward, the 0 is left for
    // ReadArea to raise to 1.
    if (a.Start == 0 && !a.Forward) a.Start = highest;
    if (a.Start == 0 && a.Single) return;
    if (a.NewOnly) a.Start = GetLastReadMsg(area) + 1;
    // Comes last so that it overrides the asked and the new-only start, and is used up at once so
    // that the following area starts normally.
    if (stepBackStart >= 0) a.Start = stepBackStart;
    stepBackStart = -1;

    const uint8_t result = ReadArea(a);
    if (result == kReadQuit) return;
    if (result == kReadPrevious) {
      // Back to the last message of the slot before that holds any.
      size_t j = i;
      bool found = false;
      // Looks for the nearest earlier slot that passes the same tests as the main loop. Its
      // highest number becomes the start, so "previous" continues at that area's end.
      while (j > 0 && !found) {
        --j;
        MessageRecord prev;
        GetMessageRecord(prev, slots[j], true);
        if (prev.AreaNum.get() == 0 || prev.AreaName.empty() || !CallerMayReadArea(prev)) continue;
        int32_t c = 0, lo = 0, hi = 0;
        GetMsgAreaCounts(prev, c, lo, hi);
        if (lo == 0) continue;
        stepBackStart = hi;
        found = true;
      }
      if (!found) return;
      // Continues without adding to i, so the area just found is opened next.
      i = j;
      continue;
    }
    ++i;
  }
  // If no area could be used the questions were never asked, and the run ends without a closing
  // text.
  if (combined && asked && !SessionEnded) {
    NewLine();
    if (key == Hot(457))
      Sys("`A15:" + Prompt(374));
    else
      Sys(Prompt(373));
    InputObj->PressEnter(false, true);
  }
}

}  // namespace korvix
