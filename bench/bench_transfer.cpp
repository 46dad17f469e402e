// Zmodem throughput of the node against lrzsz, 20 MB each way, beside lrzsz
// with itself over the same path.  The caller's side is always rz or sz
// behind a telnet relay (the client's 255 doubling); the node's side is the
// node (its telnet com object and the protocol front end) or, for the
// anchor, the other lrzsz program behind a relay in the node's place.  The
// link between them is a socket pair or a TCP connection over loopback; or
// the caller's side is a caller's own: inetutils telnet run as "telnet -8
// -E" on a pseudo-terminal over TCP, with rz or sz on its terminal.  Each
// iteration runs both; the "ratio" counter is the anchor's time over the
// node's (1.0 or more: the node is at least as fast).  A file that does not
// arrive whole fails the benchmark.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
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

enum class Path { SocketPair, Tcp, TelnetClient };

// The caller's telnet client, as a caller runs it: "telnet -8 -E" on a
// pseudo-terminal, connected to a listener on loopback.  The program the
// caller starts takes the terminal over once the client is in character
// mode.  The terminal's master is handed out (whoever takes it closes it);
// the client is ended by its pid.
class TelnetClient {
 public:
  // Starts the client and takes its connection: Node is the accepted end,
  // Term the terminal's master.
  bool Connect(int& node, int& term) {
    int ls = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (ls < 0 || ::bind(ls, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(ls, 1) != 0 ||
        ::getsockname(ls, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || !Spawn(ntohs(sa.sin_port))) {
      if (ls >= 0) ::close(ls);
      return false;
    }
    pollfd p{ls, POLLIN, 0};
    node = ::poll(&p, 1, 10000) == 1 ? ::accept4(ls, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    ::close(ls);
    term = master_;
    return node >= 0;
  }

  // Waits for the client's banner and character mode; what came after the
  // banner (the node's first bytes) is in Early.
  bool WaitCharacterMode(std::string& early) {
    static const std::string kBanner = "Escape character is 'off'.\r\n";
    std::string seen;
    for (int waited = 0; waited < 10000; waited += 10) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) == 1) {
        char buf[4096];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
      }
      termios t{};
      size_t at = seen.find(kBanner);
      if (at != std::string::npos && ::tcgetattr(master_, &t) == 0 && !(t.c_lflag & (ECHO | ICANON))) {
        early = seen.substr(at + kBanner.size());
        return true;
      }
    }
    return false;
  }

  ~TelnetClient() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  bool Spawn(int port) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
    const std::string slave = ::ptsname(master_), portText = std::to_string(port);
    const char* argv[] = {"telnet", "-8", "-E", "127.0.0.1", portText.c_str(), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);  // the terminal becomes its own
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, slave.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&fa, 0, 1);
    posix_spawn_file_actions_adddup2(&fa, 0, 2);
    if (posix_spawnp(&pid_, "telnet", &fa, &attr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return pid_ > 0;
  }

  pid_t pid_ = -1;
  int master_ = -1;
};

// The link: a socket pair, a TCP connection over loopback, or the caller's
// telnet client (then B is its terminal).
bool Link(Path path, std::unique_ptr<TelnetClient>& client, int& a, int& b) {
  if (path == Path::TelnetClient) {
    client = std::make_unique<TelnetClient>();
    return client->Connect(a, b);
  }
  if (path == Path::Tcp) {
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

// A program of lrzsz behind a relay on one end of the link; Early is what
// the program reads before the relay's first bytes.
struct RelayedProgram {
  int pair[2] = {-1, -1};
  std::unique_ptr<TelnetRelay> relay;
  std::unique_ptr<FarProgram> program;
  RelayedProgram(int linkFd, TelnetRelay::Side side, const std::vector<std::string>& argv, const fs::path& dir,
                 const std::string& early = "") {
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    if (!early.empty() && ::send(pair[0], early.data(), early.size(), MSG_NOSIGNAL) < 0) {
    }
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

// Behind a relay standing in for the client, or on the client's terminal
// once it is in character mode (null when it never is).
std::unique_ptr<RelayedProgram> StartCaller(int linkFd, bool nodeSends, TelnetClient* client) {
  Scratch& s = Files();
  std::this_thread::sleep_for(kCallerStagger);
  std::string early;
  if (client && !client->WaitCharacterMode(early)) return nullptr;
  return std::make_unique<RelayedProgram>(
      linkFd, client ? TelnetRelay::Side::Plain : TelnetRelay::Side::Caller,
      nodeSends ? std::vector<std::string>{"rz"} : std::vector<std::string>{"sz", "big.bin"},
      nodeSends ? s.root / "far/in" : s.root / "far", early);
}

// The file came whole to the receiver's directory.
bool Arrived(bool nodeSends) {
  Scratch& s = Files();
  std::error_code ec;
  return fs::file_size(nodeSends ? s.root / "far/in/big.bin" : s.root / "node/up/big.bin", ec) == kBytes;
}

// sz or rz with itself through two relays.
// The time taken, or -1 when the file did not arrive whole.
double Anchor(Path path, bool nodeSends) {
  Scratch& s = Files();
  Clean();
  int a = -1, b = -1;
  std::unique_ptr<TelnetClient> client;
  if (!Link(path, client, a, b)) return -1;
  fs::create_directories(s.root / "far/in");
  auto t0 = std::chrono::steady_clock::now();
  {
    // The node's place: the sender of a download, the receiver of an upload.
    RelayedProgram node(a, TelnetRelay::Side::Node,
                        nodeSends ? std::vector<std::string>{"sz", "big.bin"} : std::vector<std::string>{"rz"},
                        nodeSends ? s.root / "files" : s.root / "node/up");
    std::unique_ptr<RelayedProgram> caller = StartCaller(b, nodeSends, client.get());
    node.Wait();
    if (caller) caller->Wait();
  }
  double secs = Seconds(t0);
  ::close(a);
  ::close(b);
  return Arrived(nodeSends) ? secs : -1;
}

// The node (its telnet com object and the front end) against rz or sz:
// the time taken, or -1 when the file did not arrive whole.
double Node(Path path, bool nodeSends) {
  Scratch& s = Files();
  Clean();
  TaggingObj().Clear();
  int a = -1, b = -1;
  std::unique_ptr<TelnetClient> client;
  if (!Link(path, client, a, b)) return -1;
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
    std::thread starter([&] { caller = StartCaller(b, nodeSends, client.get()); });
    int32_t files = 0, kb = 0;
    RunInternalProtocol(false, nodeSends, false, protocol, ShortString((s.root / "node/up").string()), files, kb);
    starter.join();
    if (caller) caller->Wait();
    secs = Seconds(t0);
  }
  PortObj = nullptr;
  port.reset();
  com.CloseAtEndOfCall();
  ComPortObj = nullptr;
  ::close(b);
  return Arrived(nodeSends) ? secs : -1;
}

void Run(benchmark::State& state, Path path, bool nodeSends) {
  double ours = 0, anchor = 0;
  for (auto _ : state) {
    double n = Node(path, nodeSends);
    double a = Anchor(path, nodeSends);
    if (n < 0 || a < 0) return state.SkipWithError(n < 0 ? "the node's file did not arrive whole"
                                                          : "lrzsz's file did not arrive whole");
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

void BM_ZmodemDownloadSocketPair(benchmark::State& s) { Run(s, Path::SocketPair, true); }
void BM_ZmodemUploadSocketPair(benchmark::State& s) { Run(s, Path::SocketPair, false); }
void BM_ZmodemDownloadTelnetTcp(benchmark::State& s) { Run(s, Path::Tcp, true); }
void BM_ZmodemUploadTelnetTcp(benchmark::State& s) { Run(s, Path::Tcp, false); }
void BM_ZmodemDownloadTelnetClient(benchmark::State& s) { Run(s, Path::TelnetClient, true); }
void BM_ZmodemUploadTelnetClient(benchmark::State& s) { Run(s, Path::TelnetClient, false); }

BENCHMARK(BM_ZmodemDownloadSocketPair)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ZmodemUploadSocketPair)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ZmodemDownloadTelnetTcp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ZmodemUploadTelnetTcp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ZmodemDownloadTelnetClient)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ZmodemUploadTelnetClient)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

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
        {"Zmodem download to rz, through telnet -8 -E", "BM_ZmodemDownloadTelnetClient"},
        {"Zmodem upload from sz, through telnet -8 -E", "BM_ZmodemUploadTelnetClient"},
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
