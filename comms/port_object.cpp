/*
 * Moves bytes, strings and blocks over ComPortObj, with the port's settings kept in PortRec, a
 * record of the port layer. An object comes from Init or InitWithLine, which return null when the
 * port did not open, and its destructor closes the port. Reads take what has already arrived,
 * while the timed sends and DrainOutput wait in rounds of Slice. Results are passed through
 * AsyncStatus, which a later call may overwrite, so a caller reads it straight after the
 * operation.
 */
#include "comms/port_object.h"

#include <new>

#include "comms/comobject.h"
#include "platform/clock.h"

namespace korvix {

PortObject* PortObj = nullptr;

namespace {

constexpr uint16_t kPort = status::kPortOffset;

// 2923 and 2926 of a wait are reported as a port operation's.
uint16_t AsPortStatus(uint16_t code) {
  return (code == status::kTimeout || code == status::kUserAbort) ? static_cast<uint16_t>(code + kPort) : code;
}

// The end of an Init: the new object when its port opened; else nil, with
// the status of the failure (8 when there was no memory for the object).
PortObject* KeepIfOpened(PortObject* p, uint8_t portNumber) {
  if (!p) {
    AsyncStatus = status::kNoMemory;
    return nullptr;
  }
  if (AsyncStatus != 0 || !p->PortRec) {
    // Deleting the object may close its record, and CloseDevicePort sets AsyncStatus back to 0, so
    // the failure code is saved first and restored after. A null record with status 0 becomes
    // kCannotOpenPort.
    uint16_t keep = AsyncStatus ? AsyncStatus : status::kCannotOpenPort;
    delete p;
    AsyncStatus = keep;
    return nullptr;
  }
  p->PortNumber = portNumber;
  return p;
}

struct BufferCounts {
  uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
};

BufferCounts CountsOf(PortObject& port) {
  BufferCounts c;
  port.GetBufferStatus(c.inFree, c.outFree, c.inUsed, c.outUsed);
  return c;
}

}  // namespace

PortObject* PortObject::Init(uint8_t portNumber, uint16_t inSize, uint16_t outSize) {
  AsyncStatus = 0;
  auto* p = new (std::nothrow) PortObject;
  if (p) OpenDevicePort(p->PortRec, portNumber, inSize, outSize);
  return KeepIfOpened(p, portNumber);
}

PortObject* PortObject::InitWithLine(uint8_t portNumber, int32_t baud, char parity, uint8_t dataBits,
                                     uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options) {
  AsyncStatus = 0;
  auto* p = new (std::nothrow) PortObject;
  if (p) OpenDevicePortWithLine(p->PortRec, portNumber, baud, parity, dataBits, stopBits, inSize, outSize, options);
  return KeepIfOpened(p, portNumber);
}

PortObject::~PortObject() {
  if (PortRec) CloseDevicePort(PortRec);
}

// One round of a wait: up to 10 ms for activity on the channel, or a plain sleep without a com
// object. The hook runs after it, so a slow hook stretches the timeouts.
void PortObject::Slice() {
  if (ComPortObj) ComPortObj->WaitForActivity(10);
  else GetClock().SleepMs(10);
  if (PortTimeSlice) PortTimeSlice();
}

void PortObject::SetLine(int32_t baud, char parity, uint8_t dataBits, uint8_t stopBits) {
  korvix::SetLine(PortRec, baud, parity, dataBits, stopBits);
}

void PortObject::GetLine(int32_t& baud, char& parity, uint8_t& dataBits, uint8_t& stopBits, bool fromHardware) {
  korvix::GetLine(PortRec, baud, parity, dataBits, stopBits, fromHardware);
}

void PortObject::SetModemLines(bool dtr, bool rts) { korvix::SetModemLines(PortRec, dtr, rts); }

void PortObject::GetModemLines(bool& dtr, bool& rts) { korvix::GetModemLines(PortRec, dtr, rts); }

void PortObject::GetChar(uint8_t& c) {
  AsyncStatus = 0;
  // Never waits; with nothing pending c keeps its old value and the status tells.
  if (CharReady()) c = ComPortObj->GetChar();
  else ReportStatus(kPort + status::kNoCharacter);
}

void PortObject::PeekChar(uint8_t& c, uint16_t) {
  // The port has no buffer of its own to look into.
  c = 255;
  ReportStatus(status::kNotSupported);
}

void PortObject::PutChar(uint8_t c) {
  AsyncStatus = 0;
  if (ComPortObj && ComPortObj->SendChar(c)) UpdatePortStatus(PortRec);
  else ReportStatus(kPort + status::kBufferFull);
}

void PortObject::StartTransmitter() {}

bool PortObject::CharReady() { return ComPortObj && ComPortObj->CharAvailable(); }

bool PortObject::TransmitReady() {
  bool ready = ComPortObj && ComPortObj->ReadyToSend(1);
  UpdatePortStatus(PortRec);
  return ready;
}

void PortObject::SendBreak() { ReportStatus(kPort + status::kNotSupported); }

void PortObject::Reserved1() {}
void PortObject::Reserved2() {}
void PortObject::Reserved3() {}
void PortObject::Reserved4() {}

void PortObject::ReportStatus(uint16_t code) { korvix::ReportStatus(PortRec, code); }

uint8_t PortObject::UpdateLineStatus() {
  UpdatePortStatus(PortRec);
  return PortRec ? PortRec->LineStatus : 0;
}

uint8_t PortObject::UpdateModemStatus() {
  UpdatePortStatus(PortRec);
  return PortRec ? PortRec->ModemStatus : 0;
}

void PortObject::SetHardwareFlow(bool enable, uint16_t, uint16_t, uint16_t) {
  if (!PortRec) return;
  if (ComPortObj) ComPortObj->SetFlowControl(false, PortRec->SWFlowOn, enable);
  PortRec->HWFlowOn = enable;
}

bool PortObject::HardwareFlowOn() { return PortRec && PortRec->HWFlowOn; }

void PortObject::SetSoftwareFlow(bool enable, uint16_t, uint16_t, uint16_t options) {
  if (!PortRec) return;
  if (ComPortObj) {
    // Bits 0x04 and 0x02 set the com object's two software switches separately: 0x06 turns on
    // both, 0x02 just the second. The stored hardware setting goes along because one call takes
    // all three.
    if (enable) ComPortObj->SetFlowControl((options & 0x04) != 0, (options & 0x02) != 0, PortRec->HWFlowOn);
    else ComPortObj->SetFlowControl(false, false, PortRec->HWFlowOn);
  }
  PortRec->SWFlowOn = enable;
}

bool PortObject::SoftwareFlowOn() { return PortRec && PortRec->SWFlowOn; }

void PortObject::SetFlowChars(uint8_t, uint8_t, bool) { ReportStatus(kPort + status::kNotSupported); }

void PortObject::GetBufferStatus(uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed) {
  int32_t iF = 0, oF = 0, iU = 0, oU = 0;
  if (ComPortObj) ComPortObj->GetBufferStatus(iF, oF, iU, oU);
  inFree = static_cast<uint16_t>(iF);
  inUsed = static_cast<uint16_t>(iU);
  // With the options that OpenComPort sets (0xA077) the bit 0x4000 is clear, so the room is given
  // as 65535 and the check in PutString cannot fail.
  outFree = (PortRec && (PortRec->Options & portopt::kRealOutFree)) ? static_cast<uint16_t>(oF) : 0xFFFF;
  // One byte may stay in the output buffer of a com object that has sent
  // everything else; it counts as empty.
  outUsed = oU == 1 ? 0 : static_cast<uint16_t>(oU);
}

void PortObject::FlushBuffers(bool flushIn, bool flushOut) {
  if (!ComPortObj) return;
  if (flushIn) ComPortObj->PurgeInput();
  if (flushOut) ComPortObj->PurgeOutput();
}

CharSet PortObject::WithOtherCase(const CharSet& delims) const {
  if (!PortRec || !(PortRec->Options & portopt::kIgnoreCase)) return delims;
  CharSet out = delims;
  for (int c = 'A'; c <= 'Z'; ++c) {
    auto up = static_cast<uint8_t>(c);
    auto low = static_cast<uint8_t>(c + 32);
    // Both tests read the original set, so letters added here do not lead to more. ASCII letters
    // differ by 32: "A" is 65, "a" is 97.
    if (delims.contains(up)) out.add(low);
    if (delims.contains(low)) out.add(up);
  }
  return out;
}

// Collects bytes already received until a delimiter, maxCount bytes or 255 bytes. A maxCount of 0
// sets no limit of its own and so needs a delimiter. When the input runs out, s keeps what was
// read, which has then left the input.
void PortObject::GetDelimitedString(ShortString& s, const CharSet& delims, uint8_t maxCount) {
  AsyncStatus = 0;
  s.clear();
  bool hasDelims = !(delims == CharSet());
  if (!hasDelims && maxCount == 0) {
    ReportStatus(kPort + status::kProgramming);
    return;
  }
  CharSet ends = WithOtherCase(delims);
  uint16_t options = PortRec ? PortRec->Options : 0;
  // The count is compared with maxCount even if a delimiter would come sooner: with maxCount 10
  // and 6 bytes waiting nothing is read.
  if (!(options & portopt::kReturnPartial) && maxCount > 0 && InBufferUsed() < maxCount) {
    // Without partial reads a string that cannot be had whole fails at once.
    ReportStatus(kPort + status::kStringShort);
    return;
  }
  for (;;) {
    if (!CharReady()) {
      ReportStatus(kPort + status::kStringShort);
      return;
    }
    uint8_t c = 0;
    GetChar(c);
    if (AsyncStatus != 0) return;
    if (ends.contains(c)) {
      if (options & portopt::kKeepDelimiter) s.push_back(c);
      return;
    }
    s.push_back(c);
    // Tested before the length limit, so 255 bytes asked for with maxCount 255 are a success.
    if (maxCount > 0 && s.size() >= maxCount) return;
    if (s.size() >= 255) {
      ReportStatus(kPort + status::kStringTooLong);
      return;
    }
  }
}

void PortObject::GetBlockDirect(void* buf, uint16_t len, const CharSet& delims, uint16_t& got) {
  AsyncStatus = 0;
  got = 0;
  bool hasDelims = !(delims == CharSet());
  if (len == 0 && !hasDelims) {
    ReportStatus(kPort + status::kProgramming);
    return;
  }
  CharSet ends = WithOtherCase(delims);
  uint16_t options = PortRec ? PortRec->Options : 0;
  if (!(options & portopt::kReturnPartial) && InBufferUsed() < len) {
    ReportStatus(kPort + status::kBlockShort);
    return;
  }
  auto* p = static_cast<uint8_t*>(buf);
  if (!hasDelims) {
    // Without delimiters the block is what has arrived, up to len, taken in
    // one read (a transfer reads its input this way).
    uint16_t waiting = InBufferUsed();
    if (waiting == 0 || !ComPortObj) {
      ReportStatus(kPort + status::kNoCharacter);
      return;
    }
    int32_t read = 0;
    ComPortObj->ReadBlock(p, waiting < len ? waiting : len, read);
    got = static_cast<uint16_t>(read);
    // Bytes received still count when a status is set: with len 1024 and 300 bytes read, got is
    // 300 and kBlockShort is reported.
    if (got < len) ReportStatus(kPort + (got > 0 ? status::kBlockShort : status::kNoCharacter));
    return;
  }
  while (got < len) {
    if (!CharReady()) {
      ReportStatus(kPort + (got > 0 ? status::kBlockShort : status::kNoCharacter));
      return;
    }
    uint8_t c = 0;
    GetChar(c);
    if (AsyncStatus != 0) return;
    // The byte is stored before the test, so an unwanted delimiter is removed by stepping got
    // back. For "AB;" ended by ";" got is 3 with kKeepDelimiter and 2 without, the ";" staying in
    // buf beyond it.
    p[got++] = c;
    if (ends.contains(c)) {
      if (!(options & portopt::kKeepDelimiter)) --got;
      return;
    }
  }
}

void PortObject::GetBlock(void* buf, uint16_t len, const CharSet& delims, uint16_t& got) {
  GetBlockDirect(buf, len, delims, got);
}

void PortObject::PutString(const ShortString& s) {
  AsyncStatus = 0;
  // With kCutToRoom the room is not tested and PutBlockTimeout sends what it can within 91 ticks;
  // without it, a string that does not fit is refused whole.
  if (!(PortRec && (PortRec->Options & portopt::kCutToRoom)) && OutBufferFree() < s.size()) {
    ReportStatus(kPort + status::kBufferFull);
    return;
  }
  uint16_t written = 0;
  PutBlockTimeout(s.data(), static_cast<uint16_t>(s.size()), 91, written);
}

void PortObject::PutStringTimeout(const ShortString& s, uint16_t ticks) {
  // Each character gets the full number of ticks. The first failure ends the loop with its status,
  // and the characters before it are already sent.
  for (size_t i = 0; i < s.size(); ++i) {
    PutCharTimeout(s[i], ticks);
    if (AsyncStatus != 0) return;
  }
}

void PortObject::PutBlockDirect(const void* buf, uint16_t len, uint16_t& written) {
  // The qualifier is vital: this member has the same parameters, so the bare name would call
  // itself without end.
  korvix::PutBlockDirect(buf, len, written);
}

void PortObject::PutBlock(const void* buf, uint16_t len, uint16_t& written) {
  AsyncStatus = 0;
  written = 0;
  if (len == 0) {
    ReportStatus(kPort + status::kProgramming);
    return;
  }
  PutBlockDirect(buf, len, written);
}

void PortObject::FlushInput() { FlushBuffers(true, false); }

void PortObject::FlushOutput() { FlushBuffers(false, true); }

uint16_t PortObject::InBufferUsed() { return CountsOf(*this).inUsed; }

uint16_t PortObject::OutBufferUsed() { return CountsOf(*this).outUsed; }

uint16_t PortObject::InBufferFree() { return CountsOf(*this).inFree; }

uint16_t PortObject::OutBufferFree() { return CountsOf(*this).outFree; }

void PortObject::DrainOutput(uint16_t ticks) {
  AsyncStatus = 0;
  Timer timer;
  StartTimer(timer, ticks);
  // The wait is the com object's drain, bounded by the ticks and the abort
  // hook; with the caller gone nothing more will leave, so it ends at once.
  while (ComPortObj && !ComPortObj->OutputDrained() && ComPortObj->Carrier() && !TimeoutOrAbort(timer)) Slice();
  // TimeoutOrAbort leaves the plain code in AsyncStatus; here the port operation's code replaces
  // it and goes to the error routine. The loop tests the drained state before the timer, so output
  // that has just finished is no timeout.
  if (AsyncStatus == status::kTimeout || AsyncStatus == status::kUserAbort) ReportStatus(AsPortStatus(AsyncStatus));
}

void PortObject::SoftwareFlowOnDefault(uint16_t full, uint16_t resume) { SetSoftwareFlow(true, full, 3, resume); }

void PortObject::SoftwareFlowOnWith(uint16_t full, uint16_t resume, uint16_t options) {
  SetSoftwareFlow(true, full, resume, options);
}

void PortObject::SoftwareFlowOff() { SetSoftwareFlow(false, 0, 0, 0); }

bool PortObject::SoftwareFlowState() { return SoftwareFlowOn(); }

void PortObject::SetFlowCharsDefault() { SetFlowChars(32, 32, true); }

void PortObject::SetFlowCharsTo(uint8_t onChar, uint8_t offChar) { SetFlowChars(onChar, offChar, false); }

void PortObject::HardwareFlowOnWith(uint16_t full, uint16_t resume, uint16_t options) {
  SetHardwareFlow(true, full, resume, options);
}

void PortObject::HardwareFlowOff() { SetHardwareFlow(false, 0, 0, 0); }

bool PortObject::HardwareFlowState() { return HardwareFlowOn(); }

uint8_t PortObject::GetModemControl() { return PortRec ? PortRec->ModemControl : 0; }

uint8_t PortObject::CheckModemStatus(uint8_t mask) {
  UpdatePortStatus(PortRec);
  if (!PortRec) return 0;
  // The caller gets the fresh value; the mask then thins out the stored copy, until the next
  // refresh from the com object overwrites it.
  uint8_t v = PortRec->ModemStatus;
  PortRec->ModemStatus &= mask;
  return v;
}

uint8_t PortObject::GetLineError() { return PortRec ? PortRec->LineError : 0; }

uint8_t PortObject::CheckLineStatus() {
  UpdatePortStatus(PortRec);
  if (!PortRec) return 0;
  uint8_t v = PortRec->LineStatus;
  // 0xE1 clears bits 1 to 4 of the stored copy after the value is taken: 0x63 is returned, 0x61
  // remains.
  PortRec->LineStatus &= 0xE1;
  return v;
}

bool PortObject::UserAbort() { return PortRec && PortRec->AbortProc && PortRec->AbortProc(); }

void PortObject::SetRts(bool on) {
  bool dtr = PortRec && (PortRec->ModemControl & 1);
  SetModemLines(dtr, on);
}

void PortObject::SetOption(uint16_t bits) {
  if (PortRec) PortRec->Options |= static_cast<uint16_t>(bits & ~kFixedPortOptions);
}

void PortObject::ClearOption(uint16_t bits) {
  // The fixed bits are removed from the mask before it is inverted, so they survive in Options: a
  // call with 0x1001 clears just 0x0001.
  if (PortRec) PortRec->Options &= static_cast<uint16_t>(~(bits & ~kFixedPortOptions));
}

void PortObject::SetAbortHook(std::function<bool()> routine) {
  // The hook lives in the record and goes with it, so a port opened later needs it set again.
  if (PortRec) PortRec->AbortProc = std::move(routine);
}

bool PortObject::TimeoutOrAbort(Timer& timer) {
  // Expiry is tested first, so it wins when both apply and the hook is then not called. The codes
  // set here are plain; callers convert them with AsPortStatus.
  if (IsTimerExpired(timer)) {
    AsyncStatus = status::kTimeout;
    return true;
  }
  if (UserAbort()) {
    AsyncStatus = status::kUserAbort;
    return true;
  }
  return false;
}

void PortObject::PutCharTimeout(uint8_t c, uint16_t ticks) {
  AsyncStatus = 0;
  if (TransmitReady()) {
    PutChar(c);
    return;
  }
  Timer timer;
  StartTimer(timer, ticks);
  while (!TransmitReady()) {
    if (TimeoutOrAbort(timer)) break;
    Slice();
  }
  // A status still 0 means that the loop ended because room appeared.
  if (AsyncStatus == 0) PutChar(c);
  else ReportStatus(AsPortStatus(AsyncStatus));
}

void PortObject::PutBlockTimeout(const void* buf, uint16_t len, uint16_t ticks, uint16_t& written) {
  AsyncStatus = 0;
  written = 0;
  if (len == 0) {
    ReportStatus(kPort + status::kProgramming);
    return;
  }
  const auto* p = static_cast<const uint8_t*>(buf);
  Timer timer;
  // One timer covers the whole block; progress does not restart it.
  StartTimer(timer, ticks);
  for (;;) {
    uint16_t sent = 0;
    // Continues after what has gone out: of 1000 bytes with 600 taken, the next call gets p + 600
    // and 400. This runs before the timer is tested, so even 0 ticks make one attempt.
    PutBlockDirect(p + written, static_cast<uint16_t>(len - written), sent);
    written = static_cast<uint16_t>(written + sent);
    // Running out of time sets no status here; a written below len is the sign.
    if (written >= len || IsTimerExpired(timer)) return;
    if (sent == 0) Slice();
  }
}

}  // namespace korvix
