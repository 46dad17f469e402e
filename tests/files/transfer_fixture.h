// What the transfer tests share: the node's line (its port object on a
// telnet com object over a socket pair, with a caller's telnet relay before
// the far program, or on a serial com object over a pty pair, or on a
// fake line with the fake clock), the node's scratch system (its
// directory with the tag list, the configuration, the log), and test data.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "comms/port_object.h"
#include "comms/serial_com.h"
#include "comms/telnet_com.h"
#include "files/protocols/abstract_protocol.h"
#include "files/protocols/protocol_front_end.h"
#include "files/tag_list.h"
#include "foundation/config.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "tests/support/current_dir.h"
#include "tests/support/fake_clock.h"
#include "tests/support/pty_pair.h"
#include "tests/support/fake_line.h"
#include "tests/support/telnet_relay.h"
#include "tests/support/temp_dir.h"

namespace korvix::test {

// n bytes of a pseudo-random walk in which every byte value comes up.
inline std::string EveryByte(size_t n, uint32_t seed = 1) {
  std::string d(n, '\0');
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    d[i] = static_cast<char>((x >> 16) ^ i);
  }
  return d;
}

enum class LineKind { Socket, Pty };

inline const char* LineName(LineKind k) { return k == LineKind::Socket ? "Socket" : "Pty"; }

// The node's line to a far program, as the port layer opens it.
class NodeLine {
 public:
  explicit NodeLine(LineKind kind) : kind_(kind) {
    if (kind == LineKind::Socket) {
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, node_) != 0 ||
          ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, far_) != 0)
        return;
      relay_ = std::make_unique<TelnetRelay>(node_[1], far_[0]);
      telnet_ = std::make_unique<TelnetComObject>();
      ComPortObj = telnet_.get();
      SavedComHandle = node_[0];
    } else {
      pty_ = std::make_unique<PtyPair>();
      if (!pty_->ready() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, far_) != 0) return;
      // The far program is kept off the tty: lrzsz flushes its tty as it
      // ends, which on a pty can throw away its last answer before the other
      // side has read it.
      int tty = pty_->Far();
      ::fcntl(tty, F_SETFL, ::fcntl(tty, F_GETFL) | O_NONBLOCK);
      relay_ = std::make_unique<TelnetRelay>(tty, far_[0], TelnetRelay::Side::Plain);
      ::setenv("KORVIX_COM7", pty_->nodeEnd().c_str(), 1);
      serial_ = std::make_unique<Win32SingleComObject>();
      ComPortObj = serial_.get();
      SavedComHandle = -1;
    }
    port_.reset(PortObject::Init(kind == LineKind::Socket ? 0 : 6, 0, 0));
    PortObj = port_.get();
  }
  ~NodeLine() {
    PortObj = nullptr;
    port_.reset();
    if (ComPortObj) ComPortObj->CloseAtEndOfCall();
    ComPortObj = nullptr;
    SavedComHandle = -1;
    telnet_.reset();
    serial_.reset();
    relay_.reset();
    for (int fd : {node_[1], far_[0], far_[1]})
      if (fd >= 0) ::close(fd);
    if (pty_) ::unsetenv("KORVIX_COM7");
  }
  NodeLine(const NodeLine&) = delete;
  NodeLine& operator=(const NodeLine&) = delete;

  bool ok() const { return port_ != nullptr; }
  PortObject* port() const { return port_.get(); }
  // What the far program gets as its standard input and output.
  int FarFd() const { return far_[1]; }
  TelnetRelay* relay() const { return relay_.get(); }
  TelnetComObject* telnet() const { return telnet_.get(); }

 private:
  LineKind kind_;
  int node_[2] = {-1, -1};
  int far_[2] = {-1, -1};
  std::unique_ptr<TelnetRelay> relay_;
  std::unique_ptr<TelnetComObject> telnet_;
  std::unique_ptr<PtyPair> pty_;
  std::unique_ptr<SerialComObject> serial_;
  std::unique_ptr<PortObject> port_;
};

// A port object on the fake line, with time on the fake clock: what is sent
// stays in the output buffer until the node's waits let it go, and a
// scripted far end (onWait) answers in those waits.
struct ScriptedLine {
  ScriptedLine() {
    com.holdsOutput = true;
    ComPortObj = &com;
    SavedComHandle = -1;
    AsyncStatus = 0;
    port.reset(PortObject::Init(0, 0, 0));
    PortObj = port.get();
  }
  ~ScriptedLine() {
    PortObj = nullptr;
    port.reset();
    ComPortObj = nullptr;
  }
  ScopedFakeClock clock;
  FakeLine com;
  std::unique_ptr<PortObject> port;
};

// The node's scratch system: its directory is current (the tag list lives
// there), a configuration whose system directory is sys/, the log in it,
// and the front end's state back at its start.
class TransferSystem {
 public:
  TransferSystem() {
    ResetHooks();
    ResetSessionGlobals();
    for (const char* d : {"sys", "node", "files", "far", "up"}) dir.write(std::string(d) + "/.keep", "");
    here.Enter(dir.file("node"));
    config_ = std::make_unique<ConfigRecord>();
    config_->SysPath = (dir.file("sys") + "/").c_str();
    config_->BoxFg = 15;
    config_->BoxBg = 1;
    config_->ConfigColor1527 = 14;
    RaConfig = config_.get();
    SetSysLogFileName(dir.file("sys/korvix.log").c_str());
    StartTagList();
    TagFilePaths().Clear();
    Transfermodetype = 0;
    UploadsCount = 0;
    DefaultProtocolOptions = 0;
    TransferBookkeeping = {};
  }
  ~TransferSystem() {
    TaggingObj().Close();
    TagFilePaths().Clear();
    TagListParts = {};
    TransferBookkeeping = {};
    RaConfig = nullptr;
    ResetSysLogSettings();
    ResetHooks();
    here.Leave();
  }

  // Tags the file sub/name (area 0, sent from sub) under its name upper-cased,
  // with its size.
  void Tag(const std::string& sub, const std::string& name, uint8_t attributes = 0) {
    TagRecord e;
    e.FileName = UpCaseStr(ShortString(name));
    e.FileAttributes = attributes;
    e.FileSize = static_cast<int32_t>(dir.read(sub + "/" + name).size());
    int32_t n = TaggingObj().Count();
    TaggingObj().Put(n, e);
    TagFilePaths().Put(n + 1, ShortString(dir.file(sub) + "/"));
  }
  std::string Log() const { return dir.read("sys/korvix.log"); }

  TempDir dir;
  CurrentDir here;

 private:
  std::unique_ptr<ConfigRecord> config_;
};

}  // namespace korvix::test
