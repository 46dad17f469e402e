// The telnet byte stream as a state machine without I/O: received bytes go
// in, the caller's data and the option answers come out; data to send is
// escaped by doubling 255.  The state is carried from one read to the next,
// so a command or subnegotiation split across reads is handled whole.
//
// Option negotiation follows the "Q method": each side of each option is
// No, Yes, WantNo or WantYes; a request is answered once and in the right
// direction (DO/DONT by WILL/WONT, WILL/WONT by DO/DONT), a request already
// in force is not acknowledged again, and the answer to our own request is
// not answered back.  Commands and subnegotiations never reach the data.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace korvix {

namespace telnet {
constexpr uint8_t IAC = 255;
constexpr uint8_t DONT = 254;
constexpr uint8_t DO = 253;
constexpr uint8_t WONT = 252;
constexpr uint8_t WILL = 251;
constexpr uint8_t SB = 250;
constexpr uint8_t GA = 249;
constexpr uint8_t AYT = 246;
constexpr uint8_t NOP = 241;
constexpr uint8_t SE = 240;

constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kTerminalType = 24;
constexpr uint8_t kWindowSize = 31;
}  // namespace telnet

class TelnetCodec {
 public:
  enum class Q : uint8_t { No, Yes, WantNo, WantYes };

  // local: the options this side agrees to perform (it answers DO with
  // WILL); remote: the options it lets the peer perform (it answers WILL
  // with DO).  Every other request is refused.
  TelnetCodec(std::initializer_list<uint8_t> local, std::initializer_list<uint8_t> remote);

  // The node's side: it echoes, sends binary and suppresses go-ahead, and
  // lets the caller send binary and suppress go-ahead.
  static TelnetCodec ForNode();
  // The side of a client calling out to a host: it lets the host echo,
  // suppress go-ahead and send binary, sends binary itself and tells its
  // terminal type; a host's TERMINAL-TYPE SEND is answered with IS and
  // terminalType.
  static TelnetCodec ForClient(const std::string& terminalType);

  // Asks to perform a local option (IAC WILL opt), once.
  void OfferLocal(uint8_t opt, std::string& answers);
  // Asks the peer to perform an option (IAC DO opt), once.
  void RequestRemote(uint8_t opt, std::string& answers);
  // The node's opening offers: WILL ECHO, WILL BINARY, WILL SUPPRESS-GO-AHEAD.
  void NodeOffers(std::string& answers);

  // Decodes count received bytes.  Data bytes go to data (room for count
  // bytes is enough; data may be in itself, to decode in place), answers are
  // appended to answers.  Returns the number
  // of data bytes.  IAC IAC gives one 255; the NUL of CR NUL is dropped
  // unless the peer sends binary; CR LF stays as it is.
  size_t Decode(const uint8_t* in, size_t count, uint8_t* data, std::string& answers);

  // Doubles every 255 of count bytes into out (room for 2 * count bytes).
  // Returns the bytes produced.
  static size_t Encode(const uint8_t* in, size_t count, uint8_t* out);
  // The 255s among count bytes.
  static size_t CountIac(const uint8_t* p, size_t count);

  Q LocalState(uint8_t opt) const { return us_[opt]; }
  Q RemoteState(uint8_t opt) const { return him_[opt]; }
  bool LocalEnabled(uint8_t opt) const { return us_[opt] == Q::Yes; }
  bool RemoteEnabled(uint8_t opt) const { return him_[opt] == Q::Yes; }

  // Forgets a half-read command (after the channel was used by another
  // program); the option states stay.
  void ResetParser();

 private:
  enum class State : uint8_t { Data, Iac, Will, Wont, Do, Dont, Sb, SbIac };

  // The byte after an IAC.
  void AfterIac(uint8_t b, uint8_t* data, size_t& n);
  void OnWill(uint8_t opt, std::string& answers);
  void OnWont(uint8_t opt, std::string& answers);
  void OnDo(uint8_t opt, std::string& answers);
  void OnDont(uint8_t opt, std::string& answers);
  static void Send(std::string& answers, uint8_t verb, uint8_t opt);

  // The end of a subnegotiation: the bytes between IAC SB and IAC SE.
  void OnSubnegotiation(std::string& answers);

  std::bitset<256> acceptLocal_;
  std::bitset<256> acceptRemote_;
  Q us_[256];
  Q him_[256];
  State state_ = State::Data;
  bool afterCr_ = false;
  std::string terminalType_;  // empty: TERMINAL-TYPE SEND goes unanswered
  std::string sb_;            // the subnegotiation being read (its start only)
};

}  // namespace korvix
