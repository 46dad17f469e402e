/*
 * Builds the two channel objects of a call, com object first and port object on top, and frees
 * them again. OpenComPort copies ComHandle into SavedComHandle before anything else, which decides
 * whether the port layer opens a port by number or adopts a handle. Both objects are globals, and
 * a step that fails leaves the later one null.
 */
#include "comms/open_com_port.h"

#include "comms/comobject.h"
#include "comms/port_object.h"
#include "comms/serial_com.h"
#include "comms/telnet_com.h"
#include "foundation/exitinfo.h"
#include "foundation/session_state.h"

namespace korvix {

uint8_t ComPortNumber = 0;

int32_t RealSpeed(int32_t speedWord) { return speedWord == 11520 ? 115200 : speedWord; }

int32_t HandleFromOption(const ShortString& valueText) {
  size_t b = 0, e = valueText.size();
  while (b < e && valueText[b] == ' ') ++b;
  while (e > b && valueText[e - 1] == ' ') --e;
  if (b == e) return -1;
  int64_t v = 0;
  for (size_t i = b; i < e; ++i) {
    uint8_t c = valueText[i];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    // Testing after each digit keeps v far below the int64_t limit however long the text is:
    // 2147483647 passes, 2147483648 gives -1.
    if (v > 0x7FFFFFFF) return -1;
  }
  return static_cast<int32_t>(v);
}

void OpenComPort(bool lockedSpeed, int32_t baud) {
  PortObj = nullptr;
  SavedComHandle = ComHandle;
  if (ComPortObj) {
    delete ComPortObj;
    ComPortObj = nullptr;
  }
  if (ComEngineKind == 0 || ComEngineKind == 1) {
    if (TelnetMode) ComPortObj = new TelnetComObject;
    else if (ComEngineKind == 0) ComPortObj = new Win32ComObject;
    else ComPortObj = new Win32SingleComObject;
  }
  if (!ComPortObj) return;
  int32_t locked = Modem ? static_cast<int32_t>(Modem->LockedSpeed) : 0;
  if (baud == 0) baud = locked;
  if (KeepPortOpen) ComPortObj->DoNotClose = true;

  if (lockedSpeed)
    PortObj = PortObject::Init(ComPortNumber, 16384, 16414);
  else
    PortObj = PortObject::InitWithLine(ComPortNumber, RealSpeed(baud), 'N', 8, 1, 16384, 16414,
                                       DefaultPortOptions | kPortOptionMask | portopt::kCutToRoom);
  if (!PortObj) return;
  if (ComHandle != -1) ComHandle = ComPortObj->GetHandle();

  PortObj->ClearOption(0x2000);
  PortObj->SetOption(DefaultPortOptions | kPortOptionMask);
  PortObj->HardwareFlowOff();
  // Speed 0 keeps the stored speed and sets the framing; a locked speed is applied by the next
  // line.
  PortObj->SetLine(0, 'N', 8, 1);
  if (lockedSpeed) PortObj->SetLine(RealSpeed(locked), 'N', 8, 1);
}

void CloseComPort(bool endOfCall) {
  SavedComHandle = -1;
  if (endOfCall && ComPortObj) ComPortObj->CloseAtEndOfCall();
  // The port object goes first: its destructor closes the channel through ComPortObj, which must
  // still exist then.
  if (PortObj) {
    delete PortObj;
    PortObj = nullptr;
  }
  if (ComPortObj) {
    delete ComPortObj;
    ComPortObj = nullptr;
  }
}

void PauseComPort() {
  if (ComPortObj) ComPortObj->PauseCom(false);
}

void ResumeComPort() {
  if (ComPortObj) ComPortObj->ResumeCom(false);
}

}  // namespace korvix
