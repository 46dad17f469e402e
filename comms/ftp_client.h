// The FTP client that fetches the files of FTP-backed file areas: the
// control connection of FTP (login, change of directory, transfer type,
// PORT, RETR) over a tTcpClient, and an active-mode data connection that
// the server opens to a tTcpServer listening on the control connection's
// own address.  Files are always fetched in binary (TYPE I), so they come
// back byte for byte.
//
// Replies are read whole: the greeting before the first command, and a
// multi-line reply ("ddd-" ... "ddd ") to its last line, so each command
// is matched with its own reply.  The password is never reported to the
// debug callback or the log.
//
// On top, three routines for the download of a file area's file:
// ConnectFtpServer (connect and log in from an "FTP://host[:port]/dir/file"
// URL), FetchFtpFile (fetch that file into a directory) and FreeFtpClient.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "comms/tcp_client.h"

namespace korvix {

class tTcpServer;

// The phases the data callback is called with.
constexpr uint8_t kFtpDataStart = 0;
constexpr uint8_t kFtpDataBytes = 1;
constexpr uint8_t kFtpDataEnd = 2;        // the server confirmed the whole file
constexpr uint8_t kFtpDataAbandoned = 3;  // the transfer failed after it started

class tFTPclient : public tTcpClient {
 public:
  // How long a data connection may take to come after RETR, and how long a
  // reply or a running transfer may stay silent (monotonic clock).
  static constexpr uint64_t kDataConnectWaitMs = 8000;
  static constexpr uint64_t kSilenceWaitMs = 60000;

  tFTPclient();

  // Reads the next whole reply (waiting up to kSilenceWaitMs for it) and
  // gives its code; 0 when none came.  Every line goes to the reply
  // callback; LastReplyText is its last line.
  int ReadReply();
  // Reads the reply; true (Code set) when its code is one of errorCodes or
  // when no reply came (Code 0).
  bool CheckReply(std::initializer_list<int> errorCodes, int& code);

  // Reads the greeting, then USER and PASS as they are set.
  bool Login();
  bool ChangeDir(const ShortString& dir);
  // 0 "TYPE A", 1 "TYPE I".
  void SetType(uint8_t type);
  // Sends "PORT" for the listener; its port, 0 when the server refused it.
  uint16_t SendPort(tTcpServer& listener);
  // Fetches FileName over a data connection; true only when the server
  // confirmed the whole file (226 or 250).
  bool Retrieve(const ShortString& fileName);

  ShortString User;
  ShortString Password;
  int32_t LastReply = 0;    // the error reply code matched last
  uint8_t TransferType = 0;
  std::string LastReplyText;
  std::string LastError;    // why the last Retrieve failed
  std::function<void(const ShortString& line)> ReplyCallback;
  std::function<void(const ShortString& fileName, const std::string& data, uint8_t phase)> DataCallback;

 private:
  // Waits up to ms (monotonic) for a whole line; false when none came.
  bool ReadLine(std::string& line, uint64_t ms);
  void SendCommand(const std::string& line);
};

// The password an anonymous login gives when none is configured: the
// setting KORVIX_FTP_PASSWORD (the environment), else a sample address.
ShortString DefaultFtpPassword();
constexpr const char* kSampleFtpPassword = "korvix@localhost";

// Connects the unit's client to the URL's host (port from "host:port",
// else 21) and logs in (empty User: anonymous; empty Password: the
// default).  Failures are logged and give false.
bool ConnectFtpServer(const ShortString& url, const ShortString& user, const ShortString& password);
// Fetches the URL's file into DestDir (a stored path) under its own name,
// which must be a plain file name.  True when the whole file arrived; a
// file written in part is removed.
bool FetchFtpFile(const ShortString& url, const ShortString& destDir);
void FreeFtpClient();
// The unit's client while one is connected (nullptr otherwise).
tFTPclient* CurrentFtpClient();

// Parts of an "FTP://host[:port]/dir/.../file" URL (the prefix in any case):
// the text before the first "/", the text after the last "/", and the path
// from the first "/" up to and including the last one.
void ExtractFtpHost(const ShortString& url, ShortString& s);
void ExtractFtpFile(const ShortString& url, ShortString& s);
void ExtractFtpDir(const ShortString& url, ShortString& s);
// Splits "host:port" (port 21 without one); false for a port that is no
// number from 1 to 65535.
bool SplitFtpHostPort(const ShortString& hostPart, ShortString& host, uint16_t& port);

}  // namespace korvix
