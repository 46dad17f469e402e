// Where the reader and the walkers hand over to the message writer: writing
// a new message or a reply, forwarding, and the area sysop's header editor
// and export.  The writer fills the entries in; while an entry is empty the
// reader offers none of the keys that need it (reply, enter, forward, "*",
// "X") and the walkers never reach it.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/datafile_records.h"
#include "foundation/memblock.h"
#include "foundation/shortstring.h"
#include "foundation/userfile.h"
#include "messaging/msgbase.h"

namespace korvix {

// What the writer is asked to write, in the order of its parameters.
struct EnterMessageArgs {
  uint16_t AreaRecNo = 0;          // the area's record in messages.ra
  ShortString To;                  // the first addressee (forward: the description line)
  UsersRecord Sender{};            // whose name is the default sender
  ShortString Subject;
  ShortString Options;             // the menu command's options
  bool ReplyMode = false;          // Lines hold the message answered or forwarded
  StringArrayObj* Lines = nullptr;
  int32_t LineCount = 0;
  int32_t NewNumber = 0;           // set to the posted message's number
  bool Warning = false;            // the invalid-password warning goes on top
  bool AttachAllowed = false;
  ShortString QuotedTo;            // reply: the addressee answered; forward: the sender
  ShortString OrigAddress;         // the area's network address
  ShortString DestAddress;         // netmail destination
  ShortString ReplyToText;         // ^A REPLYTO of the message answered
  ShortString ReplyAddrText;       // ^A REPLYADDR of the message answered
  bool ForwardMode = false;
  bool CarbonCopies = false;
  ShortString DateTime;            // of the message answered or forwarded
  ShortString AreaName;            // of the forwarded message
  ShortString ReplyId;             // MSGID of the message answered
};

struct MessageWritingHookTable {
  // Writes a message; true when one was posted (NewNumber then holds it).
  std::function<bool(EnterMessageArgs& args)> EnterMessage;
  // The area sysop's header editor on the current message of Base; true
  // when the message left the base (moved, or marked deleted).
  std::function<bool(MessageBase& base, const MessageRecord& area)> EditMessageHeader;
  // The area sysop's export of the current message (its text rewound).
  std::function<void(MessageBase& base, const MessageRecord& area)> ExportMessage;
};
extern MessageWritingHookTable MessageWriting;

}  // namespace korvix
