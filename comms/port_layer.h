// The port layer between the port object and the active com object: a
// table of open device ports, one device port record per open port, and
// the routines that open, close and operate a device port by calling the
// com object in ComPortObj.  One device port is open in this system: the
// node's, opened by OpenComPort through the port object.
#pragma once

#include <cstdint>
#include <functional>

#include "comms/port_status.h"
#include "foundation/shortstring.h"

namespace korvix {

// Option bits of a device port.
namespace portopt {
constexpr uint16_t kReturnPartial = 0x0001;  // a read may give fewer bytes than asked
constexpr uint16_t kKeepDelimiter = 0x0002;  // the delimiter that ends a read stays in it
constexpr uint16_t kCutToRoom = 0x0004;      // a send that does not fit is cut to the room
constexpr uint16_t kIgnoreCase = 0x0008;     // delimiters match either letter case
constexpr uint16_t kOwnRing = 0x1000;        // the record's own receive ring (never set here)
constexpr uint16_t kRealOutFree = 0x4000;    // the buffer status gives the real output room
}  // namespace portopt

constexpr uint16_t DefaultPortOptions = 0x0077;
constexpr uint16_t kPortOptionMask = 0xA000;
constexpr uint16_t kFixedPortOptions = 0x1000;  // options that calls may not change

struct DevicePortRecord;
using PortErrorRoutine = void (*)(void* userData, uint16_t code);
using PortCloseRoutine = void (*)(DevicePortRecord*& rec);

struct DevicePortRecord {
  uint16_t Options = 0;
  // The receive ring of option $1000 (never used: length -1, counts 0).
  int16_t RingLength = -1;
  uint16_t RingCount = 0;
  int16_t RingLength2 = -1;
  uint16_t RingCount2 = 0;
  int32_t CurBaud = 0;  // 11520 stands for 115200
  uint8_t PortNumber = 0;  // 0-based: COM1 is 0
  uint8_t TableEntry = 0;
  uint8_t ModemStatus = 0;
  uint8_t LineStatus = 0;
  uint8_t LineError = 0;
  uint8_t ModemControl = 0;  // bit 0 DTR, bit 1 RTS
  bool SWFlowOn = false;
  bool XoffSent = false;
  uint8_t XonChar = 17;
  uint8_t XoffChar = 19;
  bool Buffered = false;
  char Parity = 'N';
  uint8_t StopBits = 1;
  uint8_t DataBits = 8;
  bool HWFlowOn = false;
  // Set by a protocol for the length of a transfer: reported statuses keep
  // only their value modulo 10000 while it is set.
  bool StatusModulo = false;
  PortCloseRoutine CloseProc = nullptr;
  PortErrorRoutine ErrorProc = nullptr;  // nullptr: the default that does nothing
  void* UserData = nullptr;
  std::function<bool()> AbortProc;       // empty: the default that answers false
};

// Entries 1..36; device ports take 9..36.
constexpr int kPortTableSize = 36;
constexpr int kFirstDeviceEntry = 9;
extern DevicePortRecord* PortTable[kPortTableSize + 1];

// The saved com handle: -1 = none; OpenComPort sets it from -H, and every
// open stores the handle of the opened port in it.
extern int32_t SavedComHandle;

// The routine the port object's waits call each round besides waiting on
// the channel (the session may install its event pump); none by default.
extern std::function<void()> PortTimeSlice;

void OpenDevicePort(DevicePortRecord*& rec, uint8_t portNumber, uint16_t inSize, uint16_t outSize);
void OpenDevicePortWithLine(DevicePortRecord*& rec, uint8_t portNumber, int32_t baud, char parity, uint8_t dataBits,
                            uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options);
void CloseDevicePort(DevicePortRecord*& rec);

// Baud 0 stands for the stored speed; the values given are stored.
void SetLine(DevicePortRecord* rec, int32_t baud, char parity, uint8_t dataBits, uint8_t stopBits);
// fromHardware: the com object's speed, no parity, 8 data bits, 1 stop bit;
// else the stored values.
void GetLine(DevicePortRecord* rec, int32_t& baud, char& parity, uint8_t& dataBits, uint8_t& stopBits,
             bool fromHardware);
void SetModemLines(DevicePortRecord* rec, bool dtr, bool rts);
void GetModemLines(DevicePortRecord* rec, bool& dtr, bool& rts);
// Refreshes the record's line and modem status from the com object.
void UpdatePortStatus(DevicePortRecord* rec);
// AsyncStatus := code; the error routine hears it; during a protocol run
// only code mod 10000 is kept.
void ReportStatus(DevicePortRecord* rec, uint16_t code);
// Sends through the com object; Written is what it took.
void PutBlockDirect(const void* buf, uint16_t len, uint16_t& written);

// Closes every device port still open (the program's end).
void CloseAllDevicePorts();

}  // namespace korvix
