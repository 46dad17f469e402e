// List-line templates and the search tests of file listings.
//
// How a file is shown in a listing is the sysop's list-line template: plain
// text, colour macros and codes that stand for the fields of the file's
// header record.  "@" followed by two letters gives a field as it is, "%"
// in small letters, "^" in capitals (the letters in either case); "#" and
// two digits set the width the codes after it are fitted to (00, the start:
// no fitting).  A CR (with its LF) or "|" starts a new line, 26 at most.
//
//   @NE long name (12 wide without a width)   @NN the same without extension
//   @NA not-available mark  @NW "*" when new since the caller's last call
//   @SB size in bytes (7)   @SK size in KB (4)   @UL uploader (35)
//   @UD upload date  @FD file date  @LD last download date (caller's format)
//   @FR free mark   @PW password mark   @TD downloads (4 digits, zeros)
//   @K1..@K5 keywords (15)  @CS cost (3 digits, zeros)
//   @DF, @DU the first description line (never fitted)
// Other letters stand for themselves.
//
// Everything here depends only on foundation/.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "files/fdb_records.h"
#include "foundation/datafile_records.h"
#include "foundation/shortstring.h"

namespace korvix {

constexpr int kListTemplateMaxLines = 26;

// What a template is expanded from: one file of an area.
struct ListTemplateEntry {
  FilesHdrRecord Hdr{};
  ShortString Name;           // the long file name
  FilesRecord Area{};
  ShortString FirstDescLine;  // or a fixed text
  // The free, not-available and password marks come from the language
  // file (prompts 216, 602, 601) rather than the fixed English ones.
  bool LanguageMarks = true;
};

// A piece of an expanded line: the template's own text (its colour macros
// and codes act) or a field's value (outside text, written as it stands;
// the marks that come from the language file count as the system's own).
struct ListLinePiece {
  ShortString Text;
  bool Literal = false;
};
// One expanded line: its pieces in order, 255 characters at most in all.
using ListLine = std::vector<ListLinePiece>;
// The pieces joined.
ShortString ListLineText(const ListLine& line);

// Text from the catalogue or the disk as listings and the viewer show it:
// every byte below 32 (ESC included) and 127 become blanks, so nothing in it
// reaches the caller's terminal as a code and a listing stays a table.
ShortString ListingText(const ShortString& s);
// The same in place.
void BlankControlBytes(ShortString& s);

// Expands Template for Entry into Lines; LineCount is the index of the last
// line (0 for one line).  WidthCodes false leaves width codes as they stand.
void ExpandListTemplate(const ListTemplateEntry& entry, const ShortString& tmpl, bool widthCodes,
                        std::vector<ListLine>& lines, int& lineCount);
// A code's value (Code: its two letters, upper-cased) fitted to Width.
ListLinePiece ListCodeValue(const ListTemplateEntry& entry, const ShortString& code, int width);
// The name fitted to Width (blanks at the end); without a width a name
// shorter than 12 is padded to 12.
void PadListName(const ShortString& name, int width, ShortString& s);
// Where the description column of a template lies: the column of the first
// description line in the template's last line (colour codes not counted;
// at least 1), and whether the template has more than one line.
void GetDescriptionPos(const ShortString& tmpl, bool widthCodes, int& column, bool& multiLine);

// Search modes of a listing.
constexpr uint8_t kListAll = 0;       // every entry
constexpr uint8_t kListKeywords = 1;  // Search holds words ("+" needed, "-" forbidden)
constexpr uint8_t kListNewFiles = 2;  // Search is a date "MM-DD-YY"
constexpr uint8_t kListByName = 3;    // Search is a DOS mask

// Whether an entry is shown.  Name is the long name ('' = the index's
// FileName); Description the whole description text.  A keyword search
// also matches when the whole search text is one of the file's keywords or
// occurs in Name; Quick skips the description.  Comment entries match only
// a plain listing.
bool MatchListEntry(uint8_t mode, const FilesIdxRecord& idx, std::string_view description, const ShortString& name,
                    bool quick, const ShortString& search);
// True when the packed date's day is DateText's ("MM-DD-YY", a day above 31
// read as 31, a month above 12 as 12, a year below 80 as 20xx) or later.
// An empty DateText (a caller who has not called before) is before every
// date.
bool IsNewerThan(uint32_t packed, const ShortString& dateText);

}  // namespace korvix
