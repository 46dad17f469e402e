// Walking through messages: ReadMessages is the menu command that reads
// (type 23), scans with a header a message and optional marking (24) or
// quick-scans with one line a message (25) one area or the caller's
// combined areas, forward, backward, from a number, only the new ones, one
// message, the marked ones or those a search finds.  Also the delete
// command (26), deleting one message and forwarding one into another area.
#pragma once

#include <cstdint>

#include "foundation/datafile_records.h"
#include "foundation/shortstring.h"
#include "messaging/msgbase.h"

namespace korvix {

constexpr uint8_t kModeRead = 0;
constexpr uint8_t kModeQuickScan = 1;
constexpr uint8_t kModeScan = 2;

// What a search looks at.
enum class MsgSelection : uint8_t { All, Sender, Addressee, Subject, Text, Marked };

// "/M" the caller's current area; else the first word: an area number, 0
// for the combined areas.
void ReadMessages(uint8_t mode, const ShortString& options);

// One area of a ReadMessages run.
struct ReadAreaArgs {
  uint8_t Mode = kModeRead;
  uint16_t Area = 0;  // area number
  bool Forward = true;
  int32_t Start = 0;
  bool Single = false;
  bool Interactive = true;
  bool NewOnly = false;
  MsgSelection Selection = MsgSelection::All;
  ShortString SearchText;  // upper-cased
  bool Marking = false;
  bool Combined = false;
};
// The last ReadResult, kReadQuit when the caller quit or stopped a scan,
// kReadNothing when a combined area had nothing to show.
uint8_t ReadArea(const ReadAreaArgs& args);

// Whether the current message of Base (its header read) is one the search
// takes; the text is rewound afterwards.
bool MessageMatches(MessageBase& base, MsgSelection selection, const ShortString& searchText, uint16_t area);

// A listed message, as the scans show it.
struct ListedMessage {
  int32_t Number = 0;
  ShortString AreaName, Date, Time, From, To, Subject;
};
// The quick-scan list: its header, then one line a message; false when the
// caller stopped the output.
void QuickScanHeader(uint8_t& pageState);
bool QuickScanLine(const ListedMessage& m);
// The scan: a header a message; with Marking the caller marks it (or quits
// the scan).  False when the scan is to stop.
bool ScanEntry(const ListedMessage& m, bool marking, uint16_t area);

// Type 26: "/M" or an area number; asks for the message.
void DeleteMessageCmd(const ShortString& options);
// Deletes message MsgNumber of Area when the caller may; true when it did.
// Verbose says what was done.
bool DeleteOneMessage(const MessageRecord& area, int32_t msgNumber, bool verbose);
// Lists the message areas and asks a number with PromptNr (0 for none).
int32_t AskMessageAreaNumber(uint16_t promptNr);
// Asks for another area and writes the message there in forward mode.
void ForwardMessage(int32_t msgNumber, const MessageRecord& area);
// Writes a reply to message MsgNumber of Area (to netmail when the caller
// asks and the system offers it); a reply posted into Area is linked to
// the message.  True when one was posted.
bool ReplyToMessage(int32_t msgNumber, const MessageRecord& area);
// A new message into Area.
void EnterNewMessage(const MessageRecord& area);

}  // namespace korvix
