// The Hudson message base: one board (1..200) of the one set of files in a
// directory (msghdr.bbs, msgtxt.bbs, msgidx.bbs, msgtoidx.bbs, msginfo.bbs,
// lastread.bbs).  Made from area ids "H<three-digit board><directory>"
// (messaging/msgbase_open.h).
//
// Nodes share the files.  A writer locks byte 406 of msginfo.bbs and
// re-reads the counters under the lock; a new message is stored text first,
// then its header, addressee and index record, then the counters, so a
// reader without a lock never follows an index record to nothing.  When a
// writer was stopped between those steps, the files differ by the one
// post's trailing records: readers keep to the index, and the next writer
// cuts the others back (logged '!').
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/fileobj.h"
#include "foundation/userfile.h"
#include "messaging/hudson_records.h"
#include "messaging/msgbase.h"

namespace korvix {

// Result codes of the format.
constexpr uint16_t kHudsonFull = 99;           // msgtxt.bbs or the numbers are used up
constexpr uint16_t kHudsonIndexRead = 1000;    // an index or search read failed
constexpr uint16_t kHudsonTextShort = 1111;    // fewer text blocks than the header says
constexpr uint16_t kHudsonTextSeek = 2222;     // the text could not be reached
constexpr uint16_t kHudsonInconsistent = 5000; // the files do not agree

class HudsonMessageBase : public MessageBase {
 public:
  HudsonMessageBase();
  ~HudsonMessageBase() override;

  void SetBasePath(const ShortString& path) override;
  uint16_t OpenBase() override;
  uint16_t CloseBase() override;
  uint16_t CreateBase(uint16_t maxMsgs, uint16_t maxDays) override;
  bool BaseExists() override { return CheckFiles() != 1; }
  bool LockBase() override;
  bool UnlockBase() override;

  void SetDestAddress(const NetAddress& addr) override;
  void SetOrigAddress(const NetAddress& addr) override;
  void SetFrom(const ShortString& s) override { hdr_.WhoFrom = s; }
  void SetTo(const ShortString& s) override { hdr_.WhoTo = s; }
  void SetSubject(const ShortString& s) override { hdr_.Subject = s; }
  void SetCost(uint16_t cost) override { hdr_.Cost = cost; }
  void SetReplyTo(int32_t n) override { hdr_.PrevReply = static_cast<uint16_t>(n); }
  void SetFirstReply(int32_t n) override { hdr_.NextReply = static_cast<uint16_t>(n); }
  void SetDate(const ShortString& s) override;
  void SetTime(const ShortString& s) override;
  void SetAttribute(MsgAttribute a, bool on) override;

  void WriteChar(uint8_t c) override;
  uint16_t WriteMessage() override;

  uint8_t ReadChar() override;
  bool EndOfText() override { return textEnd_; }
  // Also takes the origin address from a MSGID line.
  void ReadLine(uint16_t max, ShortString& s) override;

  ShortString GetFrom() override { return hdr_.WhoFrom.get(); }
  ShortString GetTo() override { return hdr_.WhoTo.get(); }
  ShortString GetSubject() override { return hdr_.Subject.get(); }
  uint16_t GetCost() override { return hdr_.Cost; }
  ShortString GetDate() override { return hdr_.PostDate.get(); }
  ShortString GetTime() override { return hdr_.PostTime.get(); }
  int32_t GetReplyTo() override { return hdr_.PrevReply; }
  int32_t GetFirstReply() override { return hdr_.NextReply; }
  int32_t GetNumber() override { return hdr_.MsgNum; }
  void GetOrigAddress(NetAddress& addr) override;
  void GetDestAddress(NetAddress& addr) override;
  bool HasAttribute(MsgAttribute a) override;
  bool IsMarkedForExport() override { return exportMark_; }

  int32_t GetPosition() override { return currentRec_; }
  void SetPosition(int32_t pos) override { currentRec_ = pos; }
  uint16_t ReadHeader() override;
  void RewindText() override;
  void StartNewMessage() override;
  void SeekFirst(int32_t n) override;
  void SeekNext() override;
  void SeekPrevious() override;
  bool SeekSucceeded() override { return !seekFailed_; }
  void FindFirstForUser(const ShortString& name, const ShortString& handle) override;
  void FindNextForUser() override;
  bool FindForUserSucceeded() override { return found_; }
  int32_t GetHighestNumber() override { return info_.HighMsg; }
  void SetMailType(MailType t) override { mailType_ = t; }
  uint8_t GetBoard() override { return hdr_.Board; }
  void RewriteHeader() override;
  void DeleteMessage() override;
  void SetMarkForExport(bool mark) override { exportMark_ = mark; }
  int32_t GetActiveCount() override;
  int32_t GetLastRead(int32_t userRecNo, uint32_t nameCrc) override;
  void SetLastRead(int32_t userRecNo, int32_t number, uint32_t nameCrc) override;
  int32_t GetTextPosition() override { return block_ * 65536 + charPos_; }
  void SetTextPosition(int32_t pos) override;

  // ---- The Hudson operations ----
  uint16_t SeekToEnd();
  // Moves msgidx.bbs, msgtoidx.bbs and msghdr.bbs to record N.
  uint16_t SeekRecord(int32_t n);
  // 0 the five files are there and agree (or differ only by one post a
  // writer did not finish), 1 none is there, 2 otherwise.
  uint16_t CheckFiles();
  // Appends RecNo to the export list FileName in the base directory.
  uint16_t AddToExportList(const ShortString& fileName, uint16_t recNo);
  int32_t GetIndexCount();
  uint16_t GetTotalCount() { return info_.TotalMsgs; }
  uint16_t GetLowestNumber() { return info_.LowMsg; }
  void ReadLastReadRecord(int32_t userRecNo, LastreadRecord& rec);
  void GetHighestPerBoard(uint16_t (&highest)[200]);

  uint16_t Board() const { return board_; }
  const ShortString& Directory() const { return dir_; }

 private:
  struct Counts {
    int64_t hdr = 0, toidx = 0, idx = 0;  // whole records
  };
  Counts RecordCounts();
  // Under the lock: cuts the trailing records of a post that was not
  // finished; false when the files disagree otherwise.
  bool CutUnfinishedPost();
  int32_t ReadableRecords();
  bool ReadIndexWindow(int32_t start);
  bool IsStoredDeleted(int32_t rec);
  void WriteMarks(int32_t rec);
  // Under the lock: the stored header of the current record is read afresh
  // and handed to Change, whose true writes the header and its marks.
  template <typename Change>
  void ChangeStoredHeader(Change change);
  void CloseFiles();

  ShortString dir_;
  tFileObj info_f_, txt_, hdr_f_, toidx_, idx_;
  bool open_ = false, locked_ = false;
  HudsonMsgHeader hdr_{};
  HudsonMsgInfo info_{};
  int32_t currentRec_ = 0;

  // The index window.
  std::vector<HudsonIdxRecord> window_;
  int32_t windowStart_ = 0;
  int32_t windowPos_ = 0;  // from 1
  bool seekFailed_ = true;
  int32_t currentNum_ = 0;

  // The text.
  std::vector<HudsonTextBlock> text_;
  int32_t block_ = 1, charPos_ = 1;
  bool textEnd_ = true;
  uint16_t origPoint_ = 0, destPoint_ = 0;
  bool exportMark_ = false;
  bool endsInCr_ = true;
  uint16_t board_ = 0;
  MailType mailType_ = MailType::Local;

  // The search.
  std::vector<HudsonToIdxRecord> search_;
  int32_t searchStart_ = 0, searchPos_ = 0;
  bool found_ = false;
  ShortString searchName_, searchHandle_;
};

}  // namespace korvix
