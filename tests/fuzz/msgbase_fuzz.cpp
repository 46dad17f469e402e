// Arbitrary files under both message-base readers.  An input is a format
// byte (bit 0: 0 JAM, 1 Hudson) and then the files of one base, each a
// 16-bit little-endian length and that many bytes: .jhr, .jdt, .jdx, .jlr
// for JAM; msginfo, msghdr, msgtxt, msgidx, msgtoidx for Hudson.  The base
// is walked both ways with every header and text read, searched, counted,
// and then written to (a post, a rewritten header, a deletion).  A crash,
// a hang or a read out of bounds is a finding.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "messaging/msgbase_open.h"
#include "tests/fuzz/fuzz_clock.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

constexpr int kStepBudget = 2000;

const std::string& Dir() {
  static const std::string dir = korvix::fuzz::MakeScratchDir("korvix-msgbase-fuzz");
  return dir;
}

using korvix::fuzz::WriteFile;

std::string_view Take(std::string_view& in) {
  if (in.size() < 2) {
    in = {};
    return {};
  }
  size_t n = static_cast<uint8_t>(in[0]) | (static_cast<size_t>(static_cast<uint8_t>(in[1])) << 8);
  in.remove_prefix(2);
  if (n > in.size()) n = in.size();
  std::string_view part = in.substr(0, n);
  in.remove_prefix(n);
  return part;
}

void ReadText(korvix::MessageBase& b, int& budget) {
  b.RewindText();
  korvix::ShortString line;
  while (!b.EndOfText() && --budget > 0) b.ReadLine(79, line);
}

void Walk(korvix::MessageBase& b) {
  int budget = kStepBudget;
  for (b.SeekFirst(1); b.SeekSucceeded() && --budget > 0; b.SeekNext()) {
    if (b.ReadHeader() != 0) continue;
    korvix::NetAddress a;
    b.GetOrigAddress(a);
    b.GetDestAddress(a);
    (void)b.GetFrom(), (void)b.GetTo(), (void)b.GetSubject(), (void)b.GetDate(), (void)b.GetTime();
    ReadText(b, budget);
  }
  budget = kStepBudget;
  b.SeekFirst(b.GetHighestNumber());
  b.SeekNext();
  for (b.SeekPrevious(); b.SeekSucceeded() && --budget > 0; b.SeekPrevious()) b.ReadHeader();
  budget = kStepBudget;
  for (b.FindFirstForUser("All", "Test Sysop"); b.FindForUserSucceeded() && --budget > 0; b.FindNextForUser())
    b.ReadHeader();
  (void)b.GetActiveCount();
  (void)b.FindLastNumber();
  (void)b.GetLastRead(1, 0x12345678);
}

void Change(korvix::MessageBase& b) {
  b.StartNewMessage();
  b.SetMailType(korvix::MailType::Echomail);
  b.SetFrom("Fuzz");
  b.SetTo("All");
  b.SetSubject("Post");
  b.WriteKludgeLine("\x01MSGID: 2:999/1 12345678");
  b.WriteLine("text");
  b.WriteMessage();
  b.SeekFirst(1);
  if (b.SeekSucceeded() && b.ReadHeader() == 0) {
    b.SetReceived(true);
    b.RewriteHeader();
    b.DeleteMessage();
  }
  b.SetLastRead(1, 3, 0x12345678);
  int budget = kStepBudget;
  for (b.SeekFirst(1); b.SeekSucceeded() && --budget > 0; b.SeekNext()) {
    b.ReadHeader();
    ReadText(b, budget);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvix::fuzz::InstallFuzzClock();  // retries and delays take no time
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.empty()) return 0;
  bool hudson = in[0] & 1;
  in.remove_prefix(1);
  const std::string& d = Dir();
  std::string id;
  if (hudson) {
    for (const char* name : {"msginfo.bbs", "msghdr.bbs", "msgtxt.bbs", "msgidx.bbs", "msgtoidx.bbs"})
      WriteFile(d + "/" + name, Take(in));
    unlink((d + "/lastread.bbs").c_str());
    id = "H001" + d + "/";
  } else {
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) WriteFile(d + "/base" + ext, Take(in));
    unlink((d + "/echomail.jam").c_str());
    id = "J" + d + "/base";
  }
  korvix::MsgBasePtr b;
  if (korvix::OpenMsgBase(b, id)) {
    Walk(*b);
    Change(*b);
    korvix::CloseMsgBase(b);
  }
  return 0;
}
