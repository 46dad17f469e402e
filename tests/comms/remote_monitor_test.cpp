// The remote monitor's server against a client of the tests' own: frames
// whole and in pieces, the password, what a refresh sends, and the end of
// the server after too many wrong passwords.
#include "comms/remote_monitor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/syslog.h"
#include "tests/support/monitor_client.h"
#include "tests/support/temp_dir.h"

namespace korvix {
namespace {

using test::FrameTypes;
using test::MonitorClient;
using test::ServerFrame;

constexpr uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 as the socket layer stores it

// Frames are a four-byte header, a type and three more bytes, with text behind it for a password.
// The reader must keep an incomplete frame between calls of Feed, and a header of an unknown type
// counts as a whole frame without text.
TEST(MonitorFrameReader, GivesOnlyWholeFrames) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // fed one after the other
    std::vector<int> wholeAfter;      // frames complete after each piece
  };
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  const std::string key = std::string("\x02k\0\0", 4);
  // The second header byte is the length of the text, 6 for "secret".
  const std::string pw = std::string("\x0b\x06\0\0", 4) + "secret";
  const Case cases[] = {
      {"one frame", {key}, {1}},
      {"a header in two sends", {key.substr(0, 2), key.substr(2)}, {0, 1}},
      {"a password split in its text", {pw.substr(0, 7), pw.substr(7)}, {0, 1}},
      {"two frames in one send", {key + key}, {2}},
      {"a password of length 0", {std::string("\x0b\0\0\0", 4)}, {1}},
      {"a type nobody knows", {std::string("\x63\x01\x02\x03", 4)}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorFrameReader r;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      r.Feed(c.pieces[i].data(), c.pieces[i].size());
      int n = 0;
      MonitorFrame f;
      while (r.Next(f)) ++n;
      EXPECT_EQ(n, c.wholeAfter[i]) << "after piece " << i;
    }
    // Leftover bytes here would be taken for the start of the next frame.
    EXPECT_EQ(r.Buffered(), 0u);
  }
  MonitorFrameReader r;
  r.Feed(pw.data(), pw.size());
  MonitorFrame f;
  ASSERT_TRUE(r.Next(f));
  EXPECT_EQ(f.Type, kMonitorPassword);
  EXPECT_EQ(f.Payload, "secret");
}

// 4000 is 0x0FA0, sent as 0x0F and then 0xA0; a row's 160 bytes are 0x00 and 0xA0, followed by the
// row number. A status frame holds the page and the two text lengths instead, here 4, 5 and 11.
TEST(MonitorFrames, SizesAreHighByteFirst) {
  uint8_t cells[25 * 160];
  for (size_t i = 0; i < sizeof cells; ++i) cells[i] = static_cast<uint8_t>(i);
  std::string whole = MonitorScreenFrame(cells, 25);
  EXPECT_EQ(whole.substr(0, 4), std::string("\x01\x0f\xa0\0", 4));  // 4000 bytes
  EXPECT_EQ(whole.size(), 4004u);
  std::string row = MonitorRowFrame(7, cells + 6 * 160);
  EXPECT_EQ(row.substr(0, 4), std::string("\x08\x00\xa0\x07", 4));
  // Rows count from 1, so row 7 begins at byte 6 * 160 = 960, whose low byte is 192.
  EXPECT_EQ(static_cast<uint8_t>(row[4]), 6 * 160 % 256);
  std::string status = MonitorStatusFrame(4, "first", "second line");
  EXPECT_EQ(status, std::string("\x06\x04\x05\x0b", 4) + "first" + "second line");
}

// Runs a real server on the loopback address with a client in the same thread, so a test must poll
// the server itself between sending and reading. The server's actions only record what they were
// asked, apart from Redraw and ShowStatusPage, which also answer the client.
class MonitorServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSysLogFileName(ShortString(dir_.file("korvix.log")));
    ASSERT_TRUE(Listen(server()));
    server().SetPassword("Secret");
    server().Actions.Redraw = [this] {
      ++redraws;
      Refresh();
    };
    server().Actions.ShowStatusPage = [this](uint8_t page) {
      pages.push_back(page);
      server().SetStatus(page, "line one of page " + std::to_string(page), "line two");
    };
    server().Actions.SysopKey = [this](uint8_t letter) { sysopKeys += static_cast<char>(letter); };
    std::memset(screen_, ' ', sizeof screen_);
  }
  void TearDown() override { ResetSysLogSettings(); }

  // The first call passes port 0, so the system picks a free port, which is then remembered. Later
  // calls ask for that same port, which lets a test try a second or a restarted server on it.
  bool Listen(RemScrnObj& s) {
    ShortString err;
    bool ok = s.Listen(port_ ? port_ : 0, kLoopback, err);
    if (!port_) port_ = s.ListenPort();
    return ok && s.ListenPort() == port_;
  }
  // Connects the client and has the server take it and greet it.
  void Connect() {
    ASSERT_TRUE(client_.Connect(port_));
    // Accepting is polled up to 200 times with a millisecond between tries, since it may not
    // succeed at once.
    for (int i = 0; i < 200 && !server().AcceptConnection(); ++i) ::usleep(1000);
    ASSERT_TRUE(server().Connected());
    server().SendConnected();
  }
  // One poll of the server after the client's frames have arrived.
  void Serve() {
    ::usleep(20000);
    // One call handles one frame, so a test polls once for each frame it sent.
    server().HandleIncoming();
  }
  void LogOn() {
    Connect();
    EXPECT_EQ(FrameTypes(client_.Read()), std::vector<int>{10});
    client_.SendPassword("Secret");
    Serve();
    ASSERT_TRUE(server().Authenticated());
  }
  void Refresh() { server().ScreenDiff(screen_, 25, 5, 6, 0x1F); }
  // Each call moves the first byte of a row to a different letter: a space becomes 'H', then 'V',
  // 14 letters further on. A row counted as changed therefore never keeps its old content.
  void ChangeRows(int count) {
    for (int r = 0; r < count; ++r) screen_[r * 160] = static_cast<uint8_t>('A' + (screen_[r * 160] + 1) % 26);
  }
  std::string Log() const { return dir_.exists("korvix.log") ? dir_.read("korvix.log") : std::string(); }

  test::TempDir dir_;
  // Held by pointer so that a test can replace the server while the log directory and the client
  // stay.
  std::unique_ptr<RemScrnObj> server_ = std::make_unique<RemScrnObj>();
  RemScrnObj& server() { return *server_; }
  MonitorClient client_;
  uint16_t port_ = 0;
  uint8_t screen_[25 * 160];
  int redraws = 0;
  std::vector<uint8_t> pages;
  std::string sysopKeys;
};

TEST_F(MonitorServerTest, NothingButTheGreetingBeforeThePassword) {
  Connect();
  client_.SendFrame(kMonitorKey, 'x');
  client_.SendFrame(kMonitorRedraw);
  Serve();
  // The second poll is for the redraw frame, as the first took only the key.
  Serve();
  ChangeRows(3);
  Refresh();
  server().SendBeep();
  EXPECT_EQ(FrameTypes(client_.Read()), std::vector<int>{10});
  EXPECT_FALSE(server().KeyAvailable()) << "keys before the password are ignored";
  EXPECT_EQ(redraws, 0);

  client_.SendPassword("Secret");
  // The early frames were dropped without ending the connection, so the password still works on
  // it.
  Serve();
  EXPECT_TRUE(server().Authenticated());
  client_.SendFrame(kMonitorKey, 'x');
  Serve();
  EXPECT_EQ(server().ReadKey(), 'x');
  EXPECT_EQ(server().ReadKey(), 0) << "an empty queue answers at once";
}

// Up to nine changed rows go out one by one as type 8, followed by a 9; from ten on the whole
// screen is sent as type 1. The cursor frame, type 3, comes last each time, even when nothing
// changed.
TEST_F(MonitorServerTest, RedrawSendsTheWholeScreenAndEveryRefreshEndsWithTheCursor) {
  LogOn();
  client_.Read();
  client_.SendFrame(kMonitorRedraw);
  Serve();
  std::vector<ServerFrame> frames = client_.Read();
  ASSERT_EQ(FrameTypes(frames), (std::vector<int>{1, 3}));
  EXPECT_EQ(frames[0].payload.size(), 4000u);
  EXPECT_EQ(frames[0].payload, std::string(reinterpret_cast<char*>(screen_), 4000));
  EXPECT_EQ((std::vector<int>{frames[1].b1, frames[1].b2, frames[1].b3}), (std::vector<int>{5, 6, 0x1F}));

  struct Case {
    int changed;
    std::vector<int> types;
  };
  const Case cases[] = {
      {0, {3}},
      {1, {8, 9, 3}},
      {9, {8, 8, 8, 8, 8, 8, 8, 8, 8, 9, 3}},
      {10, {1, 3}},
      {25, {1, 3}},
  };
  // The cases build on each other: the server compares with what it sent before, and the client's
  // picture is carried along.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.changed) + " rows changed");
    ChangeRows(c.changed);
    Refresh();
    frames = client_.Read();
    EXPECT_EQ(FrameTypes(frames), c.types);
    if (c.changed > 0 && c.changed < 10) {
      EXPECT_EQ(frames[0].b3, 1) << "rows go out in order, from 1";
    }
    // What the client built from the frames is the screen itself.
    EXPECT_EQ(client_.screen, std::string(reinterpret_cast<char*>(screen_), 4000));
  }
}

TEST_F(MonitorServerTest, StatusPagesAndSysopKeys) {
  LogOn();
  client_.Read();
  client_.SendFrame(kMonitorStatusPage, 4);
  Serve();
  std::vector<ServerFrame> frames = client_.Read();
  ASSERT_EQ(FrameTypes(frames), std::vector<int>{6});
  EXPECT_EQ(frames[0].b1, 4);
  // The two lines are joined without a separator, 18 bytes and then 8.
  EXPECT_EQ(frames[0].payload, "line one of page 4line two");
  EXPECT_EQ(pages, std::vector<uint8_t>{4});
  client_.SendFrame(kMonitorSysopKey, 'H');
  Serve();
  EXPECT_EQ(sysopKeys, "H");
}

// One header byte alone must not yield a key; the other three complete the frame on the next poll.
TEST_F(MonitorServerTest, AHeaderSplitOverTwoSendsWaitsForItsRest) {
  LogOn();
  client_.Send(std::string("\x02", 1));
  Serve();
  EXPECT_FALSE(server().KeyAvailable());
  client_.Send(std::string("q\0\0", 3));
  Serve();
  EXPECT_EQ(server().ReadKey(), 'q');
}

TEST_F(MonitorServerTest, TheKeyQueueKeepsTheNewestHundred) {
  LogOn();
  for (int i = 0; i < 105; ++i) client_.SendFrame(kMonitorKey, static_cast<uint8_t>(i));
  // One frame a poll.
  Serve();
  // Serve has polled once, and 104 more calls make one for each of the 105 keys.
  for (int i = 1; i < 105; ++i) server().HandleIncoming();
  std::string keys;
  while (server().KeyAvailable()) keys.push_back(static_cast<char>(server().ReadKey()));
  ASSERT_EQ(keys.size(), 100u);
  // Keys 0 to 4 were pushed out by the last five, and the rest come out in the order they were
  // sent.
  EXPECT_EQ(static_cast<uint8_t>(keys.front()), 5);
  EXPECT_EQ(static_cast<uint8_t>(keys.back()), 104);
}

TEST_F(MonitorServerTest, TheFourthWrongPasswordShutsTheServerDown) {
  // Wrong by case, by an extra character, by being empty and by being cut short, so only an exact
  // match can pass.
  const char* wrong[] = {"secret", "Secret!", "", "Secre"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(wrong[i]);
    // Each wrong password closes the connection, so every try needs a new one; the count of
    // failures has to outlive them.
    Connect();
    client_.SendPassword(wrong[i]);
    Serve();
    EXPECT_FALSE(server().Authenticated());
    EXPECT_FALSE(server().Connected()) << "a wrong password ends the connection";
    client_.Read();
    EXPECT_TRUE(client_.closedByServer);
  }
  std::string log = Log();
  EXPECT_NE(log.find("KorMON connection attempt from 127.0.0.1"), std::string::npos) << log;
  EXPECT_NE(log.find("attempt #4"), std::string::npos) << log;
  EXPECT_NE(log.find("Maximum password attempts for this session exceeded, shutting down KorMON module"),
            std::string::npos);
  // No log line may end in the password that was tried.
  for (const char* w : wrong) EXPECT_EQ(log.find(std::string("password ") + w + "\n"), std::string::npos);
  EXPECT_TRUE(server().ShutDown());
  EXPECT_FALSE(client_.Connect(port_)) << "nobody is let in any more";
  EXPECT_FALSE(server().AcceptConnection());
}

TEST_F(MonitorServerTest, ARestartedServerListensAgainAtOnce) {
  LogOn();
  {
    RemScrnObj gone;  // the port is taken: a second server cannot have it
    EXPECT_FALSE(Listen(gone));
  }
  // The new object is built first, then the assignment destroys the old one, and only then does
  // Listen ask for the port. The client was still connected, and TCP can keep such a port busy for
  // a while after closing.
  server_ = std::make_unique<RemScrnObj>();
  ASSERT_TRUE(Listen(server())) << "the old connection does not keep the port";
  // The actions set in SetUp went with the old server; logging on needs only the password.
  server().SetPassword("Secret");
  LogOn();
}

}  // namespace
}  // namespace korvix
