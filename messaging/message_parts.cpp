#include "messaging/message_parts.h"

#include "foundation/datafiles.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/strings.h"
#include "messaging/mail_interface.h"

namespace korvix {

namespace {

// The caller's current message area; false when there is none.
bool CurrentArea(MessageRecord& area) {
  if (!Exitinfo) return false;
  uint16_t nr = Exitinfo->UserInfo.MsgArea;
  if (CurMessageRecord && CurMessageRecord->AreaNum.get() == nr && nr != 0) {
    area = *CurMessageRecord;
    return true;
  }
  return GetMessageRecord(area, nr, true) && area.AreaNum.get() != 0;
}

}  // namespace

void InstallMessageParts() {
  Hooks.MsgAreaCounts = [](int32_t& count, int32_t& lowest, int32_t& highest) {
    count = lowest = highest = 0;
    MessageRecord area;
    if (CurrentArea(area)) GetMsgAreaCounts(area, count, lowest, highest);
  };
  // Only a JAM area keeps its own pointers; else the user record's applies.
  Hooks.LastReadMsg = [](int32_t& msgNumber) {
    MessageRecord area;
    if (!CurrentArea(area) || !ReadBit(area.AreaAttr, kMsgAttrJam)) return false;
    msgNumber = GetLastReadMsg(area);
    return true;
  };
}

}  // namespace korvix
