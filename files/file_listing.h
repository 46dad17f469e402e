// The file-list command: lists one file area, or searches one, several or
// all areas by keyword, by date (new files) or by file-name mask.  Every
// file is drawn through the sysop's list-line template with its description
// wrapped under the template's description column.  With "/T" the files
// are numbered (1 to 99, then 1 again), so the caller can tag or view them
// at the page prompt or at the end of the listing; the numbered files of
// the current page are the listing's TagHeaderList.  The lines of the page
// are kept in the output object's page record, so the page is drawn again
// after a view or an edit of the tag list.
//
// Text from the catalogue (names, descriptions, comment entries, uploaders)
// is written as it stands with its control bytes as blanks; the template's
// own text acts on its codes.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/shortstring.h"
#include "terminal/output.h"

namespace korvix {

// Listing modes.
constexpr uint8_t kListArea = 0;
constexpr uint8_t kListKeywordSearch = 1;
constexpr uint8_t kListNewSince = 2;
constexpr uint8_t kListNameSearch = 3;

// A file numbered on the page.
struct ListedFile {
  ShortString Name;        // the 8.3 FileName; '' = no entry under this number
  uint16_t Area = 0;
  ShortString Password;    // FilePassword; cleared once given for the page
  uint16_t RecNo = 0;      // from 1
  uint8_t Attributes = 0;  // FileAttributes
  uint8_t AreaAttr = 0;    // the area's FileAreaAttr
  ShortString LongName;    // the name the listing showed
};

// The numbered files by number (1 to 99; entry 0 is never used).
constexpr int kListedFilesMax = 99;
struct TagHeaderList {
  std::array<ListedFile, kListedFilesMax + 1> Entries;
};

// The TagHeaderList of the listing that runs; nullptr outside a listing.
TagHeaderList* CurrentTagHeaderList();

// The command.  Options: "/A=" and a template (the rest of the options),
// "/T" number the files, "/FG" or "/FG=n" only areas of the caller's (or
// group n's) file group, "/Q" a keyword search skips descriptions, "/F" the
// caller's file area, area numbers.  Interactive (mode 2) lets the caller
// choose the date.
void ListFiles(const ShortString& options, uint8_t mode, bool interactive);

// Whether an entry with these attributes is listed: never a deleted or
// hidden one, an offline one only when the configuration lists them.
bool IsListedEntry(uint8_t attributes);

// ---- The page record ----
// Adds Line to the current kept line (emptied first with ClearFirst),
// writes it with a line end and moves on to a new kept line; the record
// keeps as many lines as the caller's screen has (at most 50).
void AddListLine(const MixedText& line, bool clearFirst);
// Adds Text to the current kept line (emptied first with NewLine) and
// writes it without a line end.
void AddListText(const MixedText& text, bool newLine);
// Empties the record: one empty line.
void ClearListLines();

}  // namespace korvix
