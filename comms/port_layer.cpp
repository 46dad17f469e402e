/*
 * Keeps a record for each open device port and turns port operations into calls on ComPortObj.
 * OpenDevicePort opens or adopts the channel and then enters a record in PortTable;
 * CloseDevicePort undoes both, and an exit handler does so for records left at the end. A failed
 * open shows as a null record with AsyncStatus set, since the routines return nothing. Speed,
 * framing and modem control bits are also kept in the record for later calls.
 */
#include "comms/port_layer.h"

#include <cstdlib>
#include <new>

#include "comms/comobject.h"

namespace korvix {

DevicePortRecord* PortTable[kPortTableSize + 1] = {};
int32_t SavedComHandle = -1;
std::function<void()> PortTimeSlice;

namespace {

constexpr uint8_t kLineStatusMask = 0xFF;
constexpr uint8_t kModemStatusMask = 0xFF;

bool gExitHandlerInstalled = false;

// Calling an empty std::function throws, so this wrapper lets PortTimeSlice stay unset while a
// block is sent.
void SliceForSend() {
  if (PortTimeSlice) PortTimeSlice();
}

}  // namespace

void CloseAllDevicePorts() {
  for (int i = 1; i <= kPortTableSize; ++i)
    if (PortTable[i]) {
      // The close routine nulls the pointer it is given, here the local copy; CloseDevicePort
      // clears the table slot itself through TableEntry.
      DevicePortRecord* rec = PortTable[i];
      if (rec->CloseProc) rec->CloseProc(rec);
      else CloseDevicePort(rec);
    }
}

void OpenDevicePort(DevicePortRecord*& rec, uint8_t portNumber, uint16_t, uint16_t) {
  rec = nullptr;
  AsyncStatus = 0;
  ComObject* com = ComPortObj;
  if (!com) {
    AsyncStatus = status::kCannotOpenPort;
    return;
  }
  // No saved handle means opening by number, and the com object counts from 1: port 0 becomes 1.
  if (SavedComHandle == -1) {
    if (!com->OpenPort(static_cast<uint8_t>(portNumber + 1)) || com->InitFailed) {
      AsyncStatus = status::kCannotOpenPort;
      return;
    }
  } else {
    com->OpenHandle(SavedComHandle);
    // A handle that is not what the node was told it is, or threads that
    // would not start, make an open failure rather than a dead call.
    if (com->GetHandle() < 0 || com->InitFailed) {
      AsyncStatus = status::kCannotOpenPort;
      return;
    }
  }
  com->SetDtr(true);
  SavedComHandle = com->GetHandle();

  auto* r = new (std::nothrow) DevicePortRecord;
  if (!r) {
    AsyncStatus = status::kNoMemory;
    return;
  }
  int entry = 0;
  for (int i = kFirstDeviceEntry; i <= kPortTableSize; ++i)
    if (!PortTable[i]) {
      entry = i;
      break;
    }
  if (entry == 0) {
    delete r;
    AsyncStatus = status::kNoSlots;
    com->Close();
    return;
  }
  r->PortNumber = portNumber;
  r->TableEntry = static_cast<uint8_t>(entry);
  r->Options = DefaultPortOptions | kPortOptionMask;
  r->CloseProc = &CloseDevicePort;
  PortTable[entry] = r;
  // Ports may be opened many times in a run, but the handler is registered once.
  if (!gExitHandlerInstalled) {
    gExitHandlerInstalled = true;
    std::atexit(&CloseAllDevicePorts);
  }
  // Seeds CurBaud with the com object's speed, so that a later SetLine with baud 0 has a value to
  // send.
  GetLine(r, r->CurBaud, r->Parity, r->DataBits, r->StopBits, true);
  rec = r;
}

void OpenDevicePortWithLine(DevicePortRecord*& rec, uint8_t portNumber, int32_t baud, char parity, uint8_t dataBits,
                            uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options) {
  OpenDevicePort(rec, portNumber, inSize, outSize);
  if (!rec) return;
  SetLine(rec, baud, parity, dataBits, stopBits);
  if (AsyncStatus != 0) {
    // The line could not be set: the record goes, the com port stays open.
    PortTable[rec->TableEntry] = nullptr;
    delete rec;
    rec = nullptr;
    return;
  }
  // The caller's options replace the defaults; a kOwnRing bit already in the record is carried
  // over.
  rec->Options = static_cast<uint16_t>(options | (rec->Options & portopt::kOwnRing));
}

void CloseDevicePort(DevicePortRecord*& rec) {
  AsyncStatus = 0;
  if (!rec) return;
  if (ComPortObj) ComPortObj->Close();
  // The slot is cleared only if it still holds this record, so a stale TableEntry cannot drop
  // another port.
  if (rec->TableEntry >= 1 && rec->TableEntry <= kPortTableSize && PortTable[rec->TableEntry] == rec)
    PortTable[rec->TableEntry] = nullptr;
  delete rec;
  rec = nullptr;
}

void SetLine(DevicePortRecord* rec, int32_t baud, char parity, uint8_t dataBits, uint8_t stopBits) {
  if (!rec || !ComPortObj) return;
  int32_t speed = baud == 0 ? rec->CurBaud : baud;
  ComPortObj->SetLine(speed, parity, dataBits, stopBits);
  if (baud != 0) rec->CurBaud = baud;
  rec->Parity = parity;
  rec->DataBits = dataBits;
  rec->StopBits = stopBits;
}

void GetLine(DevicePortRecord* rec, int32_t& baud, char& parity, uint8_t& dataBits, uint8_t& stopBits,
             bool fromHardware) {
  if (!rec) return;
  if (fromHardware) {
    baud = ComPortObj ? ComPortObj->GetBaudRate() : 0;
    parity = 'N';
    dataBits = 8;
    stopBits = 1;
  } else {
    baud = rec->CurBaud;
    parity = rec->Parity;
    dataBits = rec->DataBits;
    stopBits = rec->StopBits;
  }
}

void SetModemLines(DevicePortRecord* rec, bool dtr, bool rts) {
  if (!rec) return;
  // DTR reaches the com object, while RTS is just remembered. Both on gives a ModemControl of 3.
  if (ComPortObj) ComPortObj->SetDtr(dtr);
  rec->ModemControl = static_cast<uint8_t>((dtr ? 1 : 0) | (rts ? 2 : 0));
}

void GetModemLines(DevicePortRecord*, bool& dtr, bool& rts) {
  dtr = ComPortObj && ComPortObj->Carrier();
  rts = true;
}

void UpdatePortStatus(DevicePortRecord* rec) {
  if (!rec || !ComPortObj) return;
  ComPortObj->GetModemStatus(rec->LineStatus, rec->ModemStatus);
  rec->LineStatus &= kLineStatusMask;
  rec->ModemStatus &= kModemStatusMask;
}

void ReportStatus(DevicePortRecord* rec, uint16_t code) {
  // AsyncStatus is set before the error routine runs, and that routine receives the full code. The
  // reduction comes last: with StatusModulo set, 12923 leaves 2923.
  AsyncStatus = code;
  if (!rec) return;
  if (rec->ErrorProc) rec->ErrorProc(rec->UserData, code);
  if (rec->StatusModulo) AsyncStatus = static_cast<uint16_t>(AsyncStatus % 10000);
}

void PutBlockDirect(const void* buf, uint16_t len, uint16_t& written) {
  written = 0;
  if (!ComPortObj) return;
  int32_t w = 0;
  ComPortObj->SendBlockWait(buf, len, w, &SliceForSend);
  written = static_cast<uint16_t>(w);
}

}  // namespace korvix
