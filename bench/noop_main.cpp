// A program that does nothing: the anchor beside which bench_calls shows how
// long the front end takes to hand a caller to a node and what a node costs.
// With --wait it waits until its standard input closes, so that its memory
// can be looked at while it runs.
#include <unistd.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--wait") == 0) {
    char c;
    while (read(0, &c, 1) > 0) {
    }
  }
  return 0;
}
