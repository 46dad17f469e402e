#include "comms/telnet_com.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "tests/comms/loopback.h"
#include "tests/comms/read_block.h"

namespace korvix {
namespace {

using test::MakeTcpPair;
using test::ReadBlock;
using test::RecvExactly;
using test::SendAll;
using test::TcpPair;

const std::string kOffers("\xff\xfb\x01\xff\xfb\x00\xff\xfb\x03", 9);

// What a peer received: data with IAC IAC undone, and the commands.
struct Parsed {
  std::string data;
  std::vector<std::array<uint8_t, 3>> commands;
  bool ok = true;
  size_t used = 0;  // bytes taken (a cut-off command at the end waits)
};

Parsed Parse(const std::string& s) {
  Parsed p;
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<uint8_t>(s[i]);
    if (b != 255) {
      p.data.push_back(s[i++]);
      continue;
    }
    if (i + 1 >= s.size()) break;
    auto c = static_cast<uint8_t>(s[i + 1]);
    if (c == 255) {
      p.data.push_back('\xff');
      i += 2;
    } else if (c >= 251 && c <= 254) {
      if (i + 2 >= s.size()) break;
      p.commands.push_back({255, c, static_cast<uint8_t>(s[i + 2])});
      i += 3;
    } else {
      p.ok = false;  // a lone IAC: an answer landed inside a doubled 255
      i += 2;
    }
  }
  p.used = i;
  return p;
}

// Reads on from the peer, a byte at a time, until what came ends with tail;
// false when nothing more came first.
bool RecvUntil(int fd, std::string& got, const std::string& tail) {
  for (;;) {
    std::string more = RecvExactly(fd, 1, 10000);
    if (more.empty()) return false;
    got += more;
    if (got.size() >= tail.size() && got.compare(got.size() - tail.size(), tail.size(), tail) == 0) return true;
  }
}

struct Fixture {
  TcpPair pair;
  TelnetComObject com;
  explicit Fixture(int peerRecvBuf = 0, int nodeSendBuf = 0) {
    EXPECT_TRUE(MakeTcpPair(pair, peerRecvBuf, nodeSendBuf));
    com.OpenHandle(pair.ReleaseNode());
  }
};

TEST(TelnetComObject, OffersItsOptionsAndDecodesWhatTheCallerSends) {
  Fixture f;
  ASSERT_TRUE(f.com.InitSucceeded());
  EXPECT_EQ(RecvExactly(f.pair.peer, kOffers.size()), kOffers);
  SendAll(f.pair.peer, std::string("A\xff\xff" "B\xff\xfd\x18\r", 8) + std::string(1, '\0') + "\xff\xfd\x01");
  EXPECT_EQ(ReadBlock(f.com, 4), "A\xff" "B\r");
  // DO 24 is refused once; DO 1 acknowledges the offer and gets no answer.
  EXPECT_EQ(RecvExactly(f.pair.peer, 3), "\xff\xfc\x18");
  SendAll(f.pair.peer, "z");
  EXPECT_EQ(ReadBlock(f.com, 1), "z");  // all before it is decoded
  f.com.PauseCom(false);
  EXPECT_TRUE(f.com.Codec().LocalEnabled(1));
  f.com.ResumeCom(false);
  EXPECT_EQ(f.com.GetBaudRate(), 115200);
  uint8_t line = 9, modem = 0;
  f.com.GetModemStatus(line, modem);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(modem, 0x88);
}

// Before a file comes in the node asks for binary, once: a caller that
// agrees sends CR NUL as two bytes of data; one that refuses stays with
// NVT's CR NUL for a bare CR.
TEST(TelnetComObject, AskingForBinaryKeepsTheNulAfterCrOnlyWhenTheCallerAgrees) {
  for (bool agree : {true, false}) {
    SCOPED_TRACE(agree ? "agrees" : "refuses");
    Fixture f;
    ASSERT_EQ(RecvExactly(f.pair.peer, kOffers.size()), kOffers);
    f.com.RequestBinaryInput();
    f.com.RequestBinaryInput();
    EXPECT_EQ(RecvExactly(f.pair.peer, 3), std::string("\xff\xfd\x00", 3));
    SendAll(f.pair.peer, std::string(agree ? "\xff\xfb\x00" : "\xff\xfc\x00", 3) + std::string("a\r\0b", 4));
    EXPECT_EQ(ReadBlock(f.com, agree ? 4 : 3), agree ? std::string("a\r\0b", 4) : std::string("a\rb"));
    f.com.PauseCom(false);
    EXPECT_EQ(f.com.Codec().RemoteEnabled(0), agree);
    f.com.ResumeCom(false);
    // Asked once only: nothing more went out.
    SendAll(f.pair.peer, "\xff\xfd\x63");
    EXPECT_EQ(RecvExactly(f.pair.peer, 3), "\xff\xfc\x63");
  }
}

TEST(TelnetComObject, PartialSendsKeepTheDoubledStreamWholeWhileAnswersAreInjected) {
  Fixture f(2048, 2048);
  const std::string ones(32768, '\xff');
  int32_t written = 0;
  f.com.SendBlock(ones.data(), static_cast<int32_t>(ones.size()), written);
  EXPECT_EQ(written, 32768);

  std::string got;
  size_t injected = 0, nextInjection = 4096;
  char buf[300];
  for (;;) {
    pollfd p{f.pair.peer, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 10000), 0) << "stalled after " << got.size() << " bytes";
    ssize_t r = ::recv(f.pair.peer, buf, sizeof buf, 0);
    ASSERT_GT(r, 0);
    got.append(buf, static_cast<size_t>(r));
    if (got.size() >= nextInjection && got.size() < 60000) {
      SendAll(f.pair.peer, "\xff\xfd\x18");  // DO 24, refused each time
      ++injected;
      nextInjection += 4096;
    }
    Parsed parsed = Parse(got);
    ASSERT_TRUE(parsed.ok);
    if (parsed.data.size() == ones.size() && parsed.commands.size() == 3 + injected && parsed.used == got.size())
      break;
  }
  Parsed parsed = Parse(got);
  EXPECT_EQ(parsed.data, ones);
  EXPECT_GE(injected, 10u);
  for (size_t i = 3; i < parsed.commands.size(); ++i)
    EXPECT_EQ(parsed.commands[i], (std::array<uint8_t, 3>{255, 252, 24}));
}

// A transfer's small packets (written with a time-slice routine) wait for
// the transmit thread while other writes go out from the caller's thread:
// whichever way each takes, the caller receives them in the order written.
TEST(TelnetComObject, GatheredAndDirectWritesKeepTheirOrder) {
  Fixture f;
  ASSERT_EQ(RecvExactly(f.pair.peer, kOffers.size()), kOffers);
  std::string want;
  for (int i = 0; i < 300; ++i) {
    std::string piece = "<" + std::to_string(i) + (i % 7 == 0 ? std::string(5000, 'x') : "") + ">";
    int32_t written = 0;
    if (i % 3 == 0) f.com.SendBlock(piece.data(), static_cast<int32_t>(piece.size()), written);
    else f.com.SendBlockWait(piece.data(), static_cast<int32_t>(piece.size()), written, [] {});
    EXPECT_EQ(written, static_cast<int32_t>(piece.size()));
    want += piece;
  }
  EXPECT_EQ(RecvExactly(f.pair.peer, want.size()), want);
}

TEST(TelnetComObject, BlocksLargerThanTheBufferGoOutWhole) {
  Fixture f;
  std::string big;
  for (int i = 0; i < 100000; ++i) big.push_back(static_cast<char>('a' + i % 26));
  int32_t written = 0;
  f.com.SendBlock(big.data(), static_cast<int32_t>(big.size()), written);
  EXPECT_EQ(written, 100000);
  EXPECT_EQ(RecvExactly(f.pair.peer, kOffers.size() + big.size()), kOffers + big);
}

TEST(TelnetComObject, PurgingMidStreamNeverLeavesHalfAnEscaped255) {
  Fixture f(2048, 2048);
  const std::string ones(32768, '\xff');
  int32_t written = 0;
  f.com.SendBlock(ones.data(), static_cast<int32_t>(ones.size()), written);
  // An even count after the offers plus one: the node is inside a doubled 255.
  std::string got = RecvExactly(f.pair.peer, kOffers.size() + 2993);
  f.com.PurgeOutput();
  f.com.SendString("END");
  ASSERT_TRUE(RecvUntil(f.pair.peer, got, "END"));
  Parsed parsed = Parse(got);
  EXPECT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.used, got.size());
  EXPECT_EQ(parsed.data.find_first_not_of('\xff'), parsed.data.size() - 3);
  EXPECT_LT(parsed.data.size(), ones.size());
}

TEST(TelnetComObject, PausingMidStreamNeverLeavesHalfAnEscaped255) {
  for (int run = 0; run < 5; ++run) {
    Fixture f(2048, 2048);
    const std::string ones(32768, '\xff');
    int32_t written = 0;
    f.com.SendBlock(ones.data(), static_cast<int32_t>(ones.size()), written);
    std::string got = RecvExactly(f.pair.peer, kOffers.size() + 2993 + static_cast<size_t>(run));
    int fd = f.com.GetHandle();
    f.com.PauseCom(false);
    SendAll(fd, "DOOR");  // an outside program writes to the caller
    ASSERT_TRUE(RecvUntil(f.pair.peer, got, "DOOR"));
    Parsed parsed = Parse(got);
    EXPECT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.data.find_first_not_of('\xff'), parsed.data.size() - 4);
  }
}

// Waits (really, a few milliseconds at a time) until pred holds.
template <typename Pred>
bool Eventually(Pred pred) {
  for (int i = 0; i < 1000; ++i) {
    if (pred()) return true;
    ::usleep(10000);
  }
  return false;
}

// ReadBlock gives what is there without waiting for the rest; a small read
// keeps what it did not ask for, a large one takes the socket's bytes
// itself, and afterwards the receive thread again takes what comes while
// nobody reads (keys while output runs, a hang-up).
TEST(TelnetComObject, ReadBlockGivesWhatIsThereAndTheThreadTakesOverAgain) {
  Fixture f;
  RecvExactly(f.pair.peer, kOffers.size());
  SendAll(f.pair.peer, "abc");
  std::string buf(8192, '\0');
  int32_t got = 0;
  f.com.ReadBlock(buf.data(), 1, got);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(buf[0], 'a');
  f.com.ReadBlock(buf.data(), 8192, got);  // what is left of the three, not a wait for 8192
  EXPECT_EQ(buf.substr(0, static_cast<size_t>(got)), "bc");

  SendAll(f.pair.peer, std::string("big\xff\xff", 5));
  f.com.ReadBlock(buf.data(), 8192, got);  // nothing held: read from the socket here
  std::string all = buf.substr(0, static_cast<size_t>(got));
  while (all.size() < 4 && got > 0) {
    f.com.ReadBlock(buf.data(), 8192, got);
    all += buf.substr(0, static_cast<size_t>(got));
  }
  EXPECT_EQ(all, "big\xff");

  SendAll(f.pair.peer, "k");
  EXPECT_TRUE(Eventually([&] { return f.com.CharAvailable(); }));
  int32_t inFree, outFree, inUsed, outUsed;
  f.com.GetBufferStatus(inFree, outFree, inUsed, outUsed);
  EXPECT_EQ(inUsed, 1);
  f.com.ReadBlock(buf.data(), 8192, got);
  EXPECT_EQ(buf.substr(0, static_cast<size_t>(got)), "k");
  ::close(f.pair.peer);
  f.pair.peer = -1;
  EXPECT_TRUE(Eventually([&] { return !f.com.Carrier(); }));
}

TEST(TelnetComObject, HangUpOfTheCallerDropsTheCarrier) {
  Fixture f;
  RecvExactly(f.pair.peer, kOffers.size());
  SendAll(f.pair.peer, "xyz");
  ::close(f.pair.peer);
  f.pair.peer = -1;
  // More is asked for than comes: the wait ends with the carrier.
  EXPECT_EQ(ReadBlock(f.com, 10), "xyz");
  EXPECT_FALSE(f.com.Carrier());
  uint8_t line = 0, modem = 0xF0;
  f.com.GetModemStatus(line, modem);
  EXPECT_EQ(modem, 0x08);
  EXPECT_EQ(f.com.SocketErrorText().str().rfind("Error in communications(1), #0 / ", 0), 0u);
  int32_t written = -1;
  f.com.SendBlock("abc", 3, written);  // returns at once without a carrier
  EXPECT_EQ(written, 3);
}

TEST(TelnetComObject, DroppingDtrClosesTheConnection) {
  Fixture f;
  EXPECT_EQ(RecvExactly(f.pair.peer, kOffers.size()), kOffers);
  f.com.SetDtr(true);
  EXPECT_TRUE(f.com.Carrier());
  f.com.SetDtr(false);
  EXPECT_FALSE(f.com.Carrier());
  EXPECT_EQ(f.com.GetHandle(), -1);
  EXPECT_TRUE(test::SeesEof(f.pair.peer));
}

TEST(TelnetComObject, CloseKeepsTheHandedOverSocketForTheNextOpen) {
  Fixture f;
  RecvExactly(f.pair.peer, kOffers.size());
  int fd = f.com.GetHandle();
  f.com.Close();
  EXPECT_EQ(f.com.GetHandle(), -1);
  EXPECT_FALSE(f.com.ThreadsRunning());
  EXPECT_GE(::fcntl(fd, F_GETFD), 0);  // still open
  SendAll(f.pair.peer, "q");
  f.com.ResumeCom(true);
  EXPECT_EQ(f.com.GetHandle(), fd);
  EXPECT_EQ(ReadBlock(f.com, 1), "q");
  f.com.CloseAtEndOfCall();
  EXPECT_TRUE(test::SeesEof(f.pair.peer));
}

TEST(TelnetComObject, PauseStopsTheThreadsAndKeepsTheConnection) {
  Fixture f;
  RecvExactly(f.pair.peer, kOffers.size());
  f.com.PauseCom(false);
  EXPECT_FALSE(f.com.ThreadsRunning());
  SendAll(f.pair.peer, "door");
  pollfd p{f.pair.peer, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);  // no end of connection
  f.com.ResumeCom(false);
  EXPECT_TRUE(f.com.ThreadsRunning());
  EXPECT_EQ(ReadBlock(f.com, 4), "door");
}

TEST(TelnetComObject, ASecondStartWithoutStopFails) {
  Fixture f;
  EXPECT_FALSE(f.com.OpenPort(0));
  EXPECT_TRUE(f.com.InitFailed);
  EXPECT_TRUE(f.com.ThreadsRunning());
}

TEST(TelnetComObject, CloseWithDoNotCloseLeavesEverythingRunning) {
  Fixture f;
  RecvExactly(f.pair.peer, kOffers.size());
  f.com.DoNotClose = true;
  f.com.Close();
  f.com.SetDtr(false);
  EXPECT_TRUE(f.com.ThreadsRunning());
  EXPECT_TRUE(f.com.Carrier());
  f.com.SendString("still");
  EXPECT_EQ(RecvExactly(f.pair.peer, 5), "still");
}

TEST(TelnetComObject, AdoptingSomethingThatIsNoConnectedSocketFails) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  TelnetComObject com;
  com.OpenHandle(fds[0]);
  EXPECT_TRUE(com.InitFailed);
  EXPECT_EQ(com.GetHandle(), -1);
  EXPECT_FALSE(com.Carrier());
  EXPECT_EQ(com.ErrorText, "Error in initializing socket, #10038 / Socket operation on non-socket");
  EXPECT_FALSE(com.OpenPort(0));
  ::close(fds[0]);
  ::close(fds[1]);

  int unconnected = ::socket(AF_INET, SOCK_STREAM, 0);
  TelnetComObject com2;
  com2.OpenHandle(unconnected);
  EXPECT_TRUE(com2.InitFailed);
  EXPECT_EQ(com2.ErrorText.str().rfind("Error in initializing socket, #10057", 0), 0u);
  ::close(unconnected);
}

TEST(TelnetComObject, ASocketOnStandardInputMovesAndFdsZeroToTwoGoToDevNull) {
  TcpPair pair;
  ASSERT_TRUE(MakeTcpPair(pair));
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // As inetd hands it over: the socket on fds 0 and 1.
    ::dup2(pair.node, 0);
    ::dup2(pair.node, 1);
    ::close(pair.node);
    ::close(pair.peer);
    int code = 0;
    {
      TelnetComObject com;
      com.OpenHandle(0);
      struct stat s0, s1, sh;
      int h = com.GetHandle();
      if (h <= 2) code = 1;
      else if (::fstat(0, &s0) || !S_ISCHR(s0.st_mode) || ::fstat(1, &s1) || !S_ISCHR(s1.st_mode)) code = 2;
      else if (::fstat(h, &sh) || !S_ISSOCK(sh.st_mode) || !(::fcntl(h, F_GETFD) & FD_CLOEXEC)) code = 3;
      com.SendString("moved");
      com.FlushOutput(nullptr);
      com.CloseAtEndOfCall();
    }
    ::_exit(code);
  }
  ::close(pair.ReleaseNode());
  EXPECT_EQ(RecvExactly(pair.peer, kOffers.size() + 5), kOffers + "moved");
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace korvix
