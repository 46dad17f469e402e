/*
 * Finds the mail waiting for the caller and lets him read, list, delete or mark it. CheckMailBox
 * goes through the areas and calls ScanAreaForMail, which passes over a JAM area whose index lacks
 * the caller's CRCs and otherwise copies the matching headers into a MsgFoundList. The totals for
 * each area and MailFoundMenu then work from that list. A hit holds an area number, a message
 * number and shortened header texts, so reading, deleting and marking go back to the message base.
 * While the scan runs, gProgress points to the progress line owned by CheckMailBox.
 */
#include "messaging/mail_check.h"

#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "foundation/colorcodes.h"
#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/memblock.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "foundation/userfile.h"
#include "messaging/jam_base.h"
#include "messaging/jam_records.h"
#include "messaging/mail_interface.h"
#include "messaging/message_reader.h"
#include "messaging/msgbase_open.h"
#include "messaging/prompt_texts.h"
#include "messaging/read_messages.h"
#include "session/access.h"
#include "session/caller_output.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace korvix {

namespace {

constexpr uint8_t kCtrlK = 11, kCr = 13;
constexpr int32_t kIndexBlock = 8191;  // index records read at once

ShortString Keyword(uint16_t nr) {
  ShortString s;
  if (LangObj) LangObj->GetKeyword(nr, s);
  return s;
}

ShortString CallerName() { return Exitinfo ? Exitinfo->UserInfo.Name.get() : ShortString(); }
// The second name searched for: the handle, or the name without one.
ShortString CallerSecondName() {
  if (!Exitinfo) return ShortString();
  const ShortString h = TrimBlanks(Exitinfo->UserInfo.Handle.get());
  return h.empty() ? CallerName() : h;
}
bool NoEchomailInCheck() { return Exitinfo && ReadBit(Exitinfo->UserInfo.Attribute2, kUserAttr2NoEchoScan); }

// The progress line: prompt 259 with the area's name and record number in
// it (written as they stand), kept within 75 columns, blanked over what the
// last one showed.
class MailScanProgress {
 public:
  MailScanProgress() : prompt_(Prompt(259)) {
    // A prompt without the area name code is written once, here, and Show then does nothing.
    perArea_ = prompt_.Pos(ShortString("\x0bY")) > 0 || prompt_.Pos(ShortString("\x0by")) > 0;
    if (!perArea_) Sys("`X1:`A14:" + prompt_);
  }

  void Show(const ShortString& areaName, uint16_t recNo) {
    if (!perArea_) return;
    struct Piece {
      ShortString text;
      bool literal;
    };
    // The prompt is split so that names and numbers go out literally while its own colour codes
    // still work. A prompt of "Area ", the Y code, " no. " and the 1 code gives four pieces:
    // system, literal, system, literal.
    std::vector<Piece> pieces;
    ShortString plain;
    for (size_t i = 0; i < prompt_.size(); ++i) {
      const uint8_t c = prompt_[i];
      if (c == kCtrlK && i + 1 < prompt_.size()) {
        const uint8_t code = UpCaseChar(prompt_[i + 1]);
        if (code == 'Y' || code == '1') {
          if (!plain.empty()) pieces.push_back({plain, false});
          plain.clear();
          pieces.push_back({code == 'Y' ? areaName : NumToStr(recNo), true});
          ++i;
          continue;
        }
      }
      // A Ctrl-K followed by some other character stays in the system text as it is.
      plain.push_back(c);
    }
    if (!plain.empty()) pieces.push_back({plain, false});
    auto width = [&] {
      int n = 0;
      for (const Piece& p : pieces) n += p.literal ? static_cast<int>(p.text.size()) : VisibleLength(p.text);
      return n;
    };
    int shown = width();
    // Characters are taken off the end, going on to the piece before when one is used up. The
    // width is measured anew each time, because a character that belonged to a colour code may not
    // have counted.
    while (shown > 75 && !pieces.empty()) {
      Piece& last = pieces.back();
      if (last.text.empty()) {
        pieces.pop_back();
        continue;
      }
      last.text.pop_back();
      shown = width();
    }
    Sys("`A14:`X1:");
    for (const Piece& p : pieces) {
      if (p.literal)
        Lit(p.text);
      else
        Sys(p.text);
    }
    // After a line of 52 columns, one of 40 is followed by 12 blanks, so nothing of the longer one
    // stays on the screen.
    if (shown < lastWidth_) Sys(DupChar(' ', lastWidth_ - shown));
    lastWidth_ = shown;
    FlushOutBlock();
    InputObj->UpdateScreen();
  }

 private:
  ShortString prompt_;
  bool perArea_ = false;
  int lastWidth_ = 0;
};

// Null outside the scan loop of CheckMailBox; ScanAreaForMail then shows no progress.
MailScanProgress* gProgress = nullptr;

// Count must be below kMaxMailHits on entry, as nothing is tested here. Count goes up before it is
// used, so the first hit lands in entry 1 and the 201st in the last of the 202 entries.
void StoreHit(MsgFoundList& list, MessageBase& b, uint16_t area) {
  // An entry is made when a hit fills it: the list's block is some 250 KB
  // and a check fills a few entries, so the rest is never touched.
  MsgFoundEntry& e = *new (&list.Entries[++list.Count]) MsgFoundEntry();
  e.Area = area;
  e.Number = b.GetNumber();
  e.From = b.GetFrom().Copy(1, 24);
  e.To = b.GetTo().Copy(1, 23);
  e.Subject = b.GetSubject().Copy(1, 22);
  e.Date = b.GetDate().Copy(1, 8);
  e.Time = b.GetTime().Copy(1, 5);
}

// The hit keeps just the area's number, so the name is looked up again for display.
ListedMessage ListedHit(const MsgFoundEntry& e) {
  ListedMessage m;
  m.Number = e.Number;
  MessageRecord area;
  GetMessageRecord(area, e.Area, true);
  m.AreaName = area.AreaName.get();
  m.Date = e.Date;
  m.Time = e.Time;
  m.From = e.From;
  m.To = e.To;
  m.Subject = e.Subject;
  return m;
}

void EndOfHits() {
  NewLine();
  NewLine();
  SysLn(Prompt(373));
  InputObj->PressEnter(false, true);
}

// Reading the hits one after the other.
void ReadHits(MsgFoundList& list) {
  int i = 1;
  int32_t pending = -1;
  uint8_t pageState = 0;
  while (!SessionEnded) {
    if (i > list.Count || i < 1) {
      EndOfHits();
      return;
    }
    const MsgFoundEntry& hit = list.Entries[i];
    int32_t next = -1;
    // A go-to replaces the message number for one round and stays in the hit's area. As i does not
    // move, reading next from there goes on to the hit after the one the caller jumped from.
    const int32_t number = pending > 0 ? pending : hit.Number;
    pending = -1;
    const uint8_t result = ReadMessage(hit.Area, number, true, pageState, next, true);
    MessageRecord area;
    GetMessageRecord(area, hit.Area, true);
    switch (result) {
      case kReadNext:
        ++i;
        break;
      case kReadPrevious:
        --i;
        break;
      case kReadReply:
        ReplyToMessage(number, area);
        ++i;
        break;
      case kReadEnter:
        EnterNewMessage(area);
        break;
      case kReadQuit:
        return;
      case kReadDelete:
        // The question is asked only when OfferDeleteRead is set. Either answer moves on to the
        // next hit.
        if (!Cfg().OfferDeleteRead.get() || InputObj->AskYesNo(299)) DeleteOneMessage(area, number, false);
        ++i;
        break;
      case kReadForward:
        ForwardMessage(number, area);
        break;
      case kReadGoTo:
        pending = next;
        break;
      default:
        break;
    }
  }
}

// Whether one of the first n index records (two words each, the name's
// CRC first) holds the CRC name, or with TwoNames the CRC handle.
template <bool TwoNames>
bool BlockHoldsCrc(const uint32_t* words, size_t n, uint32_t name, uint32_t handle) {
  uint32_t hits = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t crc = words[i * 2];
    hits |= static_cast<uint32_t>(crc == name);
    if constexpr (TwoNames) hits |= static_cast<uint32_t>(crc == handle);
  }
  return hits != 0;
}

}  // namespace

// A quick test that spares opening a base with nothing for the caller. True does not prove there
// is mail: the CRC may be another name's or the message already received, which the search in
// ScanAreaForMail settles. An index that cannot be opened gives false, and the area is passed
// over.
bool JamIndexHasUser(const ShortString& areaId) {
  if (UpCaseChar(areaId.front()) != 'J') return true;
  // The two CRCs as the index stores them, to compare with its raw words.
  auto stored = [](uint32_t crc) {
    LE32 le;
    le = crc;
    uint32_t raw;
    std::memcpy(&raw, le.b, sizeof raw);
    return raw;
  };
  const uint32_t name = stored(JamNameCrc(CallerName()));
  const uint32_t handle = stored(JamNameCrc(CallerSecondName()));
  tFileObj f;
  // Found without regard to case, as every file is; the spelling the
  // bases are written with is found at once.
  f.Assign(areaId.Copy(2, 255) + ".jdx");
  f.FileMode = kModeReadDenyNone;
  if (!f.Open(sizeof(JamIndexRecord))) return false;
  // One block, kept from call to call: the check reads every area's index.
  static_assert(sizeof(JamIndexRecord) == 2 * sizeof(uint32_t));
  // Left unfilled: a small index touches only the pages it is read into.
  static const std::unique_ptr<uint32_t[]> block =
      std::make_unique_for_overwrite<uint32_t[]>(static_cast<size_t>(kIndexBlock) * 2);
  bool found = false;
  for (;;) {
    const int32_t got = f.BlkRead(block.get(), kIndexBlock);
    if (got <= 0) break;
    // The whole block is compared (no way out in between), which the
    // compiler turns into a few wide compares; one name needs one compare.
    const size_t n = static_cast<size_t>(got);
    // A caller without a handle has the same CRC twice, so the version with one compare is enough.
    found = name == handle ? BlockHoldsCrc<false>(block.get(), n, name, handle)
                           : BlockHoldsCrc<true>(block.get(), n, name, handle);
    // A short block is the last one: 10000 records come as 8191 and then 1809.
    if (found || got < kIndexBlock) break;
  }
  f.Close();
  return found;
}

// The tests run from cheap to costly: index, access, then opening the base. The caller must have
// filled in the list's Entries; hits are added after those already there.
void ScanAreaForMail(const MessageRecord& area, uint16_t recNo, MsgFoundList& list) {
  const ShortString id = MsgAreaIdOf(area);
  const bool hudson = !ReadBit(area.AreaAttr, kMsgAttrJam);
  if (!JamIndexHasUser(id)) return;
  // A Hudson base holds every board: each hit's own area is checked below.
  if (!hudson && !CheckMsgAreaAccess(area, false, true, 0)) return;
  MsgBasePtr base;
  if (!OpenMsgBase(base, id)) return;
  if (gProgress) gProgress->Show(area.AreaName.get(), recNo);
  // A long scan reads no keys, so the timer is set back for each base opened, lest the caller be
  // taken for inactive.
  Hooks.ResetInactivityTimer();
  MessageBase& b = *base;
  const bool noEcho = NoEchomailInCheck();
  for (b.FindFirstForUser(CallerName(), CallerSecondName()); b.FindForUserSucceeded() && list.Count < kMaxMailHits;
       b.FindNextForUser()) {
    if (b.ReadHeader() != 0) continue;
    uint16_t hitArea = area.AreaNum.get();
    uint8_t kind = area.MsgKind;
    if (hudson) {
      MessageRecord board;
      const uint16_t nr = b.GetBoard();
      // The board number comes from the message itself. It counts only if it leads to a record
      // that bears the same number, is not a JAM area and may be read by the caller.
      if (nr == 0 || !GetMessageRecord(board, nr, true)) continue;
      if (board.AreaNum.get() != nr || ReadBit(board.AreaAttr, kMsgAttrJam)) continue;
      if (!CheckMsgAreaAccess(board, false, true, 0)) continue;
      hitArea = nr;
      kind = board.MsgKind;
    }
    // The kind of a Hudson message is known only once its board has been looked up, so
    // CheckMailBox cannot leave these out beforehand as it does for JAM areas.
    if (noEcho && kind == 2) continue;
    StoreHit(list, b, hitArea);
  }
  CloseMsgBase(base);
}

// Opens and closes the base for each hit by itself, since neighbouring hits may lie in different
// areas. The list is left as it was, so deleted messages keep their entries.
void MarkOrDeleteFound(MsgFoundList& list, bool deleteThem, int index) {
  for (int i = 1; i <= list.Count; ++i) {
    if (index != -1 && i != index) continue;
    const MsgFoundEntry& hit = list.Entries[i];
    MessageRecord area;
    if (!GetMessageRecord(area, hit.Area, true) || area.AreaNum.get() == 0) continue;
    // In an area without this bit nothing is deleted; the hit is passed over without a message.
    if (deleteThem && !ReadBit(area.AreaAttr, kMsgAttrDeleting)) continue;
    MsgBasePtr base;
    if (!OpenOrCreateMsgBase(base, MsgAreaIdOf(area))) continue;
    MessageBase& b = *base;
    // Other sessions may have changed the base since the check, so a number no longer found is
    // skipped.
    if (SeekExactly(b, hit.Number)) {
      if (deleteThem) {
        b.DeleteMessage();
      } else {
        b.SetReceived(true);
        // SetReceived comes first, so that the header written back carries the mark.
        b.RewriteHeader();
      }
    }
    CloseMsgBase(base);
  }
}

// Listing and help come back to the menu; reading, deleting, marking and the second choice leave
// it.
void MailFoundMenu(MsgFoundList& list) {
  ShortString helpPath;
  const bool help = FindDisplayFile("MAILHELP", helpPath);
  const bool morePrompt = MorePromptOn;
  const uint16_t choices[] = {1, 2, 264, 265, 266, 267, 268};
  for (;;) {
    if (SessionEnded) return;
    // What ran in the last round may have changed the setting, so each round starts with the value
    // found on entry.
    MorePromptOn = morePrompt;
    NewLine();
    SysLn("`A14:");
    uint8_t key = 0;
    bool ran = false;
    if (AnsiOn || AvatarOn) {
      ShortString result;
      // The questionnaire draws the menu and gives the key as the first character of its result.
      // Without ANSI or Avatar, or when it does not return 0, the plain text bar below is used.
      ran = Hooks.RunQuestionnaire(help ? "MAILREAD YES /N" : "MAILREAD NO /N", false, result) == 0;
      if (ran) key = UpCaseChar(result.front());
    }
    if (!ran) {
      const ConfigRecord& c = Cfg();
      ShortString bar = Prompt(270);
      bar += c.LeftBracket;
      bar += UpCaseChar(Hot(1));
      bar += Prompt(472);
      bar += LoCaseChar(Hot(2));
      if (help) bar += Prompt(472) + "?";
      bar += c.RightBracket;
      Sys(bar + ": ");
      for (;;) {
        key = UpCaseChar(InputObj->ReadKey());
        if (SessionEnded) return;
        // Enter stands for the first choice, reading.
        if (key == kCr) key = Hot(1);
        if (help && key == '?') break;
        bool known = false;
        // Keys found in none of the keywords are ignored, and the bar is not drawn again for them.
        for (uint16_t nr : choices) known = known || (key != 0 && Keyword(nr).Pos(key) > 0);
        if (known) break;
      }
    }
    if (key == Hot(264)) key = Hot(1);
    if (help && key == '?') {
      DisplayFile("MAILHELP");
      continue;
    }
    if (key == Hot(1)) {
      SysLn(Body(1));
      ReadHits(list);
      return;
    }
    if (key == Hot(2)) {
      SysLn(Body(2));
      return;
    }
    if (key == Hot(265) || key == Hot(266)) {
      const bool scan = key == Hot(265);
      SysLn(Body(scan ? 265 : 266));
      NewLine();
      SysLn("`A15:" + Prompt(669));
      NewLine();
      uint8_t pageState = 0;
      if (!scan) QuickScanHeader(pageState);
      for (int i = 1; i <= list.Count; ++i) {
        const ListedMessage m = ListedHit(list.Entries[i]);
        const bool go = scan ? ScanEntry(m, false, list.Entries[i].Area) : QuickScanLine(m);
        // Both list functions give false when the caller wants no more lines.
        if (!go) break;
      }
      // A stop given during the list would otherwise still hold for the prompt that follows.
      InOutObj->SetStopped(false);
      NewLine();
      Sys(Prompt(373));
      InputObj->PressEnter(false, true);
      continue;
    }
    if (key == Hot(267)) {
      SysLn(Body(267));
      NewLine();
      NewLine();
      // A refusal deletes nothing but leaves the menu all the same.
      if (!Cfg().OfferDeleteRead.get() || InputObj->AskYesNo(271)) MarkOrDeleteFound(list, true, -1);
      return;
    }
    if (key == Hot(268)) {
      SysLn(Body(268));
      MarkOrDeleteFound(list, false, -1);
      return;
    }
  }
}

void CheckMailBox() {
  if (!Exitinfo) return;
  // One more than the hits allowed, because entry 0 is not used.
  constexpr size_t kEntries = kMaxMailHits + 1;
  MsgFoundEntry* entries = nullptr;
  if (!AllocateMem(entries, kEntries * sizeof(MsgFoundEntry), "MsgFoundArray", "CheckMailBox")) {
    WriteSysLog('!', "Not enough memory to perform operation, please free some memory!!");
    return;
  }
  MsgFoundList list{entries, 0};

  MailScanProgress progress;
  gProgress = &progress;
  std::vector<MessageRecord> areas;
  ReadAllMessageRecords(areas);
  bool hudsonDone = false;
  const bool noEcho = NoEchomailInCheck();
  for (size_t i = 0; i < areas.size() && list.Count < kMaxMailHits && !SessionEnded; ++i) {
    const MessageRecord& area = areas[i];
    // Records without a number or a name are not areas in use.
    if (area.AreaNum.get() == 0 || area.AreaName.empty()) continue;
    if (!ReadBit(area.AreaAttr, kMsgAttrJam)) {
      // The first Hudson area searches the whole base, so the later ones would find the same
      // messages again.
      if (hudsonDone) continue;
      hudsonDone = true;
      MessageRecord whole = area;
      whole.AreaNum = 1;  // the id of board 1 reaches every board's mail
      ScanAreaForMail(whole, static_cast<uint16_t>(i + 1), list);
      continue;
    }
    if (noEcho && area.MsgKind == 2) continue;
    ScanAreaForMail(area, static_cast<uint16_t>(i + 1), list);
  }
  // The progress line is a local of this function and the pointer must not outlive it.
  gProgress = nullptr;

  NewLine();
  NewLine();
  if (list.Count == 0) {
    Sys("`A7:" + Prompt(260));
    InputObj->PressEnter(false, true);
  } else {
    const ShortString title = Prompt(261);
    SysLn("`A10:" + title);
    SysLn("`A02:" + DupChar(196, VisibleLength(title)));
    // The set gives each area once, in order of number: hits in areas 7, 3 and 7 show area 3 with
    // 1 and area 7 with 2.
    std::set<uint16_t> withHits;
    for (int i = 1; i <= list.Count; ++i) withHits.insert(list.Entries[i].Area);
    for (uint16_t nr : withHits) {
      int hits = 0;
      for (int i = 1; i <= list.Count; ++i) hits += list.Entries[i].Area == nr ? 1 : 0;
      MessageRecord area;
      GetMessageRecord(area, nr, true);
      Sys("`A11:");
      // Cut and padded to 30 characters so that the counts stand in one column.
      Lit(PadRight(area.AreaName.get().Copy(1, 30), 30));
      SysLn(" `A14:: " + NumToStr(hits) + " " + Prompt(hits == 1 ? 262 : 263));
    }
    MailFoundMenu(list);
  }
  // A stop left over from the totals or the menu must not silence the output that comes next.
  InOutObj->SetStopped(false);
  // The size has to match the one given to AllocateMem; both come from kEntries.
  ReleaseMem(entries, kEntries * sizeof(MsgFoundEntry));
}

}  // namespace korvix
