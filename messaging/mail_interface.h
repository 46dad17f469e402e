// The message-area routines the rest of the system uses instead of touching
// a message base: area ids from an area's record, the counts of an area and
// the caller's last-read pointer.  Each opens the area's base for the one
// call (creating it when it does not exist) and closes it again.
#pragma once

#include <cstdint>

#include "foundation/datafile_records.h"
#include "foundation/shortstring.h"

namespace korvix {

// "J" + JamBase when AreaAttr has the JAM bit (7); else "H", the board as
// three digits and the configured MsgBasePath.
void MakeMsgAreaId(uint16_t board, const ShortString& jamBase, uint8_t areaAttr, ShortString& areaId);
ShortString MsgAreaIdOf(const MessageRecord& area);

// Messages that are not deleted, the lowest and the highest number; all 0
// for no area (AreaNum 0) or a base that does not open.
void GetMsgAreaCounts(const MessageRecord& area, int32_t& count, int32_t& lowest, int32_t& highest);
// The caller's last-read number in the area (by user record number and the
// JAM CRC of the caller's name); 0 without a caller or a base.
int32_t GetLastReadMsg(const MessageRecord& area);

}  // namespace korvix
