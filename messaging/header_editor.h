// The area sysop's tools of the message reader, on the message it holds
// open: the header editor ("*") changes sender, addressee, subject and
// attribute bits and can move the message to another area; the export
// ("X") appends the message to a text file on the system.
#pragma once

#include "foundation/datafile_records.h"
#include "foundation/shortstring.h"
#include "messaging/msgbase.h"

namespace korvix {

// True when the message left Base: moved to another area, or marked
// deleted on the flags page (it is then deleted in Base).  A target area
// whose base does not open moves nothing (the header is saved).
bool EditMessageHeader(MessageBase& base, const MessageRecord& area);

// Appends the current message of Base (its header read) to a file.  Only
// the system's sysop names any file; an area sysop gives a bare name, which
// goes into the EXPORT directory of the system path.
void ExportMessage(MessageBase& base, const MessageRecord& area);

// The attribute texts the editor shows.
ShortString MsgStatusText(MessageBase& base, bool deletedMark);
ShortString MsgNetFlagsText(MessageBase& base);

}  // namespace korvix
