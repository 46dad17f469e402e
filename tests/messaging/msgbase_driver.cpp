// A node's message-base work on its own, for the tests that run several
// processes against one base (and the JAM peer beside them):
//
//   msgbase_driver post ID COUNT FROM [STEP]   COUNT posts "FROM n"; with STEP
//                                              (jam-text, jam-header, jam-index,
//                                              hudson-text, hudson-header,
//                                              hudson-toidx, hudson-index) the
//                                              first post stops after that step:
//                                              "stopped" is printed and the
//                                              process waits to be killed
//   msgbase_driver hold ID                     locks the base, prints "locked",
//                                              unlocks when standard input ends
//   msgbase_driver delete ID N...              deletes these messages
//   msgbase_driver receive-all ID              marks every message received,
//                                              one header rewrite at a time
//   msgbase_driver delete-all ID               deletes every message
//   msgbase_driver post-message RECNO COUNT FROM TO SUBJECT [DEST [REPLYID [ORIG]]]
//                                              COUNT posts as the node makes
//                                              them into area record RECNO of
//                                              the system in KORVIX (control
//                                              lines, tear and origin lines)
//
// Each prints what it did; the exit code is 0 when every step succeeded.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/memblock.h"
#include "messaging/mail_interface.h"
#include "messaging/msgbase_open.h"
#include "messaging/msgbase_write_steps.h"

namespace korvix {
namespace {

MsgWriteStepId gStopAt;

void StopHere(MsgWriteStepId step) {
  if (step != gStopAt) return;
  std::printf("stopped\n");
  std::fflush(stdout);
  for (;;) pause();
}

bool StepByName(const std::string& name, MsgWriteStepId& id) {
  const struct {
    const char* name;
    MsgWriteStepId id;
  } steps[] = {{"jam-text", MsgWriteStepId::JamText},         {"jam-header", MsgWriteStepId::JamHeader},
               {"jam-index", MsgWriteStepId::JamIndex},       {"hudson-text", MsgWriteStepId::HudsonText},
               {"hudson-header", MsgWriteStepId::HudsonHeader}, {"hudson-toidx", MsgWriteStepId::HudsonToIdx},
               {"hudson-index", MsgWriteStepId::HudsonIdx}};
  for (const auto& s : steps)
    if (name == s.name) {
      id = s.id;
      return true;
    }
  return false;
}

// Posts through the message-base interface into the system of KORVIX.
int PostMessages(int argc, char** argv) {
  if (argc < 7) return 2;
  static ConfigRecord config;
  ShortString dir;
  GetSystemDir(dir);
  if (LoadFile(EnsureBackslash(dir) + "config.ra", &config, sizeof config) != 0) return 1;
  RaConfig = &config;
  InitDataFileNames();
  const int count = std::atoi(argv[3]);
  StringArrayObj lines(1);
  PostMessageArgs a;
  a.AreaRecNo = static_cast<uint16_t>(std::atoi(argv[2]));
  a.From = argv[4];
  a.To = argv[5];
  a.Subject = argv[6];
  if (argc >= 8) a.DestAddress = argv[7];
  if (argc >= 9) a.ReplyId = argv[8];
  if (argc >= 10) a.OrigAddress = argv[9];
  a.LineCount = 1;
  a.Lines = &lines;
  a.Date = "03-05-24";
  a.Time = "19:05";
  int rc = 0;
  for (int i = 1; i <= count; ++i) {
    lines.Put(1, "Text of post " + std::to_string(i) + " by " + argv[4]);
    int32_t n = 0;
    if (!PostMessage(a, n)) {
      std::printf("error\n");
      rc = 1;
      continue;
    }
    std::printf("%d\n", n);
  }
  return rc;
}

int Run(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string cmd = argv[1];
  if (cmd == "post-message") return PostMessages(argc, argv);
  MsgBasePtr b;
  if (!OpenOrCreateMsgBase(b, argv[2])) {
    std::fprintf(stderr, "cannot open %s\n", argv[2]);
    return 1;
  }
  int rc = 0;
  if (cmd == "post" && argc >= 5) {
    int count = std::atoi(argv[3]);
    if (argc >= 6) {
      if (!StepByName(argv[5], gStopAt)) return 2;
      MsgWriteStepHook = StopHere;
    }
    for (int i = 1; i <= count; ++i) {
      b->StartNewMessage();
      b->SetMailType(MailType::Echomail);
      b->SetFrom(std::string(argv[4]) + " " + std::to_string(i));
      b->SetTo("All");
      b->SetSubject("Post " + std::to_string(i));
      b->WriteLine("Text of post " + std::to_string(i) + " by " + argv[4]);
      uint16_t r = b->WriteMessage();
      if (r != 0) {
        std::printf("error %u\n", r);
        rc = 1;
        continue;
      }
      std::printf("%d\n", b->GetNumber());
    }
  } else if (cmd == "hold") {
    if (!b->LockBase()) return 1;
    std::printf("locked\n");
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    b->UnlockBase();
  } else if (cmd == "delete") {
    for (int i = 3; i < argc; ++i) {
      b->SeekFirst(std::atoi(argv[i]));
      if (!b->SeekSucceeded()) continue;
      b->ReadHeader();
      if (b->GetNumber() != std::atoi(argv[i])) continue;
      b->DeleteMessage();
      std::printf("deleted %d\n", b->GetNumber());
    }
  } else if (cmd == "receive-all" || cmd == "delete-all") {
    int n = 0;
    for (b->SeekFirst(1); b->SeekSucceeded(); b->SeekNext()) {
      b->ReadHeader();
      if (cmd == "delete-all") {
        b->DeleteMessage();
      } else {
        b->SetReceived(true);
        b->RewriteHeader();
      }
      ++n;
    }
    std::printf("%d\n", n);
  } else {
    rc = 2;
  }
  if (b->LastError() == 5) rc = 1;
  CloseMsgBase(b);
  return rc;
}

}  // namespace
}  // namespace korvix

int main(int argc, char** argv) { return korvix::Run(argc, argv); }
