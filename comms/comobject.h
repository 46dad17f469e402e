// The channel to the caller.  All bytes between the node and its caller pass
// through one ComObject, held in ComPortObj (nil in a local session).  The
// kinds (two serial ones and the telnet one) share one table of 27
// operations in one order, kept here as the virtual functions in slot order.
//
// Callers are the main thread only; the I/O threads of a kind are its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "comms/fifo_buffer.h"
#include "foundation/shortstring.h"
#include "platform/event.h"

namespace korvix {

// A routine the waits call each round so the program stays responsive.
using TimeSliceRoutine = void (*)();

// Size of each of the input and output buffers of a com object.
constexpr int32_t kComBufferSize = 32768;

class ComObject {
 public:
  ComObject() = default;
  virtual ~ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // Set from -XC: Close leaves the port or socket open.
  bool DoNotClose = false;
  // Set when the I/O threads could not be started.
  bool InitFailed = false;
  // "Unable to open communications port" after a failed serial open.
  ShortString ErrorText;
  bool Spare = false;

  // ---- The table, in slot order ----
  /* 0 */ virtual void OpenHandle(int32_t handle) = 0;
  /* 1 */ virtual bool OpenPortAndLine(uint8_t portNumber, int32_t baud, char parity, uint8_t dataBits,
                                       uint8_t stopBits) = 0;
  /* 2 */ virtual bool OpenPort(uint8_t portNumber) = 0;
  /* 3 */ virtual void GetModemStatus(uint8_t& lineStatus, uint8_t& modemStatus) = 0;
  // Serial: 0 or the system's error number.
  /* 4 */ virtual int32_t SetLine(int32_t baud, char parity, uint8_t dataBits, uint8_t stopBits) = 0;
  /* 5 */ virtual int32_t GetBaudRate() = 0;
  /* 6 */ virtual void GetBufferStatus(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) = 0;
  /* 7 */ virtual void SetDtr(bool on) = 0;
  /* 8 */ virtual bool CharAvailable() = 0;
  /* 9 */ virtual bool Carrier() = 0;
  /* 10 */ virtual bool ReadyToSend(int32_t count) = 0;
  /* 11 */ virtual uint8_t GetChar();
  /* 12 */ virtual bool SendChar(uint8_t c);
  /* 13 */ virtual ShortString GetInfoText();
  /* 14 */ virtual int32_t GetHandle() = 0;
  /* 15 */ virtual bool InitSucceeded();
  /* 16 */ virtual void Close() = 0;
  /* 17 */ virtual void SendBlock(const void* buf, int32_t len, int32_t& written) = 0;
  /* 18 */ virtual void SendBlockWait(const void* buf, int32_t len, int32_t& written, TimeSliceRoutine slice);
  /* 19 */ virtual void ReadBlock(void* buf, int32_t len, int32_t& read) = 0;
  /* 20 */ virtual void PurgeOutput() = 0;
  /* 21 */ virtual void PurgeInput() = 0;
  /* 22 */ virtual void PauseCom(bool closeIt) = 0;
  /* 23 */ virtual void ResumeCom(bool reopenIt) = 0;
  /* 24 */ virtual void FlushOutput(TimeSliceRoutine slice);
  /* 25 */ virtual void SendString(const ShortString& s);
  /* 26 */ virtual void SetFlowControl(bool softOut, bool softIn, bool hardware);

  // ---- Beyond the table ----
  // Close for the real end of the call: a socket or tty that a front end
  // handed over is shut down and closed too (Close only stops using it, so
  // that it survives outside programs that run between a close and a new
  // open).  Nothing with DoNotClose.
  virtual void CloseAtEndOfCall() { Close(); }
  // The main thread's wait of one round of a drain or time-out loop: returns
  // when output left, input arrived, or ms milliseconds passed.
  void WaitForActivity(int ms) { WaitForActivity(ms, -1); }
  // The same, returning also when alsoFd (when not negative: the sysop's
  // keyboard) becomes readable.
  virtual void WaitForActivity(int ms, int alsoFd);
  // Nothing (or the one byte the drain loop allows) waits to go out.
  virtual bool OutputDrained();
};

// The active com object; nil in a local session.
extern ComObject* ComPortObj;

// The common body of the three kinds: the input and output buffers with
// their locks, the request and stop events, and the I/O threads.  Threads
// block only in poll() on their descriptor and events; stopping wakes them
// and joins them.
class BufferedComObject : public ComObject {
 public:
  ~BufferedComObject() override;

  void GetBufferStatus(int32_t& inFree, int32_t& outFree, int32_t& inUsed, int32_t& outUsed) override;
  bool CharAvailable() override;
  bool ReadyToSend(int32_t count) override;
  // Waits for room while the carrier holds; a block larger than the buffer
  // goes in as room appears.  Written is what was taken.
  void SendBlock(const void* buf, int32_t len, int32_t& written) override;
  // Waits while nothing is held and the carrier holds; then takes what is
  // there, up to len.
  void ReadBlock(void* buf, int32_t len, int32_t& read) override;
  void PurgeOutput() override;
  void PurgeInput() override;
  using ComObject::WaitForActivity;
  void WaitForActivity(int ms, int alsoFd) override;

  bool ThreadsRunning() const { return started_.load(); }

 protected:
  BufferedComObject();

  // False (and nothing done) when the threads already run, or when a buffer
  // or an event could not be had.
  bool StartComThreads();
  void StopComThreads();

  // The kind starts its threads here; they run until stopFlag_ is set.
  virtual void LaunchThreads() = 0;
  // Asks the I/O side for input.  Readers that read by themselves need this
  // only after they stopped on a full buffer.
  virtual void RequestInput();
  virtual void DiscardDriverInput() {}
  virtual void DiscardDriverOutput() {}

  // One wait of a receive thread that reads by itself: for input on fd (-1
  // when the line is gone) while the input buffer has room, else only for a
  // request for input or the stop.  True when fd has input to read.
  bool WaitForInput(int fd);
  // The loop of a transmit thread, until the stop: a round on each send
  // request, and while the line is full (round returned true) a wait until
  // fd takes more.  Once gone() says the line failed, no more rounds are
  // made and requests are only taken off.
  void RunTransmitter(int fd, const std::function<bool()>& round, const std::function<bool()>& gone);

  void NotifyInput() { inputChanged_.Set(); }
  void NotifyOutput() { outputChanged_.Set(); }
  // The step of a wait loop before it waits on a notice: the first time it
  // clears the notice and answers true (look once more before waiting, so a
  // notice given in between is not lost); the next time it answers false
  // (now wait).  Nothing is cleared while bytes flow without a wait.
  static bool ArmNotice(EventFd& notice, bool& armed) {
    if (armed) {
      armed = false;
      return false;
    }
    notice.Reset();
    armed = true;
    return true;
  }

  FifoBuffer in_;
  FifoBuffer out_;
  std::mutex inLock_;
  std::mutex outLock_;
  EventFd stop_;
  EventFd sendRequest_;
  EventFd readRequest_;
  EventFd inputChanged_;
  EventFd outputChanged_;
  std::atomic<bool> stopFlag_{false};
  std::atomic<bool> started_{false};
  // Set by a reader that stopped because the input buffer is full.
  std::atomic<bool> wantRoom_{false};
  // Counts output purges, so a transmit round never removes bytes that were
  // put after a purge.
  std::atomic<uint32_t> outPurges_{0};
  std::vector<std::thread> threads_;
};

}  // namespace korvix
