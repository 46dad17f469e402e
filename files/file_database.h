// The reader of one file area's catalogue (fdb<area>.hdr, .idx and .txt
// under the configuration's file-base path, see files/fdb_records.h).
// Listing, searching, tagging, viewing, downloading and uploading read the
// catalogue through an FdbFileObj made for one operation and freed at once;
// other nodes may append to the files or rebuild them meanwhile.
//
// Records are served by position through a page cache of 20 header and 20
// index records, so a walk of an area costs one read per 20 records.
// Descriptions come through a forward-only text cache of 10 KB slices, for
// listings that visit them in file order, and are cut into display lines.
//
// A walk is always:
//   FdbFileObj db(area, false);
//   if (db.Error() == 0)
//     for (int32_t i = 0; i < db.RecordCount(); ++i) { db.Read(i); ... }
// A non-zero Error after construction (the area was never used, the files
// cannot be opened, no memory) is an empty area.
//
// Everything here depends only on foundation/ and platform/.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "files/fdb_records.h"
#include "foundation/fileobj.h"
#include "foundation/shortstring.h"

namespace korvix {

constexpr int32_t kFdbHdrSize = sizeof(FilesHdrRecord);  // 194
constexpr int32_t kFdbIdxSize = sizeof(FilesIdxRecord);  // 41
constexpr int kFdbPageRecords = 20;
constexpr int32_t kFdbTextSize = 10240;                  // the description buffer
constexpr int32_t kFdbTextRead = kFdbTextSize - 1;       // bytes one slice reads

// Error codes of a buffer that could not be had (in the order they are
// taken): the index page, the header page, the current header, the current
// index record, the description buffer.
constexpr int32_t kFdbNoMemIdxPage = 900;
constexpr int32_t kFdbNoMemHdrPage = 901;
constexpr int32_t kFdbNoMemHdr = 902;
constexpr int32_t kFdbNoMemIdx = 903;
constexpr int32_t kFdbNoMemText = 904;

// What the catalogue routines ask of the session.  Unset entries answer the
// neutral value, so tools and tests run without a caller.
struct FdbHookTable {
  // Another node holds the header lock after every attempt: ask the caller
  // (prompt 623) whether to go on trying.  Default: no.
  std::function<bool()> AskKeepTrying;
};
extern FdbHookTable FdbHooks;

class FdbFileObj {
 public:
  FdbFileObj() = default;
  FdbFileObj(uint16_t area, bool create) { Init(area, create); }
  ~FdbFileObj() { Done(); }
  FdbFileObj(const FdbFileObj&) = delete;
  FdbFileObj& operator=(const FdbFileObj&) = delete;

  // Takes the buffers (900-904 in Error for one that cannot be had) and opens
  // the area's files; with Create missing files are made first.  Readers
  // always open read-only, so a read-only area (a CD-ROM) reads as well.
  void Init(uint16_t area, bool create);
  // Frees the buffers, closes the files, empties both caches.
  void Done();
  // Opens the index, header and text files (after making them, with
  // Create); Error := the first failure.
  void OpenFiles(bool create);
  void CloseFiles();
  // Makes the three files of Area (existing ones are left as they are);
  // false when one cannot be made.
  static bool CreateFiles(uint16_t area);

  // "<FileBasePath><EXT>\fdb<area>.<ext>" for Ext "hdr", "idx" or "txt".
  static void MakeFileName(const ShortString& ext, uint16_t area, ShortString& path);

  // Makes record Index (from 0) current.  Callers stay below RecordCount.
  void Read(int32_t index);
  // Header-file size / 194 (a torn tail is ignored).
  int32_t RecordCount();
  // The current record's number from 1.
  int32_t RecordNumber() const { return current_ + 1; }
  uint16_t AreaNumber() const { return area_; }

  // ---- The current record ----
  // Zero records while the buffers are missing.
  const FilesHdrRecord& Header() const;
  const FilesIdxRecord& IndexRecord() const;
  ShortString GetName() const { return Header().FileName.get(); }
  ShortString GetUploader() const { return Header().UploaderName.get(); }
  ShortString GetPassword() const { return Header().FilePassword.get(); }
  uint16_t GetCost() const { return Header().DownloadCost.get(); }
  uint8_t GetAttributes() const { return Header().FileAttributes; }
  bool IsOffline() const { return (GetAttributes() >> kFdbAttrOffline) & 1u; }
  int32_t GetDescriptionOffset() const { return Header().DescriptionOffset.get(); }
  bool IsCommentEntry() const { return Header().FileName.empty(); }
  // The long name when the record has one, else FileName; '' when the long
  // name cannot be read.  Every place that shows, compares or tags a file
  // by name uses it.
  void GetLongName(ShortString& s);

  // ---- Descriptions ----
  // Loads the text at Offset (-1: none) into the description buffer.
  void ReadDescription(int32_t offset);
  // The next display line of the loaded description, at most Width
  // characters (0 = 255).  A comment entry gives its whole text at once.
  void GetDescriptionLine(uint8_t width, ShortString& line);
  // True when the read position stands on the text's terminating zero.
  bool DescriptionEnd() const;
  // The loaded text up to its terminating zero.
  std::string_view DescriptionText() const;
  // All kFdbTextSize bytes of the description buffer.
  void CopyText(uint8_t* buf) const;

  // ---- Errors ----
  // A positive code also empties both caches, so the next Read reads again.
  void SetError(int32_t code);
  void ClearError() { error_ = 0; }
  int32_t Error() const { return error_; }

 protected:
  // Whether this object writes the files (the manager): they are opened
  // read-write and made when missing.
  bool writer_ = false;
  void EmptyCaches();
  tFileObj hdrFile_;
  tFileObj idxFile_;
  tFileObj txtFile_;   // descriptions and appends
  tFileObj nameFile_;  // long names
  uint16_t area_ = 0;
  int32_t error_ = 0;

 private:
  void FreeBuffers();
  // The text at a logical position of the description buffer.
  const uint8_t* Text() const { return txtBuf_ + txtFront_; }

  FilesIdxRecord* idxPage_ = nullptr;  // IdxRec
  FilesHdrRecord* hdrPage_ = nullptr;  // HdrRec
  FilesHdrRecord* hdr_ = nullptr;      // the current header
  FilesIdxRecord* idx_ = nullptr;      // the current index record
  uint8_t* txtBuf_ = nullptr;          // TxtRec
  int32_t pageFirst_ = -1;             // records held in the page cache
  int32_t pageLast_ = -1;
  int32_t current_ = -1;
  // The text cache: the slice of the .txt file from txtStart_ (-1 = empty)
  // of txtLength_ bytes.  A forward move within the slice advances
  // txtFront_ instead of moving the bytes; txtFront_ + txtLength_ stays
  // below kFdbTextSize, where the terminating zero lies.
  int32_t txtStart_ = -1;
  int32_t txtLength_ = 0;
  int32_t txtFront_ = 0;
  int32_t textLength_ = 0;  // of the loaded text, up to its zero
  int32_t readPos_ = -1;    // in the loaded text; -1 = none loaded yet
};

}  // namespace korvix
