#include "files/tag_list.h"

#include <cstring>

#include "foundation/dosfile.h"
#include "foundation/fileobj.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "platform/fs.h"

namespace korvix {

TagListHooks TagListParts;

namespace {

const char* const kTagFile = kTagListFile;
constexpr int32_t kRecSize = sizeof(TagRecord);

ShortString TempTagFileName() { return ShortString("TAGTMP$.") + NumToStr(NodeNumber); }

bool HasMask(const ShortString& s) { return s.Pos('?') || s.Pos('*'); }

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
  if (file_) return;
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
  Close();
  EraseFile(kTagFile);
  Open();
}

int32_t TaggingObject::Count() { return file_ ? file_->FileSize() : 0; }

int32_t TaggingObject::TotalKBytes() {
  int64_t bytes = 0;
  int32_t n = Count();
  for (int32_t i = 0; i < n; ++i) {
    TagRecord e;
    Get(i, e);
    if (!(e.FileAttributes & kTagAttrFree)) bytes += e.FileSize.get();
  }
  return static_cast<int32_t>(bytes / 1024);
}

void TaggingObject::Get(int32_t index, TagRecord& entry) {
  entry = TagRecord();
  if (!file_ || index < 0 || index >= Count()) return;
  file_->Seek(index);
  TagRecord rec;
  if (file_->BlkRead(&rec, 1) == 1) entry = rec;
}

void TaggingObject::Put(int32_t index, const TagRecord& entry) {
  if (!file_ || index < 0) return;
  SeekFileObj(file_, index);
  WriteFileObj(file_, &entry, 1);
}

void TaggingObject::Delete(int32_t index) {
  if (!file_) return;
  ShortString temp = TempTagFileName();
  // The name is this node's own: what is there is a leftover of this node.
  EraseFile(temp);
  tFileObj out;
  out.Assign(temp);
  if (!out.Create(kRecSize)) return;
  int32_t n = Count();
  bool ok = true;
  for (int32_t i = 0; i < n && ok; ++i) {
    if (i == index) continue;
    TagRecord e;
    Get(i, e);
    if (e.FileName.empty()) continue;
    ok = out.BlkWrite(&e, 1) == 1;
  }
  out.Close();
  if (!ok) {
    EraseFile(temp);
    return;
  }
  Close();
  if (FsRename(temp.view(), kTagFile, true) != 0) EraseFile(temp);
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
    ShortString longName = TagLongName(e);
    Normalize(longName, 255);
    ShortString shortName = e.FileName.get();
    Normalize(shortName, 12);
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
    ShortString longName = TagLongName(e);
    Normalize(longName, 255);
    if (!longName.empty() && longName == want && e.TagArea.get() == area) return true;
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
    TagRecord e;
    Get(i, e);
    ShortString longName = TagLongName(e);
    Normalize(longName, 255);
    if (longName.empty()) continue;
    if (mask ? MatchWildcard(want, longName) : longName == want) {
      Delete(i);
      return;
    }
  }
}

void GetTagName(const TagRecord& entry, uint16_t recNo, uint16_t area, ShortString& name) {
  name.clear();
  if (entry.FileName.empty()) return;
  if (recNo != 0 && TagListParts.CatalogueLongName && TagListParts.CatalogueLongName(area, recNo, name) &&
      !name.empty())
    return;
  name = entry.FileName.get();
}

ShortString TagLongName(const TagRecord& entry) {
  ShortString name;
  GetTagName(entry, entry.TagRecNo.get(), entry.TagArea.get(), name);
  return name;
}

}  // namespace korvix
