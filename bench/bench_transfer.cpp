// Zmodem throughput of the node against lrzsz, 20 MB each way, beside lrzsz
// with itself over the same path.  The caller's side is always rz or sz
// behind a telnet relay (the client's 255 doubling); the node's side is the
// node (its telnet com object and the protocol front end) or, for the
// anchor, the other lrzsz program behind a relay in the node's place.  The
// link between them is a socket pair or a TCP connection over loopback.
// Each iteration runs both; the "ratio" counter is the anchor's time over
// the node's (1.0 or more: the node is at least as fast).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "bench/bench_figure.h"
#include "comms/port_object.h"
#include "comms/telnet_com.h"
#include "files/protocols/protocol_front_end.h"
#include "files/tag_list.h"
#include "foundation/config.h"
#include "foundation/datafile_records.h"
#include "foundation/exitinfo.h"
#include "foundation/syslog.h"
#include "tests/comms/loopback.h"
#include "tests/support/far_program.h"
#include "tests/support/telnet_relay.h"

namespace {

using namespace korvix;
using test::FarProgram;
using test::TelnetRelay;
namespace fs = std::filesystem;

constexpr size_t kBytes = 20 << 20;
constexpr int kWaitMs = 600000;

struct Scratch {
  fs::path root;
  Scratch() {
    char tmpl[] = "/tmp/korvix-bench-xfer-XXXXXX";
    root = mkdtemp(tmpl);
    for (const char* d : {"node", "node/up", "sys", "files", "far"}) fs::create_directories(root / d);
    std::string data(kBytes, '\0');
    uint32_t x = 99;
    for (auto& c : data) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 16);
    }
    FILE* f = fopen((root / "files/big.bin").c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    fs::copy_file(root / "files/big.bin", root / "far/big.bin");
    fs::current_path(root / "node");
    config.SysPath = ((root / "sys").string() + "/").c_str();
    RaConfig = &config;
    SetSysLogFileName((root / "sys/korvix.log").c_str());
    StartTagList();
  }
  ~Scratch() {
    TaggingObj().Close();
    fs::current_path("/");
    fs::remove_all(root);
  }
  ConfigRecord config;
};

Scratch& Files() {
  static Scratch s;
  return s;
}

// The link: a socket pair, or a TCP connection over loopback.
bool Link(bool tcp, int& a, int& b) {
  if (tcp) {
    test::TcpPair pair;
    if (!test::MakeTcpPair(pair)) return false;
    a = pair.ReleaseNode();
    b = pair.peer;
    pair.peer = -1;
    return true;
  }
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  a = sv[0];
  b = sv[1];
  return true;
}

// A program of lrzsz behind a relay on one end of the link.
struct RelayedProgram {
  int pair[2] = {-1, -1};
  std::unique_ptr<TelnetRelay> relay;
  std::unique_ptr<FarProgram> program;
  RelayedProgram(int linkFd, TelnetRelay::Side side, const std::vector<std::string>& argv, const fs::path& dir) {
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    relay = std::make_unique<TelnetRelay>(linkFd, pair[0], side);
    program = std::make_unique<FarProgram>(argv, pair[1], dir.string());
  }
  int Wait() { return program->Wait(kWaitMs); }
  ~RelayedProgram() {
    program.reset();
    relay.reset();
    ::close(pair[0]);
    ::close(pair[1]);
  }
};

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Clean() {
  Scratch& s = Files();
  fs::remove(s.root / "node/up/big.bin");
  fs::remove(s.root / "far/got.bin");
  for (const auto& e : fs::directory_iterator(s.root / "far"))
    if (e.path().filename() != "big.bin") fs::remove_all(e.path());
}

// The caller starts its program a moment after the node is set to go, as
// a caller does once the node says so; both runs start it alike.
constexpr auto kCallerStagger = std::chrono::milliseconds(20);

std::unique_ptr<RelayedProgram> StartCaller(int linkFd, bool nodeSends) {
  Scratch& s = Files();
  std::this_thread::sleep_for(kCallerStagger);
  return std::make_unique<RelayedProgram>(
      linkFd, TelnetRelay::Side::Caller,
      nodeSends ? std::vector<std::string>{"rz"} : std::vector<std::string>{"sz", "big.bin"},
      nodeSends ? s.root / "far/in" : s.root / "far");
}

// sz or rz with itself through two relays.
double Anchor(bool tcp, bool nodeSends) {
  Scratch& s = Files();
  Clean();
  int a = -1, b = -1;
  if (!Link(tcp, a, b)) return 0;
  fs::create_directories(s.root / "far/in");
  auto t0 = std::chrono::steady_clock::now();
  {
    // The node's place: the sender of a download, the receiver of an upload.
    RelayedProgram node(a, TelnetRelay::Side::Node,
                        nodeSends ? std::vector<std::string>{"sz", "big.bin"} : std::vector<std::string>{"rz"},
                        nodeSends ? s.root / "files" : s.root / "node/up");
    std::unique_ptr<RelayedProgram> caller = StartCaller(b, nodeSends);
    node.Wait();
    caller->Wait();
  }
  double secs = Seconds(t0);
  ::close(a);
  ::close(b);
  return secs;
}

// The node (its telnet com object and the front end) against rz or sz.
double Node(bool tcp, bool nodeSends) {
  Scratch& s = Files();
  Clean();
  TaggingObj().Clear();
  int a = -1, b = -1;
  if (!Link(tcp, a, b)) return 0;
  fs::create_directories(s.root / "far/in");
  TelnetComObject com;
  ComPortObj = &com;
  SavedComHandle = a;
  std::unique_ptr<PortObject> port(PortObject::Init(0, 0, 0));
  PortObj = port.get();
  if (nodeSends) {
    TagRecord e;
    e.FileName = "BIG.BIN";
    e.FileSize = static_cast<int32_t>(kBytes);
    TaggingObj().Put(0, e);
    TagFilePaths().Put(1, ShortString((s.root / "files").string() + "/"));
  }
  ProtocolRecord protocol;
  protocol.ProtocolName = "Zmodem";
  protocol.ProtocolKey = 'Z';
  Transfermodetype = nodeSends ? 0 : 1;
  UploadsCount = 0;
  auto t0 = std::chrono::steady_clock::now();
  double secs;
  {
    std::unique_ptr<RelayedProgram> caller;
    std::thread starter([&] { caller = StartCaller(b, nodeSends); });
    int32_t files = 0, kb = 0;
    RunInternalProtocol(false, nodeSends, false, protocol, ShortString((s.root / "node/up").string()), files, kb);
    starter.join();
    caller->Wait();
    secs = Seconds(t0);
  }
  PortObj = nullptr;
  port.reset();
  com.CloseAtEndOfCall();
  ComPortObj = nullptr;
  ::close(b);
  return secs;
}

void Run(benchmark::State& state, bool tcp, bool nodeSends) {
  double ours = 0, anchor = 0;
  for (auto _ : state) {
    double n = Node(tcp, nodeSends);
    double a = Anchor(tcp, nodeSends);
    ours += n;
    anchor += a;
    state.SetIterationTime(n);
  }
  double it = static_cast<double>(state.iterations());
  state.counters["node_MBps"] = kBytes / (ours / it) / 1e6;
  state.counters["lrzsz_MBps"] = kBytes / (anchor / it) / 1e6;
  state.counters["ratio"] = anchor / ours;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_ZmodemDownloadSocketPair(benchmark::State& s) { Run(s, false, true); }
void BM_ZmodemUploadSocketPair(benchmark::State& s) { Run(s, false, false); }
void BM_ZmodemDownloadTelnetTcp(benchmark::State& s) { Run(s, true, true); }
void BM_ZmodemUploadTelnetTcp(benchmark::State& s) { Run(s, true, false); }

BENCHMARK(BM_ZmodemDownloadSocketPair)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ZmodemUploadSocketPair)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ZmodemDownloadTelnetTcp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ZmodemUploadTelnetTcp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  using korvix::bench::FigureReporter;
  using korvix::bench::FormatNumber;
  return korvix::bench::RunWithFigures(argc, argv, [](const FigureReporter& r) {
    const std::pair<const char*, const char*> cases[] = {
        {"Zmodem download to rz, telnet on a socket pair", "BM_ZmodemDownloadSocketPair"},
        {"Zmodem upload from sz, telnet on a socket pair", "BM_ZmodemUploadSocketPair"},
        {"Zmodem download to rz, telnet over TCP", "BM_ZmodemDownloadTelnetTcp"},
        {"Zmodem upload from sz, telnet over TCP", "BM_ZmodemUploadTelnetTcp"},
    };
    for (const auto& [name, bench] : cases) {
      const FigureReporter::Run* run = r.Find(bench);
      if (!run) {
        korvix::bench::PrintMissingFigure(name, r.Why(bench), ">= 1x");
        continue;
      }
      korvix::bench::PrintFigure(
          name, FormatNumber(FigureReporter::Counter(*run, "node_MBps"), "MB/s"),
          "lrzsz with itself " + FormatNumber(FigureReporter::Counter(*run, "lrzsz_MBps"), "MB/s"),
          korvix::bench::FormatRatio(FigureReporter::Counter(*run, "ratio")), ">= 1x");
    }
  });
}
