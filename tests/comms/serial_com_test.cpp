#include "comms/serial_com.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/serial.h"
#include "tests/comms/loopback.h"
#include "tests/support/pty_pair.h"
#include "tests/comms/read_block.h"

namespace korvix {
namespace {

using test::PtyPair;
using test::ReadBlock;

std::unique_ptr<SerialComObject> Make(int kind) {
  if (kind == 0) return std::make_unique<Win32ComObject>();
  return std::make_unique<Win32SingleComObject>();
}

class SerialLine : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pair_.ready()) << "socat pty pair did not start";
    ::setenv("KORVIX_COM7", pair_.nodeEnd().c_str(), 1);
    com_ = Make(GetParam());
    ASSERT_TRUE(com_->OpenPort(7));
    ASSERT_TRUE(com_->InitSucceeded());
  }
  void TearDown() override { ::unsetenv("KORVIX_COM7"); }

  termios Attr() {
    termios t{};
    EXPECT_EQ(::tcgetattr(com_->GetHandle(), &t), 0);
    return t;
  }

  PtyPair pair_;
  std::unique_ptr<SerialComObject> com_;
};

INSTANTIATE_TEST_SUITE_P(Kinds, SerialLine, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "OneWorker" : "TwoThreads"; });

// What the line settings write, checked on the settings themselves: a
// pseudo terminal keeps the speed and the mode, but is always 8 bits
// without parity.
TEST(SerialLineSettings, SpeedsParityAndDataBits) {
  struct Case {
    int32_t baud;
    char parity;
    int data;
    speed_t speed;
    tcflag_t size, parityBits;
  };
  const Case cases[] = {
      {115200, 'N', 8, B115200, CS8, 0},
      {2400, 'E', 7, B2400, CS7, PARENB},
      {-1, 'O', 8, B2400, CS8, PARENB | PARODD},  // -1 keeps the speed
      {-1, 'X', 6, B2400, CS6, 0},                // anything but E, M, O is no parity
      {9600, 'M', 5, B9600, CS5, PARENB | PARODD | CMSPAR},
      {-1, 'N', 9, B9600, CS8, 0},                // no such size: 8 bits
  };
  termios t{};
  ::cfsetospeed(&t, B2400);
  t.c_cflag |= HUPCL | CSTOPB;
  t.c_iflag |= IXON | ICRNL;
  t.c_lflag |= ICANON | ECHO;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.parity) + std::to_string(c.baud));
    EXPECT_EQ(SerialLineAttributes(t, c.baud, c.parity, c.data), 0);
    EXPECT_EQ(::cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parityBits);
    EXPECT_FALSE(t.c_cflag & (CSTOPB | HUPCL));
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_iflag & ICRNL);
    EXPECT_TRUE(t.c_iflag & IXON);  // flow control stays as the line had it
  }
  EXPECT_EQ(SerialLineAttributes(t, 12345, 'N', 8), EINVAL);
  EXPECT_EQ(::cfgetospeed(&t), B9600);
}

TEST_P(SerialLine, LineSettingsReadBack) {
  struct Case {
    int32_t baud;
    char parity;
    uint8_t data, stop;
    speed_t speed;
    tcflag_t odd;
  };
  const Case cases[] = {
      {11520, 'N', 8, 1, B115200, 0},          // 11520 is 115200
      {2400, 'O', 7, 2, B2400, PARODD},        // two stop bits still give one
      {-1, 'S', 8, 1, B2400, 0},               // -1 keeps the speed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.parity) + std::to_string(c.baud));
    EXPECT_EQ(com_->SetLine(c.baud, c.parity, c.data, c.stop), 0);
    termios t = Attr();
    EXPECT_EQ(::cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & PARODD, c.odd);
    EXPECT_FALSE(t.c_cflag & (CSTOPB | HUPCL));
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_oflag & OPOST);
  }
  EXPECT_EQ(com_->GetBaudRate(), 2400);

  termios before = Attr();
  com_->SetFlowControl(false, false, false);  // changes nothing
  termios after = Attr();
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  EXPECT_EQ(before.c_cflag, after.c_cflag);
  com_->SetFlowControl(true, true, true);
  com_->SetLine(19200, 'N', 8, 1);  // the line settings keep the flow control
  termios flow = Attr();
  EXPECT_TRUE(flow.c_iflag & IXON);
  EXPECT_TRUE(flow.c_iflag & IXOFF);
  EXPECT_TRUE(flow.c_cflag & CRTSCTS);
}

TEST_P(SerialLine, BytesGoBothWays) {
  int far = pair_.Far();
  ASSERT_GE(far, 0);
  com_->SendString("hello");
  EXPECT_EQ(test::RecvExactly(far, 5), "hello");
  // More than the output buffer holds, read while it is sent.
  std::string big(70000, 'x');
  std::string got;
  std::thread reader([&] { got = test::RecvExactly(far, big.size()); });
  int32_t written = 0;
  com_->SendBlock(big.data(), static_cast<int32_t>(big.size()), written);
  reader.join();
  EXPECT_EQ(written, 70000);
  EXPECT_EQ(got, big);
  ASSERT_EQ(::write(far, "world", 5), 5);
  EXPECT_EQ(ReadBlock(*com_, 5), "world");
  uint8_t line = 0, modem = 0x05;
  com_->GetModemStatus(line, modem);
  EXPECT_EQ(modem, 0x05 | 0x80 | 0x20 | 0x10);  // a line without modem status: carrier, DSR and CTS up
}

TEST_P(SerialLine, CarrierIsLostWhenTheFarEndCloses) {
  ASSERT_GE(pair_.Far(), 0);
  EXPECT_TRUE(com_->Carrier());
  pair_.CloseFar();
  pair_.StopSocat();
  EXPECT_EQ(ReadBlock(*com_, 1), "");  // the wait ends with the carrier
  EXPECT_FALSE(com_->Carrier());
  uint8_t line = 0, modem = 0;
  com_->GetModemStatus(line, modem);
  EXPECT_EQ(modem & 0x80, 0);
}

TEST_P(SerialLine, PauseKeepsTheLineOpenAndResumeReopensByNumber) {
  int fd = com_->GetHandle();
  com_->PauseCom(false);
  EXPECT_FALSE(com_->ThreadsRunning());
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // an outside program gets a plain blocking line
  com_->ResumeCom(false);
  EXPECT_TRUE(com_->ThreadsRunning());
  com_->Close();
  EXPECT_EQ(com_->GetHandle(), -1);
  com_->ResumeCom(true);  // opens the saved port number again
  EXPECT_GE(com_->GetHandle(), 0);
  com_->SendString("again");
  EXPECT_EQ(test::RecvExactly(pair_.Far(), 5), "again");
}

TEST(SerialSingleWorker, ReadsOnlyWhenAsked) {
  PtyPair pair;
  ASSERT_TRUE(pair.ready());
  ::setenv("KORVIX_COM8", pair.nodeEnd().c_str(), 1);
  Win32SingleComObject com;
  ASSERT_TRUE(com.OpenPort(8));
  ::unsetenv("KORVIX_COM8");
  int far = pair.Far();
  // A write round trip: the worker has handled its start-up read request.
  com.SendChar('x');
  ASSERT_EQ(test::RecvExactly(far, 1), "x");
  ASSERT_EQ(::write(far, "a", 1), 1);
  pollfd p{com.GetHandle(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);  // it has arrived in the driver
  // Another round of the worker (a send) leaves it there.
  com.SendChar('y');
  ASSERT_EQ(test::RecvExactly(far, 1), "y");
  int queued = 0;
  ::ioctl(com.GetHandle(), FIONREAD, &queued);
  EXPECT_EQ(queued, 1);
  // Asking reads what has arrived.
  EXPECT_EQ(ReadBlock(com, 1), "a");
  ::ioctl(com.GetHandle(), FIONREAD, &queued);
  EXPECT_EQ(queued, 0);
}

TEST(SerialOpen, AMissingDeviceFailsWithTheErrorTextAndTheThreadsStarted) {
  ::setenv("KORVIX_COM9", "/nonexistent/tty", 1);
  Win32SingleComObject com;
  EXPECT_FALSE(com.OpenPort(9));
  ::unsetenv("KORVIX_COM9");
  EXPECT_EQ(com.ErrorText, "Unable to open communications port");
  EXPECT_EQ(com.GetHandle(), -1);
  EXPECT_TRUE(com.ThreadsRunning());
  EXPECT_FALSE(com.Carrier());
}

TEST(SerialOpen, AdoptsAHandedOverTtyAndGivesItBackAsItWas) {
  PtyPair pair;
  ASSERT_TRUE(pair.ready());
  int fd = ::open(pair.nodeEnd().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    Win32ComObject com;
    com.OpenHandle(fd);
    ASSERT_TRUE(com.InitSucceeded());
    EXPECT_EQ(com.GetHandle(), fd);
    EXPECT_NE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    com.SendString("adopted");
    EXPECT_EQ(test::RecvExactly(pair.Far(), 7), "adopted");
    com.Close();
    // Still open, and blocking again as the front end gave it.
    EXPECT_GE(::fcntl(fd, F_GETFD), 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    com.ResumeCom(true);  // adopts the saved handle again
    EXPECT_EQ(com.GetHandle(), fd);
  }
  ::close(fd);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Win32ComObject notTty;
  notTty.OpenHandle(fds[0]);
  EXPECT_TRUE(notTty.InitFailed);
  EXPECT_EQ(notTty.GetHandle(), -1);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace korvix
