/*
 * Keeps the caller's tagged files as fixed 50-byte records in one file and answers questions about
 * them by reading that file again, so no copy in memory has to be kept in step. Two lists run
 * beside the records by position: full names of files tagged from disk, and the directories in
 * TagFilePaths. A deletion therefore rebuilds all three together. Tag does its checks first and
 * appends last, and StartTagList has to run before it, because reads and writes do nothing while
 * the file is closed.
 */
#include "files/tag_list.h"

#include <cstring>

#include "files/download_limits.h"
#include "files/list_templates.h"
#include "foundation/dosfile.h"
#include "foundation/fileobj.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "platform/fs.h"
#include "session/caller_output.h"
#include "terminal/config_texts.h"

namespace korvix {

TagListHooks TagListParts;

namespace {

const char* const kTagFile = kTagListFile;
constexpr int32_t kRecSize = sizeof(TagRecord);

ShortString TempTagFileName() { return ShortString("TAGTMP$.") + NumToStr(NodeNumber); }

bool HasMask(const ShortString& s) { return s.Pos('?') || s.Pos('*'); }

// Whether a kept full name still belongs to Entry.
bool SameFile(const TagRecord& a, const TagRecord& b) {
  // Both sides must have record number 0, since a catalogue record takes its long name from the
  // catalogue. Password, cost, Sent and Cps are not compared, so an entry keeps its full name when
  // those change.
  return a.FileName.get() == b.FileName.get() && a.TagArea.get() == b.TagArea.get() && a.TagRecNo.get() == 0 &&
         b.TagRecNo.get() == 0 && a.FileSize.get() == b.FileSize.get() && a.FileDate.get() == b.FileDate.get();
}

}  // namespace

TaggingObject& TaggingObj() {
  static TaggingObject tags;
  return tags;
}

StringArrayObj& TagFilePaths() {
  static StringArrayObj paths(kMaxTags);
  return paths;
}

void StartTagList() {
  TaggingObj().Init();
  TaggingObj().Clear();
}

TaggingObject::~TaggingObject() { Close(); }

void TaggingObject::Init() { Close(); }

void TaggingObject::Open() {
  // A call on an open list changes nothing and does not raise the change counter.
  if (file_) return;
  ++changes_;
  uint16_t err = OpenFileObj(file_, kTagFile, kRecSize, kModeReadWriteDenyNone, true, false);
  if (err != 0) {
    file_ = nullptr;
    FatalFileError("Unable to open/create file", kTagFile, err);
  }
}

void TaggingObject::Close() {
  if (file_) CloseFileObj(file_);
  file_ = nullptr;
}

void TaggingObject::Clear() {
  // The file is closed before it is erased, and Open then creates an empty one. Names and
  // directories are dropped too, or new entries at the same positions would inherit them.
  Close();
  EraseFile(kTagFile);
  fullNames_.clear();
  TagFilePaths().Clear();
  Open();
}

int32_t TaggingObject::Count() { return file_ ? file_->FileSize() : 0; }

int32_t TaggingObject::TotalKBytes() {
  int64_t bytes = 0;
  int32_t n = Count();
  for (int32_t i = 0; i < n; ++i) {
    TagRecord e;
    Get(i, e);
    // Bytes are added up in 64 bits and divided once at the end: two files of 600 bytes give 1200
    // / 1024 = 1, where dividing each first would give 0.
    if (!(e.FileAttributes & kTagAttrFree)) bytes += e.FileSize.get();
  }
  return static_cast<int32_t>(bytes / 1024);
}

void TaggingObject::Get(int32_t index, TagRecord& entry) {
  entry = TagRecord();
  if (!file_ || index < 0 || index >= Count()) return;
  file_->Seek(index);
  // Reads into a record of its own, so a failed read leaves entry all zeros.
  TagRecord rec;
  if (file_->BlkRead(&rec, 1) == 1) entry = rec;
}

void TaggingObject::Put(int32_t index, const TagRecord& entry) {
  if (!file_ || index < 0) return;
  ++changes_;
  // An index equal to Count() appends; Tag adds its entries this way.
  SeekFileObj(file_, index);
  WriteFileObj(file_, &entry, 1);
}

void TaggingObject::Delete(int32_t index) {
  if (index < 0) return;
  // The vector ends at index; DeleteWhere keeps entries beyond its end.
  std::vector<bool> drop(static_cast<size_t>(index) + 1, false);
  drop[static_cast<size_t>(index)] = true;
  DeleteWhere(drop);
}

void TaggingObject::DeleteWhere(const std::vector<bool>& drop) {
  if (!file_) return;
  ShortString temp = TempTagFileName();
  // The name is this node's own: what is there is a leftover of this node.
  EraseFile(temp);
  tFileObj out;
  out.Assign(temp);
  if (!out.Create(kRecSize)) return;
  int32_t n = Count();
  bool ok = true;
  // What stays beside the entries that stay, in their new order.
  std::vector<FullName> names;
  std::vector<ShortString> paths;
  for (int32_t i = 0; i < n && ok; ++i) {
    // With entries A, B, C and drop {false, true}, A and C stay. C moves from index 2 to 1, so its
    // full name moves to place 1 and its directory from place 3 to 2.
    if (static_cast<size_t>(i) < drop.size() && drop[static_cast<size_t>(i)]) continue;
    TagRecord e;
    Get(i, e);
    if (e.FileName.empty()) continue;
    ok = out.BlkWrite(&e, 1) == 1;
    names.push_back(static_cast<size_t>(i) < fullNames_.size() ? fullNames_[static_cast<size_t>(i)] : FullName{});
    // TagFilePaths counts from 1 and has kMaxTags places, so entries past the hundredth get an
    // empty directory.
    paths.push_back(i < kMaxTags ? TagFilePaths().Get(i + 1) : ShortString());
  }
  out.Close();
  if (!ok) {
    EraseFile(temp);
    return;
  }
  // The list is closed before it is replaced. Names and directories change only after the rename
  // succeeded, so after a failure they still fit the old file; either way it is opened again.
  Close();
  if (FsRename(temp.view(), kTagFile, true) != 0) {
    EraseFile(temp);
  } else {
    fullNames_ = std::move(names);
    TagFilePaths().Clear();
    for (size_t i = 0; i < paths.size(); ++i)
      if (!paths[i].empty()) TagFilePaths().Put(static_cast<int32_t>(i) + 1, paths[i]);
  }
  Open();
}

void TaggingObject::Normalize(ShortString& s, size_t maxLen) {
  s = TrimBlanks(UpCaseStr(s));
  if (s.size() > maxLen) s.resize(maxLen);
}

int32_t TaggingObject::FindByName(const ShortString& name, bool alsoShortName) {
  ShortString want = name;
  Normalize(want, 255);
  int32_t n = Count();
  for (int32_t i = 0; i < n; ++i) {
    TagRecord e;
    Get(i, e);
    ShortString longName = LongName(i);
    Normalize(longName, 255);
    ShortString shortName = e.FileName.get();
    Normalize(shortName, 12);
    // Blank names never match, so an empty search name gives -1.
    if (!longName.empty() && longName == want) return i;
    if (alsoShortName && !shortName.empty() && shortName == want) return i;
  }
  return -1;
}

bool TaggingObject::IsTagged(const ShortString& name, uint16_t area) {
  ShortString want = name;
  Normalize(want, 255);
  int32_t n = Count();
  for (int32_t i = 0; i < n; ++i) {
    TagRecord e;
    Get(i, e);
    if (e.TagArea.get() != area) continue;
    ShortString longName = LongName(i);
    Normalize(longName, 255);
    if (!longName.empty() && longName == want) return true;
  }
  return false;
}

void TaggingObject::UntagByName(const ShortString& name) {
  ShortString want = name;
  Normalize(want, 255);
  if (want.empty()) return;
  bool mask = HasMask(want);
  int32_t n = Count();
  for (int32_t i = 0; i < n; ++i) {
    ShortString longName = LongName(i);
    Normalize(longName, 255);
    if (longName.empty()) continue;
    if (mask ? MatchWildcard(want, longName) : longName == want) {
      // Deleting shifts the later entries and makes n out of date, so the search ends here even
      // for a mask that fits more.
      Delete(i);
      return;
    }
  }
}

bool TaggingObject::Tag(const FilesHdrRecord& hdr, uint16_t area, uint16_t recNo, uint8_t areaAttr,
                        const ShortString& name) {
  const int32_t n = Count();
  if (n >= kMaxTags) return false;
  ShortString shortName = hdr.FileName.get();
  Normalize(shortName, 12);
  // The name is joined to a directory when the file is sent: one that
  // could reach outside it is never tagged.
  if (shortName.empty() || !IsSafeOutsideName(TrimBlanks(name)) || IsTagged(name, area)) return true;
  if (hdr.FileAttributes & kTagAttrNotAvailable) {
    Sys("`A15:");
    Lit(ListingText(name));
    Sys(ShortString(" ") + Prompt(618));
    Delay(1000);
    Sys("`X1:");
    return true;
  }
  TagRecord e;
  e.FileName = shortName;
  e.FilePassword = TrimBlanks(hdr.FilePassword.get());
  e.FileAttributes = hdr.FileAttributes;
  e.TagArea = area;
  e.TagRecNo = recNo;
  e.FileSize = hdr.FileSize.get();
  e.FileDate = hdr.FileDate.get();
  e.DownloadCost = hdr.DownloadCost.get();
  e.FromCdrom = (areaAttr & 0x08) != 0;
  // The limits are checked before the entry is written, so a refused file leaves the list as it
  // was. The result is still true, because false tells callers the list is full.
  if (!CheckDownloadLimits(&e)) return true;
  Put(n, e);
  // A file from disk whose name FileName does not hold as it stands (too
  // long, or in small letters) keeps its full name beside the entry, so
  // the file itself is found again.
  if (recNo == 0 && TrimBlanks(name) != shortName) {
    // The vector may be shorter than the list: with two catalogue entries before it, a first disk
    // file at n = 2 makes it 3 long. The filler places have empty names, which LongName passes
    // over.
    if (fullNames_.size() < static_cast<size_t>(n) + 1) fullNames_.resize(static_cast<size_t>(n) + 1);
    fullNames_[static_cast<size_t>(n)] = FullName{TrimBlanks(name), e};
  }
  return true;
}

ShortString TaggingObject::LongName(int32_t index) {
  TagRecord e;
  Get(index, e);
  if (e.FileName.empty()) return ShortString();
  if (index >= 0 && static_cast<size_t>(index) < fullNames_.size()) {
    const FullName& f = fullNames_[static_cast<size_t>(index)];
    // The kept name counts only while the record at this position is still the one it was stored
    // with.
    if (!f.Name.empty() && SameFile(f.Entry, e)) return f.Name;
  }
  ShortString name;
  GetTagName(e, e.TagRecNo.get(), e.TagArea.get(), name);
  return name;
}

ShortString TaggingObject::FullNameOf(const TagRecord& entry) const {
  for (const FullName& f : fullNames_)
    if (!f.Name.empty() && SameFile(f.Entry, entry)) return f.Name;
  return ShortString();
}

void GetTagName(const TagRecord& entry, uint16_t recNo, uint16_t area, ShortString& name) {
  name.clear();
  if (entry.FileName.empty()) return;
  // The hook may be unset, refuse or return an empty name; in those cases the 8.3 name is used.
  if (recNo != 0 && TagListParts.CatalogueLongName && TagListParts.CatalogueLongName(area, recNo, name) &&
      !name.empty())
    return;
  name = entry.FileName.get();
}

ShortString TagLongName(const TagRecord& entry) {
  if (entry.FileName.empty()) return ShortString();
  // The caller has a record but no index, so the kept names are searched by content.
  ShortString full = TaggingObj().FullNameOf(entry);
  if (!full.empty()) return full;
  ShortString name;
  GetTagName(entry, entry.TagRecNo.get(), entry.TagArea.get(), name);
  return name;
}

}  // namespace korvix
