// The thin layer of socket calls under the telnet com object, the TCP client
// and server classes and the network clients: start-up, name resolution,
// address texts, a zero-wait readability test and the texts of the socket
// error numbers.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/shortstring.h"

namespace korvix {

// Starts the socket layer once per process (nothing to start on this
// system; kept so every user starts it in the one place).  True on success.
bool StartSockets();

// The text of a socket error number (10001-10100); empty for any other.
void SockErrorText(int32_t code, ShortString& s);
ShortString SockErrorText(int32_t code);

// The IPv4 address of the first address of a host, or -1.
int32_t ResolveName(const ShortString& host);
// The address of a dotted text, -1 when it is none.
int32_t ParseDottedAddress(const ShortString& text);
// The host name by reverse lookup, or "Hostname not found".
void AddressToName(int32_t address, ShortString& s);
// The four bytes as decimal numbers joined by ".", lowest byte first.
void AddressToText(int32_t address, ShortString& s);
// True when a zero-wait test reports data (or a close) to read.
bool SocketReadable(int32_t socket);
// Switches blocking mode (off = non-blocking).
void SetSocketBlocking(int32_t socket, bool blocking);
// The socket error number of the last failed call.
int32_t SockLastError();
// Port numbers in network byte order.
uint16_t SwapPort(uint16_t port);

}  // namespace korvix
