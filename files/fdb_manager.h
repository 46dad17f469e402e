// The writer of one file area's catalogue: enters uploaded files (header,
// index record, description, long name), rewrites a header after a
// download, and rebuilds the header and index files (InsertInHdr puts
// records at a chosen place that way).
//
// Several nodes write the same catalogue: every write happens under the
// header lock, a byte-range lock on the first header record.  Holding it, a
// writer checks that its open files are still the ones at their paths (a
// rebuild puts new files in place by rename) and reopens them when they are
// not.  A record goes at its number (the header count x 194, the index the
// same number x 41), so a torn tail left by a crashed writer is overwritten.
//
// Like the reader, a manager lives for one operation.  Everything here
// depends only on foundation/ and platform/.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "files/file_database.h"

namespace korvix {

// The header lock: this many attempts, each trying kFdbLockTries times
// 10-50 ms apart (a few seconds in all) before the caller is asked whether
// to go on.
constexpr int kFdbLockAttempts = 11;
constexpr int kFdbLockTries = 10;

// Results of a rebuild and of InsertInHdr.
constexpr uint8_t kPackDone = 0;
constexpr uint8_t kPackNoOldFiles = 1;   // the header or text file cannot be opened or read
constexpr uint8_t kPackLocked = 4;       // the header lock was refused
constexpr uint8_t kPackNoTempFiles = 8;  // temporary files cannot be made, written or put in place

// A name that needs a long-name entry: longer than 12 characters, more
// than 3 after its first dot, a second dot after the first, or a comma.
bool IsLongFileName(const ShortString& name);

// Where a rebuild writes: each header given to Write goes into the new
// header file and the index record made from it into the new index file,
// so the index always follows the headers.
class FdbPackOutput {
 public:
  FdbPackOutput(tFileObj& hdr, tFileObj& idx) : hdr_(hdr), idx_(idx) {}
  void Write(const FilesHdrRecord& hdr);
  // Records written so far.
  int32_t Written() const { return written_; }
  bool Failed() const { return failed_; }

 private:
  tFileObj& hdr_;
  tFileObj& idx_;
  int32_t written_ = 0;
  bool failed_ = false;
};

// Called by a rebuild for every old record with its index record (made from
// the header) and its long name; it writes what is to be kept or added.  A
// record it does not write is dropped.
using PackCallback = std::function<void(const FilesHdrRecord& hdr, const FilesIdxRecord& idx,
                                        const ShortString& longName, FdbPackOutput& out)>;

class FdbManagerObj : public FdbFileObj {
 public:
  FdbManagerObj() { writer_ = true; }
  explicit FdbManagerObj(uint16_t area, bool create = true) {
    writer_ = true;
    Init(area, create);
  }

  // Appends a text (up to its first zero byte; cut to 10239 characters) and
  // its zero byte to the .txt file: its offset, or -1 for an empty text, a
  // failed write, a refused lock or an offset past 2^31.
  int32_t AppendText(std::string_view text);
  // A long name (IsLongFileName) goes into the .txt file: its offset (never
  // 0, which stands for none), or -1.  ShortName is the 8.3 name to enter
  // the file under: NAME~N.EXT with the first N that neither the area's
  // index nor the directory of FullPath holds; nothing is made on disk.
  // A name that is not long is its own short name (result -1).
  int32_t AddLongName(const ShortString& longName, const ShortString& fullPath, ShortString& shortName);
  static void MakeIndexRecord(const FilesHdrRecord& hdr, FilesIdxRecord& idx);
  // Enters Hdr and its index record as the next record.  False, with
  // nothing written, when the lock was refused or a write failed.
  bool AppendRecord(const FilesHdrRecord& hdr);
  // Writes Hdr over record Index (from 0); the index file is not touched.
  // Refused (false) when the record there is no longer the same file (a
  // rebuild moved it) or lies past the end.
  bool RewriteHeader(int32_t index, const FilesHdrRecord& hdr);
  // Reads record Index (from 0) under the header lock, lets Change alter
  // it and writes it back before the lock is let go, so that counts kept
  // in the header (downloads) lose no other node's step.  Refused (false,
  // nothing written) when the record is not the file Name names (case-blind),
  // lies past the end, or Change answers false.  Hdr gets the record as
  // written.
  bool UpdateHeader(int32_t index, const ShortString& name, const std::function<bool(FilesHdrRecord&)>& change,
                    FilesHdrRecord& hdr);
  // False (Error 33, logged '!') when another node kept the lock through
  // every attempt and the caller did not want to go on.
  bool LockHeader();
  void UnlockHeader();

  // Rebuilds the header and index files through temporary files beside
  // them, calling Callback for every record; both are put in place by
  // rename, the index first.  The .txt file is never rewritten, so every
  // offset stays valid.  A failure leaves the catalogue as it was.
  uint8_t Pack(const PackCallback& callback);

 private:
  // Takes the lock on an open header file: the attempts, the question,
  // the log line.
  bool TakeHeaderLock(tFileObj& hdr);
  // Whether the open header and index files are the ones at their paths.
  bool FilesInPlace();
  int32_t AppendTextLocked(std::string_view text);
  uint8_t Rebuild(const PackCallback& callback);
};

// Base + "$" + Area + the first of ".000" to ".003" that can be made new
// (O_CREAT|O_EXCL); the file is made empty.  False (Name '') when all four
// exist or the file cannot be made.
bool MakeTempFileName(const ShortString& base, uint16_t area, ShortString& name);
// Opens Name read-write; false for an empty name or a failed open.
bool OpenForPack(tFileObj& f, const ShortString& name);

// Puts Records into Area before the record at Position (from 1); Position 0,
// or one past the last record, appends them at the end.  A rebuild's result.
uint8_t InsertInHdr(uint16_t area, uint16_t position, const std::vector<FilesHdrRecord>& records);

}  // namespace korvix
