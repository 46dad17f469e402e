// Sends numbered on-line messages from one node to all the others, as the
// message command of that node writes them, for the multi-node test:
//   logon_node_sender SYSDIR FROM NODES SECONDS
// Message i to node t reads "<FROM-t-i>".  Prints the number of rounds.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "foundation/exitinfo.h"
#include "foundation/recfields.h"
#include "platform/clock.h"
#include "session/useron.h"

int main(int argc, char** argv) {
  using namespace korvix;
  if (argc != 5) {
    std::fprintf(stderr, "usage: logon_node_sender SYSDIR FROM NODES SECONDS\n");
    return 2;
  }
  static ConfigRecord config;
  ZeroRecord(config);
  config.SemaphorePath = (std::string(argv[1]) + "/semaphore/").c_str();
  RaConfig = &config;
  const int from = std::atoi(argv[2]);
  const int nodes = std::atoi(argv[3]);
  const uint64_t until = GetClock().MonotonicMs() + 1000ull * static_cast<uint64_t>(std::atoi(argv[4]));
  int rounds = 0;
  while (GetClock().MonotonicMs() < until) {
    for (int t = 1; t <= nodes; ++t) {
      if (t == from) continue;
      std::string tag = "<" + std::to_string(from) + "-" + std::to_string(t) + "-" + std::to_string(rounds) + ">";
      std::vector<ShortString> lines = {ShortString(tag)};
      if (!AppendNodeMessage(t, FormatOnlineMessage(ShortString("Caller Number") + std::to_string(from).c_str(), from,
                                                    lines, false)))
        return 1;
    }
    ++rounds;
    GetClock().SleepMs(1000);
  }
  std::printf("%d\n", rounds);
  return 0;
}
