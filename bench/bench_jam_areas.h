// JAM areas for the benchmarks that search for a user's mail: many
// messages to other users, a few to the one searched for.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "messaging/jam_base.h"
#include "messaging/jam_records.h"

namespace korvix_bench {

// Writes the JAM base Base (.jhr, .jdx, empty .jdt and .jlr) of Count
// messages to "User 0" .. "User 49" in turn, except message M (from 0)
// where Mine(M) holds, which goes to Name.  Only Name's messages have
// headers of their own; the others share one.
inline void WriteAddresseeBase(const std::string& base, int count, const std::string& name,
                               const std::function<bool(int)>& mine) {
  using namespace korvix;
  uint32_t crcs[50];
  for (int i = 0; i < 50; ++i) crcs[i] = JamNameCrc("User " + std::to_string(i));
  JamBaseHeader bh;
  ZeroRecord(bh);
  std::memcpy(bh.Signature.b, "JAM", 4);
  bh.BaseMsgNum = 1;
  bh.ActiveMsgs = static_cast<uint32_t>(count);
  std::string jhr, jdx;
  Append(jhr, bh);
  auto header = [&](uint32_t num, const std::string& to) {
    const uint32_t at = static_cast<uint32_t>(jhr.size());
    JamMsgHeader h;
    ZeroRecord(h);
    std::memcpy(h.Signature.b, "JAM", 4);
    h.Revision = 1;
    h.MsgNum = num;
    JamSubfieldHead sf;
    sf.LoID = kJamSfReceiverName;
    sf.DatLen = static_cast<uint32_t>(to.size());
    h.SubfieldLen = static_cast<uint32_t>(8 + to.size());
    Append(jhr, h);
    Append(jhr, sf);
    jhr += to;
    return at;
  };
  const uint32_t shared = header(1, "Someone");
  const uint32_t nameCrc = JamNameCrc(name);
  for (int m = 0; m < count; ++m) {
    JamIndexRecord r;
    const bool toName = mine(m);
    r.UserCRC = toName ? nameCrc : crcs[m % 50];
    r.HdrOffset = toName ? header(static_cast<uint32_t>(m + 1), name) : shared;
    Append(jdx, r);
  }
  WriteFile(base + ".jhr", jhr);
  WriteFile(base + ".jdx", jdx);
  WriteFile(base + ".jdt", "");
  WriteFile(base + ".jlr", "");
}

// The anchor of the searches: each base's .jdx read whole with plain
// system calls into Buf.
inline void ReadIndexes(const std::vector<std::string>& bases, std::vector<char>& buf) {
  for (const std::string& base : bases) {
    int fd = open((base + ".jdx").c_str(), O_RDONLY | O_CLOEXEC);
    while (read(fd, buf.data(), buf.size()) > 0) {
    }
    close(fd);
  }
}

}  // namespace korvix_bench
