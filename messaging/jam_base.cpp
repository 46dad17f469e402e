/*
 * Stores and reads one JAM message area: headers in .jhr, text in .jdt, an index in .jdx and
 * last-read numbers in .jlr. The position is a message number; its distance from the base number
 * picks the index record, which gives the byte offset of the header, which in turn gives the
 * offset of the text. Seeks and searches pass over deleted messages and leave the header they
 * loaded for ReadHeader, which must run before RewindText and ReadChar because the control lines
 * it gathers are served ahead of the text. A new message is collected in memory from
 * StartNewMessage on and reaches the files in WriteMessage. Posting, rewriting and deleting run
 * between LockBase and UnlockBase, which read and write back the shared counters in baseHdr_.
 */
#include "messaging/jam_base.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/crc.h"
#include "foundation/dates.h"
#include "foundation/region_lock.h"
#include "foundation/strings.h"
#include "messaging/msgbase_write_steps.h"
#include "platform/fs.h"

namespace korvix {

// While this is empty, AddToExportList writes nothing.
ShortString JamExportDir;

// Letters are lowered first, so the spelling's case does not matter. The start value is returned
// unchanged for an empty text, which makes its CRC FFFFFFFF, the same as kNone.
uint32_t JamNameCrc(const ShortString& text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < text.size(); ++i) crc = UpdateCrc32(LowerChar(text[i]), crc);
  return crc;
}

namespace {

// Stands for "no CRC" as well as "no header offset"; a deleted message's index record holds it in
// both fields.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Index records read at a time: a search runs through a whole area's index.
constexpr int32_t kWindowRecords = 4096;
// Bytes of .jdt held in memory at a time for ReadChar.
constexpr int32_t kTextWindow = 4001;

// A result of 0 means the attribute cannot be stored: SetAttribute then changes nothing and
// HasAttribute answers false.
uint32_t AttributeBit(MsgAttribute a) {
  switch (a) {
    case MsgAttribute::Local: return kJamLocal;
    case MsgAttribute::Received: return kJamRead;
    case MsgAttribute::Private: return kJamPrivate;
    case MsgAttribute::Crash: return kJamCrash;
    case MsgAttribute::KillSent: return kJamKillSent;
    case MsgAttribute::Sent: return kJamSent;
    case MsgAttribute::FileAttach: return kJamFileAttach;
    case MsgAttribute::ReceiptRequest: return kJamReceiptReq;
    case MsgAttribute::ConfirmRequest: return kJamConfirmReq;
    case MsgAttribute::IsReceipt: return 0;  // JAM has no such bit
    case MsgAttribute::FileRequest: return kJamFileRequest;
    case MsgAttribute::Deleted: return kJamDeleted;
    case MsgAttribute::Netmail: return kJamTypeNet;
  }
  return 0;
}

void SetSignature(ByteArray<4>& sig) {
  sig[0] = 'J';
  sig[1] = 'A';
  sig[2] = 'M';
  sig[3] = 0;
}

// Reads Count bytes at byte Offset of a file opened with record size 1.
bool ReadAt(tFileObj& f, uint32_t offset, void* buf, int32_t count) {
  // Takes an error left by an earlier call, so that the tests below speak of this seek and read
  // alone.
  f.IOResult();
  f.Seek(static_cast<int32_t>(offset));
  return f.Error == 0 && f.BlkRead(buf, count) == count && f.Error == 0;
}

// Position and count are in records of the size the file was opened with: bytes for .jhr and .jdt,
// whole index records for .jdx.
bool WriteAt(tFileObj& f, int32_t recNo, const void* buf, int32_t count) {
  f.IOResult();
  f.Seek(recNo);
  if (f.Error) return false;
  return ShareBlockWrite(f, buf, count);
}

// A closed file and a failed query both count as size 0, so callers see them as an empty file.
int64_t SizeInBytes(tFileObj& f) {
  int64_t size = 0;
  if (!f.IsOpen || FsSize(f.Handle, size) != 0) return 0;
  return size;
}

// The DOS date and time texts as local seconds (two-digit years above 79
// are 19xx, the others 20xx; seconds 0).
uint32_t TextsToUnix(const ShortString& date, const ShortString& time) {
  DateTimeRec dt;
  // The texts are MM-DD-YY and HH:MM, taken apart by fixed positions counted from 1. "03-15-94"
  // gives 1994 and "03-15-05" gives 2005; parts out of range are moved to the nearest limit, so
  // month 0 becomes 1.
  int yy = TextToLong(date.Copy(7, 2));
  dt.Year = static_cast<uint16_t>(yy > 79 ? 1900 + yy : 2000 + yy);
  dt.Month = static_cast<uint16_t>(std::clamp(TextToLong(date.Copy(1, 2)), 1, 12));
  dt.Day = static_cast<uint16_t>(std::clamp(TextToLong(date.Copy(4, 2)), 1, 31));
  dt.Hour = static_cast<uint16_t>(std::clamp(TextToLong(time.Copy(1, 2)), 0, 23));
  dt.Min = static_cast<uint16_t>(std::clamp(TextToLong(time.Copy(4, 2)), 0, 59));
  return DateRecToUnix(dt);
}

// A path that cannot be resolved is returned as it was given.
ShortString HostPathOf(const ShortString& path) {
  std::string host;
  if (ResolveDosPath(path.view(), host) != 0) return path;
  return ShortString(host);
}

}  // namespace

JamMessageBase::JamMessageBase() = default;

// Locks still held are released while .jhr is open, because the last UnlockBase writes the base
// header to it. CloseBase must therefore come second.
JamMessageBase::~JamMessageBase() {
  while (lockCount_ > 0) UnlockBase();
  CloseBase();
}

void JamMessageBase::SetBasePath(const ShortString& path) { basePath_ = path.Copy(1, 124); }

bool JamMessageBase::BaseExists() { return FileExistsAnyAttr(FileOf(".jhr")); }

uint16_t JamMessageBase::CreateBase(uint16_t, uint16_t) {
  // Keeps the part up to the last separator. Without one the result is empty and no directory is
  // made.
  ShortString dir = basePath_;
  while (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir.pop_back();
  if (!dir.empty()) MakePath(dir);
  JamBaseHeader h;
  ZeroRecord(h);
  SetSignature(h.Signature);
  h.DateCreated = LocalUnixNow();
  h.PasswordCRC = kNone;
  // The first message gets number 1, in index record 0.
  h.BaseMsgNum = 1;
  // The other files first, then the header file, whole or not at all: a
  // base whose .jhr is there has all four (another node may be making it).
  for (const char* ext : {".jlr", ".jdt", ".jdx"}) {
    tFileObj g;
    g.Assign(FileOf(ext));
    g.FileMode = kModeReadWriteDenyNone;
    if (!g.OpenOrCreate(1)) return g.IOResult();
    g.Close();
  }
  return PlaceNewFile(FileOf(".jhr"), &h, sizeof h);
}

uint16_t JamMessageBase::OpenBase() {
  lockCount_ = 0;
  CloseBase();
  jhr_.Assign(FileOf(".jhr"));
  jdt_.Assign(FileOf(".jdt"));
  jdx_.Assign(FileOf(".jdx"));
  for (tFileObj* f : {&jhr_, &jdt_, &jdx_}) f->FileMode = kModeReadWriteDenyNone;
  uint16_t err = 0;
  if (!ShareOpen(jhr_, 1)) err = 1;
  if (!err && !ShareOpen(jdt_, 1)) err = jdt_.IOResult();
  // With the index record as the unit, FileSize of .jdx is the number of index records, which
  // Highest relies on. The other two files are opened in bytes, since their offsets are byte
  // offsets.
  if (!err && !ShareOpen(jdx_, sizeof(JamIndexRecord))) err = jdx_.IOResult();
  if (!err && !ReadAt(jhr_, 0, &baseHdr_, sizeof baseHdr_)) err = jhr_.Error ? jhr_.IOResult() : kErrDiskRead;
  // The windows hold data of the area that was open before. A start of -1 marks them as not
  // loaded, so the first access reads from the new files.
  window_.clear();
  windowStart_ = -1;
  jhrSize_ = 0;
  textWindow_.clear();
  textWindowStart_ = -1;
  // A failure part of the way leaves none of the three files open.
  if (err) CloseBase();
  return err;
}

// Also runs for files that were never opened, from OpenBase and the destructor; a pending error is
// dropped so that it does not show up in the next operation.
uint16_t JamMessageBase::CloseBase() {
  for (tFileObj* f : {&jhr_, &jdt_, &jdx_}) {
    f->Close();
    f->IOResult();
  }
  return 0;
}

// Locks nest: the outermost call alone locks byte 0 of .jhr and re-reads the base header, so
// counters changed by other nodes are taken over before this node changes them. Each successful
// call needs its own UnlockBase.
bool JamMessageBase::LockBase() {
  if (lockCount_ == 0) {
    if (LockFileRegion(jhr_, 0, 1) != 0) return false;
    if (!ReadAt(jhr_, 0, &baseHdr_, sizeof baseHdr_)) {
      UnlockFileRegion(jhr_, 0, 1);
      return false;
    }
  }
  ++lockCount_;
  return true;
}

// Inner calls just count down. The outermost one writes baseHdr_ back before it gives up the
// region; in the other order another node could read the old counters.
bool JamMessageBase::UnlockBase() {
  if (lockCount_ == 0) return false;
  if (--lockCount_ > 0) return true;
  bool ok = WriteAt(jhr_, 0, &baseHdr_, sizeof baseHdr_);
  // The unlock stands first in the condition so that the region is released even when the write
  // failed.
  return UnlockFileRegion(jhr_, 0, 1) == 0 && ok;
}

void JamMessageBase::SetAttribute(MsgAttribute a, bool on) {
  // A deletion also changes the index record and the message count, so it goes through
  // DeleteMessage instead.
  if (a == MsgAttribute::Deleted) return;
  uint32_t bit = AttributeBit(a);
  uint32_t attr = hdr_.Attribute;
  hdr_.Attribute = on ? attr | bit : attr & ~bit;
}

bool JamMessageBase::HasAttribute(MsgAttribute a) {
  uint32_t bit = AttributeBit(a);
  return bit != 0 && (hdr_.Attribute.get() & bit) != 0;
}

// ---- The index ----

int64_t JamMessageBase::Highest() { return (jdx_.IsOpen ? jdx_.FileSize() : 0) + Base() - 1; }

// With base number 1 and 250 index records the result is 250; an empty index gives the base number
// less one.
int32_t JamMessageBase::GetHighestNumber() {
  if (!jdx_.IsOpen) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(Highest(), INT32_MIN, INT32_MAX));
}

// Serves the index record of current_ from a window of kWindowRecords, and reads a new window when
// the record lies outside it. Number 5000 with base 1 is record 4999, so a window read for it
// starts at 4969; the 30 records before it let short steps back do without another read. False
// means that .jdx holds no such record.
bool JamMessageBase::IndexOfCurrent(JamIndexRecord& rec) {
  int64_t wide = std::max<int64_t>(0, current_ - Base());
  if (wide > INT32_MAX) return false;
  int32_t index = static_cast<int32_t>(wide);
  if (windowStart_ < 0 || index < windowStart_ || index >= windowStart_ + static_cast<int32_t>(window_.size())) {
    windowStart_ = std::max(0, index - 30);
    window_.resize(kWindowRecords);
    size_t got = 0;
    if (!jdx_.IsOpen || FsReadAt(jdx_.Handle, static_cast<int64_t>(windowStart_) * 8, window_.data(),
                                 kWindowRecords * sizeof(JamIndexRecord), got) != 0)
      got = 0;
    // Cut to the whole records read. After a failed read the window is empty, so the next call
    // tries the file again.
    window_.resize(got / sizeof(JamIndexRecord));
  }
  if (index - windowStart_ >= static_cast<int32_t>(window_.size())) return false;
  rec = window_[static_cast<size_t>(index - windowStart_)];
  return true;
}

// Reads the file itself and not headerBytes_, so that a caller under the lock sees what other
// nodes have stored.
bool JamMessageBase::ReadFixedHeader(uint32_t offset, JamMsgHeader& h) {
  size_t got = 0;
  if (offset == kNone || !jhr_.IsOpen || FsReadAt(jhr_.Handle, offset, &h, sizeof h, got) != 0) return false;
  return got == sizeof h;
}

// Leaves the 76-byte fixed header and its subfields in headerBytes_, with headerOffset_ telling
// which header it is. A header longer than kJamHeaderChunk takes a second read.
bool JamMessageBase::LoadHeader(uint32_t offset) {
  // No more than the file holds (as last seen: it only grows, and a header
  // an index record names is whole), so that one read does it.
  if (static_cast<int64_t>(offset) + 76 > jhrSize_) jhrSize_ = SizeInBytes(jhr_);
  int64_t room = jhrSize_ - static_cast<int64_t>(offset);
  headerBytes_.resize(static_cast<size_t>(std::clamp<int64_t>(room, 0, kJamHeaderChunk)));
  size_t got = 0;
  if (offset == kNone || !jhr_.IsOpen || room < 76 ||
      FsReadAt(jhr_.Handle, offset, headerBytes_.data(), headerBytes_.size(), got) != 0 || got < 76) {
    // Emptied, so that ReadHeader cannot take the bytes of another message for this one.
    headerBytes_.clear();
    headerOffset_ = kNone;
    return false;
  }
  headerBytes_.resize(got);
  headerOffset_ = offset;
  // The rest of a long header (its subfields up to 1 MiB; the file ends it).
  JamMsgHeader h;
  std::memcpy(&h, headerBytes_.data(), sizeof h);
  // A SubfieldLen of 300 asks for 376 bytes in all. The upper limit keeps a damaged length from
  // claiming a huge buffer.
  size_t want = 76 + std::min<size_t>(h.SubfieldLen, kJamMaxHeaderBytes - 76);
  if (want > got && got == headerBytes_.size()) {
    headerBytes_.resize(want);
    size_t more = 0;
    if (FsReadAt(jhr_.Handle, static_cast<int64_t>(offset) + static_cast<int64_t>(got), headerBytes_.data() + got,
                 want - got, more) != 0)
      more = 0;
    headerBytes_.resize(got + more);
  }
  return true;
}

// True when the message cannot be shown: no index record, no header offset, an unreadable header
// or the deleted bit. Offset 0 is that of the base header, so it never belongs to a message. When
// the answer is false, the header stays loaded for ReadHeader.
bool JamMessageBase::PassOver() {
  JamIndexRecord rec;
  if (!IndexOfCurrent(rec) || rec.HdrOffset.get() == kNone || rec.HdrOffset.get() == 0) return true;
  if (!LoadHeader(rec.HdrOffset)) return true;
  JamMsgHeader h;
  std::memcpy(&h, headerBytes_.data(), sizeof h);
  return (h.Attribute.get() & kJamDeleted) != 0;
}

// There is no separate flag: a seek or search that finds nothing leaves current_ one before the
// base number or one past the highest.
bool JamMessageBase::SeekSucceeded() { return current_ >= Base() && current_ <= Highest(); }

void JamMessageBase::SeekFirst(int32_t n) {
  // Stands one before the wanted number, so that SeekNext lands on N itself or, if that one is
  // deleted, on the next one present.
  current_ = std::max<int64_t>(static_cast<int64_t>(n) - 1, Base() - 1);
  SeekNext();
}

void JamMessageBase::SeekNext() {
  int64_t highest = Highest();
  if (current_ > highest) return;
  // From a position before the area the step goes straight to the base number.
  current_ = std::max(current_ + 1, Base());
  while (current_ <= highest && PassOver()) ++current_;
}

void JamMessageBase::SeekPrevious() {
  int64_t base = Base();
  if (current_ < base) return;
  // From a position past the end the step goes to the highest number.
  current_ = std::min(current_ - 1, Highest());
  while (current_ >= base && PassOver()) --current_;
}

void JamMessageBase::FindFirstForUser(const ShortString& name, const ShortString& handle) {
  searchName_ = name.substr(0, 35);
  searchHandle_ = handle.substr(0, 35);
  searchNameCrc_ = JamNameCrc(name);
  searchHandleCrc_ = JamNameCrc(handle);
  current_ = Base() - 1;
  FindNextForUser();
}

// Looks for the CRC of name or handle in the index first and loads a header only for a match. On
// success current_ stands on the message; otherwise it ends one past the highest number.
void JamMessageBase::FindNextForUser() {
  ShortString name = UpCaseStr(searchName_), handle = UpCaseStr(searchHandle_);
  // Taken once, so messages posted during this call are left for the next one.
  int64_t highest = searchHighest_ = Highest();
  current_ = std::max(current_ + 1, Base());
  while (current_ <= highest) {
    JamIndexRecord rec;
    if (!IndexOfCurrent(rec)) {
      ++current_;
      continue;
    }
    // Along the index window to the next record naming either text.
    size_t i = static_cast<size_t>(std::max<int64_t>(0, current_ - Base()) - windowStart_);
    while (i < window_.size() && current_ <= highest && window_[i].UserCRC.get() != searchNameCrc_ &&
           window_[i].UserCRC.get() != searchHandleCrc_) {
      // Index and position must move together: IndexOfCurrent picks the next window from current_.
      ++i;
      ++current_;
    }
    // At the end of the window the outer loop goes round again, and IndexOfCurrent loads the
    // window for the new current_.
    if (i >= window_.size() || current_ > highest) continue;
    // The header: not received, not deleted, and the addressee itself must
    // match, not only its CRC.  It stays loaded for the caller's ReadHeader.
    if (LoadHeader(window_[i].HdrOffset)) {
      JamMsgHeader h;
      std::memcpy(&h, headerBytes_.data(), sizeof h);
      if (!(h.Attribute.get() & (kJamRead | kJamDeleted))) {
        ShortString to;
        size_t len = std::min<size_t>(h.SubfieldLen, headerBytes_.size() - 76);
        const uint8_t* area = headerBytes_.data() + 76;
        for (size_t p = 0; p + 8 <= len;) {
          JamSubfieldHead sf;
          std::memcpy(&sf, area + p, 8);
          // The length is limited to what is left of the area, and each step moves at least the 8
          // bytes of the subfield head, so a damaged length can neither read past the buffer nor
          // keep the loop going.
          size_t dat = std::min<size_t>(sf.DatLen, len - p - 8);
          if (sf.LoID.get() == kJamSfReceiverName) to = ShortString(area + p + 8, std::min<size_t>(dat, 65));
          p += 8 + dat;
        }
        to = UpCaseStr(to);
        if (to == name || to == handle) return;
      }
    }
    ++current_;
  }
}

// ---- Reading ----

void JamMessageBase::AddKludge(const char* prefix, const uint8_t* data, size_t len) {
  // Each control line gets a leading byte 1 and a closing CR, the form in which ReadChar hands it
  // out before the text.
  std::string line = "\x01";
  line += prefix;
  line.append(reinterpret_cast<const char*>(data), std::min<size_t>(len, 240));
  line += '\r';
  for (char c : line) {
    // At most 2001 characters are kept, however many control subfields a message has.
    if (kludges_.size() > 2000) break;
    kludges_ += c;
  }
}

uint16_t JamMessageBase::ReadHeader() {
  lastError_ = 0;
  lineWasWrapped_ = false;
  from_.clear();
  to_.clear();
  subject_.clear();
  kludges_.clear();
  // A position outside the area is not reported as an error: the texts are empty, hdr_ keeps the
  // earlier message, and the result is 0. Callers learn of it from SeekSucceeded.
  if (!SeekSucceeded()) return 0;
  JamIndexRecord rec;
  // The header a seek or search just read serves; else it is read now.
  if (!IndexOfCurrent(rec) || ((headerOffset_ != rec.HdrOffset.get() || headerBytes_.empty()) && !LoadHeader(rec.HdrOffset))) {
    lastError_ = kErrDiskRead;
    return lastError_;
  }
  JamMsgHeader h;
  std::memcpy(&h, headerBytes_.data(), sizeof h);
  hdr_ = h;
  // Offset and index record are kept with hdr_, so RewriteHeader and DeleteMessage still reach
  // this message after current_ has moved on.
  hdrOffset_ = rec.HdrOffset;
  currentIndexRec_ = current_ - Base();
  orig_ = NetAddress{};
  dest_ = NetAddress{};

  DateTimeRec dt;
  UnixToDateRec(h.DateWritten, dt);
  date_ = ZeroPadNum(dt.Month, 2) + "-" + ZeroPadNum(dt.Day, 2) + "-" + ZeroPadNum(dt.Year % 100, 2);
  time_ = FormatDateMask(dt, "HH:II");

  // The whole subfield area, as far as the file holds it (1 MiB at most).
  std::vector<uint8_t> area(headerBytes_.begin() + 76,
                            headerBytes_.begin() + 76 + std::min<size_t>(h.SubfieldLen, headerBytes_.size() - 76));
  uint32_t len = static_cast<uint32_t>(area.size());
  headerBytes_.clear();  // the next ReadHeader reads afresh
  uint32_t attr = h.Attribute;
  for (uint32_t p = 0; p + 8 <= len;) {
    JamSubfieldHead sf;
    std::memcpy(&sf, &area[p], 8);
    // With 20 bytes of area and a first length of 50, the data is cut to 12 bytes and the loop
    // ends at p = 20.
    uint32_t dat = std::min<uint32_t>(sf.DatLen, len - p - 8);
    const uint8_t* d = &area[p + 8];
    auto text = [&](size_t max) { return ShortString(d, std::min<size_t>(dat, max)); };
    switch (sf.LoID.get()) {
      case kJamSfOAddress: TextToAddr(text(128), NetAddress{}, orig_); break;
      case kJamSfDAddress: TextToAddr(text(128), NetAddress{}, dest_); break;
      case kJamSfSenderName: from_ = text(65); break;
      case kJamSfReceiverName: to_ = text(65); break;
      case kJamSfMsgId: {
        AddKludge("MSGID: ", d, dat);
        ShortString id = text(255);
        // The origin address is the part before '@', or before the first blank when there is no
        // '@': "1:2/3@net 0a0b" gives "1:2/3". WriteMessage stores the address subfield after the
        // control lines, so for its messages that one is read later.
        int cut = id.Pos('@');
        if (cut == 0) cut = id.Pos(' ');
        if (cut > 0) id = id.Copy(1, cut - 1);
        TextToAddr(id, NetAddress{}, orig_);
        break;
      }
      case kJamSfReplyId: AddKludge("REPLY: ", d, dat); break;
      case kJamSfSubject: subject_ = text(100); break;
      case kJamSfPid: AddKludge("PID: ", d, dat); break;
      case kJamSfTrace: AddKludge("Via ", d, dat); break;
      case kJamSfEnclosedFile:
        // The file name takes the place of the subject only while the matching attribute is set;
        // the same holds for a file request below.
        if (attr & kJamFileAttach) subject_ = text(100);
        break;
      case kJamSfEnclosedFreq:
        if (attr & kJamFileRequest) subject_ = text(100);
        break;
      case kJamSfFtsKludge: AddKludge("", d, dat); break;
      case kJamSfSeenBy2D: AddKludge("SEEN-BY: ", d, dat); break;
      case kJamSfPath2D: AddKludge("PATH: ", d, dat); break;
      case kJamSfFlags: AddKludge("FLAGS: ", d, dat); break;
      default: break;
    }
    p += 8 + dat;
  }
  return 0;
}

void JamMessageBase::RewindText() {
  lineWasWrapped_ = false;
  // The text as far as .jdt holds it.
  int64_t size = SizeInBytes(jdt_);
  textOffset_ = hdr_.Offset;
  // A text that starts beyond .jdt (or beyond what a position holds) is empty.
  if (textOffset_ > size || textOffset_ > static_cast<uint32_t>(INT32_MAX)) textOffset_ = 0;
  int64_t len = textOffset_ == hdr_.Offset.get() ? std::clamp<int64_t>(size - textOffset_, 0, hdr_.TxtLen.get()) : 0;
  // The last byte that belongs to the text. For an empty text it lies before textOffset_, so
  // EndOfText is true at once.
  textLast_ = static_cast<int64_t>(textOffset_) + len - 1;
  // Positions below 0 lie in the control lines, counted from their end: with 30 characters reading
  // starts at -30, and -1 is the last one. kludges_ must therefore be that of the current header.
  textPos_ = kludges_.empty() ? static_cast<int32_t>(textOffset_) : -static_cast<int32_t>(kludges_.size());
}

uint8_t JamMessageBase::ReadChar() {
  if (textPos_ < 0 && static_cast<size_t>(-static_cast<int64_t>(textPos_)) > kludges_.size())
    textPos_ = static_cast<int32_t>(textOffset_);  // a position from before the control lines
  if (textPos_ < 0) {
    uint8_t c = static_cast<uint8_t>(kludges_[kludges_.size() - static_cast<size_t>(-static_cast<int64_t>(textPos_))]);
    // Position 0 is never left standing here, since it would be a place in .jdt; the step after -1
    // goes to the start of the text.
    if (++textPos_ == 0) textPos_ = static_cast<int32_t>(textOffset_);
    return c;
  }
  int64_t pos = textPos_;
  if (textWindowStart_ < 0 || pos < textWindowStart_ ||
      pos >= textWindowStart_ + static_cast<int64_t>(textWindow_.size())) {
    // Starts 80 bytes early, so a short step back stays inside the window. Position 1000 gives a
    // window from 920 to 4920.
    textWindowStart_ = std::max<int64_t>(0, pos - 80);
    textWindow_.assign(kTextWindow, 0);
    int32_t got = 0;
    jdt_.IOResult();
    jdt_.Seek(static_cast<int32_t>(textWindowStart_));
    if (jdt_.Error == 0) got = jdt_.BlkRead(textWindow_.data(), kTextWindow);
    if (jdt_.Error) {
      lastError_ = jdt_.IOResult();
      got = 0;
    }
    textWindow_.resize(static_cast<size_t>(got));
  }
  ++textPos_;
  size_t at = static_cast<size_t>(pos - textWindowStart_);
  // Past the bytes read the result is 0, which a text may also contain; the end is told by
  // EndOfText.
  return at < textWindow_.size() ? textWindow_[at] : 0;
}

bool JamMessageBase::EndOfText() {
  // Control lines and the range from textOffset_ to textLast_ count as text; a position from 0 up
  // to textOffset_ belongs to other messages and counts as the end.
  return !(textPos_ < 0 || (textPos_ >= static_cast<int64_t>(textOffset_) && textPos_ <= textLast_));
}

void JamMessageBase::ReadLine(uint16_t max, ShortString& s) { ReadLineFromText(max, s, true); }

// ---- Writing ----

void JamMessageBase::StartNewMessage() {
  newText_.clear();
  newSubfields_.clear();
  ZeroRecord(hdr_);
  // Zero could be a real CRC, so the absent ones are marked with kNone. WriteKludgeLine fills in
  // the message and reply CRCs when such a line comes.
  hdr_.MsgIdCRC = kNone;
  hdr_.ReplyCRC = kNone;
  hdr_.PasswordCRC = kNone;
  from_.clear();
  to_.clear();
  subject_.clear();
  dest_ = NetAddress{};
  orig_ = NetAddress{};
  lineWasWrapped_ = false;
  LocalTime t = GetClock().Now();
  // The current time stands in as the date, in the form that TextsToUnix takes apart in
  // WriteMessage.
  date_ = ZeroPadNum(t.month, 2) + "-" + ZeroPadNum(t.day, 2) + "-" + ZeroPadNum(t.year % 100, 2);
  time_ = ZeroPadNum(t.hour, 2) + ":" + ZeroPadNum(t.minute, 2);
}

void JamMessageBase::WriteChar(uint8_t c) {
  // True while the last line has no CR yet; an LF leaves the state alone. WriteMessage uses it to
  // end an open line.
  if (c != '\n') lineWasWrapped_ = (c != '\r');
  newText_ += static_cast<char>(c);
}

void JamMessageBase::AddSubfield(std::string& area, uint16_t id, const ShortString& data) {
  // A subfield that does not fit is left out whole, so the area never holds a head without its
  // data.
  if (area.size() + 8 + data.size() > kJamMaxNewSubfields) return;
  JamSubfieldHead sf;
  sf.LoID = id;
  sf.HiID = 0;
  sf.DatLen = static_cast<uint32_t>(data.size());
  area.append(reinterpret_cast<const char*>(&sf), sizeof sf);
  area.append(data.view());
}

void JamMessageBase::WriteKludgeLine(const ShortString& line) {
  ShortString s = line;
  // The leading byte 1 is not stored; AddKludge puts it back on reading.
  if (s.front() == 1) s.Delete(1, 1);
  // Drops the colon and the blanks after the keyword: for "PID: Abc 1" the text from position 4 is
  // ": Abc 1" and the result "Abc 1".
  auto data = [&](int from) { return TrimBlanks(StripLeadChar(s.Copy(from, 255), ':')); };
  auto starts = [&](const char* p) { return s.view().substr(0, std::strlen(p)) == p; };
  if (starts("PID")) {
    AddSubfield(newSubfields_, kJamSfPid, data(4).substr(0, 40));
  } else if (starts("MSGID")) {
    ShortString d = data(6).substr(0, 100);
    // Taken from the text as cut to 100 characters, so the CRC in the header agrees with the
    // subfield.
    hdr_.MsgIdCRC = JamNameCrc(d);
    AddSubfield(newSubfields_, kJamSfMsgId, d);
  } else if (starts("INTL") || starts("TOPT") || starts("FMPT")) {
    // the addresses have subfields of their own
  } else if (starts("REPLY:")) {
    ShortString d = data(8).substr(0, 100);
    hdr_.ReplyCRC = JamNameCrc(d);
    AddSubfield(newSubfields_, kJamSfReplyId, d);
  } else if (starts("PATH")) {
    AddSubfield(newSubfields_, kJamSfPath2D, data(5));
  } else {
    // Stored with its keyword, because ReadHeader adds no prefix to this kind of subfield.
    AddSubfield(newSubfields_, kJamSfFtsKludge, TrimBlanks(s));
  }
}

uint16_t JamMessageBase::WriteMessage() {
  if (lineWasWrapped_) {
    newText_ += "\r\n";
    lineWasWrapped_ = false;
  }
  SetSignature(hdr_.Signature);
  uint32_t typeBit = mailType_ == MailType::Echomail  ? kJamTypeEcho
                     : mailType_ == MailType::Netmail ? kJamTypeNet
                                                      : kJamTypeLocal;
  hdr_.Attribute = hdr_.Attribute.get() | typeBit;
  hdr_.Revision = 1;
  hdr_.DateProcessed = LocalUnixNow();
  hdr_.DateWritten = TextsToUnix(date_, time_);

  // The subfields: the control lines, then names, subject and addresses.
  std::string area = newSubfields_;
  if (!to_.empty()) AddSubfield(area, kJamSfReceiverName, to_);
  if (!from_.empty()) AddSubfield(area, kJamSfSenderName, from_);
  // For a file request the subject holds the file names and is stored under that subfield;
  // ReadHeader turns it back into the subject.
  if (!subject_.empty())
    AddSubfield(area, (hdr_.Attribute.get() & kJamFileRequest) ? kJamSfEnclosedFreq : kJamSfSubject, subject_);
  if (!dest_.IsZero()) AddSubfield(area, kJamSfDAddress, AddrToText(dest_));
  if (!orig_.IsZero()) AddSubfield(area, kJamSfOAddress, AddrToText(orig_));
  hdr_.SubfieldLen = static_cast<uint32_t>(area.size());

  if (!LockBase()) return 5;
  uint16_t err = 0;
  // Both sizes are taken under the lock, since another node may have added to the files until
  // then. They are the offsets at which text and header are appended.
  int64_t textAt = SizeInBytes(jdt_);
  int64_t hdrAt = SizeInBytes(jhr_);
  if (textAt + static_cast<int64_t>(newText_.size()) > INT32_MAX || hdrAt + 76 + static_cast<int64_t>(area.size()) > INT32_MAX)
    err = kErrDiskFull;
  // Computed in 64 bits, so running out of numbers is noticed and does not wrap round.
  int64_t next = Highest() + 1;
  if (next > INT32_MAX || next < 1) err = kErrInvalidParameter;  // numbers are used up
  int32_t number = static_cast<int32_t>(std::clamp<int64_t>(next, 1, INT32_MAX));
  hdr_.Offset = static_cast<uint32_t>(textAt);
  hdr_.MsgNum = static_cast<uint32_t>(number);
  hdr_.TxtLen = static_cast<uint32_t>(newText_.size());

  std::string header(reinterpret_cast<const char*>(&hdr_), sizeof hdr_);
  header += area;
  JamIndexRecord idx;
  idx.UserCRC = to_.empty() ? kNone : JamNameCrc(to_);
  idx.HdrOffset = static_cast<uint32_t>(hdrAt);
  // With base 1 and 250 messages the new number is 251 and its index record 250.
  int32_t idxRec = static_cast<int32_t>(std::clamp<int64_t>(next - Base(), 0, INT32_MAX));

  // Text, header, index, in this order: other nodes find a message through its index record, which
  // must not point to a header or text that is not there yet. A stop before the index record
  // leaves bytes that nothing refers to, and the next message is appended after them.
  if (!err && !newText_.empty() &&
      !WriteAt(jdt_, static_cast<int32_t>(textAt), newText_.data(), static_cast<int32_t>(newText_.size())))
    err = jdt_.IOResult();
  if (!err) MsgWriteStep(MsgWriteStepId::JamText);
  if (!err && !WriteAt(jhr_, static_cast<int32_t>(hdrAt), header.data(), static_cast<int32_t>(header.size())))
    err = jhr_.IOResult();
  if (!err) MsgWriteStep(MsgWriteStepId::JamHeader);
  if (!err && !WriteAt(jdx_, idxRec, &idx, 1)) err = jdx_.IOResult();
  if (!err) {
    MsgWriteStep(MsgWriteStepId::JamIndex);
    // Changed in memory only; UnlockBase writes the counters to .jhr.
    baseHdr_.ActiveMsgs = baseHdr_.ActiveMsgs.get() + 1;
    baseHdr_.ModCounter = baseHdr_.ModCounter.get() + 1;
    // The new message becomes the current one, so RewriteHeader and DeleteMessage can work on it
    // directly.
    current_ = number;
    currentIndexRec_ = idxRec;
    hdrOffset_ = idx.HdrOffset;
    // The list function takes the number less one and adds it again when it writes the line.
    if (mailType_ == MailType::Echomail) AddToExportList("echomail.jam", number - 1);
    if (mailType_ == MailType::Netmail) AddToExportList("netmail.jam", number - 1);
  }
  // An earlier error is kept, as it tells more than the failed unlock.
  if (!UnlockBase() && !err) err = 5;
  return err;
}

void JamMessageBase::AddToExportList(const ShortString& fileName, int32_t n) {
  if (JamExportDir.empty()) return;
  tFileObj f;
  f.Assign(WithSlash(JamExportDir) + fileName);
  f.FileMode = kModeReadWriteDenyNone | fmAppend;
  if (!f.OpenOrCreate(1)) return;
  // One line for each message, the base path and the number: for n = 250 it ends in "251". A list
  // that cannot be opened does not make the post fail.
  f.WriteLn(HostPathOf(basePath_) + " " + NumToStr(n + 1));
  f.Close();
}

// ---- Changing a stored message ----

void JamMessageBase::RewriteHeader() {
  if (!LockBase()) {
    lastError_ = 5;
    return;
  }
  JamMsgHeader stored;
  // The number is compared because the offset was noted at an earlier read; if another message
  // stands there now, it must not be overwritten. Just the fixed header is written, so changed
  // names or a changed subject are not stored.
  if (ReadFixedHeader(hdrOffset_, stored) && stored.MsgNum.get() == hdr_.MsgNum.get()) {
    // A deletion by another node stands.
    if (stored.Attribute.get() & kJamDeleted) hdr_.Attribute = hdr_.Attribute.get() | kJamDeleted;
    if (!WriteAt(jhr_, static_cast<int32_t>(hdrOffset_), &hdr_, sizeof hdr_)) lastError_ = jhr_.IOResult();
  } else {
    lastError_ = kErrDiskRead;
  }
  UnlockBase();
}

void JamMessageBase::DeleteMessage() {
  if (hdr_.Attribute.get() & kJamDeleted) return;
  if (!LockBase()) {
    lastError_ = 5;
    return;
  }
  JamMsgHeader stored;
  if (ReadFixedHeader(hdrOffset_, stored) && stored.MsgNum.get() == hdr_.MsgNum.get()) {
    // When another node has deleted the message already, the counters and the index record have
    // been dealt with, and a second pass would count it twice.
    bool already = (stored.Attribute.get() & kJamDeleted) != 0;
    hdr_.Attribute = hdr_.Attribute.get() | kJamDeleted;
    if (!already) {
      if (!WriteAt(jhr_, static_cast<int32_t>(hdrOffset_), &hdr_, sizeof hdr_)) lastError_ = jhr_.IOResult();
      // Stays at 0 rather than wrapping round when the stored count is too low.
      if (baseHdr_.ActiveMsgs.get() > 0) baseHdr_.ActiveMsgs = baseHdr_.ActiveMsgs.get() - 1;
      baseHdr_.ModCounter = baseHdr_.ModCounter.get() + 1;
      // Only this message's index record: the window may be older than
      // what other nodes wrote since.
      JamIndexRecord gone;
      // Both fields are blanked, so a search by name no longer matches the record and PassOver
      // skips it without reading the header. The header and text bytes stay in their files.
      gone.UserCRC = kNone;
      gone.HdrOffset = kNone;
      int32_t rec = static_cast<int32_t>(currentIndexRec_);
      if (currentIndexRec_ >= 0 && currentIndexRec_ <= INT32_MAX && !WriteAt(jdx_, rec, &gone, 1))
        lastError_ = jdx_.IOResult();
      if (rec >= windowStart_ && rec - windowStart_ < static_cast<int32_t>(window_.size()))
        window_[static_cast<size_t>(rec - windowStart_)] = gone;
    }
  } else {
    lastError_ = kErrDiskRead;
  }
  UnlockBase();
}

// ---- Last-read pointers ----

namespace {
// The user's record of .jlr: the last matching record of the first block of
// 100 that holds one; -1 when none.
int32_t FindLastRead(tFileObj& f, uint32_t nameCrc, JamLastReadRecord& found) {
  JamLastReadRecord block[100];
  int32_t start = 0;
  f.Seek(0);
  for (;;) {
    int32_t got = f.BlkRead(block, 100);
    if (got <= 0 || f.Error) return -1;
    int32_t hit = -1;
    for (int32_t i = 0; i < got; ++i)
      if (block[i].UserCRC.get() == nameCrc) hit = i;
    if (hit >= 0) {
      found = block[hit];
      // Record number from 0: hit 5 in the second block is 100 + 5 = 105.
      return start + hit;
    }
    start += got;
    // A block that is not full was the last one.
    if (got < 100) return -1;
  }
}
}  // namespace

// The user is found by name CRC alone; the record number is not used. Without a file or a record
// the result is 0, as if nothing had been read.
int32_t JamMessageBase::GetLastRead(int32_t, uint32_t nameCrc) {
  tFileObj f;
  f.Assign(FileOf(".jlr"));
  f.FileMode = kModeReadDenyNone;
  if (!ShareOpen(f, sizeof(JamLastReadRecord))) return 0;
  JamLastReadRecord rec;
  int32_t at = FindLastRead(f, nameCrc, rec);
  f.Close();
  return at < 0 ? 0 : static_cast<int32_t>(rec.HighReadMsg.get());
}

void JamMessageBase::SetLastRead(int32_t userRecNo, int32_t number, uint32_t nameCrc) {
  tFileObj f;
  f.Assign(FileOf(".jlr"));
  f.FileMode = kModeReadWriteDenyNone;
  if (!f.OpenOrCreate(sizeof(JamLastReadRecord))) return;
  JamLastReadRecord rec;
  int32_t at = FindLastRead(f, nameCrc, rec);
  f.IOResult();
  if (at >= 0) {
    // Both pointers take the same number, even when it is lower than before. The record found
    // keeps its user CRC and ID, and is written back in its own place.
    rec.LastReadMsg = static_cast<uint32_t>(number);
    rec.HighReadMsg = static_cast<uint32_t>(number);
    WriteAt(f, at, &rec, 1);
    f.Close();
    return;
  }
  f.Close();
  // A new record goes to the end in one write, so two nodes adding their
  // users at once never overwrite each other.
  rec.UserCRC = nameCrc;
  rec.UserID = static_cast<uint32_t>(userRecNo);
  rec.LastReadMsg = static_cast<uint32_t>(number);
  rec.HighReadMsg = static_cast<uint32_t>(number);
  f.FileMode = kModeReadWriteDenyNone | fmAppend;
  if (f.OpenOrCreate(sizeof(JamLastReadRecord))) {
    f.BlkWrite(&rec, 1);
    f.Close();
  }
}

}  // namespace korvix
