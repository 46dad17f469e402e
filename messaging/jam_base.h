// The JAM message base: one message area in four files named by a base path
// and ".jhr" (headers), ".jdt" (texts), ".jdx" (index) and ".jlr" (last-read
// pointers).  Made from area ids "J<base path>" (messaging/msgbase_open.h).
//
// Nodes share the files.  A writer locks byte 0 of .jhr and re-reads the
// base header under the lock; a new message is stored text first, then its
// header, then its index record, then the counters, so a reader without a
// lock never follows an index record to nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/fileobj.h"
#include "messaging/jam_records.h"
#include "messaging/msgbase.h"

namespace korvix {

// The directory of the export lists echomail.jam and netmail.jam; nothing is
// listed while it is empty.  Each line is the host path of the base, a blank
// and the new message's number.
extern ShortString JamExportDir;

uint32_t JamNameCrc(const ShortString& text);

// The largest header ReadHeader takes in (fixed part and subfields).
constexpr uint32_t kJamMaxHeaderBytes = 1024 * 1024;
// What one read of a header takes (most headers are shorter).
constexpr size_t kJamHeaderChunk = 1024;
// The subfields a new message may carry (a subfield that would reach 4000
// bytes is left out).
constexpr uint32_t kJamMaxNewSubfields = 3999;

class JamMessageBase : public MessageBase {
 public:
  JamMessageBase();
  ~JamMessageBase() override;

  void SetBasePath(const ShortString& path) override;
  uint16_t OpenBase() override;
  uint16_t CloseBase() override;
  uint16_t CreateBase(uint16_t maxMsgs, uint16_t maxDays) override;
  bool BaseExists() override;
  bool LockBase() override;
  bool UnlockBase() override;

  void SetDestAddress(const NetAddress& addr) override { dest_ = addr; }
  void SetOrigAddress(const NetAddress& addr) override { orig_ = addr; }
  void SetFrom(const ShortString& s) override { from_ = s.substr(0, 65); }
  void SetTo(const ShortString& s) override { to_ = s.substr(0, 65); }
  void SetSubject(const ShortString& s) override { subject_ = s.substr(0, 100); }
  void SetCost(uint16_t cost) override { hdr_.Cost = cost; }
  void SetReplyTo(int32_t n) override { hdr_.ReplyTo = static_cast<uint32_t>(n); }
  void SetFirstReply(int32_t n) override { hdr_.Reply1st = static_cast<uint32_t>(n); }
  void SetDate(const ShortString& s) override { date_ = s.substr(0, 8); }
  void SetTime(const ShortString& s) override { time_ = s.substr(0, 5); }
  void SetAttribute(MsgAttribute a, bool on) override;

  void WriteChar(uint8_t c) override;
  // PID, MSGID, REPLY and PATH lines become their subfields, INTL, TOPT and
  // FMPT are dropped (the addresses have subfields), any other line is an
  // FTSKLUDGE subfield.
  void WriteKludgeLine(const ShortString& s) override;
  uint16_t WriteMessage() override;

  uint8_t ReadChar() override;
  bool EndOfText() override;
  void ReadLine(uint16_t max, ShortString& s) override;

  ShortString GetFrom() override { return from_; }
  ShortString GetTo() override { return to_; }
  ShortString GetSubject() override { return subject_; }
  uint16_t GetCost() override { return static_cast<uint16_t>(hdr_.Cost.get()); }
  ShortString GetDate() override { return date_; }
  ShortString GetTime() override { return time_; }
  int32_t GetReplyTo() override { return static_cast<int32_t>(hdr_.ReplyTo.get()); }
  int32_t GetFirstReply() override { return static_cast<int32_t>(hdr_.Reply1st.get()); }
  int32_t GetNextReply() override { return static_cast<int32_t>(hdr_.ReplyNext.get()); }
  void SetNextReply(int32_t n) override { hdr_.ReplyNext = static_cast<uint32_t>(n); }
  int32_t GetNumber() override { return static_cast<int32_t>(hdr_.MsgNum.get()); }
  void GetOrigAddress(NetAddress& addr) override { addr = orig_; }
  void GetDestAddress(NetAddress& addr) override { addr = dest_; }
  bool HasAttribute(MsgAttribute a) override;
  bool IsMarkedForExport() override { return true; }

  int32_t GetPosition() override { return GetNumber(); }
  void SetPosition(int32_t pos) override { current_ = pos; }
  uint16_t ReadHeader() override;
  void RewindText() override;
  void StartNewMessage() override;
  void SeekFirst(int32_t n) override;
  void SeekNext() override;
  void SeekPrevious() override;
  bool SeekSucceeded() override;
  void FindFirstForUser(const ShortString& name, const ShortString& handle) override;
  void FindNextForUser() override;
  // As SeekSucceeded, against the highest number the search ran to.
  bool FindForUserSucceeded() override { return current_ >= Base() && current_ <= searchHighest_; }
  int32_t GetHighestNumber() override;
  void SetMailType(MailType t) override { mailType_ = t; }
  uint8_t GetBoard() override { return 0; }
  void RewriteHeader() override;
  void DeleteMessage() override;
  int32_t GetActiveCount() override { return static_cast<int32_t>(baseHdr_.ActiveMsgs.get()); }
  int32_t GetLastRead(int32_t userRecNo, uint32_t nameCrc) override;
  void SetLastRead(int32_t userRecNo, int32_t number, uint32_t nameCrc) override;
  int32_t GetTextPosition() override { return textPos_; }
  void SetTextPosition(int32_t pos) override { textPos_ = pos; }

  // Appends "<host path of the base> <n + 1>" to FileName in JamExportDir.
  void AddToExportList(const ShortString& fileName, int32_t n);

  // The base path as given (without extension).
  const ShortString& BasePath() const { return basePath_; }

 private:
  ShortString FileOf(const char* ext) const { return basePath_ + ext; }
  int64_t Base() const { return baseHdr_.BaseMsgNum.get(); }
  int64_t Highest();
  // The index record of the current number (through the window); false when
  // the number lies outside the index.
  bool IndexOfCurrent(JamIndexRecord& rec);
  // Reads the 76-byte fixed header at Offset afresh; false when it is not
  // there.
  bool ReadFixedHeader(uint32_t offset, JamMsgHeader& h);
  // Reads the whole header at Offset (one read for most) into headerBytes_.
  bool LoadHeader(uint32_t offset);
  // The current message is deleted (index mark or header bit), or gone.
  bool PassOver();
  void AddSubfield(std::string& area, uint16_t id, const ShortString& data);
  void AddKludge(const char* prefix, const uint8_t* data, size_t len);

  tFileObj jhr_, jdt_, jdx_;
  ShortString basePath_;
  JamBaseHeader baseHdr_{};
  NetAddress dest_, orig_;
  ShortString from_, to_, subject_, date_, time_;
  int64_t current_ = 0;  // 64 bits: a base number near the top stays in range
  int64_t currentIndexRec_ = -1;  // the index record of the header read
  ShortString searchName_, searchHandle_;
  uint32_t searchNameCrc_ = 0, searchHandleCrc_ = 0;
  MailType mailType_ = MailType::Local;
  int lockCount_ = 0;

  // The header bytes a seek or search read last, and where.
  std::vector<uint8_t> headerBytes_;
  uint32_t headerOffset_ = 0xFFFFFFFFu;
  int64_t jhrSize_ = 0;  // the size of .jhr as last seen
  int64_t searchHighest_ = -1;

  // The current message's header (fixed part) and where it is.
  JamMsgHeader hdr_{};
  uint32_t hdrOffset_ = 0;

  // The index window.
  std::vector<JamIndexRecord> window_;
  int32_t windowStart_ = -1;

  // Reading the text: positions below 0 are in the control lines.
  std::string kludges_;
  int32_t textPos_ = 0;
  int64_t textLast_ = -1;
  uint32_t textOffset_ = 0;
  std::vector<uint8_t> textWindow_;
  int64_t textWindowStart_ = -1;

  // Writing: the text and the control-line subfields of the new message.
  std::string newText_;
  std::string newSubfields_;
};

}  // namespace korvix
