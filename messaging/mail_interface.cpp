#include "messaging/mail_interface.h"

#include "foundation/config.h"
#include "foundation/exitinfo.h"
#include "foundation/strings.h"
#include "messaging/jam_base.h"
#include "messaging/msgbase_open.h"

namespace korvix {

void MakeMsgAreaId(uint16_t board, const ShortString& jamBase, uint8_t areaAttr, ShortString& areaId) {
  if (ReadBit(areaAttr, kMsgAttrJam)) {
    areaId = "J" + jamBase.str();
    return;
  }
  areaId = "H" + ZeroPadNum(board, 3).str();
  if (RaConfig) areaId += RaConfig->MsgBasePath.get();
}

ShortString MsgAreaIdOf(const MessageRecord& area) {
  ShortString id;
  MakeMsgAreaId(area.AreaNum, area.JamBase.get(), area.AreaAttr, id);
  return id;
}

void GetMsgAreaCounts(const MessageRecord& area, int32_t& count, int32_t& lowest, int32_t& highest) {
  count = lowest = highest = 0;
  MsgBasePtr base;
  if (area.AreaNum.get() == 0 || !OpenOrCreateMsgBase(base, MsgAreaIdOf(area))) return;
  count = base->GetActiveCount();
  base->SeekFirst(1);
  if (base->SeekSucceeded()) {
    base->ReadHeader();
    lowest = base->GetNumber();
    highest = base->FindLastNumber();
  }
  CloseMsgBase(base);
}

int32_t GetLastReadMsg(const MessageRecord& area) {
  MsgBasePtr base;
  if (area.AreaNum.get() == 0 || !Exitinfo || !OpenOrCreateMsgBase(base, MsgAreaIdOf(area))) return 0;
  int32_t n = base->GetLastRead(Exitinfo->UserRecNo, JamNameCrc(Exitinfo->UserInfo.Name.get()));
  CloseMsgBase(base);
  return n;
}

}  // namespace korvix
