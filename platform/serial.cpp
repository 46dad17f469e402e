/*
 * Opens a tty and drives it through termios and ioctl calls. The only data kept here is a constant
 * speed table; the settings live on the descriptor. Line and flow settings are changed by reading
 * the current attributes, editing that copy and writing it back, so bits a call does not touch
 * survive. Interrupted opens, attribute writes, reads and writes are repeated, not reported.
 */
#include "platform/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace korvix {

namespace {

struct SpeedEntry {
  int32_t bps;
  speed_t code;
};

// Searched in both directions. B0 is absent, so a baud of 0 is refused with EINVAL, and a line at
// B0 reads back as 0, just like an unknown code.
const SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedCode(int32_t bps, speed_t& code) {
  for (const auto& e : kSpeeds)
    if (e.bps == bps) {
      code = e.code;
      return true;
    }
  return false;
}

int32_t SpeedBps(speed_t code) {
  for (const auto& e : kSpeeds)
    if (e.code == code) return e.bps;
  return 0;
}

int GetAttr(int fd, struct termios& t) { return ::tcgetattr(fd, &t) < 0 ? errno : 0; }

int SetAttr(int fd, const struct termios& t) {
  int r;
  do {
    r = ::tcsetattr(fd, TCSANOW, &t);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? errno : 0;
}

}  // namespace

std::string SerialDevicePath(int comNumber) {
  std::string var = "KORVIX_COM" + std::to_string(comNumber);
  const char* v = ::getenv(var.c_str());
  // An empty variable counts as unset. COM numbers start at 1 and device numbers at 0, so COM1
  // falls back to /dev/ttyS0.
  if (v && *v) return v;
  return "/dev/ttyS" + std::to_string(comNumber - 1);
}

int SerialOpen(const std::string& path, int& err) {
  int fd;
  do {
    // O_NONBLOCK keeps the open from waiting for carrier while CLOCAL is still off.
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  if (!::isatty(fd)) {
    err = ENOTTY;
    ::close(fd);
    return -1;
  }
  ::ioctl(fd, TIOCEXCL);  // no sharing; a pseudo terminal may refuse, which is harmless
  err = 0;
  return fd;
}

void SerialClose(int fd) {
  if (fd >= 0) ::close(fd);
}

bool SerialIsTty(int fd) { return fd >= 0 && ::isatty(fd); }

// The flags returned are those from before the change, ready for SerialRestoreFlags, which ignores
// the -1 of a failed call.
int SerialSetNonBlocking(int fd, bool on) {
  int fl = ::fcntl(fd, F_GETFL);
  if (fl < 0) return -1;
  int nfl = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
  if (nfl != fl) ::fcntl(fd, F_SETFL, nfl);
  return fl;
}

void SerialRestoreFlags(int fd, int flags) {
  if (fd >= 0 && flags >= 0) ::fcntl(fd, F_SETFL, flags);
}

int SerialLineAttributes(struct termios& t, int32_t baud, char parity, int dataBits) {
  // cfmakeraw clears IXON, so the flow bits are saved before it and put back after.
  tcflag_t keepI = t.c_iflag & (IXON | IXOFF | IXANY);
  tcflag_t keepC = t.c_cflag & CRTSCTS;
  ::cfmakeraw(&t);
  t.c_iflag |= keepI;
  t.c_cflag |= keepC | CLOCAL | CREAD;
  // The fields are emptied before the new values are OR-ed in. cfmakeraw leaves CS8, which fills
  // the whole CSIZE field, so adding CS7 to it would still mean 8 bits; a leftover PARODD would
  // turn 'E' into odd parity.
  t.c_cflag &= ~(HUPCL | CSTOPB | PARENB | PARODD | CMSPAR | CSIZE);
  switch (dataBits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  switch (parity) {
    case 'E': t.c_cflag |= PARENB; break;
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'M': t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    default: break;
  }
  // A read wants at least one byte and has no timer, so an idle non-blocking line gives EAGAIN,
  // not a 0 that would look like a hang-up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (baud < 0) return 0;
  speed_t code;
  if (!SpeedCode(baud, code)) return EINVAL;
  ::cfsetispeed(&t, code);
  ::cfsetospeed(&t, code);
  return 0;
}

int SerialSetLine(int fd, int32_t baud, char parity, int dataBits) {
  struct termios t;
  if (int e = GetAttr(fd, t)) return e;
  // An unlisted speed does not stop the write: the new format is set, the old speed stays and
  // EINVAL is returned, unless the write itself fails.
  int result = SerialLineAttributes(t, baud, parity, dataBits);
  if (int e = SetAttr(fd, t)) return e;
  return result;
}

int32_t SerialGetSpeed(int fd) {
  struct termios t;
  if (GetAttr(fd, t)) return 0;
  return SpeedBps(::cfgetospeed(&t));
}

bool SerialGetFormat(int fd, int& dataBits, char& parity, int& stopBits) {
  struct termios t;
  if (GetAttr(fd, t)) return false;
  switch (t.c_cflag & CSIZE) {
    case CS5: dataBits = 5; break;
    case CS6: dataBits = 6; break;
    case CS7: dataBits = 7; break;
    default: dataBits = 8; break;
  }
  // PARENB is tested first because the other parity bits have no effect without it.
  if (!(t.c_cflag & PARENB)) parity = 'N';
  else if (t.c_cflag & CMSPAR) parity = 'M';
  else parity = (t.c_cflag & PARODD) ? 'O' : 'E';
  stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
  return true;
}

int SerialSetFlow(int fd, bool softOut, bool softIn, bool hardware) {
  struct termios t;
  if (int e = GetAttr(fd, t)) return e;
  if (softOut) t.c_iflag |= IXON;
  if (softIn) t.c_iflag |= IXOFF;
  if (hardware) t.c_cflag |= CRTSCTS;
  return SetAttr(fd, t);
}

bool SerialGetFlow(int fd, bool& softOut, bool& softIn, bool& hardware) {
  struct termios t;
  if (GetAttr(fd, t)) return false;
  softOut = t.c_iflag & IXON;
  softIn = t.c_iflag & IXOFF;
  hardware = t.c_cflag & CRTSCTS;
  return true;
}

int SerialGetModemBits(int fd, uint8_t& bits) {
  int m = 0;
  if (::ioctl(fd, TIOCMGET, &m) < 0) return errno;
  // Cleared only once the ioctl has succeeded, so a failure leaves the caller's value alone.
  bits = 0;
  if (m & TIOCM_CTS) bits |= kModemCts;
  if (m & TIOCM_DSR) bits |= kModemDsr;
  if (m & TIOCM_RNG) bits |= kModemRing;
  if (m & TIOCM_CAR) bits |= kModemDcd;
  return 0;
}

int SerialSetDtr(int fd, bool on) {
  int bit = TIOCM_DTR;
  // These requests change only the bits in the mask, so RTS keeps its state.
  return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) < 0 ? errno : 0;
}

bool SerialGetDtr(int fd, bool& on) {
  int m = 0;
  if (::ioctl(fd, TIOCMGET, &m) < 0) return false;
  on = m & TIOCM_DTR;
  return true;
}

int SerialDiscard(int fd, bool input, bool output) {
  if (!input && !output) return 0;
  int which = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
  return ::tcflush(fd, which) < 0 ? errno : 0;
}

int SerialInQueue(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) < 0 ? 0 : n;
}

int SerialOutQueue(int fd) {
  int n = 0;
  return ::ioctl(fd, TIOCOUTQ, &n) < 0 ? 0 : n;
}

long SerialRead(int fd, void* buf, size_t len, int& err) {
  ssize_t r;
  do {
    r = ::read(fd, buf, len);
  } while (r < 0 && errno == EINTR);
  err = r < 0 ? errno : 0;
  return static_cast<long>(r);
}

long SerialWrite(int fd, const void* buf, size_t len, int& err) {
  ssize_t r;
  do {
    r = ::write(fd, buf, len);
  } while (r < 0 && errno == EINTR);
  err = r < 0 ? errno : 0;
  return static_cast<long>(r);
}

}  // namespace korvix
