// A caller's telnet client reduced to its channel: joins the node's telnet
// stream on one descriptor and plain bytes on another (a program such as
// sz or rz), decoding and answering the commands one way and doubling 255
// the other way, as a client in binary mode does.  It can also stand in for
// the node's end, or just copy bytes (a far program kept off a tty).  Used
// by the transfer tests and benchmarks; runs on a thread of its own until it
// is destroyed.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "comms/telnet_codec.h"

namespace korvix::test {

class TelnetRelay {
 public:
  enum class Side {
    Caller,  // a caller's client in binary mode
    Node,    // the node's end (its offers and its answers): the anchor's
             // stand-in for the node
    Plain,   // no telnet at all: bytes are copied as they are
  };

  // Neither descriptor is taken over: the relay stops using them when it
  // ends.
  TelnetRelay(int telnetFd, int rawFd, Side side = Side::Caller)
      : tfd_(telnetFd),
        rfd_(rawFd),
        plain_(side == Side::Plain),
        codec_(side == Side::Node
                   ? TelnetCodec::ForNode()
                   : TelnetCodec({telnet::kBinary}, {telnet::kBinary, telnet::kEcho, telnet::kSuppressGoAhead})) {
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (side == Side::Node) {
      std::string offers;
      codec_.NodeOffers(offers);
      codec_.RequestRemote(telnet::kBinary, offers);
      toTelnet_ += offers;
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~TelnetRelay() {
    uint64_t one = 1;
    if (::write(stop_, &one, sizeof one) < 0) {
    }
    thread_.join();
    ::close(stop_);
  }
  TelnetRelay(const TelnetRelay&) = delete;
  TelnetRelay& operator=(const TelnetRelay&) = delete;

  const TelnetCodec& codec() const { return codec_; }

 private:
  // Reads what is there without blocking (a socket or a tty).
  static ssize_t ReadSome(int fd, uint8_t* buf, size_t n) {
    ssize_t r = ::recv(fd, buf, n, MSG_DONTWAIT);
    if (r < 0 && errno == ENOTSOCK) r = ::read(fd, buf, n);
    return r;
  }
  static ssize_t WriteSome(int fd, const char* p, size_t n) {
    ssize_t r = ::send(fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r < 0 && errno == ENOTSOCK) r = ::write(fd, p, n);
    return r;
  }

  // Writes what it can without blocking; false when the descriptor is gone.
  static bool Flush(int fd, std::string& pending, size_t& off) {
    while (off < pending.size()) {
      ssize_t r = WriteSome(fd, pending.data() + off, pending.size() - off);
      if (r > 0) {
        off += static_cast<size_t>(r);
        continue;
      }
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (r < 0 && errno == EINTR) continue;
      return false;
    }
    pending.clear();
    off = 0;
    return true;
  }

  void Run() {
    constexpr size_t kChunk = 65536;
    constexpr size_t kHigh = 1 << 20;  // no more reading while this much waits
    std::vector<uint8_t> in(kChunk), out(2 * kChunk);
    bool telnetOpen = true, rawOpen = true;
    for (;;) {
      pollfd p[3] = {{stop_, POLLIN, 0},
                     {tfd_, static_cast<short>((telnetOpen && toRaw_.size() < kHigh ? POLLIN : 0) |
                                               (!toTelnet_.empty() ? POLLOUT : 0)),
                      0},
                     {rfd_, static_cast<short>((rawOpen && toTelnet_.size() < kHigh ? POLLIN : 0) |
                                               (!toRaw_.empty() ? POLLOUT : 0)),
                      0}};
      if (::poll(p, 3, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[0].revents) return;
      if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t r = ReadSome(tfd_, in.data(), kChunk);
        if (r > 0 && plain_) {
          toRaw_.append(reinterpret_cast<const char*>(in.data()), static_cast<size_t>(r));
        } else if (r > 0) {
          std::string answers;
          size_t n = codec_.Decode(in.data(), static_cast<size_t>(r), out.data(), answers);
          toRaw_.append(reinterpret_cast<const char*>(out.data()), n);
          toTelnet_ += answers;
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
          telnetOpen = false;
        }
      }
      if (p[2].revents & (POLLIN | POLLHUP | POLLERR)) {
        ssize_t r = ReadSome(rfd_, in.data(), kChunk);
        if (r > 0 && plain_) {
          toTelnet_.append(reinterpret_cast<const char*>(in.data()), static_cast<size_t>(r));
        } else if (r > 0) {
          size_t n = TelnetCodec::Encode(in.data(), static_cast<size_t>(r), out.data());
          toTelnet_.append(reinterpret_cast<const char*>(out.data()), n);
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
          rawOpen = false;
        }
      }
      if (!toTelnet_.empty() && !Flush(tfd_, toTelnet_, telnetOff_)) telnetOpen = false;
      if (!toRaw_.empty() && !Flush(rfd_, toRaw_, rawOff_)) rawOpen = false;
      // A side that ended is passed on once what it sent is through.
      if (!telnetOpen && toRaw_.empty() && !rawShut_) {
        if (!plain_) ::shutdown(rfd_, SHUT_WR);
        rawShut_ = true;
      }
      if (!rawOpen && toTelnet_.empty() && !telnetShut_) {
        if (!plain_) ::shutdown(tfd_, SHUT_WR);
        telnetShut_ = true;
      }
      if (!telnetOpen && !rawOpen) {
        pollfd s{stop_, POLLIN, 0};
        ::poll(&s, 1, -1);
        return;
      }
    }
  }

  int tfd_, rfd_;
  bool plain_ = false;
  int stop_ = -1;
  TelnetCodec codec_;
  std::string toTelnet_, toRaw_;
  size_t telnetOff_ = 0, rawOff_ = 0;
  bool rawShut_ = false, telnetShut_ = false;
  std::thread thread_;
};

}  // namespace korvix::test
