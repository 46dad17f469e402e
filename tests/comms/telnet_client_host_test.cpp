// The outgoing telnet client: its escaping and option answers on a socket
// pair, and a whole exchange with a real host (inetutils telnetd behind
// socat, running a script instead of a login).
#include "comms/telnet_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "tests/comms/loopback.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_dir.h"

namespace korvix {
namespace {

// Typed as char to fit the brace lists below: where char is signed, a plain 0xff there would be a
// narrowing error.
constexpr char IAC = '\xff', DO = '\xfd', WILL = '\xfb', WONT = '\xfc', SB = '\xfa', SE = '\xf0';

// Keeps zero bytes: {IAC, WILL, 0} gives three bytes, while a plain literal would end at the
// option number 0.
std::string B(std::initializer_list<char> bytes) { return std::string(bytes); }

// Puts the client on one end of a socket pair without connecting; the test plays the host on
// pair_.peer and sees the exact bytes sent.
class TelnetClientPair : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::MakeTcpPair(pair_));
    client_.Socket = pair_.ReleaseNode();
  }
  std::string Sent() { return test::RecvAvailable(pair_.peer); }
  // Makes a single ReceiveText call after waiting up to five seconds. That call also decodes
  // commands and sends the answers, so it is needed before Sent() even when no text is expected
  // and the result is empty.
  std::string Receive() {
    std::string s;
    pollfd p{client_.Socket, POLLIN, 0};
    ::poll(&p, 1, 5000);
    client_.ReceiveText(s, false);
    return s;
  }
  test::TcpPair pair_;
  tTelnetclient client_;
};

TEST_F(TelnetClientPair, TypedBytesGoOutEscaped) {
  // The literal is split because "\xffb" would be read as one hex escape. Four bytes become six:
  // 255 is doubled and CR gets a NUL.
  client_.SendText(std::string("a\xff" "b\r", 4));
  EXPECT_EQ(Sent(), std::string("a\xff\xff" "b\r\0", 6));
  // Once the host lets us send binary, CR goes out alone.
  test::SendAll(pair_.peer, std::string{IAC, DO, 0});
  Receive();
  EXPECT_EQ(Sent(), B({IAC, WILL, 0}));
  client_.SendText("\r\xff");
  EXPECT_EQ(Sent(), std::string("\r\xff\xff"));
}

TEST_F(TelnetClientPair, CommandsAreAnsweredAndNeverReachTheText) {
  // Asking first makes the host's later WILL 1 an acknowledgment, which is why the answers below
  // hold nothing for option 1.
  client_.SendDo(1);
  EXPECT_EQ(Sent(), B({IAC, DO, 1}));
  test::SendAll(pair_.peer, std::string("hi ") + std::string{IAC, WILL, 1, IAC, DO, 24, IAC, DO, 31} +
                                std::string{IAC, SB, 24, 1, IAC, SE} + "there" + std::string{IAC, IAC});
  std::string text;
  // The bytes may come in several reads; "hi there" and one 255 make nine.
  for (int i = 0; i < 10 && text.size() < 9; ++i) text += Receive();
  EXPECT_EQ(text, "hi there\xff");
  const std::string answers = B({IAC, WILL, 24, IAC, WONT, 31, IAC, SB, 24, 0}) + "ANSI" + B({IAC, SE});
  EXPECT_EQ(Sent(), answers);
}

TEST(TelnetClientHost, AScriptBehindTelnetdSeesTheLineTypedAndTheTerminalType) {
  const std::string telnetd = test::FindProgram("telnetd");
  const std::string socat = test::FindProgram("socat");
  if (telnetd.empty() || socat.empty()) GTEST_SKIP() << "telnetd or socat missing";
  test::TempDir dir;
  dir.write("host.sh", "#!/bin/sh\necho \"HOST READY TERM=$TERM\"\nread line\necho \"GOT:$line\"\nsleep 1\n");
  ::chmod(dir.file("host.sh").c_str(), 0755);
  const uint16_t port = test::FreePort();
  test::PeerProcess host;
  ASSERT_TRUE(host.Start({socat, "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
                          "EXEC:" + telnetd + " -h -E " + dir.file("host.sh") + ",nofork"},
                         dir.file("socat.log"), port))
      << host.Log();
  tTelnetclient client;
  ShortString err;
  ASSERT_TRUE(client.ConnectToServer("127.0.0.1", port, err)) << err.str();
  client.SendDo(1);
  auto until = [&](const std::string& want) {
    std::string seen, s;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end && seen.find(want) == std::string::npos) {
      // Reads before checking the connection, so text that came ahead of a hang-up is still
      // collected. The short poll below keeps the loop from spinning and lets it notice the
      // deadline.
      if (client.ReceiveText(s, false)) {
        seen += s;
        continue;
      }
      if (!client.ConnectionAlive()) break;
      pollfd p{client.Socket, POLLIN, 0};
      ::poll(&p, 1, 100);
    }
    return seen;
  };
  std::string greeting = until("HOST READY");
  // The client names its terminal ANSI, and the script sees it in lower case.
  EXPECT_NE(greeting.find("HOST READY TERM=ansi"), std::string::npos) << greeting << host.Log();
  EXPECT_EQ(greeting.find('\xff'), std::string::npos);
  EXPECT_TRUE(client.Codec().RemoteEnabled(1));  // the host echoes
  client.SendText("hello there\r");
  std::string reply = until("GOT:");
  EXPECT_NE(reply.find("GOT:hello there"), std::string::npos) << reply;
}

}  // namespace
}  // namespace korvix
