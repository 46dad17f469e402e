// korvix-msgbase: posts into, lists and dumps the message bases of a system
// from the shell, through the same message-base objects the node uses.
//
//   korvix-msgbase post AREA [options] < TEXT
//       --from NAME --to NAME --subject TEXT   (default: the sysop, "All", "")
//       --kind local|echo|net                  (default: the area's kind)
//       --orig ADDR --dest ADDR                (zone:net/node.point)
//       --kludge "NAME: VALUE"                 a control line (repeatable)
//       --reply N                              the number this one answers
//       --date MM-DD-YY --time HH:MM           (default: now)
//       --private
//     The text comes from standard input; lines end in LF, CR LF or CR, and
//     a line that begins with ^A is a control line.
//   korvix-msgbase list AREA                   one line per message
//   korvix-msgbase dump AREA [NUMBER] [--width N]
//                                              headers, control lines and the
//                                              text in lines of at most N
//                                              characters (79, as callers see
//                                              it; 255 at most)
//
// AREA is an area number of the system's messages.ra (the system directory
// from KORVIX, else RA, else the current directory) or an area id: "J" and a
// JAM base path, or "H", a three-digit board and a Hudson directory.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "foundation/datafiles.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/strings.h"
#include "messaging/jam_base.h"
#include "messaging/mail_interface.h"
#include "messaging/msgbase_open.h"
#include "messaging/msgbase_support.h"
#include "platform/clock.h"

namespace korvix {
namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: korvix-msgbase post AREA [--from NAME] [--to NAME] [--subject TEXT]\n"
               "                      [--kind local|echo|net] [--orig ADDR] [--dest ADDR]\n"
               "                      [--kludge LINE]... [--reply N] [--date MM-DD-YY] [--time HH:MM]\n"
               "                      [--private] < TEXT\n"
               "       korvix-msgbase list AREA\n"
               "       korvix-msgbase dump AREA [NUMBER] [--width N]\n"
               "AREA: an area number of messages.ra, or an area id (J<base path>, H<board><dir>)\n");
}

ConfigRecord gConfig;

// Reads the system's config.ra; false when there is none.
bool LoadSystem() {
  ShortString dir;
  GetSystemDir(dir);
  dir = EnsureBackslash(dir);
  ZeroRecord(gConfig);
  if (LoadFile(dir + "config.ra", &gConfig, sizeof gConfig) != 0) return false;
  RaConfig = &gConfig;
  InitDataFileNames();
  return true;
}

struct Area {
  ShortString id;
  MailType kind = MailType::Local;
  AkaRecord aka{};
  ShortString name;
};

bool ResolveArea(const std::string& arg, Area& area) {
  if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
    if (!LoadSystem()) {
      std::fprintf(stderr, "korvix-msgbase: no config.ra in the system directory\n");
      return false;
    }
    MessageRecord rec;
    long nr = arg.size() <= 5 ? std::strtol(arg.c_str(), nullptr, 10) : 0;
    if (nr < 1 || nr > 65535 || !GetMessageRecord(rec, static_cast<uint16_t>(nr), true) || rec.AreaNum.get() == 0) {
      std::fprintf(stderr, "korvix-msgbase: no message area %s in messages.ra\n", arg.c_str());
      return false;
    }
    area.id = MsgAreaIdOf(rec);
    area.kind = rec.MsgKind == 1 ? MailType::Netmail : rec.MsgKind == 2 ? MailType::Echomail : MailType::Local;
    GetAkaAddress(rec.AkaNumber, area.aka);
    area.name = rec.AreaName.get();
    JamExportDir = RaConfig->MsgBasePath.get();
    return true;
  }
  if (arg.empty() || (std::toupper(static_cast<unsigned char>(arg[0])) != 'J' &&
                       std::toupper(static_cast<unsigned char>(arg[0])) != 'H')) {
    std::fprintf(stderr, "korvix-msgbase: \"%s\" is no area number or area id\n", arg.c_str());
    return false;
  }
  area.id = arg;
  if (area.id.str() != arg) {
    std::fprintf(stderr, "korvix-msgbase: the area id is too long\n");
    return false;
  }
  return true;
}

bool OpenArea(const Area& area, MsgBasePtr& base) {
  if (OpenOrCreateMsgBase(base, area.id)) return true;
  std::fprintf(stderr, "korvix-msgbase: cannot open the message base %s\n", area.id.str().c_str());
  return false;
}

// A text for the terminal: control bytes shown as ^X.
std::string Shown(const ShortString& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint8_t c = s[i];
    if (c < 32 || c == 127) {
      out += '^';
      out += static_cast<char>(c == 127 ? '?' : c + 64);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Attributes(MessageBase& b) {
  const struct {
    MsgAttribute a;
    const char* name;
  } names[] = {{MsgAttribute::Local, "local"},          {MsgAttribute::Private, "private"},
               {MsgAttribute::Received, "received"},    {MsgAttribute::Crash, "crash"},
               {MsgAttribute::KillSent, "kill-sent"},   {MsgAttribute::Sent, "sent"},
               {MsgAttribute::FileAttach, "file"},      {MsgAttribute::FileRequest, "freq"},
               {MsgAttribute::ReceiptRequest, "rrq"},   {MsgAttribute::ConfirmRequest, "crq"},
               {MsgAttribute::IsReceipt, "receipt"},    {MsgAttribute::Netmail, "netmail"},
               {MsgAttribute::Deleted, "deleted"}};
  std::string out;
  for (const auto& n : names)
    if (b.HasAttribute(n.a)) out += (out.empty() ? "" : " ") + std::string(n.name);
  return out;
}

int List(const Area& area) {
  MsgBasePtr b;
  if (!OpenArea(area, b)) return 2;
  for (b->SeekFirst(1); b->SeekSucceeded(); b->SeekNext()) {
    if (b->ReadHeader() != 0) continue;
    std::printf("%6d  %s %s  %-25s -> %-25s  %s\n", b->GetNumber(), b->GetDate().str().c_str(),
                b->GetTime().str().c_str(), Shown(b->GetFrom()).c_str(), Shown(b->GetTo()).c_str(),
                Shown(b->GetSubject()).c_str());
  }
  CloseMsgBase(b);
  return 0;
}

void DumpOne(MessageBase& b, uint16_t width) {
  NetAddress o, d;
  b.GetOrigAddress(o);
  b.GetDestAddress(d);
  std::printf("Message #%d\n", b.GetNumber());
  std::printf("From: %s (%s)\n", Shown(b.GetFrom()).c_str(), AddrToText(o).str().c_str());
  std::printf("To: %s (%s)\n", Shown(b.GetTo()).c_str(), AddrToText(d).str().c_str());
  std::printf("Subject: %s\n", Shown(b.GetSubject()).c_str());
  std::printf("Date: %s %s\n", b.GetDate().str().c_str(), b.GetTime().str().c_str());
  std::printf("Attributes: %s\n", Attributes(b).c_str());
  std::printf("Replies: to %d, first %d, next %d\n", b.GetReplyTo(), b.GetFirstReply(), b.GetNextReply());
  std::printf("\n");
  b.RewindText();
  ShortString line;
  while (!b.EndOfText()) {
    b.ReadLine(width, line);
    std::printf("%s\n", Shown(line).c_str());
  }
  std::printf("\n");
}

int Dump(const Area& area, int number, uint16_t width) {
  MsgBasePtr b;
  if (!OpenArea(area, b)) return 2;
  bool any = false;
  for (b->SeekFirst(number > 0 ? number : 1); b->SeekSucceeded(); b->SeekNext()) {
    if (b->ReadHeader() != 0) continue;
    if (number > 0 && b->GetNumber() != number) break;
    DumpOne(*b, width);
    any = true;
    if (number > 0) break;
  }
  CloseMsgBase(b);
  if (number > 0 && !any) {
    std::fprintf(stderr, "korvix-msgbase: no message #%d\n", number);
    return 2;
  }
  return 0;
}

int Post(const Area& area, const std::vector<std::string>& args) {
  ShortString from = RaConfig ? RaConfig->SysopName.get() : ShortString("Sysop");
  ShortString to = "All", subject, date, time;
  MailType kind = area.kind;
  NetAddress orig{area.aka.Zone, area.aka.Net, area.aka.Node, area.aka.Point}, dest;
  std::vector<ShortString> kludges;
  int32_t reply = 0;
  bool priv = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--private") {
      priv = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      Usage();
      return 1;
    }
    const std::string& v = args[++i];
    if (a == "--from") from = v;
    else if (a == "--to") to = v;
    else if (a == "--subject") subject = v;
    else if (a == "--date") date = v;
    else if (a == "--time") time = v;
    else if (a == "--reply") reply = std::atoi(v.c_str());
    else if (a == "--kludge") kludges.push_back("\x01" + v);
    else if (a == "--orig" || a == "--dest") {
      NetAddress& addr = a == "--orig" ? orig : dest;
      if (!TextToAddr(v, addr, addr)) {
        std::fprintf(stderr, "korvix-msgbase: bad address %s\n", v.c_str());
        return 1;
      }
    } else if (a == "--kind") {
      if (v == "local") kind = MailType::Local;
      else if (v == "echo") kind = MailType::Echomail;
      else if (v == "net") kind = MailType::Netmail;
      else {
        Usage();
        return 1;
      }
    } else {
      Usage();
      return 1;
    }
  }
  std::string text;
  char buf[65536];
  for (ssize_t n; (n = read(0, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));

  LocalTime now = GetClock().Now();
  if (date.empty()) date = ZeroPadNum(now.month, 2) + "-" + ZeroPadNum(now.day, 2) + "-" + ZeroPadNum(now.year % 100, 2);
  if (time.empty()) time = ZeroPadNum(now.hour, 2) + ":" + ZeroPadNum(now.minute, 2);

  MsgBasePtr b;
  if (!OpenArea(area, b)) return 2;
  b->StartNewMessage();
  b->SetMailType(kind);
  b->SetOrigAddress(orig);
  b->SetDestAddress(dest);
  b->SetFrom(from);
  b->SetTo(to);
  b->SetSubject(subject);
  b->SetDate(date);
  b->SetTime(time);
  b->SetLocal(true);
  b->SetPrivate(priv);
  b->SetNetmail(kind == MailType::Netmail);
  b->SetMarkForExport(true);
  if (reply > 0) b->SetReplyTo(reply);
  for (const ShortString& k : kludges) b->WriteKludgeLine(k);
  // Lines of the text; those beginning with ^A are control lines.
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (end == std::string::npos) pos = text.size();
    else pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (!line.empty() && line[0] == 1) {
      b->WriteKludgeLine(line);
      continue;
    }
    // Long lines go in whole, a short string at a time.
    for (size_t at = 0; at < line.size(); at += 255) b->WriteText(line.substr(at, 255));
    b->WriteChar('\r');
  }
  uint16_t rc = b->WriteMessage();
  if (rc != 0) {
    std::fprintf(stderr, "korvix-msgbase: the message could not be stored (%u)\n", rc);
    CloseMsgBase(b);
    return 3;
  }
  std::printf("%d\n", b->GetNumber());
  CloseMsgBase(b);
  return 0;
}

}  // namespace
}  // namespace korvix

int main(int argc, char** argv) {
  using namespace korvix;
  if (argc < 3) {
    Usage();
    return 1;
  }
  std::string cmd = argv[1];
  Area area;
  if (cmd != "post" && cmd != "list" && cmd != "dump") {
    Usage();
    return 1;
  }
  if (!ResolveArea(argv[2], area)) return 2;
  std::vector<std::string> rest(argv + 3, argv + argc);
  if (cmd == "list") return rest.empty() ? List(area) : (Usage(), 1);
  if (cmd == "dump") {
    int number = 0, width = 79;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == "--width" && i + 1 < rest.size()) width = std::atoi(rest[++i].c_str());
      else if (number == 0 && std::atoi(rest[i].c_str()) > 0) number = std::atoi(rest[i].c_str());
      else return Usage(), 1;
    }
    if (width < 1 || width > 255) return Usage(), 1;
    return Dump(area, number, static_cast<uint16_t>(width));
  }
  return Post(area, rest);
}
