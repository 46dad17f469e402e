/*
 * Picks the message base class from the first letter of an area id, hands it the path, and carries
 * the object through opening and closing in the caller's pointer.
 */
#include "messaging/msgbase_open.h"

#include "messaging/hudson_base.h"
#include "messaging/jam_base.h"

namespace korvix {

bool MakeMsgBaseObject(MsgBasePtr& msgObj, const ShortString& areaId) {
  msgObj.reset();
  switch (areaId.front()) {
    case 'H':
    case 'h': msgObj = std::make_unique<HudsonMessageBase>(); break;
    case 'J':
    case 'j': msgObj = std::make_unique<JamMessageBase>(); break;
    default: return false;
  }
  msgObj->SetBasePath(areaId.Copy(2, 128));
  return true;
}

bool OpenMsgBase(MsgBasePtr& msgObj, const ShortString& areaId) {
  if (!MakeMsgBaseObject(msgObj, areaId)) return false;
  if (msgObj->OpenBase() == 0) return true;
  FreeMsgBaseObject(msgObj);
  return false;
}

bool OpenOrCreateMsgBase(MsgBasePtr& msgObj, const ShortString& areaId) {
  if (!MakeMsgBaseObject(msgObj, areaId)) return false;
  // CreateBase's result is not kept: OpenBase below decides whether the call succeeds.
  if (!msgObj->BaseExists()) msgObj->CreateBase(200, 10);
  if (msgObj->OpenBase() == 0) return true;
  msgObj->CloseBase();
  FreeMsgBaseObject(msgObj);
  return false;
}

bool CloseMsgBase(MsgBasePtr& msgObj) {
  if (!msgObj) return false;
  // The result is taken before the object goes; it is freed even when the close fails, so the
  // caller cannot try again.
  bool ok = msgObj->CloseBase() == 0;
  FreeMsgBaseObject(msgObj);
  return ok;
}

bool FreeMsgBaseObject(MsgBasePtr& msgObj) {
  msgObj.reset();
  return true;
}

}  // namespace korvix
