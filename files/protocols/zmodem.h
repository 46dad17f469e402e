// Zmodem: batches of files in frames (hex and binary headers, ZDLE
// escaping, data subpackets with CRC-16 or CRC-32), streamed with the
// receiver asking for a position again when something was lost.
#pragma once

#include <cstdint>
#include <memory>

#include "files/protocols/abstract_protocol.h"

namespace korvix {

namespace zm {
// Frame types.
constexpr uint8_t ZRQINIT = 0, ZRINIT = 1, ZSINIT = 2, ZACK = 3, ZFILE = 4, ZSKIP = 5, ZNAK = 6, ZABORT = 7,
                  ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11, ZFERR = 12, ZCRC = 13, ZCHALLENGE = 14,
                  ZCOMPL = 15, ZCAN = 16, ZFREECNT = 17, ZCOMMAND = 18;
// Special bytes.
constexpr uint8_t ZPAD = '*', ZDLE = 24, ZBIN = 'A', ZHEX = 'B', ZBIN32 = 'C';
constexpr uint8_t ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k', ZRUB0 = 'l', ZRUB1 = 'm';
constexpr uint8_t XON = 17, XOFF = 19;
// ZRINIT flags (ZF0).
constexpr uint8_t CANFDX = 0x01, CANOVIO = 0x02, CANBRK = 0x04, CANFC32 = 0x20, ESCCTL = 0x40;
// Header byte positions: ZP0..ZP3 carry a position (low byte first); the
// flags are ZF0 = byte 3 .. ZF3 = byte 0.
constexpr int ZF0 = 3, ZF1 = 2, ZF2 = 1, ZF3 = 0;
constexpr uint8_t ZCRESUM = 3;
}  // namespace zm

// What becomes of an announced file, by the file-management option.
enum class ZmFileAction : uint8_t {
  Create,      // no local file: received
  Overwrite,   // the option would replace the local file
  Append,      // the option would add to it
  Skip,        // 9933: not allowed to overwrite
  SkipNoFile,  // 9932: only files that exist locally are wanted
};

class ZmodemProtocol final : public AbstractProtocol {
 public:
  // Options from DefaultProtocolOptions (its 8 KB bit sizes the buffers);
  // nullptr when they cannot be had (status 8).
  static ZmodemProtocol* Init(PortObject* port);
  ~ZmodemProtocol() override;

  void SetFileMgmtOptions(bool override, bool skipNoFile, uint8_t option);
  void SetCrashRecovery(bool on) { CrashRecover = on; }

  void PrepareTransmit() override;
  int TransmitStep() override;
  void PrepareReceive() override;
  int ReceiveStep() override;
  void UpdateBlockCheck(uint8_t c) override;
  void SendBlockCheck() override;
  bool BlockCheckOk() override;
  void CancelTransfer() override;
  void Cancel() override;
  void OpenOutputFile() override;
  void CloseOutputFile() override;
  // Slot 29: the ZFILE subpacket of the file being sent.
  virtual void BuildFileInfo();

  // The file-management table: option bits 0-2 and bit 7 (skip a file that
  // does not exist locally).  Dates are seconds since 1970.
  static ZmFileAction DecideFile(uint8_t option, bool exists, int64_t localSize, uint32_t localDate,
                                 int64_t remoteSize, uint32_t remoteDate);

  // ---- Frames, for the tests and the fuzz target ----
  // Looks for a header in what has been received: status 9937 (and the
  // header in RcvFrame and RcvHeader) when one is complete, 9915 for a bad
  // CRC, 9902 after five CANs; else the status stays.
  void CheckForHeader();
  // Starts reading a data subpacket with that CRC (as its header had).
  void StartBlock(bool crc32);
  // Reads a data subpacket into the data buffer: 9925-9928 when it ended
  // (by ZCRCE, ZCRCW, ZCRCQ, ZCRCG), 9915 bad check, 9907 too long, 9902
  // cancelled, 9938 while it is not complete.
  void ReceiveBlock();
  void SendHexHeader(uint8_t type);
  void SendBinaryHeader(uint8_t type);
  // The first length bytes of the data buffer as a subpacket ended by
  // endCode: built into the work buffer, then sent.
  void BuildDataSubpacket(uint16_t length, uint8_t endCode);
  void SendDataSubpacket(uint16_t length, uint8_t endCode);
  const uint8_t* DataBlock() const { return dataBlock_.get(); }
  uint8_t* DataBlockMut() { return dataBlock_.get(); }
  uint16_t DataLength() const { return DataBlockLen; }
  uint16_t MaxBlockLen() const { return Use8K ? 8192 : 1024; }

  bool UseCrc32 = false;
  bool ReceiverAllowsCrc32 = true;
  uint8_t AttentionStr[32] = {};
  uint8_t FileMgmtOpts = 5;
  uint8_t ConvertOpts = 0;
  uint8_t TransportOpts = 0;
  bool FileMgmtOverride = false;
  bool CrashRecover = false;
  uint16_t FinishWaitTicks = 364;
  uint8_t FinishRetry = 3;
  bool EscapeAll = false;
  bool Use8K = false;
  bool BlockSizeReduced = false;
  uint16_t GoodSubpackets = 0;
  uint8_t TransHeader[4] = {};
  uint8_t RcvFrame = 0;
  uint8_t RcvHeader[4] = {};
  int32_t RcvPosition = 0;
  uint8_t LastFrame = 0;
  uint8_t InitFrame = zm::ZRINIT;
  uint16_t RcvBuffLen = 0;
  uint32_t BytesSinceAck = 0;
  uint16_t DataBlockLen = 0;

 private:
  friend class AbstractProtocol;
  enum TxState : uint8_t {
    TxStart, TxWaitInit, TxNextFile, TxSendFileHeader, TxWaitFileReply, TxSendDataHeader, TxSendBlock,
    TxCheckReverse, TxSendEof, TxDrainEof, TxWaitEofReply, TxWaitAck, TxSendFinish, TxWaitFinish, TxError,
    TxCleanup, TxDone,
  };
  enum RxState : uint8_t {
    RxInitStart, RxInitDelay, RxWaitHeader, RxCollectFileInfo, RxSkipHexTail, RxCollectSinit, RxGotSinit,
    RxProcessFileInfo, RxSendPosition, RxWaitData, RxCollectData, RxWaitAfterFrameEnd, RxCheckEof, RxSendFinish,
    RxWaitOverAndOut, RxError, RxDrain, RxCleanup, RxDone,
  };
  enum HeaderState : uint8_t { HsPad, HsPadGot, HsZdle, HsBinary, HsHex };

  explicit ZmodemProtocol(PortObject* port);
  bool Ready() const override { return Allocated() && dataBlock_ && workBlock_; }

  // Appends b as it goes on the wire.
  void Escape(uint8_t b, uint8_t*& out);
  // Appends the check bytes of a CRC register, escaped.
  void PutCheck(uint32_t crc, uint8_t*& out);
  // The header's bytes are all in: its check, then the frame (status 9937)
  // or status 9915.
  void EndHeader();
  // Cancels with the status that made it (a disk error) kept.
  void CancelKeepingStatus();
  void PutHeaderPosition(int32_t pos);
  // Looks for a header in what came in: 1 one is there (RcvFrame), -1
  // the header timer ran out (2923), -2 a bad CRC, -3 cancelled, 0 none
  // complete yet (the status stays).
  int PollHeader();
  // PollHeader for a state that waits for a header: false, with the step's
  // result in r, while none is complete, or when the far end cancelled (the
  // state then goes to `cancelled`).
  template <typename State>
  bool AwaitHeader(State& state, State cancelled, int& h, int& r);
  bool HeaderTimedOut();
  void SendAttention();
  void ParseFileInfo();
  // A ZRPOS while sending: false (status set) when it cannot be honoured.
  bool Reposition(int32_t pos);
  void SendZnak(bool hex);
  void LogAndCloseReceived(bool ok);
  int StepResult(int r);

  std::unique_ptr<uint8_t[]> dataBlock_;
  std::unique_ptr<uint8_t[]> workBlock_;
  uint32_t workLen_ = 0;
  uint8_t pendingEnd_ = 0;  // end code of the built subpacket (0: none)
  bool txEof_ = false;
  uint8_t lastSent_ = 0;

  TxState txState_ = TxDone;
  RxState rxState_ = RxDone;
  HeaderState hdrState_ = HsPad;
  Timer headerTimer_;
  Timer timer_;
  bool hexHeader_ = false;
  bool hdrCrc32_ = false;
  bool hdrEscape_ = false;
  uint8_t hdrBytes_[9] = {};
  uint8_t hdrCount_ = 0;
  uint8_t hexDigit_ = 0;  // the first digit of a pair, +1 (0: none)
  uint8_t canCount_ = 0;

  // The data subpacket being read.
  bool blkCrc32_ = false;
  bool blkEscape_ = false;
  bool blkInCrc_ = false;
  uint8_t blkCrcCount_ = 0;
  uint8_t blkCrcBytes_[4] = {};
  uint8_t blkEnd_ = 0;
  uint32_t blkCrc_ = 0;

  uint8_t retries_ = 0;
  bool firstInit_ = true;
  bool delayInit_ = true;
  uint8_t skipCount_ = 0;
  uint8_t finishTries_ = 0;
  uint8_t oCount_ = 0;
  bool fileStarted_ = false;
  bool anyFileSent_ = false;
  int32_t lastRposPos_ = -1;
  uint16_t rposNoProgress_ = 0;
  int32_t announcedSize_ = 0;
  bool skipFile_ = false;  // the announced file cannot be taken (name, size)
};

}  // namespace korvix
