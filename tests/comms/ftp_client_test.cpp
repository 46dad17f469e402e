// The FTP client against real servers (pyftpdlib and vsftpd on 127.0.0.1)
// and, for what no server does on request (a data connection that breaks
// off, one that never comes, one from a stranger), against a scripted
// control connection.
#include "comms/ftp_client.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comms/tcp_server.h"
#include "foundation/session_state.h"
#include "foundation/syslog.h"
#include "tests/comms/loopback.h"
#include "tests/support/fake_clock.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_names.h"

namespace korvix {
namespace {

using test::PeerProcess;

// Every kind of line end and the bytes a text transfer would change.
std::string BinaryFile() {
  // The text part is 27 bytes, then come 256, 6 and 70000, so 70289 in all. As 7 is odd, the last
  // loop runs through all 256 byte values before it repeats, and a lost or shifted block shows up
  // in the comparison.
  std::string s = "line one\nline two\r\nbare cr\r";
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  s += std::string(3, '\0') + std::string(3, '\xff');
  for (int i = 0; i < 70000; ++i) s.push_back(static_cast<char>((i * 7) & 255));
  return s;
}

// Gives each test a scratch directory with a file to serve under pub, an empty target under dest
// and a log file of its own. Tests that go through ConnectFtpServer use the shared client, which
// TearDown frees so that the next test starts without a connection.
class FtpFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSysLogSettings();
    SetSysLogFileName(ShortString(dir_.file("korvix.log")));
    dir_.write("pub/data.bin", BinaryFile());
    // Written only so that the dest directory exists before a fetch puts a file there.
    dir_.write("dest/.keep", "");
  }
  void TearDown() override {
    FreeFtpClient();
    ResetSysLogSettings();
  }
  // An absent log reads as empty, so checks that a text is not in the log also hold when nothing
  // was logged.
  std::string Log() const { return dir_.exists("korvix.log") ? dir_.read("korvix.log") : std::string(); }
  ShortString Dest() const { return ShortString(dir_.file("dest")); }
  bool Fetched(const std::string& name) const { return dir_.exists("dest/" + name); }
  ShortString Url(uint16_t port, const std::string& path) const {
    return ShortString("ftp://127.0.0.1:" + std::to_string(port) + path);
  }

  // pyftpdlib serving the scratch directory: anonymous, or one user.
  bool StartPyftpd(const std::string& user = "", const std::string& password = "") {
    // The port is chosen anew for each server and kept in port_, from which the tests build their
    // URLs.
    port_ = test::FreePort();
    std::vector<std::string> argv = {"/usr/bin/python3", "-m", "pyftpdlib", "-i", "127.0.0.1", "-p",
                                     std::to_string(port_), "-d", dir_.path()};
    if (!user.empty()) argv.insert(argv.end(), {"-u", user, "-P", password});
    return peer_.Start(argv, dir_.file("pyftpd.log"), port_);
  }

  test::TempDir dir_;
  // Declared after dir_ and so destroyed before it, while the directory that the server works in
  // is still there.
  PeerProcess peer_;
  uint16_t port_ = 0;
};

TEST_F(FtpFixture, ABinaryFileComesBackIdenticalFromPyftpdlib) {
  ASSERT_TRUE(StartPyftpd()) << peer_.Log();
  const ShortString url = Url(port_, "/pub/data.bin");
  ASSERT_TRUE(ConnectFtpServer(url, "", "")) << Log();
  std::vector<std::string> replies;
  // Attached after the logon, so the list holds only replies to the fetch.
  CurrentFtpClient()->ReplyCallback = [&](const ShortString& l) { replies.push_back(l.str()); };
  ASSERT_TRUE(FetchFtpFile(url, Dest())) << Log() << peer_.Log();
  EXPECT_EQ(dir_.read("dest/data.bin"), BinaryFile());
  EXPECT_NE(Log().find("Transferring data.bin from 127.0.0.1:" + std::to_string(port_)), std::string::npos);
  EXPECT_NE(Log().find("Transfer of data.bin completed (" + std::to_string(BinaryFile().size()) + " bytes)"),
            std::string::npos);
  // Each command met its own reply: the transfer's, then the TYPE that put
  // the transfer type back.
  ASSERT_GE(replies.size(), 2u);
  // 226 confirms the transfer and 200 the TYPE after it. If a reply were left unread, each later
  // command would be matched with the answer to the one before.
  EXPECT_EQ(replies[replies.size() - 2].substr(0, 3), "226");
  EXPECT_EQ(replies.back().substr(0, 3), "200");
  // A second file over the same connection.
  dir_.write("pub/two.txt", "second\r\n");
  ASSERT_TRUE(FetchFtpFile(Url(port_, "/pub/two.txt"), Dest()));
  EXPECT_EQ(dir_.read("dest/two.txt"), "second\r\n");
}

TEST_F(FtpFixture, AMissingDirectoryOrFileFailsAndLeavesNoFile) {
  ASSERT_TRUE(StartPyftpd()) << peer_.Log();
  ASSERT_TRUE(ConnectFtpServer(Url(port_, "/pub/data.bin"), "", ""));
  tFTPclient& c = *CurrentFtpClient();
  EXPECT_FALSE(c.ChangeDir("/nowhere/"));
  EXPECT_EQ(c.LastReply, 550);
  EXPECT_FALSE(FetchFtpFile(Url(port_, "/nowhere/data.bin"), Dest()));
  EXPECT_FALSE(Fetched("data.bin"));
  EXPECT_FALSE(FetchFtpFile(Url(port_, "/pub/missing.bin"), Dest()));
  EXPECT_FALSE(Fetched("missing.bin"));
  // The 18 characters compared end with the space after 550; the rest of the message is the
  // server's own wording and is left out.
  EXPECT_EQ(c.LastError.substr(0, 18), "RETR refused (550 ");
  // The connection is still in step: the next fetch works.
  EXPECT_TRUE(FetchFtpFile(Url(port_, "/pub/data.bin"), Dest()));
}

TEST_F(FtpFixture, AUserLogsOnAndTheirPasswordIsNeverReportedAWrongOneGets530) {
  ASSERT_TRUE(StartPyftpd("korvix", "s3cret-word")) << peer_.Log();
  std::string debug;
  ASSERT_TRUE(ConnectFtpServer(Url(port_, "/pub/data.bin"), "korvix", "s3cret-word")) << Log();
  CurrentFtpClient()->Debug = [&](char kind, const ShortString& t) { debug += kind + t.str() + "\n"; };
  EXPECT_TRUE(FetchFtpFile(Url(port_, "/pub/data.bin"), Dest()));
  // The shared client's Debug callback refers to the local debug string. Freeing the client here
  // keeps it from reporting its destruction in TearDown, when that string is gone.
  FreeFtpClient();

  // A separate client is used because ConnectFtpServer logs on before a test can attach a Debug
  // callback. This one has it in place before PASS is sent.
  tFTPclient client;
  client.Debug = [&](char kind, const ShortString& t) { debug += kind + t.str() + "\n"; };
  client.User = "korvix";
  client.Password = "wrong-word";
  ShortString err;
  ASSERT_TRUE(client.ConnectToServer("127.0.0.1", port_, err));
  EXPECT_FALSE(client.Login());
  EXPECT_EQ(client.LastReply, 530);
  EXPECT_EQ(debug.find("wrong-word"), std::string::npos);
  // Shows that the PASS command was reported at all; without this, the check before it would also
  // succeed on a trace that is simply empty.
  EXPECT_NE(debug.find("PASS (not shown)"), std::string::npos);

  EXPECT_FALSE(ConnectFtpServer(Url(port_, "/pub/data.bin"), "korvix", "wrong-word"));
  EXPECT_NE(Log().find("Unable to logon to ftp://127.0.0.1:"), std::string::npos);
  EXPECT_EQ(Log().find("s3cret-word"), std::string::npos);
  EXPECT_EQ(Log().find("wrong-word"), std::string::npos);
}

TEST_F(FtpFixture, ABinaryFileComesBackIdenticalFromVsftpd) {
  const std::string vsftpd = test::FindProgram("vsftpd");
  if (vsftpd.empty()) GTEST_SKIP() << "vsftpd missing";
  port_ = test::FreePort();
  // The client has the server connect back to it with PORT, so port_enable must be on.
  // connect_from_port_20 is off because binding a port that low normally needs root.
  dir_.write("vsftpd.conf", "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port_) +
                                "\nanonymous_enable=YES\nlocal_enable=NO\nwrite_enable=NO\nanon_root=" +
                                dir_.path() + "\nbackground=NO\nseccomp_sandbox=NO\nrun_as_launching_user=YES\n"
                                "secure_chroot_dir=" + dir_.path() + "\nport_enable=YES\nconnect_from_port_20=NO\n"
                                "xferlog_enable=NO\ncheck_shell=NO\n");
  ASSERT_TRUE(peer_.Start({vsftpd, dir_.file("vsftpd.conf")}, dir_.file("vsftpd.log"), port_)) << peer_.Log();
  // Run as the launching user vsftpd does not change its root: the path is
  // the host's own.
  const ShortString url = Url(port_, dir_.file("pub/data.bin"));
  ASSERT_TRUE(ConnectFtpServer(url, "", "")) << Log() << peer_.Log();
  // Collected only for the failure message of the fetch below.
  std::string replies;
  CurrentFtpClient()->ReplyCallback = [&](const ShortString& l) { replies += l.str() + "\n"; };
  ASSERT_TRUE(FetchFtpFile(url, Dest())) << Log() << peer_.Log() << replies << CurrentFtpClient()->LastError;
  EXPECT_EQ(dir_.read("dest/data.bin"), BinaryFile());
}

// ---- A scripted server: the control connection answered from a script ----

// Reads one CR LF line from fd (blocking, up to 10 s).
std::string ReadCommand(int fd) {
  // Returns what has arrived so far when the peer closes or stays quiet, so an empty result means
  // the end of the connection, a timeout or a blank line. Run stops on each of these.
  std::string line;
  char c = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The 10 seconds apply to each byte, not to the whole line.
    if (::poll(&p, 1, 10000) <= 0 || ::recv(fd, &c, 1, 0) <= 0) return line;
    if (c == '\n') break;
    if (c != '\r') line.push_back(c);
  }
  return line;
}

// The address a PORT command names.
sockaddr_in PortAddress(const std::string& cmd) {
  unsigned a, b, c, d, p1, p2;
  sockaddr_in sa{};
  if (std::sscanf(cmd.c_str(), "PORT %u,%u,%u,%u,%u,%u", &a, &b, &c, &d, &p1, &p2) == 6) {
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl((a << 24) | (b << 16) | (c << 8) | d);
    sa.sin_port = htons(static_cast<uint16_t>(p1 * 256 + p2));
  }
  return sa;
}

// Connects to the PORT address from a given local address.
int DataConnection(const sockaddr_in& to, const char* from) {
  // Binding with port 0 fixes only the source address and lets the system pick the port. The
  // caller owns the returned socket and must close it; -1 means that the connection failed.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// A control connection whose server end a thread drives: it listens on
// 127.0.0.1, then answers the greeting, "331"/"230" for the login,
// "200"/"250" for TYPE, CWD and PORT, and hands RETR to onRetr (with the
// control socket and the PORT address).
class ScriptedServer {
 public:
  using Retr = std::function<void(int control, const sockaddr_in& data)>;
  // Binds to port 0 and asks the system which port it gave. The thread starts last, when the
  // socket already listens and port_ is set, so a client may connect as soon as the constructor
  // returns.
  explicit ScriptedServer(Retr onRetr) : onRetr_(std::move(onRetr)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listen_, 1), 0);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  // The order matters: the shutdowns wake a thread that is blocked on either socket, the join
  // waits for it, and only then are the descriptors closed, so the thread never works on a number
  // that has been given out again.
  ~ScriptedServer() {
    ::shutdown(listen_, SHUT_RDWR);
    // In the ScriptedFtp tests the server is a local and goes before the fixture's client, so the
    // control connection may still be open here. Without this the join could wait out the 10
    // seconds in ReadCommand.
    if (control_ >= 0) ::shutdown(control_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
    if (control_ >= 0) ::close(control_);
  }
  uint16_t port() const { return port_; }

 private:
  void Run() {
    // The limit lets the thread end by itself if no client connects.
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return;
    const int fd = ::accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    control_ = fd;
    // A reply of two lines: the client has to read past "220-" to the line with "220 " before it
    // may send a command.
    test::SendAll(fd, "220-Scripted\r\n220 ready\r\n");
    sockaddr_in data{};
    for (;;) {
      std::string cmd = ReadCommand(fd);
      if (cmd.empty()) return;
      if (cmd.rfind("USER", 0) == 0) test::SendAll(fd, "331 password\r\n");
      else if (cmd.rfind("PASS", 0) == 0) test::SendAll(fd, "230 in\r\n");
      else if (cmd.rfind("CWD", 0) == 0) test::SendAll(fd, "250 ok\r\n");
      else if (cmd.rfind("TYPE", 0) == 0) test::SendAll(fd, "200 ok\r\n");
      else if (cmd.rfind("PORT", 0) == 0) {
        // Kept until RETR arrives, since the handler needs the address from the PORT command sent
        // before it.
        data = PortAddress(cmd);
        test::SendAll(fd, "200 ok\r\n");
      } else if (cmd.rfind("RETR", 0) == 0) onRetr_(fd, data);
      else test::SendAll(fd, "500 ?\r\n");
    }
  }
  int listen_ = -1;
  // Written by the server thread and read by the destructor on the test's thread, hence atomic.
  std::atomic<int> control_{-1};
  uint16_t port_ = 0;
  Retr onRetr_;
  std::thread thread_;
};

// A client on a scripted server's control connection.
class ScriptedFtp : public FtpFixture {
 protected:
  // Logs on by hand with the fixture's own client instead of the shared one, so the tests can set
  // its callbacks and read LastError. Login is not tried if the connection failed.
  bool Connect(ScriptedServer& server) {
    ShortString err;
    client_.User = "anonymous";
    client_.Password = "x@y";
    return client_.ConnectToServer("127.0.0.1", server.port(), err) && client_.Login();
  }
  tFTPclient client_;
};

TEST_F(ScriptedFtp, ADataConnectionDroppedMidFileLeavesNoFile) {
  ScriptedServer server([](int control, const sockaddr_in& to) {
    test::SendAll(control, "150 opening\r\n");
    int d = DataConnection(to, "127.0.0.1");
    test::SendAll(d, std::string(5000, 'x'));
    ::close(d);
    // Sent after the data socket is closed: the client sees an ordinary end of data, and only this
    // reply tells it that the file is incomplete.
    test::SendAll(control, "426 Connection closed; transfer aborted.\r\n");
  });
  ASSERT_TRUE(Connect(server));
  std::vector<uint8_t> phases;
  client_.DataCallback = [&](const ShortString&, const std::string&, uint8_t phase) {
    // Repeats are dropped because the number of calls with data depends on how the 5000 bytes are
    // split up on the way.
    if (phases.empty() || phases.back() != phase) phases.push_back(phase);
  };
  EXPECT_FALSE(client_.Retrieve("big.bin"));
  EXPECT_EQ(client_.LastError, "Transfer failed (426 Connection closed; transfer aborted.)");
  // The last phase must be the abandoned one; it tells the receiver of the data to discard what it
  // was given.
  EXPECT_EQ(phases, (std::vector<uint8_t>{kFtpDataStart, kFtpDataBytes, kFtpDataAbandoned}));
}

TEST_F(ScriptedFtp, TheUnitsFileWriterRemovesAFileTheServerDidNotConfirm) {
  ScriptedServer server([](int control, const sockaddr_in& to) {
    test::SendAll(control, "150 opening\r\n");
    int d = DataConnection(to, "127.0.0.1");
    test::SendAll(d, "part of it");
    ::close(d);
    test::SendAll(control, "451 local error\r\n");
  });
  const ShortString url = Url(server.port(), "/cd/part.bin");
  // Uses the shared client and not client_, because the file writing under test belongs to
  // FetchFtpFile.
  ASSERT_TRUE(ConnectFtpServer(url, "", ""));
  EXPECT_FALSE(FetchFtpFile(url, Dest()));
  EXPECT_FALSE(Fetched("part.bin"));
  EXPECT_EQ(Log().find("Transfer of part.bin completed"), std::string::npos);
}

TEST_F(FtpFixture, NoServerOrNoHostFailsCleanly) {
  // Port 1 is expected to have no listener, so the connection is refused at once.
  EXPECT_FALSE(ConnectFtpServer("ftp://127.0.0.1:1/x", "", ""));
  EXPECT_NE(Log().find("Unable to connect to ftp://127.0.0.1:1/x"), std::string::npos);
  // Without a slash after the host the URL yields an empty host, as the "no path" row of kUrlCases
  // shows, so there is nothing to connect to.
  EXPECT_FALSE(ConnectFtpServer("ftp://nopath", "", ""));
  EXPECT_NE(Log().find("Unable to connect to ftp://nopath"), std::string::npos);
  EXPECT_FALSE(FetchFtpFile("ftp://nopath", Dest()));
}

TEST_F(ScriptedFtp, OnlyTheServersAddressMayOpenTheDataConnection) {
  // Set in the handler on the server thread and read by the test, hence atomic. It stays false if
  // the stranger cannot connect, and then the last check fails.
  std::atomic<bool> strangerClosed{false};
  ScriptedServer server([&](int control, const sockaddr_in& to) {
    test::SendAll(control, "150 opening\r\n");
    int stranger = DataConnection(to, "127.0.0.2");
    if (stranger >= 0) {
      // The stranger comes first and waits for its connection to be closed before the real one is
      // made. The client therefore has to drop it and go on listening, not give up after one
      // accept.
      strangerClosed = test::SeesEof(stranger, 5000);
      ::close(stranger);
    }
    int d = DataConnection(to, "127.0.0.1");
    test::SendAll(d, "the real data");
    ::close(d);
    test::SendAll(control, "226 done\r\n");
  });
  ASSERT_TRUE(Connect(server));
  std::string got;
  client_.DataCallback = [&](const ShortString&, const std::string& data, uint8_t) { got += data; };
  EXPECT_TRUE(client_.Retrieve("f.bin")) << client_.LastError;
  // Holds just the server's bytes, so the stranger's connection added nothing.
  EXPECT_EQ(got, "the real data");
  EXPECT_TRUE(strangerClosed);
}

TEST_F(FtpFixture, NoDataConnectionFailsAfterEightSecondsOnTheClock) {
  // Put in place before the client is made, so that its waiting runs on the fake clock and the
  // test does not take the real time.
  test::ScopedFakeClock clock;
  test::TcpPair pair;
  ASSERT_TRUE(test::MakeTcpPair(pair));
  // Every reply is there before the client asks: nothing waits for real.
  test::SendAll(pair.peer, "220 hi\r\n331 pw\r\n230 in\r\n200 type\r\n200 port\r\n150 opening\r\n200 type\r\n");
  std::string debug;  // outlives the client, which reports its destruction
  tFTPclient client;
  // The client is given a connected socket instead of calling ConnectToServer, so the peer address
  // has to be filled in by hand as well.
  client.Socket = pair.ReleaseNode();
  client.PeerAddress = htonl(INADDR_LOOPBACK);
  client.User = "anonymous";
  client.Password = "x@y";
  client.Debug = [&](char kind, const ShortString& t) { debug += kind + t.str() + "\n"; };
  // Uses up the first three replies, 220, 331 and 230. Retrieve then meets 200 for TYPE, 200 for
  // PORT and 150 for RETR; the final 200 is for the TYPE that follows the failure.
  ASSERT_TRUE(client.Login());
  const uint64_t before = clock->MonotonicMs();
  EXPECT_FALSE(client.Retrieve("never.bin"));
  const uint64_t waited = clock->MonotonicMs() - before;
  EXPECT_EQ(client.LastError, "Accept() call failed");
  EXPECT_NE(debug.find("!ErrorStr = Accept() call failed"), std::string::npos);
  // The full wait must have passed, but less than one second more, which leaves room for the steps
  // in which the clock advances.
  EXPECT_GE(waited, tFTPclient::kDataConnectWaitMs);
  EXPECT_LT(waited, tFTPclient::kDataConnectWaitMs + 1000);
}

TEST(FtpClient, MakingAClientLeavesTheCallersTimeOnLineAlone) {
  // Known values are set first so that a constructor that restarted the time count would be
  // noticed. The reset at the end keeps them from reaching later tests.
  SessionState.TimeBase = 1234;
  SessionState.NextMinuteCharge = 1294;
  tFTPclient client;
  EXPECT_EQ(SessionState.TimeBase, 1234);
  EXPECT_EQ(SessionState.NextMinuteCharge, 1294);
  ResetSessionGlobals();
}

// ---- URLs ----

struct UrlCase {
  const char* name;
  const char* url;
  const char* host;
  const char* dir;
  const char* file;
  const char* hostName;
  uint16_t port;
  // When false, the host name and port of the row are not compared, so those rows hold just "" and
  // 0.
  bool portOk;
};

class FtpUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(FtpUrl, SplitsIntoHostDirectoryAndFile) {
  const UrlCase& c = GetParam();
  ShortString host, dir, file, name;
  ExtractFtpHost(c.url, host);
  ExtractFtpDir(c.url, dir);
  ExtractFtpFile(c.url, file);
  EXPECT_EQ(host.str(), c.host);
  EXPECT_EQ(dir.str(), c.dir);
  EXPECT_EQ(file.str(), c.file);
  uint16_t port = 0;
  EXPECT_EQ(SplitFtpHostPort(host, name, port), c.portOk);
  if (c.portOk) {
    EXPECT_EQ(name.str(), c.hostName);
    EXPECT_EQ(port, c.port);
  }
}

// Without a port the result is 21, even for the empty host of "no path". 70000 is refused because
// a port has 16 bits and ends at 65535; cut to 16 bits it would wrongly pass as 4464.
const UrlCase kUrlCases[] = {
    {"plain", "FTP://files.example/pub/cd1/game.zip", "files.example", "/pub/cd1/", "game.zip", "files.example", 21, true},
    {"prefix in any case", "ftp://h/a.txt", "h", "/", "a.txt", "h", 21, true},
    {"host and port", "Ftp://127.0.0.1:2121/x/y.bin", "127.0.0.1:2121", "/x/", "y.bin", "127.0.0.1", 2121, true},
    {"no path", "FTP://lonely", "", "", "", "", 21, true},
    {"port not a number", "FTP://h:ab/f", "h:ab", "/", "f", "", 0, false},
    {"port too big", "FTP://h:70000/f", "h:70000", "/", "f", "", 0, false},
    {"directory only", "FTP://h/pub/", "h", "/pub/", "", "h", 21, true},
};
INSTANTIATE_TEST_SUITE_P(Urls, FtpUrl, ::testing::ValuesIn(kUrlCases), test::NameFromCase());

TEST_F(FtpFixture, AFileNameThatIsNoPlainNameIsNeverWritten) {
  ASSERT_TRUE(StartPyftpd()) << peer_.Log();
  ASSERT_TRUE(ConnectFtpServer(Url(port_, "/pub/data.bin"), "", ""));
  // An empty name, one that starts with a dash and could be read as an option, and the parent
  // directory.
  for (const char* url : {"/pub/", "/pub/-rf", "/pub/.."}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(FetchFtpFile(Url(port_, url), Dest()));
  }
  EXPECT_NE(Log().find("Unsafe file name in "), std::string::npos);
}

}  // namespace
}  // namespace korvix
