/*
 * Sends or receives a batch of files, putting a header block numbered 0 before each one and
 * leaving the contents to the Xmodem base class. A prepare call sets the first state, then the
 * step method is called again and again until it returns kStepDone. During contents the step hands
 * over to the base class's own state machine, and afterwards goes back to the start state for the
 * next file. AsyncStatus carries failures between the two layers, so a nonzero value after the
 * contents ends the batch.
 */
#include "files/protocols/ymodem.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/strings.h"
#include "platform/fs.h"

namespace korvix {

namespace {

constexpr uint16_t kPort = status::kPortOffset;

}  // namespace

YmodemProtocol* YmodemProtocol::Init(PortObject* port, bool use1K, bool gMode) {
  return Make<YmodemProtocol>(port, use1K, gMode);
}

YmodemProtocol::YmodemProtocol(PortObject* port, bool use1K, bool gMode) : XmodemProtocol(port, use1K, gMode) {
  BatchProtocol = 1;
  ProtType = gMode ? kYmodemG : kYmodem;
  if (gMode) TurnDelay = 0;
  EotCheckCount = 0;
  WriteFail = 1;
}

// ---- Block 0 ----

void YmodemProtocol::BuildBlock0(uint16_t& length) {
  // The buffer is reused for each file, so the whole of it is cleared; otherwise the tail of a
  // longer earlier header would follow a shorter one.
  std::memset(block0_, 0, 1024);
  length = static_cast<uint16_t>(PutFileHeader(block0_));
}

// Takes name, size and date from a received block 0. False does not stop the batch: the caller
// turns it into discard_, and the contents are read and dropped. NewFileLen stays -1 when no
// usable size was given, which also keeps FinishReceivedFile from cutting.
bool YmodemProtocol::ParseBlock0(const uint8_t* data, uint16_t length) {
  FileHeader h = ReadFileHeader(data, length);
  NewFileLen = -1;
  NewFileDate = 0;
  bool sizeOk = true;
  if (h.hasInfo) {
    // Sizes are held in an int32_t, so 2147483647 is the largest one taken; anything above has the
    // file dropped.
    if (h.size >= 0x80000000ull) sizeOk = false;
    else NewFileLen = static_cast<int32_t>(h.size);
    if (!h.date.empty()) {
      uint64_t date = OctalToLong(h.date);
      // A bad date costs only the date: it is reported, NewFileDate stays 0, and the status is
      // cleared so that the batch goes on.
      if (date == 0 || date > 0xFFFFFFFFull) {
        APort->ReportStatus(kPort + pstat::kBadDateTime);
        ShowStatus(false, false);
        AsyncStatus = 0;
      } else {
        NewFileDate = static_cast<uint32_t>(date);
      }
    }
  }
  ShortString name;
  bool nameOk = TakeOfferedName(h.name, name);
  SetPathname(UpCaseStr(name));
  SrcFileLen = NewFileLen > 0 ? NewFileLen : 0;
  BytesRemaining = SrcFileLen;
  if (!nameOk || !sizeOk) return false;
  // A name that is taken is received under its "$" form when that is free,
  // else the file is skipped: nothing is written over.
  if (FileThere(Pathname)) {
    // Only the first character after the last separator is replaced: for C:\IN\DATA.TXT cut
    // becomes 6 and the name tested is C:\IN\$ATA.TXT.
    ShortString alt = Pathname;
    int cut = 0;
    for (size_t k = 0; k < alt.size(); ++k)
      if (alt[k] == '\\' || alt[k] == ':') cut = static_cast<int>(k + 1);
    if (static_cast<size_t>(cut) < alt.size()) alt[static_cast<size_t>(cut)] = '$';
    if (FileThere(alt)) return false;
  }
  return true;
}

bool YmodemProtocol::FinishReceivedFile() {
  int64_t size = 0;
  // Whole blocks are stored, so the last one may bring padding. With 1500 bytes announced and 2048
  // stored, the excess of 548 is cut off. An excess of 1024 or more cannot be padding of one
  // block, so the file is then left whole.
  if (NewFileLen >= 0 && FileThere(workPath_, &size) && size > NewFileLen && size - NewFileLen < 1024)
    CutReceivedFile(NewFileLen);
  if (NewFileDate != 0) SetReceivedFileDate(NewFileDate);
  // Trouble with cutting or dating does not lose the file; only the hand-over to its name decides
  // the result.
  AsyncStatus = 0;
  return CommitReceivedFile();
}

// ---- Sending ----

void YmodemProtocol::PrepareTransmit() {
  SetStatusModulo(true);
  ResetNextFile();
  Block0Sent = false;
  ResetCounters();
  ShowFirstStatus();
  FileStarted = false;
  ytState_ = YtStart;
}

// Each file needs two handshakes, one before block 0 and one before the contents. Abort checks and
// status ticks are left out here while the base class's step runs.
int YmodemProtocol::TransmitStep() {
  bool inContents = ytState_ == YtSendData;
  bool ending = ytState_ == YtEndBatch || ytState_ == YtDrainEnd || ytState_ == YtWaitEndReply || ytState_ == YtDone;
  if (!inContents && !ending && CheckUserAbort()) {
    LogFile(kLogTransmitFail);
    ytState_ = YtEndBatch;
  }
  if (!inContents) TickStatus(StatusInterval);
  // The batch is over.
  auto done = [this] {
    ShowLastStatus();
    SetStatusModulo(false);
    ytState_ = YtDone;
    return kStepGoOn;
  };
  switch (ytState_) {
    case YtStart:
      FileStarted = false;
      CheckType = kCheckSum;
      HandshakeAttempt = 0;
      StartTimer(ytimer_, HandshakeWait);
      ytState_ = YtWaitHandshake;
      return kStepGoOn;

    case YtWaitHandshake: {
      int got = AwaitHandshake(ytimer_);
      if (got == 0) return kStepWaiting;
      ytState_ = got > 0 ? YtNextFile : YtEndBatch;
      return kStepGoOn;
    }

    case YtNextFile: {
      AsyncStatus = 0;
      if (!NextFile(Pathname)) {
        ytState_ = YtEndBatch;
        return kStepGoOn;
      }
      Pathname = UpCaseStr(Pathname);
      AsyncStatus = 0;
      OpenInputFile();
      if (AsyncStatus != 0) return done();
      uint16_t length = 0;
      BuildBlock0(length);
      // A header of up to 128 bytes goes in a short block, one of 129 or more in a 1024-byte
      // block. BytesRemaining stands for this block until YtStartData puts the file size back.
      SetBlockMode(length > 128);
      BytesRemaining = BlockLen;
      BlockErrors = 0;
      ytState_ = YtSendBlock0;
      return kStepGoOn;
    }

    case YtSendBlock0:
      BlockNum = 0;
      TransmitBlock(block0_);
      if (AsyncStatus != 0) {
        ytState_ = YtEndBatch;
        return kStepGoOn;
      }
      Block0Sent = true;
      StartTimer(ytimer_, 1092);
      ytState_ = YtDrainBlock0;
      return kStepGoOn;

    case YtDrainBlock0:
      if (!SentOut(ytimer_)) return kStepWaiting;
      ytState_ = YtWaitBlock0Reply;
      return kStepGoOn;

    case YtWaitBlock0Reply:
      if (CharWaiting()) {
        bool ok;
        if (GMode) {
          // Block 0 needs no answer in G mode: an ACK is taken, the
          // receiver's "G" for the contents is left for the handshake.
          if (NextChar() != xm::ACK) UnreadChar();
          ok = true;
        } else {
          ok = ProcessBlockReply();
        }
        if (ok) {
          ytState_ = YtStartData;
          return kStepGoOn;
        }
      } else if (!IsTimerExpired(ytimer_)) {
        return kStepWaiting;
      }
      // Reached by a refused block as well as by a timeout. With MaxBadBlocks at 5, a count of 5
      // sends block 0 again and 6 ends the batch.
      ++BlockErrors;
      ++TotalErrors;
      ytState_ = BlockErrors > MaxBadBlocks ? YtEndBatch : YtSendBlock0;
      return kStepGoOn;

    case YtStartData: {
      // The size is held in a local across ResetCounters, then restored for the contents.
      int32_t size = SrcFileLen;
      ResetCounters();
      ++InProgress;
      Pathname = UpCaseStr(Pathname);
      SrcFileLen = size;
      BytesRemaining = size;
      SetBlockMode(true);
      FileStarted = true;
      CheckType = kCheckSum;
      xState_ = XtStart;
      ytState_ = YtSendData;
      return kStepGoOn;
    }

    case YtSendData: {
      int r = XmodemProtocol::TransmitStep();
      if (r != kStepDone) return r;
      ytState_ = AsyncStatus != 0 ? YtEndBatch : YtStart;
      return kStepGoOn;
    }

    case YtEndBatch: {
      CloseInputFile();
      // The closing block is left out after an abort or a cancel, and also when no block 0 ever
      // went out.
      if (AsyncStatus == status::kUserAbort || AsyncStatus == pstat::kCancelRequested || !Block0Sent) return done();
      // The reason for ending must outlast TransmitBlock, so it is saved and put back. The block
      // itself is all zeros, which the receiving side takes as the end of the batch.
      uint16_t keep = AsyncStatus;
      std::memset(block0_, 0, 128);
      SetBlockMode(false);
      BlockNum = 0;
      BlockErrors = 0;
      TransmitBlock(block0_);
      AsyncStatus = keep;
      StartTimer(ytimer_, 182);
      ytState_ = YtDrainEnd;
      return kStepGoOn;
    }

    case YtDrainEnd:
      if (!SentOut(ytimer_)) return kStepWaiting;
      ytState_ = YtWaitEndReply;
      return kStepGoOn;

    case YtWaitEndReply:
      // One answer character is taken without looking at its value, and silence until the timeout
      // ends the batch just the same.
      if (CharWaiting() || IsTimerExpired(ytimer_)) {
        if (CharWaiting()) NextChar();
        return done();
      }
      return kStepWaiting;

    case YtDone:
      return kStepDone;
  }
  return kStepDone;
}

// ---- Receiving ----

void YmodemProtocol::PrepareReceive() {
  SetStatusModulo(true);
  ResetCounters();
  ShowFirstStatus();
  yrState_ = YrStart;
}

int YmodemProtocol::ReceiveStep() {
  bool inContents = yrState_ == YrReceiveData;
  if (!inContents && yrState_ != YrFinish && yrState_ != YrDone) {
    if (CheckUserAbort()) yrState_ = YrFinish;
    TickStatus(StatusInterval);
  }
  switch (yrState_) {
    // Entered again for every file and after a block 0 that broke off, so discard_ and the name
    // from the previous round must be cleared here.
    case YrStart:
      ResetCounters();
      Pathname.clear();
      std::memset(blockBuf_, 0, sizeof blockBuf_);
      CheckType = kCheckCrc16;
      OverheadLen = 4;
      FileStarted = false;
      discard_ = false;
      BlockNum = 0;
      HandshakeInUse = HandshakeChar();
      StartTimer(ytimer_, 9);
      yrState_ = YrSendHandshake;
      return kStepGoOn;

    case YrSendHandshake:
      if (!IsTimerExpired(ytimer_)) return kStepWaiting;
      SendByte(HandshakeInUse);
      EotCounter = CanCounter = 0;
      StartTimer(ytimer_, HandshakeWait);
      yrState_ = YrWaitFirst;
      return kStepGoOn;

    case YrWaitFirst:
      if (CharWaiting()) {
        yrState_ = YrWaitBlockStart;
        return kStepGoOn;
      }
      if (!IsTimerExpired(ytimer_)) return kStepWaiting;
      if (AskAgain(ytimer_)) return kStepWaiting;
      yrState_ = YrFinish;
      return kStepGoOn;

    case YrWaitBlockStart:
      while (CharWaiting()) {
        uint8_t c = NextChar();
        if (c == xm::SOH || c == xm::STX) {
          BlockLen = c == xm::SOH ? 128 : 1024;
          if (FirstBlock) {
            FirstBlock = false;
            StartTimer(ElapsedTimer, 0);
          }
          blkIndex_ = 0;
          CanCounter = 0;
          StartTimer(ytimer_, BlockWait);
          yrState_ = YrCollectBlock0;
          return kStepGoOn;
        }
        if (c == xm::EOT) {
          // The first EOT is answered with NAK and only a second one is believed, so a single
          // garbled byte cannot end the batch. Each new handshake starts this count over.
          if (++EotCounter < 2) {
            SendByte(xm::NAK);
            continue;
          }
          SendByte(xm::ACK);
          yrState_ = YrFinish;
          return kStepGoOn;
        }
        if (c == xm::CAN) {
          // Two CANs are passed over and the third cancels. Stray bytes other than EOT set the
          // count back to 0.
          if (++CanCounter >= 3) {
            CancelTransfer();
            yrState_ = YrFinish;
            return kStepGoOn;
          }
          continue;
        }
        CanCounter = 0;
      }
      if (!IsTimerExpired(ytimer_)) return kStepWaiting;
      if (TooManyBadBlocks()) {
        yrState_ = YrFinish;
        return kStepGoOn;
      }
      PurgeInput();
      // A wait of 0 lets the next state send the handshake at once, after the purge has dropped
      // leftover input.
      StartTimer(ytimer_, 0);
      yrState_ = YrSendHandshake;
      return kStepGoOn;

    case YrCollectBlock0: {
      if (CollectBlock(ytimer_)) {
        yrState_ = YrCheckBlock0;
        return kStepGoOn;
      }
      if (!IsTimerExpired(ytimer_)) return kStepWaiting;
      yrState_ = TooManyBadBlocks() ? YrFinish : YrStart;
      return kStepGoOn;
    }

    case YrCheckBlock0: {
      uint16_t count = 0;
      uint8_t reply = xm::NAK;
      uint16_t announced = BlockLen;
      CheckReceivedBlock(blockBuf_, count, reply);
      SendReply(reply);
      if (AsyncStatus != 0) {
        // Without acknowledgements a bad block cannot be asked for again, so G mode ends here;
        // otherwise the sender's repeat is awaited.
        if (GMode || AsyncStatus == pstat::kWrongBlock) {
          yrState_ = YrFinish;
        } else {
          StartTimer(ytimer_, BlockWait);
          yrState_ = YrWaitFirst;
        }
        return kStepGoOn;
      }
      bool empty = true;
      // CheckReceivedBlock leaves the data at the start of blockBuf_. Only its first 119 bytes
      // decide whether the block is empty, so nonzero bytes beyond them do not count.
      for (uint16_t i = 0; i < std::min<uint16_t>(119, announced); ++i)
        if (blockBuf_[i] != 0) empty = false;
      if (empty) {
        yrState_ = YrFinish;
        return kStepGoOn;
      }
      discard_ = !ParseBlock0(blockBuf_, announced);
      CheckType = kCheckCrc16;
      SetBlockMode(true);
      FileStarted = true;
      yrState_ = YrStartData;
      return kStepGoOn;
    }

    case YrStartData: {
      // The base class's PrepareReceive starts its counters afresh, so the name and size from
      // block 0 are carried across it.
      ShortString path = Pathname;
      int32_t size = SrcFileLen;
      XmodemProtocol::PrepareReceive();
      Pathname = path;
      SrcFileLen = size;
      BytesRemaining = size;
      yrState_ = YrReceiveData;
      return kStepGoOn;
    }

    case YrReceiveData: {
      int r = XmodemProtocol::ReceiveStep();
      if (r != kStepDone) return r;
      // A file that ended well leads back to YrStart, where the next block 0 or the end of the
      // batch is awaited.
      yrState_ = AsyncStatus != 0 ? YrFinish : YrStart;
      return kStepGoOn;
    }

    case YrFinish:
      ShowLastStatus();
      SetStatusModulo(false);
      yrState_ = YrDone;
      return kStepGoOn;

    case YrDone:
      return kStepDone;
  }
  return kStepDone;
}

}  // namespace korvix
