// Ymodem: batches of files, each announced by block 0 (name, size, date)
// and sent as an Xmodem-1K transfer; an empty block 0 ends the batch.
// Ymodem-G streams the contents without acknowledgements.
#pragma once

#include <cstdint>

#include "files/protocols/xmodem.h"

namespace korvix {

class YmodemProtocol final : public XmodemProtocol {
 public:
  // Options from DefaultProtocolOptions; nullptr when the buffers cannot be
  // had (status 8).
  static YmodemProtocol* Init(PortObject* port, bool use1K, bool gMode);

  void PrepareTransmit() override;
  int TransmitStep() override;
  void PrepareReceive() override;
  int ReceiveStep() override;
  uint8_t FirstBlockNumber() override { return FileStarted ? 1 : 0; }

  // The contents of block 0 for the file being sent (name, size, date);
  // length is the bytes that matter.
  void BuildBlock0(uint16_t& length);
  // Takes the name, size and date of a received block 0 (length bytes of
  // data): false when the file is to be skipped.
  bool ParseBlock0(const uint8_t* data, uint16_t length);

  bool FileStarted = false;
  int32_t NewFileLen = 0;   // announced size, -1 when none
  uint32_t NewFileDate = 0; // announced date, Unix seconds; 0 when none
  bool Block0Sent = false;
  uint8_t block0_[1029] = {};

 protected:
  bool FinishReceivedFile() override;

 private:
  friend class AbstractProtocol;
  enum YtState : uint8_t {
    YtStart, YtWaitHandshake, YtNextFile, YtSendBlock0, YtDrainBlock0, YtWaitBlock0Reply, YtStartData, YtSendData,
    YtEndBatch, YtDrainEnd, YtWaitEndReply, YtDone,
  };
  enum YrState : uint8_t {
    YrStart, YrSendHandshake, YrWaitFirst, YrWaitBlockStart, YrCollectBlock0, YrCheckBlock0, YrStartData,
    YrReceiveData, YrFinish, YrDone,
  };

  YmodemProtocol(PortObject* port, bool use1K, bool gMode);

  YtState ytState_ = YtDone;
  YrState yrState_ = YrDone;
  Timer ytimer_;
};

}  // namespace korvix
