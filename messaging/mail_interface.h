// The message-area routines the rest of the system uses instead of touching
// a message base: area ids from an area's record, posting a message with
// the control lines, tear and origin lines the system adds, loading a
// message for a reply, a quote or a forward, linking a reply to what it
// answers, the counts of an area, the caller's last-read pointer and the
// caller's list of marked messages.  Each routine that opens a base opens it
// for the one call (creating it when it does not exist) and closes it again.
//
// Areas are named two ways: the routines that post, load or link take the
// area's record number in messages.ra (from 1, read without the index); the
// counting routines take the record itself.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/datafile_records.h"
#include "foundation/memblock.h"
#include "foundation/shortstring.h"
#include "messaging/msgbase.h"
#include "session/useron.h"

namespace korvix {

// "J" + JamBase when AreaAttr has the JAM bit (7); else "H", the board as
// three digits and the configured MsgBasePath.
void MakeMsgAreaId(uint16_t board, const ShortString& jamBase, uint8_t areaAttr, ShortString& areaId);
ShortString MsgAreaIdOf(const MessageRecord& area);

// Record RecNo (from 1) of messages.ra, read directly; false (and a zero
// record) when there is no such record or it holds no area.
bool ReadMsgAreaByRecNo(uint16_t recNo, MessageRecord& area);

// The name of an area's kind: prompts 381 local, 382 netmail, 383 echomail,
// 662 internet, 663 newsgroup; empty for any other kind.
ShortString AreaTypeName(const MessageRecord& area);

// Seeks message N of an open base and reads its header; true only when the
// message reached is N itself (a seek lands on the next one when N is gone).
bool SeekExactly(MessageBase& b, int32_t n);

// ---- Control lines ----
// The file in the message-base path that hands out MSGID serials.
constexpr const char* kMsgIdSerialFile = "msgid.ser";
// The next MSGID serial: eight lower-case hex digits.  The serials come
// from msgid.ser, taken under a lock so that no two posts of any node get
// the same one; a new file starts at the current Unix time.
ShortString NextMsgIdSerial();
// Takes Count serials at once for the posts that follow (group mail): the
// next Count calls of NextMsgIdSerial hand them out; 0 drops what is left.
void ReserveMsgIdSerials(uint32_t count);
// ^A "MSGID: " + the address (the point only when not 0) + " " + a serial.
void MakeMsgIdKludge(const NetAddress& addr, ShortString& s);

// ---- Posting ----
struct PostMessageArgs {
  uint16_t AreaRecNo = 0;  // the area's record number
  ShortString To, From, Subject;
  bool ReceiptRequest = false;
  bool Private = false;
  bool IsReceipt = false;
  bool KillSent = false;
  bool Crash = false;
  bool FileAttach = false;
  bool Sent = false;
  // Lines 1 to LineCount of Lines are the text.
  int32_t LineCount = 0;
  const StringArrayObj* Lines = nullptr;
  // Netmail destination and origin ("zone:net/node.point"; a part left out
  // keeps the area's); empty for the area's own address.
  ShortString DestAddress, OrigAddress;
  // Log the post and tell the addressee when on line.
  bool LogAndNotify = false;
  bool Received = false;
  ShortString Date;  // "MM-DD-YY"
  ShortString Time;
  // The MSGID text of the message answered: a REPLY control line.
  ShortString ReplyId;
};

// Posts a message: the PID, MSGID and REPLY control lines, the text, and in
// echomail areas that ask for them the tear and origin lines.  True when it
// was stored; MsgNumber then holds its number.  A post that could not be
// stored leaves MsgNumber as it was, is logged '!' (with LogAndNotify) and
// tells nobody.
bool PostMessage(const PostMessageArgs& args, int32_t& msgNumber);
// The same into a base the caller holds open for the area (group mail
// posts many messages in a row), without telling the addressee.
bool PostMessageInto(MessageBase& base, const MessageRecord& area, const PostMessageArgs& args, int32_t& msgNumber);
// The on-line notice of a post to To, when To is another caller on line
// (Online: useron.bbs read already).
void NotifyAddressee(const ShortString& to, const MessageRecord& area,
                     const std::vector<UseronRecord>* online = nullptr);
// "---" and " * Origin: " + the area's origin line (or the system's) + the
// area's address, within 81 characters: echomail areas with AreaAttr bit 0.
void AddTearAndOrigin(MessageBase& msgObj, const MessageRecord& area);
// Stores the new message, up to ten attempts; while the base is locked the
// caller is asked whether to go on trying (prompt 501).  The last result.
uint16_t WriteMessageRetry(MessageBase& msgObj);
// The configured quote string with "@" and "#" replaced by the upper- and
// lower-cased initials of Author.
ShortString MakeQuotePrefix(const ShortString& author);

// What LoadMessageForReply gives besides the text.
struct LoadedMessage {
  ShortString From, To, Subject;
  ShortString OrigAddrText;   // the origin address
  ShortString ReplyToText;    // after ^A REPLYTO
  ShortString ReplyAddrText;  // after ^A REPLYADDR
  ShortString MsgIdText;      // after ^A MSGID:
  ShortString DateTime;       // date, a blank, time
  // The longest each text may be (the fields of the caller).
  uint8_t FromMax = 255, ToMax = 255, SubjectMax = 255, OrigAddrMax = 255, ReplyToMax = 255, ReplyAddrMax = 255,
          MsgIdMax = 255, DateTimeMax = 255;
};
// Loads message MsgNumber of the area into Lines (from 1; control lines
// are read into Msg, not stored; at most 3001 lines), each line short
// enough to take the quote prefix of its author.  False when the base does
// not open (Msg then stays as it was) or the message is not there.
bool LoadMessageForReply(StringArrayObj& lines, int32_t& lineCount, uint16_t areaRecNo, int32_t msgNumber,
                         LoadedMessage& msg);
// Reply answers Answered: Reply's ReplyTo becomes Answered; Answered's first
// reply becomes Reply when it has none, else (JAM) Reply joins the end of
// Answered's chain of replies.  Only messages of exactly these numbers.
void LinkReply(uint16_t areaRecNo, int32_t answered, int32_t reply);
// The area's network address, always with its point.
void GetAreaAddress(uint16_t areaRecNo, ShortString& s);
// Posts a text file (found as data files are; ^F and ^K codes expanded)
// from From to To, private, with FirstLine on top when not empty.  False
// when the file cannot be opened or nothing was posted.
bool PostFileAsMessage(uint16_t areaRecNo, const ShortString& from, const ShortString& to, const ShortString& subject,
                       const ShortString& textFile, const ShortString& firstLine);

// ---- The caller's marked messages (for the call) ----
struct MarkedMsg {
  uint16_t Area = 0;
  int32_t Number = 0;
};
constexpr int kMaxMarkedMsgs = 100;
extern MarkedMsg MarkedMsgArray[kMaxMarkedMsgs];
extern uint8_t MarkedMsgCount;
bool IsMessageMarked(uint16_t area, int32_t msgNumber);
// Adds the pair unless it is marked or the list is full.
void MarkMessage(uint16_t area, int32_t msgNumber);

// ---- Counts (0 for no area, AreaNum 0, or a base that does not open) ----
int32_t GetMsgAreaActiveCount(const MessageRecord& area);
int32_t GetMsgAreaHighest(const MessageRecord& area);
// Messages that are not deleted, the lowest and the highest number.
void GetMsgAreaCounts(const MessageRecord& area, int32_t& count, int32_t& lowest, int32_t& highest);
// The caller's last-read number in the area (by user record number and the
// JAM CRC of the caller's name); 0 without a caller or a base.
int32_t GetLastReadMsg(const MessageRecord& area);
// The AreaNum of the first netmail area of messages.ra, 0 when none.
uint16_t FirstNetmailArea();

}  // namespace korvix
