// Serial lines through termios: raw mode, local line (CLOCAL), receiver on,
// no hang-up on close, speeds from a table, DTR and the modem status through
// the modem-control ioctls.  On a pseudo terminal, where those ioctls fail,
// the calls report the failure and the caller treats the line as a
// null-modem line whose carrier holds until the far end hangs up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct termios;

namespace korvix {

// The device of COM<n>: the value of KORVIX_COM<n>, else /dev/ttyS<n-1>.
std::string SerialDevicePath(int comNumber);

// Opens a tty for reading and writing, non-blocking, close-on-exec, not as
// the controlling terminal, and exclusive (TIOCEXCL), so a second node cannot
// open the same line.  -1 with err (errno) on failure or when it is no tty.
int SerialOpen(const std::string& path, int& err);
void SerialClose(int fd);
bool SerialIsTty(int fd);

// Sets or clears O_NONBLOCK on a descriptor; gives the flags it had (-1 on
// failure), so an adopted tty can get its own mode back.
int SerialSetNonBlocking(int fd, bool on);
void SerialRestoreFlags(int fd, int flags);

// Line settings: speed in bits per second (negative keeps the current one),
// parity 'E', 'M', 'N' or 'O' (anything else is none), data bits 5-8 (others
// keep 8), always one stop bit.  Raw mode, CLOCAL, CREAD, HUPCL off; the flow
// settings already on the line are kept.  0 or an errno value.
int SerialSetLine(int fd, int32_t baud, char parity, int dataBits);
// The settings SerialSetLine writes, applied to t (a pseudo terminal keeps
// only some of them: it is always 8 bits without parity).  0, or EINVAL
// when the speed is not in the table (the speed then stays).
int SerialLineAttributes(struct termios& t, int32_t baud, char parity, int dataBits);
// The current output speed in bits per second; 0 when unknown.
int32_t SerialGetSpeed(int fd);
// Data bits, parity letter and stop bits as the line has them.
bool SerialGetFormat(int fd, int& dataBits, char& parity, int& stopBits);
// Turns on (never off) XON/XOFF on output, on input and RTS/CTS flow.
int SerialSetFlow(int fd, bool softOut, bool softIn, bool hardware);
bool SerialGetFlow(int fd, bool& softOut, bool& softIn, bool& hardware);

// Modem-status bits in the order the status byte keeps them.
enum : uint8_t { kModemCts = 0x10, kModemDsr = 0x20, kModemRing = 0x40, kModemDcd = 0x80 };
// 0 or an errno value (ENOTTY/EINVAL on a pseudo terminal).
int SerialGetModemBits(int fd, uint8_t& bits);
int SerialSetDtr(int fd, bool on);
bool SerialGetDtr(int fd, bool& on);

// Discards the driver's receive and/or transmit queue.
int SerialDiscard(int fd, bool input, bool output);
// Bytes waiting in the driver's receive and transmit queues (0 on failure).
int SerialInQueue(int fd);
int SerialOutQueue(int fd);

// One read or write; the count, or -1 with err (errno; EAGAIN when nothing
// could be moved).  A read of 0 or EIO means the line hung up.
long SerialRead(int fd, void* buf, size_t len, int& err);
long SerialWrite(int fd, const void* buf, size_t len, int& err);

}  // namespace korvix
