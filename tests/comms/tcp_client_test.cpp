/*
 * Runs tTcpClient against tTcpServer over real loopback sockets and checks line reading, raw
 * buffers, disconnects and error texts. The fixture listens, connects and then accepts, so a
 * TcpTest starts with both ends open. RecvStrLn returns false when no whole line is there yet, so
 * the tests poll the client's socket between attempts instead of counting on one read. The tests
 * after the fixture's own need no connected pair and build their own objects.
 */
#include "comms/tcp_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "comms/sockets.h"
#include "comms/tcp_server.h"
#include "platform/net.h"
#include "tests/comms/loopback.h"

namespace korvix {
namespace {

// A connected client and server on loopback.
class TcpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ShortString err;
    // Port 0 lets the system pick a free port, so it has to be read back before the client can
    // connect.
    ASSERT_TRUE(server_.SetupServer(0, err)) << err.str();
    port_ = server_.ListenPort();
    ASSERT_NE(port_, 0);
    ASSERT_TRUE(client_.ConnectToServer("127.0.0.1", port_, err)) << err.str();
    int rounds = 0;
    // Connecting before accepting works in one thread because the listening socket queues the
    // connection. The callback ends the wait on its 501st call, so a lost connection fails the
    // test instead of hanging it.
    ASSERT_TRUE(server_.WaitForConnection([&] { return ++rounds > 500; }));
  }
  // Waits until the client's socket has something to read.
  void AwaitData() {
    // Looks at the socket only, not at bytes the client already holds in fReadBuf. A closed peer
    // also counts as readable, which the disconnect test relies on.
    pollfd p{client_.Socket, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
  }
  std::string NextLine(bool peek = false) {
    std::string s;
    // Tries to read before polling: a second line may have come in with the first, and the socket
    // would then stay silent for the full ten seconds.
    for (int i = 0; i < 100 && !client_.RecvStrLn(s, peek); ++i) AwaitData();
    return s;
  }

  tTcpServer server_;
  tTcpClient client_;
  uint16_t port_ = 0;
};

TEST_F(TcpTest, LinesEndedByCrLfOrLf) {
  server_.SendStr("first\r\nsecond\n");
  EXPECT_EQ(NextLine(), "first");
  EXPECT_EQ(NextLine(), "second");
  std::string s;
  EXPECT_FALSE(client_.RecvStrLn(s, false));
  EXPECT_EQ(s, "");
}

// Neither the peek nor the plain read may lose or repeat "par" when they fail; the rest of the
// line then completes it to "partial". Only the read without peek removes the line, so the last
// read finds nothing.
TEST_F(TcpTest, APeekedLineStaysAndAPartialLineIsNeverDoubled) {
  server_.SendStr("par");
  AwaitData();
  std::string s;
  EXPECT_FALSE(client_.RecvStrLn(s, true));
  EXPECT_FALSE(client_.RecvStrLn(s, false));
  server_.SendStrLn(ShortString("tial"));
  client_.WaitForReply();
  EXPECT_EQ(NextLine(true), "partial");
  EXPECT_EQ(NextLine(true), "partial");
  EXPECT_EQ(NextLine(false), "partial");
  EXPECT_FALSE(client_.RecvStrLn(s, false));
}

TEST_F(TcpTest, ALongLineWithoutLfComesInWrappedPieces) {
  std::string text;
  while (text.size() < 1500) text += "word ";
  test::SendAll(server_.Socket, text);
  std::string got;
  // Stops at 1200 of the 1500 bytes: the rest has no LF and too little text to count on another
  // wrapped piece.
  while (got.size() < 1200) {
    std::string piece = NextLine();
    // Guards piece.back() below and ends the loop if nothing more comes.
    ASSERT_FALSE(piece.empty());
    EXPECT_LE(piece.size(), 1200u);
    EXPECT_EQ(piece.back(), ' ');  // broken where a line may wrap
    got += piece;
  }
  EXPECT_EQ(got, text.substr(0, got.size()));
}

TEST_F(TcpTest, ConnectionAliveStaysFalseAfterThePeerClosedUntilDisconnect) {
  EXPECT_TRUE(client_.ConnectionAlive());
  server_.Disconnect();
  AwaitData();
  EXPECT_FALSE(client_.ConnectionAlive());
  EXPECT_FALSE(client_.ConnectionAlive());
  client_.Disconnect();
  // Disconnect sets Alive back to true, so Alive alone doesn't tell that a connection exists;
  // Socket is -1 here.
  EXPECT_TRUE(client_.Alive);
  EXPECT_EQ(client_.Socket, -1);
}

TEST_F(TcpTest, LargeSendsArriveWhole) {
  std::string big;
  for (int i = 0; i < 300000; ++i) big.push_back(static_cast<char>('A' + i % 26));
  std::string got;
  // The reader must run before the send starts: 300002 bytes may not fit in the socket buffers,
  // and a blocking send would then wait forever. The 2 is for the CR LF that SendStrLn adds.
  std::thread reader([&] { got = test::RecvExactly(server_.Socket, big.size() + 2); });
  client_.SendStrLn(big);
  reader.join();
  EXPECT_EQ(got, big + "\r\n");
}

TEST_F(TcpTest, FlushReadAheadDiscardsWaitingLines) {
  server_.SendStr("a\nb\n");
  // Without this wait the lines could arrive after the flush and survive it.
  AwaitData();
  client_.FlushReadAhead();
  std::string s;
  EXPECT_FALSE(client_.RecvStrLn(s, false));
  EXPECT_TRUE(client_.fReadBuf.empty());
}

TEST_F(TcpTest, RawBuffersAndThePeerAddress) {
  int32_t sent = 0, got = 0;
  client_.SendBuf("\x01\x02\x03", 3, sent);
  EXPECT_EQ(sent, 3);
  char buf[8];
  pollfd p{server_.Socket, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  server_.RecvBuf(buf, sizeof buf, got);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "\x01\x02\x03");
  ShortString addr;
  server_.PeerAddressText(addr);
  EXPECT_EQ(addr, "127.0.0.1");
}

TEST_F(TcpTest, ABusyPortCannotBeBound) {
  tTcpServer second;
  ShortString err;
  EXPECT_FALSE(second.SetupServer(port_, err));
  EXPECT_EQ(err, "Unable to bind to socket, RC=-1");
}

TEST(TcpClient, ConnectFailuresSayWhy) {
  std::vector<std::string> log;  // outlives the client, which reports its destruction
  tTcpClient client;
  client.Debug = [&](char kind, const ShortString& text) { log.push_back(std::string(1, kind) + text.str()); };
  ShortString err;
  // A name no resolver can look up (its first label is too long to ask for).
  EXPECT_FALSE(client.ConnectToServer(ShortString(std::string(70, 'a') + ".example"), 23, err));
  // Compares the start only, since the text in the parentheses depends on the resolver.
  EXPECT_EQ(err.str().rfind("Unable to get hostname (", 0), 0u);
  EXPECT_FALSE(client.Alive);
  EXPECT_EQ(log.back(), "0ConnectToServer, result=No ");

  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(NetBind(s, 0x0100007F, 0), 0);
  uint16_t closedPort = NetLocalPort(s);
  ::close(s);  // nobody listens there
  EXPECT_FALSE(client.ConnectToServer("127.0.0.1", closedPort, err));
  EXPECT_EQ(err, "Unable to connect (Connection refused)");
  // The last argument limits the error text: 12 characters of "Unable to connect" leave "Unable to
  // co".
  EXPECT_FALSE(client.ConnectToServer("127.0.0.1", closedPort, err, 12));
  EXPECT_EQ(err, "Unable to co");
}

TEST(TcpServer, WaitForConnectionGivesUpWhenAsked) {
  tTcpServer server;
  ShortString err;
  ASSERT_TRUE(server.SetupServer(0, err));
  // With a blocking listener the accept could wait forever and the callback would not get its
  // turns.
  server.SetBlocking(false);
  int asked = 0;
  EXPECT_FALSE(server.WaitForConnection([&] { return ++asked == 3; }));
  EXPECT_EQ(asked, 3);
}

TEST(SockFunc, ErrorTextsAddressesAndNames) {
  EXPECT_EQ(SockErrorText(10061), "Connection refused");
  EXPECT_EQ(SockErrorText(10035), "Operation would block");
  EXPECT_EQ(SockErrorText(10100), "OS/2 Error");
  EXPECT_EQ(SockErrorText(10002), "");
  EXPECT_EQ(SockErrorText(11001), "");
  EXPECT_EQ(SocketErrorFromErrno(ECONNRESET), 10054);
  EXPECT_EQ(SocketErrorFromErrno(EADDRINUSE), 10048);

  ShortString s;
  AddressToText(ParseDottedAddress("10.1.2.3"), s);
  EXPECT_EQ(s, "10.1.2.3");
  // Three parts and a name both give -1, so the parser doesn't fall back to a lookup.
  EXPECT_EQ(ParseDottedAddress("10.1.2"), -1);
  EXPECT_EQ(ParseDottedAddress("localhost"), -1);
  EXPECT_EQ(ResolveName("localhost"), ParseDottedAddress("127.0.0.1"));

  tTcpClient client;
  EXPECT_TRUE(client.ResolveHost("localhost", s));
  EXPECT_EQ(s, "127.0.0.1");
  EXPECT_FALSE(client.ResolveHost(ShortString(std::string(70, 'b') + ".example"), s));
  EXPECT_EQ(s, "");  // not the text of a failed lookup's -1
  // 23 is 0x0017; with its two bytes swapped it is 0x1700.
  EXPECT_EQ(SwapPort(23), 0x1700);
}

}  // namespace
}  // namespace korvix
