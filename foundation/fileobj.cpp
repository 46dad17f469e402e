#include "foundation/fileobj.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/errors.h"
#include "foundation/fatal_window.h"
#include "foundation/hooks.h"
#include "foundation/local_dos_time.h"
#include "foundation/region_lock.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"

namespace korvix {

uint8_t FileOpenRetries = 6;
bool FatalFileErrorSeen = false;

// ---- tFileObj ----

void tFileObj::Init() {
  FileName.clear();
  IsOpen = false;
  Error = 0;
  FileMode = kModeReadWriteDenyNone;
  RecSize = 1;
  Handle = -1;
  HandleCopy = -1;
  Reserved = -1;
  created_ = false;
}

void tFileObj::Done() {
  if (IsOpen) Close();
}

void tFileObj::Assign(const ShortString& name) { FileName = name; }

bool tFileObj::OpenWith(int32_t recSize, FsCreate how) {
  RecSize = recSize;
  created_ = false;
  if (IsOpen) Close();
  if (FileName.empty()) {
    Fail(kErrFileNotFound);
    return false;
  }
  FsOpenOptions opt;
  switch (FileMode & 0x03) {
    case 0: opt.access = kFsRead; break;
    case 1: opt.access = kFsWrite; break;
    case 2: opt.access = kFsReadWrite; break;
    default: Fail(12); return false;  // "Invalid file access code"
  }
  opt.create = how;
  opt.append = (FileMode & fmAppend) != 0;
  opt.ownerOnly = (FileMode & fmOwnerOnly) != 0;
  int fd = -1;
  int err = FsOpen(FileName.view(), opt, fd, &created_);
  if (err) {
    Fail(err);
    return false;
  }
  Handle = fd;
  HandleCopy = fd;
  IsOpen = true;
  return true;
}

bool tFileObj::Create(int32_t recSize) { return OpenWith(recSize, FsCreate::CreateAlways); }
bool tFileObj::Open(int32_t recSize) { return OpenWith(recSize, FsCreate::OpenExisting); }
bool tFileObj::OpenOrCreate(int32_t recSize) { return OpenWith(recSize, FsCreate::OpenAlways); }

int32_t tFileObj::BlkRead(void* buf, int32_t count) {
  if (RecSize <= 0 || count <= 0) return 0;
  if (!CheckOpen()) return 0;
  size_t want = static_cast<size_t>(count) * static_cast<size_t>(RecSize);
  size_t got = 0;
  int err = FsRead(Handle, buf, want, got);
  if (err) Fail(err);
  return static_cast<int32_t>(got / static_cast<size_t>(RecSize));
}

int32_t tFileObj::BlkWrite(const void* buf, int32_t count) {
  if (RecSize <= 0 || count <= 0) return 0;
  if (!CheckOpen()) return 0;
  size_t want = static_cast<size_t>(count) * static_cast<size_t>(RecSize);
  size_t put = 0;
  int err = FsWrite(Handle, buf, want, put);
  if (err) Fail(err);
  return static_cast<int32_t>(put / static_cast<size_t>(RecSize));
}

void tFileObj::Seek(int32_t recNo) {
  if (!CheckOpen()) return;
  int64_t rec = RecSize > 0 ? RecSize : 0;
  int64_t pos = 0;
  int err = FsSeek(Handle, static_cast<int64_t>(recNo) * rec, 0, pos);
  if (err) Fail(err);
}

int32_t tFileObj::FilePos() {
  if (RecSize <= 0) return 0;
  if (!CheckOpen()) return 0;
  int64_t pos = 0;
  int err = FsSeek(Handle, 0, 1, pos);
  if (err) {
    Fail(err);
    return 0;
  }
  return static_cast<int32_t>(pos / RecSize);
}

int32_t tFileObj::FileSize() {
  if (RecSize <= 0) return 0;
  if (!CheckOpen()) return 0;
  int64_t size = 0;
  int err = FsSize(Handle, size);
  if (err) {
    Fail(err);
    return 0;
  }
  return static_cast<int32_t>(size / RecSize);
}

bool tFileObj::Eof() { return FilePos() >= FileSize(); }

bool tFileObj::Erase() {
  if (IsOpen) Close();
  int err = FsUnlink(FileName.view());
  Error = 0;
  return err == 0;
}

void tFileObj::WriteLn(const ShortString& s) {
  if (!CheckOpen()) return;
  // The text is cut so that it and its line end fit one short string; the
  // line end itself is never lost.
  char buf[ShortString::kCapacity];
  size_t n = s.size() > ShortString::kCapacity - 2 ? ShortString::kCapacity - 2 : s.size();
  std::memcpy(buf, s.data(), n);
  buf[n++] = '\r';
  buf[n++] = '\n';
  int64_t pos = 0;
  int err = 0;
  if (!(FileMode & fmAppend)) err = FsSeek(Handle, 0, 2, pos);
  size_t put = 0;
  if (!err) err = FsWrite(Handle, buf, n, put);
  if (err) Fail(err);
}

void tFileObj::WriteStr(const ShortString& s) {
  if (!CheckOpen()) return;
  size_t put = 0;
  int err = FsWrite(Handle, s.data(), s.size(), put);
  if (err) Fail(err);
}

void tFileObj::ReadLn(ShortString& s, int maxLen) {
  s.clear();
  if (!CheckOpen()) return;
  if (maxLen <= 0) return;
  if (maxLen > static_cast<int>(ShortString::kCapacity)) maxLen = ShortString::kCapacity;
  int64_t start = 0;
  int err = FsSeek(Handle, 0, 1, start);
  if (err) {
    Fail(err);
    return;
  }
  uint8_t buf[ShortString::kCapacity];
  size_t got = 0;
  err = FsRead(Handle, buf, static_cast<size_t>(maxLen), got);
  if (err) {
    Fail(err);
    return;
  }
  const void* lf = std::memchr(buf, '\n', got);
  const void* end = lf ? lf : std::memchr(buf, '\r', got);
  if (!end) {
    s = ShortString(buf, got);
    return;
  }
  size_t len = static_cast<size_t>(static_cast<const uint8_t*>(end) - buf) + 1;
  int64_t pos = 0;
  err = FsSeek(Handle, start + static_cast<int64_t>(len), 0, pos);
  if (err) Fail(err);
  s = ShortString(buf, len);
  if (s.back() == '\r') s.pop_back();
  if (s.back() == '\n') s.pop_back();
  if (s.back() == '\r') s.pop_back();
}

bool tFileObj::Close() {
  int err = 0;
  if (IsOpen) err = FsClose(Handle);
  Handle = -1;
  HandleCopy = -1;
  IsOpen = false;
  if (err) Fail(err);
  return err == 0;
}

uint16_t tFileObj::IOResult() {
  uint16_t r = Error;
  Error = 0;
  return r;
}

void tFileObj::Flush() {
  if (!IsOpen) return;
  int err = FsSync(Handle);
  if (err) Fail(err);
}

void tFileObj::SetFileDate(uint32_t packed) {
  if (!CheckOpen()) return;
  int err = FsSetModTime(Handle, UnpackLocalTime(packed));
  if (err) Fail(err);
}

uint32_t tFileObj::GetFileDate() {
  if (!CheckOpen()) return 0;
  LocalTime t;
  int err = FsGetModTime(Handle, t);
  if (err) {
    Fail(err);
    return 0;
  }
  return PackLocalTime(t);
}

bool tFileObj::Rename(const ShortString& newName) {
  int err = FsRename(FileName.view(), newName.view(), false);
  FileName = newName;
  if (err) Fail(err);
  return err == 0;
}

// ---- The retrying wrapper ----

namespace {

int Tries() { return static_cast<int>(FileOpenRetries) + 1; }

void PauseBeforeRetry() { PauseBeforeShareRetry(); }

// Only another node's hold on a file passes: a missing file or directory,
// a refused permission, a full disk or the end of a file stay as they are,
// so the first answer is final.  (A lock or a busy file comes from the
// platform as 32 or 33, whatever the system call reported.)
bool WorthRetrying(uint16_t result) { return result == kErrSharingViolation || result == kErrLockViolation; }

}  // namespace

uint16_t OpenFileObj(tFileObj*& F, const ShortString& name, uint16_t recSize, uint8_t mode, bool createIfMissing,
                     bool fatalOnError) {
  ShortString trimmed = name;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.Delete(1, 1);
  if (trimmed.empty()) {
    F = nullptr;
    return kErrFileNotFound;
  }
  F = new tFileObj;
  F->Assign(name);
  uint16_t result = 0;
  for (int i = 0; i < Tries(); ++i) {
    if (i > 0) PauseBeforeRetry();
    F->IOResult();
    F->FileMode = mode;
    if (createIfMissing) F->OpenOrCreate(recSize);
    else F->Open(recSize);
    result = F->IOResult();
    if (!WorthRetrying(result)) break;
  }
  if (fatalOnError && result != 0) FatalFileError("Unable to open file.", name, result);
  return result;
}

uint16_t ReadFileObj(tFileObj* F, void* buf, uint16_t count) {
  if (!F) return kErrInvalidHandle;
  int64_t start = -1;
  if (F->IsOpen) FsSeek(F->Handle, 0, 1, start);
  uint16_t result = 0;
  for (int i = 0; i < Tries(); ++i) {
    if (i > 0) {
      PauseBeforeRetry();
      int64_t pos = 0;
      if (start >= 0) FsSeek(F->Handle, start, 0, pos);  // a retry reads the same records again
    }
    F->IOResult();
    int32_t n = F->BlkRead(buf, count);
    if (n == 0 && count > 0) F->SetError(kErrDiskRead);
    result = F->IOResult();
    if (!WorthRetrying(result)) break;
  }
  return result;
}

uint16_t WriteFileObj(tFileObj* F, const void* buf, uint16_t count) {
  if (!F) return kErrInvalidHandle;
  int64_t start = -1;
  if (F->IsOpen && !(F->FileMode & fmAppend)) FsSeek(F->Handle, 0, 1, start);
  uint16_t result = 0;
  for (int i = 0; i < Tries(); ++i) {
    if (i > 0) {
      PauseBeforeRetry();
      int64_t pos = 0;
      if (start >= 0) FsSeek(F->Handle, start, 0, pos);  // never a doubled or shifted record
    }
    F->IOResult();
    int32_t n = F->BlkWrite(buf, count);
    if (n < count && F->Error == 0) F->SetError(kErrDiskWrite);
    result = F->IOResult();
    if (!WorthRetrying(result)) break;
  }
  if (result != 0) {
    ShortString line("Unable to write file \"");
    line += F->FileName;
    line += "\"";
    line += HostPathNote(F->FileName);
    line += ": ";
    line += ErrorText(static_cast<int16_t>(result));
    WriteSysLog('!', line);
  }
  return result;
}

void SeekFileObj(tFileObj* F, int32_t recNo) {
  if (!F) return;
  for (int i = 0; i < Tries(); ++i) {
    if (i > 0) PauseBeforeRetry();
    F->IOResult();
    F->Seek(recNo);
    if (!WorthRetrying(F->IOResult())) break;
  }
}

void CloseFileObj(tFileObj*& F) {
  if (!F) return;
  if (!F->FileName.empty()) {
    F->IOResult();
    F->Close();  // once: Linux frees the descriptor even when close fails
    uint16_t result = F->IOResult();
    if (result != 0) FatalFileError("Unable to close", F->FileName, result);
  }
  delete F;
  F = nullptr;
}

void FatalFileError(const ShortString& msg, const ShortString& fileName, uint16_t code) {
  // The name as the system holds it, and where that is on this machine.
  const ShortString host = HostPathNote(fileName);
  ShortString first = msg;
  first += " \"";
  first += fileName;
  first += "\"";
  first += host;
  ShortString errText = ErrorText(static_cast<int16_t>(code));
  WriteSysLog('!', first);
  WriteSysLog('!', ShortString("Last error: ") + errText);
  WriteSysLog('!', ShortString("Terminated ") + ProductName);

  if (FatalScreen.WriteBlankLine) FatalScreen.WriteBlankLine();
  if (FatalScreen.ClearTopRows && FatalScreen.RunsAsNode && FatalScreen.RunsAsNode()) FatalScreen.ClearTopRows(7, 3);
  if (FatalScreen.WriteLocalLine) {
    ShortString line("\xFE Error #");
    line += NumToStr(code);
    line += " occured while accessing ";
    line += fileName;
    line += host;
    FatalScreen.WriteLocalLine(line);
    FatalScreen.WriteLocalLine(ShortString("\xFE ") + msg);
  }
  ShowFatalErrorWindow(first, errText);

  FatalFileErrorSeen = true;
  SessionEnded = true;
  if (Hooks.TerminateApplication) Hooks.TerminateApplication();
}

uint16_t LockBytes(int handle, uint32_t offset, uint32_t length) {
  if (length == 0) return kErrInvalidParameter;  // a zero length would lock to the end of the file
  return static_cast<uint16_t>(FsLockRange(handle, offset, length, false));
}

uint16_t UnlockBytes(int handle, uint32_t offset, uint32_t length) {
  if (length == 0) return kErrInvalidParameter;
  return static_cast<uint16_t>(FsUnlockRange(handle, offset, length));
}

uint16_t LockBytesWait(int handle, uint32_t offset, uint32_t length) {
  if (length == 0) return kErrInvalidParameter;
  return static_cast<uint16_t>(FsLockRange(handle, offset, length, true));
}

}  // namespace korvix
