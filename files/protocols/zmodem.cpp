#include "files/protocols/zmodem.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/crc.h"
#include "foundation/strings.h"

namespace korvix {

using namespace zm;

namespace {

constexpr uint16_t kPort = status::kPortOffset;
constexpr uint32_t kCrc32Residue = 0xDEBB20E3;
const char kHexDigits[] = "0123456789abcdef";

bool IsFlowByte(uint8_t b) { return b == XON || b == XOFF || b == (XON | 0x80) || b == (XOFF | 0x80); }

// Only lower-case digits count; anything else is 0.
uint8_t HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0;
}

uint16_t EndStatus(uint8_t end) {
  switch (end) {
    case ZCRCE: return pstat::kGotCrcE;
    case ZCRCW: return pstat::kGotCrcW;
    case ZCRCQ: return pstat::kGotCrcQ;
    default: return pstat::kGotCrcG;
  }
}

bool IsEndStatus(uint16_t s) { return s >= pstat::kGotCrcE && s <= pstat::kGotCrcG; }

uint16_t FinishCrc16(uint16_t crc) { return UpdateCrc16Byte(0, UpdateCrc16Byte(0, crc)); }

}  // namespace

ZmodemProtocol* ZmodemProtocol::Init(PortObject* port) { return Make<ZmodemProtocol>(port); }

ZmodemProtocol::ZmodemProtocol(PortObject* port) : AbstractProtocol(port, DefaultProtocolOptions) {
  ProtType = kZmodem;
  BatchProtocol = 1;
  CheckType = kCheckCrc32;
  BlockLen = 1024;
  Overhead = 20;
  TurnDelay = 0;
  HandshakeWait = 1092;
  Use8K = (ProtocolOptions & popt::kZmodem8K) != 0;
  uint32_t size = MaxBlockLen();
  dataBlock_.reset(new (std::nothrow) uint8_t[size]);
  // Every byte escaped, the end, the CRC escaped and an XON.
  workBlock_.reset(new (std::nothrow) uint8_t[2 * size + 16]);
}

ZmodemProtocol::~ZmodemProtocol() = default;

void ZmodemProtocol::SetFileMgmtOptions(bool override, bool skipNoFile, uint8_t option) {
  FileMgmtOverride = override;
  FileMgmtOpts = static_cast<uint8_t>((option & 7) | (skipNoFile ? 0x80 : 0));
}

ZmFileAction ZmodemProtocol::DecideFile(uint8_t option, bool exists, int64_t localSize, uint32_t localDate,
                                        int64_t remoteSize, uint32_t remoteDate) {
  if (!exists) return (option & 0x80) ? ZmFileAction::SkipNoFile : ZmFileAction::Create;
  switch (option & 7) {
    case 0:
    case 4: return ZmFileAction::Overwrite;
    case 1: return (localDate < remoteDate || localSize < remoteSize) ? ZmFileAction::Overwrite : ZmFileAction::Skip;
    case 2:
    case 5: return localDate < remoteDate ? ZmFileAction::Overwrite : ZmFileAction::Skip;
    case 3: return ZmFileAction::Append;
    case 6: return (localDate == remoteDate && localSize == remoteSize) ? ZmFileAction::Skip : ZmFileAction::Overwrite;
    default: return ZmFileAction::Skip;
  }
}

// ---- Checks ----

void ZmodemProtocol::UpdateBlockCheck(uint8_t c) {
  if (UseCrc32) BlockCheck = UpdateCrc32Byte(c, BlockCheck);
  else BlockCheck = UpdateCrc16Byte(c, static_cast<uint16_t>(BlockCheck));
}

void ZmodemProtocol::SendBlockCheck() {
  uint8_t buf[16];
  uint8_t* out = buf;
  PutCheck(BlockCheck, out);
  SendBytes(buf, static_cast<size_t>(out - buf));
}

bool ZmodemProtocol::BlockCheckOk() {
  if (blkCrc32_) {
    uint32_t crc = blkCrc_;
    for (int i = 0; i < 4; ++i) crc = UpdateCrc32Byte(blkCrcBytes_[i], crc);
    return crc == kCrc32Residue;
  }
  auto crc = static_cast<uint16_t>(blkCrc_);
  crc = UpdateCrc16Byte(blkCrcBytes_[0], crc);
  crc = UpdateCrc16Byte(blkCrcBytes_[1], crc);
  return crc == 0;
}

// ---- Sending frames ----

void ZmodemProtocol::Escape(uint8_t b, uint8_t*& out) {
  bool esc;
  if (EscapeAll && (b & 0x60) == 0) {
    esc = true;
  } else {
    switch (b) {
      case 16: case 17: case 19: case 24: case 144: case 145: case 147: esc = true; break;
      case 13: case 141: esc = (lastSent_ & 0x7F) == '@'; break;
      default: esc = false;
    }
  }
  if (esc) {
    *out++ = ZDLE;
    b ^= 0x40;
  }
  *out++ = b;
  lastSent_ = b;
}

void ZmodemProtocol::PutCheck(uint32_t crc, uint8_t*& out) {
  if (UseCrc32) {
    uint32_t c = ~crc;
    for (int i = 0; i < 4; ++i) Escape(static_cast<uint8_t>(c >> (8 * i)), out);
  } else {
    uint16_t c = FinishCrc16(static_cast<uint16_t>(crc));
    Escape(static_cast<uint8_t>(c >> 8), out);
    Escape(static_cast<uint8_t>(c), out);
  }
}

void ZmodemProtocol::PutHeaderPosition(int32_t pos) {
  auto u = static_cast<uint32_t>(pos);
  for (int i = 0; i < 4; ++i) TransHeader[i] = static_cast<uint8_t>(u >> (8 * i));
}

void ZmodemProtocol::SendHexHeader(uint8_t type) {
  uint8_t buf[32];
  size_t n = 0;
  buf[n++] = ZPAD;
  buf[n++] = ZPAD;
  buf[n++] = ZDLE;
  buf[n++] = ZHEX;
  uint16_t crc = 0;
  auto hex = [&](uint8_t b) {
    buf[n++] = static_cast<uint8_t>(kHexDigits[b >> 4]);
    buf[n++] = static_cast<uint8_t>(kHexDigits[b & 15]);
  };
  hex(type);
  crc = UpdateCrc16Byte(type, crc);
  for (uint8_t b : TransHeader) {
    hex(b);
    crc = UpdateCrc16Byte(b, crc);
  }
  crc = FinishCrc16(crc);
  hex(static_cast<uint8_t>(crc >> 8));
  hex(static_cast<uint8_t>(crc));
  buf[n++] = 13;
  buf[n++] = 10 | 0x80;
  if (type != ZFIN && type != ZACK) buf[n++] = XON;
  lastSent_ = buf[n - 1];
  SendBytes(buf, n);
}

void ZmodemProtocol::SendBinaryHeader(uint8_t type) {
  UseCrc32 = ReceiverAllowsCrc32;
  uint8_t buf[32];
  uint8_t* out = buf;
  *out++ = ZPAD;
  *out++ = ZDLE;
  Escape(UseCrc32 ? ZBIN32 : ZBIN, out);
  BlockCheck = UseCrc32 ? 0xFFFFFFFF : 0;
  Escape(type, out);
  UpdateBlockCheck(type);
  for (uint8_t b : TransHeader) {
    Escape(b, out);
    UpdateBlockCheck(b);
  }
  PutCheck(BlockCheck, out);
  SendBytes(buf, static_cast<size_t>(out - buf));
}

void ZmodemProtocol::BuildDataSubpacket(uint16_t length, uint8_t endCode) {
  UseCrc32 = ReceiverAllowsCrc32;
  // Which bytes go escaped (CR only after "@", decided below).
  bool esc[256];
  for (int b = 0; b < 256; ++b) {
    esc[b] = (EscapeAll && (b & 0x60) == 0) || b == 16 || b == 17 || b == 19 || b == 24 || b == 144 || b == 145 ||
             b == 147 || b == 13 || b == 141;
  }
  const uint8_t* data = dataBlock_.get();
  uint8_t* out = workBlock_.get();
  uint32_t crc = UseCrc32 ? 0xFFFFFFFF : 0;
  uint8_t last = lastSent_;
  for (uint16_t i = 0; i < length; ++i) {
    uint8_t b = data[i];
    crc = UseCrc32 ? (Crc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8)) : UpdateCrc16(b, static_cast<uint16_t>(crc));
    if (esc[b] && ((b & 0x7F) != 13 || (EscapeAll && (b & 0x60) == 0) || (last & 0x7F) == '@')) {
      *out++ = ZDLE;
      b ^= 0x40;
    }
    *out++ = b;
    last = b;
  }
  lastSent_ = last;
  crc = UseCrc32 ? UpdateCrc32Byte(endCode, crc) : UpdateCrc16Byte(endCode, static_cast<uint16_t>(crc));
  *out++ = ZDLE;
  *out++ = endCode;
  lastSent_ = endCode;
  PutCheck(crc, out);
  if (endCode == ZCRCW) *out++ = XON;
  workLen_ = static_cast<uint32_t>(out - workBlock_.get());
  pendingEnd_ = endCode;
}

void ZmodemProtocol::SendDataSubpacket(uint16_t length, uint8_t endCode) {
  BuildDataSubpacket(length, endCode);
  SendBytes(workBlock_.get(), workLen_);
  pendingEnd_ = 0;
}

void ZmodemProtocol::SendZnak(bool hex) {
  PutHeaderPosition(0);
  if (hex) SendHexHeader(ZNAK);
  else SendBinaryHeader(ZNAK);
}

void ZmodemProtocol::SendAttention() {
  for (uint8_t b : AttentionStr) {
    if (b == 0) break;
    if (b == 221) {
      uint16_t keep = AsyncStatus;
      APort->SendBreak();
      AsyncStatus = keep;
    } else if (b == 222) {
      Timer t;
      StartTimer(t, 18);
      while (!IsTimerExpired(t) && Carrier()) WaitForChannel();
    } else {
      SendByte(b);
    }
  }
}

void ZmodemProtocol::CancelTransfer() {
  PurgeOutput();
  static const uint8_t kCancel[] = {24, 24, 24, 24, 24, 24, 24, 24, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
  SendBytes(kCancel, sizeof kCancel);
  DrainTo(0, 1);
  AsyncStatus = pstat::kCancelRequested;
}

void ZmodemProtocol::CancelKeepingStatus() {
  uint16_t err = AsyncStatus;
  CancelTransfer();
  AsyncStatus = err;
}

void ZmodemProtocol::Cancel() {
  CancelTransfer();
  APort->ReportStatus(pstat::kCancelRequested);
}

// ---- Reading frames ----

void ZmodemProtocol::CheckForHeader() {
  while (CharWaiting()) {
    uint8_t raw = NextChar();
    if (raw == ZDLE) {
      if (++canCount_ >= 5) {
        hdrState_ = HsPad;
        canCount_ = 0;
        APort->ReportStatus(pstat::kCancelRequested);
        return;
      }
    } else {
      canCount_ = 0;
    }
    switch (hdrState_) {
      case HsPad:
        if ((raw & 0x7F) == ZPAD) hdrState_ = HsPadGot;
        break;
      case HsPadGot: {
        uint8_t c = raw & 0x7F;
        if (c == ZDLE) hdrState_ = HsZdle;
        else if (c != ZPAD && !IsFlowByte(raw)) hdrState_ = HsPad;
        break;
      }
      case HsZdle: {
        uint8_t c = raw & 0x7F;
        if (c == ZBIN || c == ZBIN32) {
          hdrCrc32_ = c == ZBIN32;
          hexHeader_ = false;
          hdrEscape_ = false;
          hdrCount_ = 0;
          hdrState_ = HsBinary;
        } else if (c == ZHEX) {
          hdrCrc32_ = false;
          hexHeader_ = true;
          hexDigit_ = 0;
          hdrCount_ = 0;
          hdrState_ = HsHex;
        } else if (c != ZDLE && !IsFlowByte(raw)) {
          hdrState_ = HsPad;
        }
        break;
      }
      case HsBinary: {
        uint8_t b = raw;
        if (!hdrEscape_) {
          if (b == ZDLE) {
            hdrEscape_ = true;
            break;
          }
          if (IsFlowByte(b)) break;
        } else {
          if (b == ZDLE || IsFlowByte(b)) break;
          hdrEscape_ = false;
          b = b == ZRUB0 ? 0x7F : b == ZRUB1 ? 0xFF : static_cast<uint8_t>(b ^ 0x40);
        }
        hdrBytes_[hdrCount_++] = b;
        if (hdrCount_ < (hdrCrc32_ ? 9 : 7)) break;
        EndHeader();
        return;
      }
      case HsHex: {
        uint8_t v = HexValue(raw & 0x7F);
        if (hexDigit_ == 0) {
          hexDigit_ = static_cast<uint8_t>(v + 1);
          break;
        }
        hdrBytes_[hdrCount_++] = static_cast<uint8_t>(((hexDigit_ - 1) << 4) | v);
        hexDigit_ = 0;
        if (hdrCount_ < 7) break;
        EndHeader();
        return;
      }
    }
  }
}

void ZmodemProtocol::EndHeader() {
  hdrState_ = HsPad;
  bool ok;
  if (hdrCrc32_) {
    uint32_t crc = 0xFFFFFFFF;
    for (int i = 0; i < 9; ++i) crc = UpdateCrc32Byte(hdrBytes_[i], crc);
    ok = crc == kCrc32Residue;
  } else {
    uint16_t crc = 0;
    for (int i = 0; i < 7; ++i) crc = UpdateCrc16Byte(hdrBytes_[i], crc);
    ok = crc == 0;
  }
  if (!ok) {
    ++TotalErrors;
    APort->ReportStatus(pstat::kBadCheck);
    return;
  }
  RcvFrame = hdrBytes_[0];
  std::memcpy(RcvHeader, hdrBytes_ + 1, 4);
  RcvPosition = static_cast<int32_t>(RcvHeader[0] | (RcvHeader[1] << 8) | (RcvHeader[2] << 16) |
                                     (static_cast<uint32_t>(RcvHeader[3]) << 24));
  LastFrame = RcvFrame;
  AsyncStatus = pstat::kGotHeader;
}

void ZmodemProtocol::StartBlock(bool crc32) {
  DataBlockLen = 0;
  blkCrc32_ = crc32;
  blkEscape_ = false;
  blkInCrc_ = false;
  blkCrc_ = crc32 ? 0xFFFFFFFF : 0;
  canCount_ = 0;
}

void ZmodemProtocol::ReceiveBlock() {
  uint8_t* buf = dataBlock_.get();
  const uint16_t max = MaxBlockLen();
  size_t n = 0;
  for (const uint8_t* run = InputRun(n); n > 0; run = InputRun(n)) {
    size_t i = 0;
    // The plain bytes of the data part go straight through.
    if (!blkEscape_ && !blkInCrc_) {
      uint32_t crc = blkCrc_;
      uint16_t len = DataBlockLen;
      while (i < n && len < max) {
        uint8_t b = run[i];
        if (b == ZDLE || (b & 0x7F) == XON || (b & 0x7F) == XOFF) break;
        buf[len++] = b;
        crc = blkCrc32_ ? (Crc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8)) : UpdateCrc16(b, static_cast<uint16_t>(crc));
        ++i;
      }
      blkCrc_ = crc;
      DataBlockLen = len;
    }
    if (i == n) {
      Consume(i);
      continue;
    }
    uint8_t b = run[i++];
    Consume(i);
    if (!blkEscape_) {
      if (b == ZDLE) {
        blkEscape_ = true;
        canCount_ = 1;
        continue;
      }
      if (IsFlowByte(b)) continue;
    } else {
      if (b == ZDLE) {
        if (++canCount_ > 5) {
          blkEscape_ = false;
          APort->ReportStatus(pstat::kCancelRequested);
          return;
        }
        continue;
      }
      if (IsFlowByte(b)) continue;
      blkEscape_ = false;
      canCount_ = 0;
      if (!blkInCrc_ && b >= ZCRCE && b <= ZCRCW) {
        blkEnd_ = b;
        blkCrc_ = blkCrc32_ ? UpdateCrc32Byte(b, blkCrc_) : UpdateCrc16Byte(b, static_cast<uint16_t>(blkCrc_));
        blkInCrc_ = true;
        blkCrcCount_ = 0;
        continue;
      }
      b = b == ZRUB0 ? 0x7F : b == ZRUB1 ? 0xFF : static_cast<uint8_t>(b ^ 0x40);
    }
    if (blkInCrc_) {
      blkCrcBytes_[blkCrcCount_++] = b;
      if (blkCrcCount_ < (blkCrc32_ ? 4 : 2)) continue;
      blkInCrc_ = false;
      if (!BlockCheckOk()) {
        ++TotalErrors;
        APort->ReportStatus(pstat::kBadCheck);
        return;
      }
      AsyncStatus = EndStatus(blkEnd_);
      return;
    }
    if (DataBlockLen >= max) {
      ++TotalErrors;
      APort->ReportStatus(pstat::kLongPacket);
      return;
    }
    buf[DataBlockLen++] = b;
    blkCrc_ = blkCrc32_ ? UpdateCrc32Byte(b, blkCrc_) : UpdateCrc16Byte(b, static_cast<uint16_t>(blkCrc_));
  }
  AsyncStatus = pstat::kNoData;
}

// ---- Helpers of the state machines ----

int ZmodemProtocol::PollHeader() {
  if (!CharWaiting()) return HeaderTimedOut() ? -1 : 0;
  uint16_t keep = AsyncStatus;
  AsyncStatus = 0;
  CheckForHeader();
  if (AsyncStatus == pstat::kGotHeader) return 1;
  if (AsyncStatus == pstat::kBadCheck) return -2;
  if (AsyncStatus == pstat::kCancelRequested) return -3;
  AsyncStatus = keep;
  return 0;
}

template <typename State>
bool ZmodemProtocol::AwaitHeader(State& state, State cancelled, int& h, int& r) {
  h = PollHeader();
  if (h == 0) {
    r = StepResult(kStepWaiting);
    return false;
  }
  if (h == -3) {
    state = cancelled;
    r = StepResult(kStepGoOn);
    return false;
  }
  return true;
}

bool ZmodemProtocol::HeaderTimedOut() {
  if (!IsTimerExpired(headerTimer_)) return false;
  APort->ReportStatus(status::kTimeout);
  return true;
}

int ZmodemProtocol::StepResult(int r) {
  if (AsyncStatus == pstat::kGotHeader || AsyncStatus == pstat::kNoData) AsyncStatus = 0;
  return r;
}

void ZmodemProtocol::ParseFileInfo() {
  FileHeader h = ReadFileHeader(dataBlock_.get(), DataBlockLen);
  ShortString name;
  skipFile_ = !TakeOfferedName(h.name, name);
  SetPathname(name);
  uint64_t size = h.size;
  if (size >= 0x80000000ull) {
    skipFile_ = true;
    size = 0;
  }
  uint64_t date = h.date.empty() ? NowUnixTime() : OctalToLong(h.date);
  SrcFileLen = static_cast<int32_t>(size);
  announcedSize_ = SrcFileLen;
  SrcFileDate = static_cast<uint32_t>(std::min<uint64_t>(date, 0xFFFFFFFFull));
  BytesRemaining = SrcFileLen;
  BytesTransferred = 0;
}

void ZmodemProtocol::OpenOutputFile() {
  AsyncStatus = 0;
  if (skipFile_) {
    APort->ReportStatus(pstat::kCantOverwrite);
    return;
  }
  int64_t localSize = 0;
  uint32_t localDate = 0;
  bool exists = FileThere(Pathname, &localSize, &localDate);
  ZmFileAction action = DecideFile(FileMgmtOpts, exists, localSize, localDate, SrcFileLen, SrcFileDate);
  if (action == ZmFileAction::SkipNoFile) {
    APort->ReportStatus(pstat::kFileDoesNotExist);
    return;
  }
  // A file that is there already is never written over or added to: it
  // is skipped whatever the option would do with it.
  if (action != ZmFileAction::Create) {
    APort->ReportStatus(pstat::kCantOverwrite);
    return;
  }
  ShowStatus(false, false);
  if (!CreateReceivedFile()) return;
  FileOfs = 0;
  InitFilePos = 0;
}

void ZmodemProtocol::CloseOutputFile() {
  if (!fileOpen_) return;
  AbstractProtocol::CloseOutputFile();
  SetReceivedFileDate(SrcFileDate ? SrcFileDate : NowUnixTime());
}

void ZmodemProtocol::LogAndCloseReceived(bool ok) {
  uint16_t keep = AsyncStatus;
  AsyncStatus = 0;
  CloseOutputFile();
  if (ok && AsyncStatus == 0 && CommitReceivedFile()) {
    AsyncStatus = pstat::kEndOfFile;
    LogFile(kLogReceiveOk);
  } else {
    LogFile(kLogReceiveFail);
    if (AsyncStatus == 0) AsyncStatus = keep;
  }
}

bool ZmodemProtocol::Reposition(int32_t pos) {
  if (pos < 0 || pos > SrcFileLen) {
    APort->ReportStatus(pstat::kTooManyErrors);
    return false;
  }
  if (pos > lastRposPos_) rposNoProgress_ = 0;
  else if (++rposNoProgress_ > 20) {
    APort->ReportStatus(pstat::kTooManyErrors);
    return false;
  }
  lastRposPos_ = pos;
  FileOfs = pos;
  BytesTransferred = pos;
  BytesRemaining = SrcFileLen - pos;
  ++BlockErrors;
  ++TotalErrors;
  if (BlockLen > 256) BlockLen = static_cast<uint16_t>(BlockLen / 2);
  BlockSizeReduced = true;
  GoodSubpackets = 0;
  txEof_ = false;
  pendingEnd_ = 0;
  PurgeOutput();
  return true;
}

// ---- Sending ----

void ZmodemProtocol::BuildFileInfo() { DataBlockLen = static_cast<uint16_t>(PutFileHeader(dataBlock_.get())); }

void ZmodemProtocol::PrepareTransmit() {
  SetStatusModulo(true);
  ResetNextFile();
  ResetCounters();
  anyFileSent_ = false;
  ShowFirstStatus();
  retries_ = 0;
  hdrState_ = HsPad;
  txState_ = TxStart;
}

int ZmodemProtocol::TransmitStep() {
  if (txState_ != TxError && txState_ != TxCleanup && txState_ != TxDone && CheckUserAbort()) txState_ = TxError;
  TickStatus(txState_ == TxDrainEof ? 18 : StatusInterval);

  int h = 0;  // what PollHeader found
  // The frames by which the receiver ends the batch.
  auto ended = [this] {
    if (RcvFrame != ZABORT && RcvFrame != ZCAN && RcvFrame != ZFIN) return false;
    APort->ReportStatus(pstat::kCancelRequested);
    txState_ = TxError;
    return true;
  };
  // A header missed or garbled: sent again from `again` until there were
  // too many errors.
  auto errorThen = [this](TxState again) {
    ++BlockErrors;
    ++TotalErrors;
    if (BlockErrors > 20) {
      APort->ReportStatus(pstat::kTooManyErrors);
      txState_ = TxError;
    } else {
      txState_ = again;
    }
  };

  switch (txState_) {
    case TxStart:
      SendText("rz\r");
      std::memset(AttentionStr, 0, sizeof AttentionStr);
      PutHeaderPosition(0);
      SendHexHeader(ZRQINIT);
      StartTimer(headerTimer_, HandshakeWait);
      txState_ = TxWaitInit;
      return StepResult(kStepGoOn);

    case TxWaitInit: {
      if (int r; !AwaitHeader(txState_, TxError, h, r)) return r;
      if (h < 0) {
        if (++retries_ > HandshakeRetry) {
          APort->ReportStatus(pstat::kNoHandshake);
          txState_ = TxError;
        } else {
          PutHeaderPosition(0);
          SendHexHeader(ZRQINIT);
          StartTimer(headerTimer_, HandshakeWait);
        }
        return StepResult(kStepGoOn);
      }
      StartTimer(headerTimer_, HandshakeWait);
      if (RcvFrame == ZRINIT) {
        RcvBuffLen = static_cast<uint16_t>(RcvHeader[0] | (RcvHeader[1] << 8));
        ReceiverAllowsCrc32 = (RcvHeader[ZF0] & CANFC32) != 0;
        CheckType = ReceiverAllowsCrc32 ? kCheckCrc32 : kCheckCrc16;
        EscapeAll = (RcvHeader[ZF0] & ESCCTL) != 0;
        retries_ = 0;
        txState_ = TxNextFile;
      } else if (RcvFrame == ZCHALLENGE) {
        std::memcpy(TransHeader, RcvHeader, 4);
        SendHexHeader(ZACK);
      } else {
        SendZnak(true);
      }
      return StepResult(kStepGoOn);
    }

    case TxNextFile:
      AsyncStatus = 0;
      if (!NextFile(Pathname)) {
        AsyncStatus = 0;
        txState_ = TxSendFinish;
        return StepResult(kStepGoOn);
      }
      LogFile(kLogTransmitStart);
      AsyncStatus = 0;
      OpenInputFile();
      if (AsyncStatus != 0) {
        CancelKeepingStatus();
        LogFile(kLogTransmitFail);
        txState_ = TxCleanup;
        return StepResult(kStepGoOn);
      }
      StartTimer(ElapsedTimer, 0);
      FileOfs = 0;
      BytesTransferred = 0;
      BlockErrors = 0;
      lastRposPos_ = -1;
      rposNoProgress_ = 0;
      BlockLen = 1024;
      BlockSizeReduced = Use8K;
      GoodSubpackets = 0;
      retries_ = 0;
      txState_ = TxSendFileHeader;
      return StepResult(kStepGoOn);

    case TxSendFileHeader: {
      std::memset(TransHeader, 0, 4);
      TransHeader[ZF1] = FileMgmtOpts;
      if (CrashRecover) TransHeader[ZF0] = ZCRESUM;
      SendBinaryHeader(ZFILE);
      BuildFileInfo();
      SendDataSubpacket(DataBlockLen, ZCRCW);
      StartTimer(headerTimer_, HandshakeWait);
      txState_ = TxWaitFileReply;
      return StepResult(kStepGoOn);
    }

    case TxWaitFileReply: {
      if (int r; !AwaitHeader(txState_, TxError, h, r)) return r;
      if (h == 1 && RcvFrame == ZRINIT) {
        // The receiver's answer to an earlier ZRQINIT; its answer to the
        // file is still to come.
        return StepResult(kStepGoOn);
      }
      if (h < 0 || RcvFrame == ZNAK) {
        // Not heard, or heard wrong: the file is announced again.
        if (++retries_ > HandshakeRetry) {
          APort->ReportStatus(status::kTimeout);
          txState_ = TxError;
        } else {
          txState_ = TxSendFileHeader;
        }
        return StepResult(kStepGoOn);
      }
      StartTimer(headerTimer_, HandshakeWait);
      if (ended()) return StepResult(kStepGoOn);
      switch (RcvFrame) {
        case ZSKIP:
          APort->ReportStatus(pstat::kSkipFile);
          ShowStatus(false, false);
          CloseInputFile();
          LogFile(kLogTransmitSkip);
          AsyncStatus = 0;
          txState_ = TxNextFile;
          break;
        case ZRPOS:
          if (RcvPosition < 0 || RcvPosition > SrcFileLen) {
            APort->ReportStatus(pstat::kTooManyErrors);
            txState_ = TxError;
            break;
          }
          FileOfs = RcvPosition;
          InitFilePos = RcvPosition;
          BytesTransferred = RcvPosition;
          BytesRemaining = SrcFileLen - RcvPosition;
          lastRposPos_ = RcvPosition;
          txState_ = TxSendDataHeader;
          break;
        case ZCRC:
          PutHeaderPosition(CalcFileCrc32(Pathname, 0));
          SendHexHeader(ZCRC);
          break;
        default:
          break;
      }
      return StepResult(kStepGoOn);
    }

    case TxSendDataHeader:
      BytesSinceAck = 0;
      PutHeaderPosition(FileOfs);
      SendBinaryHeader(ZDATA);
      txEof_ = false;
      pendingEnd_ = 0;
      txState_ = TxSendBlock;
      return StepResult(kStepGoOn);

    case TxSendBlock: {
      if (BlockSizeReduced && GoodSubpackets >= 5) {
        BlockLen = MaxBlockLen();
        BlockSizeReduced = false;
      }
      AsyncStatus = 0;
      uint16_t count = BlockLen;
      txEof_ = ReadInputBlock(dataBlock_.get(), count);
      if (AsyncStatus != 0) {
        CancelKeepingStatus();
        txState_ = TxError;
        return StepResult(kStepGoOn);
      }
      uint8_t end;
      if (txEof_) end = ZCRCE;
      else if (RcvBuffLen != 0 && BytesSinceAck + count >= RcvBuffLen) end = ZCRCW;
      else end = ZCRCG;
      DataBlockLen = count;
      BuildDataSubpacket(count, end);
      StartTimer(timer_, TransTimeout);
      txState_ = TxCheckReverse;
      return StepResult(kStepGoOn);
    }

    case TxCheckReverse: {
      h = CharWaiting() ? PollHeader() : 0;
      if (h == 1) {
        if (ended()) return StepResult(kStepGoOn);
        switch (RcvFrame) {
          case ZRPOS:
            txState_ = Reposition(RcvPosition) ? TxSendDataHeader : TxError;
            return StepResult(kStepGoOn);
          case ZRINIT:
          case ZACK:
          case ZSKIP:
            break;
          default:
            SendZnak(false);
            break;
        }
      } else if (h == -3) {
        txState_ = TxError;
        return StepResult(kStepGoOn);
      } else if (h == -2) {
        SendZnak(false);
      }
      SendBytes(workBlock_.get(), workLen_);
      FileOfs += DataBlockLen;
      BytesTransferred += DataBlockLen;
      BytesRemaining = std::max<int32_t>(0, SrcFileLen - FileOfs);
      BytesSinceAck += DataBlockLen;
      if (BlockSizeReduced) ++GoodSubpackets;
      uint8_t end = pendingEnd_;
      pendingEnd_ = 0;
      if (end == ZCRCE) {
        txState_ = TxSendEof;
      } else if (end == ZCRCW) {
        StartTimer(headerTimer_, HandshakeWait);
        txState_ = TxWaitAck;
      } else {
        txState_ = TxSendBlock;
      }
      return StepResult(kStepGoOn);
    }

    case TxSendEof:
      PutHeaderPosition(FileOfs);
      SendBinaryHeader(ZEOF);
      StartTimer(timer_, TransTimeout);
      txState_ = TxDrainEof;
      return StepResult(kStepGoOn);

    case TxDrainEof:
      if (QueuedOutput() < 2) {
        StartTimer(headerTimer_, FinishWaitTicks);
        txState_ = TxWaitEofReply;
        return StepResult(kStepGoOn);
      }
      if (IsTimerExpired(timer_)) {
        APort->ReportStatus(status::kTimeout);
        txState_ = TxError;
        return StepResult(kStepGoOn);
      }
      return StepResult(kStepWaiting);

    case TxWaitEofReply: {
      if (int r; !AwaitHeader(txState_, TxError, h, r)) return r;
      if (h < 0) {
        errorThen(TxSendEof);
        return StepResult(kStepGoOn);
      }
      if (ended()) return StepResult(kStepGoOn);
      switch (RcvFrame) {
        case ZRINIT:
        case ZSKIP:
          CloseInputFile();
          AsyncStatus = 0;
          anyFileSent_ = true;
          LogFile(kLogTransmitOk);
          txState_ = TxNextFile;
          break;
        case ZRPOS:
          txState_ = Reposition(RcvPosition) ? TxSendDataHeader : TxError;
          break;
        default:
          break;
      }
      return StepResult(kStepGoOn);
    }

    case TxWaitAck: {
      if (int r; !AwaitHeader(txState_, TxError, h, r)) return r;
      if (h < 0) {
        errorThen(TxSendDataHeader);
        return StepResult(kStepGoOn);
      }
      if (ended()) return StepResult(kStepGoOn);
      switch (RcvFrame) {
        case ZACK:
          if (RcvPosition > lastRposPos_) rposNoProgress_ = 0;
          txState_ = TxSendDataHeader;
          break;
        case ZRPOS:
          txState_ = Reposition(RcvPosition) ? TxSendDataHeader : TxError;
          break;
        default:
          SendZnak(false);
          break;
      }
      return StepResult(kStepGoOn);
    }

    case TxSendFinish:
      PutHeaderPosition(0);
      SendHexHeader(ZFIN);
      StartTimer(headerTimer_, FinishWaitTicks);
      txState_ = TxWaitFinish;
      return StepResult(kStepGoOn);

    case TxWaitFinish: {
      h = PollHeader();
      if (h == 0) return StepResult(kStepWaiting);
      if (h == 1 && RcvFrame == ZFIN) SendText("OO");
      AsyncStatus = 0;
      txState_ = TxCleanup;
      return StepResult(kStepGoOn);
    }

    case TxError:
      if (fileOpen_) {
        CloseInputFile();
        LogFile(kLogTransmitFail);
      }
      PurgeOutput();
      txState_ = TxCleanup;
      return StepResult(kStepGoOn);

    case TxCleanup:
      ShowLastStatus();
      PurgeInput();
      if (AsyncStatus == 0 && !anyFileSent_) AsyncStatus = pstat::kNoMatchingFiles;
      SetStatusModulo(false);
      txState_ = TxDone;
      return kStepGoOn;

    case TxDone:
      return kStepDone;
  }
  return kStepDone;
}

// ---- Receiving ----

void ZmodemProtocol::PrepareReceive() {
  SetStatusModulo(true);
  ResetCounters();
  ShowFirstStatus();
  PurgeInput();
  InitFrame = ZRINIT;
  retries_ = 0;
  hdrState_ = HsPad;
  firstInit_ = true;
  rxState_ = RxInitStart;
}

int ZmodemProtocol::ReceiveStep() {
  if (rxState_ != RxError && rxState_ != RxDrain && rxState_ != RxCleanup && rxState_ != RxDone && CheckUserAbort())
    rxState_ = RxError;
  TickStatus(StatusInterval);
  auto startBlock = [this] { StartBlock(hdrCrc32_); };

  int h = 0;  // what PollHeader found
  // A data subpacket lost or garbled: the sender is asked for the position
  // again, up to 20 times in a row.
  auto askAgain = [this] {
    ++BlockErrors;
    ++TotalErrors;
    if (++retries_ < 20) {
      SendAttention();
      rxState_ = RxSendPosition;
    } else {
      APort->ReportStatus(pstat::kGarbage);
      rxState_ = RxError;
    }
  };
  switch (rxState_) {
    case RxInitStart:
      canCount_ = 0;
      std::memset(TransHeader, 0, 4);
      TransHeader[ZF0] = CANFDX | CANOVIO | CANBRK | CANFC32;
      // Up to half a second before the first ZRINIT lets the line settle
      // (a sender that talks already ends it); later ones answer a sender
      // that waits for them, and go at once.
      StartTimer(timer_, 9);
      delayInit_ = firstInit_;
      firstInit_ = false;
      rxState_ = RxInitDelay;
      return StepResult(kStepGoOn);

    case RxInitDelay:
      if (delayInit_ && !IsTimerExpired(timer_) && !CharWaiting()) return StepResult(kStepWaiting);
      SendHexHeader(InitFrame);
      StartTimer(headerTimer_, HandshakeWait);
      rxState_ = RxWaitHeader;
      return StepResult(kStepGoOn);

    case RxWaitHeader: {
      if (int r; !AwaitHeader(rxState_, RxError, h, r)) return r;
      if (h < 0) {
        if (++retries_ < HandshakeRetry) {
          rxState_ = RxInitStart;
        } else {
          APort->ReportStatus(pstat::kNoHandshake);
          rxState_ = RxCleanup;
        }
        return StepResult(kStepGoOn);
      }
      StartTimer(headerTimer_, HandshakeWait);
      switch (RcvFrame) {
        case ZRQINIT:
          rxState_ = RxInitStart;
          break;
        case ZSINIT:
          startBlock();
          skipCount_ = 0;
          rxState_ = hexHeader_ ? RxSkipHexTail : RxCollectSinit;
          break;
        case ZFILE:
          ConvertOpts = RcvHeader[ZF0];
          TransportOpts = RcvHeader[ZF2];
          if (!FileMgmtOverride) {
            FileMgmtOpts = RcvHeader[ZF1];
            if ((FileMgmtOpts & 7) == 0) FileMgmtOpts |= 5;
          }
          startBlock();
          rxState_ = RxCollectFileInfo;
          break;
        case ZFIN:
        case ZCOMPL:
          finishTries_ = 0;
          rxState_ = RxSendFinish;
          break;
        case ZFREECNT: {
          ShortString dir = DestDir.empty() ? ShortString(".") : DestDir;
          int64_t free = GetDiskFreeOf(dir);
          PutHeaderPosition(static_cast<int32_t>(static_cast<uint32_t>(std::clamp<int64_t>(free, 0, 0xFFFFFFFFll))));
          SendHexHeader(ZACK);
          break;
        }
        case ZCOMMAND:
          // Commands from the far end are never run.
          SendZnak(true);
          break;
        default:
          break;
      }
      return StepResult(kStepGoOn);
    }

    case RxCollectFileInfo:
    case RxCollectSinit: {
      bool sinit = rxState_ == RxCollectSinit;
      if (!CharWaiting()) {
        if (!HeaderTimedOut()) return StepResult(kStepWaiting);
        if (sinit) {
          SendZnak(true);
          StartTimer(headerTimer_, HandshakeWait);
          rxState_ = RxWaitHeader;
        } else if (++retries_ < HandshakeRetry) {
          SendZnak(true);
          StartTimer(headerTimer_, HandshakeWait);
          rxState_ = RxWaitHeader;
        } else {
          rxState_ = RxCleanup;
        }
        return StepResult(kStepGoOn);
      }
      ReceiveBlock();
      StartTimer(headerTimer_, HandshakeWait);
      if (AsyncStatus == pstat::kNoData) return StepResult(kStepGoOn);
      if (AsyncStatus == pstat::kCancelRequested) {
        rxState_ = RxError;
      } else if (IsEndStatus(AsyncStatus)) {
        AsyncStatus = 0;
        rxState_ = sinit ? RxGotSinit : RxProcessFileInfo;
      } else {
        rxState_ = RxInitStart;  // bad check or too long: asked for again
      }
      return StepResult(kStepGoOn);
    }

    case RxSkipHexTail:
      while (skipCount_ < 2 && CharWaiting()) {
        NextChar();
        ++skipCount_;
      }
      if (skipCount_ >= 2) {
        startBlock();
        rxState_ = RxCollectSinit;
        return StepResult(kStepGoOn);
      }
      if (!HeaderTimedOut()) return StepResult(kStepWaiting);
      ++TotalErrors;
      rxState_ = ++retries_ < HandshakeRetry ? RxInitStart : RxCleanup;
      return StepResult(kStepGoOn);

    case RxGotSinit: {
      std::memset(AttentionStr, 0, sizeof AttentionStr);
      uint16_t n = std::min<uint16_t>(DataBlockLen, sizeof AttentionStr - 1);
      std::memcpy(AttentionStr, dataBlock_.get(), n);
      EscapeAll = (RcvHeader[ZF0] & ESCCTL) != 0;
      PutHeaderPosition(1);
      SendHexHeader(ZACK);
      StartTimer(headerTimer_, HandshakeWait);
      rxState_ = RxWaitHeader;
      return StepResult(kStepGoOn);
    }

    case RxProcessFileInfo:
      ParseFileInfo();
      LogFile(kLogReceiveStart);
      if (AcceptFile()) {
        OpenOutputFile();
        if (AsyncStatus == 0) {
          fileStarted_ = false;
          retries_ = 0;
          rxState_ = RxSendPosition;
        } else if (AsyncStatus == pstat::kFileDoesNotExist || AsyncStatus == pstat::kCantOverwrite) {
          InitFrame = ZSKIP;
          LogFile(kLogReceiveSkip);
          rxState_ = RxInitStart;
        } else {
          CancelKeepingStatus();
          rxState_ = RxError;
        }
      } else {
        InitFrame = ZSKIP;
        LogFile(kLogReceiveSkip);
        APort->ReportStatus(pstat::kCantOverwrite);
        rxState_ = RxInitStart;
      }
      return StepResult(kStepGoOn);

    case RxSendPosition:
      PurgeInput();
      hdrState_ = HsPad;
      PutHeaderPosition(FileOfs);
      SendHexHeader(ZRPOS);
      BytesRemaining = SrcFileLen - FileOfs;
      if (!fileStarted_) {
        fileStarted_ = true;
        StartTimer(ElapsedTimer, 0);
      }
      StartTimer(headerTimer_, HandshakeWait);
      rxState_ = RxWaitData;
      return StepResult(kStepGoOn);

    case RxWaitData:
    case RxWaitAfterFrameEnd: {
      bool afterEnd = rxState_ == RxWaitAfterFrameEnd;
      if (int r; !AwaitHeader(rxState_, RxError, h, r)) return r;
      if (h < 0) {
        ++BlockErrors;
        ++TotalErrors;
        if (++retries_ < HandshakeRetry) {
          rxState_ = RxSendPosition;
        } else {
          APort->ReportStatus(pstat::kNoHandshake);
          rxState_ = RxError;
        }
        return StepResult(kStepGoOn);
      }
      StartTimer(headerTimer_, HandshakeWait);
      if (RcvFrame == ZDATA && RcvPosition == FileOfs) {
        startBlock();
        rxState_ = RxCollectData;
      } else if (RcvFrame == ZEOF) {
        rxState_ = RxCheckEof;
      } else if (RcvFrame == ZFILE && !afterEnd) {
        rxState_ = RxSendPosition;
      } else {
        ++BlockErrors;
        ++TotalErrors;
        if (BlockErrors > 20) {
          CancelTransfer();
          APort->ReportStatus(pstat::kTooManyErrors);
          rxState_ = RxError;
        } else {
          SendAttention();
          rxState_ = RxSendPosition;
        }
      }
      return StepResult(kStepGoOn);
    }

    case RxCollectData: {
      if (!CharWaiting()) {
        if (!HeaderTimedOut()) return StepResult(kStepWaiting);
        askAgain();
        return StepResult(kStepGoOn);
      }
      ReceiveBlock();
      StartTimer(headerTimer_, HandshakeWait);
      uint16_t st = AsyncStatus;
      if (st == pstat::kNoData) return StepResult(kStepGoOn);
      if (st == pstat::kCancelRequested) {
        rxState_ = RxError;
        return StepResult(kStepGoOn);
      }
      if (!IsEndStatus(st)) {
        askAgain();
        return StepResult(kStepGoOn);
      }
      AsyncStatus = 0;
      if (DataBlockLen > 0 && WriteOutputBlock(dataBlock_.get(), DataBlockLen)) {
        // A disk error ends the transfer for the sender too.
        CancelKeepingStatus();
        rxState_ = RxError;
        return StepResult(kStepGoOn);
      }
      FileOfs += DataBlockLen;
      BytesTransferred += DataBlockLen;
      BytesRemaining = std::max<int32_t>(0, SrcFileLen - FileOfs);
      retries_ = 0;
      if (st == pstat::kGotCrcE) {
        rxState_ = RxWaitAfterFrameEnd;
      } else if (st == pstat::kGotCrcW) {
        PutHeaderPosition(FileOfs);
        SendHexHeader(ZACK);
        rxState_ = RxWaitData;
      } else {
        if (st == pstat::kGotCrcQ) {
          PutHeaderPosition(FileOfs);
          SendHexHeader(ZACK);
        }
        startBlock();
      }
      return StepResult(kStepGoOn);
    }

    case RxCheckEof:
      if (RcvPosition == FileOfs) {
        LogAndCloseReceived(true);
        AsyncStatus = 0;
        retries_ = 0;
        rxState_ = RxInitStart;
      } else {
        rxState_ = RxSendPosition;
      }
      return StepResult(kStepGoOn);

    case RxSendFinish:
      PutHeaderPosition(0);
      SendHexHeader(ZFIN);
      oCount_ = 0;
      StartTimer(timer_, FinishWaitTicks);
      rxState_ = RxWaitOverAndOut;
      return StepResult(kStepGoOn);

    case RxWaitOverAndOut:
      while (CharWaiting()) {
        if (NextChar() == 'O' && ++oCount_ >= 2) {
          AsyncStatus = 0;
          rxState_ = RxCleanup;
          return StepResult(kStepGoOn);
        }
      }
      if (!IsTimerExpired(timer_)) return StepResult(kStepWaiting);
      rxState_ = ++finishTries_ < FinishRetry ? RxSendFinish : RxCleanup;
      AsyncStatus = 0;
      return StepResult(kStepGoOn);

    case RxError:
      if (fileOpen_) {
        uint16_t keep = AsyncStatus;
        AbstractProtocol::CloseOutputFile();
        AsyncStatus = keep;
        LogFile(kLogReceiveFail);
      }
      StartTimer(timer_, TransTimeout);
      rxState_ = QueuedOutput() > 0 ? RxDrain : RxCleanup;
      return StepResult(kStepGoOn);

    case RxDrain:
      if (QueuedOutput() < 2 || IsTimerExpired(timer_)) {
        rxState_ = RxCleanup;
        return StepResult(kStepGoOn);
      }
      return StepResult(kStepWaiting);

    case RxCleanup:
      ShowLastStatus();
      PurgeInput();
      SetStatusModulo(false);
      rxState_ = RxDone;
      return StepResult(kStepGoOn);

    case RxDone:
      return kStepDone;
  }
  return kStepDone;
}

}  // namespace korvix
