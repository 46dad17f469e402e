// Looking into a file of an area before downloading it: the members of an
// archive (read by the archive listers, or shown by an outside viewer the
// sysop configures), the size and colours of a GIF picture, or a text file.
// Menu types 34, 38 and 39, and the view key of a file listing, which views
// a listed file by number or name after asking its download password.
//
// A name the caller types names a file of the area's directory only, and
// the file found must lie there.  What the file holds (archive member
// names, text) is written as it stands: none of its codes act.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

struct ArchiveEntry;
struct TagHeaderList;

// Menu type 34 (Ask) and the listing's view: the members of an archive of
// the area Options names ("/F" the caller's, else its first word), or a GIF
// picture's size.  True when something was shown.
bool ViewArchiveContents(const ShortString& options, bool ask, const ShortString& fileName);
// Menu type 38 (Ask) and the listing's view: a text file of the area,
// shown without acting on any code.  True when it was shown.
bool ViewTextFile(const ShortString& options, bool ask, const ShortString& fileName);
// Menu type 39: a display file of an area's directory ("/A=" and the area's
// number, then the file's name relative to the directory).
void DisplayAreaFile(const ShortString& options);
// The listing's view key: a listed file by number or name.
void ViewListedFile(TagHeaderList& list);

// The picture size and colours of a GIF file; false for any other file.
bool ReadGifHeader(const ShortString& name, uint16_t& width, uint16_t& height, uint16_t& colors);
// One member line of an archive listing.
void ShowArchiveEntry(const ArchiveEntry& entry);
// The number of the first listed file (1 to 99) that Name (quotes taken
// off; "?" and "*" make it a mask) names; 0 when none.
uint8_t FindListedName(const ShortString& name, const TagHeaderList& list);

}  // namespace korvix
