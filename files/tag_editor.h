// The caller's side of the tag list: the list shown with sizes and marks,
// the editor (menu type 71 and the listings' "edit tags" key) that tags more
// files by name or mask, untags by numbers, ranges or names and clears the
// list, the search of one or all areas for names to tag, and tagging the
// numbered files of a listing page.
//
// Names the caller types are looked for in the areas' catalogues (and, in
// an area that allows it, in its directory): a name that could reach
// outside the area's directory finds nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "files/fdb_records.h"
#include "foundation/datafile_records.h"
#include "foundation/shortstring.h"

namespace korvix {

struct TagHeaderList;

// Shows the tag list; false when it is empty (prompt 606 and Enter with
// WaitAfterEmpty, else prompt 611).
bool ListTags(bool waitAfterEmpty);

// The editor.  From a listing it only untags and clears; otherwise it also
// tags more: by name in Area (AllAreas: in every area, GroupOnly: those of
// the caller's file group) or, with ByPath, by path and mask as free files.
void EditTagList(bool fromListing, bool byPath, bool allAreas, uint16_t area, bool groupOnly);

// Asks for names and tags them (TagFilesByName).
void AskTagNames(bool byPath, bool allAreas, bool groupOnly, uint16_t area);

// Tags the files Names (words; double quotes keep blanks in one) name or
// match; false for empty Names.
bool TagFilesByName(const ShortString& names, uint16_t area, bool byPath, bool allAreas, bool groupOnly);

// Asks for numbers, ranges ("2-5") and names and untags them.
void UntagByNumbers();

// Tags numbered files of the listing page by numbers, ranges or masks.
void TagListedFiles(TagHeaderList& list);

// ---- The search behind tagging by name ----
struct TagSearch {
  std::vector<ShortString> Words;  // what is still looked for
  int32_t Tagged = 0;              // files added to the list so far
  bool ShowSearching = false;      // show prompt 213 before the next file
  bool AreaShown = false;          // the area's name is on screen
};

// The words of a name list: blanks, tabs and ";" separate them, double
// quotes keep a word together.
std::vector<ShortString> TagNameWords(const ShortString& names);

// Offers one file found for word WordIndex of Search (-1: found by no
// word) and tags it when the caller says yes.  False when the search is to
// end: the caller quit, or an exact name was satisfied.
bool TagFoundFile(const FilesHdrRecord& hdr, uint16_t area, uint16_t recNo, uint8_t areaAttr,
                  const ShortString& name, const ShortString& areaName, int wordIndex, TagSearch& search);

// Looks through one area for the words of Search; false when the search is
// to end.  Quiet: no message for an area the caller may not download from.
bool SearchAreaForTag(uint16_t area, bool quiet, bool groupOnly, TagSearch& search);
// The same for an area whose record is at hand.
bool SearchAreaForTag(const FilesRecord& area, bool quiet, bool groupOnly, TagSearch& search);

}  // namespace korvix
