// A stand-in node for the tests that use a real telnet client or a front
// end's handover: parses -XT, -H<n>, -XE<n> and -C<n>, opens the channel
// through OpenComPort, and then echoes every byte the caller sends as
// "[<decimal>]".  A "!" is answered with "<", the byte 255 and ">".
// With KORVIX_ECHO_LOG set it writes what fds 0-2 refer to after the open.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "comms/comobject.h"
#include "comms/open_com_port.h"
#include "comms/port_object.h"
#include "foundation/session_state.h"

using namespace korvix;

namespace {

void LogFds() {
  const char* path = std::getenv("KORVIX_ECHO_LOG");
  if (!path) return;
  FILE* f = std::fopen(path, "w");
  if (!f) return;
  for (int fd = 0; fd <= 2; ++fd) {
    char target[256] = {};
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    std::fprintf(f, "fd%d=%s\n", fd, n > 0 ? target : "closed");
  }
  std::fprintf(f, "handle=%d\n", ComPortObj ? ComPortObj->GetHandle() : -1);
  std::fclose(f);
}

void Send(const std::string& s) {
  int32_t written = 0;
  ComPortObj->SendBlock(s.data(), static_cast<int32_t>(s.size()), written);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.size() < 2 || (a[0] != '-' && a[0] != '/')) continue;
    std::string opt = a.substr(1);
    for (auto& c : opt) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (opt == "XT") TelnetMode = true;
    else if (opt.rfind("XE", 0) == 0) ComEngineKind = static_cast<uint8_t>(std::atoi(a.c_str() + 3));
    else if (opt[0] == 'H') ComHandle = HandleFromOption(ShortString(a.substr(2)));
    else if (opt[0] == 'C') ComPortNumber = static_cast<uint8_t>(std::atoi(a.c_str() + 2) - 1);
  }
  OpenComPort(false, 11520);
  if (!ComPortObj || !PortObj || AsyncStatus != 0) {
    std::fprintf(stderr, "Unable to open comport: COM%d (%s)\nUnable to open communications port, aborting!\n",
                 ComPortNumber + 1, StatusCodeText(AsyncStatus).str().c_str());
    return 1;
  }
  LogFds();
  Send("READY\r\n");
  for (;;) {
    uint8_t c = 0;
    int32_t got = 0;
    ComPortObj->ReadBlock(&c, 1, got);
    if (got == 0) {
      if (!ComPortObj->Carrier()) break;
      continue;
    }
    if (c == '!') Send(std::string("<\xff>"));
    else Send("[" + std::to_string(c) + "]");
  }
  ComPortObj->FlushOutput(nullptr);
  CloseComPort(true);
  return 0;
}
