// The port object the transfer protocols work on.  Made once per call by
// OpenComPort and held in PortObj; every operation works on the device port
// record of the port layer, which drives the active com object.  Results go
// through the status word AsyncStatus: a port operation reports its code
// plus 10000, and while a protocol runs (the record's StatusModulo) only the
// code modulo 10000 is kept.
#pragma once

#include <cstdint>
#include <functional>

#include "comms/port_layer.h"
#include "foundation/dates.h"
#include "foundation/shortstring.h"

namespace korvix {

class PortObject {
 public:
  // nullptr when the device port could not be opened (AsyncStatus: 2950
  // the port could not be opened, 2900 no free table entry, 8 no memory).
  static PortObject* Init(uint8_t portNumber, uint16_t inSize, uint16_t outSize);
  static PortObject* InitWithLine(uint8_t portNumber, int32_t baud, char parity, uint8_t dataBits, uint8_t stopBits,
                                  uint16_t inSize, uint16_t outSize, uint16_t options);
  // Done: closes the device port (the com object's Close, the record freed).
  virtual ~PortObject();
  PortObject(const PortObject&) = delete;
  PortObject& operator=(const PortObject&) = delete;

  DevicePortRecord* PortRec = nullptr;
  uint8_t PortNumber = 0;

  // ---- The table, slots 1..53 ----
  /* 1 */ virtual void SetLine(int32_t baud, char parity, uint8_t dataBits, uint8_t stopBits);
  /* 2 */ virtual void GetLine(int32_t& baud, char& parity, uint8_t& dataBits, uint8_t& stopBits, bool fromHardware);
  /* 3 */ virtual void SetModemLines(bool dtr, bool rts);
  /* 4 */ virtual void GetModemLines(bool& dtr, bool& rts);
  /* 5 */ virtual void GetChar(uint8_t& c);
  /* 6 */ virtual void PeekChar(uint8_t& c, uint16_t n);
  /* 7 */ virtual void PutChar(uint8_t c);
  /* 8 */ virtual void StartTransmitter();
  /* 9 */ virtual bool CharReady();
  /* 10 */ virtual bool TransmitReady();
  /* 11 */ virtual void SendBreak();
  /* 12 */ virtual void Reserved1();
  /* 13 */ virtual void Reserved2();
  /* 14 */ virtual void Reserved3();
  /* 15 */ virtual void Reserved4();
  /* 16 */ virtual void ReportStatus(uint16_t code);
  /* 17 */ virtual uint8_t UpdateLineStatus();
  /* 18 */ virtual uint8_t UpdateModemStatus();
  /* 19 */ virtual void SetHardwareFlow(bool enable, uint16_t full, uint16_t resume, uint16_t options);
  /* 20 */ virtual bool HardwareFlowOn();
  /* 21 */ virtual void SetSoftwareFlow(bool enable, uint16_t full, uint16_t resume, uint16_t options);
  /* 22 */ virtual bool SoftwareFlowOn();
  /* 23 */ virtual void SetFlowChars(uint8_t onChar, uint8_t offChar, bool useDefault);
  /* 24 */ virtual void GetBufferStatus(uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed);
  /* 25 */ virtual void FlushBuffers(bool flushIn, bool flushOut);
  /* 26 */ virtual void GetDelimitedString(ShortString& s, const CharSet& delims, uint8_t maxCount);
  /* 27 */ virtual void GetBlockDirect(void* buf, uint16_t len, const CharSet& delims, uint16_t& got);
  /* 28 */ virtual void GetBlock(void* buf, uint16_t len, const CharSet& delims, uint16_t& got);
  /* 29 */ virtual void PutString(const ShortString& s);
  /* 30 */ virtual void PutStringTimeout(const ShortString& s, uint16_t ticks);
  /* 31 */ virtual void PutBlockDirect(const void* buf, uint16_t len, uint16_t& written);
  /* 32 */ virtual void PutBlock(const void* buf, uint16_t len, uint16_t& written);
  /* 33 */ virtual void FlushInput();
  /* 34 */ virtual void FlushOutput();
  /* 35 */ virtual uint16_t InBufferUsed();
  /* 36 */ virtual uint16_t OutBufferUsed();
  /* 37 */ virtual uint16_t InBufferFree();
  /* 38 */ virtual uint16_t OutBufferFree();
  /* 39 */ virtual void DrainOutput(uint16_t ticks);
  /* 40 */ virtual void SoftwareFlowOnDefault(uint16_t full, uint16_t resume);
  /* 41 */ virtual void SoftwareFlowOnWith(uint16_t full, uint16_t resume, uint16_t options);
  /* 42 */ virtual void SoftwareFlowOff();
  /* 43 */ virtual bool SoftwareFlowState();
  /* 44 */ virtual void SetFlowCharsDefault();
  /* 45 */ virtual void SetFlowCharsTo(uint8_t onChar, uint8_t offChar);
  /* 46 */ virtual void HardwareFlowOnWith(uint16_t full, uint16_t resume, uint16_t options);
  /* 47 */ virtual void HardwareFlowOff();
  /* 48 */ virtual bool HardwareFlowState();
  /* 49 */ virtual uint8_t GetModemControl();
  /* 50 */ virtual uint8_t CheckModemStatus(uint8_t mask);
  /* 51 */ virtual uint8_t GetLineError();
  /* 52 */ virtual uint8_t CheckLineStatus();
  /* 53 */ virtual bool UserAbort();

  // ---- Outside the table ----
  // RTS is only recorded: the com objects have no RTS control.
  void SetRts(bool on);
  // Options other than $1000.
  void SetOption(uint16_t bits);
  void ClearOption(uint16_t bits);
  void SetAbortHook(std::function<bool()> routine);
  // The timer expired (2923) or the user aborted (2926); AsyncStatus is set
  // to the plain code.
  bool TimeoutOrAbort(Timer& timer);
  void PutCharTimeout(uint8_t c, uint16_t ticks);
  void PutBlockTimeout(const void* buf, uint16_t len, uint16_t ticks, uint16_t& written);

 protected:
  PortObject() = default;

 private:
  // One round of a wait: output left, input came, or 10 ms passed.
  void Slice();
  CharSet WithOtherCase(const CharSet& delims) const;
};

// The port object of the call; nil in a local session.
extern PortObject* PortObj;

}  // namespace korvix
