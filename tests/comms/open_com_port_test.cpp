/*
 * Opens, pauses and closes the process-wide communications port and checks which objects result
 * and whether the descriptor beneath survives. A test sets globals such as TelnetMode,
 * ComEngineKind and ComHandle, calls OpenComPort, then looks at ComPortObj, PortObj and
 * AsyncStatus; CloseComPort has to come before the next open. Because this state is global, the
 * fixture resets it before and after each of its tests. Telnet cases run over a loopback socket
 * pair, serial ones over a pseudo terminal whose slave is named in KORVIX_COM1.
 */
#include "comms/open_com_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "comms/comobject.h"
#include "comms/port_object.h"
#include "comms/serial_com.h"
#include "comms/telnet_com.h"
#include "foundation/exitinfo.h"
#include "foundation/session_state.h"
#include "tests/comms/loopback.h"
#include "tests/comms/read_block.h"

namespace korvix {
namespace {

// The length is given because the sixth byte is zero: built from the literal alone, the string
// would stop after five of its nine bytes.
const std::string kOffers("\xff\xfb\x01\xff\xfb\x00\xff\xfb\x03", 9);

class OpenComPortTest : public ::testing::Test {
 protected:
  // Port number 0 is the one whose device comes from KORVIX_COM1. Modem points at the fixture's
  // own record, where the open looks up the locked speed.
  void SetUp() override {
    ResetSessionGlobals();
    ComPortNumber = 0;
    Modem = &modem_;
  }
  // Closes first, while Modem and the globals are still in place, which also cleans up after a
  // test that stopped halfway. The master goes last, so the slave keeps its other end until the
  // port is closed.
  void TearDown() override {
    CloseComPort(true);
    Modem = nullptr;
    ResetSessionGlobals();
    ::unsetenv("KORVIX_COM1");
    if (master_ >= 0) ::close(master_);
  }
  // A pseudo terminal whose slave is COM1; the test holds the master.
  std::string MakePty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    ::grantpt(master_);
    ::unlockpt(master_);
    // ptsname returns a static buffer, so the name is copied. The slave can be opened only after
    // the two calls above.
    std::string slave = ::ptsname(master_);
    ::setenv("KORVIX_COM1", slave.c_str(), 1);
    return slave;
  }
  // Asks the terminal itself rather than the com object, so it shows the speed that really took
  // effect. The port must be open.
  speed_t LineSpeed() {
    termios t{};
    ::tcgetattr(ComPortObj->GetHandle(), &t);
    return ::cfgetospeed(&t);
  }

  ModemRecord modem_{};
  int master_ = -1;
};

TEST_F(OpenComPortTest, TelnetModeAdoptsTheSocketWhateverTheEngineKind) {
  for (uint8_t kind : {0, 1}) {
    SCOPED_TRACE(kind);
    test::TcpPair pair;
    ASSERT_TRUE(test::MakeTcpPair(pair));
    TelnetMode = true;
    ComEngineKind = kind;
    ComHandle = pair.ReleaseNode();
    OpenComPort(false, 11520);
    ASSERT_NE(dynamic_cast<TelnetComObject*>(ComPortObj), nullptr);
    ASSERT_NE(PortObj, nullptr);
    EXPECT_EQ(AsyncStatus, 0);
    // Partial reads, kept delimiters and cut sends; case-blind delimiters
    // and the real output room off.
    EXPECT_EQ(PortObj->PortRec->Options & 0x400F, portopt::kReturnPartial | portopt::kKeepDelimiter | portopt::kCutToRoom);
    EXPECT_EQ(test::RecvExactly(pair.peer, kOffers.size()), kOffers);
    // With true the connection ends and the caller sees it; without the argument the socket stays
    // open, as the next test shows.
    CloseComPort(true);
    EXPECT_TRUE(test::SeesEof(pair.peer));
  }
}

TEST_F(OpenComPortTest, AHandedOverSocketSurvivesACloseAndIsAdoptedAgain) {
  test::TcpPair pair;
  ASSERT_TRUE(test::MakeTcpPair(pair));
  TelnetMode = true;
  ComHandle = pair.ReleaseNode();
  const int32_t handle = ComHandle;
  OpenComPort(false, 0);
  ASSERT_NE(PortObj, nullptr);
  EXPECT_EQ(test::RecvExactly(pair.peer, kOffers.size()), kOffers);
  test::SendAll(pair.peer, "\xff\xfb");  // the caller will send binary
  // The zero byte goes separately, because a plain literal converted to a string would end in
  // front of it.
  test::SendAll(pair.peer, std::string(1, '\0'));
  EXPECT_EQ(test::RecvExactly(pair.peer, 3), std::string("\xff\xfd\0", 3));
  CloseComPort();  // as around an outside program
  EXPECT_EQ(ComPortObj, nullptr);
  EXPECT_EQ(PortObj, nullptr);
  pollfd p{pair.peer, POLLIN, 0};
  // A closed connection would make the socket readable too, so 0 means neither data nor an end has
  // arrived.
  EXPECT_EQ(::poll(&p, 1, 0), 0);  // the caller is still connected
  // In binary mode the zero after a carriage return is data. Had the reopened port forgotten the
  // mode, the read below would not start with both bytes.
  test::SendAll(pair.peer, std::string("\r\0kz", 4));
  OpenComPort(false, 0);
  ASSERT_NE(PortObj, nullptr);
  EXPECT_EQ(ComHandle, handle);
  // The negotiation goes on where it was: no second offers, binary still on.
  EXPECT_EQ(test::ReadBlock(*ComPortObj, 3), std::string("\r\0k", 3));
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  CloseComPort(true);
  EXPECT_TRUE(test::SeesEof(pair.peer));
}

TEST_F(OpenComPortTest, TelnetModeWithoutAUsableSocketIsAnOpenFailure) {
  TelnetMode = true;
  ComHandle = -1;
  OpenComPort(false, 0);
  // The failed open leaves its com object behind and just PortObj is missing, so CloseComPort is
  // needed before the next try.
  EXPECT_NE(ComPortObj, nullptr);
  EXPECT_EQ(PortObj, nullptr);
  EXPECT_EQ(AsyncStatus, 2950);
  CloseComPort();

  int fds[2];
  // A pipe end is a valid descriptor but no socket, so this open fails on the kind of handle, not
  // on its number.
  ASSERT_EQ(::pipe(fds), 0);
  ComHandle = fds[0];
  OpenComPort(false, 0);
  EXPECT_EQ(PortObj, nullptr);
  EXPECT_EQ(AsyncStatus, 2950);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(OpenComPortTest, AnUnknownEngineKindMakesNoObjects) {
  // Kinds 0 and 1 exist. Any com object at all would be wrong here, unlike in a failed open.
  ComEngineKind = 2;
  TelnetMode = true;
  OpenComPort(false, 0);
  EXPECT_EQ(ComPortObj, nullptr);
  EXPECT_EQ(PortObj, nullptr);
}

TEST_F(OpenComPortTest, SerialSpeedsAndTheLockedSpeed) {
  MakePty();
  // When locked, the modem record's speed wins: 2400 asked with 9600 locked gives B9600. Otherwise
  // the speed asked for counts, and 0 falls back to the record. The word 11520 means 115200 in
  // either place.
  const struct {
    uint8_t kind;
    bool locked;
    int32_t baud, lockedSpeed;
    speed_t expect;
  } cases[] = {
      {1, false, 11520, 0, B115200},  // the speed word 11520 is 115200
      {0, false, 0, 19200, B19200},   // no speed: the modem record's locked speed
      {1, true, 2400, 9600, B9600},   // locked: whatever speed the caller connected at
      {0, true, 0, 11520, B115200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    ComEngineKind = c.kind;
    modem_.LockedSpeed = c.lockedSpeed;
    OpenComPort(c.locked, c.baud);
    ASSERT_NE(PortObj, nullptr);
    EXPECT_EQ(AsyncStatus, 0);
    if (c.kind == 0) EXPECT_NE(dynamic_cast<Win32ComObject*>(ComPortObj), nullptr);
    else EXPECT_NE(dynamic_cast<Win32SingleComObject*>(ComPortObj), nullptr);
    EXPECT_EQ(LineSpeed(), c.expect);
    CloseComPort();
  }
}

TEST_F(OpenComPortTest, AGivenTtyHandleIsAdoptedInsteadOfOpeningTheDevice) {
  std::string slave = MakePty();
  int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::setenv("KORVIX_COM1", "/nonexistent/tty", 1);
  // The device name now leads nowhere, so success proves that the handle was used and no device
  // opened.
  ComHandle = fd;
  OpenComPort(false, 11520);
  ASSERT_NE(PortObj, nullptr);
  EXPECT_EQ(ComPortObj->GetHandle(), fd);
  CloseComPort();
  EXPECT_GE(::fcntl(fd, F_GETFD), 0);  // given by a front end: still open
  ::close(fd);
}

TEST_F(OpenComPortTest, PauseKeepsThePortOpenWhileTheThreadsStop) {
  MakePty();
  // Switched off so that the descriptor staying open is due to the pause and not to this option.
  KeepPortOpen = false;
  OpenComPort(false, 11520);
  ASSERT_NE(PortObj, nullptr);
  auto* com = dynamic_cast<BufferedComObject*>(ComPortObj);
  ASSERT_NE(com, nullptr);
  int fd = ComPortObj->GetHandle();
  PauseComPort();
  EXPECT_FALSE(com->ThreadsRunning());
  EXPECT_EQ(ComPortObj->GetHandle(), fd);
  EXPECT_GE(::fcntl(fd, F_GETFD), 0);
  ResumeComPort();
  EXPECT_TRUE(com->ThreadsRunning());
  // Data reaching the master shows that the restarted threads carry output again, not merely that
  // they exist.
  ComPortObj->SendString("up");
  EXPECT_EQ(test::RecvExactly(master_, 2), "up");
}

TEST_F(OpenComPortTest, KeepPortOpenLeavesThePortOpen) {
  MakePty();
  KeepPortOpen = true;
  OpenComPort(false, 11520);
  ASSERT_NE(PortObj, nullptr);
  EXPECT_TRUE(ComPortObj->DoNotClose);
  // Noted before the close, which removes the object. The option outweighs even
  // CloseComPort(true), so the test closes the descriptor itself.
  int fd = ComPortObj->GetHandle();
  CloseComPort(true);
  EXPECT_GE(::fcntl(fd, F_GETFD), 0);
  ::close(fd);
}

TEST(HandleFromOption, NumbersOnly) {
  const struct {
    const char* text;
    int32_t handle;
  } cases[] = {{"5", 5}, {" 7 ", 7}, {"0", 0}, {"abc", -1}, {"", -1}, {"-1", -1}, {"3x", -1}, {"99999999999", -1}};
  for (const auto& c : cases) EXPECT_EQ(HandleFromOption(c.text), c.handle) << c.text;
}

}  // namespace
}  // namespace korvix
