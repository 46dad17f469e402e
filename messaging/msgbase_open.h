// Making, opening and closing a message base from an area id: "J" and the
// JAM base path (without extension), or "H", the board number in three
// digits and the Hudson directory.  The letter is taken in either case.
// Each routine works on the caller's variable; the ones that fail free the
// object themselves and leave the variable empty.
#pragma once

#include <memory>

#include "foundation/shortstring.h"
#include "messaging/msgbase.h"

namespace korvix {

using MsgBasePtr = std::unique_ptr<MessageBase>;

// Makes the object for the id's letter and gives it characters 2 to 129 of
// the id; false (and no object) for any other letter.
bool MakeMsgBaseObject(MsgBasePtr& msgObj, const ShortString& areaId);
// Makes and opens; a missing base is not created (but a Hudson base creates
// its own files when none are there).
bool OpenMsgBase(MsgBasePtr& msgObj, const ShortString& areaId);
// Makes, creates the base when it does not exist, and opens.
bool OpenOrCreateMsgBase(MsgBasePtr& msgObj, const ShortString& areaId);
// Closes and frees; false when there was no object or the close failed.
bool CloseMsgBase(MsgBasePtr& msgObj);
// Frees the object without closing it first; always true.
bool FreeMsgBaseObject(MsgBasePtr& msgObj);

}  // namespace korvix
