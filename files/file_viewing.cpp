/*
 * Shows what is inside one file of an area: the members of an archive, the size and colours of a
 * GIF, or the text itself. ViewListedFile turns what the caller types at a listing into a numbered
 * entry, asks for its password and tries ViewArchiveContents first, then ViewTextFile. Both find
 * the area from their options and the file with FindAreaFile, which keeps the name inside the
 * area's directory. Their results say whether something was shown, and this decides on the
 * fallback and on whether the listing's page is drawn again.
 */
#include "files/file_viewing.h"

#include <string>

#include "files/archives/archive_detect.h"
#include "files/archives/archive_lister.h"
#include "files/file_listing.h"
#include "files/list_templates.h"
#include "foundation/colorcodes.h"
#include "foundation/datafiles.h"
#include "foundation/dosfile.h"
#include "foundation/rounding.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/fs.h"
#include "session/caller_output.h"
#include "session/doors.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"
#include "terminal/screen.h"

namespace korvix {

namespace {

constexpr uint8_t kHorizontalLine = 0xC4;

uint16_t CallerFileArea() { return Exitinfo ? Exitinfo->UserInfo.FileArea.get() : 0; }

// The area the options name: the caller's with "/F", else the first word
// as a number (taken off Options with TakeWord, and only when above 0).
uint16_t ViewArea(ShortString& options, bool takeWord) {
  // "/F" wins wherever it stands, even when the options start with a number. Without either, the
  // result is 0.
  if (UpCaseStr(options).Pos("/F") > 0) return CallerFileArea();
  const ShortString first = ExtractWord(options, 1);
  if (!IsDecimalNumber(first)) return 0;
  const uint16_t area = static_cast<uint16_t>(StrToNum(first));
  if (takeWord && area > 0) DeleteWord(options, 1);
  return area;
}

// The file of the area's directory that Name names: the name itself, else
// the first entry of the mask it makes (".*" added to a name without a dot,
// "*" to one with).  Name comes from outside: one that could reach outside
// the directory finds nothing, and so does an entry that lies outside it.
bool FindAreaFile(const FilesRecord& area, const ShortString& name, ShortString& found, ShortString& path) {
  found.clear();
  path.clear();
  const ShortString dir = area.FilePath.get();
  if (TrimBlanks(dir).empty() || !IsSafeOutsideName(name)) return false;
  ShortString exact;
  if (JoinOutsideName(dir, name, exact)) {
    FsFileInfo info;
    // An exact name must be a regular file; a directory of that name falls through to the mask
    // search.
    if (FsStat(exact.view(), info) == 0 && info.isRegular) {
      found = name;
      path = exact;
      return true;
    }
  }
  // "README" becomes "README.*", and "README.T" becomes "README.T*", so a name typed in part finds
  // the first file that begins that way.
  const ShortString mask = dir + name + (name.Pos('.') > 0 ? "*" : ".*");
  SearchRec sr;
  DosFindFirst(mask, faReadOnly | faArchive, sr);
  bool ok = false;
  while (DosError == 0 && !ok) {
    // The join is tested for each entry found, since Path must hold a place inside the directory
    // before it is handed on. Directories are passed over.
    if (!(sr.Attr & faDirectory) && JoinOutsideName(dir, sr.Name, path)) {
      found = sr.Name;
      ok = true;
    } else {
      DosFindNext(sr);
    }
  }
  DosFindClose(sr);
  // A refused join may have left something in Path, so it is emptied. Found was set only together
  // with success.
  if (!ok) path.clear();
  return ok;
}

// Asks for a name with Ask (prompt PromptNr), else takes FileName.
ShortString ViewName(bool ask, uint16_t promptNr, const ShortString& fileName) {
  // With a name already given, nothing is written to the screen.
  if (!ask) return TrimBlanks(fileName);
  NewLine();
  NewLine();
  Sys(ShortString("`A10:") + Prompt(promptNr));
  ShortString typed;
  InputString(typed, 80, 80, false, false, false, false, PrintableChars());
  NewLine();
  return TrimBlanks(typed);
}

// A horizontal line of Count characters (an AVATAR repeat for AVATAR).
ShortString Rule(int count) {
  // A negative count becomes 0. The count travels as one byte, so it must not be above 255.
  return InOutObj->RepeatPatternCode(ShortString(1, kHorizontalLine), static_cast<uint8_t>(std::max(count, 0)));
}

// The share saved: 1000 bytes packed to 250 give 75. A packed size above the original gives a
// negative number, such as -20 for 100 packed to 120. The test for 0 guards the division.
int SavingPercent(int64_t uncompressed, int64_t compressed) {
  if (uncompressed <= 0) return 0;
  return static_cast<int>(RoundedQuotient((uncompressed - compressed) * 100, uncompressed));
}

bool ShowArchive(const ShortString& shownName, const ShortString& path) {
  ArchiveLister* lister = nullptr;
  // Returns before the screen is touched when no lister fits, so that the caller can try the file
  // as a GIF.
  if (!DetectArchive(path, lister) || !lister) return false;
  InOutObj->ClrScr();
  NewLine();
  Sys(ShortString("`A11:") + Prompt(245) + " ");
  Lit(ListingText(shownName));
  NewLine();
  const ShortString header = Prompt(246);
  SysLn(ShortString("`A10:") + header);
  SysLn(ShortString("`A02:") + Rule(VisibleLength(header)));
  int64_t totalUncompressed = 0, totalCompressed = 0;
  // The lister is driven in a fixed order: PreScan, FindFirst, then GetEntry and FindNext until
  // the end, and Done last. Done is also reached when the caller stops the list.
  lister->PreScan();
  lister->FindFirst();
  while (!lister->AtEnd() && !InOutObj->Stopped()) {
    ArchiveEntry e;
    lister->GetEntry(e);
    ShowArchiveEntry(e);
    // A size of 0 counts as 1, just as ShowArchiveEntry prints it, so the totals agree with the
    // lines above them.
    totalUncompressed += e.UncompressedSize == 0 ? 1 : e.UncompressedSize;
    totalCompressed += e.CompressedSize == 0 ? 1 : e.CompressedSize;
    lister->FindNext();
  }
  lister->Done();
  if (totalUncompressed == 0) totalUncompressed = 1;
  SysLn(ShortString("`A2:`X15:") + Rule(8) + " " + Rule(8) + " " + Rule(5));
  SysLn(ShortString("`A3:`X15:") + NumToStr(totalUncompressed) + "`X24:" + NumToStr(totalCompressed) +
        "`A14:`X33:" + PadLeft(NumToStr(SavingPercent(totalUncompressed, totalCompressed)), 2) + "%");
  InputObj->PressEnter(false, true);
  InOutObj->SetStopped(false);
  return true;
}

}  // namespace

// Reads the first 11 bytes and takes the width, the height and the colour count from them. On
// failure the three results are left as they were, so they hold a value only after true.
bool ReadGifHeader(const ShortString& name, uint16_t& width, uint16_t& height, uint16_t& colors) {
  tFileObj f;
  f.Assign(name);
  f.FileMode = kModeReadDenyNone;
  if (!f.Open(1)) return false;
  uint8_t b[11] = {};
  const int32_t got = f.BlkRead(b, 11);
  f.Close();
  if (got != 11 || b[0] != 'G' || b[1] != 'I' || b[2] != 'F') return false;
  // Both sizes are stored low byte first: 0x40 and 0x01 give 0x0140, which is 320.
  width = static_cast<uint16_t>(b[6] | (b[7] << 8));
  height = static_cast<uint16_t>(b[8] | (b[9] << 8));
  // The low three bits hold the size of the colour table as a power of two: 0 gives 2 colours and
  // 7 gives 256.
  colors = static_cast<uint16_t>(2u << (b[10] & 7));
  return true;
}

void ShowArchiveEntry(const ArchiveEntry& entry) {
  static const char* const kMonths[] = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // "hh:mm:ss dd-Mon-yyyy" becomes the time "hh:mm" and the date
  // "MM-dd-yyyy"; a text that is no date is shown as it stands.
  const ShortString& dt = entry.DateTime;
  ShortString time, date;
  int month = -1;
  const ShortString abbr = dt.Copy(13, 3);
  for (int m = 0; m <= 12; ++m)
    if (abbr == kMonths[m]) month = m;
  if (dt.size() == 20 && dt[2] == ':' && dt[11] == '-' && dt[15] == '-' && month >= 0) {
    time = dt.Copy(1, 5);
    date = (month == 0 ? ShortString("??") : ZeroPadNum(month, 2)) + "-" + dt.Copy(10, 2) + "-" + dt.Copy(17, 4);
  } else {
    date = TrimBlanks(dt);
  }
  const int64_t uncompressed = entry.UncompressedSize == 0 ? 1 : entry.UncompressedSize;
  const int64_t compressed = entry.CompressedSize == 0 ? 1 : entry.CompressedSize;
  Sys("`A3:");
  // The name comes out of the archive, so it is written as literal text and its codes do not act.
  // Only its last part is shown, without directories.
  Lit(ListingText(GetNamePart(entry.Name)));
  Sys(ShortString("`A7:`X15:") + NumToStr(uncompressed) + "`X24:" + NumToStr(compressed) + "`X33:" +
      PadLeft(NumToStr(SavingPercent(uncompressed, compressed)), 2) + "%`X39:");
  Lit(ListingText(date));
  Sys("`X50:");
  Lit(ListingText(time));
  NewLine();
}

// Asks for a name or takes the given one, finds the file, and shows it with the configured viewer
// or the built-in ones. With Ask off, a failure is silent and only returns false, which lets
// ViewListedFile go on to the text viewer.
bool ViewArchiveContents(const ShortString& optionText, bool ask, const ShortString& fileName) {
  ShortString options = optionText;
  FilesRecord area;
  GetFilesRecord(area, ViewArea(options, false), true);
  const ShortString name = ViewName(ask, 243, fileName);
  if (name.empty() || SessionEnded) return false;
  ShortString found, path;
  if (!FindAreaFile(area, name, found, path)) {
    if (ask) {
      Sys(ShortString("`A12:") + Prompt(167));
      InputObj->PressEnter(false, true);
    }
    return false;
  }
  const ShortString viewer = TrimBlanks(Cfg().ArchiveViewer.get());
  // A configured viewer takes over for every kind of file, before any type is detected.
  if (!viewer.empty()) {
    // The sysop's command, the file's full path in place of its first "@",
    // as one word for /bin/sh.
    ShortString command;
    if (!PutPathIntoCommand(viewer, '@', path, command)) {
      if (ask) {
        Sys(ShortString("`A12:") + Prompt(167));
        InputObj->PressEnter(false, true);
      }
      return false;
    }
    uint16_t errorLevel = 0;
    // The exit code is not looked at: once the command has been run, the file counts as shown.
    Hooks.RunExternalProgram(command, false, false, errorLevel, false);
    return true;
  }
  // Archives are tried before GIF files, and each test looks at the file itself. Only when both
  // fail does the caller read that the file cannot be shown.
  if (ShowArchive(found, path)) return true;
  uint16_t width = 0, height = 0, colors = 0;
  if (ReadGifHeader(path, width, height, colors)) {
    InOutObj->ClrScr();
    Sys(Prompt(640) + " " + NumToStr(width) + "x" + NumToStr(height) + ", " + NumToStr(colors) + " " + Prompt(641));
    InputObj->PressEnter(false, true);
    return true;
  }
  if (ask) {
    NewLine();
    Sys(ShortString("`A12:") + Prompt(244));
    InputObj->PressEnter(false, true);
  }
  return false;
}

bool ViewTextFile(const ShortString& optionText, bool ask, const ShortString& fileName) {
  ShortString options = optionText;
  FilesRecord area;
  GetFilesRecord(area, ViewArea(options, true), true);
  const ShortString name = ViewName(ask, 166, fileName);
  // An ended session leaves without a message. An empty or unknown name gets one, even with Ask
  // off, unlike in ViewArchiveContents.
  if (SessionEnded) return false;
  ShortString found, path;
  // The display file's name goes in double quotes: a name holding one
  // cannot be shown.
  if (name.empty() || name.Pos('"') > 0 || !FindAreaFile(area, name, found, path) || found.Pos('"') > 0) {
    Sys(ShortString("`A14:") + Prompt(167));
    InputObj->PressEnter(false, true);
    return false;
  }
  Sys("`A3:");
  // Paging starts afresh, and an earlier stop must not end this display before its first line.
  InOutObj->SetLineCount(1);
  InOutObj->SetStopped(false);
  // The files of an area are callers' uploads: none of their codes act.
  DisplayFile(ShortString("\"") + area.FilePath.get().Copy(1, 41) + found + "\" /BINARY");
  // Set to true whatever it was before, so that codes act again in the text that follows.
  ControlCodesOn = true;
  InputObj->PressEnter(false, true);
  InOutObj->SetStopped(false);
  return true;
}

void DisplayAreaFile(const ShortString& optionText) {
  ShortString options = optionText;
  const int at = UpCaseStr(options).Pos("/A=");
  if (at > 0) {
    // End moves past the digits: for "/A=12 NEWS" it goes from 4 to 6, the number is "12", and
    // five characters are deleted. The blank left in front of "NEWS" is trimmed, and the area's
    // path is put directly before the name. Without digits the options are used unchanged.
    int end = at + 3;
    while (end <= static_cast<int>(options.size()) && options[static_cast<size_t>(end - 1)] >= '0' &&
           options[static_cast<size_t>(end - 1)] <= '9')
      ++end;
    if (end > at + 3) {
      const uint16_t nr = static_cast<uint16_t>(StrToNum(options.Copy(at + 3, end - at - 3)));
      options.Delete(at, end - at);
      FilesRecord area;
      GetFilesRecord(area, nr, true);
      options = area.FilePath.get() + TrimLeadBlanks(options);
    }
  }
  DisplayFile(TrimBlanks(options));
  InOutObj->SetStopped(false);
}

// Gives the number of the first listed file that fits a typed name or mask, or 0 when none does.
// Double quotes around the name are dropped, and letter case does not matter for a plain name.
uint8_t FindListedName(const ShortString& nameIn, const TagHeaderList& list) {
  ShortString name = TrimBlanks(nameIn);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.Copy(2, static_cast<int>(name.size()) - 2);
  name = UpCaseStr(TrimBlanks(name));
  if (name.empty()) return 0;
  const bool mask = name.Pos('?') > 0 || name.Pos('*') > 0;
  auto names = [&](const ShortString& n) {
    return mask ? MatchWildcard(name, n) : UpCaseStr(TrimBlanks(n)) == name;
  };
  // The whole list is searched by 8.3 name before any long name is tried. An 8.3 match at number
  // 40 therefore wins over a long-name match at number 3. Unused slots have an empty Name and are
  // skipped.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 1; i <= kListedFilesMax; ++i) {
      const ListedFile& f = list.Entries[static_cast<size_t>(i)];
      if (f.Name.empty()) continue;
      // The 8.3 name first; the long name the listing showed as well.
      if (names(pass == 0 ? f.Name : f.LongName)) return static_cast<uint8_t>(i);
    }
  return 0;
}

void ViewListedFile(TagHeaderList& list) {
  Sys(ShortString("`X1:`A15:`E:") + Prompt(166));
  // ListFiles has this switched off, so it is switched on for the view and put back at the end.
  const bool checkAbortKeys = CheckAbortKeys;
  CheckAbortKeys = true;
  ShortString typed;
  InputString(typed, 80, 80, false, false, false, false, PrintableChars());
  Sys("`X1:`A15:`E:");
  typed = TrimBlanks(typed);
  int number = 0;
  if (typed.empty() || SessionEnded) {
    // Only numbers from 1 up are taken as entries. A typed "0" goes on to the name search like any
    // other text.
    number = 0;
  } else if (IsDecimalNumber(typed) && StrToNum(typed) >= 1) {
    // Entries run from 1 to 99: 100 and above select nothing.
    number = StrToNum(typed) <= kListedFilesMax ? StrToNum(typed) : 0;
  } else {
    number = FindListedName(typed, list);
    if (number == 0) {
      Sys(ShortString("`A12:") + Prompt(167));
      InputObj->PressEnter(false, true);
    }
  }
  // Stays null when nothing was chosen. A number whose slot was never filled gives an entry with
  // an empty Name, which both tests below refuse.
  ListedFile* f = number > 0 ? &list.Entries[static_cast<size_t>(number)] : nullptr;
  if (f && !f->Name.empty() && !TrimBlanks(f->Password).empty()) {
    Sys("`X1:`A12:`E:" + Prompt(60));
    ShortString password;
    InputString(password, 15, 15, false, false, true, false, PrintableChars());
    Sys("`A3:`X1:`E:");
    // Compared without regard to letter case or to blanks at the ends. A wrong password sets the
    // entry to null, so the view below is skipped, but the clean-up at the end still runs.
    if (UpCaseStr(TrimBlanks(password)) != UpCaseStr(TrimBlanks(f->Password))) {
      Sys(ShortString("`A12:") + Prompt(217));
      InputObj->PressEnter(false, true);
      WriteSysLog('>', ShortString("Viewing password-protected file ") + f->Name);
      WriteSysLog('!', ShortString("Wrong password entered to view ") + f->Name);
      f = nullptr;
    } else {
      f->Password.clear();  // asked once for the page
    }
  }
  if (f && !f->Name.empty() && !SessionEnded) {
    SavedScreen saved;
    // The saved screen must be given up on both paths below: restored when something was shown,
    // freed when not.
    SaveScreen(saved);
    const ShortString area = NumToStr(f->Area);
    ShortString longName = f->LongName;
    // An entry without a long name is looked up by its 8.3 name.
    if (longName.empty()) longName = f->Name;
    bool shown = ViewArchiveContents(area, false, longName);
    // The text viewer is tried when the archive viewer showed nothing, except when that one ran
    // out of memory.
    if (!shown && !ArchiveOutOfMemory) shown = ViewTextFile(area + " /BINARY", false, longName);
    if (shown) {
      RestoreScreen(saved);
      // The page is written again from the kept lines, so the listing goes on where the caller
      // left it.
      InOutObj->RedrawLastLines();
    } else {
      FreeSavedScreen(saved);
    }
  }
  CheckAbortKeys = checkAbortKeys;
  Sys("`X1:`E:");
}

}  // namespace korvix
