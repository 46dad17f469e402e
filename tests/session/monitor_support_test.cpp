// The remote monitor in the session: started with -XM and a password, polled
// by the session check, fed by every refresh, its sysop keys and keys
// arriving through the input object as local keys, its status frames
// carrying the page the status bar shows.
#include "session/monitor_support.h"

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "comms/remote_monitor.h"
#include "terminal/input.h"
#include "terminal/statuspages.h"
#include "tests/session/session_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/monitor_client.h"

namespace korvix::test {
namespace {

// A port nobody listens on now.
uint16_t FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  // The port stays 0 from the initialiser, so bind lets the system pick a free one and getsockname
  // reads back which. The socket is closed again so that the monitor can take that port.
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(s);
  return ntohs(sa.sin_port);
}

class MonitorSupportTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    InstallRemoteMonitorParts();
    // A value left in the environment of the test run would decide the address the monitor binds.
    unsetenv("KORVIX_MONITOR_BIND");
    RemoteMonitorOn = true;
    NodeNumber = 2;
    port_ = FreePort();
    // The node's port is the base plus its number: with port_ 40002 the base is 40000, and node 2
    // listens on 40002, where client_ connects.
    MonitorBasePort = static_cast<uint16_t>(port_ - 2);
    KoConfig->SetMonitorPassword("Watch me");
  }
  void TearDown() override {
    StopRemoteMonitor();
    unsetenv("KORVIX_MONITOR_BIND");
    SessionTest::TearDown();
  }
  // One poll of the session check's monitor part, after the client's bytes
  // have had the time to arrive.
  void Poll() {
    ::usleep(20000);
    // The sleep is real time, for the socket; the session's clock is a fake one that moves by this
    // step.
    clock_->Advance(1000);
    PollRemoteMonitor();
  }
  // Needs two polls: the first takes the connection and sends the frame of type 10, the second
  // reads the password.
  void LogOn() {
    StartRemoteMonitor();
    ASSERT_NE(RemoteMonitor(), nullptr);
    ASSERT_TRUE(client_.Connect(port_));
    Poll();
    EXPECT_EQ(FrameTypes(client_.Read()), std::vector<int>{10});
    client_.SendPassword("Watch me");
    Poll();
    ASSERT_TRUE(RemoteMonitor()->Authenticated());
  }

  ScopedFakeClock clock_;
  uint16_t port_ = 0;
  MonitorClient client_;
};

TEST_F(MonitorSupportTest, SysopKeysAndKeysReachTheSessionAsLocalKeys) {
  LogOn();
  client_.SendFrame(kMonitorSysopKey, 'H');
  client_.SendFrame(kMonitorKey, 'z');
  Poll();
  Poll();
  std::string keys;
  std::vector<bool> local;
  uint8_t k = 0;
  while (InputObj->TryReadKey(k)) {
    keys.push_back(static_cast<char>(k));
    local.push_back(WasSysopKey);
  }
  // The sysop key 'H' comes out as the three bytes of the up arrow, ESC [ A, and 'z' as itself:
  // four keys, all marked local.
  EXPECT_EQ(keys, "\x1b[Az");
  EXPECT_EQ(local, std::vector<bool>(4, true));
}

TEST_F(MonitorSupportTest, AStatusPageIsShownLocallyAndSentWithItsLines) {
  StatusBarEnabled = true;
  LogOn();
  // Empties the client of what the logon sent, so that the next read holds only the answer to the
  // page request.
  client_.Read();
  client_.SendFrame(kMonitorStatusPage, 4);
  Poll();
  std::vector<ServerFrame> frames = client_.Read();
  ASSERT_EQ(FrameTypes(frames), std::vector<int>{6});
  EXPECT_EQ(ShownStatusPage(), 4);
  EXPECT_EQ(frames[0].b1, 4);
  EXPECT_EQ(frames[0].payload, StatusBarLine(0).str() + StatusBarLine(1).str());
}

TEST_F(MonitorSupportTest, EveryRefreshSendsWhatChangedAndTheCursor) {
  LogOn();
  client_.Read();
  ScreenWriteAt(3, 2, 0x0E, "hello monitor");
  std::vector<ServerFrame> frames = client_.Read();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().type, kMonitorCursor);
  // Columns count from 1, so column 3 leaves two blanks before the text. No poll runs in between:
  // the write alone has to reach the client.
  EXPECT_EQ(client_.RowText(2), "  hello monitor");
  RefreshScreen(true);
  EXPECT_EQ(FrameTypes(client_.Read()), std::vector<int>{3}) << "nothing changed: the cursor only";
}

TEST_F(MonitorSupportTest, WithoutAPasswordOrAnAddressNothingListens) {
  struct Case {
    const char* name;
    const char* password;
    const char* bind;
    const char* logLine;
  };
  const Case cases[] = {
      {"no password", "", nullptr, "KorMON server module disabled, no password set"},
      {"no address", "Watch me", "not-an-address", "KORVIX_MONITOR_BIND is no IPv4 address (not-an-address)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteMonitorOn = true;
    KoConfig->SetMonitorPassword(c.password);
    if (c.bind) setenv("KORVIX_MONITOR_BIND", c.bind, 1);
    StartRemoteMonitor();
    Poll();
    EXPECT_EQ(RemoteMonitor(), nullptr);
    // FreePort closed its socket, so a connection would mean that the monitor listens after all.
    EXPECT_FALSE(client_.Connect(port_));
    EXPECT_NE(Log().find(c.logLine), std::string::npos) << Log();
    unsetenv("KORVIX_MONITOR_BIND");
  }
}

}  // namespace
}  // namespace korvix::test
