/*
 * Fetches a file from an FTP server over an active-mode data connection and writes it to disk.
 * ConnectFtpServer builds the client and logs in, FetchFtpFile works out the target path and calls
 * Retrieve, and Retrieve passes the bytes through DataCallback to WriteFetchedData in start, data
 * and end phases. These routines share one FtpUnit, so there is one client and one target at a
 * time, and FetchFtpFile needs a ConnectFtpServer that returned true before it. ReadReply leaves
 * the last reply line in LastReplyText, from which the error texts are made.
 */
#include "comms/ftp_client.h"

#include <memory>

#include "comms/tcp_server.h"
#include "foundation/dosfile.h"
#include "foundation/fileobj.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/clock.h"
#include "platform/net.h"
#include "platform/poll.h"

namespace korvix {

namespace {

uint64_t NowMs() { return GetClock().MonotonicMs(); }

// Waits up to ms for the socket to become readable; the clock seam's wait,
// so a test clock lets the time pass without sleeping.
void AwaitReadable(int socket, uint64_t ms) {
  PollItem item{socket, kPollIn, 0};
  PollFdsTimed(&item, socket >= 0 ? 1 : 0, static_cast<int>(ms));
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The code of a reply line ("226 ..." or "226-..."), 0 when it has none.
int ReplyCode(const std::string& line) {
  if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return 0;
  // Both "226" and "226 Done" give 226, while "2267" gives 0.
  if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return 0;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

bool OneOf(int code, std::initializer_list<int> codes) {
  for (int c : codes)
    if (c == code) return true;
  return false;
}

}  // namespace

// The waits count on the monotonic clock, so the session's day clock (the
// base of the caller's time on line) is left alone.
tFTPclient::tFTPclient() = default;

bool tFTPclient::ReadLine(std::string& line, uint64_t ms) {
  const uint64_t start = NowMs();
  for (;;) {
    if (RecvStrLn(line, false)) return true;
    // A last line may have come in together with the close, so reading is tried once more.
    if (!ConnectionAlive()) return RecvStrLn(line, false);
    uint64_t spent = NowMs() - start;
    if (spent >= ms) return false;
    // Waits in steps of at most 100 ms, so the connection is looked at again in between; with 30
    // ms left it waits 30. The subtraction cannot wrap, as spent is below ms here.
    AwaitReadable(Socket, std::min<uint64_t>(ms - spent, 100));
  }
}

// A result of 0 means that no line came in time, the connection ended, or the first line had no
// code.
int tFTPclient::ReadReply() {
  std::string line;
  if (!ReadLine(line, kSilenceWaitMs)) return 0;
  if (ReplyCallback) ReplyCallback(ShortString(line));
  LastReplyText = line;
  int code = ReplyCode(line);
  if (code != 0 && line.size() > 3 && line[3] == '-') {
    // A multi-line reply ends with a line of the same code and a blank.
    const std::string last = line.substr(0, 3) + " ";
    for (;;) {
      if (!ReadLine(line, kSilenceWaitMs)) return 0;
      if (ReplyCallback) ReplyCallback(ShortString(line));
      LastReplyText = line;
      // After "226-Start", a line "226-more" goes on, while "226 Done" or a bare "226" ends the
      // reply.
      if (line.compare(0, 4, last) == 0 || line == last.substr(0, 3)) break;
    }
  }
  return code;
}

// True means that the command failed: no usable reply, or one of the listed codes. Callers also
// test for 400 and above, which catches refusals outside their list.
bool tFTPclient::CheckReply(std::initializer_list<int> errorCodes, int& code) {
  code = ReadReply();
  if (code == 0 || OneOf(code, errorCodes)) {
    LastReply = code;
    return true;
  }
  return false;
}

void tFTPclient::SendCommand(const std::string& line) { SendStrLn(line); }

bool tFTPclient::Login() {
  // The greeting first ("120" asks to wait for the "220").
  int code = ReadReply();
  while (code >= 100 && code < 200) code = ReadReply();
  if (code < 200 || code >= 300) {
    LastReply = code;
    return false;
  }
  bool needPassword = true;
  if (!User.empty()) {
    SendCommand("USER " + User.str());
    if (CheckReply({530, 500, 501}, code) || code >= 400) return false;
    needPassword = code != 230;  // logged in without a password
  }
  if (!Password.empty() && needPassword) {
    // Sent past SendStrLn, which reports every line it sends.
    std::string line = "PASS " + Password.str() + "\r\n";
    SendAll(line.data(), line.size());
    Report('>', "PASS (not shown)");
    if (CheckReply({530, 500, 501, 503}, code) || code >= 400) return false;
  }
  return true;
}

bool tFTPclient::ChangeDir(const ShortString& dir) {
  SendCommand("CWD " + dir.str());
  int code = 0;
  return !(CheckReply({501, 502, 530, 550}, code) || code >= 400);
}

void tFTPclient::SetType(uint8_t type) {
  SendCommand(type == 0 ? "TYPE A" : "TYPE I");
  TransferType = type;
  // Read to keep replies in step with commands; otherwise the next ReadReply would get this one.
  ReadReply();
}

uint16_t tFTPclient::SendPort(tTcpServer& listener) {
  uint32_t addr = 0;
  NetLocalAddress(Socket, addr);
  uint16_t port = listener.ListenPort();
  std::string cmd = "PORT " + std::to_string(addr & 255) + "," + std::to_string((addr >> 8) & 255) + "," +
                    std::to_string((addr >> 16) & 255) + "," + std::to_string(addr >> 24) + "," +
                    std::to_string(port >> 8) + "," + std::to_string(port & 255);
  SendCommand(cmd);
  int code = ReadReply();
  return code >= 200 && code < 300 ? port : 0;
}

// Listens before it sends PORT and RETR, because the server may connect as soon as it has taken
// the RETR. Each step that fails leaves a text in LastError, and whether that is empty decides the
// result.
bool tFTPclient::Retrieve(const ShortString& fileName) {
  LastError.clear();
  const uint8_t typeBefore = TransferType;
  if (TransferType != 1) SetType(1);
  bool started = false;
  {
    tTcpServer server;
    server.ReuseAddress = true;
    // The data connection comes to the address the server already talks
    // to, and only from the server itself.
    NetLocalAddress(Socket, server.BindAddress);
    server.OnlyFrom = PeerAddress;
    ShortString err;
    if (!server.SetupServer(0, err)) {
      LastError = "SetupServer() call failed";
    } else if (SendPort(server) == 0) {
      LastError = "PORT refused (" + LastReplyText + ")";
    } else {
      SendCommand("RETR " + fileName.str());
      int code = ReadReply();
      if (code < 100 || code >= 300) {
        LastError = "RETR refused (" + LastReplyText + ")";
      } else {
        server.SetBlocking(false);
        const uint64_t asked = NowMs();
        // A 2xx reply says that the server is already done, so there is no data connection to wait
        // for; after a 1xx reply the wait ends when kDataConnectWaitMs has passed.
        bool connected = code >= 200 ? false
                                     : server.WaitForConnection([&] { return NowMs() - asked >= kDataConnectWaitMs; });
        if (!connected) {
          LastError = "Accept() call failed";
        } else {
          started = true;
          if (DataCallback) DataCallback(fileName, std::string(), kFtpDataStart);
          uint64_t lastData = NowMs();
          char buf[16384];
          for (;;) {
            int32_t got = 0;
            server.SockBlockRead(buf, sizeof buf, got);
            if (got > 0) {
              lastData = NowMs();
              if (DataCallback) DataCallback(fileName, std::string(buf, static_cast<size_t>(got)), kFtpDataBytes);
              continue;
            }
            // Looked at only when a read gave nothing, so bytes that arrived before the server
            // closed are taken first.
            if (!server.ConnectionAlive()) break;
            // Counted from the last bytes and not from the start, so a long transfer that keeps
            // moving is not cut off.
            if (NowMs() - lastData >= kSilenceWaitMs) {
              LastError = "Data connection timed out";
              break;
            }
            AwaitReadable(server.Socket, 100);
          }
          server.Disconnect();
          if (LastError.empty()) {
            code = ReadReply();
            // The data connection can also close after a broken transfer, so only a 226 or 250
            // counts as a whole file.
            if (code != 226 && code != 250)
              LastError = code == 0 ? "No reply after the transfer" : "Transfer failed (" + LastReplyText + ")";
          }
        }
      }
    }
    server.Close();
  }
  // Given only after the final reply, which decides whether the file is kept or erased. Without a
  // start phase there is no end phase either.
  if (started && DataCallback) DataCallback(fileName, std::string(), LastError.empty() ? kFtpDataEnd : kFtpDataAbandoned);
  // This overwrites LastReplyText, but LastError already holds its own copy of the text.
  if (typeBefore != TransferType) SetType(typeBefore);
  if (!LastError.empty()) Report('!', "ErrorStr = " + LastError);
  return LastError.empty();
}

// ---- The unit's routines ----

namespace {

struct FtpUnit {
  std::unique_ptr<tFTPclient> client;
  ShortString destDir;     // with a trailing backslash
  ShortString targetPath;  // the file being written
  std::unique_ptr<tFileObj> file;
};

FtpUnit& Unit() {
  static FtpUnit unit;
  return unit;
}

// After the "FTP://" prefix (any case); the URL itself without one.
std::string WithoutPrefix(const ShortString& url) {
  std::string u = url.str();
  if (u.size() >= 6 && UpCaseStr(url.substr(0, 6)) == "FTP://") return u.substr(6);
  return u;
}

void WriteFetchedData(const ShortString& fileName, const std::string& data, uint8_t phase) {
  FtpUnit& u = Unit();
  switch (phase) {
    case kFtpDataStart:
      u.file = std::make_unique<tFileObj>();
      u.file->Assign(u.targetPath);
      if (!u.file->Create(1)) u.file.reset();
      break;
    case kFtpDataBytes:
      if (u.file) u.file->BlkWrite(data.data(), static_cast<int32_t>(data.size()));
      break;
    case kFtpDataEnd:
      if (u.file) {
        int32_t size = u.file->FileSize();
        u.file->Close();
        u.file.reset();
        WriteSysLog('!', "Transfer of " + fileName + " completed (" + NumToStr(size) + " bytes)");
      }
      break;
    case kFtpDataAbandoned:
      if (u.file) {
        u.file->Close();
        u.file.reset();
      }
      // A partial file could be taken for a complete one, so it is erased once it is closed.
      EraseFile(u.targetPath);
      break;
  }
}

}  // namespace

ShortString DefaultFtpPassword() {
  ShortString value;
  GetEnv("KORVIX_FTP_PASSWORD", value);
  return value.empty() ? ShortString(kSampleFtpPassword) : value;
}

// From "host:2121/pub/a.zip" this gives "host:2121", ExtractFtpFile gives "a.zip" and
// ExtractFtpDir gives "/pub/". Without a slash all three give an empty string, and
// ConnectFtpServer then fails on the empty host.
void ExtractFtpHost(const ShortString& url, ShortString& s) {
  std::string rest = WithoutPrefix(url);
  size_t slash = rest.find('/');
  s = slash == std::string::npos ? std::string() : rest.substr(0, slash);
}

void ExtractFtpFile(const ShortString& url, ShortString& s) {
  std::string rest = WithoutPrefix(url);
  size_t slash = rest.rfind('/');
  s = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
}

void ExtractFtpDir(const ShortString& url, ShortString& s) {
  std::string rest = WithoutPrefix(url);
  size_t first = rest.find('/');
  size_t last = rest.rfind('/');
  s = first == std::string::npos ? std::string() : rest.substr(first, last - first + 1);
}

// Takes "host" as port 21 and "host:2121" as port 2121, and answers false for "host:", "host:x"
// and "host:70000". On false, port is still 21 and host is already filled in, so the result must
// be checked first.
bool SplitFtpHostPort(const ShortString& hostPart, ShortString& host, uint16_t& port) {
  const std::string text = hostPart.str();
  const size_t colon = text.find(':');
  port = 21;
  host = text.substr(0, colon);
  if (colon == std::string::npos) return true;
  const std::string digits = text.substr(colon + 1);
  // Five digits give at most 99999, so n cannot overflow before the range check.
  if (digits.empty() || digits.size() > 5) return false;
  int32_t n = 0;
  for (char c : digits) {
    if (!IsDigit(static_cast<uint8_t>(c))) return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 65535) return false;
  port = static_cast<uint16_t>(n);
  return true;
}

// Replaces an earlier client. After a failure the new one stays in the unit, unconnected or not
// logged in, until FreeFtpClient or the next call, so a client being there does not prove a login.
bool ConnectFtpServer(const ShortString& url, const ShortString& user, const ShortString& password) {
  FtpUnit& u = Unit();
  u.client = std::make_unique<tFTPclient>();
  u.client->User = user.empty() ? ShortString("anonymous") : user;
  u.client->Password = password.empty() ? DefaultFtpPassword() : password;
  u.client->DataCallback = WriteFetchedData;
  ShortString hostPart, host, err;
  uint16_t port = 21;
  ExtractFtpHost(url, hostPart);
  if (!SplitFtpHostPort(hostPart, host, port) || host.empty() || !u.client->ConnectToServer(host, port, err)) {
    WriteSysLog('!', "Unable to connect to " + url);
    return false;
  }
  if (!u.client->Login()) {
    WriteSysLog('!', "Unable to logon to " + url);
    return false;
  }
  return true;
}

bool FetchFtpFile(const ShortString& url, const ShortString& destDir) {
  FtpUnit& u = Unit();
  ShortString file, dir, hostPart;
  ExtractFtpFile(url, file);
  ExtractFtpDir(url, dir);
  ExtractFtpHost(url, hostPart);
  u.destDir = EnsureBackslash(destDir);
  WriteSysLog('!', "Transferring " + file + " from " + hostPart);
  if (!u.client) return false;
  // The name comes from the URL, which an area's catalogue holds: it must
  // stay a plain name inside the destination directory.
  if (!JoinOutsideName(u.destDir, file, u.targetPath)) {
    WriteSysLog('!', "Unsafe file name in " + url);
    return false;
  }
  u.client->ChangeDir(dir);
  // Retrieve calls back into WriteFetchedData, which creates u.targetPath, so the path has to be
  // set before this call.
  return u.client->Retrieve(file);
}

// Closes a file that is still open but does not erase it; calling this again does nothing.
void FreeFtpClient() {
  FtpUnit& u = Unit();
  if (u.file) {
    u.file->Close();
    u.file.reset();
  }
  u.client.reset();
}

// The unit keeps ownership: the pointer is null without a client and dangles after FreeFtpClient
// or the next ConnectFtpServer.
tFTPclient* CurrentFtpClient() { return Unit().client.get(); }

}  // namespace korvix
