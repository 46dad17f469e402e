/*
 * Carries what the file transfer protocols share: the send and receive loops, the list of files,
 * buffered file access, status display and port I/O. A derived protocol supplies the steps, and
 * Transmit or Receive runs them until one returns kStepDone. Sending goes through OpenInputFile,
 * ReadInputBlock and CloseInputFile. Receiving goes through OpenOutputFile, WriteOutputBlock and
 * CloseOutputFile, then CommitReceivedFile to keep the file or EraseCreatedFile to drop it. Both
 * directions share one descriptor and one buffer window (bufStart_, bufEnd_, lastOfs_), so an
 * object has one file open at a time, and FileOfs says where the next block belongs.
 */
#include "files/protocols/abstract_protocol.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "comms/comobject.h"
#include "foundation/errors.h"
#include "foundation/local_dos_time.h"
#include "foundation/strings.h"
#include "platform/fs.h"
#include "platform/local_time.h"

namespace korvix {

uint16_t DefaultProtocolOptions = 0;

namespace {

// Indexed by the kind number, so the order must stay, and a new name also needs the bound in
// ProtocolKindName raised.
const char* const kKindNames[] = {"Xmodem", "XmodemCRC", "Xmodem1K", "Xmodem1KG", "Ymodem",
                                  "YmodemG", "Zmodem",    "Kermit",   "Ascii",     "BPlus"};

constexpr uint16_t kPort = status::kPortOffset;

// Where the name part of a path starts: after the last "\\", ":" or "/"
// (a path may be in its DOS form or a host path).
int NameStart(const ShortString& path) {
  int cut = 0;
  for (size_t i = 0; i < path.size(); ++i)
    if (path[i] == '\\' || path[i] == ':' || path[i] == '/') cut = static_cast<int>(i + 1);
  return cut;
}

// NameStart counts the characters before the name, while Copy counts from 1. For "C:\UP\A.ZIP" it
// gives 6, so the name starts at 7.
ShortString NamePartOf(const ShortString& path) { return path.Copy(NameStart(path) + 1, 255); }

// Keeps the closing separator, so a name can be appended directly. A bare name gives an empty
// text.
ShortString DirPartWithBackslash(const ShortString& path) { return path.Copy(1, NameStart(path)); }

}  // namespace

const char* ProtocolKindName(uint8_t kind) { return kind < 10 ? kKindNames[kind] : ""; }

AbstractProtocol::AbstractProtocol(PortObject* port, uint16_t options) : ProtocolOptions(options), APort(port) {
  AsyncStatus = 0;
  // A failed allocation is reported through the port instead of thrown; the object then exists
  // without a buffer and its speed is not worked out here.
  fileBuf_.reset(new (std::nothrow) uint8_t[kFileBufferSize]);
  if (!fileBuf_) {
    if (APort) APort->ReportStatus(status::kNoMemory);
    return;
  }
  int32_t baud = 0;
  char parity = 'N';
  uint8_t dataBits = 8, stopBits = 1;
  if (APort) APort->GetLine(baud, parity, dataBits, stopBits, false);
  // A rate given as 11520 is taken as 115200, which makes ActCPS 11520.
  if (baud == 11520) baud = 115200;
  // Ten bits are counted for each character. The cap keeps high rates within the 16-bit field.
  ActCPS = static_cast<uint16_t>(std::min<int32_t>(baud / 10, 65535));
}

// Only closes the descriptor: bytes still in the buffer are not written, and a created file is
// neither committed nor erased here.
AbstractProtocol::~AbstractProtocol() {
  if (fileFd_ >= 0) FsClose(fileFd_);
  fileFd_ = -1;
}

// ---- Abstract slots ----

void AbstractProtocol::PrepareTransmit() { AbstractError(); }
// The slots with a result have no return statement, so AbstractError must not come back. A derived
// protocol overrides each slot it can reach.
int AbstractProtocol::TransmitStep() { AbstractError(); }
void AbstractProtocol::PrepareReceive() { AbstractError(); }
int AbstractProtocol::ReceiveStep() { AbstractError(); }
void AbstractProtocol::UpdateBlockCheck(uint8_t) { AbstractError(); }
void AbstractProtocol::SendBlockCheck() { AbstractError(); }
bool AbstractProtocol::BlockCheckOk() { AbstractError(); }
void AbstractProtocol::CancelTransfer() { AbstractError(); }
uint8_t AbstractProtocol::FirstBlockNumber() { AbstractError(); }
uint8_t AbstractProtocol::HandshakeChar() { AbstractError(); }
bool AbstractProtocol::ProcessHandshake() { AbstractError(); }
bool AbstractProtocol::ProcessBlockReply() { AbstractError(); }
void AbstractProtocol::TransmitBlock(const uint8_t*) { AbstractError(); }
void AbstractProtocol::SendEndOfFile(bool) { AbstractError(); }
void AbstractProtocol::SendReply(uint8_t) { AbstractError(); }
void AbstractProtocol::CheckReceivedBlock(uint8_t*, uint16_t&, uint8_t&) { AbstractError(); }

// ---- The loops ----

void AbstractProtocol::Transmit() {
  PrepareTransmit();
  // A failed preparation leaves its code in AsyncStatus, and no step is run.
  if (AsyncStatus != 0) return;
  int result;
  do {
    result = TransmitStep();
    // Only the queue beyond one subpacket is waited for: the channel keeps
    // something to send while the next one is made.
    DrainTo(static_cast<uint16_t>(BlockLen + BlockLen / 4 + 32), 5);
    // An idle hook takes the place of the short wait on the channel, so a hook that returns at
    // once makes this loop spin.
    if (result == kStepWaiting) {
      if (idleHook_) idleHook_(*this);
      else WaitForChannel();
    }
  } while (result != kStepDone);
}

void AbstractProtocol::Receive() {
  PrepareReceive();
  if (AsyncStatus != 0) return;
  int result;
  do {
    result = ReceiveStep();
    // The limit is the one used for sending: with a BlockLen of 1024 it is 1024 + 256 + 32 = 1312
    // queued bytes, waited for during 5 ticks at most.
    DrainTo(static_cast<uint16_t>(BlockLen + BlockLen / 4 + 32), 5);
    if (result == kStepWaiting) {
      if (idleHook_) idleHook_(*this);
      else WaitForChannel();
    }
  } while (result != kStepDone);
}

// Scales the line speed by the share of a block that is data. TurnDelay, in milliseconds, is
// turned into the characters the line could have carried meanwhile. With 960 cps, no delay,
// BlockLen 1024 and Overhead 20, the divisor is 1044, the share 98 percent and the effective speed
// 940, so 94000 bytes take 100 seconds. An unknown speed gives 0.
int32_t AbstractProtocol::EstimateTransferTime(int32_t bytes) {
  if (bytes <= 0) return 0;
  int32_t cps = ActCPS;
  int32_t divisor = static_cast<int32_t>(TurnDelay) * cps / 1000 + BlockLen + Overhead;
  if (divisor <= 0) return 0;
  int32_t effective = static_cast<int32_t>(BlockLen) * 100 / divisor * cps / 100;
  return effective > 0 ? bytes / effective : 0;
}

bool AbstractProtocol::NextFile(ShortString& pathname) {
  if (nextFileHook_) return nextFileHook_(*this, pathname);
  return DefaultNextFile(pathname);
}

// The first call starts the search and later calls continue it in search_, so findFirst_ must be
// set again before another mask is used.
bool AbstractProtocol::DefaultNextFile(ShortString& pathname) {
  if (searchMask_.empty()) {
    APort->ReportStatus(pstat::kNoSearchMask);
    return false;
  }
  if (findFirst_) {
    findFirst_ = false;
    DosFindFirst(searchMask_, faReadOnly | faHidden | faSysFile | faArchive, search_);
    if (DosError == kErrPathNotFound) {
      APort->ReportStatus(pstat::kDirNotFound);
      return false;
    }
    // No match on the first search is reported as an error. Running out of matches later is the
    // normal end of the batch and only returns false.
    if (DosError != 0) {
      APort->ReportStatus(pstat::kNoMatchingFiles);
      return false;
    }
  } else {
    DosFindNext(search_);
    if (DosError != 0) return false;
  }
  // The search result holds a name only, so the directory of the mask is put back in front.
  pathname = DirPartWithBackslash(searchMask_) + search_.Name;
  return true;
}

// ---- Status ----

void AbstractProtocol::ShowStatus(bool starting, bool ending) {
  if (!statusHook_) return;
  uint16_t keep = AsyncStatus;
  // The hook sees "no data" as no error. The real status is put back afterwards, which also undoes
  // any change the hook made to it.
  if (AsyncStatus == pstat::kNoData) AsyncStatus = 0;
  statusHook_(*this, starting, ending);
  AsyncStatus = keep;
}

// InProgress is raised after the hook has run, so only the outermost call passes starting as true.
void AbstractProtocol::ShowFirstStatus() {
  ShowStatus(InProgress == 0, false);
  ++InProgress;
}

// The mirror of ShowFirstStatus: ending is true only when the count goes from 1 to 0. A call
// without a matching first one leaves the count at 0.
void AbstractProtocol::ShowLastStatus() {
  bool ending = InProgress == 1;
  if (InProgress > 0) --InProgress;
  ShowStatus(false, ending);
}

void AbstractProtocol::TickStatus(uint16_t interval) {
  if (ForceStatus || IsTimerExpired(StatusTimer)) {
    ElapsedTics = ElapsedNow();
    ShowStatus(false, false);
    StartTimer(StatusTimer, interval);
    ForceStatus = false;
  }
}

void AbstractProtocol::LogFile(uint8_t kind) {
  if (logHook_) logHook_(*this, kind);
}

bool AbstractProtocol::AcceptFile() { return acceptFileHook_ ? acceptFileHook_(*this) : true; }

void AbstractProtocol::ResetCounters() {
  BytesRemaining = 0;
  BytesTransferred = 0;
  BlockErrors = 0;
  TotalErrors = 0;
  ElapsedTics = 0;
  FileOfs = 0;
  InitFilePos = 0;
  // Started with 0 because it serves as a starting mark for ElapsedNow, not as a deadline.
  StartTimer(ElapsedTimer, 0);
}

int32_t AbstractProtocol::ElapsedNow() const { return static_cast<int32_t>(TimerElapsed(ElapsedTimer)); }

// Cancelling changes the status itself, so the one from before is put back and the caller still
// sees what led to the cancel. After a user abort it is left as the calls here set it.
void AbstractProtocol::Cancel() {
  uint16_t before = AsyncStatus;
  CancelTransfer();
  APort->ReportStatus(pstat::kCancelRequested);
  ShowLastStatus();
  if (before != status::kUserAbort) AsyncStatus = before;
}

bool AbstractProtocol::CheckUserAbort() {
  if (!APort->UserAbort()) return false;
  // Must be set before Cancel, which looks at it to decide whether to restore the earlier status.
  AsyncStatus = status::kUserAbort;
  Cancel();
  return true;
}

// ---- Setters and getters ----

void AbstractProtocol::SetHandshake(uint16_t wait, uint16_t retries) {
  // Zero leaves the present value as it is.
  if (wait) HandshakeWait = wait;
  if (retries) HandshakeRetry = retries;
}

void AbstractProtocol::SetDestDirectory(const ShortString& dir) { DestDir = UpCaseStr(dir); }

void AbstractProtocol::SetPathname(const ShortString& name) {
  bool hasDir = name.Pos('\\') || name.Pos(':') || name.Pos('/');
  // The directory is joined on at this moment, so DestDir must be set before the name. A name that
  // brings its own directory or drive is used as given.
  Pathname = (!hasDir && !DestDir.empty()) ? EnsureBackslash(DestDir) + name : name;
}

ShortString AbstractProtocol::GetFileName() const { return NamePartOf(Pathname); }

int32_t AbstractProtocol::GetBytesRemaining() {
  int32_t r = SrcFileLen - GetBytesTransferred();
  return r < 0 ? 0 : r;
}

// BytesTransferred runs ahead of the line by what is still queued, so the queue is taken off
// without its block overhead. With 10000 counted, 2088 queued, BlockLen 1024 and Overhead 20, two
// blocks are queued: 10000 + 40 - 2088 = 7952. Less than one queued block is ignored.
int32_t AbstractProtocol::GetBytesTransferred() {
  uint16_t used = QueuedOutput();
  if (BlockLen == 0 || used < BlockLen) return BytesTransferred;
  int32_t r = BytesTransferred + static_cast<int32_t>(used / BlockLen) * Overhead - used;
  return r < 0 ? 0 : r;
}

// ---- The file list ----

bool AbstractProtocol::AllocFileList(uint32_t size) {
  try {
    fileList_.assign(size, '\0');
  } catch (const std::bad_alloc&) {
    fileList_.clear();
    APort->ReportStatus(status::kNoMemory);
    return false;
  }
  fileListPos_ = 0;
  fileListEnd_ = 0;
  return true;
}

void AbstractProtocol::FreeFileList() {
  std::string().swap(fileList_);
  fileListPos_ = fileListEnd_ = 0;
}

void AbstractProtocol::AddFileToList(const ShortString& name) {
  size_t end = fileList_.find('\0');
  if (end == std::string::npos) {
    APort->ReportStatus(pstat::kNoEndOfList);
    return;
  }
  // The separator counts for every name but the first. In a list of 10 bytes holding "A.ZIP",
  // "B.C" needs 4 and ends at 9, leaving the last zero; "B.CD" would reach 10 and is refused.
  size_t need = name.size() + (end > 0 ? 1 : 0);
  // The zero byte that ends the list must stay.
  if (end + need >= fileList_.size()) {
    APort->ReportStatus(pstat::kListFull);
    return;
  }
  if (end > 0) fileList_[end++] = ';';
  std::memcpy(fileList_.data() + end, name.data(), name.size());
  fileListEnd_ = end + name.size();
}

bool AbstractProtocol::NextFileFromList(ShortString& name) {
  name.clear();
  size_t end = fileList_.find('\0');
  if (end == std::string::npos) {
    APort->ReportStatus(pstat::kNoEndOfList);
    return false;
  }
  if (fileListPos_ >= end) return false;
  size_t stop = fileList_.find(';', fileListPos_);
  // The last name has no ";" after it and runs to the end mark.
  if (stop == std::string::npos || stop > end) stop = end;
  if (stop - fileListPos_ > 255) {
    APort->ReportStatus(pstat::kNoEndOfList);
    return false;
  }
  name = std::string_view(fileList_.data() + fileListPos_, stop - fileListPos_);
  // Steps over the ";" too. After the last name this lies one past the end, which is just where a
  // name added later will begin.
  fileListPos_ = stop + 1;
  return true;
}

// ---- Sending a file ----

void AbstractProtocol::OpenInputFile() {
  // A file already open is kept as it is, even if Pathname has changed since.
  if (fileOpen_) return;
  if (Pathname.empty()) {
    APort->ReportStatus(pstat::kFileNotFound);
    return;
  }
  FsOpenOptions opt;
  opt.access = kFsRead;
  opt.create = FsCreate::OpenExisting;
  int fd = -1;
  int err = FsOpen(Pathname.view(), opt, fd);
  if (err) {
    APort->ReportStatus(static_cast<uint16_t>(err));
    return;
  }
  int64_t size = 0;
  FsSize(fd, size);
  // Sizes beyond the 32-bit counters cannot be sent.
  if (size > 0x7FFFFFFF) {
    FsClose(fd);
    APort->ReportStatus(pstat::kBadFileSize);
    return;
  }
  fileFd_ = fd;
  SrcFileLen = static_cast<int32_t>(size);
  BytesRemaining = SrcFileLen;
  ShowStatus(false, false);
  LocalTime mtime;
  // A date of 0 stands for unknown, and PutFileHeader then leaves the date out.
  SrcFileDate = FsGetModTime(fd, mtime) == 0 ? PackLocalTime(mtime) : 0;
  // An empty window makes the first ReadInputBlock fill the buffer.
  bufStart_ = bufEnd_ = lastOfs_ = endOfData_ = 0;
  eofInBuf_ = false;
  fileOpen_ = true;
}

// Count is the size wanted on entry and the bytes of real data on return. True means no further
// block follows: either the data ended or an error was reported, and then count is 0.
bool AbstractProtocol::ReadInputBlock(uint8_t* block, uint16_t& count) {
  if (!fileOpen_) {
    APort->ReportStatus(pstat::kFileNotOpen);
    count = 0;
    return true;
  }
  if (count > kFileBufferSize) count = kFileBufferSize;
  uint8_t* buf = fileBuf_.get();
  // A position outside the window, or before the previous read (the
  // receiver asked for an earlier position), starts the window again.
  if (FileOfs > bufEnd_ || FileOfs < lastOfs_ || FileOfs < bufStart_) {
    bufStart_ = bufEnd_ = FileOfs;
    eofInBuf_ = false;
  }
  if (FileOfs + count > bufEnd_ && !eofInBuf_) {
    // The unread tail moves to the front of the buffer and the rest is filled from the file
    // position right after it, bufEnd_, so a block that crosses the old window's end comes out
    // whole.
    int32_t keep = bufEnd_ - FileOfs;
    if (keep > 0) std::memmove(buf, buf + (FileOfs - bufStart_), static_cast<size_t>(keep));
    bufStart_ = FileOfs;
    size_t want = kFileBufferSize - static_cast<size_t>(keep);
    size_t got = 0;
    int64_t pos = 0;
    int err = FsSeek(fileFd_, bufEnd_, 0, pos);
    if (!err) err = FsRead(fileFd_, buf + keep, want, got);
    if (err) {
      APort->ReportStatus(static_cast<uint16_t>(err));
      count = 0;
      return true;
    }
    bufEnd_ += static_cast<int32_t>(got);
    if (got < want) {
      // The remainder is filled with byte 26, since the copy below takes the full size asked for
      // even in the last block.
      std::memset(buf + keep + got, 26, want - got);
      eofInBuf_ = true;
      endOfData_ = bufEnd_;
    }
  }
  std::memcpy(block, buf + (FileOfs - bufStart_), count);
  lastOfs_ = FileOfs;
  // With 1500 bytes and blocks of 1024, the second block reaches 2048, so count becomes 476 and
  // the result is true. When the data ends exactly with a full window, the end is only found by
  // the next call, which gives count 0.
  if (eofInBuf_ && FileOfs + count >= endOfData_) {
    count = static_cast<uint16_t>(std::max<int32_t>(0, endOfData_ - FileOfs));
    return true;
  }
  return false;
}

void AbstractProtocol::CloseInputFile() {
  if (!fileOpen_) return;
  FsClose(fileFd_);
  fileFd_ = -1;
  fileOpen_ = false;
}

// ---- Receiving a file ----

bool AbstractProtocol::SafeReceivedName(const ShortString& raw, ShortString& name) {
  ShortString n = raw;
  int cut = 0;
  for (size_t i = 0; i < n.size(); ++i)
    if (n[i] == '/' || n[i] == '\\') cut = static_cast<int>(i + 1);
  n = n.Copy(cut + 1, 255);
  if (n.size() > kMaxReceivedName) n.resize(kMaxReceivedName);
  name = n;
  return IsSafeOutsideName(n);
}

// Remembers the name and whether it was refused.
bool AbstractProtocol::TakeOfferedName(const ShortString& raw, ShortString& name) {
  const bool safe = SafeReceivedName(raw, name);
  offeredName_ = name;
  offeredNameRefused_ = !safe;
  return safe;
}

// Size and date are optional and are written only when the file is found. Any failure of the
// lookup counts as not there.
bool AbstractProtocol::FileThere(const ShortString& path, int64_t* size, uint32_t* unixDate) {
  FsFileInfo info;
  if (FsStat(path.view(), info) != 0) return false;
  if (size) *size = info.size;
  if (unixDate) *unixDate = static_cast<uint32_t>(EpochSecondsFromLocalTime(info.mtime));
  return true;
}

void AbstractProtocol::OpenOutputFile() {
  FsFileInfo info;
  int err = FsStat(Pathname.view(), info);
  // A file held in the staging has its name taken as well (one batch that
  // sends a name twice).
  if (err != 0 && holdInStaging_ && !stagingDir_.empty() &&
      FileThere(EnsureBackslash(stagingDir_) + NamePartOf(Pathname)))
    err = 0;
  if (err == 0) {
    if (WriteFail != 1) {
      APort->ReportStatus(kPort + pstat::kFileExists);
      return;
    }
    // Received under the name with "$" as its first character, when that
    // name is free; nothing is ever written over.
    ShortString dir = DirPartWithBackslash(Pathname);
    ShortString name = NamePartOf(Pathname);
    // The "$" replaces the first character rather than being added: "REPORT.TXT" becomes
    // "$EPORT.TXT", so the length stays the same.
    if (!name.empty()) name[0] = '$';
    if (FsStat((dir + name).view(), info) == 0) {
      APort->ReportStatus(kPort + pstat::kFileExists);
      return;
    }
    Pathname = dir + name;
    APort->ReportStatus(kPort + pstat::kFileRenamed);
  } else if (err != kErrFileNotFound && err != kErrPathNotFound) {
    APort->ReportStatus(static_cast<uint16_t>(err));
    return;
  }
  ShowStatus(false, false);
  // The rename report above is a notice, not a failure, so nothing of it may stay in the status
  // when the file is created.
  AsyncStatus = 0;
  CreateReceivedFile();
}

bool AbstractProtocol::CreateReceivedFile() {
  // workPath_ is where the bytes go and Pathname the name the file is to have in the end. Without
  // a staging directory they are the same.
  workPath_ = stagingDir_.empty() ? Pathname : EnsureBackslash(stagingDir_) + NamePartOf(Pathname);
  FsOpenOptions opt;
  opt.access = kFsReadWrite;
  opt.create = FsCreate::CreateNew;
  int fd = -1;
  int err = FsOpen(workPath_.view(), opt, fd);
  if (err) {
    APort->ReportStatus(static_cast<uint16_t>(err));
    return false;
  }
  fileFd_ = fd;
  // Marks the file as made here, which is what permits EraseCreatedFile to delete it.
  createdFile_ = true;
  fileOpen_ = true;
  bufStart_ = 0;
  lastOfs_ = 0;
  bufEnd_ = kFileBufferSize;
  return true;
}

// Writes the bytes from bufStart_ to lastOfs_ but does not move the window; the caller sets
// bufStart_ after a success. False means failure, the reverse of WriteOutputBlock.
bool AbstractProtocol::WriteBufferOut() {
  int32_t n = lastOfs_ - bufStart_;
  if (n <= 0) return true;
  if (freeSpaceFloor_ > 0) {
    ShortString dir = DirPartWithBackslash(workPath_);
    int64_t free = GetDiskFreeOf(dir.empty() ? ShortString(".") : dir);
    // With a floor of 1000000, 1003000 bytes free and 4096 to write, 1004096 would be needed and
    // the write is refused. A negative free value skips the test.
    if (free >= 0 && static_cast<uint64_t>(free) < freeSpaceFloor_ + static_cast<uint64_t>(n)) {
      APort->ReportStatus(pstat::kDiskFull);
      return false;
    }
  }
  bool rts = (ProtocolOptions & popt::kRtsAroundWrites) != 0;
  if (rts) APort->SetRts(false);
  int64_t pos = 0;
  size_t put = 0;
  // Seeks each time, because a sender that went back can move the window to an earlier place in
  // the file.
  int err = FsSeek(fileFd_, bufStart_, 0, pos);
  if (!err) err = FsWrite(fileFd_, fileBuf_.get(), static_cast<size_t>(n), put);
  // Raised again before the errors are looked at, so that no return leaves it low.
  if (rts) APort->SetRts(true);
  // A short write without an error code is treated as a full disk.
  if (err == kErrDiskFull || (!err && put < static_cast<size_t>(n))) {
    APort->ReportStatus(pstat::kDiskFull);
    return false;
  }
  if (err) {
    APort->ReportStatus(static_cast<uint16_t>(err));
    return false;
  }
  return true;
}

// True means the block could not be taken and the error has been reported.
bool AbstractProtocol::WriteOutputBlock(const uint8_t* block, uint16_t count) {
  if (!fileOpen_) {
    APort->ReportStatus(pstat::kFileNotOpen);
    return true;
  }
  if (FileOfs < lastOfs_) {
    // The sender went back: what lies before the new position is kept, the
    // rest is written again.
    if (FileOfs >= bufStart_) {
      lastOfs_ = FileOfs;
    } else {
      // The new position lies before the window, so the buffered bytes are dropped and the window
      // starts empty there; the sender delivers them again.
      bufStart_ = lastOfs_ = FileOfs;
    }
  }
  // A block that would not fit first sends the buffer to disk, then starts a new window at its own
  // position. Count must not exceed kFileBufferSize, as the block is then copied without another
  // test.
  if (FileOfs - bufStart_ + count > kFileBufferSize) {
    if (!WriteBufferOut()) return true;
    bufStart_ = lastOfs_ = FileOfs;
  }
  std::memcpy(fileBuf_.get() + (FileOfs - bufStart_), block, count);
  lastOfs_ = FileOfs + count;
  return false;
}

void AbstractProtocol::CloseOutputFile() {
  if (!fileOpen_) return;
  // The last bytes are still in the buffer at this point. The file is closed even when writing
  // them fails.
  if (WriteBufferOut()) {
    bufStart_ = lastOfs_;
  }
  int64_t size = 0;
  // The length is taken from the file itself, so it is what really arrived rather than what the
  // sender announced.
  if (FsSize(fileFd_, size) == 0) SrcFileLen = static_cast<int32_t>(std::min<int64_t>(size, 0x7FFFFFFF));
  FsClose(fileFd_);
  fileFd_ = -1;
  fileOpen_ = false;
}

// Moves a finished file from the staging to its final name; it is meant to follow CloseOutputFile.
// On failure createdFile_ stays set, so EraseCreatedFile can still remove the file.
bool AbstractProtocol::CommitReceivedFile() {
  if (!createdFile_) return true;
  if (workPath_ == Pathname) {
    createdFile_ = false;
    return true;
  }
  if (holdInStaging_) {
    // A held file stays in the staging, so only the final name is checked. Clearing createdFile_
    // then keeps EraseCreatedFile from deleting it.
    if (FileThere(Pathname)) {
      APort->ReportStatus(static_cast<uint16_t>(kPort + pstat::kFileExists));
      return false;
    }
    createdFile_ = false;
    return true;
  }
  int err = FsRename(workPath_.view(), Pathname.view(), false);
  // A rename cannot cross devices, so the file is moved by name instead. If that fails, it is
  // reported as an existing file.
  if (err == kErrNotSameDevice) err = MoveFileByName(workPath_, Pathname) ? 0 : kErrFileExists;
  if (err) {
    APort->ReportStatus(err == kErrFileExists ? static_cast<uint16_t>(kPort + pstat::kFileExists)
                                              : static_cast<uint16_t>(err));
    return false;
  }
  createdFile_ = false;
  // Keeps SetReceivedFileDate and CutReceivedFile working on the file after it has moved.
  workPath_ = Pathname;
  return true;
}

// Closes without writing the buffer, as the contents are dropped anyway. Once a commit has
// succeeded nothing is deleted.
void AbstractProtocol::EraseCreatedFile() {
  if (fileOpen_) {
    FsClose(fileFd_);
    fileFd_ = -1;
    fileOpen_ = false;
  }
  if (createdFile_ && !workPath_.empty()) FsUnlink(workPath_.view());
  createdFile_ = false;
}

// Opens the file again by its working path. Call it after CloseOutputFile, since a later write
// would set a new time.
void AbstractProtocol::SetReceivedFileDate(uint32_t unixSecs) {
  FsOpenOptions opt;
  opt.access = kFsReadWrite;
  int fd = -1;
  if (FsOpen(workPath_.view(), opt, fd) != 0) return;
  FsSetModTime(fd, LocalTimeFromTimeT(static_cast<time_t>(unixSecs)));
  FsClose(fd);
}

void AbstractProtocol::CutReceivedFile(int64_t size) {
  FsOpenOptions opt;
  opt.access = kFsReadWrite;
  int fd = -1;
  if (FsOpen(workPath_.view(), opt, fd) != 0) return;
  int err = FsTruncate(fd, size);
  if (err) APort->ReportStatus(static_cast<uint16_t>(kPort + err));
  else SrcFileLen = static_cast<int32_t>(size);
  FsClose(fd);
}

// A length of 0 or less covers the whole file. The running value is returned without a final
// inversion, so the other side must compare it in the same form. A file that cannot be opened
// gives 0 and sets AsyncStatus.
int32_t AbstractProtocol::CalcFileCrc32(const ShortString& name, int32_t length) {
  FsOpenOptions opt;
  opt.access = kFsRead;
  int fd = -1;
  int err = FsOpen(name.view(), opt, fd);
  if (err) {
    AsyncStatus = static_cast<uint16_t>(kPort + err);
    return 0;
  }
  uint32_t crc = 0xFFFFFFFF;
  uint8_t buf[kFileBufferSize];
  int64_t left = length > 0 ? length : INT64_MAX;
  while (left > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(left, sizeof buf));
    size_t got = 0;
    if (FsRead(fd, buf, want, got) != 0 || got == 0) break;
    for (size_t i = 0; i < got; ++i) crc = UpdateCrc32Byte(buf[i], crc);
    left -= static_cast<int64_t>(got);
  }
  FsClose(fd);
  return static_cast<int32_t>(crc);
}

// ---- Port I/O ----

bool AbstractProtocol::FillInput() {
  if (inPos_ < inLen_) return true;
  inPos_ = inLen_ = 0;
  // Looking for input must not disturb the transfer's status, so it is put back after each port
  // call.
  uint16_t keep = AsyncStatus;
  auto want = static_cast<uint16_t>(sizeof inRun_);
  // With partial reads (the system's port options) one read takes what has
  // come; else only what is there is asked for.
  if (!APort->PortRec || !(APort->PortRec->Options & portopt::kReturnPartial)) {
    uint16_t waiting = APort->InBufferUsed();
    AsyncStatus = keep;
    if (waiting == 0) return false;
    want = std::min(want, waiting);
  }
  uint16_t got = 0;
  APort->GetBlock(inRun_, want, CharSet(), got);
  AsyncStatus = keep;
  inLen_ = got;
  return got > 0;
}

bool AbstractProtocol::CharWaiting() { return FillInput(); }

uint32_t AbstractProtocol::InputWaiting() {
  uint16_t keep = AsyncStatus;
  // Counts the bytes already taken into inRun_ as well as those still in the port.
  uint32_t n = static_cast<uint32_t>(inLen_ - inPos_) + APort->InBufferUsed();
  AsyncStatus = keep;
  return n;
}

// Gives 0 when nothing is there, which looks like a received zero byte; ask CharWaiting first.
uint8_t AbstractProtocol::NextChar() {
  if (!FillInput()) return 0;
  return inRun_[inPos_++];
}

void AbstractProtocol::PurgeInput() {
  // The local run must go too, or bytes from before the purge would still be handed out.
  inPos_ = inLen_ = 0;
  APort->FlushInput();
}

void AbstractProtocol::PurgeOutput() { APort->FlushOutput(); }

void AbstractProtocol::SendBytes(const uint8_t* p, size_t n) {
  uint16_t keep = AsyncStatus;
  outPending_ = true;
  Timer t;
  bool timing = false;
  while (n > 0) {
    // The port takes a 16-bit count, so 70000 bytes go out as 32768, 32768 and 4464.
    auto chunk = static_cast<uint16_t>(std::min<size_t>(n, 32768));
    uint16_t written = 0;
    APort->PutBlock(p, chunk, written);
    p += written;
    n -= written;
    if (n == 0 || written > 0) continue;
    // Nothing was taken: wait for room while the line holds, but not for
    // ever.
    if (!Carrier()) break;
    // The timer starts at the first stall and is not started again, so TransTimeout counts from
    // there even if some bytes go out in between.
    if (!timing) {
      StartTimer(t, TransTimeout);
      timing = true;
    }
    if (IsTimerExpired(t)) break;
    WaitForChannel();
  }
  AsyncStatus = keep;
}

void AbstractProtocol::SendText(const char* s) { SendBytes(reinterpret_cast<const uint8_t*>(s), std::strlen(s)); }

uint16_t AbstractProtocol::QueuedOutput() {
  uint16_t keep = AsyncStatus;
  uint16_t used = APort->OutBufferUsed();
  AsyncStatus = keep;
  return used;
}

// Without a port object there is no carrier, which ends the waits in SendBytes and DrainTo.
bool AbstractProtocol::Carrier() { return ComPortObj && ComPortObj->Carrier(); }

void AbstractProtocol::WaitForChannel() {
  if (ComPortObj) ComPortObj->WaitForActivity(10);
}

void AbstractProtocol::DrainTo(uint16_t maxQueued, uint16_t ticks) {
  // Nothing was sent since the queue was last seen short enough.
  if (!outPending_) return;
  if (QueuedOutput() <= maxQueued) {
    outPending_ = false;
    return;
  }
  Timer t;
  StartTimer(t, ticks);
  while (QueuedOutput() > maxQueued && Carrier() && !IsTimerExpired(t)) WaitForChannel();
  // Stays set when time or carrier ran out first, so the next call looks at the queue again.
  outPending_ = QueuedOutput() > maxQueued;
}

// ---- The batch protocols' file header ----

size_t AbstractProtocol::PutFileHeader(uint8_t* d) const {
  ShortString name = (ProtocolOptions & popt::kFullPathname) ? Pathname : GetFileName();
  name = LoCaseStr(name);
  for (size_t i = 0; i < name.size(); ++i)
    if (name[i] == '\\') name[i] = '/';
  size_t n = 0;
  std::memcpy(d, name.data(), name.size());
  n += name.size();
  d[n++] = 0;
  ShortString info = NumToStr(SrcFileLen);
  if (SrcFileDate != 0) info += ShortString(" ") + OctalText12(DosToUnixTime(SrcFileDate));
  std::memcpy(d + n, info.data(), info.size());
  n += info.size();
  d[n++] = 0;
  return n;
}

// Reads the fields PutFileHeader writes, never going past len. Missing fields leave an empty date
// and a size of 0.
AbstractProtocol::FileHeader AbstractProtocol::ReadFileHeader(const uint8_t* d, size_t len) {
  FileHeader h;
  size_t i = 0;
  while (i < len && i < 254 && d[i] != 0) ++i;
  h.name = ShortString(d, i);
  for (size_t k = 0; k < h.name.size(); ++k)
    if (h.name[k] == '/') h.name[k] = '\\';
  // Past the name's zero byte, within what was received.
  i = std::min(len, i + 1);
  h.hasInfo = i < len && d[i] != 0;
  bool digits = true;
  size_t start = i;
  while (i < len && d[i] != ' ' && d[i] != 0) {
    // Stopping once the value is above 32 bits keeps a long row of digits from overflowing. Such a
    // size, or one like "12a", ends up as 0.
    if (d[i] < '0' || d[i] > '9' || h.size > 0xFFFFFFFFull) digits = false;
    else h.size = h.size * 10 + (d[i] - '0');
    ++i;
  }
  if (!digits || i == start) h.size = 0;
  while (i < len && d[i] == ' ') ++i;
  size_t dstart = i;
  while (i < len && d[i] != ' ' && d[i] != 0) ++i;
  h.date = ShortString(d + dstart, i - dstart);
  return h;
}

// ---- Time and octal helpers ----

uint32_t AbstractProtocol::DosToUnixTime(uint32_t packed) {
  // Zero means no date and stays zero instead of becoming a real day.
  if (packed == 0) return 0;
  int64_t secs = EpochSecondsFromLocalTime(UnpackLocalTime(packed));
  return secs < 0 ? 0 : static_cast<uint32_t>(secs);
}

uint32_t AbstractProtocol::UnixToDosTime(uint32_t secs) {
  return PackLocalTime(LocalTimeFromTimeT(static_cast<time_t>(secs)));
}

uint32_t AbstractProtocol::NowUnixTime() {
  int64_t secs = EpochSecondsFromLocalTime(GetClock().Now());
  return secs < 0 ? 0 : static_cast<uint32_t>(secs);
}

// Digits are made from the last to the first, three bits each: 8 gives "000000000010". Twelve
// digits hold 36 bits; higher ones are dropped.
ShortString AbstractProtocol::OctalText12(uint64_t value) {
  char digits[13];
  for (int i = 11; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
  digits[12] = '\0';
  return ShortString(digits);
}

ShortString AbstractProtocol::TrimOctalText(const ShortString& text) {
  size_t a = 0, b = text.size();
  while (a < b && text[a] <= ' ') ++a;
  while (b > a && text[b - 1] <= ' ') --b;
  while (a < b && text[a] == '0') ++a;
  return text.substr(a, b - a);
}

uint64_t AbstractProtocol::OctalToLong(const ShortString& text) {
  ShortString t = TrimOctalText(text);
  // Leading zeros are already gone, so a longer text such as "00000000000010" still gives 8.
  // Twelve digits fill 36 bits and cannot overflow. Any other character than 0 to 7 makes the
  // whole value 0.
  if (t.size() > 12) return 0;
  uint64_t v = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '7') return 0;
    v = (v << 3) | static_cast<uint64_t>(t[i] - '0');
  }
  return v;
}

}  // namespace korvix
