// The base of the built-in file-transfer protocols (Xmodem, Ymodem,
// Zmodem): the port it talks through, the file being sent or received with
// its 8192-byte window, the counters the status window shows, the hooks
// through which the front end supplies names, accepts files, draws the
// status and writes the log, and the transmit and receive loops.
//
// A protocol is a state machine without I/O of its own: each step reads what
// the port has received, acts on it and writes through the port; Transmit
// and Receive repeat the steps until one reports that it is finished.
// Failures are status codes in AsyncStatus, never exceptions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "comms/comobject.h"
#include "comms/port_object.h"
#include "comms/port_status.h"
#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/shortstring.h"

namespace korvix {

// Status codes of the protocols (texts in comms/port_status.h).
namespace pstat {
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kDiskFull = 101;
constexpr uint16_t kFileNotOpen = 103;
constexpr uint16_t kInitCancelled = 9901;
constexpr uint16_t kCancelRequested = 9902;
constexpr uint16_t kDuplicateBlock = 9903;
constexpr uint16_t kWrongBlock = 9904;
constexpr uint16_t kDirNotFound = 9905;
constexpr uint16_t kNoMatchingFiles = 9906;
constexpr uint16_t kLongPacket = 9907;
constexpr uint16_t kEndOfFile = 9908;
constexpr uint16_t kHandshakeInProgress = 9909;
constexpr uint16_t kFileRenamed = 9910;
constexpr uint16_t kFileExists = 9911;
constexpr uint16_t kBadFileSize = 9912;
constexpr uint16_t kBadDateTime = 9913;
constexpr uint16_t kUnexpectedChar = 9914;
constexpr uint16_t kBadCheck = 9915;
constexpr uint16_t kNoSearchMask = 9916;
constexpr uint16_t kNoFileName = 9917;
constexpr uint16_t kFileRejected = 9919;
constexpr uint16_t kTooManyErrors = 9920;
constexpr uint16_t kNoEndOfList = 9921;
constexpr uint16_t kGotCrcE = 9925;
constexpr uint16_t kGotCrcW = 9926;
constexpr uint16_t kGotCrcQ = 9927;
constexpr uint16_t kGotCrcG = 9928;
constexpr uint16_t kGarbage = 9929;
constexpr uint16_t kSkipFile = 9930;
constexpr uint16_t kBadPosition = 9931;
constexpr uint16_t kFileDoesNotExist = 9932;
constexpr uint16_t kCantOverwrite = 9933;
constexpr uint16_t kNoHandshake = 9934;
constexpr uint16_t kGotHeader = 9937;  // a complete header came in
constexpr uint16_t kNoData = 9938;     // a subpacket is not complete yet (shown as 0)
constexpr uint16_t kListFull = 10008;
}  // namespace pstat

// Protocol kinds (index into ProtocolKindName).
enum : uint8_t { kXmodem = 0, kXmodemCrc = 1, kXmodem1K = 2, kXmodem1KG = 3, kYmodem = 4, kYmodemG = 5, kZmodem = 6 };
// "Xmodem" ... "BPlus" for 0..9.
const char* ProtocolKindName(uint8_t kind);

// Block-check types.
enum : uint8_t { kCheckNone = 0, kCheckSum = 1, kCheckSum2 = 2, kCheckCrc16 = 3, kCheckCrc32 = 4, kCheckCrcKermit = 5 };

// Log kinds given to the log hook.
enum : uint8_t {
  kLogReceiveStart = 0,
  kLogReceiveOk = 1,
  kLogReceiveFail = 2,
  kLogReceiveSkip = 3,
  kLogTransmitStart = 4,
  kLogTransmitOk = 5,
  kLogTransmitFail = 6,
  kLogTransmitSkip = 7,
};

// Protocol options.
namespace popt {
constexpr uint16_t kFullPathname = 0x0001;  // the sender announces the whole pathname
constexpr uint16_t kKeepDirectories = 0x0002;  // (received names always lose their directories)
constexpr uint16_t kRtsAroundWrites = 0x0004;  // RTS recorded off while the buffer goes to disk
constexpr uint16_t kZmodem8K = 0x8000;      // Zmodem subpackets up to 8192 bytes
}  // namespace popt

// The option bits the constructors take; the front end sets them.
extern uint16_t DefaultProtocolOptions;

// Results of a step.
enum : int { kStepGoOn = 0, kStepWaiting = 1, kStepDone = 2 };

constexpr uint16_t kFileBufferSize = 8192;
// Received names are cut to this many characters.
constexpr size_t kMaxReceivedName = 64;

class AbstractProtocol {
 public:
  using StatusHookFn = std::function<void(AbstractProtocol& p, bool starting, bool ending)>;
  using NextFileHookFn = std::function<bool(AbstractProtocol& p, ShortString& pathname)>;
  using LogHookFn = std::function<void(AbstractProtocol& p, uint8_t kind)>;
  using AcceptFileHookFn = std::function<bool(AbstractProtocol& p)>;
  using IdleHookFn = std::function<void(AbstractProtocol& p)>;

  // Done: closes what is open and frees the buffers.
  virtual ~AbstractProtocol();
  AbstractProtocol(const AbstractProtocol&) = delete;
  AbstractProtocol& operator=(const AbstractProtocol&) = delete;

  // ---- The table ----
  /* 1 */ virtual void PrepareTransmit();
  /* 2 */ virtual int TransmitStep();
  /* 3 */ virtual void Transmit();
  /* 4 */ virtual void PrepareReceive();
  /* 5 */ virtual int ReceiveStep();
  /* 6 */ virtual void Receive();
  /* 7 */ virtual int32_t EstimateTransferTime(int32_t bytes);
  /* 8 */ virtual void UpdateBlockCheck(uint8_t c);
  /* 9 */ virtual void SendBlockCheck();
  /* 10 */ virtual bool BlockCheckOk();
  /* 11 */ virtual void CancelTransfer();
  /* 12 */ virtual uint8_t FirstBlockNumber();
  /* 13 */ virtual uint8_t HandshakeChar();
  /* 14 */ virtual bool ProcessHandshake();
  /* 15 */ virtual bool NextFile(ShortString& pathname);
  /* 16 */ virtual void OpenInputFile();
  /* 17 */ virtual bool ReadInputBlock(uint8_t* block, uint16_t& count);
  /* 18 */ virtual void CloseInputFile();
  /* 19 */ virtual bool ProcessBlockReply();
  /* 20 */ virtual void TransmitBlock(const uint8_t* data);
  /* 21 */ virtual void SendEndOfFile(bool first);
  /* 22 */ virtual void SendReply(uint8_t c);
  /* 23 */ virtual void OpenOutputFile();
  /* 24 */ virtual bool WriteOutputBlock(const uint8_t* block, uint16_t count);
  /* 25 */ virtual void CloseOutputFile();
  /* 26 */ virtual void CheckReceivedBlock(uint8_t* block, uint16_t& count, uint8_t& reply);
  /* 27 */ virtual void Cancel();
  /* 28 */ virtual void ShowStatus(bool starting, bool ending);

  // ---- Setters ----
  void SetStatusHook(StatusHookFn hook) { statusHook_ = std::move(hook); }
  void SetNextFileHook(NextFileHookFn hook) { nextFileHook_ = std::move(hook); }
  void SetLogHook(LogHookFn hook) { logHook_ = std::move(hook); }
  // The name the sender gave the file it offered last (its directory part
  // cut off), and whether that name was refused as one no file here may
  // have.
  const ShortString& OfferedName() const { return offeredName_; }
  bool OfferedNameRefused() const { return offeredNameRefused_; }
  void SetAcceptFileHook(AcceptFileHookFn hook) { acceptFileHook_ = std::move(hook); }
  void SetIdleHook(IdleHookFn hook) { idleHook_ = std::move(hook); }
  // A zero leaves that value.
  void SetHandshake(uint16_t wait, uint16_t retries);
  // Stored in upper case.
  void SetDestDirectory(const ShortString& dir);
  // A name without a directory part gets the destination directory first.
  void SetPathname(const ShortString& name);
  // Received files are written under this directory (the node's own) and
  // moved to their name in the destination directory once complete; empty:
  // written at their name directly.  Either way a file is only ever made
  // new, never written over.
  void SetStagingDirectory(const ShortString& dir) { stagingDir_ = dir; }
  // With hold, a complete file stays in the staging directory once its name
  // in the destination directory is found free: the caller moves it there
  // itself once it has entered it, so a node that ends before leaves it
  // only in its own staging.
  void SetHoldInStaging(bool hold) { holdInStaging_ = hold; }
  // Where the file received last is: under its name, or in the staging
  // directory while received or held.
  const ShortString& ReceivedPath() const { return workPath_.empty() ? Pathname : workPath_; }
  // Writing stops with status 101 when less than this would stay free.
  void SetFreeSpaceFloor(uint64_t bytes) { freeSpaceFloor_ = bytes; }
  // For the default next-file hook.
  void SetSearchMask(const ShortString& mask) { searchMask_ = mask; }

  // ---- The file list: names separated by ";" and ended by a zero byte ----
  bool AllocFileList(uint32_t size);
  void FreeFileList();
  void AddFileToList(const ShortString& name);
  bool NextFileFromList(ShortString& name);
  uint32_t FileListSize() const { return static_cast<uint32_t>(fileList_.size()); }

  // ---- Getters ----
  ShortString GetFileName() const;  // the name part of the pathname
  const ShortString& GetPathname() const { return Pathname; }
  int32_t GetFileSize() const { return SrcFileLen; }
  int32_t GetBytesRemaining();
  int32_t GetBytesTransferred();
  int32_t GetElapsedTics() const { return ElapsedNow(); }
  uint16_t GetTotalErrors() const { return TotalErrors; }
  uint8_t GetProtocol() const { return ProtType; }
  uint16_t GetBlockSize() const { return BlockLen; }
  uint8_t GetCheckType() const { return CheckType; }
  int32_t GetInitialFilePos() const { return InitFilePos; }
  PortObject& Port() { return *APort; }

  // When the port's abort routine answers true: status 2926, Cancel, true.
  bool CheckUserAbort();
  // Erases the file being received when this transfer made it and has not
  // yet handed it over to its name; any other file stays.
  void EraseCreatedFile();

  // The CRC-32 register (from $FFFFFFFF, not inverted) over the first length
  // bytes of a file (all with 0); an open failure reports 10000 + the error.
  static int32_t CalcFileCrc32(const ShortString& name, int32_t length);

  // ---- Shared helpers of the batch protocols ----
  // Seconds since 1970 of a packed local DOS date-time, and back, through
  // the time zone.
  static uint32_t DosToUnixTime(uint32_t packed);
  static uint32_t UnixToDosTime(uint32_t secs);
  static uint32_t NowUnixTime();
  static ShortString OctalText12(uint64_t value);
  // Up to 12 octal digits (blanks, control characters and leading "0"
  // dropped); anything else gives 0.
  static uint64_t OctalToLong(const ShortString& text);
  static ShortString TrimOctalText(const ShortString& text);

  // The file header of the batch protocols (Ymodem's block 0, Zmodem's
  // ZFILE subpacket): the name, a zero byte, the size in decimal and the
  // date in octal seconds, a zero byte.
  struct FileHeader {
    ShortString name;      // as sent, with "\\" for "/"
    bool hasInfo = false;  // something follows the name's zero byte
    uint64_t size = 0;     // 0 when not digits
    ShortString date;      // the date's octal text; empty when none
  };
  // Reads a header within the len bytes received.
  static FileHeader ReadFileHeader(const uint8_t* d, size_t len);

  // ---- State (public as the status window reads it) ----
  uint8_t ProtType = kXmodem;
  int32_t SrcFileLen = 0;
  uint32_t SrcFileDate = 0;  // packed DOS (sending) or Unix seconds (Zmodem receiving)
  uint8_t BatchProtocol = 0;
  uint32_t BlockCheck = 0;
  uint8_t CheckType = kCheckCrc16;
  uint16_t HandshakeWait = 182;
  uint16_t HandshakeRetry = 10;
  uint16_t HandshakeAttempt = 0;
  uint16_t BlockLen = 128;
  uint16_t BlockNum = 0;
  uint16_t ProtocolOptions = 0;
  uint16_t TransTimeout = 1092;
  bool FinishWait = false;
  int32_t InitFilePos = 0;
  ShortString Pathname;
  ShortString DestDir;
  int32_t BytesRemaining = 0;
  int32_t BytesTransferred = 0;
  uint16_t BlockErrors = 0;
  uint16_t TotalErrors = 0;
  Timer ElapsedTimer;
  int32_t ElapsedTics = 0;
  uint8_t InProgress = 0;  // nesting of the first and last status calls
  uint8_t EotCheckCount = 1;
  uint16_t ActCPS = 0;
  uint16_t Overhead = 0;
  uint16_t TurnDelay = 0;
  Timer StatusTimer;
  bool ForceStatus = false;
  uint16_t StatusInterval = 91;
  int32_t FileOfs = 0;  // the current file offset
  uint8_t WriteFail = 0;  // existing-file option: 0 refuse, 1 rename with "$"

 protected:
  AbstractProtocol(PortObject* port, uint16_t options);
  // False when the file buffer could not be had (the port reports 8).
  bool Allocated() const { return fileBuf_ != nullptr; }

  // While a protocol runs the port keeps only statuses modulo 10000.
  void SetStatusModulo(bool on) {
    if (APort && APort->PortRec) APort->PortRec->StatusModulo = on;
  }
  // Makes a protocol object; nullptr (status 8) without memory for it or
  // its buffers.
  template <typename P, typename... Args>
  static P* Make(PortObject* port, Args... args) {
    P* p = new (std::nothrow) P(port, args...);
    if (!p || !p->Ready()) {
      if (port) port->ReportStatus(status::kNoMemory);
      delete p;
      return nullptr;
    }
    return p;
  }
  // The buffers are there.
  virtual bool Ready() const { return Allocated(); }
  void ShowFirstStatus();
  void ShowLastStatus();
  // The status timer: shows the status when it ran out (or is forced).
  void TickStatus(uint16_t interval);
  void LogFile(uint8_t kind);
  bool AcceptFile();
  void ResetCounters();
  void ResetNextFile() { findFirst_ = true; }
  int32_t ElapsedNow() const;

  // ---- Port I/O ----
  // Received bytes are taken from the port in runs; these read from that run.
  bool CharWaiting();
  uint8_t NextChar();
  // Puts back the byte NextChar gave last.
  void UnreadChar() {
    if (inPos_ > 0) --inPos_;
  }
  // Bytes received and not yet read.
  uint32_t InputWaiting();
  // The run of received bytes not yet read (empty when nothing waits), for
  // readers that go through many bytes at once; Consume takes n of them.
  const uint8_t* InputRun(size_t& n) {
    n = FillInput() ? static_cast<size_t>(inLen_ - inPos_) : 0;
    return inRun_ + inPos_;
  }
  void Consume(size_t n) { inPos_ = static_cast<uint16_t>(inPos_ + n); }
  // Drops what was received and not yet read (the port's buffer too).
  void PurgeInput();
  void PurgeOutput();
  void SendBytes(const uint8_t* p, size_t n);
  void SendByte(uint8_t c) { SendBytes(&c, 1); }
  void SendText(const char* s);
  // Waits up to ticks while more than maxQueued bytes wait to go out.
  void DrainTo(uint16_t maxQueued, uint16_t ticks);
  uint16_t QueuedOutput();
  bool Carrier();
  // One wait for the channel (the default idle hook).
  void WaitForChannel();

  // ---- Receiving a file ----
  // The name of a received file made safe: no directory part, at most 64
  // characters; false when it cannot be received under it.
  static bool SafeReceivedName(const ShortString& raw, ShortString& name);
  // SafeReceivedName for the file the sender offers now, remembered for
  // OfferedName and OfferedNameRefused.
  bool TakeOfferedName(const ShortString& raw, ShortString& name);
  // Whether a file of that name exists.
  static bool FileThere(const ShortString& path, int64_t* size = nullptr, uint32_t* unixDate = nullptr);
  // Makes the file the bytes go into (new, never over another file); status
  // set on failure.
  bool CreateReceivedFile();
  // Hands a completely received file over to its name (in the destination
  // directory), or with hold only checks that name free; status 9911 when
  // that name was taken meanwhile.
  bool CommitReceivedFile();
  // Writes the header of the file being sent (the name in lower case with
  // "/" between directories; the date only when known) at d; gives its
  // length.
  size_t PutFileHeader(uint8_t* d) const;
  // Sets the modification time of the received file (Unix seconds).
  void SetReceivedFileDate(uint32_t unixSecs);
  // Cuts the received file to size.
  void CutReceivedFile(int64_t size);

  PortObject* APort = nullptr;
  int fileFd_ = -1;
  bool fileOpen_ = false;
  bool createdFile_ = false;  // this transfer made the file at workPath_
  ShortString workPath_;      // where received bytes go
  ShortString stagingDir_;
  bool holdInStaging_ = false;
  uint64_t freeSpaceFloor_ = 0;
  ShortString offeredName_;
  bool offeredNameRefused_ = false;

 private:
  bool WriteBufferOut();
  bool DefaultNextFile(ShortString& pathname);

 protected:
  bool FillInput();

 private:

  StatusHookFn statusHook_;
  NextFileHookFn nextFileHook_;
  LogHookFn logHook_;
  AcceptFileHookFn acceptFileHook_;
  IdleHookFn idleHook_;

  // The default next-file hook's search.
  ShortString searchMask_;
  SearchRec search_;
  bool findFirst_ = true;

  std::string fileList_;  // the buffer, zero-filled
  size_t fileListPos_ = 0;
  size_t fileListEnd_ = 0;  // names held

  std::unique_ptr<uint8_t[]> fileBuf_;
  int32_t bufStart_ = 0;   // file offset of the window's first byte
  int32_t bufEnd_ = 0;     // end of the valid bytes (reading) / of the window (writing)
  int32_t lastOfs_ = 0;    // offset of the previous read, or end of what was written
  int32_t endOfData_ = 0;  // where the file's data end (reading)
  bool eofInBuf_ = false;

  uint8_t inRun_[kComBufferSize];
  bool outPending_ = false;  // sent since the queue was last short enough
  uint16_t inPos_ = 0;
  uint16_t inLen_ = 0;
};

}  // namespace korvix
