// A caller's IEMSI bytes for the packet routines the node runs on them: the
// input is what follows "**EMSI_" on the line.  It goes to the ICI receiver
// a byte at a time; its data part (as the input stands, so that the fields
// are reached without a matching checksum) to the field parser; the fields
// through what the new-user procedure makes of the birth date (a date it
// must be, whatever the hex digits); and the
// input as the data of a packet built here with its right checksum.
//
// Besides a crash or a read out of bounds, a finding is:
//   - a receiver that ends in neither accepted nor refused, refuses with
//     another count than one or two NAK packets, accepts data of another
//     length than declared or over the limit, or accepts a packet whose
//     checksum (computed here, bit by bit) does not match, or refuses a
//     well-formed one;
//   - a field longer than 255 characters or holding a control character or
//     DEL;
//   - a field that does not read back as itself once escaped as the node
//     escapes its own fields (for texts without "]", which the sending side
//     doubles and the reading side does not undo).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/dates.h"
#include "foundation/strings.h"
#include "session/iemsi.h"

namespace {

using namespace korvix;

// The reflected CRC-32 (polynomial 0xEDB88320), start all ones, no final
// inversion.
uint32_t ReferenceCrc32(std::string_view s) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : s) {
    crc ^= static_cast<uint8_t>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc;
}

std::string Hex(uint32_t v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (int i = digits - 1; i >= 0; --i) s.push_back(kDigits[(v >> (4 * i)) & 15]);
  return s;
}

EmsiIciReceiver::Status Receive(EmsiIciReceiver& rx, std::string_view bytes) {
  rx.Reset();
  for (char ch : bytes)
    if (rx.Feed(static_cast<uint8_t>(ch)) != EmsiIciReceiver::Status::NeedMore) return rx.status();
  return rx.TimedOut();
}

void CheckField(const ShortString& f) {
  if (f.size() > 255) abort();
  for (uint8_t c : f.view())
    if (c < 32 || c == 127) abort();
  if (f.Pos(static_cast<uint8_t>(']')) != 0) return;
  std::string again;
  AppendEmsiField(again, f.view());
  size_t pos = 0;
  if (ReadEmsiField(again, pos) != f || pos != again.size()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  EmsiIciReceiver rx;
  switch (Receive(rx, in)) {
    case EmsiIciReceiver::Status::Accepted: {
      if (rx.RefusalCount() != 0) abort();
      uint32_t len = rx.DeclaredLength();
      if (len == 0 || len > kEmsiMaxDataLength || rx.Data().size() != len) abort();
      std::string body = "EMSI_" + std::string(in.substr(0, 7 + len));
      std::string crc(in.substr(7 + len, 8));
      if (std::strtoul(crc.c_str(), nullptr, 16) != ReferenceCrc32(body)) abort();
      break;
    }
    case EmsiIciReceiver::Status::Refused:
      if (rx.RefusalCount() != 1 && rx.RefusalCount() != 2) abort();
      break;
    default:
      abort();
  }

  // The fields of the input taken as a data part.
  EmsiUserRecord user;
  ParseEmsiIci(in, user);
  for (const ShortString& f : user.Fields) CheckField(f);
  uint16_t yy, mm, dd, h, m, s;
  UnixToLocalDate(HexStrToInt(TrimBlanks(user.Fields[kEmsiBirthDate])), yy, mm, dd, h, m, s);
  if (mm < 1 || mm > 12 || dd < 1 || dd > 31 || yy < 1969 || h > 23 || m > 59 || s > 59) abort();

  // The input as the data of a well-formed packet.
  if (size > 0 && size <= kEmsiMaxDataLength) {
    std::string packet = "ICI" + Hex(static_cast<uint32_t>(size), 4) + std::string(in);
    packet += Hex(ReferenceCrc32("EMSI_" + packet), 8) + "\r";
    if (Receive(rx, packet) != EmsiIciReceiver::Status::Accepted || rx.Data() != in) abort();
  }
  return 0;
}
