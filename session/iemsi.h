// Interactive EMSI: the caller's terminal program logs on by itself.  The
// node offers it with a request packet before the name prompt; a terminal
// that speaks it answers with an ICI packet (the user's name, password,
// settings and terminal abilities), and the node answers that with an ISI
// packet describing the system.
//
// The packet routines and the ICI receiver do no I/O: bytes in, a result or
// the bytes to send out, so they can be fed a byte at a time.  The session
// side (SendEmsiIrq, SendEmsiNak, ReceiveEmsiIci) moves them over the
// channel, straight to the com object and past the output interpreter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/shortstring.h"

namespace korvix {

// The 13 fields of an ICI packet, in packet order.
enum EmsiField : int {
  kEmsiName = 0,
  kEmsiAlias = 1,
  kEmsiLocation = 2,
  kEmsiDataPhone = 3,
  kEmsiVoicePhone = 4,
  kEmsiPassword = 5,
  kEmsiBirthDate = 6,   // hexadecimal Unix seconds
  kEmsiTerminal = 7,    // "ANSI", "AVT0", ...
  kEmsiProtocols = 8,
  kEmsiCapabilities = 9,
  kEmsiRequests = 10,   // "MORE", "CLR", ...
  kEmsiSoftware = 11,
  kEmsiXlatTable = 12,
  kEmsiFieldCount = 13,
};

struct EmsiUserRecord {
  ShortString Fields[kEmsiFieldCount];
  void Clear() {
    for (auto& f : Fields) f.clear();
  }
};

// The largest data part of an ICI packet the node takes.  A longer declared
// length is refused before anything is read into the packet buffer.
constexpr uint32_t kEmsiMaxDataLength = 2048;
constexpr size_t kEmsiBufferSize = 4096;
// What the node's ISI packet says the system can do.
constexpr const char* kEmsiSystemCapabilities = "ZMO";

// CRC-16/CCITT (start 0, augmented with two zero bytes) over Text.
uint16_t EmsiCrc16(std::string_view text);
// The reflected CRC-32 with start value all ones and no final inversion.
uint32_t EmsiCrc32(std::string_view text);

// "**EMSI_" + Type (IRQ, NAK, ACK, ...) + the four upper-case hex digits of
// the CRC-16 of "EMSI_" + Type, + CR.
std::string EmsiControlPacket(std::string_view type);
inline std::string EmsiIrqPacket() { return EmsiControlPacket("IRQ"); }
inline std::string EmsiNakPacket() { return EmsiControlPacket("NAK"); }

// Appends "{" + the escaped text + "}" to Data.
void AppendEmsiField(std::string& data, std::string_view text);
// Reads one field of Data from Pos: when the character there is not "{" up
// to six characters are skipped looking for one (none: the field is empty
// and Pos stays); then the text up to the closing "}" ("}}" stands for one
// "}"), escapes undone, cut to 255 characters, with control characters and
// DEL removed.  Pos ends after the closing brace.  Never reads past Data.
ShortString ReadEmsiField(std::string_view data, size_t& pos);
// Clears Rec and reads its 13 fields from the data part of an ICI packet;
// fields past the end of the data stay empty.
void ParseEmsiIci(std::string_view data, EmsiUserRecord& rec);

// The system's data as the node describes itself.
struct EmsiSystemInfo {
  ShortString Program;   // product name, blank, version
  ShortString SystemName;
  ShortString Location;
  ShortString SysopName;
  uint32_t UnixTime = 0;
  ShortString Notice;
};
// The data part of the ISI packet.
std::string BuildEmsiIsi(const EmsiSystemInfo& info);
// The whole ISI packet: "**EMSI_ISI", four hex digits of the data length,
// the data, eight upper-case hex digits of the CRC-32 and CR.
std::string EmsiIsiPacket(const std::string& data);

// The receiver of an ICI packet, fed the caller's bytes after "**EMSI_".
class EmsiIciReceiver {
 public:
  enum class Status {
    NeedMore,    // keep feeding
    Accepted,    // a whole packet with a matching CRC
    Refused,     // refuse it (RefusalCount() NAK packets)
  };

  void Reset();
  Status Feed(uint8_t byte);
  // The caller stopped sending before the packet was whole.
  Status TimedOut();
  Status status() const { return status_; }
  // How many refusal packets answer a refused packet: 2 for a bad header or
  // length, 1 for a short body or a CRC mismatch.
  int RefusalCount() const { return refusals_; }
  // The data part of an accepted packet.
  std::string_view Data() const;
  uint32_t DeclaredLength() const { return length_; }

 private:
  Status Refuse(int count);
  Status status_ = Status::NeedMore;
  int refusals_ = 0;
  bool inBody_ = false;
  uint32_t length_ = 0;
  // "**EMSI_" and what followed, as the packet stood on the line.
  std::string buf_ = "**EMSI_";
};

// ---- The session side ----

// The packets go to the com object; nothing for a local call or when the
// configuration switches IEMSI off.
void SendEmsiIrq();
void SendEmsiNak();
// Called when the text at the name prompt held "**EMSI_" (those seven
// characters already taken): receives the ICI packet, answers with the ISI
// packet, fills Emsi_User and the IEMSI fields of the session record and
// the user name.  False when the packet was refused.
bool ReceiveEmsiIci();
// The split-screen chat of an IEMSI terminal that offers it ("CHT" among
// its capabilities): the start (EMSI_CHT) or end (EMSI_TCH) packet, sent
// once more when the terminal does not acknowledge it within 10 seconds.
// False, with nothing sent, for any other caller.
bool SendEmsiChat(bool start);
// The session's EmsiUserRecord (what Emsi_User points at once logon has
// started).
EmsiUserRecord& SessionEmsiUser();

}  // namespace korvix
