// Small services over file areas: tagging the files that masks name,
// finding a file in an area's catalogue by name, and listing the files that
// lie on disk in an area's directory (menu type 30) or in a message's attach
// directory.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

// Tags the files Options names.  With "/A=" and an area number there, every
// file of that area's catalogue whose long name one of the words matches as
// a DOS mask (words apart by tabs, blanks and ";", double quotes kept
// together).  Otherwise each word is a path with a mask (no directory: the
// current one), and every file found is offered to the caller (Free: as a
// free file); its directory is kept in TagFilePaths.  The words are the
// sysop's (a menu command's options) or those of a caller the sysop lets
// name paths.
void TagFilesByMask(const ShortString& options, bool free);

// The record number (from 1) of the first file of Area whose long name is
// Name (case-blind); with AllowMasks a Name holding "?" or "*" is a DOS mask.
// -1 when none is, or the catalogue cannot be opened.
int32_t FindFileInArea(uint16_t area, const ShortString& name, bool allowMasks);

// Lists a directory with sizes and dates, a count and a total.  From a menu
// (FromMailReader not 1) the area is the caller's file area with "/F" in
// Options, else the number in Options; the caller needs list access to it
// and types a mask (a name from outside: no path in it), which gets "*"
// appended.  From the mail reader Options is the directory itself.
void ListAreaDirectory(const ShortString& options, uint8_t fromMailReader);

}  // namespace korvix
