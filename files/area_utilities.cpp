/*
 * Finds, tags and lists files, either through an area's catalogue or straight from a directory on
 * disk. Catalogue work opens an FdbFileObj, walks its records from 0 and passes over comment
 * entries; disk work steps through DosFindFirst and DosFindNext, which report through DosError,
 * and ends with DosFindClose. A file tagged from disk has its directory stored in TagFilePaths
 * under the tag's position counted from 1, so the two lists must stay in step. The tagging and
 * listing loops also stop once SessionEnded is set.
 */
#include "files/area_utilities.h"

#include <algorithm>
#include <vector>

#include "files/file_database.h"
#include "files/tag_editor.h"
#include "files/tag_list.h"
#include "foundation/dates.h"
#include "foundation/datafiles.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "session/access.h"
#include "session/caller_output.h"
#include "terminal/config_texts.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"

namespace korvix {

// Both names are upper-cased before the comparison, and records are tested in catalogue order, so
// with a mask the first match wins. A read error ends the search with -1, just as when nothing
// matches.
int32_t FindFileInArea(uint16_t area, const ShortString& name, bool allowMasks) {
  FdbFileObj db(area, false);
  if (db.Error() != 0) return -1;
  const ShortString wanted = UpCaseStr(name);
  const bool mask = allowMasks && (wanted.Pos('?') > 0 || wanted.Pos('*') > 0);
  const int32_t count = db.RecordCount();
  for (int32_t i = 0; i < count; ++i) {
    db.Read(i);
    if (db.Error() != 0) break;
    if (db.IsCommentEntry()) continue;
    ShortString longName;
    db.GetLongName(longName);
    longName = UpCaseStr(longName);
    // Records are read from 0 but reported from 1: a match at i = 0 returns 1.
    if (mask ? MatchWildcard(wanted, longName) : longName == wanted) return i + 1;
  }
  return -1;
}

void TagFilesByMask(const ShortString& options, bool free) {
  const std::vector<ShortString> words = TagNameWords(options);
  const ShortString upper = UpCaseStr(options);
  // Pos counts from 1 and the index from 0, so at + 2 is the character after "=". In "/A=12" at is
  // 1, index 3 holds the "1", and Copy(4, 255) below starts at "12". Without a digit there, the
  // words are taken as paths.
  if (const int at = upper.Pos("/A="); at > 0 && at + 3 <= static_cast<int>(upper.size()) &&
                                       upper[static_cast<size_t>(at + 2)] >= '0' &&
                                       upper[static_cast<size_t>(at + 2)] <= '9') {
    const uint16_t areaNr = static_cast<uint16_t>(StrToNum(ExtractWord(upper.Copy(at + 3, 255), 1)));
    FilesRecord area;
    GetFilesRecord(area, areaNr, true);
    FdbFileObj db(areaNr, false);
    if (db.Error() != 0) return;
    const int32_t count = db.RecordCount();
    for (int32_t i = 0; i < count && !SessionEnded; ++i) {
      db.Read(i);
      if (db.Error() != 0) break;
      if (db.IsCommentEntry()) continue;
      ShortString longName;
      db.GetLongName(longName);
      // The break after a match keeps a file that fits several words from being tagged once for
      // each of them.
      for (const ShortString& w : words) {
        if (!MatchWildcard(w, longName)) continue;
        if (!TaggingObj().Tag(db.Header(), areaNr, static_cast<uint16_t>(db.RecordNumber()), area.FileAreaAttr,
                              longName))
          return;  // the list is full
        break;
      }
    }
    return;
  }
  TagSearch search;
  for (const ShortString& word : words) {
    if (SessionEnded) return;
    const ShortString dir = GetDirPart(word);
    SearchRec found;
    DosFindFirst(word, faReadOnly | faArchive, found);
    for (; DosError == 0 && !SessionEnded; DosFindNext(found)) {
      if (found.Attr & faDirectory) continue;
      FilesHdrRecord hdr;
      ZeroRecord(hdr);
      hdr.FileName = found.Name.substr(0, 12);
      // The size field has 32 bits, so a 3 GB file is entered as 2147483647 bytes instead of
      // wrapping to a negative size.
      hdr.FileSize = static_cast<int32_t>(std::min<int64_t>(found.Size, INT32_MAX));
      if (free) hdr.FileAttributes = kTagAttrFree;
      const int32_t before = TaggingObj().Count();
      const bool goOn = TagFoundFile(hdr, 0, 0, 0, found.Name, ShortString(), -1, search);
      const int32_t after = TaggingObj().Count();
      // Only a longer list shows that the file was taken. If the count goes from 3 to 4, the
      // directory is stored at 4, where TagSourceDirectory looks it up for index 3.
      if (after > before && !dir.empty()) TagFilePaths().Put(after, EnsureBackslash(dir));
      // This ends the current word only; the next word goes on with the same search state.
      if (!goOn) break;
    }
    DosFindClose(found);
  }
}

namespace {

// The area a menu's options name: the caller's file area with "/F", else
// the first number.
uint16_t OptionArea(const ShortString& options) {
  // The switch wins over a number: "/F 12" gives the caller's own area.
  if (UpCaseStr(options).Pos("/F") > 0) return Exitinfo ? Exitinfo->UserInfo.FileArea.get() : 0;
  const int words = WordCount(options);
  for (int i = 1; i <= words; ++i) {
    const ShortString w = ExtractWord(options, i);
    if (!w.empty() && w[0] >= '0' && w[0] <= '9') return static_cast<uint16_t>(StrToNum(w));
  }
  return 0;
}

}  // namespace

void ListAreaDirectory(const ShortString& options, uint8_t fromMailReader) {
  ShortString mask;
  if (fromMailReader == 1) {
    InOutObj->ClrScr();
    Sys(ShortString("`A10:") + Prompt(128));
    Sys("`A15:");
    mask = EnsureBackslash(options) + "*.*";
  } else {
    // An area the caller may not list (or one that is not set up, whose
    // empty path would be the node's own directory) shows nothing.
    FilesRecord area;
    GetFilesRecord(area, OptionArea(options), true);
    if (!CheckFileAreaAccess(area, false, false, false, true, 0)) return;
    InOutObj->NewLine();
    InOutObj->NewLine();
    Sys(ShortString("`A10:") + Prompt(233));
    ShortString typed;
    InputString(typed, 12, 12, false, false, false, false, PrintableChars());
    if (SessionEnded) return;
    typed = TrimBlanks(typed);
    // With the "*" appended below, an empty entry becomes "*.*", while "AB" becomes "AB*".
    if (typed.empty()) typed = "*.";
    InOutObj->ClrScr();
    // The caller's mask names files of this directory only.
    if (IsSafeOutsideName(typed)) mask = area.FilePath.get() + typed + "*";
  }

  InOutObj->NewLine();
  SysLn(ShortString("`A14:") + Prompt(234));
  SysLn("`A14:-------------- ----------- -----------");
  int32_t count = 0;
  int64_t total = 0;
  if (!mask.empty()) {
    SearchRec found;
    DosFindFirst(mask, faReadOnly | faArchive, found);
    while (DosError == 0 && !InOutObj->Stopped() && !SessionEnded) {
      if (!(found.Attr & faDirectory)) {
        Sys("`A11:");
        Lit(found.Name);
        ShortString date, shown;
        PackedDateStr(found.Time, date);
        FormatUserDate(date, 0, 1, shown);
        Sys(DupChar(' ', 14 - static_cast<int>(found.Name.size())) + " `A10:`X16:" +
            PadLeft(NumToStr(found.Size), 11) + "`A9:`X28:" + shown);
        InOutObj->NewLine();
        ++count;
        total += found.Size;
      }
      DosFindNext(found);
    }
    DosFindClose(found);
  }
  SysLn("`A14:-------------- ----------- ---------");
  Sys(ShortString("`A15:") + NumToStr(count) + " " + Prompt(235) + "`X16:" + NumToStr(total) + " " + Prompt(177));
  InOutObj->NewLine();
  InputObj->PressEnter(false, true);
  // A stop that cut the listing short is cleared here, so it does not carry over to what is shown
  // next.
  InOutObj->SetStopped(false);
}

}  // namespace korvix
