// The personal-mail check (menu type 22, and after logon): every message
// not yet received that is addressed to the caller (by name or handle), in
// every area the caller may read, at most 201; then the list of areas with
// hits and a menu to read them, scan or list them, delete them all or mark
// them all received.
#pragma once

#include <cstdint>

#include "foundation/datafile_records.h"
#include "foundation/shortstring.h"

namespace korvix {

// One hit: where it is and what the lists show of it.
struct MsgFoundEntry {
  uint16_t Area = 0;  // area number
  int32_t Number = 0;
  ShortString From, To, Subject, Date, Time;  // cut to 24, 23, 22, 8, 5
};
constexpr int kMaxMailHits = 201;

// The hit list of one check: entries 1 to Count (entry 0 unused).
struct MsgFoundList {
  MsgFoundEntry* Entries = nullptr;
  int Count = 0;
};

void CheckMailBox();

// Adds the caller's hits in one area (for the Hudson base: in all its
// boards) to List.
void ScanAreaForMail(const MessageRecord& area, uint16_t recNo, MsgFoundList& list);
// Whether the area's index holds a message to the caller's name or handle
// (always true for a Hudson area id).
bool JamIndexHasUser(const ShortString& areaId);
// The menu over the hits.
void MailFoundMenu(MsgFoundList& list);
// Deletes (where the area's AreaAttr bit 6 lets the writer or addressee
// delete) or marks received hit Index, or every hit for -1.
void MarkOrDeleteFound(MsgFoundList& list, bool deleteThem, int index);

}  // namespace korvix
