// A remote-monitor client for the tests, written from the frame table alone
// (it shares no code with the server): it connects to 127.0.0.1, sends
// frames as a monitor program does, and takes the server's frames apart
// into type, header bytes and payload.  It keeps the screen the frames
// describe, so a test can compare it with what the caller sees.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvix::test {

struct ServerFrame {
  uint8_t type = 0, b1 = 0, b2 = 0, b3 = 0;
  std::string payload;
};

class MonitorClient {
 public:
  ~MonitorClient() { Close(); }

  // False when the connection is refused.
  bool Connect(uint16_t port) {
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      Close();
      return false;
    }
    return true;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
  }

  void Send(const std::string& bytes) {
    if (fd_ >= 0) (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  void SendFrame(uint8_t type, uint8_t b1 = 0, uint8_t b2 = 0, uint8_t b3 = 0) {
    Send(std::string{static_cast<char>(type), static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3)});
  }
  void SendPassword(const std::string& password) {
    std::string f{static_cast<char>(11), static_cast<char>(password.size()), 0, 0};
    Send(f + password);
  }

  // The whole frames that came within ms (the wait ends early once nothing
  // more comes for a short while after the first bytes).
  std::vector<ServerFrame> Read(int ms = 200) {
    std::vector<ServerFrame> frames;
    int wait = ms;
    while (fd_ >= 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, wait) <= 0) break;
      char buf[8192];
      ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
      if (r <= 0) {
        closedByServer = true;
        break;
      }
      pending_.append(buf, static_cast<size_t>(r));
      wait = 50;
    }
    for (;;) {
      if (pending_.size() < 4) break;
      ServerFrame f;
      f.type = static_cast<uint8_t>(pending_[0]);
      f.b1 = static_cast<uint8_t>(pending_[1]);
      f.b2 = static_cast<uint8_t>(pending_[2]);
      f.b3 = static_cast<uint8_t>(pending_[3]);
      size_t size = 0;
      if (f.type == 1 || f.type == 8) size = static_cast<size_t>(f.b1) << 8 | f.b2;
      if (f.type == 6) size = static_cast<size_t>(f.b2) + f.b3;
      if (pending_.size() < 4 + size) break;
      f.payload = pending_.substr(4, size);
      pending_.erase(0, 4 + size);
      Apply(f);
      frames.push_back(f);
    }
    return frames;
  }

  // The screen as the frames built it: 25 rows of 80 cells, character then
  // attribute.
  std::string screen = std::string(25 * 160, '\0');
  int cursorCol = 0, cursorRow = 0;
  bool closedByServer = false;

  // A row's characters, trailing blanks and NULs dropped.
  std::string RowText(int row) const {
    std::string s;
    for (int x = 0; x < 80; ++x) s.push_back(screen[static_cast<size_t>(row - 1) * 160 + x * 2]);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    for (char& c : s)
      if (c == '\0') c = ' ';
    return s;
  }

 private:
  void Apply(const ServerFrame& f) {
    if (f.type == 1) screen.replace(0, std::min(screen.size(), f.payload.size()), f.payload, 0, screen.size());
    if (f.type == 8 && f.b3 >= 1 && f.b3 <= 25 && f.payload.size() == 160)
      screen.replace(static_cast<size_t>(f.b3 - 1) * 160, 160, f.payload);
    if (f.type == 3) {
      cursorCol = f.b1;
      cursorRow = f.b2;
    }
  }

  int fd_ = -1;
  std::string pending_;
};

// The types of a list of frames, for short comparisons.
inline std::vector<int> FrameTypes(const std::vector<ServerFrame>& frames) {
  std::vector<int> t;
  for (const ServerFrame& f : frames) t.push_back(f.type);
  return t;
}

}  // namespace korvix::test
