// The message-base object: one message area behind one interface, whether it
// lives in a JAM base (messaging/jam_base.h) or on a board of the Hudson
// base (messaging/hudson_base.h).  Callers never name the concrete type:
// they make, open and close an object through messaging/msgbase_open.h
// from an area id, and use only the operations below, in the sequences:
//
//   read:    SeekFirst(N); while SeekSucceeded: ReadHeader, Get/Is...,
//            RewindText, ReadLine until EndOfText; SeekNext
//   post:    StartNewMessage; SetMailType; SetOrigAddress, SetDestAddress;
//            SetFrom, SetTo, SetSubject, SetDate, SetTime; Set<attribute>;
//            WriteKludgeLine...; WriteLine/WriteText...; WriteMessage;
//            GetNumber is then the new message's number
//   change:  ReadHeader, Set..., RewriteHeader; or DeleteMessage
//   mail:    FindFirstForUser(name, handle); while FindForUserSucceeded:
//            ReadHeader...; FindNextForUser
//   counts:  GetActiveCount, GetHighestNumber, FindLastNumber,
//            GetLastRead / SetLastRead
//
// Message numbers are 32-bit (the Hudson base stores 16-bit ones); 0 means
// none.  Operations that answer a word give 0 for success, 5 when the base
// could not be locked, else a file error or a code of the format.  Reading
// operations keep their error in the object and answer as if the text or
// message were empty.  A deleted message is not there for any seek or
// search.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"
#include "messaging/msgbase_support.h"

namespace korvix {

// The attributes every format keeps (each with a Set and an Is operation).
enum class MsgAttribute : uint8_t {
  Local,
  Received,
  Private,
  Crash,
  KillSent,
  Sent,
  FileAttach,
  ReceiptRequest,
  ConfirmRequest,
  IsReceipt,
  FileRequest,
  Deleted,
  Netmail,
};
constexpr int kMsgAttributeCount = 13;

class MessageBase {
 public:
  virtual ~MessageBase() = default;
  MessageBase(const MessageBase&) = delete;
  MessageBase& operator=(const MessageBase&) = delete;

  // ---- The base ----
  // Takes the part of the area id behind its letter.
  virtual void SetBasePath(const ShortString& path) = 0;
  virtual uint16_t OpenBase() = 0;
  virtual uint16_t CloseBase() = 0;
  // Makes the directory and the empty files; both numbers are ignored.
  virtual uint16_t CreateBase(uint16_t maxMsgs, uint16_t maxDays) = 0;
  virtual bool BaseExists() = 0;
  // Locks the base against other nodes and re-reads its counters.
  virtual bool LockBase() = 0;
  // Writes the counters back and unlocks.
  virtual bool UnlockBase() = 0;

  // ---- The header of a new or changed message ----
  virtual void SetDestAddress(const NetAddress& addr) = 0;
  virtual void SetOrigAddress(const NetAddress& addr) = 0;
  virtual void SetFrom(const ShortString& s) = 0;
  virtual void SetTo(const ShortString& s) = 0;
  virtual void SetSubject(const ShortString& s) = 0;
  virtual void SetCost(uint16_t cost) = 0;
  virtual void SetReplyTo(int32_t number) = 0;
  virtual void SetFirstReply(int32_t number) = 0;
  // "MM-DD-YY"
  virtual void SetDate(const ShortString& s) = 0;
  // hour, colon, minutes
  virtual void SetTime(const ShortString& s) = 0;
  void SetLocal(bool on) { SetAttribute(MsgAttribute::Local, on); }
  void SetReceived(bool on) { SetAttribute(MsgAttribute::Received, on); }
  void SetPrivate(bool on) { SetAttribute(MsgAttribute::Private, on); }
  void SetCrash(bool on) { SetAttribute(MsgAttribute::Crash, on); }
  void SetKillSent(bool on) { SetAttribute(MsgAttribute::KillSent, on); }
  void SetSent(bool on) { SetAttribute(MsgAttribute::Sent, on); }
  void SetFileAttach(bool on) { SetAttribute(MsgAttribute::FileAttach, on); }
  void SetReceiptRequest(bool on) { SetAttribute(MsgAttribute::ReceiptRequest, on); }
  void SetConfirmRequest(bool on) { SetAttribute(MsgAttribute::ConfirmRequest, on); }
  void SetIsReceipt(bool on) { SetAttribute(MsgAttribute::IsReceipt, on); }
  void SetFileRequest(bool on) { SetAttribute(MsgAttribute::FileRequest, on); }
  void SetNetmail(bool on) { SetAttribute(MsgAttribute::Netmail, on); }
  // Sets or clears the attribute's bit in the header held in memory (the
  // file changes only through WriteMessage or RewriteHeader).  Deleted is
  // not set this way: DeleteMessage does it.
  virtual void SetAttribute(MsgAttribute a, bool on) = 0;

  // ---- The text of a new message ----
  // WriteChar for every character.
  void WriteText(const ShortString& s);
  virtual void WriteChar(uint8_t c) = 0;
  // WriteText, then a CR.
  void WriteLine(const ShortString& s);
  // A control line (its text begins with ^A).  Default: WriteLine.
  virtual void WriteKludgeLine(const ShortString& s);
  // Stores the new message: text, header, index, counters, export list.
  virtual uint16_t WriteMessage() = 0;

  // ---- The text of the current message ----
  virtual uint8_t ReadChar() = 0;
  virtual bool EndOfText() = 0;
  // The next line of at most max characters (see ReadLineFromText).
  virtual void ReadLine(uint16_t max, ShortString& s) = 0;
  // The next line that is not a control line; the last line read when the
  // text ends first.
  virtual void ReadTextLine(uint16_t max, ShortString& s);
  // Writing: the last character written was not a CR.  Reading: the last
  // line ReadLine gave was cut without a CR.
  bool LineWasWrapped() const { return lineWasWrapped_; }

  // ---- The header of the current message ----
  virtual ShortString GetFrom() = 0;
  virtual ShortString GetTo() = 0;
  virtual ShortString GetSubject() = 0;
  virtual uint16_t GetCost() = 0;
  virtual ShortString GetDate() = 0;
  virtual ShortString GetTime() = 0;
  virtual int32_t GetReplyTo() = 0;
  virtual int32_t GetFirstReply() = 0;
  // Default: 0 and nothing.
  virtual int32_t GetNextReply();
  virtual void SetNextReply(int32_t number);
  // Number of the header as last read or written.
  virtual int32_t GetNumber() = 0;
  virtual void GetOrigAddress(NetAddress& addr) = 0;
  virtual void GetDestAddress(NetAddress& addr) = 0;
  bool IsLocal() { return HasAttribute(MsgAttribute::Local); }
  bool IsReceived() { return HasAttribute(MsgAttribute::Received); }
  bool IsPrivate() { return HasAttribute(MsgAttribute::Private); }
  bool IsCrash() { return HasAttribute(MsgAttribute::Crash); }
  bool IsKillSent() { return HasAttribute(MsgAttribute::KillSent); }
  bool IsSent() { return HasAttribute(MsgAttribute::Sent); }
  bool IsFileAttach() { return HasAttribute(MsgAttribute::FileAttach); }
  bool IsReceiptRequest() { return HasAttribute(MsgAttribute::ReceiptRequest); }
  bool IsConfirmRequest() { return HasAttribute(MsgAttribute::ConfirmRequest); }
  bool IsReceipt() { return HasAttribute(MsgAttribute::IsReceipt); }
  bool IsFileRequest() { return HasAttribute(MsgAttribute::FileRequest); }
  bool IsDeleted() { return HasAttribute(MsgAttribute::Deleted); }
  bool IsNetmail() { return HasAttribute(MsgAttribute::Netmail); }
  virtual bool HasAttribute(MsgAttribute a) = 0;
  virtual bool IsMarkedForExport() = 0;

  // ---- Moving about ----
  // A position SetPosition takes back (Hudson: the index record; JAM: the
  // current message's number).
  virtual int32_t GetPosition() = 0;
  virtual void SetPosition(int32_t pos) = 0;
  // Reads the header of the current message; 0 = read.
  virtual uint16_t ReadHeader() = 0;
  virtual void RewindText() = 0;
  // Clears header and text for a new message.
  virtual void StartNewMessage() = 0;
  // The first existing message numbered n or higher.
  virtual void SeekFirst(int32_t n) = 0;
  virtual void SeekNext() = 0;
  virtual void SeekPrevious() = 0;
  virtual bool SeekSucceeded() = 0;
  // Unreceived messages addressed to either text.
  virtual void FindFirstForUser(const ShortString& name, const ShortString& handle) = 0;
  virtual void FindNextForUser() = 0;
  virtual bool FindForUserSucceeded() = 0;
  virtual int32_t GetHighestNumber() = 0;
  virtual void SetMailType(MailType t) = 0;
  // Hudson board of the current message; 0 for JAM.
  virtual uint8_t GetBoard() = 0;
  // Writes the changed header of the current message back (a Deleted mark
  // another node set meanwhile is kept).
  virtual void RewriteHeader() = 0;
  // Marks the current message deleted and updates counts and index.
  virtual void DeleteMessage() = 0;
  // Default: nothing.
  virtual void SetMarkForExport(bool mark);
  // Messages that are not deleted.
  virtual int32_t GetActiveCount() = 0;
  // The caller passes the user's record number and JamNameCrc of the name;
  // the Hudson base uses only the number, the JAM base only the CRC.
  virtual int32_t GetLastRead(int32_t userRecNo, uint32_t nameCrc) = 0;
  virtual void SetLastRead(int32_t userRecNo, int32_t number, uint32_t nameCrc) = 0;
  // Default: GetNumber.
  virtual int32_t GetShownNumber();
  virtual int32_t GetTextPosition() = 0;
  virtual void SetTextPosition(int32_t pos) = 0;
  // Number of the last existing message, 0 when none.
  virtual int32_t FindLastNumber();

  // The error the last reading operation left (0 none).
  uint16_t LastError() const { return lastError_; }

 protected:
  MessageBase() = default;

  // The line reader both formats share: takes characters while no CR was
  // met, the line holds fewer than max and the text goes on.  NUL (when
  // dropNul), LF and the soft return $8D are dropped; CR ends the line and
  // clears the wrapped flag; a blank opening a line that follows a wrapped
  // one is dropped.  A full line is cut after its last blank and reading
  // resumes behind it; without a blank the next character starts the next
  // line; a CR right after a full line ends that line, and the LF of a
  // CR LF goes with its line.
  void ReadLineFromText(uint16_t max, ShortString& s, bool dropNul);

  bool lineWasWrapped_ = false;
  uint16_t lastError_ = 0;
};

}  // namespace korvix
