// The message bases beside their anchors, each pair in the same run:
//   - the personal-mail search (FindFirstForUser / FindNextForUser) over 100
//     JAM areas of 10,000 messages, beside reading those 100 .jdx files
//     whole (target: at most 2 times the read), and beside opening and
//     closing the 100 bases alone;
//   - walking the 10,000 headers of one JAM area (seek, header, names,
//     subject, date), beside jamnntpd's XOVER of the same area over
//     loopback (target: no slower);
//   - 1,000 posts into a JAM area, beside 1,000 POSTs to jamnntpd into
//     another (target: at least its rate).
// jamnntpd is Debian's (scripts/install-deps.sh installs it); without it
// the peer's figures are skipped.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_figure.h"
#include "bench/bench_files.h"
#include "bench/bench_jam_areas.h"
#include "messaging/jam_base.h"
#include "messaging/jam_records.h"
#include "messaging/msgbase_open.h"

// Times message-base work in this process against two anchors: plain reads of the index files, and
// a jamnntpd child process reached over loopback. The test areas are built on first use, before a
// benchmark's timed loop starts, and are then shared by the benchmarks that need them. Peer starts
// and stops the server, and Conn carries one NNTP session with it line by line. Each benchmark
// checks its hit count or the replies where it can, and main looks the results up by benchmark
// name, so a renamed function needs its string there changed too.
extern char** environ;

namespace {

using namespace korvix;

constexpr int kAreas = 100;
constexpr int kPerArea = 10000;
// The step between hits is kPerArea / kMine, here 1000, so kMine must divide kPerArea for the hit
// count to come out exact.
constexpr int kMine = 10;  // messages an area to the searched user
constexpr int kWalked = 10000;
constexpr int kPosts = 1000;
const char* kJamnntpd = "/usr/sbin/jamnntpd";

using korvix_bench::Append;
using korvix_bench::WriteFile;

// The static makes the scratch directory once, on the first call; later calls return the same
// path.
const std::string& Dir() {
  static const std::string dir = korvix_bench::MakeScratchDir("msgbase");
  return dir;
}

// 100 areas of 10,000 messages to 50 other users in turn, ten an area to
// the searched user (a caller's personal mail); only those have headers of
// their own, the others share one.
const std::vector<std::string>& SearchAreas() {
  // Built once for all three benchmarks that use it. The paths are kept bare, since the index read
  // works on them directly; the opening calls put the "J" in front.
  static std::vector<std::string> bases = [] {
    std::vector<std::string> out;
    for (int a = 0; a < kAreas; ++a) {
      std::string base = Dir() + "/area" + std::to_string(a);
      // The lambda picks messages 7, 1007, 2007 and so on up to 9007, which makes ten for each
      // area.
      korvix_bench::WriteAddresseeBase(base, kPerArea, "Test Sysop",
                                       [](int m) { return m % (kPerArea / kMine) == 7; });
      out.push_back(base);
    }
    return out;
  }();
  return bases;
}

void BM_UserSearch100Areas(benchmark::State& state) {
  const auto& bases = SearchAreas();
  int64_t found = 0;
  for (auto _ : state) {
    for (const std::string& base : bases) {
      MsgBasePtr b;
      if (!OpenMsgBase(b, "J" + base)) abort();
      // Success must be tested after the first find and after each next one, as the loop condition
      // does.
      for (b->FindFirstForUser("Test Sysop", "Test Sysop"); b->FindForUserSucceeded(); b->FindNextForUser()) ++found;
      CloseMsgBase(b);
    }
  }
  // Every iteration must find 100 * 10 = 1,000 messages, so three iterations must total 3,000. A
  // search that misses mail is reported as an error and not as a fast time.
  if (found != static_cast<int64_t>(state.iterations()) * kAreas * kMine) state.SkipWithError("wrong hits");
}
BENCHMARK(BM_UserSearch100Areas)->Unit(benchmark::kMillisecond);

// What opening and closing the 100 bases costs by itself (three files each
// through the path resolver, the base header read): the search's floor.
void BM_OpenClose100Areas(benchmark::State& state) {
  const auto& bases = SearchAreas();
  for (auto _ : state) {
    for (const std::string& base : bases) {
      MsgBasePtr b;
      if (!OpenMsgBase(b, "J" + base)) abort();
      CloseMsgBase(b);
    }
  }
}
BENCHMARK(BM_OpenClose100Areas)->Unit(benchmark::kMillisecond);

void BM_ReadIndexes100Areas(benchmark::State& state) {
  const auto& bases = SearchAreas();
  // One 64 KB buffer, allocated before the loop and reused, keeps allocation out of the measured
  // read.
  std::vector<char> buf(1 << 16);
  for (auto _ : state) {
    korvix_bench::ReadIndexes(bases, buf);
    benchmark::DoNotOptimize(buf.data());
  }
}
BENCHMARK(BM_ReadIndexes100Areas)->Unit(benchmark::kMillisecond);

// ---- One area of 10,000 messages, written through the base ----

void Post(MessageBase& b, int i) {
  // Both the walked area and the timed posts go through here, so a change to the text or fields
  // alters both benchmarks. The two body lines match those sent to jamnntpd.
  b.StartNewMessage();
  b.SetMailType(MailType::Echomail);
  b.SetOrigAddress({2, 999, 1, 0});
  b.SetFrom("Writer " + std::to_string(i % 17));
  // Numbers divisible by five go to the sysop: 0, 5, 10 and so on, 2,000 of the 10,000 in the
  // walked area.
  b.SetTo(i % 5 ? "All" : "Test Sysop");
  b.SetSubject("Subject of message " + std::to_string(i));
  // The offset keeps the serial at eight digits and different for each message of an area: message
  // 42 gets 10000042.
  b.WriteKludgeLine("\x01MSGID: 2:999/1 " + std::to_string(10000000 + i));
  b.WriteLine("A line of text for message " + std::to_string(i));
  b.WriteLine("and a second one.");
  if (b.WriteMessage() != 0) abort();
}

const std::string& WalkArea() {
  static std::string base = [] {
    std::string base = Dir() + "/walk";
    MsgBasePtr b;
    if (!OpenOrCreateMsgBase(b, "J" + base)) abort();
    for (int i = 0; i < kWalked; ++i) Post(*b, i);
    // Closed before the path is handed out, because the header walk and jamnntpd each open the
    // area for themselves.
    CloseMsgBase(b);
    return base;
  }();
  return base;
}

void BM_WalkHeaders10000(benchmark::State& state) {
  const std::string& base = WalkArea();
  int64_t n = 0;
  for (auto _ : state) {
    MsgBasePtr b;
    if (!OpenMsgBase(b, "J" + base)) abort();
    for (b->SeekFirst(1); b->SeekSucceeded(); b->SeekNext()) {
      // The seek only chooses the message; the header is read before the getters are asked for its
      // fields.
      b->ReadHeader();
      benchmark::DoNotOptimize(b->GetFrom());
      benchmark::DoNotOptimize(b->GetTo());
      benchmark::DoNotOptimize(b->GetSubject());
      benchmark::DoNotOptimize(b->GetDate());
      ++n;
    }
    CloseMsgBase(b);
  }
  if (n != static_cast<int64_t>(state.iterations()) * kWalked) state.SkipWithError("wrong count");
}
BENCHMARK(BM_WalkHeaders10000)->Unit(benchmark::kMillisecond);

// ---- jamnntpd ----

struct Peer {
  // Stays -1 when no child was started, which turns off both the wait for the server and the kill
  // in the destructor.
  pid_t pid = -1;
  int port = 0;
  std::string dir;

  explicit Peer(const std::vector<std::pair<std::string, std::string>>& groups) {
    // The process id and the object's address keep the directories of peers that exist at the same
    // time apart.
    dir = Dir() + "/peer" + std::to_string(getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this));
    mkdir(dir.c_str(), 0700);
    std::string g;
    // One line for each group, such as "WALK A 2:999/1 " followed by the area's path.
    for (const auto& [name, base] : groups) g += name + " A 2:999/1 " + base + "\n";
    WriteFile(dir + "/groups", g);
    WriteFile(dir + "/allow", "127.0.0.1 * *\n");
    WriteFile(dir + "/users", "");
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // The port in sa is zero, so the kernel picks a free one and getsockname reads it back. The
    // socket is closed again so that jamnntpd can listen on that port.
    bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    close(s);
    std::string p = std::to_string(port), gf = dir + "/groups", af = dir + "/allow", uf = dir + "/users",
                lf = dir + "/log";
    const char* argv[] = {kJamnntpd, "-p", p.c_str(), "-g", gf.c_str(), "-a", af.c_str(), "-u", uf.c_str(),
                          "-x", "/etc/jamnntpd.xlat", "-l", lf.c_str(), "-noecholog", "-m", "50", nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, kJamnntpd, &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The spawn returns before the server listens, so connections are tried every 10 ms, at most
    // 500 times, about five seconds in all.
    for (int i = 0; i < 500 && pid > 0; ++i) {
      int fd = Connect();
      if (fd >= 0) {
        close(fd);
        break;
      }
      usleep(10000);
    }
  }
  ~Peer() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      // Collects the killed child, which would otherwise stay a zombie until the benchmark exits.
      waitpid(pid, nullptr, 0);
    }
  }
  // Returns a connected socket that the caller must close, or -1 when the connection is refused.
  int Connect() const {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
};

// A buffered NNTP line reader over a socket.
struct Conn {
  int fd;
  std::string buf;
  explicit Conn(int f) : fd(f) {}
  ~Conn() { close(fd); }
  // Returns one line with its line end, or an empty string at end of stream or on a read error.
  // Bytes after the newline stay in buf for the next call, so a reply of many lines costs few
  // reads.
  std::string Line() {
    for (;;) {
      size_t nl = buf.find('\n');
      if (nl != std::string::npos) {
        std::string l = buf.substr(0, nl + 1);
        buf.erase(0, nl + 1);
        return l;
      }
      char tmp[65536];
      ssize_t n = read(fd, tmp, sizeof tmp);
      if (n <= 0) return "";
      buf.append(tmp, static_cast<size_t>(n));
    }
  }
  void Send(const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = write(fd, s.data() + off, s.size() - off);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }
  // Returns only the first line of the reply; the caller must read the rest of a longer one before
  // sending another command.
  std::string Cmd(const std::string& c) {
    Send(c + "\r\n");
    return Line();
  }
};

void BM_JamnntpdXover10000(benchmark::State& state) {
  if (access(kJamnntpd, X_OK) != 0) return state.SkipWithError("jamnntpd missing");
  Peer peer({{"WALK", WalkArea()}});
  int64_t lines = 0;
  for (auto _ : state) {
    Conn c(peer.Connect());
    // Takes the server's greeting first, or each later command would be paired with the reply
    // before it.
    c.Line();
    c.Cmd("GROUP WALK");
    if (c.Cmd("XOVER 1-" + std::to_string(kWalked)).rfind("224", 0) != 0) return state.SkipWithError("no XOVER");
    // The 224 status line is already consumed, so only article lines are counted. The lone dot
    // ends the list, and an empty string means the connection was lost.
    for (std::string l = c.Line(); !l.empty() && l != ".\r\n"; l = c.Line()) ++lines;
    c.Cmd("QUIT");
  }
  if (lines != static_cast<int64_t>(state.iterations()) * kWalked) state.SkipWithError("wrong count");
}
BENCHMARK(BM_JamnntpdXover10000)->Unit(benchmark::kMillisecond);

void BM_Post1000(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    MsgBasePtr b;
    // Each round posts into an area of its own, so later rounds do not append to a longer one.
    if (!OpenOrCreateMsgBase(b, "J" + Dir() + "/posts" + std::to_string(round++))) abort();
    for (int i = 0; i < kPosts; ++i) Post(*b, i);
    CloseMsgBase(b);
  }
}
BENCHMARK(BM_Post1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JamnntpdPost1000(benchmark::State& state) {
  if (access(kJamnntpd, X_OK) != 0) return state.SkipWithError("jamnntpd missing");
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string base = Dir() + "/peerposts" + std::to_string(round++);
    MsgBasePtr b;
    if (!OpenOrCreateMsgBase(b, "J" + base)) abort();
    // The empty area is created and closed here so that it exists before the server is started on
    // it.
    CloseMsgBase(b);
    Peer peer({{"POSTS", base}});
    Conn c(peer.Connect());
    c.Line();
    c.Cmd("GROUP POSTS");
    state.ResumeTiming();
    for (int i = 0; i < kPosts; ++i) {
      // POST takes two steps: 340 invites the article, and 240 after the closing dot line confirms
      // it. Waiting for both keeps one post in flight at a time.
      if (c.Cmd("POST").rfind("340", 0) != 0) return state.SkipWithError("POST refused");
      c.Send("From: Writer <w@example.org>\r\nNewsgroups: POSTS\r\nSubject: Subject of message " +
             std::to_string(i) + "\r\n\r\nA line of text for message " + std::to_string(i) +
             "\r\nand a second one.\r\n.\r\n");
      if (c.Line().rfind("240", 0) != 0) return state.SkipWithError("POST failed");
    }
    state.PauseTiming();
    c.Cmd("QUIT");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_JamnntpdPost1000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Posts a second of a run of 1,000 posts.
double PostRate(const korvix::bench::FigureReporter::Run& run) {
  // Turns milliseconds for a round into a rate: 250 ms gives 1000 * 1000 / 250 = 4,000 posts/s.
  return kPosts * 1000 / korvix::bench::FigureReporter::Ms(run);
}

}  // namespace

int main(int argc, char** argv) {
  using korvix::bench::FormatNumber;
  return korvix::bench::RunWithFigures(argc, argv, [](const korvix::bench::FigureReporter& r) {
    r.TimeFigure("personal-mail search, 100 JAM areas, 10 hits each", "BM_UserSearch100Areas",
                 "reading the 100 .jdx files", "BM_ReadIndexes100Areas", "<= 2x");
    r.TimeFigure("opening and closing 100 JAM areas", "BM_OpenClose100Areas", "reading the 100 .jdx files",
                 "BM_ReadIndexes100Areas");
    r.TimeFigure("walking 10,000 JAM headers", "BM_WalkHeaders10000", "jamnntpd's XOVER of them",
                 "BM_JamnntpdXover10000", "<= 1x");
    const char* posts = "1,000 posts into a JAM area";
    const auto* ours = r.Find("BM_Post1000");
    const auto* theirs = r.Find("BM_JamnntpdPost1000");
    // Both runs are needed for a ratio. If either is absent, the reason is printed, with our own
    // run's reason taking precedence. The ratio is ours over theirs, so 4,000 against 2,000
    // posts/s gives 2 and meets the target.
    if (!ours || !theirs)
      return korvix::bench::PrintMissingFigure(posts, ours ? "jamnntpd: " + r.Why("BM_JamnntpdPost1000")
                                                            : r.Why("BM_Post1000"), ">= 1x");
    korvix::bench::PrintFigure(posts, FormatNumber(PostRate(*ours), "posts/s"),
                               "jamnntpd's POST " + FormatNumber(PostRate(*theirs), "posts/s"),
                               korvix::bench::FormatRatio(PostRate(*ours) / PostRate(*theirs)), ">= 1x");
  });
}
