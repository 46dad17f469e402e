/*
 * Lets the rest of the node work with message areas without handling a message base itself. An
 * area record is turned into an area id, the id opens a base, and a routine that opened a base
 * closes it again before it returns. Posting runs from PostMessage, which opens the base, through
 * PostMessageInto, which fills the header, writes control lines and text and stores the result, to
 * NotifyAddressee. SeekExactly, PostMessageInto and WriteMessageRetry work on a base that their
 * caller holds open. What lasts between calls is the list of marked messages and the block of
 * MSGID serials reserved ahead.
 */
#include "messaging/mail_interface.h"

#include <vector>

#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/region_lock.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "messaging/jam_base.h"
#include "messaging/msgbase_open.h"
#include "session/useron.h"
#include "terminal/config_texts.h"
#include "terminal/input.h"
#include "terminal/interpreter.h"

namespace korvix {

MarkedMsg MarkedMsgArray[kMaxMarkedMsgs];
uint8_t MarkedMsgCount = 0;

namespace {

constexpr uint8_t kCtrlA = 1;
constexpr int kMaxReplyLines = 3001;
constexpr int kWriteAttempts = 10;
// The longest chain of replies LinkReply follows to its end.
constexpr int kMaxReplyChain = 10000;

NetAddress AreaAka(const MessageRecord& area) {
  AkaRecord aka;
  GetAkaAddress(area.AkaNumber, aka);
  return NetAddress{aka.Zone.get(), aka.Net.get(), aka.Node.get(), aka.Point.get()};
}

ShortString FidoText(const NetAddress& a) {
  ShortString s;
  FormatFidoAddress(s, a.Zone, a.Net, a.Node, a.Point);
  return s;
}

// The parts already in the address go in as defaults, so the caller must fill it before the call;
// a part left out of the text then keeps its old value.
void ParseInto(const ShortString& text, NetAddress& a) {
  ShortString t = text;
  ParseFidoAddress(t, a.Zone, a.Net, a.Node, a.Point);
}

}  // namespace

// Leaves quietly without a caller, with a blank addressee, when the addressee is the caller, or
// when no line has that user. Names are compared trimmed and in upper case.
void NotifyAddressee(const ShortString& to, const MessageRecord& area, const std::vector<UseronRecord>* online) {
  if (!Exitinfo) return;
  const ShortString who = UpCaseStr(TrimBlanks(to));
  if (who.empty() || who == UpCaseStr(Exitinfo->UserInfo.Name.get())) return;
  const int32_t line = online ? FindUserLineIn(*online, who, false) : FindUserLine(who, false);
  if (line < 0) return;
  const ConfigRecord& c = Cfg();
  // The cut comes after the blank is added, so a name of 36 characters or more loses the blank and
  // the bracket follows directly.
  ShortString text = (Exitinfo->UserInfo.Name.get() + " ").Copy(1, 36);
  text += c.LeftBracket;
  text += Prompt(496) + " " + NumToStr(NodeNumber);
  text += c.RightBracket;
  // The notice is one line on the other node: its writer keeps no line ends.
  text += " " + Prompt(628) + " \"" + area.AreaName.get() + "\"";
  SendNodeNotice(line, text);
}

// A true result also leaves message n's header loaded, so getters and setters that follow act on
// it. With messages 5 and 7 in the base, asking for 6 lands on 7 and gives false, and then 7 is
// the message loaded.
bool SeekExactly(MessageBase& b, int32_t n) {
  b.SeekFirst(n);
  return b.SeekSucceeded() && b.ReadHeader() == 0 && b.GetNumber() == n;
}

void MakeMsgAreaId(uint16_t board, const ShortString& jamBase, uint8_t areaAttr, ShortString& areaId) {
  if (ReadBit(areaAttr, kMsgAttrJam)) {
    areaId = "J" + jamBase.str();
    return;
  }
  // Board 7 gives "H007" followed by the message base path; without a configuration record the id
  // ends after the digits.
  areaId = "H" + ZeroPadNum(board, 3).str();
  if (RaConfig) areaId += RaConfig->MsgBasePath.get();
}

ShortString MsgAreaIdOf(const MessageRecord& area) {
  ShortString id;
  MakeMsgAreaId(area.AreaNum, area.JamBase.get(), area.AreaAttr, id);
  return id;
}

bool ReadMsgAreaByRecNo(uint16_t recNo, MessageRecord& area) {
  // The record is cleared before the number is checked, so a caller that ignores the result still
  // holds an empty area and not an old one.
  ZeroRecord(area);
  if (recNo == 0) return false;
  GetMessageRecord(area, recNo, false);
  return area.AreaNum.get() != 0;
}

ShortString AreaTypeName(const MessageRecord& area) {
  switch (area.MsgKind) {
    case 0: return Prompt(381);
    case 1: return Prompt(382);
    case 2: return Prompt(383);
    case 3: return Prompt(662);
    case 4: return Prompt(663);
    default: return ShortString();
  }
}

// ---- Control lines ----

namespace {
// Serials taken ahead under one lock (ReserveMsgIdSerials), handed out first.
uint32_t gReservedSerial = 0, gReservedLeft = 0;

// Takes Count serials from msgid.ser under its lock; the first of them, or
// 0 when the file could not be used.
uint32_t TakeMsgIdSerials(uint32_t count) {
  // The clock is the starting value for a new file, and for one that is too short or holds 0.
  uint32_t serial = LocalUnixNow();
  ShortString name = Cfg().MsgBasePath.get() + kMsgIdSerialFile;
  tFileObj f;
  f.Assign(name);
  f.FileMode = kModeReadWriteDenyNone;
  bool given = false;
  if (f.OpenOrCreate(1)) {
    // Reading the last serial, adding to it and writing it back must stay under one lock. If the
    // lock were dropped in between, two nodes could read the same value and hand out the same
    // serial.
    if (LockFileRegion(f, 0, 4) == 0) {
      uint8_t b[4] = {0, 0, 0, 0};
      f.Seek(0);
      uint32_t last = 0;
      // The number is stored low byte first, so the bytes 1, 2, 0, 0 mean 513. A short read leaves
      // last at 0 and the clock value stands.
      if (f.BlkRead(b, 4) == 4) last = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
      if (last != 0) serial = last + 1;
      // After the highest 32-bit value, adding one wraps to 0, which callers take as failure, so
      // the count goes on from 1.
      if (serial == 0) serial = 1;
      // The file keeps the last serial handed out, not the next one: a block of 5 from 1001 stores
      // 1005, and the next taker starts at 1006.
      const uint32_t end = serial + count - 1;
      for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(end >> (8 * i));
      f.Seek(0);
      // The serials count as taken after a full write. Had the write failed, the next taker would
      // read the old number and get the same ones.
      given = f.BlkWrite(b, 4) == 4;
      UnlockFileRegion(f, 0, 4);
    }
    f.Close();
  }
  if (!given) WriteSysLog('!', "Unable to take a MSGID serial from " + name);
  return given ? serial : 0;
}
}  // namespace

// What is left of an earlier block is dropped first. A count of 0 or 1 reserves nothing, and when
// the file fails the block stays empty, so NextMsgIdSerial goes to the file for single serials.
void ReserveMsgIdSerials(uint32_t count) {
  gReservedLeft = 0;
  if (count <= 1) return;
  const uint32_t first = TakeMsgIdSerials(count);
  gReservedSerial = first;
  gReservedLeft = first ? count : 0;
}

ShortString NextMsgIdSerial() {
  uint32_t serial;
  if (gReservedLeft > 0) {
    serial = gReservedSerial++;
    --gReservedLeft;
  } else {
    serial = TakeMsgIdSerials(1);
    // The clock fills in when the file gave nothing, so the post still gets a MSGID; uniqueness
    // between nodes rests on the file.
    if (serial == 0) serial = LocalUnixNow();
  }
  ShortString s = HexLong(serial);
  // Padding keeps the width at eight digits: the serial 6699 becomes "00001a2b".
  return LoCaseStr(PadLeft(s, 8, '0'));
}

// Replaces what s held and uses up one serial, so call it once for a message that is really being
// written.
void MakeMsgIdKludge(const NetAddress& addr, ShortString& s) {
  s.clear();
  s.push_back(kCtrlA);
  s += "MSGID: " + AddrToText(addr) + " " + NextMsgIdSerial();
}

// ---- Posting ----

void AddTearAndOrigin(MessageBase& msgObj, const MessageRecord& area) {
  if (area.MsgKind != 2 || !ReadBit(area.AreaAttr, kMsgAttrTearOrigin)) return;
  const ShortString address = FidoText(AreaAka(area));
  ShortString origin = area.AreaOrigin.get();
  if (origin.empty()) origin = Cfg().OriginLine.get();
  msgObj.WriteLine("---");
  // The fixed parts of the line take 14 characters and the address goes in uncut, so the origin
  // text gives way. An address of 11 characters leaves 56 for it, which makes 81 in all.
  const int room = 67 - static_cast<int>(address.size());
  msgObj.WriteLine(" * Origin: " + origin.Copy(1, room) + " (" + address + ")");
}

// A result of 5 goes on to another attempt when the caller agrees; without an input object or with
// a "no" the loop ends. Other errors are tried again without a question. Answers of "yes" do not
// raise the limit of attempts.
uint16_t WriteMessageRetry(MessageBase& msgObj) {
  uint16_t result = 0;
  for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
    JamExportDir = WithSlash(Cfg().MsgBasePath.get());
    result = msgObj.WriteMessage();
    if (result == 0) break;
    if (result == 5 && (!InputObj || !InputObj->AskYesNo(501))) break;
  }
  return result;
}

bool PostMessage(const PostMessageArgs& a, int32_t& msgNumber) {
  MessageRecord area;
  if (!ReadMsgAreaByRecNo(a.AreaRecNo, area)) return false;
  MsgBasePtr base;
  if (!OpenOrCreateMsgBase(base, MsgAreaIdOf(area))) return false;
  const bool posted = PostMessageInto(*base, area, a, msgNumber);
  // The base is closed before the addressee is told, so it is not held open during the search of
  // the lines and the sending of the notice.
  CloseMsgBase(base);
  if (posted && a.LogAndNotify) NotifyAddressee(a.To, area);
  return posted;
}

// The steps have an order: start the message, set the header, write the control lines, then the
// text, then tear and origin, and store last. The base stays open for the caller whether or not
// the post succeeded.
bool PostMessageInto(MessageBase& b, const MessageRecord& area, const PostMessageArgs& a, int32_t& msgNumber) {
  const bool netmail = area.MsgKind == 1;
  switch (area.MsgKind) {
    case 0: b.SetMailType(MailType::Local); break;
    case 1: b.SetMailType(MailType::Netmail); break;
    case 2: b.SetMailType(MailType::Echomail); break;
    // Kinds above 2 leave the base's mail type as it was.
    default: break;
  }
  NetAddress orig = AreaAka(area), dest;
  if (netmail) {
    // The area's own address is the starting point, so parts missing from DestAddress are taken
    // from it. In the other kinds the destination stays a default address.
    dest = orig;
    if (!a.DestAddress.empty()) ParseInto(a.DestAddress, dest);
  }
  if (!a.OrigAddress.empty()) ParseInto(a.OrigAddress, orig);

  b.StartNewMessage();
  b.SetOrigAddress(orig);
  b.SetDestAddress(dest);
  b.SetFrom(a.From);
  b.SetTo(a.To);
  b.SetSubject(a.Subject);
  b.SetDate(a.Date);
  b.SetTime(a.Time);
  b.SetLocal(true);
  b.SetMarkForExport(true);
  b.SetNetmail(netmail);
  b.SetKillSent(a.KillSent);
  b.SetCrash(a.Crash);
  b.SetReceiptRequest(a.ReceiptRequest);
  b.SetIsReceipt(a.IsReceipt);
  b.SetFileAttach(a.FileAttach);
  // These three flags are touched when they are wanted; otherwise the state after StartNewMessage
  // stands.
  if (a.Received) b.SetReceived(true);
  if (a.Sent) b.SetSent(true);
  if (a.Private) b.SetPrivate(true);

  ShortString line;
  line.push_back(kCtrlA);
  b.WriteKludgeLine(line + "PID: " + ProductVersionText);
  // The call clears line before filling it, so the control character left from the PID line is not
  // doubled. It gets orig, so a given OrigAddress also shows in the MSGID.
  MakeMsgIdKludge(orig, line);
  b.WriteKludgeLine(line);
  if (!a.ReplyId.empty()) {
    line.clear();
    line.push_back(kCtrlA);
    b.WriteKludgeLine(line + "REPLY: " + a.ReplyId);
  }
  if (a.Lines)
    for (int32_t i = 1; i <= a.LineCount; ++i) b.WriteLine(a.Lines->Get(i));
  // Written after the text because tear and origin lines close a message.
  AddTearAndOrigin(b, area);
  const uint16_t result = WriteMessageRetry(b);
  const bool posted = result == 0;
  if (posted) {
    msgNumber = b.GetNumber();
    if (Exitinfo) {
      if (netmail) Exitinfo->NetmailPosted = true;
      if (area.MsgKind == 2) Exitinfo->EchomailPosted = true;
    }
  }
  const ShortString where = AreaTypeName(area) + " area #" + NumToStr(area.AreaNum.get()) + " : " + area.AreaName.get();
  if (a.LogAndNotify) {
    if (posted)
      WriteSysLog('>', "Message #" + NumToStr(msgNumber) + " posted in " + where);
    else
      WriteSysLog('!', "Message could not be posted in " + where + " (error " + NumToStr(result) + ")");
  }
  return posted;
}

// Replaces the first "@" and the first "#"; further ones stay as they are. With " @> " and the
// initials JS the prefix is " JS> ".
ShortString MakeQuotePrefix(const ShortString& author) {
  ShortString s = Cfg().QuoteString.get();
  const ShortString initials = GetInitials(author);
  int at = s.Pos('@');
  if (at > 0) {
    s.Delete(at, 1);
    s.Insert(UpCaseStr(initials), at);
  }
  at = s.Pos('#');
  if (at > 0) {
    s.Delete(at, 1);
    s.Insert(LoCaseStr(initials), at);
  }
  return s;
}

// Clears the results, seeks the exact message and then sorts its lines: known control lines fill
// fields of m, other control lines are dropped, and text goes into lines. The base is closed
// whether or not the message was found.
bool LoadMessageForReply(StringArrayObj& lines, int32_t& lineCount, uint16_t areaRecNo, int32_t msgNumber,
                         LoadedMessage& m) {
  lines.Clear();
  MessageRecord area;
  if (!ReadMsgAreaByRecNo(areaRecNo, area)) return false;
  MsgBasePtr base;
  if (!OpenOrCreateMsgBase(base, MsgAreaIdOf(area))) return false;
  MessageBase& b = *base;
  m.From.clear();
  m.To.clear();
  m.Subject.clear();
  m.OrigAddrText.clear();
  m.ReplyToText.clear();
  m.ReplyAddrText.clear();
  m.MsgIdText.clear();
  m.DateTime.clear();
  lineCount = 0;
  lines.Put(1, ShortString());
  const bool found = SeekExactly(b, msgNumber);
  if (found) {
    b.RewindText();
    m.From = b.GetFrom().Copy(1, m.FromMax);
    m.To = b.GetTo().Copy(1, m.ToMax);
    m.Subject = b.GetSubject().Copy(1, m.SubjectMax);
    m.DateTime = (b.GetDate() + " " + b.GetTime()).Copy(1, m.DateTimeMax);
    NetAddress orig;
    b.GetOrigAddress(orig);
    m.OrigAddrText = FidoText(orig).Copy(1, m.OrigAddrMax);
    // A prefix of 4 characters leaves 74 for the text, so a quoted line stays within 78. The
    // prefix comes from the shortened From, the same name the caller gets back.
    const int width = 78 - static_cast<int>(MakeQuotePrefix(m.From).size());
    ShortString line;
    while (!b.EndOfText() && lineCount < kMaxReplyLines) {
      b.ReadLine(static_cast<uint16_t>(width < 1 ? 1 : width), line);
      if (line.front() == kCtrlA) {
        const ShortString up = UpCaseStr(line);
        if (up.Pos("\x01REPLYTO") == 1) {
          // The control character and REPLYTO take 8 characters, so the value starts at 9;
          // REPLYADDR is two longer and starts at 11.
          m.ReplyToText = TrimBlanks(line.Copy(9, 255)).Copy(1, m.ReplyToMax);
        } else if (up.Pos("\x01REPLYADDR") == 1) {
          m.ReplyAddrText = TrimBlanks(line.Copy(11, 255)).Copy(1, m.ReplyAddrMax);
        } else if (up.Pos("\x01MSGID:") == 1) {
          m.MsgIdText = line.Copy(9, 255).Copy(1, m.MsgIdMax);
          // The header gave no origin address, so it is taken from the MSGID: the text is cut at
          // "@" and then at the first blank. "1:2/3@net 00001a2b" yields "1:2/3".
          if (m.OrigAddrText == "0:0/0") {
            ShortString a = TrimBlanks(line.Copy(8, 255));
            int cut = a.Pos('@');
            if (cut > 0) a = a.Copy(1, cut - 1);
            cut = a.Pos(' ');
            if (cut > 0) a = a.Copy(1, cut - 1);
            m.OrigAddrText = a.Copy(1, m.OrigAddrMax);
          }
        }
        continue;
      }
      // A smaller array ends the loading early, and the rest of the text is left out.
      if (lineCount >= lines.Count) break;
      lines.Put(++lineCount, line);
    }
  }
  CloseMsgBase(base);
  return found;
}

void LinkReply(uint16_t areaRecNo, int32_t answered, int32_t reply) {
  if (answered <= 0 || reply <= 0) return;
  MessageRecord area;
  if (!ReadMsgAreaByRecNo(areaRecNo, area)) return;
  MsgBasePtr base;
  if (!OpenOrCreateMsgBase(base, MsgAreaIdOf(area))) return;
  MessageBase& b = *base;
  const bool jam = ReadBit(area.AreaAttr, kMsgAttrJam);
  // The lock covers the reading and rewriting of several headers, so that another node cannot
  // change the chain between the steps.
  if (!b.LockBase()) {
    CloseMsgBase(base);
    return;
  }
  // Both messages must be there: a number that is gone means no other one.
  if (SeekExactly(b, answered) && SeekExactly(b, reply)) {
    // The last seek left the header of reply loaded, so this changes reply. The answered message
    // has to be sought again before its own links are set.
    b.SetReplyTo(answered);
    b.RewriteHeader();
    SeekExactly(b, answered);
    const int32_t first = b.GetFirstReply();
    // Outside JAM a further reply goes into the next-reply field of the answered message itself;
    // the chain is not followed.
    if (first == 0 || !jam) {
      if (first == 0)
        b.SetFirstReply(reply);
      else
        b.SetNextReply(reply);
      b.RewriteHeader();
    } else if (first != reply) {
      // The end of the chain of replies: the one whose next reply is none.
      int32_t last = first;
      // Say 10 was answered by 12, 12 points to 15 and 15 to nothing: reply 20 is then hung on 15.
      // The limit on steps ends the walk if the links run in a circle.
      for (int steps = 0; steps < kMaxReplyChain; ++steps) {
        if (!SeekExactly(b, last)) break;
        const int32_t next = b.GetNextReply();
        // The reply is in the chain already; adding it again would make the chain point back into
        // itself.
        if (next == reply) break;
        if (next == 0) {
          b.SetNextReply(reply);
          b.RewriteHeader();
          break;
        }
        last = next;
      }
    }
  }
  b.UnlockBase();
  CloseMsgBase(base);
}

void GetAreaAddress(uint16_t areaRecNo, ShortString& s) {
  s.clear();
  MessageRecord area;
  if (!ReadMsgAreaByRecNo(areaRecNo, area)) return;
  const NetAddress a = AreaAka(area);
  s = NumToStr(a.Zone) + ":" + NumToStr(a.Net) + "/" + NumToStr(a.Node) + "." + NumToStr(a.Point);
}

bool PostFileAsMessage(uint16_t areaRecNo, const ShortString& from, const ShortString& to, const ShortString& subject,
                       const ShortString& textFile, const ShortString& firstLine) {
  // A name that is there as given (the logon hands found paths) is taken
  // as it stands; else it is looked for as data files are.
  ShortString path = textFile;
  if (!FileExist(path)) LocateDataFile(textFile, path);
  tFileObj f;
  f.Assign(path);
  f.FileMode = kModeReadDenyNone;
  if (!f.Open(1)) return false;
  StringArrayObj lines(6000);
  int32_t count = 0;
  // The added line counts toward the 6000 the array holds; text beyond that is not posted.
  if (!firstLine.empty()) lines.Put(++count, firstLine);
  ShortString line;
  while (!f.Eof() && count < lines.Count) {
    f.ReadLn(line, 255);
    RaCodeStr(line);
    lines.Put(++count, line);
  }
  f.Close();
  PostMessageArgs a;
  a.AreaRecNo = areaRecNo;
  a.To = to;
  a.From = from;
  a.Subject = subject;
  a.Private = true;
  a.LineCount = count;
  // The arguments hold a pointer and not a copy, so the array must live until PostMessage returns.
  a.Lines = &lines;
  a.LogAndNotify = true;
  GetDateStr(a.Date);
  GetTimeStr(true, false, a.Time);
  int32_t number = 0;
  return PostMessage(a, number);
}

// ---- Marked messages ----

bool IsMessageMarked(uint16_t area, int32_t msgNumber) {
  for (int i = 0; i < MarkedMsgCount && i < kMaxMarkedMsgs; ++i)
    if (MarkedMsgArray[i].Area == area && MarkedMsgArray[i].Number == msgNumber) return true;
  return false;
}

// A full list or a pair already marked changes nothing, and the caller is not told.
void MarkMessage(uint16_t area, int32_t msgNumber) {
  if (IsMessageMarked(area, msgNumber) || MarkedMsgCount >= kMaxMarkedMsgs) return;
  MarkedMsgArray[MarkedMsgCount++] = MarkedMsg{area, msgNumber};
}

// ---- Counts ----

int32_t GetMsgAreaActiveCount(const MessageRecord& area) {
  MsgBasePtr base;
  // The area number is tested first, so an empty record does not lead to a base being created.
  if (area.AreaNum.get() == 0 || !OpenOrCreateMsgBase(base, MsgAreaIdOf(area))) return 0;
  const int32_t n = base->GetActiveCount();
  CloseMsgBase(base);
  return n;
}

int32_t GetMsgAreaHighest(const MessageRecord& area) {
  MsgBasePtr base;
  if (area.AreaNum.get() == 0 || !OpenOrCreateMsgBase(base, MsgAreaIdOf(area))) return 0;
  const int32_t n = base->GetHighestNumber();
  CloseMsgBase(base);
  return n;
}

void GetMsgAreaCounts(const MessageRecord& area, int32_t& count, int32_t& lowest, int32_t& highest) {
  count = lowest = highest = 0;
  MsgBasePtr base;
  if (area.AreaNum.get() == 0 || !OpenOrCreateMsgBase(base, MsgAreaIdOf(area))) return;
  count = base->GetActiveCount();
  // A seek for number 1 lands on the first message there is. For a base holding 4, 5 and 9 the
  // results are count 3, lowest 4 and highest 9; when the seek fails, lowest and highest stay 0.
  base->SeekFirst(1);
  if (base->SeekSucceeded()) {
    base->ReadHeader();
    lowest = base->GetNumber();
    highest = base->FindLastNumber();
  }
  CloseMsgBase(base);
}

int32_t GetLastReadMsg(const MessageRecord& area) {
  MsgBasePtr base;
  if (area.AreaNum.get() == 0 || !Exitinfo || !OpenOrCreateMsgBase(base, MsgAreaIdOf(area))) return 0;
  int32_t n = base->GetLastRead(Exitinfo->UserRecNo, JamNameCrc(Exitinfo->UserInfo.Name.get()));
  CloseMsgBase(base);
  return n;
}

// Gives an area number, while the posting routines expect a record number, so it has to be
// converted with GetMsgAreaRecNo first.
uint16_t FirstNetmailArea() {
  std::vector<MessageRecord> recs;
  ReadAllMessageRecords(recs);
  for (const MessageRecord& r : recs)
    if (r.MsgKind == 1) return r.AreaNum.get();
  return 0;
}

}  // namespace korvix
