// The records of a JAM message base: the base header and the message
// headers of .jhr, the index of .jdx and the last-read pointers of .jlr.
// Every field is little-endian; the layouts are the published format's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/recfields.h"

namespace korvix {

// The first 1024 bytes of .jhr.
struct JamBaseHeader {
  ByteArray<4> Signature;  // "JAM" and a zero byte
  LE32 DateCreated;        // local seconds since 1970
  LE32 ModCounter;
  LE32 ActiveMsgs;
  LE32 PasswordCRC;
  LE32 BaseMsgNum;         // number of the message of index record 0
  Reserved<1000> Res24;
};
static_assert(sizeof(JamBaseHeader) == 1024);
static_assert(offsetof(JamBaseHeader, DateCreated) == 4);
static_assert(offsetof(JamBaseHeader, ModCounter) == 8);
static_assert(offsetof(JamBaseHeader, ActiveMsgs) == 12);
static_assert(offsetof(JamBaseHeader, PasswordCRC) == 16);
static_assert(offsetof(JamBaseHeader, BaseMsgNum) == 20);
static_assert(offsetof(JamBaseHeader, Res24) == 24);

// The fixed part of a message header; SubfieldLen bytes of subfields follow.
struct JamMsgHeader {
  ByteArray<4> Signature;  // "JAM" and a zero byte
  LE16 Revision;
  LE16 ReservedWord;
  LE32 SubfieldLen;
  LE32 TimesRead;
  LE32 MsgIdCRC;
  LE32 ReplyCRC;
  LE32 ReplyTo;
  LE32 Reply1st;
  LE32 ReplyNext;
  LE32 DateWritten;        // local seconds since 1970
  LE32 DateReceived;
  LE32 DateProcessed;
  LE32 MsgNum;
  LE32 Attribute;
  LE32 Attribute2;
  LE32 Offset;             // of the text in .jdt
  LE32 TxtLen;
  LE32 PasswordCRC;
  LE32 Cost;
};
static_assert(sizeof(JamMsgHeader) == 76);
static_assert(offsetof(JamMsgHeader, Revision) == 4);
static_assert(offsetof(JamMsgHeader, ReservedWord) == 6);
static_assert(offsetof(JamMsgHeader, SubfieldLen) == 8);
static_assert(offsetof(JamMsgHeader, TimesRead) == 12);
static_assert(offsetof(JamMsgHeader, MsgIdCRC) == 16);
static_assert(offsetof(JamMsgHeader, ReplyCRC) == 20);
static_assert(offsetof(JamMsgHeader, ReplyTo) == 24);
static_assert(offsetof(JamMsgHeader, Reply1st) == 28);
static_assert(offsetof(JamMsgHeader, ReplyNext) == 32);
static_assert(offsetof(JamMsgHeader, DateWritten) == 36);
static_assert(offsetof(JamMsgHeader, DateReceived) == 40);
static_assert(offsetof(JamMsgHeader, DateProcessed) == 44);
static_assert(offsetof(JamMsgHeader, MsgNum) == 48);
static_assert(offsetof(JamMsgHeader, Attribute) == 52);
static_assert(offsetof(JamMsgHeader, Attribute2) == 56);
static_assert(offsetof(JamMsgHeader, Offset) == 60);
static_assert(offsetof(JamMsgHeader, TxtLen) == 64);
static_assert(offsetof(JamMsgHeader, PasswordCRC) == 68);
static_assert(offsetof(JamMsgHeader, Cost) == 72);

// The head of one subfield; DatLen bytes of data follow.
struct JamSubfieldHead {
  LE16 LoID;
  LE16 HiID;
  LE32 DatLen;
};
static_assert(sizeof(JamSubfieldHead) == 8);
static_assert(offsetof(JamSubfieldHead, HiID) == 2);
static_assert(offsetof(JamSubfieldHead, DatLen) == 4);

// One record of .jdx; record n belongs to message BaseMsgNum + n.
struct JamIndexRecord {
  LE32 UserCRC;    // JamNameCrc of the addressee; FFFFFFFF deleted or no name
  LE32 HdrOffset;  // of the header in .jhr; FFFFFFFF deleted
};
static_assert(sizeof(JamIndexRecord) == 8);
static_assert(offsetof(JamIndexRecord, HdrOffset) == 4);

// One record of .jlr, one per user.
struct JamLastReadRecord {
  LE32 UserCRC;
  LE32 UserID;
  LE32 LastReadMsg;
  LE32 HighReadMsg;
};
static_assert(sizeof(JamLastReadRecord) == 16);
static_assert(offsetof(JamLastReadRecord, UserID) == 4);
static_assert(offsetof(JamLastReadRecord, LastReadMsg) == 8);
static_assert(offsetof(JamLastReadRecord, HighReadMsg) == 12);

// Attribute bits.
constexpr uint32_t kJamLocal = 0x00000001;
constexpr uint32_t kJamInTransit = 0x00000002;
constexpr uint32_t kJamPrivate = 0x00000004;
constexpr uint32_t kJamRead = 0x00000008;
constexpr uint32_t kJamSent = 0x00000010;
constexpr uint32_t kJamKillSent = 0x00000020;
constexpr uint32_t kJamCrash = 0x00000100;
constexpr uint32_t kJamFileRequest = 0x00001000;
constexpr uint32_t kJamFileAttach = 0x00002000;
constexpr uint32_t kJamReceiptReq = 0x00010000;
constexpr uint32_t kJamConfirmReq = 0x00020000;
constexpr uint32_t kJamTypeLocal = 0x00800000;
constexpr uint32_t kJamTypeEcho = 0x01000000;
constexpr uint32_t kJamTypeNet = 0x02000000;
constexpr uint32_t kJamDeleted = 0x80000000;

// Subfield ids.
constexpr uint16_t kJamSfOAddress = 0;
constexpr uint16_t kJamSfDAddress = 1;
constexpr uint16_t kJamSfSenderName = 2;
constexpr uint16_t kJamSfReceiverName = 3;
constexpr uint16_t kJamSfMsgId = 4;
constexpr uint16_t kJamSfReplyId = 5;
constexpr uint16_t kJamSfSubject = 6;
constexpr uint16_t kJamSfPid = 7;
constexpr uint16_t kJamSfTrace = 8;
constexpr uint16_t kJamSfEnclosedFile = 9;
constexpr uint16_t kJamSfEnclosedFreq = 11;
constexpr uint16_t kJamSfFtsKludge = 2000;
constexpr uint16_t kJamSfSeenBy2D = 2001;
constexpr uint16_t kJamSfPath2D = 2002;
constexpr uint16_t kJamSfFlags = 2003;

}  // namespace korvix
