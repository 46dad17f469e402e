// Bulk throughput through the telnet com object over loopback, in both
// directions, with data that holds 255s (escaped on the wire), beside a
// plain socket copy of the same bytes.  The ratio of the two is the cost of
// the com object: its buffers, threads and the telnet codec (goal 0.5x or
// better).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_figure.h"
#include "comms/telnet_codec.h"
#include "comms/telnet_com.h"

namespace {

using namespace korvix;

constexpr size_t kBytes = 4 << 20;

// Deterministic bytes, about one in sixteen a 255.
const std::string& Data() {
  static const std::string data = [] {
    std::string d(kBytes, '\0');
    uint32_t x = 12345;
    for (auto& c : d) {
      x = x * 1103515245 + 12345;
      uint8_t b = static_cast<uint8_t>(x >> 16);
      c = static_cast<char>((b & 15) == 0 ? 255 : b);
    }
    return d;
  }();
  return data;
}

const std::string& Wire() {
  static const std::string wire = [] {
    const std::string& d = Data();
    std::string w(2 * d.size(), '\0');
    size_t n = TelnetCodec::Encode(reinterpret_cast<const uint8_t*>(d.data()), d.size(),
                                   reinterpret_cast<uint8_t*>(w.data()));
    w.resize(n);
    return w;
  }();
  return wire;
}

struct Pair {
  int a = -1, b = -1;
  Pair() {
    int ls = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ::bind(ls, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(ls, 1);
    ::getsockname(ls, reinterpret_cast<sockaddr*>(&sa), &len);
    b = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(b, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    a = ::accept(ls, nullptr, nullptr);
    ::close(ls);
  }
  ~Pair() {
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
  }
};

void ReadCount(int fd, size_t n) {
  std::vector<char> buf(65536);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, buf.data(), std::min(buf.size(), n - got));
    if (r <= 0) return;
    got += static_cast<size_t>(r);
  }
}

void WriteAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t r = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (r <= 0) return;
    off += static_cast<size_t>(r);
  }
}

// The node sends: SendBlock into the com object, the peer reads the wire.
void BM_TelnetComSend(benchmark::State& state) {
  Pair pair;
  TelnetComObject com;
  com.OpenHandle(pair.a);
  pair.a = -1;
  ReadCount(pair.b, 9);  // the option offers
  const std::string& data = Data();
  for (auto _ : state) {
    std::thread reader([&] { ReadCount(pair.b, Wire().size()); });
    int32_t written = 0;
    com.SendBlock(data.data(), static_cast<int32_t>(data.size()), written);
    reader.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
  com.CloseAtEndOfCall();
}

// The caller sends: the peer writes the wire, the node takes it with ReadBlock.
void BM_TelnetComReceive(benchmark::State& state) {
  Pair pair;
  TelnetComObject com;
  com.OpenHandle(pair.a);
  pair.a = -1;
  ReadCount(pair.b, 9);
  std::vector<char> buf(kComBufferSize);
  for (auto _ : state) {
    std::thread writer([&] { WriteAll(pair.b, Wire()); });
    size_t got = 0;
    while (got < kBytes) {
      int32_t n = 0;
      com.ReadBlock(buf.data(), static_cast<int32_t>(std::min(buf.size(), kBytes - got)), n);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    writer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  com.CloseAtEndOfCall();
}

// The same bytes copied over a plain socket pair, no com object.
void BM_PlainSocketCopy(benchmark::State& state) {
  Pair pair;
  const std::string& data = Data();
  for (auto _ : state) {
    std::thread reader([&] { ReadCount(pair.b, data.size()); });
    WriteAll(pair.a, data);
    reader.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

BENCHMARK(BM_TelnetComSend)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TelnetComReceive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSocketCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return korvix::bench::RunWithFigures(argc, argv, [](const korvix::bench::FigureReporter& r) {
    r.RateFigure("telnet com object, node sends", "BM_TelnetComSend", "plain socket copy", "BM_PlainSocketCopy",
                 ">= 0.5x");
    r.RateFigure("telnet com object, node receives", "BM_TelnetComReceive", "plain socket copy",
                 "BM_PlainSocketCopy", ">= 0.5x");
  });
}
