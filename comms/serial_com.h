// The two com objects of a serial line: Win32SingleComObject, whose one
// worker thread writes when asked and reads only when asked (a request
// reads what has arrived), and Win32ComObject, whose receive thread fills
// the input buffer by itself while a transmit thread writes on request.
// -XE picks one (1, the default, the single worker; 0 the two threads).
// Both open COM<n> by number (the device of KORVIX_COM<n>, else
// /dev/ttyS<n-1>) or adopt a tty that a front end handed over with -H.
#pragma once

#include <atomic>

#include "comms/comobject.h"

namespace korvix {

class SerialComObject : public BufferedComObject {
 public:
  ~SerialComObject() override;

  void OpenHandle(int32_t handle) override;
  bool OpenPortAndLine(uint8_t portNumber, int32_t baud, char parity, uint8_t dataBits, uint8_t stopBits) override;
  bool OpenPort(uint8_t portNumber) override;
  void GetModemStatus(uint8_t& lineStatus, uint8_t& modemStatus) override;
  // Baud 11520 stands for 115200; a negative one keeps the speed; parity E,
  // M, N or O (any other letter is none); always one stop bit.  0 or the
  // system's error number.
  int32_t SetLine(int32_t baud, char parity, uint8_t dataBits, uint8_t stopBits) override;
  int32_t GetBaudRate() override;
  void SetDtr(bool on) override;
  // DCD; on a pseudo terminal, where the line has no modem status, the
  // carrier holds until the far end hangs up.
  bool Carrier() override;
  int32_t GetHandle() override;
  void Close() override;
  void PauseCom(bool closeIt) override;
  void ResumeCom(bool reopenIt) override;
  void SetFlowControl(bool softOut, bool softIn, bool hardware) override;
  void CloseAtEndOfCall() override;
  // Also the driver's transmit queue is empty.
  bool OutputDrained() override;

 protected:
  SerialComObject() = default;

  void DiscardDriverInput() override;
  void DiscardDriverOutput() override;

  // One write of what the output buffer holds; true when the line took
  // fewer bytes and the writer should wait until it can take more.
  bool WriteRound();
  // One read into the input buffer: of what the driver has queued
  // (onlyQueued), or of as much as fits.
  void ReadRound(bool onlyQueued);
  bool StartThreads();
  void StopThreads();

  int fd_ = -1;
  int savedPort_ = -1;
  int savedHandle_ = -1;
  bool adopted_ = false;
  int savedFlags_ = -1;
  // Set when the line reported a hang-up (a pseudo terminal whose far end closed).
  std::atomic<bool> hungUp_{false};
};

// -XE1: one worker thread.
class Win32SingleComObject final : public SerialComObject {
 public:
  Win32SingleComObject() = default;
  ~Win32SingleComObject() override;
  // The drain loop, then the wait until the driver's transmit queue is empty.
  void FlushOutput(TimeSliceRoutine slice) override;

 private:
  void LaunchThreads() override;
  void RequestInput() override;
  void WorkerThread();
};

// -XE0: a receive and a transmit thread.
class Win32ComObject final : public SerialComObject {
 public:
  Win32ComObject() = default;
  ~Win32ComObject() override;

 private:
  void LaunchThreads() override;
  void ReceiveThread();
  void TransmitThread();
};

}  // namespace korvix
