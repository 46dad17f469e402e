#include "foundation/syslog.h"

#include <cstring>
#include <string>

#include "foundation/fixed_text.h"
#include "foundation/session_state.h"
#include "platform/cp437.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/printer.h"
#include "platform/signals.h"

namespace korvix {

const char* const ProductName = "Korvix/GUI";
const char* const VersionNumber = "0.07";
const char* const ProductVersionText = "Korvix/GUI v0.07";
const char* const PlatformName = "Linux";

namespace {

bool gConfigured = false;
ShortString gConfiguredName;
bool gLogStyle = false;
// The host path the log was last written to, for the run-time error path.
char gLastLogHost[4096] = "korvix.log";

// The log stays open between lines (a call writes many).  It is the file to
// write to while its name is the one asked for and that name still leads to
// it: a log the sysop renamed or removed meanwhile is looked up and opened
// again, and gets the creation line when that makes it anew.
struct HeldLog {
  int fd = -1;
  ShortString name;  // as asked for (DOS form)
  std::string host;  // where it was found
  FsStamp file;      // its device and inode

  bool Holds(const ShortString& asked) const {
    if (fd < 0 || !(asked == name)) return false;
    FsStamp now;
    return FsStampOfHost(host, now) == 0 && now.dev == file.dev && now.ino == file.ino;
  }
  void Close() {
    if (fd >= 0) FsClose(fd);
    fd = -1;
  }
  // Opens the log by its name; created tells whether this made it.
  bool Open(const ShortString& asked, bool& created) {
    Close();
    created = false;
    std::string path;
    if (ResolveDosPath(asked.view(), path) != 0) return false;
    FsOpenOptions opt;
    opt.access = kFsWrite;
    opt.create = FsCreate::OpenAlways;
    opt.append = true;
    if (FsOpenHost(path, opt, fd, &created) != 0) return false;
    if (FsStampOf(fd, file) != 0) {
      Close();
      return false;
    }
    name = asked;
    host = path;
    return true;
  }
};
HeldLog gHeldLog;

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Ends an entry: the line (without its end) is cut so that it and CR LF fit
// one short string.
void EndLine(FixedText& b, size_t lineStart) {
  if (b.len() - lineStart > ShortString::kCapacity - 2) b.Truncate(lineStart + ShortString::kCapacity - 2);
  b.Eol();
}

void NodeTwo(FixedText& b, int32_t node) {
  if (node >= 0 && node < 10) b.Put('0');
  b.Num(node);
}

const char* MonthName(int m) { return kMonths[(m >= 1 && m <= 12) ? m - 1 : 0]; }

// The time (and in the node's own style the date and node) that opens an
// entry.
void Stamp(FixedText& b, const LocalTime& now, bool logStyle, int32_t node) {
  if (logStyle) {
    b.Time(now).Put("  ");
    return;
  }
  b.Two(now.day).Put('-').Put(MonthName(now.month)).Put(' ').Time(now).Put(" KO");
  NodeTwo(b, node);
  b.Put(' ');
}

size_t FormatCreationLine(const LocalTime& now, bool logStyle, int32_t node, char* buf, size_t size) {
  FixedText b(buf, size);
  b.Put("> ");
  Stamp(b, now, logStyle, node);
  b.Put(ProductName);
  b.Put(" v");
  b.Put(VersionNumber);
  b.Put(" system log created.");
  EndLine(b, 0);
  return b.len();
}

bool HasDirPart(const ShortString& name) {
  for (size_t i = 0; i < name.size(); ++i)
    if (name[i] == '\\' || name[i] == '/' || name[i] == ':') return true;
  return false;
}

// While printer logging is on, the entries go to the printer as well, as
// the sysop's terminal shows them: UTF-8, one line per entry.
void PrintLogLines(std::string_view lines) {
  std::string text;
  while (!lines.empty()) {
    size_t end = lines.find("\r\n");
    text += Cp437ToUtf8(lines.substr(0, end));
    text += '\n';
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 2);
  }
  std::string fallback;
  if (ResolveDosPath("printout.txt", fallback) != 0) fallback = "printout.txt";
  PrintJobWrite(text, fallback);
}

void RememberHost(const std::string& host) {
  if (host.size() < sizeof gLastLogHost) {
    std::memcpy(gLastLogHost, host.c_str(), host.size() + 1);
  }
}

}  // namespace

size_t FormatSysLogLines(char kind, const ShortString& text, const LocalTime& now, bool logStyle, int32_t node,
                         char* buf, size_t bufSize) {
  FixedText b(buf, bufSize);
  if (text.empty()) {
    // The call separator.
    b.Eol();
    if (logStyle) {
      size_t start = b.len();
      b.Put("----------  ");
      b.Put(kDays[(now.dayOfWeek >= 0 && now.dayOfWeek < 7) ? now.dayOfWeek : 0]);
      b.Put(' ');
      b.Two(now.day);
      b.Put(' ');
      b.Put(MonthName(now.month));
      b.Put(' ');
      b.Two(now.year % 100);
      b.Put(", ");
      b.Put(ProductVersionText);
      b.Put(" line #");
      b.Num(node);
      EndLine(b, start);
    }
    return b.len();
  }
  b.Put(kind);
  b.Put(' ');
  Stamp(b, now, logStyle, node);
  // A text is one line of the log: control bytes in it (a CR LF in a name a
  // caller typed or a peer sent) become blanks, so no text can end its line
  // early and forge the next one.
  ShortString line = text;
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] < 32) line[i] = ' ';
  b.Put(line);
  EndLine(b, 0);
  return b.len();
}

ShortString ExpandNodeInName(const ShortString& name, int32_t node) {
  ShortString out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '*' && i + 1 < name.size() && (name[i + 1] == 'N' || name[i + 1] == 'n')) {
      char num[24];
      FixedText b(num, sizeof num);
      b.Num(node);
      out.append(std::string_view(num, b.len()));
      out.append(name.view().substr(i + 2));
      return out;
    }
    out.push_back(name[i]);
  }
  return out;
}

void SetSysLogFileName(const ShortString& name) {
  gConfigured = true;
  gConfiguredName = name;
  // A bare name is taken in the directory current when the configuration is
  // read, as the node may change directory later.
  ShortString trimmed = name;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  if (!trimmed.empty() && !HasDirPart(trimmed)) {
    std::string cwd = FsCurrentDir();
    if (!cwd.empty()) {
      ShortString full(cwd);
      if (full.back() != '/') full.push_back('/');
      full.append(trimmed);
      gConfiguredName = full;
    }
  } else {
    gConfiguredName = trimmed;
  }
}

void SetSysLogStyle(bool logStyle) { gLogStyle = logStyle; }

void ResetSysLogSettings() {
  gHeldLog.Close();
  gConfigured = false;
  gConfiguredName.clear();
  gLogStyle = false;
  std::strcpy(gLastLogHost, "korvix.log");
}

ShortString CurrentSysLogName() {
  if (!gConfigured) return ShortString("korvix.log");
  if (gConfiguredName.empty()) {
    std::string sys = EnvSystemDir();
    if (sys.empty()) return ShortString("korvix.log");
    ShortString dir(sys);
    if (dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir.push_back('\\');
    dir.append("korvix.log");
    return dir;
  }
  return ExpandNodeInName(gConfiguredName, NodeNumber);
}

void WriteSysLog(char kind, const ShortString& text) {
  LocalTime now = GetClock().Now();
  bool style = gConfigured ? gLogStyle : false;
  const ShortString name = CurrentSysLogName();
  bool created = false;
  if (!gHeldLog.Holds(name)) {
    if (!gHeldLog.Open(name, created)) return;
    RememberHost(gHeldLog.host);
  }
  char buf[1024];
  size_t n = 0;
  if (created) n = FormatCreationLine(now, style, NodeNumber, buf, sizeof buf);
  size_t entry = n;
  n += FormatSysLogLines(kind, text, now, style, NodeNumber, buf + n, sizeof buf - n);
  size_t put = 0;
  // One write with O_APPEND: lines of other nodes never mix with it.  One
  // that fails (a full disk, a log on a lost mount) lets go of the file, so
  // the next line opens it anew.
  if (FsWrite(gHeldLog.fd, buf, n, put) != 0 || put != n) gHeldLog.Close();
  if (PrinterLogOn) PrintLogLines(std::string_view(buf + entry, n - entry));
}

void ClosePrinterLog() { PrintJobClose(); }

void WriteSysLogAsyncSafe(char kind, const ShortString& text, const LocalTime& now) {
  bool style = gConfigured ? gLogStyle : false;
  int32_t node = NodeNumber;
  char buf[1024];
  // The creation line leads; it goes in only when this write makes the log.
  size_t head = FormatCreationLine(now, style, node, buf, sizeof buf);
  size_t n = head + FormatSysLogLines(kind, text, now, style, node, buf + head, sizeof buf - head);
  SafeAppendLogFile(gLastLogHost, buf, n, head);
}

}  // namespace korvix
