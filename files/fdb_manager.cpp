/*
 * Keeps each area's file catalogue, in which header record n and index record n describe the same
 * file and texts are found by byte offset in a third file. Writers lock the first header record
 * and then check that their open files are still those at the paths, because a rebuild replaces
 * files by renaming. Rebuild copies the headers through a callback into temporary files, with the
 * index derived anew, and renames both while it holds that same lock. Record numbers and counts
 * can therefore be relied on only between LockHeader and UnlockHeader, and the writing methods
 * empty the caches once they have unlocked.
 */
#include "files/fdb_manager.h"

#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "foundation/crc.h"
#include "foundation/dosfile.h"
#include "foundation/region_lock.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/fs.h"

namespace korvix {

namespace {

// Reopening after a rebuild is tried this often before a writer gives up
// (each needs another rebuild in the short time between).
constexpr int kFdbReopens = 50;

ShortString AreaText(uint16_t area) { return ShortString("file database of area ") + NumToStr(area); }

// A character an 8.3 name may hold; others become "_", blanks and dots go.
uint8_t ShortNameChar(uint8_t c) {
  // The test for codes below 33 comes first also because strchr would find a zero byte, as the end
  // of its list.
  if (c < 33 || std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr) return '_';
  return UpCaseChar(c);
}

// Dropped blanks and dots do not count towards max: "t ar.gz" with max 3 gives "TAR".
ShortString ShortNamePart(const ShortString& s, size_t max) {
  ShortString out;
  for (size_t i = 0; i < s.size() && out.size() < max; ++i)
    if (s[i] != ' ' && s[i] != '.') out.push_back(ShortNameChar(s[i]));
  return out;
}

// NAME~N.EXT for a long name: the base before the last dot, the first three
// characters of the extension, N the first number the set does not hold.
ShortString MakeShortFileName(const ShortString& longName, const std::set<std::string>& taken) {
  int dot = 0;
  // Stops at position 2, so a leading dot does not start an extension: ".profile" becomes
  // "PROFIL~1".
  for (int i = static_cast<int>(longName.size()); i >= 2; --i)
    if (longName[static_cast<size_t>(i - 1)] == '.') {
      dot = i;
      break;
    }
  ShortString base = ShortNamePart(dot ? longName.Copy(1, dot - 1) : longName, 255);
  ShortString ext = dot ? ShortNamePart(longName.Copy(dot + 1, 255), 3) : ShortString();
  if (base.empty()) base = "_";
  for (int32_t n = 1;; ++n) {
    ShortString tail = ShortString("~") + NumToStr(n);
    // The number takes its room from the base, which keeps the part before the dot within 8
    // characters: "My Holiday Photos.jpeg" gives "MYHOLI~1.JPE", and with N = 10 "MYHOL~10.JPE".
    ShortString name = base.Copy(1, static_cast<int>(8 - tail.size())) + tail;
    if (!ext.empty()) name += ShortString(".") + ext;
    // At 999999 the name is returned even if it is taken, so the search ends; the tail then has 7
    // characters and leaves one for the base.
    if (taken.count(name.str()) == 0 || n >= 999999) return name;
  }
}

}  // namespace

bool IsLongFileName(const ShortString& name) {
  // More than 12 characters cannot be an 8.3 name. Of the shorter ones, "README.TXT" is not long,
  // while "READ.TEXT" (four characters after the dot) and "A.B.C" (a second dot) are.
  if (name.size() > 12 || name.Pos(',') > 0) return true;
  const int dot = name.Pos('.');
  if (dot == 0) return false;
  const ShortString after = name.Copy(dot + 1, 255);
  return after.size() >= 4 || after.Pos('.') > 0;
}

// ---- The rebuild's output ----

void FdbPackOutput::Write(const FilesHdrRecord& hdr) {
  FilesIdxRecord idx;
  // The index record is always made from the header being written, so the two files stay in step
  // whatever a callback did with its own copy. A failure is remembered in failed_, and Rebuild
  // looks at it once at the end.
  FdbManagerObj::MakeIndexRecord(hdr, idx);
  if (hdr_.BlkWrite(&hdr, kFdbHdrSize) != kFdbHdrSize || hdr_.IOResult() != 0 ||
      idx_.BlkWrite(&idx, kFdbIdxSize) != kFdbIdxSize || idx_.IOResult() != 0)
    failed_ = true;
  ++written_;
}

// ---- The header lock ----

bool FdbManagerObj::TakeHeaderLock(tFileObj& hdr) {
  for (;;) {
    uint16_t err = 0;
    for (int attempt = 0; attempt < kFdbLockAttempts; ++attempt) {
      if (attempt > 0) PauseBeforeShareRetry();
      err = LockFileRegion(hdr, 0, kFdbHdrSize, kFdbLockTries);
      // Only a lock held by someone else is worth another attempt; any other error ends the loop
      // at once. When all attempts are used up, the hook may start a new set, and without a hook
      // the call fails.
      if (err != kErrLockViolation) break;
    }
    if (err == 0) return true;
    if (err == kErrLockViolation && FdbHooks.AskKeepTrying && FdbHooks.AskKeepTrying()) continue;
    error_ = err;
    WriteSysLog('!', ShortString("Unable to lock the ") + AreaText(area_) + " (error " + NumToStr(err) + ")");
    return false;
  }
}

bool FdbManagerObj::FilesInPlace() {
  ShortString hdrPath, idxPath;
  MakeFileName("hdr", area_, hdrPath);
  MakeFileName("idx", area_, idxPath);
  // An open handle keeps pointing at the old file after a rename, while the path leads to the new
  // one, so comparing the two shows whether a rebuild has come between.
  return FsSameFile(hdrFile_.Handle, hdrPath.view()) && FsSameFile(idxFile_.Handle, idxPath.view());
}

bool FdbManagerObj::LockHeader() {
  // On success the handles may be newer than before the call, so a record count or position taken
  // earlier must be read again. The first round and kFdbReopens more make 51 in all.
  for (int round = 0; round <= kFdbReopens; ++round) {
    if (!hdrFile_.IsOpen) {
      error_ = kErrInvalidHandle;
      return false;
    }
    if (!TakeHeaderLock(hdrFile_)) return false;
    if (FilesInPlace()) return true;
    // A rebuild put new files in place: the lock on the old one keeps
    // nobody out.
    UnlockFileRegion(hdrFile_, 0, kFdbHdrSize);
    CloseFiles();
    OpenFiles(true);
    if (error_ != 0) return false;
  }
  error_ = kErrLockViolation;
  WriteSysLog('!', ShortString("Unable to lock the ") + AreaText(area_) + ": it is rebuilt again and again");
  return false;
}

void FdbManagerObj::UnlockHeader() { UnlockFileRegion(hdrFile_, 0, kFdbHdrSize); }

// ---- Appends ----

void FdbManagerObj::MakeIndexRecord(const FilesHdrRecord& hdr, FilesIdxRecord& idx) {
  ZeroRecord(idx);
  idx.FileName = hdr.FileName.get();
  idx.UploadDate = hdr.UploadDate.get();
  idx.DescriptionOffset = hdr.DescriptionOffset.get();
  // The checksums are taken over upper-cased keywords, so a search has to upper-case its word as
  // well.
  for (int k = 0; k < kFdbKeywords; ++k)
    idx.KeywordCrcs[k] = static_cast<int32_t>(UpCaseCrc32(hdr.Keywords[k].get()));
}

int32_t FdbManagerObj::AppendTextLocked(std::string_view text) {
  // The caller must hold the header lock, since the offset is the file's size and another writer
  // could otherwise append at the same place. The text is cut at its first zero byte, because a
  // zero ends each text in the file. The result is the offset of the first byte, or -1 when
  // nothing was stored.
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  if (text.empty()) return -1;
  if (text.size() > static_cast<size_t>(kFdbTextRead)) text = text.substr(0, static_cast<size_t>(kFdbTextRead));
  int64_t size = 0;
  if (!txtFile_.IsOpen || FsSize(txtFile_.Handle, size) != 0) return -1;
  // Offsets are 32-bit: the text must end below 2^31.
  if (size + static_cast<int64_t>(text.size()) + 1 > INT32_MAX) return -1;
  std::string bytes(text);
  bytes.push_back('\0');
  // Reading IOResult clears an older error, so the value read after the write belongs to the
  // write.
  txtFile_.IOResult();
  txtFile_.Seek(static_cast<int32_t>(size));
  const int32_t put = txtFile_.BlkWrite(bytes.data(), static_cast<int32_t>(bytes.size()));
  const uint16_t err = txtFile_.IOResult();
  // A short write counts as a failure even when no error code came with it.
  if (err != 0 || put != static_cast<int32_t>(bytes.size())) {
    error_ = err ? err : kErrDiskWrite;
    return -1;
  }
  return static_cast<int32_t>(size);
}

int32_t FdbManagerObj::AppendText(std::string_view text) {
  if (!LockHeader()) return -1;
  const int32_t offset = AppendTextLocked(text);
  UnlockHeader();
  EmptyCaches();
  return offset;
}

int32_t FdbManagerObj::AddLongName(const ShortString& longName, const ShortString& fullPath, ShortString& shortName) {
  // A name that already fits is its own short name and needs no text, hence -1.
  if (!IsLongFileName(longName)) {
    shortName = longName;
    return -1;
  }
  // Without the lock a short name is still worked out, but the long name is not stored and the
  // result is -1.
  const bool locked = LockHeader();
  // The names the area's index and the file's directory hold already.
  std::set<std::string> taken;
  if (idxFile_.IsOpen) {
    FilesIdxRecord page[kFdbPageRecords];
    idxFile_.IOResult();
    idxFile_.Seek(0);
    for (;;) {
      const int32_t n = idxFile_.BlkRead(page, sizeof page) / kFdbIdxSize;
      for (int32_t i = 0; i < n; ++i) taken.insert(UpCaseStr(page[i].FileName.get()).str());
      // A page that is not full is the last one. The division above drops an incomplete record at
      // the end.
      if (idxFile_.IOResult() != 0 || n < kFdbPageRecords) break;
    }
  }
  std::vector<FsDirEntry> entries;
  if (FsListDir(GetDirPart(fullPath).view(), entries) == 0)
    for (const FsDirEntry& e : entries)
      if (e.name.size() <= 12) taken.insert(UpCaseStr(ShortString(e.name)).str());
  shortName = MakeShortFileName(longName, taken);
  if (!locked) return -1;
  // In an empty text file a 14-character name is stored at 0 and, with its zero byte, takes 15
  // bytes, so the second copy lands at 15. Rebuild reads a long name only for offsets from 1 up.
  int32_t offset = AppendTextLocked(longName.view());
  // Offset 0 stands for no long name: a second copy then takes its place.
  if (offset == 0) offset = AppendTextLocked(longName.view());
  UnlockHeader();
  EmptyCaches();
  return offset;
}

bool FdbManagerObj::AppendRecord(const FilesHdrRecord& hdr) {
  if (!LockHeader()) return false;
  const int32_t n = RecordCount();
  // Leaves room for one more record, so that the byte positions computed below do not overflow 32
  // bits.
  bool ok = n <= INT32_MAX / kFdbHdrSize - 1;
  if (ok) {
    hdrFile_.IOResult();
    hdrFile_.Seek(n * kFdbHdrSize);
    ok = hdrFile_.BlkWrite(&hdr, kFdbHdrSize) == kFdbHdrSize;
    uint16_t err = hdrFile_.IOResult();
    if (ok && err == 0) {
      FilesIdxRecord idx;
      MakeIndexRecord(hdr, idx);
      idxFile_.IOResult();
      // The same n as for the header: a record's place in both files is what ties them together.
      idxFile_.Seek(n * kFdbIdxSize);
      ok = idxFile_.BlkWrite(&idx, kFdbIdxSize) == kFdbIdxSize;
      err = idxFile_.IOResult();
      // All or nothing: a header without its index record is taken back.
      if (!ok || err != 0) FsTruncate(hdrFile_.Handle, static_cast<int64_t>(n) * kFdbHdrSize);
    }
    ok = ok && err == 0;
    error_ = ok ? 0 : (err ? err : kErrDiskWrite);
  } else {
    error_ = kErrDiskWrite;
  }
  UnlockHeader();
  EmptyCaches();
  if (!ok) WriteSysLog('!', ShortString("Unable to enter ") + hdr.FileName.get() + " into the " + AreaText(area_));
  return ok;
}

// Writes the whole record as the caller has it, and only when the record at that place still bears
// the same name, since a rebuild may have moved records since it was read. The index is not
// touched, so a change to a field it copies, such as the upload date or a keyword, reaches it only
// with a rebuild.
bool FdbManagerObj::RewriteHeader(int32_t index, const FilesHdrRecord& hdr) {
  if (!LockHeader()) return false;
  bool same = index >= 0 && index < RecordCount();
  if (same) {
    FilesHdrRecord old;
    hdrFile_.IOResult();
    hdrFile_.Seek(index * kFdbHdrSize);
    same = hdrFile_.BlkRead(&old, kFdbHdrSize) == kFdbHdrSize && hdrFile_.IOResult() == 0 &&
           old.FileName.get() == hdr.FileName.get();
  }
  if (same) {
    hdrFile_.Seek(index * kFdbHdrSize);
    const bool ok = hdrFile_.BlkWrite(&hdr, kFdbHdrSize) == kFdbHdrSize;
    const uint16_t err = hdrFile_.IOResult();
    error_ = err ? err : (ok ? 0 : kErrDiskWrite);
  } else {
    error_ = kErrInvalidParameter;
    WriteSysLog('!', ShortString("Record ") + NumToStr(index + 1) + " of the " + AreaText(area_) + " is no longer " +
                         hdr.FileName.get() + "; not rewritten");
  }
  UnlockHeader();
  EmptyCaches();
  return error_ == 0;
}

bool FdbManagerObj::UpdateHeader(int32_t index, const ShortString& name,
                                 const std::function<bool(FilesHdrRecord&)>& change, FilesHdrRecord& hdr) {
  if (!LockHeader()) return false;
  bool ok = index >= 0 && index < RecordCount();
  if (ok) {
    hdrFile_.IOResult();
    hdrFile_.Seek(index * kFdbHdrSize);
    // The record is read afresh under the lock and changed there, so an update another node made
    // in the meantime is kept. The name is compared without regard to case or outer blanks, and
    // hdr holds the current record even when the change is then declined.
    ok = hdrFile_.BlkRead(&hdr, kFdbHdrSize) == kFdbHdrSize && hdrFile_.IOResult() == 0 &&
         UpCaseStr(TrimBlanks(hdr.FileName.get())) == UpCaseStr(TrimBlanks(name));
  }
  error_ = ok ? 0 : kErrInvalidParameter;
  // When change returns false nothing is written and the result is false, but error_ stays 0; this
  // tells a declined change from a failed one.
  if (ok && change(hdr)) {
    hdrFile_.Seek(index * kFdbHdrSize);
    const bool written = hdrFile_.BlkWrite(&hdr, kFdbHdrSize) == kFdbHdrSize;
    const uint16_t err = hdrFile_.IOResult();
    error_ = err ? err : (written ? 0 : kErrDiskWrite);
  } else {
    ok = false;
  }
  UnlockHeader();
  EmptyCaches();
  return ok && error_ == 0;
}

// ---- Rebuilding ----

bool MakeTempFileName(const ShortString& base, uint16_t area, ShortString& name) {
  for (const char* ext : {".000", ".001", ".002", ".003"}) {
    name = base + "$" + NumToStr(area) + ext;
    FsOpenOptions opt;
    opt.access = kFsReadWrite;
    // CreateNew makes the test and the creation one step, so two nodes cannot get the same name.
    // For area 12 and base "HDR" the names run from "HDR$12.000" to "HDR$12.003"; only an existing
    // file leads to the next, as another error would most likely come again.
    opt.create = FsCreate::CreateNew;
    int fd = -1;
    const int err = FsOpen(name.view(), opt, fd);
    if (err == 0) {
      FsClose(fd);
      return true;
    }
    if (err != kErrFileExists) break;
  }
  name.clear();
  return false;
}

bool OpenForPack(tFileObj& f, const ShortString& name) {
  if (name.empty()) return false;
  // Closing first lets the same object be used again, as Rebuild does when the path has come to
  // lead to a new file.
  f.Close();
  f.Assign(name);
  f.FileMode = kModeReadWriteDenyNone;
  f.IOResult();
  return f.Open(1) && f.IOResult() == 0;
}

uint8_t FdbManagerObj::Pack(const PackCallback& callback) {
  // The object's own handles are closed for the rebuild and opened again whatever the result, so
  // they lead to the new files. A failed rebuild's error is put back when the reopening went well,
  // since that may have cleared it.
  CloseFiles();
  const uint8_t result = Rebuild(callback);
  const int32_t err = error_;
  OpenFiles(true);
  if (result != kPackDone && error_ == 0) error_ = err;
  return result;
}

uint8_t FdbManagerObj::Rebuild(const PackCallback& callback) {
  ShortString hdrPath, idxPath, txtPath;
  MakeFileName("hdr", area_, hdrPath);
  MakeFileName("idx", area_, idxPath);
  MakeFileName("txt", area_, txtPath);
  tFileObj oldHdr, txt, newHdr, newIdx;
  if (!OpenForPack(oldHdr, hdrPath)) return kPackNoOldFiles;
  txt.Assign(txtPath);
  txt.FileMode = kModeReadDenyNone;
  if (!txt.Open(1)) return kPackNoOldFiles;

  // The temporary files lie beside the files they replace, so the rename
  // that puts them in place stays on one file system.
  ShortString tmpHdr, tmpIdx;
  if (!MakeTempFileName(GetDirPart(hdrPath) + "HDR", area_, tmpHdr)) return kPackNoTempFiles;
  // Every failure after this point has to go through here, or the temporary files stay behind.
  // tmpIdx is empty when its file could not be made.
  auto eraseTemps = [&] {
    newHdr.Close();
    newIdx.Close();
    EraseFile(tmpHdr);
    if (!tmpIdx.empty()) EraseFile(tmpIdx);
  };
  if (!MakeTempFileName(GetDirPart(idxPath) + "IDX", area_, tmpIdx) || !OpenForPack(newHdr, tmpHdr) ||
      !OpenForPack(newIdx, tmpIdx)) {
    eraseTemps();
    return kPackNoTempFiles;
  }

  // The lock on the header file at the path: another rebuild may have put
  // a new one there while this one waited.
  bool locked = false;
  for (int round = 0; round <= kFdbReopens; ++round) {
    if (!TakeHeaderLock(oldHdr)) break;
    if (FsSameFile(oldHdr.Handle, hdrPath.view())) {
      locked = true;
      break;
    }
    UnlockFileRegion(oldHdr, 0, kFdbHdrSize);
    if (!OpenForPack(oldHdr, hdrPath)) break;
  }
  if (!locked) {
    eraseTemps();
    return kPackLocked;
  }

  FdbPackOutput out(newHdr, newIdx);
  bool readFailed = false;
  oldHdr.Seek(0);
  for (;;) {
    FilesHdrRecord h;
    const int32_t got = oldHdr.BlkRead(&h, kFdbHdrSize);
    if (oldHdr.IOResult() != 0) {
      readFailed = true;
      break;
    }
    if (got < kFdbHdrSize) break;  // the end, or a torn tail that goes
    // The 8.3 name stands in when there is no long name. Otherwise up to 255 bytes are read at the
    // offset and cut at the first zero byte.
    ShortString longName = h.FileName.get();
    if (h.LongNameOffset.get() >= 1) {
      uint8_t buf[255];
      txt.Seek(h.LongNameOffset.get());
      const int32_t n = txt.BlkRead(buf, sizeof buf);
      txt.IOResult();
      const void* z = std::memchr(buf, 0, static_cast<size_t>(n));
      longName = ShortString(buf, z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - buf) : static_cast<size_t>(n));
    }
    FilesIdxRecord idx;
    // Made from the header rather than read from the old index, so a rebuild also mends an index
    // that had drifted from its headers.
    MakeIndexRecord(h, idx);
    // A record survives only if the callback passes it to out.Write; one it does not write is
    // dropped, and one it writes twice is doubled.
    callback(h, idx, longName, out);
  }

  bool ok = !readFailed && !out.Failed();
  newHdr.Flush();
  newIdx.Flush();
  // Write errors must be known before the renames, which give up the old files.
  ok = newHdr.IOResult() == 0 && newIdx.IOResult() == 0 && ok;
  newHdr.Close();
  newIdx.Close();
  // The index first: a writer that finds the header file in place then
  // finds the new index too.
  if (ok && FsRename(tmpIdx.view(), idxPath.view(), true) != 0) ok = false;
  if (ok && FsRename(tmpHdr.view(), hdrPath.view(), true) != 0) {
    ok = false;
    WriteSysLog('!', ShortString("The ") + AreaText(area_) + " has a new index but its old headers; rebuild it again");
  }
  // Released only after both renames: a writer that was waiting gets its lock on the old file,
  // finds in LockHeader that another one lies at the path, and reopens.
  UnlockFileRegion(oldHdr, 0, kFdbHdrSize);
  oldHdr.Close();
  txt.Close();
  if (!ok) {
    eraseTemps();
    return readFailed ? kPackNoOldFiles : kPackNoTempFiles;
  }
  return kPackDone;
}

uint8_t InsertInHdr(uint16_t area, uint16_t position, const std::vector<FilesHdrRecord>& records) {
  FdbManagerObj db(area, true);
  bool inserted = false;
  const uint8_t result = db.Pack([&](const FilesHdrRecord& hdr, const FilesIdxRecord&, const ShortString&,
                                     FdbPackOutput& out) {
    // Positions count from 1. For position 3 the new records go in when two have been written,
    // ahead of the old third one. Position 0 or one past the last record never matches, and the
    // records are appended below.
    if (!inserted && position == out.Written() + 1) {
      inserted = true;
      for (const FilesHdrRecord& r : records) out.Write(r);
    }
    out.Write(hdr);
  });
  if (result != kPackDone || inserted) return result;
  for (const FilesHdrRecord& r : records)
    if (!db.AppendRecord(r)) return kPackLocked;
  return kPackDone;
}

}  // namespace korvix
