/*
 * Sends title sequences to the controlling terminal while enabled, using gPushed to pair one push
 * with one pop.
 */
#include "platform/console_title.h"

#include <fcntl.h>
#include <unistd.h>

namespace korvix {

namespace {

bool gEnabled = false;
bool gPushed = false;

void Send(const std::string& s) {
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t r = write(fd, s.data(), s.size());
  (void)r;
  close(fd);
}

}  // namespace

void EnableTerminalTitle(bool on) { gEnabled = on; }

void SetTerminalTitle(const std::string& utf8) {
  if (!gEnabled) return;
  if (utf8.empty()) {
    if (gPushed) Send("\x1b[23;2t");
    gPushed = false;
    return;
  }
  std::string clean;
  // Control bytes are dropped because an escape or bell would end the title early; bytes from 128
  // up stay, keeping UTF-8 whole.
  for (char c : utf8)
    if (static_cast<unsigned char>(c) >= 32 && c != 127) clean += c;
  std::string seq;
  if (!gPushed) seq += "\x1b[22;2t";
  gPushed = true;
  seq += "\x1b]2;" + clean + "\x07";
  Send(seq);
}

}  // namespace korvix
