// The nodelist browser (menu type 56): the caller looks up the zones, the
// regions and nets of a zone, or the entries of one net.  The nodelist
// files and their index (messaging/nodelist_records.h) lie in the
// configured NodelistPath; the browser only reads them.  Every field of
// the nodelist is shown as it stands.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"
#include "messaging/nodelist_records.h"

namespace korvix {

// "?" the zones, "zone:?" the nets of a zone, "zone:net/" a net's entries;
// an empty line ends.
void BrowseNodelist();

// Kind 0 lists the zones; 1 the regions and nets of Zone; 2 the entries of
// net Net in zone Zone.
void BrowseNodeIndex(int kind, uint16_t zone, uint16_t net);
// The record (from 1) of the zone (Net 0) or of the net; -1 when the index
// does not hold it (the caller is told) or does not open.
int32_t FindNodeIndexRecord(uint16_t zone, uint16_t net);

// Fields 1 to 4 of a nodelist line: keyword (upper-cased, HOST shown as
// NET), number, name and location, "_" read as a blank.
struct NodelistEntry {
  ShortString Keyword, Number, Name, Location;
};
NodelistEntry ParseNodelistLine(const ShortString& line);
// The name of nodelist file FileNo (from 1); "<>" when NODEINC.RA does not
// open.
ShortString GetNodelistFileName(uint8_t fileNo);

}  // namespace korvix
