// Record layouts of a file area's catalogue: fdb<area>.hdr holds one
// FilesHdrRecord per file, fdb<area>.idx one FilesIdxRecord per file in the
// same order, fdb<area>.txt the descriptions and long names (each a run of
// bytes ended by a zero byte, addressed by its offset).  Every node reads and
// appends these files, so the layouts are fixed byte for byte.
#pragma once

#include <cstddef>

#include "foundation/recfields.h"

namespace korvix {

constexpr int kFdbKeywords = 5;

struct FilesHdrRecord {
  PStr<12> FileName;        // the 8.3 name; empty = a comment entry
  SLE32 FileSize;           // bytes
  SLE32 FileCheck;          // written as -1, never read
  PStr<35> UploaderName;
  LE32 UploadDate;          // packed DOS date-time the entry was made
  LE32 FileDate;            // packed DOS date-time of the file
  LE32 LastDownloadDate;    // packed DOS date-time
  LE16 DownloadCount;
  uint8_t FileAttributes = 0;   // see kFdbAttr*
  PStr<15> FilePassword;    // empty = none
  PStr<15> Keywords[kFdbKeywords];
  LE16 DownloadCost;        // credits
  SLE32 DescriptionOffset;  // in the .txt file; -1 = none
  SLE32 LongNameOffset;     // in the .txt file; 0 or less = none
  Reserved<16> Res178;
};
static_assert(sizeof(FilesHdrRecord) == 194);
static_assert(offsetof(FilesHdrRecord, FileName) == 0);
static_assert(offsetof(FilesHdrRecord, FileSize) == 13);
static_assert(offsetof(FilesHdrRecord, FileCheck) == 17);
static_assert(offsetof(FilesHdrRecord, UploaderName) == 21);
static_assert(offsetof(FilesHdrRecord, UploadDate) == 57);
static_assert(offsetof(FilesHdrRecord, FileDate) == 61);
static_assert(offsetof(FilesHdrRecord, LastDownloadDate) == 65);
static_assert(offsetof(FilesHdrRecord, DownloadCount) == 69);
static_assert(offsetof(FilesHdrRecord, FileAttributes) == 71);
static_assert(offsetof(FilesHdrRecord, FilePassword) == 72);
static_assert(offsetof(FilesHdrRecord, Keywords) == 88);
static_assert(offsetof(FilesHdrRecord, Keywords) + 16 == 104);
static_assert(offsetof(FilesHdrRecord, Keywords) + 4 * 16 == 152);
static_assert(offsetof(FilesHdrRecord, DownloadCost) == 168);
static_assert(offsetof(FilesHdrRecord, DescriptionOffset) == 170);
static_assert(offsetof(FilesHdrRecord, LongNameOffset) == 174);
static_assert(offsetof(FilesHdrRecord, Res178) == 178);

// FilesHdrRecord.FileAttributes bits.  Bits 4 and 7 mean nothing here; a
// rewrite carries them over.
constexpr int kFdbAttrDeleted = 0;     // never listed
constexpr int kFdbAttrHidden = 1;      // never listed
constexpr int kFdbAttrFree = 2;        // not counted against limits and ratios
constexpr int kFdbAttrNotAvail = 3;    // cannot be tagged
constexpr int kFdbAttrOffline = 5;     // listed only with the show-offline switch
constexpr int kFdbAttrExempt = 6;      // neither counted nor timed by the limits

struct FilesIdxRecord {
  PStr<12> FileName;        // copy of the header's
  LE32 UploadDate;          // copy of the header's
  SLE32 KeywordCrcs[kFdbKeywords];  // UpCaseCrc32 of each keyword
  SLE32 DescriptionOffset;  // copy of the header's
};
static_assert(sizeof(FilesIdxRecord) == 41);
static_assert(offsetof(FilesIdxRecord, FileName) == 0);
static_assert(offsetof(FilesIdxRecord, UploadDate) == 13);
static_assert(offsetof(FilesIdxRecord, KeywordCrcs) == 17);
static_assert(offsetof(FilesIdxRecord, DescriptionOffset) == 37);

}  // namespace korvix
