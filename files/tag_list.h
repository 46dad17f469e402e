// The tag list: the files a caller wants to download, kept in taglist.ra in
// the node's directory (so that it survives doors, whose programs see it
// too) and offered at the next download.  The tagging object owns the file
// and its record operations; the tag editor and tagging from the catalogue
// sit on top of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "files/fdb_records.h"
#include "foundation/memblock.h"
#include "foundation/recfields.h"
#include "foundation/shortstring.h"

namespace korvix {

class tFileObj;

// The tag list's file, in the node's directory.
constexpr const char kTagListFile[] = "taglist.ra";

// One tagged file (taglist.ra has no header; entries = file size div 50).
struct TagRecord {
  PStr<12> FileName;      // upper-cased, trimmed 8.3 name
  PStr<15> FilePassword;  // trimmed; cleared once the caller gave it
  uint8_t FileAttributes = 0;  // the catalogue header's bits (bit 2 free, bit 3 not available)
  LE16 TagArea;       // file area; 0 for a file found on disk only
  LE16 TagRecNo;      // record in the area's catalogue from 1; 0 = none
  SLE32 FileSize;
  LE32 FileDate;      // packed DOS date-time
  SLE32 DownloadCost;
  Bool8 FromCdrom;    // the area is a CD-ROM area
  Bool8 Sent;         // sent in the running transfer
  LE16 Cps;           // the rate the file was sent at
};
static_assert(sizeof(TagRecord) == 50);
static_assert(offsetof(TagRecord, FileName) == 0);
static_assert(offsetof(TagRecord, FilePassword) == 13);
static_assert(offsetof(TagRecord, FileAttributes) == 29);
static_assert(offsetof(TagRecord, TagArea) == 30);
static_assert(offsetof(TagRecord, TagRecNo) == 32);
static_assert(offsetof(TagRecord, FileSize) == 34);
static_assert(offsetof(TagRecord, FileDate) == 38);
static_assert(offsetof(TagRecord, DownloadCost) == 42);
static_assert(offsetof(TagRecord, FromCdrom) == 46);
static_assert(offsetof(TagRecord, Sent) == 47);
static_assert(offsetof(TagRecord, Cps) == 48);

constexpr uint8_t kTagAttrFree = 0x04;
constexpr uint8_t kTagAttrNotAvailable = 0x08;
constexpr int32_t kMaxTags = 100;

class TaggingObject {
 public:
  TaggingObject() = default;
  ~TaggingObject();
  TaggingObject(const TaggingObject&) = delete;
  TaggingObject& operator=(const TaggingObject&) = delete;

  void Init();
  // Opens taglist.ra read-write, creating it when missing; a failure is
  // the fatal data-file error "Unable to open/create file".
  void Open();
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  // Close, erase taglist.ra, open again (the full names and directories
  // kept beside the entries go too).
  void Clear();
  int32_t Count();
  // Kilobytes of the entries that are not free.
  int32_t TotalKBytes();
  // Index from 0; an entry that cannot be read whole is all zeros.
  void Get(int32_t index, TagRecord& entry);
  void Put(int32_t index, const TagRecord& entry);
  // Removes the entry (and entries without a name): the list is written to a
  // temporary file that then replaces taglist.ra in one rename.  The full
  // names and the directories of TagFilePaths move with their entries.
  void Delete(int32_t index);
  // The same for every entry whose place in Drop is set, in one rewrite.
  void DeleteWhere(const std::vector<bool>& drop);
  // Trimmed, upper-cased, at most maxLen characters.
  static void Normalize(ShortString& s, size_t maxLen);
  // An entry of that area whose long name is name.
  bool IsTagged(const ShortString& name, uint16_t area);
  // The first entry whose long name matches name (a DOS mask when it holds
  // "?" or "*") is removed.
  void UntagByName(const ShortString& name);
  // The index of the first entry whose long name (or its 8.3 name, with
  // alsoShortName) is name; -1 when none.
  int32_t FindByName(const ShortString& name, bool alsoShortName);

  // Tags a file: a catalogue record of Area (RecNo from 1) or a file found
  // on disk (RecNo 0; Area 0 when it lies in no area), Name its long or
  // full name.  False only when the list is full.  Nothing is added for a
  // header without a name, a name that could reach outside a directory
  // (it is joined to one when the file is sent), a file tagged already, a
  // file that is not
  // available (shown with prompt 618) or one the download limits refuse
  // (their message shown); the limits judge the list with the new file.
  bool Tag(const FilesHdrRecord& hdr, uint16_t area, uint16_t recNo, uint8_t areaAttr, const ShortString& name);
  // The long name of entry Index: the catalogue's for a record, the full
  // name of a file tagged from disk, else its 8.3 name ('' for an entry
  // without a name).
  ShortString LongName(int32_t index);
  // The full name kept for a file tagged from disk whose name does not fit
  // FileName, when Entry is one of the list ('' otherwise).
  ShortString FullNameOf(const TagRecord& entry) const;
  // Counts every change of the list (a write, a delete, a clear, a new
  // open), so a reader can tell that what it read may be out of date.
  uint32_t Changes() const { return changes_; }

 private:
  // Beside each entry (by index): the full name of a file tagged from disk,
  // with the entry it was kept for, so an entry that changed under it (a
  // door rewrote the list) is not given a name that is not its own.
  struct FullName {
    ShortString Name;
    TagRecord Entry;
  };
  std::vector<FullName> fullNames_;
  uint32_t changes_ = 0;

  tFileObj* file_ = nullptr;
};

// The one tagging object.
TaggingObject& TaggingObj();

// The long name of a tag: empty for an entry without a name; the catalogue
// record's long name when the entry names one and the catalogue answers;
// else its 8.3 name.
void GetTagName(const TagRecord& entry, uint16_t recNo, uint16_t area, ShortString& name);
// GetTagName of the entry's own record, or the full name of a file tagged
// from disk (TaggingObject::FullNameOf).
ShortString TagLongName(const TagRecord& entry);

// The catalogue's side of the tag list, for the file database to fill in:
// the long name of a record of an area.  Empty by default (the 8.3 name
// stands).
struct TagListHooks {
  std::function<bool(uint16_t area, uint16_t recNo, ShortString& longName)> CatalogueLongName;
};
extern TagListHooks TagListParts;

// Entry n (1..100) is the directory tag n is sent from when it is not its
// area's own (tag-by-mask and staged CD-ROM copies set it); cleared at the
// start of each download.
StringArrayObj& TagFilePaths();

// Start-up: the tagging object made and the list emptied.
void StartTagList();

}  // namespace korvix
