/*
 * Turns socket error numbers into texts and IPv4 addresses into names or dotted text and back, on
 * top of the platform's Net calls. An address travels as an int32_t whose lowest byte is the first
 * number of the dotted form, and -1 stands for no address. A failed name lookup leaves its error
 * number as the last socket error, where SockLastError finds it.
 */
#include "comms/sockets.h"

#include <string>

#include "foundation/code_texts.h"
#include "platform/net.h"

namespace korvix {

namespace {

// The texts the socket error numbers are shown with.
constexpr CodeText kSocketErrors[] = {
    {10001, "Not owner"},
    {10003, "No such process"},
    {10004, "Interrupted system call"},
    {10006, "No such device or address"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10032, "Broken pipe"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references: can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10100, "OS/2 Error"},
};

}  // namespace

bool StartSockets() { return true; }

void SockErrorText(int32_t code, ShortString& s) {
  const char* text = FindCodeText(kSocketErrors, code);
  // An unlisted code empties s, so a text from an earlier call cannot pass for this one: 10061
  // gives "Connection refused", 0 gives nothing.
  if (text) s = text;
  else s.clear();
}

ShortString SockErrorText(int32_t code) {
  ShortString s;
  SockErrorText(code, s);
  return s;
}

int32_t ResolveName(const ShortString& host) {
  uint32_t addr = 0;
  int err = 0;
  if (!NetResolveIPv4(host.str(), addr, err)) {
    SetLastSocketError(err);
    return -1;
  }
  return static_cast<int32_t>(addr);
}

int32_t ParseDottedAddress(const ShortString& text) {
  // Only the four-number form counts as dotted, as the address texts are.
  int dots = 0;
  // A character other than a digit or a dot ends the check at once, so an ordinary host name never
  // reaches NetParseDotted.
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t c = text[i];
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return -1;
  }
  uint32_t addr = 0;
  // "10.1" is refused here for its single dot; how large each number may be is left to
  // NetParseDotted.
  if (dots != 3 || !NetParseDotted(text.str(), addr)) return -1;
  return static_cast<int32_t>(addr);
}

void AddressToName(int32_t address, ShortString& s) {
  std::string name;
  if (NetReverseLookup(static_cast<uint32_t>(address), name)) s = name;
  else s = "Hostname not found";
}

void AddressToText(int32_t address, ShortString& s) {
  auto a = static_cast<uint32_t>(address);
  std::string t = std::to_string(a & 255) + "." + std::to_string((a >> 8) & 255) + "." +
                  std::to_string((a >> 16) & 255) + "." + std::to_string(a >> 24);
  s = t;
}

bool SocketReadable(int32_t socket) { return NetReadable(socket); }

void SetSocketBlocking(int32_t socket, bool blocking) { NetSetBlocking(socket, blocking); }

int32_t SockLastError() { return LastSocketError(); }

// The cast drops what the left shift pushes above 16 bits: 23 is 0x0017 and becomes 0x1700, or
// 5888.
uint16_t SwapPort(uint16_t port) { return static_cast<uint16_t>((port >> 8) | (port << 8)); }

}  // namespace korvix
