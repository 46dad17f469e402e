// Xmodem: one file in numbered blocks of 128 bytes (checksum or CRC-16),
// of 1024 bytes (Xmodem-1K), or streamed without acknowledgements
// (Xmodem-1K-G).  Ymodem builds on it for each file's contents.
#pragma once

#include <cstdint>

#include "files/protocols/abstract_protocol.h"

namespace korvix {

namespace xm {
constexpr uint8_t SOH = 1;
constexpr uint8_t STX = 2;
constexpr uint8_t EOT = 4;
constexpr uint8_t ACK = 6;
constexpr uint8_t BS = 8;
constexpr uint8_t NAK = 21;
constexpr uint8_t CAN = 24;
constexpr uint8_t CrcReq = 'C';
constexpr uint8_t GReq = 'G';
}  // namespace xm

class XmodemProtocol : public AbstractProtocol {
 public:
  // Options from DefaultProtocolOptions; nullptr when the buffers cannot be
  // had (status 8).
  static XmodemProtocol* Init(PortObject* port, bool use1K, bool gMode);
  ~XmodemProtocol() override = default;

  void SetBlockWait(uint16_t ticks) { BlockWait = ticks; }
  void SetBlockMode(bool use1K);

  void PrepareTransmit() override;
  int TransmitStep() override;
  void PrepareReceive() override;
  int ReceiveStep() override;
  void UpdateBlockCheck(uint8_t c) override;
  void SendBlockCheck() override;
  bool BlockCheckOk() override;
  void CancelTransfer() override;
  uint8_t FirstBlockNumber() override { return 1; }
  uint8_t HandshakeChar() override;
  bool ProcessHandshake() override;
  bool ProcessBlockReply() override;
  void TransmitBlock(const uint8_t* data) override;
  void SendEndOfFile(bool first) override;
  void SendReply(uint8_t c) override;
  void CheckReceivedBlock(uint8_t* block, uint16_t& count, uint8_t& reply) override;

  bool Use1K = false;
  uint16_t BlockWait = 91;
  uint8_t MaxBadBlocks = 5;
  bool GMode = false;
  uint16_t EotWait = 182;

 protected:
  friend class AbstractProtocol;
  enum XState : uint8_t {
    XtStart, XtWaitHandshake, XtReadBlock, XtWaitRoom, XtSendBlock, XtDrainBlock, XtWaitReply, XtDrainEof,
    XtSendFirstEot, XtResendEot, XtWaitEotReply, XtFinish, XtDone,
  };
  enum RState : uint8_t {
    XrStart, XrWaitFirst, XrWaitBlockStart, XrCollectBlock, XrCheckBlock, XrRefused, XrFinish, XrEnd, XrDone,
  };

  XmodemProtocol(PortObject* port, bool use1K, bool gMode);

  // The end of a received file: what the variant does before it is booked
  // (Ymodem cuts it to the announced size and dates it), then the file is
  // handed over to its name.  False, with a status, when that fails.
  virtual bool FinishReceivedFile();
  // The bytes written for a received block (a skipped file drops them).
  bool StoreBlock(const uint8_t* data, uint16_t count);
  // The receiver's handshake went unanswered until t ran out: an error;
  // false (status 2923) over the limit, else the handshake character again
  // (NAK for checksums after more than three unanswered "C"s) and t anew.
  bool AskAgain(Timer& t);
  // Counts a bad block or a wait in vain: true, with status 2923, once there
  // are more than MaxBadBlocks in a row.
  bool TooManyBadBlocks();
  // The sender's wait for the receiver's handshake character: 1 it came
  // (the check type is set), -1 the transfer ends (cancelled, or status
  // 2923 after the retries), 0 still waiting (t is started again after
  // each try).
  int AwaitHandshake(Timer& t);
  // What was sent has gone out (or t ran out): t starts the wait for the
  // answer.
  bool SentOut(Timer& t);
  // Takes what came of the block being received; true once it is whole
  // (each byte restarts t with the block-character wait).
  bool CollectBlock(Timer& t);

  uint8_t StartChar = xm::SOH;
  uint8_t blockBuf_[1029] = {};  // block number, complement, data, check
  uint16_t blkIndex_ = 0;
  uint8_t HandshakeInUse = xm::CrcReq;
  uint8_t EotCounter = 0;
  uint8_t CanCounter = 0;
  bool FirstBlock = true;
  uint8_t OverheadLen = 4;
  uint8_t dataBlock_[1024] = {};  // the block being sent
  uint16_t lastBlockSize_ = 0;
  bool eofFlag_ = false;
  uint8_t NakCount = 0;
  // A received file that is read to its end and dropped (its name or size
  // could not be taken).
  bool discard_ = false;
  XState xState_ = XtDone;
  RState rState_ = XrDone;
  Timer timer_;
};

}  // namespace korvix
