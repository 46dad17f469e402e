/*
 * Sends and receives files in numbered blocks of 128 or 1024 bytes, as two state machines that are
 * stepped until they return kStepDone. PrepareTransmit and PrepareReceive set the first state;
 * each step then does a little work and returns kStepWaiting when it needs the line or a timer.
 * AsyncStatus carries the outcome between states and helpers: the finishing states take kEndOfFile
 * for success and anything else for failure. In G mode the sender streams without waiting for
 * replies, so a single error ends the transfer instead of causing a repeat.
 */
#include "files/protocols/xmodem.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/strings.h"

namespace korvix {

namespace {

constexpr uint16_t kPort = status::kPortOffset;

}  // namespace

XmodemProtocol* XmodemProtocol::Init(PortObject* port, bool use1K, bool gMode) {
  return Make<XmodemProtocol>(port, use1K, gMode);
}

XmodemProtocol::XmodemProtocol(PortObject* port, bool use1K, bool gMode)
    : AbstractProtocol(port, DefaultProtocolOptions) {
  Overhead = 5;
  TurnDelay = gMode ? 0 : 1000;
  CheckType = kCheckCrc16;
  // How many EOTs the receiver answers with NAK before it believes one. A noise byte could look
  // like an EOT, so normally the first is questioned; G mode takes it at once.
  EotCheckCount = gMode ? 0 : 1;
  WriteFail = 0;
  GMode = gMode;
  // Must run before ProtType is set, which reads the Use1K stored here. G mode implies 1K blocks.
  SetBlockMode(use1K || gMode);
  ProtType = gMode ? kXmodem1KG : (Use1K ? kXmodem1K : kXmodem);
}

// Keeps the block length and its start character in step, since the start character is how the
// receiver learns the length.
void XmodemProtocol::SetBlockMode(bool use1K) {
  Use1K = use1K;
  BlockLen = use1K ? 1024 : 128;
  StartChar = use1K ? xm::STX : xm::SOH;
}

// ---- Block checks ----

void XmodemProtocol::UpdateBlockCheck(uint8_t c) {
  if (CheckType == kCheckCrc16) BlockCheck = UpdateCrc16Byte(c, static_cast<uint16_t>(BlockCheck));
  else BlockCheck = UpdateChecksumByte(c, static_cast<uint16_t>(BlockCheck));
}

void XmodemProtocol::SendBlockCheck() {
  if (CheckType == kCheckCrc16) {
    // This CRC routine needs two zero bytes pushed through after the data to give the value that
    // is sent, high byte first.
    uint16_t crc = UpdateCrc16Byte(0, UpdateCrc16Byte(0, static_cast<uint16_t>(BlockCheck)));
    uint8_t b[2] = {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    SendBytes(b, 2);
  } else {
    SendByte(static_cast<uint8_t>(BlockCheck));
  }
}

bool XmodemProtocol::BlockCheckOk() {
  // The check bytes follow the data in the collected block.
  const uint8_t* check = blockBuf_ + 2 + BlockLen;
  if (CheckType == kCheckCrc16) {
    uint16_t crc = static_cast<uint16_t>(BlockCheck);
    // Running the received CRC bytes through the same sum leaves 0 when the data and both bytes
    // are intact.
    crc = UpdateCrc16Byte(check[0], crc);
    crc = UpdateCrc16Byte(check[1], crc);
    return crc == 0;
  }
  return static_cast<uint8_t>(BlockCheck) == check[0];
}

// ---- Cancelling ----

void XmodemProtocol::CancelTransfer() {
  // Kept so that the reason for cancelling survives the purging and waiting below; only with no
  // earlier reason does the status become kCancelRequested.
  uint16_t before = AsyncStatus;
  // Blocks still queued would otherwise go out ahead of the cancel.
  PurgeOutput();
  // Three CANs meet both sides of this code: the receiver gives up at the third in a row, the
  // sender at the second.
  static const uint8_t kCancel[] = {xm::CAN, xm::CAN, xm::CAN, xm::BS, xm::BS, xm::BS};
  SendBytes(kCancel, sizeof kCancel);
  DrainTo(0, 3);
  // What the other side still sends is dropped for about one block's time.
  uint32_t ticks = ActCPS ? static_cast<uint32_t>(BlockLen / ActCPS) * 18 : 0;
  if (ticks == 0) ticks = 9;
  Timer t;
  StartTimer(t, ticks);
  while (!IsTimerExpired(t) && Carrier()) {
    PurgeInput();
    WaitForChannel();
  }
  PurgeInput();
  AsyncStatus = before ? before : pstat::kCancelRequested;
}

// ---- The sender's side ----

uint8_t XmodemProtocol::HandshakeChar() {
  if (GMode) return xm::GReq;
  return CheckType == kCheckCrc16 ? xm::CrcReq : xm::NAK;
}

// The receiver's first character picks the mode: NAK asks for checksums, CrcReq for CRC, and GReq
// for CRC with streaming, even when this object was made without G mode. Silence and any other
// byte except CAN count as an error.
bool XmodemProtocol::ProcessHandshake() {
  AsyncStatus = 0;
  if (!CharWaiting()) {
    ++BlockErrors;
    ++TotalErrors;
    return false;
  }
  uint8_t c = NextChar();
  switch (c) {
    case xm::NAK:
      CheckType = kCheckSum;
      return true;
    case xm::CrcReq:
      CheckType = kCheckCrc16;
      return true;
    case xm::GReq:
      CheckType = kCheckCrc16;
      GMode = true;
      return true;
    case xm::CAN:
      APort->ReportStatus(pstat::kInitCancelled);
      return false;
    default:
      ++BlockErrors;
      ++TotalErrors;
      APort->ReportStatus(pstat::kUnexpectedChar);
      return false;
  }
}

bool XmodemProtocol::ProcessBlockReply() {
  AsyncStatus = 0;
  auto counted = [this] {
    BytesTransferred += BlockLen;
    // The last block is sent full length, so this is held at 0: a 1000-byte file in 128-byte
    // blocks has 104 left before the eighth.
    BytesRemaining = std::max<int32_t>(0, BytesRemaining - BlockLen);
    FileOfs += BlockLen;
    ++BlockNum;
    BlockErrors = 0;
    ForceStatus = true;
  };
  if (GMode) {
    // Nothing is acknowledged; a waiting CAN ends the transfer.
    while (CharWaiting()) {
      if (NextChar() == xm::CAN) {
        APort->ReportStatus(pstat::kCancelRequested);
        return false;
      }
    }
    counted();
    return true;
  }
  uint8_t c = NextChar();
  if (c == xm::ACK) {
    CanCounter = 0;
    counted();
    return true;
  }
  if (c == xm::CAN) {
    // One CAN may be line noise, so two in a row are needed. After the first, TransmitStep sees
    // CanCounter at 1 and keeps waiting without resending.
    if (++CanCounter >= 2) APort->ReportStatus(pstat::kCancelRequested);
    return false;
  }
  CanCounter = 0;
  ++BlockErrors;
  ++TotalErrors;
  APort->ReportStatus(kPort + pstat::kUnexpectedChar);
  return false;
}

void XmodemProtocol::TransmitBlock(const uint8_t* data) {
  AsyncStatus = 0;
  // Too many errors on a large block first bring a switch to 128 bytes with a fresh error count;
  // only failure at that size cancels.
  if (BlockErrors > MaxBadBlocks) {
    if (BlockLen == 1024) {
      // Small blocks get through where large ones keep failing.
      SetBlockMode(false);
      BlockErrors = 0;
      // After the switch only the first 128 bytes of the block go out, so it may no longer reach
      // the end of the file. For a 1000-byte file at offset 0, 0 + 128 is below 1000, so the flag
      // is cleared and the rest is read from offset 128.
      eofFlag_ = eofFlag_ && FileOfs + BlockLen >= SrcFileLen;
      if (lastBlockSize_ > BlockLen) lastBlockSize_ = BlockLen;
    } else {
      CancelTransfer();
      APort->ReportStatus(pstat::kTooManyErrors);
      return;
    }
  }
  // The number is sent with its complement so that the receiver can check it: block 5 goes out as
  // 5 and 250, block 256 as 0 and 255.
  uint8_t head[3] = {StartChar, static_cast<uint8_t>(BlockNum), static_cast<uint8_t>(255 - (BlockNum & 0xFF))};
  SendBytes(head, 3);
  SendBytes(data, BlockLen);
  BlockCheck = 0;
  for (uint16_t i = 0; i < BlockLen; ++i) UpdateBlockCheck(data[i]);
  SendBlockCheck();
}

void XmodemProtocol::SendEndOfFile(bool first) {
  AsyncStatus = 0;
  if (first) {
    BlockErrors = 0;
    NakCount = 0;
  }
  SendByte(xm::EOT);
}

void XmodemProtocol::SendReply(uint8_t c) {
  // A streaming sender expects no acknowledgement; other replies still go out.
  if (c == xm::ACK && GMode) return;
  SendByte(c);
}

// Returns 1 when a mode was agreed, 0 to keep waiting and -1 to give up. A wrong character uses up
// an attempt just as a timeout does; with HandshakeRetry at 3 the fourth failure ends it.
int XmodemProtocol::AwaitHandshake(Timer& t) {
  bool got = CharWaiting();
  if (!got && !IsTimerExpired(t)) return 0;
  if (got && ProcessHandshake()) return 1;
  if (AsyncStatus == pstat::kInitCancelled) return -1;
  if (++HandshakeAttempt > HandshakeRetry) {
    APort->ReportStatus(status::kTimeout);
    return -1;
  }
  StartTimer(t, HandshakeWait);
  return 0;
}

// True once fewer than two bytes are queued or the time is up. It then restarts the timer, so the
// wait for the reply does not include the time spent sending.
bool XmodemProtocol::SentOut(Timer& t) {
  if (QueuedOutput() >= 2 && !IsTimerExpired(t)) return false;
  StartTimer(t, BlockWait);
  return true;
}

void XmodemProtocol::PrepareTransmit() {
  SetStatusModulo(true);
  ResetNextFile();
  ResetCounters();
  CheckType = kCheckSum;
  // Comes before NextFile, whose hook may draw the file list: the status display should have saved
  // the screen by then.
  ShowFirstStatus();
  if (NextFile(Pathname)) {
    xState_ = XtStart;
  } else {
    ShowLastStatus();
    xState_ = XtDone;
    SetStatusModulo(false);
  }
}

int XmodemProtocol::TransmitStep() {
  // The finishing states are left out, or an abort that stays true would keep sending a finished
  // transfer back to XtFinish.
  if (xState_ != XtFinish && xState_ != XtDone && CheckUserAbort()) xState_ = XtFinish;
  TickStatus(StatusInterval);
  switch (xState_) {
    case XtStart:
      ResetCounters();
      Pathname = UpCaseStr(Pathname);
      LogFile(kLogTransmitStart);
      AsyncStatus = 0;
      OpenInputFile();
      if (AsyncStatus != 0) {
        xState_ = XtFinish;
        return kStepGoOn;
      }
      BlockNum = FirstBlockNumber();
      MaxBadBlocks = 5;
      // Older input is dropped, but a single waiting byte is kept, as it may be the receiver's
      // handshake.
      if (InputWaiting() > 1) PurgeInput();
      HandshakeAttempt = 0;
      StartTimer(timer_, HandshakeWait);
      xState_ = XtWaitHandshake;
      return kStepGoOn;

    case XtWaitHandshake: {
      int got = AwaitHandshake(timer_);
      if (got == 0) return kStepWaiting;
      if (got < 0) {
        xState_ = XtFinish;
        return kStepGoOn;
      }
      StartTimer(ElapsedTimer, 0);
      FileOfs = 0;
      BlockErrors = 0;
      if (GMode) {
        // Nothing can be resent while streaming, so no error is allowed from here on.
        MaxBadBlocks = 0;
        EotCheckCount = 0;
      }
      xState_ = XtReadBlock;
      return kStepGoOn;
    }

    case XtReadBlock: {
      AsyncStatus = 0;
      uint16_t count = BlockLen;
      eofFlag_ = ReadInputBlock(dataBlock_, count);
      if (AsyncStatus != 0) {
        xState_ = XtFinish;
        return kStepGoOn;
      }
      lastBlockSize_ = count;
      StartTimer(timer_, TransTimeout);
      xState_ = XtWaitRoom;
      return kStepGoOn;
    }

    case XtWaitRoom:
      // Three header bytes and at most two check bytes go with the data, so a 1024-byte block
      // waits for more than 1029 free bytes. That way it can be queued whole.
      if (APort->OutBufferFree() > BlockLen + 5) {
        xState_ = XtSendBlock;
        return kStepGoOn;
      }
      if (IsTimerExpired(timer_)) {
        APort->ReportStatus(status::kBufferFull);
        xState_ = XtFinish;
        return kStepGoOn;
      }
      return kStepWaiting;

    case XtSendBlock:
      // The last read gave no data, so there is no block to send and the end of file follows
      // directly.
      if (lastBlockSize_ == 0) {
        xState_ = XtSendFirstEot;
        return kStepGoOn;
      }
      TransmitBlock(dataBlock_);
      if (AsyncStatus != 0) {
        PurgeOutput();
        xState_ = XtFinish;
        return kStepGoOn;
      }
      if (GMode) {
        xState_ = XtWaitReply;
      } else {
        StartTimer(timer_, 1092);
        xState_ = XtDrainBlock;
      }
      return kStepGoOn;

    case XtDrainBlock:
      if (!SentOut(timer_)) return kStepWaiting;
      xState_ = XtWaitReply;
      return kStepGoOn;

    case XtWaitReply:
      // In G mode this does not wait for input: the block counts as delivered unless a CAN has
      // arrived.
      if (GMode || CharWaiting()) {
        if (ProcessBlockReply()) {
          if (eofFlag_) {
            uint32_t secs = ActCPS ? 65535u / ActCPS : 0;
            StartTimer(timer_, SecondsToTicks(secs) * 2);
            xState_ = XtDrainEof;
          } else {
            xState_ = XtReadBlock;
          }
        } else if (AsyncStatus == pstat::kCancelRequested) {
          PurgeOutput();
          xState_ = XtFinish;
        } else if (CanCounter == 1) {
          return kStepWaiting;
        } else {
          StartTimer(timer_, TransTimeout);
          // A refused block goes round again from the buffer. XtReadBlock is entered only after an
          // accepted one, so dataBlock_ still holds the same data.
          xState_ = XtWaitRoom;
        }
        return kStepGoOn;
      }
      if (IsTimerExpired(timer_)) {
        ++BlockErrors;
        ++TotalErrors;
        xState_ = XtSendBlock;
        return kStepGoOn;
      }
      return kStepWaiting;

    // The queue is let run empty first, so that the timer for the EOT's reply does not start while
    // data is still going out.
    case XtDrainEof:
      if (QueuedOutput() < 2 || IsTimerExpired(timer_)) {
        xState_ = XtSendFirstEot;
        return kStepGoOn;
      }
      return kStepWaiting;

    case XtSendFirstEot:
      SendEndOfFile(true);
      StartTimer(timer_, BlockWait + (GMode ? EotWait : 0));
      xState_ = XtWaitEotReply;
      return kStepGoOn;

    case XtResendEot:
      SendEndOfFile(false);
      StartTimer(timer_, BlockWait);
      // With MaxBadBlocks at 5 the sixth counted error ends the send; in G mode it is 0 and the
      // first one does.
      if (BlockErrors > MaxBadBlocks) {
        APort->ReportStatus(pstat::kTooManyErrors);
        xState_ = XtFinish;
      } else {
        xState_ = XtWaitEotReply;
      }
      return kStepGoOn;

    case XtWaitEotReply:
      if (CharWaiting()) {
        uint8_t c = NextChar();
        if (c == xm::ACK) {
          APort->ReportStatus(pstat::kEndOfFile);
          xState_ = XtFinish;
        } else if (c == xm::CAN) {
          APort->ReportStatus(pstat::kCancelRequested);
          xState_ = XtFinish;
        } else {
          // The first two NAKs are the receiver making sure; later ones
          // and any other byte are errors.
          if (c != xm::NAK || ++NakCount > 2) {
            ++BlockErrors;
            ++TotalErrors;
          }
          xState_ = XtResendEot;
        }
        return kStepGoOn;
      }
      if (IsTimerExpired(timer_)) {
        // Silence counts, so a receiver that never answers ends the send.
        ++BlockErrors;
        ++TotalErrors;
        xState_ = XtResendEot;
        return kStepGoOn;
      }
      return kStepWaiting;

    case XtFinish:
      if (AsyncStatus == pstat::kCancelRequested) PurgeInput();
      CloseInputFile();
      if (AsyncStatus == pstat::kEndOfFile) {
        // Cleared before logging, so the hook and the last status see a finished file as no error.
        AsyncStatus = 0;
        LogFile(kLogTransmitOk);
      } else {
        LogFile(kLogTransmitFail);
      }
      ShowLastStatus();
      if (!BatchProtocol) SetStatusModulo(false);
      xState_ = XtDone;
      return kStepGoOn;

    case XtDone:
      return kStepDone;
  }
  return kStepDone;
}

// ---- The receiver's side ----

void XmodemProtocol::CheckReceivedBlock(uint8_t* block, uint16_t& count, uint8_t& reply) {
  AsyncStatus = 0;
  reply = xm::NAK;
  uint8_t num = block[0];
  // A number that does not match its complement ends the transfer instead of asking again.
  // kWrongBlock is reported after CancelTransfer, which would otherwise leave kCancelRequested as
  // the status.
  if (block[1] != static_cast<uint8_t>(255 - num)) {
    ++BlockErrors;
    ++TotalErrors;
    PurgeInput();
    CancelTransfer();
    APort->ReportStatus(pstat::kWrongBlock);
    return;
  }
  BlockCheck = 0;
  for (uint16_t i = 0; i < BlockLen; ++i) UpdateBlockCheck(block[2 + i]);
  if (!BlockCheckOk()) {
    ++BlockErrors;
    ++TotalErrors;
    PurgeInput();
    APort->ReportStatus(pstat::kBadCheck);
    return;
  }
  auto expected = static_cast<uint8_t>(BlockNum);
  // The block before the expected one means that our ACK was lost: it is acknowledged again but
  // not stored. Compared in 8 bits, so when block 256 is expected (0), 255 is the duplicate.
  if (num == static_cast<uint8_t>(expected - 1)) {
    reply = xm::ACK;
    APort->ReportStatus(pstat::kDuplicateBlock);
    return;
  }
  if (num != expected) {
    CancelTransfer();
    APort->ReportStatus(pstat::kWrongBlock);
    return;
  }
  reply = xm::ACK;
  // Moves the data over the two number bytes so that it starts the buffer, where the caller stores
  // it from. The ranges overlap, hence memmove.
  std::memmove(block, block + 2, BlockLen);
  ++BlockNum;
  BlockErrors = 0;
  BytesTransferred += BlockLen;
  BytesRemaining = std::max<int32_t>(0, BytesRemaining - BlockLen);
  count = BlockLen;
  ForceStatus = true;
}

// Returns true when the write failed. A discarded file reports no failure, so its blocks are still
// received and acknowledged.
bool XmodemProtocol::StoreBlock(const uint8_t* data, uint16_t count) {
  if (discard_) return false;
  return WriteOutputBlock(data, count);
}

bool XmodemProtocol::FinishReceivedFile() { return CommitReceivedFile(); }

bool XmodemProtocol::TooManyBadBlocks() {
  ++BlockErrors;
  ++TotalErrors;
  if (BlockErrors <= MaxBadBlocks) return false;
  APort->ReportStatus(status::kTimeout);
  return true;
}

bool XmodemProtocol::AskAgain(Timer& t) {
  if (TooManyBadBlocks()) return false;
  // A sender that does not answer the CRC request may know only checksums. Silences 1 to 3 repeat
  // CrcReq, 4 and 5 send NAK instead, and with MaxBadBlocks at 5 the sixth gives up. A G request
  // never falls back.
  if (HandshakeInUse == xm::CrcReq && BlockErrors > 3) {
    CheckType = kCheckSum;
    // The check shrinks from two bytes to one, and CollectBlock must stop one byte earlier to
    // match.
    OverheadLen = 3;
    HandshakeInUse = xm::NAK;
  }
  SendByte(HandshakeInUse);
  StartTimer(t, HandshakeWait);
  return true;
}

bool XmodemProtocol::CollectBlock(Timer& t) {
  // The start character is not kept, so a 128-byte CRC block needs 132 bytes: number, complement,
  // data and two check bytes. blkIndex_ keeps the position between calls, so a block may arrive in
  // pieces.
  uint16_t need = static_cast<uint16_t>(BlockLen + OverheadLen);
  while (blkIndex_ < need && CharWaiting()) {
    blockBuf_[blkIndex_++] = NextChar();
    // Restarted for each byte, so the limit is on a gap in the data and not on the whole block.
    StartTimer(t, BlockWait);
  }
  return blkIndex_ >= need;
}

void XmodemProtocol::PrepareReceive() {
  SetStatusModulo(true);
  ResetCounters();
  rState_ = XrStart;
}

int XmodemProtocol::ReceiveStep() {
  if (rState_ != XrFinish && rState_ != XrRefused && rState_ != XrEnd && rState_ != XrDone && CheckUserAbort())
    rState_ = XrFinish;
  switch (rState_) {
    case XrStart:
      APort->ReportStatus(pstat::kHandshakeInProgress);
      ShowFirstStatus();
      if (Pathname.empty()) {
        APort->ReportStatus(pstat::kNoFileName);
        rState_ = XrEnd;
        return kStepGoOn;
      }
      SetPathname(Pathname);
      Pathname = UpCaseStr(Pathname);
      LogFile(kLogReceiveStart);
      if (!AcceptFile()) {
        CancelTransfer();
        // Reported after CancelTransfer so that the rejection is the status that remains.
        APort->ReportStatus(kPort + pstat::kFileRejected);
        rState_ = XrRefused;
        return kStepGoOn;
      }
      AsyncStatus = 0;
      // A discarded file is received to its end but never opened, so nothing reaches the disk.
      if (!discard_) OpenOutputFile();
      if (AsyncStatus != 0) {
        CancelTransfer();
        rState_ = XrFinish;
        return kStepGoOn;
      }
      FileOfs = 0;
      HandshakeInUse = HandshakeChar();
      SendByte(HandshakeInUse);
      BlockNum = FirstBlockNumber();
      EotCounter = CanCounter = 0;
      MaxBadBlocks = 5;
      BlockErrors = 0;
      FirstBlock = true;
      OverheadLen = CheckType == kCheckCrc16 ? 4 : 3;
      StartTimer(timer_, HandshakeWait);
      rState_ = XrWaitFirst;
      return kStepGoOn;

    case XrWaitFirst:
      TickStatus(StatusInterval);
      if (CharWaiting()) {
        rState_ = XrWaitBlockStart;
        return kStepGoOn;
      }
      if (!IsTimerExpired(timer_)) return kStepWaiting;
      if (AskAgain(timer_)) return kStepWaiting;
      rState_ = XrFinish;
      return kStepGoOn;

    case XrWaitBlockStart: {
      TickStatus(StatusInterval);
      if (!CharWaiting()) {
        if (!IsTimerExpired(timer_)) return kStepWaiting;
        // Silence after a questioned EOT is taken as the real end: it is acknowledged and the file
        // is kept.
        if (EotCounter > 0) {
          SendByte(xm::ACK);
          APort->ReportStatus(pstat::kEndOfFile);
          rState_ = XrFinish;
          return kStepGoOn;
        }
        ++BlockErrors;
        ++TotalErrors;
        if (BlockErrors > MaxBadBlocks || CanCounter > 0) {
          if (AsyncStatus == 0 || AsyncStatus == kPort + pstat::kUnexpectedChar)
            APort->ReportStatus(status::kTimeout);
          rState_ = XrFinish;
          return kStepGoOn;
        }
        SendByte(HandshakeInUse);
        StartTimer(timer_, HandshakeWait);
        rState_ = XrWaitFirst;
        return kStepGoOn;
      }
      if (FirstBlock) {
        FirstBlock = false;
        StartTimer(ElapsedTimer, 0);
      }
      bool dropped = false;
      while (CharWaiting()) {
        uint8_t c = NextChar();
        if (c == xm::SOH || c == xm::STX) {
          // The length follows each block's own start character, so a sender may change size in
          // the middle of a file.
          BlockLen = c == xm::SOH ? 128 : 1024;
          StartTimer(timer_, BlockWait);
          if (GMode) MaxBadBlocks = 0;
          blkIndex_ = 0;
          CanCounter = 0;
          EotCounter = 0;
          AsyncStatus = 0;
          rState_ = XrCollectBlock;
          return kStepGoOn;
        }
        if (c == xm::EOT) {
          CanCounter = 0;
          // With EotCheckCount at 1 the first EOT gets a NAK and the second ends the file; at 0
          // the first one ends it.
          if (++EotCounter <= EotCheckCount) {
            SendByte(xm::NAK);
            StartTimer(timer_, BlockWait);
            return kStepGoOn;
          }
          // Sent directly, since SendReply would hold the ACK back in G mode and the sender waits
          // for this one.
          SendByte(xm::ACK);
          APort->ReportStatus(pstat::kEndOfFile);
          rState_ = XrFinish;
          return kStepGoOn;
        }
        if (c == xm::CAN) {
          if (++CanCounter >= 3) {
            CancelTransfer();
            rState_ = XrFinish;
            return kStepGoOn;
          }
          continue;
        }
        dropped = true;
        EotCounter = 0;
        CanCounter = 0;
        APort->ReportStatus(kPort + pstat::kUnexpectedChar);
      }
      // A whole run of stray bytes counts as one error and gets one NAK, however many there were.
      if (dropped) {
        if (TooManyBadBlocks()) {
          rState_ = XrFinish;
          return kStepGoOn;
        }
        PurgeInput();
        SendByte(xm::NAK);
        StartTimer(timer_, BlockWait);
      }
      return kStepGoOn;
    }

    case XrCollectBlock: {
      if (CollectBlock(timer_)) {
        rState_ = XrCheckBlock;
        return kStepGoOn;
      }
      if (IsTimerExpired(timer_)) {
        APort->ReportStatus(kPort + status::kTimeout);
        SendByte(xm::NAK);
        StartTimer(timer_, BlockWait);
        rState_ = XrWaitBlockStart;
        return kStepGoOn;
      }
      return kStepWaiting;
    }

    case XrCheckBlock: {
      uint16_t count = 0;
      uint8_t reply = xm::NAK;
      CheckReceivedBlock(blockBuf_, count, reply);
      SendReply(reply);
      if (AsyncStatus == pstat::kWrongBlock || (GMode && AsyncStatus != 0)) {
        if (GMode && AsyncStatus != pstat::kWrongBlock) CancelTransfer();
        PurgeOutput();
        rState_ = XrFinish;
        return kStepGoOn;
      }
      if (AsyncStatus != 0) {
        StartTimer(timer_, BlockWait);
        // After a duplicate or a bad check the reply has gone out and the same states wait for the
        // next block; nothing was stored.
        rState_ = XrWaitFirst;
        return kStepGoOn;
      }
      if (StoreBlock(blockBuf_, count)) {
        uint16_t err = AsyncStatus;
        CancelTransfer();
        AsyncStatus = err;
        rState_ = XrFinish;
        return kStepGoOn;
      }
      FileOfs += count;
      StartTimer(timer_, BlockWait);
      rState_ = XrWaitBlockStart;
      return kStepGoOn;
    }

    case XrRefused:
      CloseOutputFile();
      // Logged as skipped and not as failed: the failure branch of TransferLogHook erases, while
      // this one only notes the refusal.
      LogFile(kLogReceiveSkip);
      rState_ = XrEnd;
      return kStepGoOn;

    case XrFinish:
      CloseOutputFile();
      if (AsyncStatus == pstat::kEndOfFile) {
        AsyncStatus = 0;
        if (discard_) {
          // The sender believes the file arrived, but nothing was kept, so it must not be entered
          // as received.
          LogFile(kLogReceiveSkip);
        } else if (FinishReceivedFile()) {
          AsyncStatus = 0;
          LogFile(kLogReceiveOk);
        } else {
          LogFile(kLogReceiveFail);
        }
      } else {
        LogFile(kLogReceiveFail);
      }
      rState_ = XrEnd;
      return kStepGoOn;

    case XrEnd:
      ShowLastStatus();
      if (!BatchProtocol) SetStatusModulo(false);
      rState_ = XrDone;
      return kStepGoOn;

    case XrDone:
      return kStepDone;
  }
  return kStepDone;
}

}  // namespace korvix
