/*
 * Builds and checks the packets of the IEMSI logon and carries the exchange out over the caller's
 * line. The upper half is pure text work: helpers turn strings into packets and back, and the
 * receiver collects bytes until it can accept or refuse. The lower half reads bytes through
 * InputObj under a timer, feeds them to the receiver and sends through ComPortObj. ReceiveEmsiIci
 * joins the two: ICI in, refusals or the ISI out, acknowledgements read, session record filled.
 * The byte waits end early when the session ends.
 */
#include "session/iemsi.h"

#include "comms/comobject.h"
#include "foundation/config.h"
#include "foundation/crc.h"
#include "foundation/dates.h"
#include "foundation/exitinfo.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "foundation/hooks.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace korvix {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Most significant digit first, padded with zeros: 0x1A with 4 digits gives "001A". Bits above the
// requested digits are cut off.
void AppendHex(std::string& s, uint32_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) s.push_back(kHexDigits[(value >> (4 * i)) & 15]);
}

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Four (or eight) hex digits; false when one is no hex digit.
bool ParseHex(std::string_view s, uint32_t& value) {
  // value changes even when the result is false, so callers must test the result before they use
  // it. Eight digits just fill the 32 bits.
  value = 0;
  if (s.empty()) return false;
  for (char ch : s) {
    int d = HexDigit(static_cast<uint8_t>(ch));
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

// What a field of a caller's packet may hold: no control characters and no
// DEL, so nothing taken from the packet can move the cursor, clear a screen
// or end a line on anyone's terminal or in a log.
ShortString CleanField(const std::string& text) {
  ShortString r;
  for (char ch : text) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c < 32 || c == 127) continue;
    // push_back fails once the short string is full; the rest of the text is dropped.
    if (!r.push_back(c)) break;
  }
  return r;
}

}  // namespace

uint16_t EmsiCrc16(std::string_view text) {
  uint16_t crc = 0;
  for (char ch : text) crc = UpdateCrc16(static_cast<uint8_t>(ch), crc);
  // The two zero bytes push the last text byte through the register; without them the sum would
  // not match the other side's.
  crc = UpdateCrc16(0, crc);
  crc = UpdateCrc16(0, crc);
  return crc;
}

uint32_t EmsiCrc32(std::string_view text) { return Crc32Block(text.data(), text.size(), 0xFFFFFFFFu); }

std::string EmsiControlPacket(std::string_view type) {
  std::string body = "EMSI_";
  body.append(type);
  // The asterisks and the CR stay outside the checksum, so it is taken over body alone.
  std::string packet = "**" + body;
  AppendHex(packet, EmsiCrc16(body), 4);
  packet.push_back('\r');
  return packet;
}

void AppendEmsiField(std::string& data, std::string_view text) {
  data.push_back('{');
  // Escaping must come before the closing brace is added: a bare "}" in the text would end the
  // field for the reader.
  data += EscapeEmsiText(std::string(text));
  data.push_back('}');
}

ShortString ReadEmsiField(std::string_view data, size_t& pos) {
  size_t p = pos;
  if (p >= data.size()) return ShortString();
  if (data[p] != '{') {
    size_t limit = p + 6;
    while (p < data.size() && p < limit && data[p] != '{') ++p;
    // pos is left alone here, so the reads of the fields after this one fail the same way and give
    // empty strings.
    if (p >= data.size() || data[p] != '{') return ShortString();
  }
  ++p;  // the opening brace
  std::string raw;
  while (p < data.size()) {
    char ch = data[p];
    if (ch == '}') {
      // The pair is tested before a single brace counts as the end: "{a}}b}" gives "a}b". Data
      // that stops without a closing brace ends the field too.
      if (p + 1 < data.size() && data[p + 1] == '}') {
        raw.push_back('}');
        p += 2;
        continue;
      }
      ++p;
      break;
    }
    raw.push_back(ch);
    ++p;
  }
  pos = p;
  // Escapes are undone before cleaning, so a control character that was sent as an escape is
  // removed as well.
  return CleanField(UnescapeEmsiText(raw));
}

void ParseEmsiIci(std::string_view data, EmsiUserRecord& rec) {
  rec.Clear();
  size_t pos = 0;
  for (auto& field : rec.Fields) field = ReadEmsiField(data, pos);
}

std::string BuildEmsiIsi(const EmsiSystemInfo& info) {
  std::string data;
  AppendEmsiField(data, info.Program.view());
  AppendEmsiField(data, info.SystemName.view());
  AppendEmsiField(data, info.Location.view());
  AppendEmsiField(data, info.SysopName.view());
  std::string time;
  AppendHex(time, info.UnixTime, 8);
  AppendEmsiField(data, time);
  AppendEmsiField(data, info.Notice.view());
  // The empty field holds its place: fields are told apart by position alone, and without it the
  // capabilities would move up one.
  AppendEmsiField(data, "");
  AppendEmsiField(data, kEmsiSystemCapabilities);
  return data;
}

std::string EmsiIsiPacket(const std::string& data) {
  std::string body = "EMSI_ISI";
  // The length counts data alone, while the checksum covers "EMSI_ISI", the length digits and the
  // data. 100 characters of data give "0064" and a checksum over 112 characters.
  AppendHex(body, static_cast<uint32_t>(data.size() & 0xFFFF), 4);
  body += data;
  std::string packet = "**" + body;
  AppendHex(packet, EmsiCrc32(body), 8);
  packet.push_back('\r');
  return packet;
}

// ---- The receiver ----

void EmsiIciReceiver::Reset() {
  status_ = Status::NeedMore;
  refusals_ = 0;
  inBody_ = false;
  length_ = 0;
  // The prefix is put back because it was taken before the receiver started, yet the offsets and
  // the checksum count it.
  buf_ = "**EMSI_";
}

EmsiIciReceiver::Status EmsiIciReceiver::Refuse(int count) {
  refusals_ = count;
  status_ = Status::Refused;
  return status_;
}

EmsiIciReceiver::Status EmsiIciReceiver::Feed(uint8_t byte) {
  // A decided packet takes no more bytes, so an accepted buffer stays as it is until Reset.
  if (status_ != Status::NeedMore) return status_;
  buf_.push_back(static_cast<char>(byte));
  if (!inBody_) {
    // 14 is the prefix (7), the type (3) and the length digits (4), which start at offset 10.
    if (buf_.size() < 14) return status_;
    // Type (three characters, not compared) and four length digits.
    if (!ParseHex(std::string_view(buf_).substr(10, 4), length_) || length_ == 0) return Refuse(2);
    // This keeps buf_ to 14 + 2048 + 8 = 2070 characters at most.
    if (length_ > kEmsiMaxDataLength) return Refuse(2);
    inBody_ = true;
    return status_;
  }
  if (buf_.size() < 14 + length_ + 8) return status_;
  std::string_view crcText = std::string_view(buf_).substr(14 + length_, 8);
  ShortString digits = UpCaseStr(TrimBlanks(ShortString(crcText)));
  uint32_t sent = 0;
  // The checksum starts at offset 2, past the asterisks, and runs to the end of the data, which
  // makes 12 + length_ characters.
  if (!ParseHex(digits.view(), sent) || sent != EmsiCrc32(std::string_view(buf_).substr(2, 12 + length_))) {
    return Refuse(1);
  }
  status_ = Status::Accepted;
  return status_;
}

EmsiIciReceiver::Status EmsiIciReceiver::TimedOut() {
  if (status_ != Status::NeedMore) return status_;
  return Refuse(inBody_ ? 1 : 2);
}

// The view points into buf_, so it holds only while the receiver lives and is not reset.
std::string_view EmsiIciReceiver::Data() const {
  if (status_ != Status::Accepted) return std::string_view();
  return std::string_view(buf_).substr(14, length_);
}

// ---- The session side ----

namespace {

EmsiUserRecord gSessionEmsiUser;

bool RemoteCall() { return ComPortObj != nullptr && Exitinfo != nullptr && Exitinfo->Speed.get() != 0; }

void GiveUpSlice() { WaitForInput(10); }

void SendPacket(const std::string& packet) {
  if (!ComPortObj) return;
  int32_t written = 0;
  ComPortObj->SendBlockWait(packet.data(), static_cast<int32_t>(packet.size()), written, GiveUpSlice);
}

// One caller byte within the timer; keys typed at the sysop's console do not
// count and are dropped.  False when the time ran out or the call ended.
bool ReceiveEmsiByte(const Timer& timer, uint8_t& byte) {
  while (!IsTimerExpired(timer)) {
    // Tested on each turn, so a call that ends during the wait is noticed before the timer runs
    // out.
    if (SessionEnded || !Hooks.CheckSession()) return false;
    uint8_t key = 0;
    if (InputObj->TryReadKey(key)) {
      if (!WasSysopKey) {
        byte = key;
        return true;
      }
      continue;
    }
    WaitForInput(10);
  }
  return false;
}

// Reads bytes into the receiver until it wants no more or Count came (the
// ten-second time-out applies to each read, as the packet's parts come).
EmsiIciReceiver::Status ReceivePart(EmsiIciReceiver& rx, size_t count, uint32_t timeoutSecs) {
  Timer timer;
  // One timer covers all count bytes; it does not start again with each byte.
  StartTimerSecs(timer, timeoutSecs);
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = 0;
    if (!ReceiveEmsiByte(timer, b)) return rx.TimedOut();
    if (rx.Feed(b) != EmsiIciReceiver::Status::NeedMore) return rx.status();
  }
  return rx.status();
}

void DrainLine() {
  if (!ComPortObj) return;
  // The pause lets bytes still on their way arrive. After it, input is read and dropped until line
  // and key buffer are both empty, for 15 seconds at most.
  if (!ComPortObj->CharAvailable()) Delay(200);
  Timer timer;
  StartTimerSecs(timer, 15);
  uint8_t key = 0;
  while (!IsTimerExpired(timer) && !SessionEnded) {
    if (!ComPortObj->CharAvailable() && SessionState.KeyCount == 0) break;
    if (!InputObj->TryReadKey(key)) WaitForInput(10);
  }
}

}  // namespace

EmsiUserRecord& SessionEmsiUser() { return gSessionEmsiUser; }

void SendEmsiIrq() {
  if (!RemoteCall() || (RaConfig && RaConfig->IemsiMode == 1)) return;
  // SendPacket goes past the output buffer, so text waiting there must leave first or the packet
  // would overtake it.
  FlushOutBlock();
  SendPacket(EmsiIrqPacket());
}

void SendEmsiNak() {
  if (!RemoteCall() || (RaConfig && RaConfig->IemsiMode == 1)) return;
  FlushOutBlock();
  SendPacket(EmsiNakPacket());
}

bool SendEmsiChat(bool start) {
  if (!RemoteCall() || !Exitinfo->IemsiSession || UpCaseStr(Exitinfo->IemsiCapabilities.get()).Pos("CHT") == 0)
    return false;
  const std::string packet = EmsiControlPacket(start ? "CHT" : "TCH");
  FlushOutBlock();
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SendPacket(packet);
    // The second packet is not waited for, and the result is true whether or not the terminal
    // answered.
    if (attempt == 2) break;
    // The terminal's answer: "**EMSI_ACK..." (14 characters).
    Timer timer;
    StartTimerSecs(timer, 10);
    std::string answer;
    uint8_t b = 0;
    while (answer.size() < 14 && ReceiveEmsiByte(timer, b)) answer.push_back(static_cast<char>(b));
    // Offset 7 follows "**EMSI_", so the letters "AC" there are enough to count as the answer.
    if (answer.size() == 14 && answer[0] == '*' && answer.compare(7, 2, "AC") == 0) break;
  }
  Delay(100);
  return true;
}

bool ReceiveEmsiIci() {
  if (!Emsi_User) Emsi_User = &gSessionEmsiUser;
  EmsiIciReceiver rx;
  // Type and length: seven characters.
  EmsiIciReceiver::Status st = ReceivePart(rx, 7, 10);
  // NeedMore after the header means the length was accepted, so it is 1 to 2048. For a length of
  // 100 the second read asks for 108 bytes, which completes the packet.
  if (st == EmsiIciReceiver::Status::NeedMore) {
    // Data and CRC.
    st = ReceivePart(rx, rx.DeclaredLength() + 8, 10);
  }
  if (st != EmsiIciReceiver::Status::Accepted) {
    for (int i = 0; i < rx.RefusalCount(); ++i) SendEmsiNak();
    return false;
  }
  // Must happen while rx lives, as Data is a view into its buffer.
  ParseEmsiIci(rx.Data(), *Emsi_User);

  EmsiSystemInfo sys;
  sys.Program = ShortString(ProductName) + " " + VersionNumber;
  if (RaConfig) {
    sys.SystemName = RaConfig->SystemName.get();
    sys.Location = RaConfig->SystemLocation.get();
    sys.SysopName = RaConfig->SysopName.get();
  }
  sys.UnixTime = GetUnixNow();
  sys.Notice = "A bulletin-board node for Linux";
  std::string isi = EmsiIsiPacket(BuildEmsiIsi(sys));
  // Input is emptied before the ISI leaves, so that leftovers such as the CR of the ICI packet are
  // not taken for the acknowledgements read below.
  if (ComPortObj) ComPortObj->PurgeInput();
  SessionState.KeyCount = 0;
  FlushOutBlock();
  SendPacket(isi);

  // The terminal's acknowledgements; what they say is not used.
  Delay(250);
  for (int i = 0; i < 2; ++i) {
    Timer timer;
    StartTimerSecs(timer, 10);
    uint8_t b = 0;
    // 14 characters are a control packet without its CR. A silent terminal costs two waits of 10
    // seconds but does not fail the logon.
    for (int n = 0; n < 14 && ReceiveEmsiByte(timer, b); ++n) {
    }
  }

  if (Exitinfo) {
    Exitinfo->IemsiSession = true;
    Exitinfo->IemsiTerminal = Emsi_User->Fields[kEmsiTerminal];
    Exitinfo->IemsiProtocols = Emsi_User->Fields[kEmsiProtocols];
    Exitinfo->IemsiCapabilities = Emsi_User->Fields[kEmsiCapabilities];
    Exitinfo->IemsiRequests = Emsi_User->Fields[kEmsiRequests];
    Exitinfo->IemsiProgramName = Emsi_User->Fields[kEmsiSoftware];
    Exitinfo->UserInfo.Name = Emsi_User->Fields[kEmsiName];
  }
  WriteSysLog('>', "Established interactive EMSI session");
  WriteSysLog('>', ShortString("Remote is using ") + Emsi_User->Fields[kEmsiSoftware]);
  WriteSysLog('>', ShortString("Request flags: ") + Emsi_User->Fields[kEmsiRequests]);
  // Whatever the terminal still sends is dropped here, or the next prompt would read it as typed
  // keys.
  DrainLine();
  return true;
}

}  // namespace korvix
