// An IRC server for the client tests: ngircd on 127.0.0.1 with a port of
// its own (PAM, ident and DNS off), with or without a message of the day,
// and a small bot on it: a plain socket that registers a nick, sends lines
// and waits for lines the test expects.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/peer_process.h"
#include "tests/support/temp_dir.h"

namespace korvix::test {

class IrcServer {
 public:
  // False when ngircd is missing or would not listen.
  bool Start(const TempDir& dir, bool withMotd) {
    const std::string ngircd = FindProgram("ngircd");
    if (ngircd.empty()) return false;
    port_ = FreePort();
    std::string conf = "[Global]\nName = irc.korvix.test\nInfo = Korvix test server\nListen = 127.0.0.1\nPorts = " +
                       std::to_string(port_) + "\nPidFile = " + dir.file("ngircd.pid") + "\n";
    conf += withMotd ? "MotdPhrase = \"Hello from the test server\"\n" : "MotdFile = " + dir.file("no-motd") + "\n";
    conf += "[Limits]\nMaxNickLength = 9\nPingTimeout = 600\nPongTimeout = 600\n";
    conf += "[Options]\nPAM = no\nIdent = no\nDNS = no\n";
    dir.write("ngircd.conf", conf);
    return process_.Start({ngircd, "-n", "-f", dir.file("ngircd.conf")}, dir.file("ngircd.log"), port_);
  }
  uint16_t port() const { return port_; }
  std::string Log() const { return process_.Log(); }

 private:
  PeerProcess process_;
  uint16_t port_ = 0;
};

class IrcBot {
 public:
  ~IrcBot() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Connects, registers Nick and waits for the welcome (001).
  bool Register(uint16_t port, const std::string& nick) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    Send("NICK " + nick);
    Send("USER " + nick + " h s :The Bot");
    return !Expect(" 001 ").empty();
  }
  void Send(const std::string& line) {
    std::string l = line + "\r\n";
    ::send(fd_, l.data(), l.size(), MSG_NOSIGNAL);
  }
  // Reads lines until one holds Text (answering PINGs); that line, or empty
  // after ms without it.
  std::string Expect(const std::string& text, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      size_t lf;
      while ((lf = buf_.find('\n')) != std::string::npos) {
        std::string line = buf_.substr(0, lf);
        buf_.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        seen_ += line + "\n";
        if (line.rfind("PING ", 0) == 0) Send("PONG " + line.substr(5));
        if (line.find(text) != std::string::npos) return line;
      }
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0) return std::string();
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) return std::string();
      char b[4096];
      ssize_t r = ::recv(fd_, b, sizeof b, 0);
      if (r <= 0) return std::string();
      buf_.append(b, static_cast<size_t>(r));
    }
  }
  const std::string& Seen() const { return seen_; }

 private:
  int fd_ = -1;
  std::string buf_;
  std::string seen_;
};

}  // namespace korvix::test
