/*
 * Lets the caller fill and trim the list of tagged files, kept in the shared TaggingObj(), by
 * typed names, masks, numbers or ranges. EditTagList shows the list through ListTags, then adds
 * through AskTagNames or removes through UntagByNumbers, and starts over with a fresh listing.
 * Name searches go from TagFilesByName to SearchAreaForTag to TagFoundFile, which makes the offer.
 * A TagSearch travels with them, holding the words still wanted and the number tagged, and a false
 * result means the search is finished. TagListedFiles works instead from a listing already on
 * screen and rereads each entry from its catalogue before tagging.
 */
#include "files/tag_editor.h"

#include <algorithm>

#include "files/area_utilities.h"
#include "files/file_database.h"
#include "files/file_listing.h"
#include "files/list_templates.h"
#include "files/tag_list.h"
#include "foundation/datafiles.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "session/access.h"
#include "session/caller_output.h"
#include "terminal/config_texts.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"

namespace korvix {

namespace {

constexpr uint8_t kCtrlK = 11;
// Shared by the numbers and names of one untag answer: what comes after the first 100 is ignored.
constexpr int kMaxCollected = 100;

bool HasMask(const ShortString& s) { return s.Pos('?') > 0 || s.Pos('*') > 0; }

// "a-b": a word with a dash and no dot.
bool ReadRange(const ShortString& w, int32_t& from, int32_t& to) {
  // "3-7" has its dash at 2, so the halves are "3" and "7". The dot test keeps "a-b.zip" a file
  // name, but a name with a dash and no dot is read as a range.
  const int dash = w.Pos('-');
  if (dash == 0 || w.Pos('.') > 0) return false;
  from = StrToNum(w.Copy(1, dash - 1));
  to = StrToNum(w.Copy(dash + 1, 255));
  return true;
}

// Makes "1,3-5" split into the same words as "1 3-5".
ShortString CommasToBlanks(ShortString s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == ',') s[i] = ' ';
  return s;
}


// The key of a prompt whose first word lists its answer keys, upper-cased;
// Enter stands for the first.  0 when the call ended.
uint8_t ReadAnswerKey(const ShortString& keys, bool enterIsFirst) {
  for (;;) {
    uint8_t key = UpCaseChar(InputObj->ReadKey());
    if (SessionEnded || key == 0) return 0;
    if (key == 13) {
      // Without enterIsFirst, or with an empty key list, Enter comes back as 13, which callers can
      // tell from a listed key. Keys outside the list are ignored and the loop reads on.
      if (enterIsFirst && !keys.empty()) return keys[0];
      return 13;
    }
    if (keys.Pos(key) > 0) return key;
  }
}

// Upper case is needed because ReadAnswerKey raises the typed key before looking it up. With no
// LangObj the list is empty, and then only Enter or the end of the call gets an answer.
ShortString PromptKeys(uint16_t nr) {
  ShortString keys;
  if (LangObj) LangObj->GetKeyword(nr, keys);
  return UpCaseStr(keys);
}

// Whether the area belongs to the caller's file group.
bool InCallerGroup(const FilesRecord& area) {
  // Without Exitinfo the caller counts as group 0, which still matches an area that has 0 in one
  // of its group fields.
  const uint16_t group = Exitinfo ? Exitinfo->UserInfo.FileGroup.get() : 0;
  if (area.FileAllGroups & 1) return true;
  if (area.FileGroup1.get() == group) return true;
  for (const LE16& g : area.FileGroups)
    if (g.get() == group) return true;
  return false;
}

// Tags listed entry Number from its catalogue record; false when the list
// is full.
bool TagListedEntry(const TagHeaderList& list, int number) {
  // True means "carry on", not "tagged": a number out of range, an empty entry or an unreadable
  // catalogue is passed over, so one bad number does not end the caller's loop.
  if (number < 1 || number > kListedFilesMax) return true;
  const ListedFile& f = list.Entries[static_cast<size_t>(number)];
  if (f.Name.empty() || f.RecNo == 0) return true;
  FdbFileObj db(f.Area, false);
  if (db.Error() != 0 || f.RecNo > db.RecordCount()) return true;
  // RecNo counts from 1 and Read from 0, so RecNo 5 reads record 4. This is also why RecNo 0 is
  // turned away above.
  db.Read(f.RecNo - 1);
  // A rebuilt catalogue may hold another file there now.
  if (db.Error() != 0 || db.GetName() != f.Name) return true;
  ShortString longName;
  db.GetLongName(longName);
  return TaggingObj().Tag(db.Header(), f.Area, f.RecNo, f.AreaAttr, longName);
}

}  // namespace

std::vector<ShortString> TagNameWords(const ShortString& names) {
  std::vector<ShortString> words;
  const int n = WordCount(names, WordDelims, true);
  for (int i = 1; i <= n; ++i) {
    ShortString w = ExtractWord(names, i, WordDelims, true);
    // The size test keeps a single quote mark from serving as both ends. For "a b" in quotes, 5
    // characters, Copy(2, 3) leaves the name with its blank inside. Empty quotes give an empty
    // word, which is dropped below.
    if (w.size() >= 2 && w.front() == '"' && w.back() == '"') w = w.Copy(2, static_cast<int>(w.size()) - 2);
    w = TrimBlanks(w);
    if (!w.empty()) words.push_back(w);
  }
  return words;
}

// False means there was nothing to show. waitAfterEmpty picks the message for that case and
// whether a key must be pressed before going on.
bool ListTags(bool waitAfterEmpty) {
  InOutObj->ClrScr();
  TaggingObject& tags = TaggingObj();
  const int32_t n = tags.Count();
  if (n == 0) {
    if (waitAfterEmpty) {
      Sys(ShortString("`A12:") + Prompt(606));
      InputObj->PressEnter(false, true);
    } else {
      SysLn(ShortString("`A12:") + Prompt(611));
    }
    return false;
  }
  SysLn(ShortString("`A3:") + Prompt(607));
  NewLine();
  // No 16-bit area number equals -1, so the first entry always gets an area heading. A heading
  // appears whenever the area differs from the entry before, so an area can be headed twice if its
  // tags are not adjacent.
  int32_t previous = -1;
  FilesRecord rec;  // the area of the entries shown last
  ZeroRecord(rec);
  int64_t freeCount = 0, freeBytes = 0;
  for (int32_t i = 0; i < n && !InOutObj->Stopped(); ++i) {
    TagRecord e;
    tags.Get(i, e);
    const uint16_t area = e.TagArea.get();
    if (area != previous) {
      ZeroRecord(rec);
      if (area != 0) GetFilesRecord(rec, area, true);
      NewLine();
      Sys("`A14:");
      // The name is shown only if the record read really is that area's; after a failed lookup the
      // heading stays blank.
      if (rec.AreaNum.get() == area) Lit(rec.AreaName.get());
      NewLine();
      previous = area;
    }
    if (area != 0) {
      // Listing also refreshes the stored tags: one without a password takes its area's, and one
      // in a free area becomes free. It is written back only when something changed. A password
      // the tag already has is kept.
      TagRecord updated = e;
      if (TrimBlanks(updated.FilePassword.get()).empty() && !TrimBlanks(rec.FileAreaPassword.get()).empty())
        updated.FilePassword = TrimBlanks(rec.FileAreaPassword.get());
      if ((rec.FileAreaAttr >> kFileAttrFree) & 1u) updated.FileAttributes |= kTagAttrFree;
      if (updated.FilePassword.get() != e.FilePassword.get() || updated.FileAttributes != e.FileAttributes) {
        tags.Put(i, updated);
        e = updated;
      }
    }
    const bool free = e.FileAttributes & kTagAttrFree;
    if (free) {
      ++freeCount;
      freeBytes += e.FileSize.get();
    }
    // The name runs up to the size column; the marks follow it at column
    // 24, or after the size when the name reaches there.
    const ShortString name = ListingText(tags.LongName(i)).Copy(1, 42);
    Sys(ShortString(" `A7:") + ZeroPadNum(i + 1, 2) + " `A3:");
    Lit(name);
    ShortString marks;
    if (free) marks += ShortString(" ") + Prompt(216);
    if (!TrimBlanks(e.FilePassword.get()).empty()) marks += ShortString(" ") + Prompt(601);
    ShortString line = ShortString("`X48:") + NumToStr(e.FileSize.get() / 1024) + "k";
    // The number takes columns 1 to 4, so an 18-character name ends at column 22 and leaves column
    // 24 for the marks. From 19 characters on, they go after the size.
    if (!marks.empty()) line += (name.size() <= 18 ? ShortString("`X24:") : ShortString()) + marks;
    SysLn(line);
  }
  NewLine();
  ShortString total = ShortString("`A11:") + NumToStr(n) + " " + Prompt(235) + ", " +
                      NumToStr(tags.TotalKBytes()) + "k";
  // The free part is left out below one whole kilobyte: free files of 900 bytes together add
  // nothing to the line.
  if (freeBytes / 1024 > 0)
    total += ShortString(" / ") + NumToStr(freeCount) + " " + Prompt(235) + ", " + NumToStr(freeBytes / 1024) + "k " +
             Prompt(216);
  SysLn(total);
  // A stop ends this listing only. Left set, it would end the next search at once, since those
  // loops test Stopped() too.
  InOutObj->SetStopped(false);
  return true;
}

void EditTagList(bool fromListing, bool byPath, bool allAreas, uint16_t area, bool groupOnly) {
  const uint16_t nr = fromListing ? 627 : 608;
  const ShortString keys = PromptKeys(nr);
  // The keys of 608: tag more, untag, clear; of 627: untag, clear.
  const int offset = fromListing ? 1 : 0;
  // Each round lists the tags again, so the numbers typed for untagging refer to the list as it
  // stands after the last change.
  for (;;) {
    if (!ListTags(fromListing)) {
      if (fromListing || SessionEnded) return;
      // An empty list outside a file listing leads straight to asking for names; if there are
      // still no tags after that, the editor closes.
      AskTagNames(byPath, allAreas, groupOnly, area);
      if (SessionEnded || !ListTags(false)) return;
    }
    if (TaggingObj().Count() == 0) return;
    NewLine();
    Sys(ShortString("`A11:") + Prompt(nr));
    const uint8_t key = ReadAnswerKey(keys, false);
    if (key == 0 || key == 13) {
      NewLine();
      return;
    }
    // Pos counts from 1. The first key of 608 gives action 1, tag more; the first key of 627 gives
    // 1 + 1 = 2, untag.
    const int action = keys.Pos(key) + offset;
    if (action == 1) {
      NewLine();
      AskTagNames(byPath, allAreas, groupOnly, area);
    } else if (action == 2) {
      UntagByNumbers();
    } else if (action == 3) {
      Sys("`A12:");
      NewLine();
      if (InputObj->AskYesNo(615)) TaggingObj().Clear();
    }
    if (SessionEnded) return;
  }
}

void AskTagNames(bool byPath, bool allAreas, bool groupOnly, uint16_t area) {
  Sys(ShortString("`A3:") + Prompt(121));
  ShortString names;
  InputString(names, 60, 60, false, false, false, false, PrintableChars());
  if (SessionEnded) return;
  TagFilesByName(names, area, byPath, allAreas, groupOnly);
  Sys("`X1:`E:");
}

// False only for a blank answer; true says that a search was run, even if it tagged nothing.
bool TagFilesByName(const ShortString& names, uint16_t area, bool byPath, bool allAreas, bool groupOnly) {
  if (TrimBlanks(names).empty()) return false;
  if (byPath) {
    TagFilesByMask(names, true);
    return true;
  }
  // One TagSearch serves all areas, so a word satisfied in one area is not looked for in the next
  // and Tagged adds up over the whole search.
  TagSearch search;
  // A name that could reach outside an area's directory names nothing.
  for (const ShortString& w : TagNameWords(names))
    if (IsSafeOutsideName(w)) search.Words.push_back(w);
  search.ShowSearching = true;
  NewLine();
  NewLine();
  if (allAreas) {
    tFileObj areas;
    areas.Assign(FilesFileName);
    areas.FileMode = kModeReadDenyNone;
    if (areas.Open(sizeof(FilesRecord))) {
      const int32_t count = areas.FileSize();
      for (int32_t i = 0; i < count && !search.Words.empty() && !InOutObj->Stopped() && !SessionEnded; ++i) {
        FilesRecord rec;
        areas.Seek(i);
        if (areas.BlkRead(&rec, 1) != 1) break;
        if (rec.AreaNum.get() == 0 || (groupOnly && !InCallerGroup(rec))) continue;
        // This record comes straight from the file, and SearchAreaForTag puts the file name
        // directly behind the path, so the closing backslash has to be there.
        if (!TrimBlanks(rec.FilePath.get()).empty()) rec.FilePath = EnsureBackslash(rec.FilePath.get()).substr(0, 40);
        // False comes back when no words are left, either because they were satisfied or because
        // the caller gave up, so the other areas are not read.
        if (!SearchAreaForTag(rec, true, groupOnly, search)) break;
      }
      areas.Close();
    }
  } else if (!search.Words.empty()) {
    SearchAreaForTag(area, false, groupOnly, search);
  }
  InOutObj->SetStopped(false);
  NewLine();
  Sys(ShortString("`A14:") + NumToStr(search.Tagged) + " " + Prompt(613));
  InputObj->PressEnter(false, true);
  return true;
}

// Offers one found file. True lets the search go on, whether or not the file was tagged; false
// means search.Words is empty. wordIndex is the place in search.Words of the word that matched and
// must be current, because that word may be erased here.
bool TagFoundFile(const FilesHdrRecord& hdr, uint16_t area, uint16_t recNo, uint8_t areaAttr,
                  const ShortString& name, const ShortString& areaName, int wordIndex, TagSearch& search) {
  if (!search.AreaShown && !areaName.empty()) {
    Sys("`A14:`X1:`E:");
    Lit(areaName);
    NewLine();
  }
  search.AreaShown = true;
  Sys("`X1:`E:`A15:");
  Lit(ListingText(name));
  Sys("`A3:`X+2:");
  TaggingObject& tags = TaggingObj();
  if (hdr.FileAttributes & kTagAttrNotAvailable) {
    Sys(ShortString("`A3:") + Prompt(618));
    return true;
  }
  if (tags.IsTagged(name, area)) {
    Sys(ShortString("`A3:") + Prompt(614));
    return true;
  }
  const ShortString keys = PromptKeys(612);
  Sys(Prompt(612));
  const uint8_t key = ReadAnswerKey(keys, true);
  // The call has ended; the loops of the search notice SessionEnded themselves.
  if (key == 0) return true;
  Lit(ShortString(1, key));
  const int answer = keys.Pos(key);
  if (answer == 1) {
    const int32_t before = tags.Count();
    if (!tags.Tag(hdr, area, recNo, areaAttr, name)) return true;  // the list is full
    // Tag can succeed without the list growing, and such a file must not be counted as newly
    // tagged.
    if (tags.Count() <= before) return true;
    ++search.Tagged;
    // Only a word without wildcards can be satisfied by one file. With A.ZIP and B*.ZIP wanted, No
    // after tagging A.ZIP leaves B*.ZIP and the search goes on; had A.ZIP been the only word, the
    // result would be false.
    if (wordIndex >= 0 && static_cast<size_t>(wordIndex) < search.Words.size() &&
        !HasMask(search.Words[static_cast<size_t>(wordIndex)])) {
      NewLine();
      if (!InputObj->AskYesNo(643)) {
        // The exact name is satisfied: the other words are still looked for.
        search.Words.erase(search.Words.begin() + wordIndex);
        return !search.Words.empty();
      }
    }
    return true;
  }
  // The third key gives up the whole search; emptying the words is what stops the outer loops.
  if (answer == 3) {
    search.Words.clear();
    return false;
  }
  return true;
}

bool SearchAreaForTag(uint16_t areaNr, bool quiet, bool groupOnly, TagSearch& search) {
  FilesRecord area;
  GetFilesRecord(area, areaNr, true);
  return SearchAreaForTag(area, quiet, groupOnly, search);
}

bool SearchAreaForTag(const FilesRecord& area, bool quiet, bool groupOnly, TagSearch& search) {
  const uint16_t areaNr = area.AreaNum.get();
  // No access to this area is no reason to end the search, hence true. quiet suppresses the
  // message when many areas are gone through.
  if (!CheckFileAreaAccess(area, true, groupOnly, false, false, 0)) {
    if (!quiet) SysLn(ShortString("`A12:") + Prompt(475));
    return true;
  }
  search.AreaShown = false;
  const ShortString areaName = area.AreaName.get();
  {
    // The inner block closes this catalogue object before the directory pass, which looks names up
    // in the same area.
    FdbFileObj db(areaNr, false);
    const int32_t count = db.Error() == 0 ? db.RecordCount() : 0;
    for (int32_t i = 0; i < count && !SessionEnded && !search.Words.empty(); ++i) {
      // A long scan reads no keys from the caller and could otherwise count as inactivity.
      Hooks.ResetInactivityTimer();
      uint8_t key = 0;
      if (InputObj->KeyInSet(StopKeys, key)) {
        InputObj->ClearKeys();
        // The result is still true, since words remain; it is the stopped flag that ends the loop
        // over the areas in TagFilesByName.
        InOutObj->SetStopped(true);
        LastAbortKey = key;
        return true;
      }
      if (search.ShowSearching) {
        Sys(ShortString("`X1:`A7:") + Prompt(213));
        search.ShowSearching = false;
      }
      db.Read(i);
      if (db.Error() != 0) break;
      if (db.IsCommentEntry()) continue;
      ShortString longName;
      db.GetLongName(longName);
      for (size_t w = 0; w < search.Words.size(); ++w) {
        if (!MatchWildcard(search.Words[w], longName)) continue;
        // The call may erase Words[w], so the loop over the words must be left right after it and
        // w not used again.
        if (!TagFoundFile(db.Header(), areaNr, static_cast<uint16_t>(db.RecordNumber()), area.FileAreaAttr, longName,
                          areaName, static_cast<int>(w), search))
          return false;
        search.ShowSearching = true;
        break;  // offered once, whichever word found it
      }
    }
  }
  if (search.Words.empty() || !((area.FileAreaAttr >> kFileAttrTagUnlisted) & 1u)) return true;
  // Files in the area's directory that its catalogue does not hold.
  const ShortString dir = area.FilePath.get();
  // A copy, because TagFoundFile erases from search.Words while this loop runs.
  const std::vector<ShortString> words = search.Words;
  for (const ShortString& word : words) {
    if (SessionEnded || InOutObj->Stopped()) break;
    if (!IsSafeOutsideName(word) || TaggingObj().IsTagged(word, areaNr)) continue;
    SearchRec sr;
    DosFindFirst(dir + word, faReadOnly | faArchive, sr);
    bool more = true;
    for (; DosError == 0 && more; DosFindNext(sr)) {
      ShortString path;
      // path is not used further: JoinOutsideName is called for its verdict on whether the name
      // may be joined to the area's directory.
      if ((sr.Attr & faDirectory) || sr.Name == "." || sr.Name == ".." || !JoinOutsideName(dir, sr.Name, path))
        continue;
      if (FindFileInArea(areaNr, sr.Name, false) > 0) continue;  // listed: tagged from the catalogue only
      // The index is looked up anew for each file because earlier erasures move the words: once A
      // is gone from A, B, the place of B is 0, not 1.
      const auto at = std::find(search.Words.begin(), search.Words.end(), word);
      if (at == search.Words.end()) break;  // satisfied meanwhile
      // There is no catalogue record, so a header is made up from the directory entry and record
      // number 0 goes with it. The short name holds 12 characters, while the full one is passed
      // separately. A 3 GB file is entered as 2147483647 bytes, the most the field can hold.
      FilesHdrRecord hdr;
      ZeroRecord(hdr);
      hdr.FileName = sr.Name.substr(0, 12);
      hdr.FileSize = static_cast<int32_t>(std::min<int64_t>(sr.Size, INT32_MAX));
      hdr.FileCheck = -1;
      hdr.UploaderName = Cfg().SysopName.get();
      hdr.FileDate = sr.Time;
      hdr.DownloadCost = area.FileAreaWord114.get();
      if (!TagFoundFile(hdr, areaNr, 0, area.FileAreaAttr, sr.Name, areaName,
                        static_cast<int>(at - search.Words.begin()), search)) {
        more = false;
        if (search.Words.empty()) {
          DosFindClose(sr);
          return false;
        }
      }
    }
    // Ends the search begun by DosFindFirst for this word; the early return above has to do the
    // same for itself.
    DosFindClose(sr);
  }
  return true;
}

void UntagByNumbers() {
  NewLine();
  NewLine();
  Sys(ShortString("`A12:") + Prompt(609));
  ShortString typed;
  InputString(typed, 80, 80, false, false, false, false, PrintableChars());
  NewLine();
  if (SessionEnded) return;
  typed = CommasToBlanks(typed);
  TaggingObject& tags = TaggingObj();
  const int32_t count = tags.Count();
  // Numbers and ranges name entries of the list as it was shown; they are
  // removed by their place, so two tags of the same name from different
  // areas are told apart.  Other words are names or masks.
  std::vector<bool> drop(static_cast<size_t>(count), false);
  std::vector<ShortString> names;
  int collected = 0;
  const int words = WordCount(typed);
  for (int i = 1; i <= words && collected < kMaxCollected; ++i) {
    const ShortString w = ExtractWord(typed, i);
    int32_t from = 0, to = 0;
    if (IsDecimalNumber(w)) {
      from = to = StrToNum(w);
    } else if (ReadRange(w, from, to)) {
      to = std::min<int32_t>(to, kListedFilesMax);
    } else {
      names.push_back(w);
      ++collected;
      continue;
    }
    // With 10 tags, "8-12" marks places 8 to 10 as indexes 7 to 9, yet uses up 5 of the 100, since
    // numbers beyond the list count too.
    for (int32_t n = from; n <= to && collected < kMaxCollected; ++n, ++collected)
      if (n >= 1 && n <= count) drop[static_cast<size_t>(n - 1)] = true;
  }
  // Numbered places go first and in one step: removing them singly, or names before them, would
  // shift the entries the remaining numbers stand for.
  if (std::find(drop.begin(), drop.end(), true) != drop.end()) tags.DeleteWhere(drop);
  for (const ShortString& name : names) tags.UntagByName(name);
}

void TagListedFiles(TagHeaderList& list) {
  ShortString prompt = ShortString("`X1:`A15:`E:") + Prompt(605);
  prompt += kCtrlK;
  prompt += "&, ";
  prompt += kCtrlK;
  prompt += "'k; ";
  prompt += Prompt(604);
  Sys(prompt);
  ShortString typed;
  InputString(typed, 80, 80, false, false, false, false, PrintableChars());
  Sys("`X1:`A15:`E:");
  typed = CommasToBlanks(typed);
  const int words = WordCount(typed);
  // Turns false when the tag list is full, which ends both the inner loops and the words still to
  // come.
  bool open = true;
  for (int i = 1; i <= words && open && !SessionEnded; ++i) {
    const ShortString w = ExtractWord(typed, i);
    int32_t from = 0, to = 0;
    if (IsDecimalNumber(w)) {
      open = TagListedEntry(list, StrToNum(w));
    } else if (ReadRange(w, from, to)) {
      // The ends are cut to the listing, so "0-3" tags entries 1 to 3. A full tag list stops the
      // range midway and keeps what was tagged before.
      for (int32_t n = std::max(from, 1); n <= std::min<int32_t>(to, kListedFilesMax) && open; ++n)
        open = TagListedEntry(list, n);
    } else {
      for (int n = 1; n <= kListedFilesMax && open; ++n) {
        const ListedFile& f = list.Entries[static_cast<size_t>(n)];
        if (f.Name.empty()) continue;
        // Either name may match, so a mask works on the short name as well as the long one. The
        // entry is tried once even if both fit.
        if (MatchWildcard(w, f.Name) || MatchWildcard(w, f.LongName)) open = TagListedEntry(list, n);
      }
    }
  }
  Sys("`X1:`E:");
}

}  // namespace korvix
