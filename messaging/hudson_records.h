// The records of the Hudson message base: one set of files for 200 boards
// (msghdr.bbs, msgtxt.bbs, msgidx.bbs, msgtoidx.bbs, msginfo.bbs).  Numbers
// are little-endian, strings length-prefixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/recfields.h"

namespace korvix {

// One record of msghdr.bbs.
struct HudsonMsgHeader {
  LE16 MsgNum;
  LE16 PrevReply;
  LE16 NextReply;
  LE16 TimesRead;
  LE16 StartBlock;  // first 256-byte block of the text in msgtxt.bbs
  LE16 NumBlocks;
  LE16 DestNet;
  LE16 DestNode;
  LE16 OrigNet;
  LE16 OrigNode;
  uint8_t DestZone = 0;
  uint8_t OrigZone = 0;
  LE16 Cost;
  uint8_t MsgAttr = 0;  // kHudMsg*
  uint8_t NetAttr = 0;  // kHudNet*
  uint8_t Board = 0;    // 1..200
  PStr<5> PostTime;
  PStr<8> PostDate;
  PStr<35> WhoTo;
  PStr<35> WhoFrom;
  PStr<72> Subject;
};
static_assert(sizeof(HudsonMsgHeader) == 187);
static_assert(offsetof(HudsonMsgHeader, PrevReply) == 2);
static_assert(offsetof(HudsonMsgHeader, NextReply) == 4);
static_assert(offsetof(HudsonMsgHeader, TimesRead) == 6);
static_assert(offsetof(HudsonMsgHeader, StartBlock) == 8);
static_assert(offsetof(HudsonMsgHeader, NumBlocks) == 10);
static_assert(offsetof(HudsonMsgHeader, DestNet) == 12);
static_assert(offsetof(HudsonMsgHeader, DestNode) == 14);
static_assert(offsetof(HudsonMsgHeader, OrigNet) == 16);
static_assert(offsetof(HudsonMsgHeader, OrigNode) == 18);
static_assert(offsetof(HudsonMsgHeader, DestZone) == 20);
static_assert(offsetof(HudsonMsgHeader, OrigZone) == 21);
static_assert(offsetof(HudsonMsgHeader, Cost) == 22);
static_assert(offsetof(HudsonMsgHeader, MsgAttr) == 24);
static_assert(offsetof(HudsonMsgHeader, NetAttr) == 25);
static_assert(offsetof(HudsonMsgHeader, Board) == 26);
static_assert(offsetof(HudsonMsgHeader, PostTime) == 27);
static_assert(offsetof(HudsonMsgHeader, PostDate) == 33);
static_assert(offsetof(HudsonMsgHeader, WhoTo) == 42);
static_assert(offsetof(HudsonMsgHeader, WhoFrom) == 78);
static_assert(offsetof(HudsonMsgHeader, Subject) == 114);

// One record of msgidx.bbs; record n belongs to msghdr.bbs record n.
struct HudsonIdxRecord {
  LE16 MsgNum;  // FFFF for a deleted message
  uint8_t Board = 0;
};
static_assert(sizeof(HudsonIdxRecord) == 3);
static_assert(offsetof(HudsonIdxRecord, Board) == 2);

// One record of msgtoidx.bbs: the addressee, "* Received *" or "* Deleted *".
struct HudsonToIdxRecord {
  PStr<35> Name;
};
static_assert(sizeof(HudsonToIdxRecord) == 36);

// msginfo.bbs.
struct HudsonMsgInfo {
  LE16 LowMsg;
  LE16 HighMsg;
  LE16 TotalMsgs;
  LE16 ActiveMsgs[200];  // boards 1..200
};
static_assert(sizeof(HudsonMsgInfo) == 406);
static_assert(offsetof(HudsonMsgInfo, HighMsg) == 2);
static_assert(offsetof(HudsonMsgInfo, TotalMsgs) == 4);
static_assert(offsetof(HudsonMsgInfo, ActiveMsgs) == 6);

// One 256-byte block of msgtxt.bbs.
struct HudsonTextBlock {
  PStr<255> Text;
};
static_assert(sizeof(HudsonTextBlock) == 256);

// MsgAttr bits.
constexpr uint8_t kHudMsgDeleted = 0x01;
constexpr uint8_t kHudMsgNetPending = 0x02;
constexpr uint8_t kHudMsgNetmail = 0x04;
constexpr uint8_t kHudMsgPrivate = 0x08;
constexpr uint8_t kHudMsgReceived = 0x10;
constexpr uint8_t kHudMsgEchoPending = 0x20;
constexpr uint8_t kHudMsgLocal = 0x40;
// NetAttr bits.
constexpr uint8_t kHudNetKillSent = 0x01;
constexpr uint8_t kHudNetSent = 0x02;
constexpr uint8_t kHudNetFileAttach = 0x04;
constexpr uint8_t kHudNetCrash = 0x08;
constexpr uint8_t kHudNetReceiptReq = 0x10;
constexpr uint8_t kHudNetConfirmReq = 0x20;
constexpr uint8_t kHudNetIsReceipt = 0x40;
constexpr uint8_t kHudNetFileRequest = 0x80;

constexpr uint16_t kHudDeletedNum = 0xFFFF;
constexpr uint16_t kHudLastNumber = 65534;

}  // namespace korvix
