// Reading one message: ReadMessage shows the header, the text through a
// pager and, for an interactive reader, the message bar that asks what to
// do next; the answer is a ReadResult for the walker that called it
// (messaging/read_messages.h, messaging/mail_check.h).  The per-message
// actions that stay in the reader live here too: the attached files, the
// area sysop's keys and, once a message was shown, MarkMessageRead.
//
// Message text, names, subjects and kludges come from outside: they are
// written as they stand.  The one thing that acts in them is a pipe colour
// ("|" and two digits), through MsgPipeColorFilter, the output's character
// hook while a message is shown.
#pragma once

#include <cstdint>

#include "foundation/datafile_records.h"
#include "foundation/shortstring.h"
#include "messaging/msgbase.h"

namespace korvix {

// What ReadMessage answers (and the walkers pass on).
constexpr uint8_t kReadAgain = 0;     // show the same message again
constexpr uint8_t kReadNext = 1;
constexpr uint8_t kReadPrevious = 2;
constexpr uint8_t kReadReply = 3;
constexpr uint8_t kReadEnter = 4;     // a new message in the area
constexpr uint8_t kReadQuit = 5;
constexpr uint8_t kReadDelete = 6;
constexpr uint8_t kReadGoTo = 8;      // the message left in NextNumber
constexpr uint8_t kReadForward = 9;
constexpr uint8_t kReadNothing = 10;  // a combined area showed nothing

// Kludge lines are shown while set (the area sysop's "!" turns it over for
// the rest of the call).
extern bool ShowKludges;
// The row on which the full-screen viewer's text area starts.
extern uint8_t HeaderLines;

// Shows message MsgNumber (or the first one above it) of area AreaNumber.
// NextNumber is -1 unless the answer is kReadGoTo.  Quiet (the personal-
// mail reader) leaves the last-read pointers alone.  HeaderState is the
// caller's byte for the full-screen viewer (0: the text area is cleared
// before the next page).
uint8_t ReadMessage(uint16_t areaNumber, int32_t msgNumber, bool interactive, uint8_t& headerState,
                    int32_t& nextNumber, bool quiet);

// After message MsgNumber of Area was shown (the base open): a message to
// the caller not yet received is marked received and, when it asks for one,
// answered with a return receipt (ReceiptDue then set); unless Quiet the
// caller's last-read pointers move up to it.  Nothing is marked when the
// base no longer holds that very number.
void MarkMessageRead(MessageBase& base, bool quiet, const MessageRecord& area, int32_t msgNumber, bool& receiptDue);

// The output character hook while a message is shown: "|" and the two
// characters after it are held back; two digits become that colour, anything
// else goes out as it came.
bool MsgPipeColorFilter(uint8_t ch, ShortString& s);
// Puts the default hook back and forgets what the filter held.
void RestoreOutputFilter();

// Whether the caller may delete the current message of Base in Area: the
// area sysop always; with AreaAttr bit 6, in local and netmail areas the
// sender or the addressee, in echomail areas the sender until it was sent.
bool MayDeleteMessage(MessageBase& base, const MessageRecord& area);

// Whether an attach directory named by a subject lies inside the
// configured attach path (and is not the attach path itself).
bool IsAttachDirectory(const ShortString& dir);

}  // namespace korvix
