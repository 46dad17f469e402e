#include "files/file_database.h"

#include <climits>
#include <cstring>

#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/memblock.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "platform/fs.h"

namespace korvix {

FdbHookTable FdbHooks;

namespace {

constexpr char kInit[] = "FdbFileObj.Init";

bool IsWrapDelim(uint8_t c) {
  switch (c) {
    case 0: case '\n': case ' ': case '!': case ')': case '*': case ',': case '.': case '?': case ']': case '_':
    case '}':
      return true;
    default:
      return false;
  }
}

// N bytes at Offset of an open file in one call (the file position is not
// used): 0 or the error; Got is what came.
uint16_t ReadAt(const tFileObj& f, int64_t offset, void* buf, int32_t n, int32_t& got) {
  got = 0;
  if (!f.IsOpen) return kErrInvalidHandle;
  size_t bytes = 0;
  const int err = FsReadAt(f.Handle, offset, buf, static_cast<size_t>(n), bytes);
  got = static_cast<int32_t>(bytes);
  return static_cast<uint16_t>(err);
}

const FilesHdrRecord& NoHeader() {
  static const FilesHdrRecord empty{};
  return empty;
}

const FilesIdxRecord& NoIndexRecord() {
  static const FilesIdxRecord empty{};
  return empty;
}

}  // namespace

void FdbFileObj::Init(uint16_t area, bool create) {
  Done();
  area_ = area;
  error_ = 0;
  // Each buffer is tried, whatever became of the one before; the first
  // failure is the error.
  auto take = [this](auto*& p, size_t size, const char* name, int32_t code) {
    if (!AllocateMem(p, size, name, kInit) && error_ == 0) error_ = code;
  };
  take(idxPage_, sizeof(FilesIdxRecord) * kFdbPageRecords, "IdxRec", kFdbNoMemIdxPage);
  take(hdrPage_, sizeof(FilesHdrRecord) * kFdbPageRecords, "HdrRec", kFdbNoMemHdrPage);
  take(hdr_, sizeof(FilesHdrRecord), "FilesHdrRecord", kFdbNoMemHdr);
  take(idx_, sizeof(FilesIdxRecord), "FilesIdxRecord", kFdbNoMemIdx);
  take(txtBuf_, static_cast<size_t>(kFdbTextSize), "TxtRec", kFdbNoMemText);
  txtFront_ = txtLength_ = textLength_ = 0;
  readPos_ = -1;
  EmptyCaches();
  OpenFiles(create);
}

void FdbFileObj::FreeBuffers() {
  ReleaseMem(idxPage_, sizeof(FilesIdxRecord) * kFdbPageRecords);
  ReleaseMem(hdrPage_, sizeof(FilesHdrRecord) * kFdbPageRecords);
  ReleaseMem(hdr_, sizeof(FilesHdrRecord));
  ReleaseMem(idx_, sizeof(FilesIdxRecord));
  ReleaseMem(txtBuf_, static_cast<size_t>(kFdbTextSize));
}

void FdbFileObj::Done() {
  FreeBuffers();
  hdrFile_.Close();
  idxFile_.Close();
  txtFile_.Close();
  nameFile_.Close();
  EmptyCaches();
  current_ = -1;
}

void FdbFileObj::MakeFileName(const ShortString& ext, uint16_t area, ShortString& path) {
  path = EnsureBackslash(RaConfig ? RaConfig->FileBasePath.get() : ShortString());
  path += UpCaseStr(ext);
  path += "\\fdb";
  path += NumToStr(area);
  path += ".";
  path += LoCaseStr(ext);
}

bool FdbFileObj::CreateFiles(uint16_t area) {
  bool ok = true;
  for (const char* ext : {"hdr", "txt", "idx"}) {
    ShortString path;
    MakeFileName(ext, area, path);
    tFileObj f;
    f.Assign(path);
    f.FileMode = kModeReadWriteDenyNone;
    f.OpenOrCreate(1);
    f.Close();
    ok = f.IOResult() == 0 && ok;
  }
  return ok;
}

void FdbFileObj::OpenFiles(bool create) {
  if (create) CreateFiles(area_);
  const uint8_t mode = writer_ ? kModeReadWriteDenyNone : kModeReadDenyNone;
  uint16_t err = 0;
  auto open = [&](tFileObj& f, const char* ext) {
    ShortString path;
    MakeFileName(ext, area_, path);
    f.Close();
    f.Assign(path);
    f.FileMode = mode;
    f.IOResult();
    f.Open(1);
    uint16_t e = f.IOResult();
    if (e != 0 && err == 0) err = e;
  };
  open(idxFile_, "idx");
  open(hdrFile_, "hdr");
  open(nameFile_, "txt");
  open(txtFile_, "txt");
  // A buffer that could not be had stays the error.
  if (error_ < kFdbNoMemIdxPage || error_ > kFdbNoMemText) error_ = err;
  EmptyCaches();
}

void FdbFileObj::CloseFiles() {
  uint16_t err = 0;
  for (tFileObj* f : {&idxFile_, &hdrFile_, &nameFile_, &txtFile_}) {
    f->Close();
    uint16_t e = f->IOResult();
    if (e != 0 && err == 0) err = e;
  }
  error_ = err;
  EmptyCaches();
}

void FdbFileObj::EmptyCaches() {
  pageFirst_ = pageLast_ = -1;
  txtStart_ = -1;
}

void FdbFileObj::SetError(int32_t code) {
  error_ = code;
  if (code > 0) EmptyCaches();
}

int32_t FdbFileObj::RecordCount() {
  int32_t bytes = hdrFile_.IsOpen ? hdrFile_.FileSize() : 0;
  hdrFile_.IOResult();
  return bytes / kFdbHdrSize;
}

const FilesHdrRecord& FdbFileObj::Header() const { return hdr_ ? *hdr_ : NoHeader(); }

const FilesIdxRecord& FdbFileObj::IndexRecord() const { return idx_ ? *idx_ : NoIndexRecord(); }

void FdbFileObj::Read(int32_t index) {
  if (!hdrPage_ || !idxPage_ || !hdr_ || !idx_) return;
  if (index < 0 || index > INT32_MAX / kFdbHdrSize - kFdbPageRecords) {
    SetError(kErrDiskRead);
    return;
  }
  if (index < pageFirst_ || index > pageLast_) {
    int32_t hdrBytes = 0, idxBytes = 0;
    const uint16_t hdrErr =
        ReadAt(hdrFile_, int64_t{index} * kFdbHdrSize, hdrPage_, kFdbHdrSize * kFdbPageRecords, hdrBytes);
    const uint16_t idxErr =
        ReadAt(idxFile_, int64_t{index} * kFdbIdxSize, idxPage_, kFdbIdxSize * kFdbPageRecords, idxBytes);
    const int32_t hdrCount = hdrBytes / kFdbHdrSize;
    // An index record not written yet (or torn) reads as zero.
    const int32_t idxCount = idxErr ? 0 : idxBytes / kFdbIdxSize;
    for (int32_t i = idxCount; i < kFdbPageRecords; ++i) ZeroRecord(idxPage_[i]);
    if (hdrErr != 0 || hdrCount == 0) {
      ZeroRecord(*hdr_);
      ZeroRecord(*idx_);
      current_ = index;
      SetError(hdrErr ? hdrErr : kErrDiskRead);
      return;
    }
    // Only what was really read is held: a short page never serves stale
    // records.
    pageFirst_ = index;
    pageLast_ = index + hdrCount - 1;
    error_ = 0;
    if (idxErr != 0) {
      *hdr_ = hdrPage_[0];
      *idx_ = idxPage_[0];
      current_ = index;
      SetError(idxErr);
      return;
    }
  }
  *hdr_ = hdrPage_[index - pageFirst_];
  *idx_ = idxPage_[index - pageFirst_];
  current_ = index;
}

void FdbFileObj::GetLongName(ShortString& s) {
  const FilesHdrRecord& h = Header();
  const int32_t offset = h.LongNameOffset.get();
  if (offset <= 0) {
    s.assign(std::string_view(reinterpret_cast<const char*>(h.FileName.chars), h.FileName.size()));
    return;
  }
  uint8_t buf[255];
  int32_t got = 0;
  if (ReadAt(nameFile_, offset, buf, sizeof buf, got) != 0) {
    s.clear();
    return;
  }
  const void* zero = std::memchr(buf, 0, static_cast<size_t>(got));
  const size_t len = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - buf) : static_cast<size_t>(got);
  s.assign(std::string_view(reinterpret_cast<const char*>(buf), len));
}

void FdbFileObj::ReadDescription(int32_t offset) {
  if (!txtBuf_) return;
  bool hit = false;
  if (offset < 0) {
    txtStart_ = -1;
    txtFront_ = txtLength_ = 0;
  } else if (FdbCacheOn && txtStart_ >= 0 && txtStart_ < offset && offset <= txtStart_ + txtLength_) {
    const int32_t d = offset - txtStart_;
    txtFront_ += d;
    txtLength_ -= d;
    txtStart_ = offset;
    // A hit only when the whole text, with its zero, is in the slice.
    const void* zero = std::memchr(Text(), 0, static_cast<size_t>(txtLength_));
    hit = zero != nullptr;
    if (hit) textLength_ = static_cast<int32_t>(static_cast<const uint8_t*>(zero) - Text());
  }
  if (offset >= 0 && !hit) {
    txtFront_ = 0;
    int32_t got = 0;
    const uint16_t err = ReadAt(txtFile_, offset, txtBuf_, kFdbTextRead, got);
    txtLength_ = err ? 0 : got;
    txtStart_ = err ? -1 : offset;
    if (err) SetError(err);
  }
  txtBuf_[txtFront_ + txtLength_] = 0;
  if (!hit) textLength_ = static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(Text())));
  readPos_ = -1;
}

std::string_view FdbFileObj::DescriptionText() const {
  if (!txtBuf_) return {};
  return std::string_view(reinterpret_cast<const char*>(Text()), static_cast<size_t>(textLength_));
}

bool FdbFileObj::DescriptionEnd() const {
  if (!txtBuf_ || readPos_ < 0 || readPos_ >= kFdbTextSize - txtFront_) return false;
  return Text()[readPos_] == 0;
}

void FdbFileObj::CopyText(uint8_t* buf) const {
  std::memset(buf, 0, static_cast<size_t>(kFdbTextSize));
  if (txtBuf_) std::memcpy(buf, Text(), static_cast<size_t>(kFdbTextSize - txtFront_));
}

void FdbFileObj::GetDescriptionLine(uint8_t width, ShortString& out) {
  out.clear();
  if (!txtBuf_) return;
  const int32_t w = width == 0 ? 255 : width;
  const uint8_t* t = Text();
  if (readPos_ < 0) readPos_ = 0;

  if (IsCommentEntry()) {
    // A comment entry is one line of the listing: its whole text at once.
    int32_t n = 0;
    while (t[n] != 0) ++n;
    out = ShortString(t, static_cast<size_t>(n > 255 ? 255 : n));
    readPos_ = n;
    return;
  }

  // The line grows one character past the width before it is cut, so it is
  // built here rather than in a short string.
  uint8_t line[256];
  int32_t len = 0;
  const int32_t start = readPos_;
  int32_t pos = start;
  int32_t next = -1;
  while (t[pos] != 0 && t[pos] != '\n') {
    const uint8_t c = t[pos++];
    if (c < 32) continue;  // CR and other control characters are dropped
    line[len++] = c;
    if (len <= w) continue;
    // Too long: wrap at the last delimiter that leaves something on the line
    // (a blank there is dropped), or cut a word longer than the width.
    int32_t at = -1;
    for (int32_t i = pos - 1; i > start; --i)
      if (IsWrapDelim(t[i])) {
        at = i;
        break;
      }
    if (at < 0) {
      --len;
      next = pos - 1;
    } else {
      for (int32_t i = at; i < pos; ++i) len -= t[i] >= 32 ? 1 : 0;
      next = t[at] == ' ' ? at + 1 : at;
    }
    break;
  }
  if (next < 0) {
    // Ended on the zero (it stays there) or on a line feed (passed; a
    // second one right after a line that held something goes too).
    next = pos;
    if (t[pos] == '\n') {
      ++next;
      if (pos > start && t[next] == '\n') ++next;
    }
  } else if (t[next] == '\n') {
    ++next;
  }
  readPos_ = next;
  out = ShortString(line, static_cast<size_t>(len));
}

}  // namespace korvix
