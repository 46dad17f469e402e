/*
 * Reads and writes one board of a Hudson message base, whose five files are shared by all boards.
 * A message has the same record number in the header, addressee and number index files; its text
 * lies in 256-byte blocks of its own file. A seek sets currentRec_, ReadHeader loads that record
 * into hdr_, and RewindText loads the blocks hdr_ names into text_. A new message is built in the
 * same hdr_ and text_, so starting one discards the message read before. Counters live in info_,
 * which LockBase reloads and UnlockBase stores, so changes to them belong between the two.
 */
#include "messaging/hudson_base.h"

#include <algorithm>
#include <cstring>

#include "foundation/region_lock.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "messaging/msgbase_write_steps.h"
#include "platform/fs.h"

namespace korvix {

namespace {

constexpr int32_t kWindowRecords = 250;
constexpr int32_t kSearchRecords = 100;
// Text block numbers are stored in 16 bits, up to 65535; this limit stays 255 blocks below that.
constexpr int32_t kMaxTextBlocks = 65280;
// The first byte after the 406-byte counter record: the lock keeps writers apart without covering
// the counters, which other nodes can still read.
constexpr uint32_t kLockOffset = 406;

// The header keeps attributes in two bytes; netAttr tells whether the bit is in NetAttr or in
// MsgAttr.
struct AttrBit {
  bool netAttr;
  uint8_t bit;
};

AttrBit BitOf(MsgAttribute a) {
  switch (a) {
    case MsgAttribute::Local: return {false, kHudMsgLocal};
    case MsgAttribute::Received: return {false, kHudMsgReceived};
    case MsgAttribute::Private: return {false, kHudMsgPrivate};
    case MsgAttribute::Crash: return {true, kHudNetCrash};
    case MsgAttribute::KillSent: return {true, kHudNetKillSent};
    case MsgAttribute::Sent: return {true, kHudNetSent};
    case MsgAttribute::FileAttach: return {true, kHudNetFileAttach};
    case MsgAttribute::ReceiptRequest: return {true, kHudNetReceiptReq};
    case MsgAttribute::ConfirmRequest: return {true, kHudNetConfirmReq};
    case MsgAttribute::IsReceipt: return {true, kHudNetIsReceipt};
    case MsgAttribute::FileRequest: return {true, kHudNetFileRequest};
    case MsgAttribute::Deleted: return {false, kHudMsgDeleted};
    case MsgAttribute::Netmail: return {false, kHudMsgNetmail};
  }
  // With an empty mask, setting changes nothing and testing yields false.
  return {false, 0};
}

// Size in bytes asked of the open file's handle, whatever record size the file was opened with; 0
// when it is closed or the query fails.
int64_t HostSize(tFileObj& f) {
  int64_t size = 0;
  if (!f.IsOpen || FsSize(f.Handle, size) != 0) return 0;
  return size;
}

bool ReadRecordAt(tFileObj& f, int32_t rec, void* buf, int32_t count, int32_t& got) {
  // Takes away an error left by an earlier operation, which the test of Error below would
  // otherwise blame on this seek.
  f.IOResult();
  f.Seek(rec);
  got = 0;
  // True does not mean that all records came: near the end of the file got can be smaller than
  // count, so callers check it as well.
  return f.Error == 0 && ShareBlockRead(f, buf, count, got);
}

bool WriteRecordAt(tFileObj& f, int32_t rec, const void* buf, int32_t count) {
  f.IOResult();
  f.Seek(rec);
  return f.Error == 0 && ShareBlockWrite(f, buf, count);
}

// The files may differ only by the trailing records of one post whose writer
// stopped: header, addressee and index are written in that order.
bool CountsAgree(int64_t hdr, int64_t toidx, int64_t idx) { return idx <= toidx && toidx <= hdr && hdr <= idx + 1; }

}  // namespace

// Gives text_ its first block, which WriteChar relies on.
HudsonMessageBase::HudsonMessageBase() { StartNewMessage(); }

HudsonMessageBase::~HudsonMessageBase() {
  // Unlocking comes first because it writes the counters through msginfo.bbs, which CloseBase
  // closes.
  if (locked_) UnlockBase();
  CloseBase();
}

void HudsonMessageBase::SetBasePath(const ShortString& path) {
  // The first three characters are the board, the rest is the directory: "012C:\MSG" means board
  // 12 in C:\MSG. Boards outside 1 to 200 are accepted here and refused by the methods that index
  // per-board arrays.
  board_ = static_cast<uint16_t>(std::clamp(TextToLong(path.Copy(1, 3)), 0, 65535));
  dir_ = WithSlash(path.Copy(4, 60));
  info_f_.Assign(dir_ + "msginfo.bbs");
  txt_.Assign(dir_ + "msgtxt.bbs");
  hdr_f_.Assign(dir_ + "msghdr.bbs");
  toidx_.Assign(dir_ + "msgtoidx.bbs");
  idx_.Assign(dir_ + "msgidx.bbs");
}

// ---- Files ----

uint16_t HudsonMessageBase::CheckFiles() {
  // Sizes in the reverse of the order a post writes the files, so that a
  // post another node makes meanwhile never looks like a mismatch.
  int32_t infoSize = SizeOfFile(info_f_.FileName);
  int32_t idx = SizeOfFile(idx_.FileName), toidx = SizeOfFile(toidx_.FileName);
  int32_t txt = SizeOfFile(txt_.FileName), hdr = SizeOfFile(hdr_f_.FileName);
  // The result is 0 for a complete base, 1 when none of the five files exists and 2 when some are
  // missing or their sizes do not fit together.
  uint16_t result = infoSize >= 0 ? 0 : 1;
  for (int32_t size : {hdr, txt, idx, toidx})
    if ((size >= 0) != (infoSize >= 0)) result = 2;
  // The divisions drop an incomplete last record: 1879 bytes of headers count as 10 records of
  // 187.
  if (result == 0 && (infoSize != static_cast<int32_t>(sizeof(HudsonMsgInfo)) || !CountsAgree(hdr / 187, toidx / 36, idx / 3)))
    result = 2;
  return result;
}

uint16_t HudsonMessageBase::CreateBase(uint16_t, uint16_t) {
  if (!MakePath(dir_)) return 1;
  // The data files are made without emptying what another node may have
  // made meanwhile; msginfo.bbs appears whole or not at all.
  for (tFileObj* f : {&idx_, &toidx_, &hdr_f_, &txt_}) {
    f->FileMode = kModeReadWriteDenyNone;
    if (!f->OpenOrCreate(1)) return f->IOResult();
    f->Close();
  }
  HudsonMsgInfo info;
  ZeroRecord(info);
  info.LowMsg = 1;
  // msginfo.bbs is placed last, since its presence is what CheckFiles takes as the sign of a base.
  return PlaceNewFile(info_f_.FileName, &info, sizeof info);
}

uint16_t HudsonMessageBase::OpenBase() {
  uint16_t err = 0;
  // On a base already open the checks and opens are skipped, and the call just reads the counters
  // again.
  if (!open_) {
    uint16_t check = CheckFiles();
    for (int i = 0; check == 2 && i < 3; ++i) {
      // Empty files without msginfo.bbs: another node is making the base
      // right now (or stopped while it did); making it is finished here.
      if (SizeOfFile(info_f_.FileName) < 0 && SizeOfFile(hdr_f_.FileName) <= 0 && SizeOfFile(txt_.FileName) <= 0 &&
          SizeOfFile(idx_.FileName) <= 0 && SizeOfFile(toidx_.FileName) <= 0) {
        check = 1;
        break;
      }
      // Another node's posts between two size readings: look again.
      PauseBeforeShareRetry();
      check = CheckFiles();
    }
    switch (check) {
      case 1: err = CreateBase(100, 100); break;
      case 2: return kHudsonInconsistent;
      default: break;
    }
    // The record sizes make later seeks and block transfers count in records, not bytes.
    const struct {
      tFileObj* f;
      int32_t rec;
    } files[] = {{&idx_, 3}, {&toidx_, 36}, {&txt_, 256}, {&hdr_f_, 187}, {&info_f_, 406}};
    for (const auto& e : files) {
      if (err) break;
      e.f->FileMode = kModeReadWriteDenyNone;
      if (!ShareOpen(*e.f, e.rec)) err = e.f->IOResult() ? e.f->Error : kErrFileNotFound;
    }
  }
  int32_t got = 0;
  if (!err && !(ReadRecordAt(info_f_, 0, &info_, 1, got) && got == 1)) err = 1;
  open_ = err == 0;
  // A failure on one file closes those opened before it, so the base is either fully open or fully
  // closed.
  if (err) CloseFiles();
  return err;
}

void HudsonMessageBase::CloseFiles() {
  for (tFileObj* f : {&info_f_, &txt_, &hdr_f_, &toidx_, &idx_}) f->Close();
}

uint16_t HudsonMessageBase::CloseBase() {
  uint16_t err = 0;
  if (open_) {
    // All five files are closed even if one fails; the first error is the one returned.
    for (tFileObj* f : {&info_f_, &txt_, &hdr_f_, &toidx_, &idx_}) {
      f->IOResult();
      f->Close();
      uint16_t e = f->IOResult();
      if (!err) err = e;
    }
  }
  open_ = false;
  return err;
}

HudsonMessageBase::Counts HudsonMessageBase::RecordCounts() {
  return {HostSize(hdr_f_) / 187, HostSize(toidx_) / 36, HostSize(idx_) / 3};
}

int32_t HudsonMessageBase::ReadableRecords() {
  Counts c = RecordCounts();
  // The smallest count hides a post still being written: with 101 headers and 101 addressees but
  // 100 index records, 100 are readable.
  return static_cast<int32_t>(std::min({c.hdr, c.toidx, c.idx}));
}

// Works by file name, so the base need not be open. The count covers all boards and includes
// deleted messages.
int32_t HudsonMessageBase::GetIndexCount() { return dir_.empty() ? 0 : std::max(0, SizeOfFile(idx_.FileName) / 3); }

uint16_t HudsonMessageBase::SeekToEnd() {
  for (tFileObj* f : {&idx_, &toidx_, &txt_, &hdr_f_}) f->Seek(f->FileSize());
  return idx_.IOResult();
}

// One record number fits these three files; the text file is left out because its blocks are
// numbered separately.
uint16_t HudsonMessageBase::SeekRecord(int32_t n) {
  for (tFileObj* f : {&idx_, &toidx_, &hdr_f_}) f->Seek(n);
  return hdr_f_.IOResult();
}

// ---- Locking ----

bool HudsonMessageBase::LockBase() {
  // A lock already held is accepted, so a caller can keep it over several operations; the methods
  // below release only a lock they took themselves.
  if (locked_) return true;
  if (LockFileRegion(info_f_, kLockOffset, 1) != 0) return false;
  int32_t got = 0;
  // The counters are read again under the lock because another node may have posted since. With
  // stale ones, two messages could get the same number.
  if (!ReadRecordAt(info_f_, 0, &info_, 1, got) || got != 1) {
    UnlockFileRegion(info_f_, kLockOffset, 1);
    return false;
  }
  locked_ = true;
  return true;
}

bool HudsonMessageBase::UnlockBase() {
  if (!locked_) return false;
  // The counters are written while the lock still holds. The lock is released even if that write
  // fails, and the result then says so.
  bool ok = WriteRecordAt(info_f_, 0, &info_, 1);
  locked_ = false;
  return UnlockFileRegion(info_f_, kLockOffset, 1) == 0 && ok;
}

bool HudsonMessageBase::CutUnfinishedPost() {
  Counts c = RecordCounts();
  if (!CountsAgree(c.hdr, c.toidx, c.idx)) return false;
  // The index record is written last, so its count is the number of complete posts. With 101
  // headers and 100 index records, the header file is cut to 18700 bytes. Text blocks of the
  // unfinished post stay behind, referred to by no header.
  int64_t keep = c.idx;
  // The byte comparisons also catch a record written in part, which the counts alone do not show.
  bool cut = c.hdr != keep || c.toidx != keep || HostSize(hdr_f_) != keep * 187 || HostSize(toidx_) != keep * 36 ||
             HostSize(idx_) != keep * 3;
  if (cut) {
    FsTruncate(hdr_f_.Handle, keep * 187);
    FsTruncate(toidx_.Handle, keep * 36);
    FsTruncate(idx_.Handle, keep * 3);
    WriteSysLog('!', "Hudson message base " + dir_ + ": cut the records of a message whose writer stopped");
  }
  // A post complete but for its counters is counted.
  if (keep > 0) {
    HudsonIdxRecord last;
    int32_t got = 0;
    // If the last index number is 501 while HighMsg is 500, the writer stopped between its index
    // record and storing the counters. This needs the lock and freshly read counters, and
    // WriteMessage provides both.
    if (ReadRecordAt(idx_, static_cast<int32_t>(keep - 1), &last, 1, got) && got == 1 &&
        last.MsgNum.get() != kHudDeletedNum && last.MsgNum.get() > info_.HighMsg.get()) {
      info_.HighMsg = last.MsgNum;
      info_.TotalMsgs = static_cast<uint16_t>(info_.TotalMsgs.get() + 1);
      if (last.Board >= 1 && last.Board <= 200)
        info_.ActiveMsgs[last.Board - 1] = static_cast<uint16_t>(info_.ActiveMsgs[last.Board - 1].get() + 1);
      WriteSysLog('!', "Hudson message base " + dir_ + ": counted message #" + NumToStr(last.MsgNum.get()) +
                           " whose writer stopped");
    }
  }
  return true;
}

// ---- Attributes and header fields ----

void HudsonMessageBase::SetAttribute(MsgAttribute a, bool on) {
  // Deleting goes through DeleteMessage, which also adjusts the counters and both indexes.
  if (a == MsgAttribute::Deleted) return;
  AttrBit b = BitOf(a);
  uint8_t& field = b.netAttr ? hdr_.NetAttr : hdr_.MsgAttr;
  field = static_cast<uint8_t>(on ? field | b.bit : field & ~b.bit);
}

bool HudsonMessageBase::HasAttribute(MsgAttribute a) {
  AttrBit b = BitOf(a);
  return ((b.netAttr ? hdr_.NetAttr : hdr_.MsgAttr) & b.bit) != 0;
}

void HudsonMessageBase::SetOrigAddress(const NetAddress& addr) {
  hdr_.OrigZone = static_cast<uint8_t>(addr.Zone);
  hdr_.OrigNet = addr.Net;
  hdr_.OrigNode = addr.Node;
  // The header record has no field for the point, so it is kept beside it and, for netmail,
  // written into the text as a control line: point 5 gives "FMPT 5". Mail type and StartNewMessage
  // must therefore come first, and body text after.
  origPoint_ = addr.Point;
  // The string is split because "\x01F" would be read as the single character 0x1F.
  if (addr.Point != 0 && mailType_ == MailType::Netmail) WriteLine("\x01" "FMPT " + NumToStr(addr.Point).str());
}

void HudsonMessageBase::SetDestAddress(const NetAddress& addr) {
  hdr_.DestZone = static_cast<uint8_t>(addr.Zone);
  hdr_.DestNet = addr.Net;
  hdr_.DestNode = addr.Node;
  destPoint_ = addr.Point;
  // Same rule as for the origin address, with a TOPT line.
  if (addr.Point != 0 && mailType_ == MailType::Netmail) WriteLine("\x01" "TOPT " + NumToStr(addr.Point).str());
}

void HudsonMessageBase::GetOrigAddress(NetAddress& addr) {
  addr = {hdr_.OrigZone, hdr_.OrigNet, hdr_.OrigNode, origPoint_};
}

void HudsonMessageBase::GetDestAddress(NetAddress& addr) {
  addr = {hdr_.DestZone, hdr_.DestNet, hdr_.DestNode, destPoint_};
}

void HudsonMessageBase::SetDate(const ShortString& s) {
  // Padding makes sure positions 2 and 5 exist, and whatever separators were given become dashes:
  // "1/02/95" is stored as "01-02-95".
  ShortString d = PadLeftWith(s, '0', 8);
  d[2] = '-';
  d[5] = '-';
  hdr_.PostDate = d;
}

void HudsonMessageBase::SetTime(const ShortString& s) {
  // "9:05" becomes "09:05".
  ShortString t = PadLeftWith(s, '0', 5);
  t[2] = ':';
  hdr_.PostTime = t;
}

// ---- Seeking ----

bool HudsonMessageBase::ReadIndexWindow(int32_t start) {
  // windowStart_ is a record number counted from 0, while windowPos_ counts from 1 within the
  // window; the record is therefore windowStart_ + windowPos_ - 1.
  windowStart_ = start;
  int32_t n = std::clamp(ReadableRecords() - start, 0, kWindowRecords);
  window_.assign(static_cast<size_t>(n), HudsonIdxRecord{});
  int32_t got = 0;
  if (n > 0 && !ReadRecordAt(idx_, start, window_.data(), n, got)) {
    // The caller gets false both at the end of the index and on a read error; lastError_ tells
    // them apart.
    lastError_ = kHudsonIndexRead;
    got = 0;
  }
  window_.resize(static_cast<size_t>(got));
  return got > 0;
}

// Reads into a local record, leaving hdr_ alone. A header that cannot be read counts as deleted,
// so seeking passes over it.
bool HudsonMessageBase::IsStoredDeleted(int32_t rec) {
  HudsonMsgHeader h;
  int32_t got = 0;
  if (!ReadRecordAt(hdr_f_, rec, &h, 1, got) || got != 1) return true;
  return (h.MsgAttr & kHudMsgDeleted) != 0;
}

void HudsonMessageBase::SeekFirst(int32_t n) {
  ReadIndexWindow(0);
  windowPos_ = 0;
  // SeekNext looks for a number above currentNum_, so 119 is set to find 120 or, if that is gone,
  // the next higher one on the board.
  currentNum_ = n < 1 ? 0 : n - 1;
  SeekNext();
}

void HudsonMessageBase::SeekNext() {
  seekFailed_ = false;
  for (;;) {
    if (++windowPos_ > static_cast<int32_t>(window_.size())) {
      if (!ReadIndexWindow(windowStart_ + static_cast<int32_t>(window_.size()))) {
        seekFailed_ = true;
        // Position 1 in the now empty window makes a following SeekPrevious step to 0 and load the
        // window before. With 260 records that is records 10 to 259, searched from the back.
        windowPos_ = 1;
        // Past the last message: the previous one is the last.
        currentNum_ = 0x10000;
        return;
      }
      windowPos_ = 1;
    }
    const HudsonIdxRecord& r = window_[static_cast<size_t>(windowPos_ - 1)];
    int32_t num = r.MsgNum;
    // The stored header is looked at last, since it costs a disk read for each candidate. It is
    // needed because a deletion marks the header before the index.
    if (num > currentNum_ && num != kHudDeletedNum && r.Board == board_ &&
        !IsStoredDeleted(windowStart_ + windowPos_ - 1)) {
      currentNum_ = num;
      break;
    }
  }
  currentRec_ = windowStart_ + windowPos_ - 1;
}

void HudsonMessageBase::SeekPrevious() {
  seekFailed_ = false;
  for (;;) {
    if (--windowPos_ < 1) {
      if (windowStart_ == 0) {
        seekFailed_ = true;
        return;
      }
      int32_t start = std::max(0, windowStart_ - kWindowRecords);
      int32_t end = windowStart_;
      ReadIndexWindow(start);
      // Near the start of the file the read can overlap what was already searched: from
      // windowStart_ 100 it begins at 0 and may bring 250 records, of which the first 100 are
      // kept.
      if (static_cast<int32_t>(window_.size()) > end - start) window_.resize(static_cast<size_t>(end - start));
      windowPos_ = static_cast<int32_t>(window_.size());
      if (windowPos_ < 1) {
        seekFailed_ = true;
        return;
      }
    }
    const HudsonIdxRecord& r = window_[static_cast<size_t>(windowPos_ - 1)];
    int32_t num = r.MsgNum;
    if (num < currentNum_ && num != kHudDeletedNum && r.Board == board_ &&
        !IsStoredDeleted(windowStart_ + windowPos_ - 1)) {
      currentNum_ = num;
      break;
    }
  }
  currentRec_ = std::max(0, windowStart_ + windowPos_ - 1);
}

void HudsonMessageBase::FindFirstForUser(const ShortString& name, const ShortString& handle) {
  search_.clear();
  searchStart_ = 0;
  searchPos_ = 0;
  found_ = false;
  // Names are cut to the 35 characters an addressee index record holds, or longer ones could not
  // match. That index has no board, so the search runs over all boards.
  searchName_ = UpCaseStr(TrimBlanks(name)).substr(0, 35);
  searchHandle_ = UpCaseStr(TrimBlanks(handle)).substr(0, 35);
  FindNextForUser();
}

void HudsonMessageBase::FindNextForUser() {
  found_ = false;
  // Steps past the previous hit. On the first call it moves from 0 to 1, beyond the empty buffer,
  // which makes the loop load the first block.
  ++searchPos_;
  for (;;) {
    if (searchPos_ > static_cast<int32_t>(search_.size())) {
      searchStart_ += static_cast<int32_t>(search_.size());
      int32_t n = std::clamp(ReadableRecords() - searchStart_, 0, kSearchRecords);
      search_.assign(static_cast<size_t>(n), HudsonToIdxRecord{});
      int32_t got = 0;
      if (n > 0 && !ReadRecordAt(toidx_, searchStart_, search_.data(), n, got)) {
        lastError_ = kHudsonIndexRead;
        search_.clear();
        return;
      }
      search_.resize(static_cast<size_t>(got));
      searchPos_ = 1;
      if (search_.empty()) return;
    }
    ShortString to = UpCaseStr(search_[static_cast<size_t>(searchPos_ - 1)].Name.get());
    if (to == searchName_ || to == searchHandle_) {
      currentRec_ = searchStart_ + searchPos_ - 1;
      // ReadHeader leaves the hit as the current message in hdr_. Its attributes are checked too,
      // so a message marked received or deleted is passed over even where the index still shows
      // the name.
      if (ReadHeader() == 0 && !(hdr_.MsgAttr & (kHudMsgReceived | kHudMsgDeleted))) {
        found_ = true;
        return;
      }
    }
    ++searchPos_;
  }
}

uint16_t HudsonMessageBase::ReadHeader() {
  lastError_ = 0;
  SeekRecord(currentRec_);
  // Points are not part of the header record; the origin point is filled in when ReadLine comes
  // across a MSGID line.
  origPoint_ = 0;
  destPoint_ = 0;
  int32_t got = 0;
  // The range is tested before the read, so a bad record number leaves the previous contents of
  // hdr_ in place.
  if (currentRec_ < 0 || currentRec_ >= ReadableRecords() || !ShareBlockRead(hdr_f_, &hdr_, 1, got) || got != 1)
    lastError_ = hdr_f_.Error ? hdr_f_.IOResult() : kErrDiskRead;
  return lastError_;
}

// ---- Reading the text ----

void HudsonMessageBase::RewindText() {
  lineWasWrapped_ = false;
  // The whole text is loaded at once from the block range in hdr_, so ReadHeader has to come
  // first.
  int32_t want = hdr_.NumBlocks;
  text_.assign(static_cast<size_t>(want), HudsonTextBlock{});
  int32_t got = 0;
  if (want > 0) {
    txt_.IOResult();
    txt_.Seek(hdr_.StartBlock);
    if (txt_.Error || static_cast<int64_t>(hdr_.StartBlock.get()) * 256 > HostSize(txt_)) {
      lastError_ = kHudsonTextSeek;
    } else {
      ShareBlockRead(txt_, text_.data(), want, got);
      // The blocks that did arrive are kept and can be read; the error just records that some are
      // missing.
      if (got < want) lastError_ = kHudsonTextShort;
    }
  }
  text_.resize(static_cast<size_t>(got));
  // Block 1, character 1: the block number is in the upper part of the position, the character in
  // the lower 16 bits.
  SetTextPosition(1 * 65536 + 1);
}

void HudsonMessageBase::SetTextPosition(int32_t pos) {
  // 131082 is 2 * 65536 + 10, block 2, character 10. In a block of 200 characters, position 201
  // moves on to the first character of the next block that is not empty.
  block_ = pos / 65536;
  charPos_ = pos % 65536;
  // Over blocks shorter than the position, to the next block.
  while (block_ >= 1 && block_ <= static_cast<int32_t>(text_.size()) &&
         static_cast<int32_t>(text_[static_cast<size_t>(block_ - 1)].Text.size()) < charPos_) {
    ++block_;
    charPos_ = 1;
  }
  textEnd_ = block_ < 1 || block_ > static_cast<int32_t>(text_.size());
}

uint8_t HudsonMessageBase::ReadChar() {
  if (textEnd_) return 0;
  uint8_t c = text_[static_cast<size_t>(block_ - 1)].Text.chars[charPos_ - 1];
  // Moving on right away sets textEnd_ together with the last character, not one call later. The 0
  // returned after the end is no marker by itself.
  SetTextPosition(block_ * 65536 + charPos_ + 1);
  return c;
}

void HudsonMessageBase::ReadLine(uint16_t max, ShortString& s) {
  ReadLineFromText(max, s, false);
  if (s.size() >= 7 && UpCaseStr(s.substr(0, 7)) == "\x01MSGID:") {
    ShortString id = TrimLeadBlanks(s.substr(7));
    // From "2:240/100.5@fidonet 1234abcd" the '@' at position 12 leaves "2:240/100.5"; without a
    // domain the first blank ends the address. The result replaces the origin in hdr_, so a later
    // RewriteHeader stores it.
    int cut = id.Pos('@');
    if (cut == 0) cut = id.Pos(' ');
    if (cut > 0) id = id.Copy(1, cut - 1);
    NetAddress a;
    TextToAddr(id, NetAddress{}, a);
    hdr_.OrigZone = static_cast<uint8_t>(a.Zone);
    hdr_.OrigNet = a.Net;
    hdr_.OrigNode = a.Node;
    origPoint_ = a.Point;
  }
}

// ---- Writing ----

void HudsonMessageBase::StartNewMessage() {
  // text_ holds at least one block from here on. mailType_ and the board are not reset.
  text_.assign(1, HudsonTextBlock{});
  block_ = 1;
  charPos_ = 0;
  ZeroRecord(hdr_);
  exportMark_ = false;
  hdr_.PostTime = "00:00";
  hdr_.PostDate = "00-00-00";
  hdr_.WhoTo = "* Blank *";
  hdr_.WhoFrom = "* Blank *";
  hdr_.Subject = "* Blank *";
  // Counts empty text as ended, so WriteMessage adds no carriage return to it.
  endsInCr_ = true;
  lineWasWrapped_ = false;
  origPoint_ = destPoint_ = 0;
}

void HudsonMessageBase::WriteChar(uint8_t c) {
  // A block is a length byte and 255 characters; the next character opens a new block.
  if (text_.back().Text.len >= 255) text_.emplace_back();
  PStr<255>& b = text_.back().Text;
  b.chars[b.len++] = c;
  if (c == '\r') endsInCr_ = true;
  else if (c != '\n' && c != 0x8D) endsInCr_ = false;
  if (c != '\n') lineWasWrapped_ = (c != '\r');
}

uint16_t HudsonMessageBase::WriteMessage() {
  if (!open_) return kErrInvalidHandle;
  if (board_ < 1 || board_ > 200) return kErrInvalidParameter;
  if (HostSize(txt_) / 256 > kMaxTextBlocks) return kHudsonFull;
  // Must come before the block count is taken, because this character can open another block.
  if (!endsInCr_) WriteChar('\r');
  hdr_.NumBlocks = static_cast<uint16_t>(std::min<size_t>(text_.size(), 65535));
  switch (mailType_) {
    // The pending and netmail bits are derived afresh from mail type and export mark, so bits left
    // from an earlier use of the header do not survive.
    case MailType::Local: hdr_.MsgAttr &= static_cast<uint8_t>(~(kHudMsgNetPending | kHudMsgNetmail | kHudMsgEchoPending)); break;
    case MailType::Echomail:
      hdr_.MsgAttr &= static_cast<uint8_t>(~(kHudMsgNetPending | kHudMsgNetmail));
      if (exportMark_) hdr_.MsgAttr |= kHudMsgEchoPending;
      break;
    case MailType::Netmail:
      hdr_.MsgAttr &= static_cast<uint8_t>(~kHudMsgEchoPending);
      hdr_.MsgAttr |= kHudMsgNetmail;
      if (exportMark_) hdr_.MsgAttr |= kHudMsgNetPending;
      break;
  }
  hdr_.Board = static_cast<uint8_t>(board_);

  bool lockedHere = !locked_;
  if (lockedHere && !LockBase()) return 5;
  // Kept to undo the counting if a write fails, since UnlockBase stores info_ in either case.
  const HudsonMsgInfo before = info_;
  uint16_t err = 0;
  if (!CutUnfinishedPost()) err = kHudsonInconsistent;
  if (!err && info_.HighMsg.get() >= kHudLastNumber) err = kHudsonFull;
  int32_t rec = 0;
  if (!err) {
    SeekToEnd();
    hdr_.StartBlock = static_cast<uint16_t>(HostSize(txt_) / 256);
    // After the cut all three record files have the same length, so one number serves them all. It
    // is taken under the lock, where no other node using that lock can append.
    rec = static_cast<int32_t>(HostSize(hdr_f_) / 187);
    info_.HighMsg = static_cast<uint16_t>(info_.HighMsg.get() + 1);
    hdr_.MsgNum = info_.HighMsg;
    info_.TotalMsgs = static_cast<uint16_t>(info_.TotalMsgs.get() + 1);
    info_.ActiveMsgs[board_ - 1] = static_cast<uint16_t>(info_.ActiveMsgs[board_ - 1].get() + 1);

    HudsonToIdxRecord to;
    to.Name = hdr_.WhoTo.get();
    HudsonIdxRecord idx;
    idx.MsgNum = hdr_.MsgNum;
    idx.Board = hdr_.Board;
    // The order is what makes an interruption recoverable: the text is there before a header
    // points to it, and the index record, which makes the message readable, comes last.
    // CutUnfinishedPost and CountsAgree depend on it.
    if (!WriteRecordAt(txt_, hdr_.StartBlock, text_.data(), hdr_.NumBlocks)) err = txt_.IOResult();
    if (!err) MsgWriteStep(MsgWriteStepId::HudsonText);
    if (!err && !WriteRecordAt(hdr_f_, rec, &hdr_, 1)) err = hdr_f_.IOResult();
    if (!err) MsgWriteStep(MsgWriteStepId::HudsonHeader);
    if (!err && !WriteRecordAt(toidx_, rec, &to, 1)) err = toidx_.IOResult();
    if (!err) MsgWriteStep(MsgWriteStepId::HudsonToIdx);
    if (!err && !WriteRecordAt(idx_, rec, &idx, 1)) err = idx_.IOResult();
    if (!err) MsgWriteStep(MsgWriteStepId::HudsonIdx);
    if (!err) err = 0;
    else info_ = before;  // nothing is counted that is not all there
  }
  if (!err && exportMark_ && mailType_ != MailType::Local)
    AddToExportList(mailType_ == MailType::Echomail ? "echomail.bbs" : "netmail.bbs", static_cast<uint16_t>(rec));
  // A failed unlock is an error as well, because the counters may not have been stored.
  if (lockedHere && !UnlockBase() && !err) err = 5;
  if (!err) {
    for (tFileObj* f : {&txt_, &hdr_f_, &toidx_, &idx_, &info_f_}) f->Flush();
    currentRec_ = rec;
  }
  return err;
}

void HudsonMessageBase::WriteMarks(int32_t rec) {
  // Both index records are rebuilt from hdr_ to agree with it. The replaced name keeps the message
  // out of the search by addressee, and the replaced number keeps a deleted one out of seeking.
  // Callers hold the lock.
  HudsonToIdxRecord to;
  if (hdr_.MsgAttr & kHudMsgDeleted) to.Name = "* Deleted *";
  else if (hdr_.MsgAttr & kHudMsgReceived) to.Name = "* Received *";
  else to.Name = hdr_.WhoTo.get().substr(0, 35);
  HudsonIdxRecord idx;
  idx.MsgNum = (hdr_.MsgAttr & kHudMsgDeleted) ? kHudDeletedNum : hdr_.MsgNum.get();
  idx.Board = hdr_.Board;
  if (!WriteRecordAt(hdr_f_, rec, &hdr_, 1)) lastError_ = hdr_f_.IOResult();
  if (!WriteRecordAt(toidx_, rec, &to, 1)) lastError_ = toidx_.IOResult();
  if (!WriteRecordAt(idx_, rec, &idx, 1)) lastError_ = idx_.IOResult();
}

// Reads the stored header at currentRec_ under the lock and hands it to change, which prepares
// hdr_ and decides whether it is written. If change declines, nothing is written and lastError_ is
// set as for a failed read.
template <typename Change>
void HudsonMessageBase::ChangeStoredHeader(Change change) {
  bool lockedHere = !locked_;
  if (lockedHere && !LockBase()) {
    lastError_ = 5;
    return;
  }
  HudsonMsgHeader stored;
  int32_t got = 0;
  if (ReadRecordAt(hdr_f_, currentRec_, &stored, 1, got) && got == 1 && change(stored)) WriteMarks(currentRec_);
  else lastError_ = kErrDiskRead;
  if (lockedHere) UnlockBase();
}

void HudsonMessageBase::RewriteHeader() {
  ChangeStoredHeader([this](const HudsonMsgHeader& stored) {
    // The record must still hold the message that was read; otherwise another message's header
    // would be overwritten.
    if (stored.MsgNum.get() != hdr_.MsgNum.get()) return false;
    // A deletion by another node stands.
    if (stored.MsgAttr & kHudMsgDeleted) hdr_.MsgAttr |= kHudMsgDeleted;
    return true;
  });
}

void HudsonMessageBase::DeleteMessage() {
  ChangeStoredHeader([this](const HudsonMsgHeader& stored) {
    // The stored header replaces the one in memory, so changes not yet saved with RewriteHeader
    // are lost here.
    hdr_ = stored;
    // A message already deleted is not subtracted from the counters again. Its records stay in the
    // files and are merely marked.
    if (!(hdr_.MsgAttr & kHudMsgDeleted)) {
      if (info_.TotalMsgs.get() > 0) info_.TotalMsgs = static_cast<uint16_t>(info_.TotalMsgs.get() - 1);
      if (hdr_.Board >= 1 && hdr_.Board <= 200 && info_.ActiveMsgs[hdr_.Board - 1].get() > 0)
        info_.ActiveMsgs[hdr_.Board - 1] = static_cast<uint16_t>(info_.ActiveMsgs[hdr_.Board - 1].get() - 1);
    }
    hdr_.MsgAttr |= kHudMsgDeleted;
    return true;
  });
}

// ---- Counts, last-read pointers, export lists ----

int32_t HudsonMessageBase::GetActiveCount() {
  if (board_ < 1 || board_ > 200) return 0;
  HudsonMsgInfo info;
  // Read from the file rather than from info_, so the count includes other nodes' posts and works
  // on a closed base.
  if (LoadFile(info_f_.FileName, &info, sizeof info) != 0) return 0;
  return info.ActiveMsgs[board_ - 1];
}

int32_t HudsonMessageBase::GetLastRead(int32_t userRecNo, uint32_t) {
  if (board_ < 1 || board_ > 200 || userRecNo < 0) return 0;
  LastreadRecord rec;
  ReadLastReadRecord(userRecNo, rec);
  return rec.LastRead[board_ - 1];
}

void HudsonMessageBase::SetLastRead(int32_t userRecNo, int32_t number, uint32_t) {
  if (board_ < 1 || board_ > 200 || userRecNo < 0) return;
  LastreadRecord rec;
  // The record holds one entry for each board, so it is read first to keep the user's other
  // boards.
  ReadLastReadRecord(userRecNo, rec);
  rec.LastRead[board_ - 1] = static_cast<uint16_t>(number);
  // One write at the record's place: a file shorter than that grows with
  // zero records, and no other user's record is touched.
  SaveFileAt(dir_ + "lastread.bbs", &rec, sizeof rec, userRecNo * static_cast<int32_t>(sizeof rec));
}

void HudsonMessageBase::ReadLastReadRecord(int32_t userRecNo, LastreadRecord& rec) {
  // A user whose record lies beyond the end of the file, or cannot be read, gets zeros: nothing
  // read on any board.
  ZeroRecord(rec);
  ShortString name = dir_ + "lastread.bbs";
  int32_t offset = userRecNo * static_cast<int32_t>(sizeof rec);
  if (userRecNo < 0 || SizeOfFile(name) < offset + static_cast<int32_t>(sizeof rec)) return;
  LastreadRecord read;
  if (LoadFileAt(name, &read, sizeof read, offset) == 0) rec = read;
}

void HudsonMessageBase::GetHighestPerBoard(uint16_t (&highest)[200]) {
  std::fill(std::begin(highest), std::end(highest), uint16_t{0});
  // A file object of its own leaves the position of idx_ alone and works when the base is closed.
  // If the index cannot be opened, all entries stay 0.
  tFileObj f;
  f.Assign(idx_.FileName);
  f.FileMode = kModeReadDenyNone;
  if (!ShareOpen(f, 3)) return;
  HudsonIdxRecord block[250];
  for (;;) {
    int32_t got = 0;
    if (!ShareBlockRead(f, block, 250, got) || got <= 0) break;
    for (int32_t i = 0; i < got; ++i) {
      uint16_t n = block[i].MsgNum;
      uint8_t b = block[i].Board;
      if (n != kHudDeletedNum && b >= 1 && b <= 200) highest[b - 1] = std::max(highest[b - 1], n);
    }
    // A short block is the end of the file: 600 records come as 250, 250 and 100.
    if (got < 250) break;
  }
  f.Close();
}

uint16_t HudsonMessageBase::AddToExportList(const ShortString& fileName, uint16_t recNo) {
  tFileObj f;
  f.Assign(dir_ + fileName);
  // Append mode puts the record number after those already listed; each entry is two bytes, low
  // byte first.
  f.FileMode = kModeReadWriteDenyNone | fmAppend;
  if (!f.OpenOrCreate(2)) return f.IOResult();
  LE16 rec;
  rec = recNo;
  if (!ShareBlockWrite(f, &rec, 1)) {
    uint16_t err = f.IOResult();
    f.Close();
    return err;
  }
  f.Close();
  return f.IOResult();
}

}  // namespace korvix
