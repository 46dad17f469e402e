// Arbitrary lines from an IRC server for the client's line parser, one
// line per LF of the input.  Besides a crash or a read out of bounds, a
// finding is a shown text that holds a control byte other than the IRC
// colour code, or a backquote: every value from the server is to be
// neutralised before it stands in the system's own texts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "comms/irc_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvix::tIRCclient client;  // no socket: what it would answer goes nowhere
  client.IrcNick = "korvix";
  client.ChannelPrefix = "[%s] ";
  client.ChannelMsgFormat = "<%s> ";
  const std::string input(reinterpret_cast<const char*>(data), size);
  // A channel to keep nick lists for.
  client.fReadBuf = ":irc.x 366 korvix #demo :End\r\n";
  client.JoinChannel("#demo", "");
  client.fReadBuf.clear();
  size_t start = 0;
  while (start <= input.size()) {
    size_t lf = input.find('\n', start);
    if (lf == std::string::npos) lf = input.size();
    std::string out;
    client.ParseServerLine(input.substr(start, lf - start), out);
    for (char c : out) {
      auto b = static_cast<uint8_t>(c);
      if ((b < 32 && b != 3) || b == '`' || b == 127) std::abort();
    }
    start = lf + 1;
  }
  return 0;
}
