// korvix-recdump: prints the records of a data file field by field, and
// builds a data file again from such a listing.  For looking into a system's
// files and for checking the record layouts.
//
//   korvix-recdump TYPE FILE             print every record of FILE
//   korvix-recdump --load TYPE LISTING OUT
//                                        build OUT from a listing
//
// A listing has a line "[n]" before the fields of record n, then one line
// per field, "name=value": numbers in decimal, texts in double quotes (bytes
// outside printable ASCII, the quote and the backslash as \xNN), reserved
// stretches and byte arrays in hexadecimal.  Every field of a record must be
// given when building.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tools/mksys/record_fields.h"

namespace korvix::recdump {
namespace {

std::string Hex(const uint8_t* b, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  return s;
}

bool Unhex(const std::string& s, uint8_t* b, size_t n) {
  if (s.size() != n * 2) return false;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < n; ++i) {
    int hi = nib(s[2 * i]), lo = nib(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    b[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

std::string Quote(const ShortString& t) {
  std::string s = "\"";
  char buf[8];
  for (size_t i = 0; i < t.size(); ++i) {
    uint8_t c = t[i];
    if (c < 32 || c > 126 || c == '"' || c == '\\') {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      s += buf;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

bool Unquote(const std::string& s, ShortString& out) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  out.clear();
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] == '\\') {
      uint8_t b;
      if (i + 3 >= s.size() || s[i + 1] != 'x' || !Unhex(s.substr(i + 2, 2), &b, 1)) return false;
      out.push_back(b);
      i += 3;
    } else {
      out.push_back(static_cast<uint8_t>(s[i]));
    }
  }
  return true;
}

// Collects "name=value" lines of one record.
struct Printer {
  std::vector<std::pair<std::string, std::string>> lines;
  void put(const std::string& n, std::string v) { lines.emplace_back(n, std::move(v)); }
  void operator()(const std::string& n, LE16& f) { put(n, std::to_string(f.get())); }
  void operator()(const std::string& n, SLE16& f) { put(n, std::to_string(f.get())); }
  void operator()(const std::string& n, LE32& f) { put(n, std::to_string(f.get())); }
  void operator()(const std::string& n, SLE32& f) { put(n, std::to_string(f.get())); }
  void operator()(const std::string& n, Bool8& f) { put(n, std::to_string(f.v)); }
  void operator()(const std::string& n, uint8_t& f) { put(n, std::to_string(f)); }
  template <size_t N>
  void operator()(const std::string& n, PStr<N>& f) { put(n, Quote(f.get())); }
  template <size_t N>
  void operator()(const std::string& n, Reserved<N>& f) { put(n, Hex(f.b, N)); }
  template <size_t N>
  void operator()(const std::string& n, ByteArray<N>& f) { put(n, Hex(f.b, N)); }
};

// Sets the fields of a record from "name=value" lines; notes what is wrong.
struct Loader {
  std::map<std::string, std::string> values;
  std::string error;

  bool take(const std::string& n, std::string& v) {
    auto it = values.find(n);
    if (it == values.end()) {
      if (error.empty()) error = "missing field " + n;
      return false;
    }
    v = it->second;
    values.erase(it);
    return true;
  }
  bool number(const std::string& n, long long lo, long long hi, long long& out) {
    std::string v;
    if (!take(n, v)) return false;
    char* end = nullptr;
    out = std::strtoll(v.c_str(), &end, 10);
    if (v.empty() || *end != 0 || out < lo || out > hi) {
      if (error.empty()) error = "bad number for " + n + ": " + v;
      return false;
    }
    return true;
  }
  void operator()(const std::string& n, LE16& f) {
    long long x;
    if (number(n, 0, 65535, x)) f.set(static_cast<uint16_t>(x));
  }
  void operator()(const std::string& n, SLE16& f) {
    long long x;
    if (number(n, -32768, 32767, x)) f.set(static_cast<int16_t>(x));
  }
  void operator()(const std::string& n, LE32& f) {
    long long x;
    if (number(n, 0, 4294967295LL, x)) f.set(static_cast<uint32_t>(x));
  }
  void operator()(const std::string& n, SLE32& f) {
    long long x;
    if (number(n, -2147483648LL, 2147483647LL, x)) f.set(static_cast<int32_t>(x));
  }
  void operator()(const std::string& n, Bool8& f) {
    long long x;
    if (number(n, 0, 255, x)) f.v = static_cast<uint8_t>(x);
  }
  void operator()(const std::string& n, uint8_t& f) {
    long long x;
    if (number(n, 0, 255, x)) f = static_cast<uint8_t>(x);
  }
  template <size_t N>
  void operator()(const std::string& n, PStr<N>& f) {
    std::string v;
    ShortString s;
    if (!take(n, v)) return;
    if (!Unquote(v, s) || s.size() > N) {
      if (error.empty()) error = "bad text for " + n;
      return;
    }
    f.set(s);
  }
  template <size_t N>
  void raw(const std::string& n, uint8_t* b) {
    std::string v;
    if (take(n, v) && !Unhex(v, b, N) && error.empty()) error = "bad bytes for " + n;
  }
  template <size_t N>
  void operator()(const std::string& n, Reserved<N>& f) { raw<N>(n, f.b); }
  template <size_t N>
  void operator()(const std::string& n, ByteArray<N>& f) { raw<N>(n, f.b); }
};

// Lines a record type adds beyond its fields (derived values, shown only).
template <typename R>
void Extras(R&, Printer&) {}
void Extras(KoConfigRecord& r, Printer& p) { p.put("MonitorPassword", Quote(r.MonitorPassword())); }

template <typename R>
void PrintRecord(const uint8_t* bytes, size_t index) {
  R rec;
  std::memcpy(static_cast<void*>(&rec), bytes, sizeof(R));
  Printer p;
  VisitFields(rec, p);
  Extras(rec, p);
  std::printf("[%zu]\n", index);
  for (auto& [n, v] : p.lines) std::printf("%s=%s\n", n.c_str(), v.c_str());
}

template <typename R>
bool LoadRecord(std::map<std::string, std::string> values, std::string& out, std::string& error) {
  R rec;
  ZeroRecord(rec);
  Loader l;
  l.values = std::move(values);
  l.values.erase("MonitorPassword");
  VisitFields(rec, l);
  if (l.error.empty() && !l.values.empty()) l.error = "unknown field " + l.values.begin()->first;
  if (!l.error.empty()) {
    error = l.error;
    return false;
  }
  out.append(reinterpret_cast<const char*>(&rec), sizeof(R));
  return true;
}

struct TypeEntry {
  const char* name;
  size_t size;
  void (*print)(const uint8_t*, size_t);
  bool (*load)(std::map<std::string, std::string>, std::string&, std::string&);
};

template <typename R>
constexpr TypeEntry Entry(const char* name) {
  return {name, sizeof(R), &PrintRecord<R>, &LoadRecord<R>};
}

const TypeEntry kTypes[] = {
    Entry<ConfigRecord>("config"),     Entry<KoConfigRecord>("koconfig"),
    Entry<ModemRecord>("modem"),       Entry<TelnetRecord>("telnet"),
    Entry<UsersRecord>("users"),       Entry<UsersIdxRecord>("usersidx"),
    Entry<LastreadRecord>("lastread"), Entry<MessageRecord>("messages"),
    Entry<FilesRecord>("files"),       Entry<FilesKorRecord>("fileskor"),
    Entry<GroupRecord>("groups"),      Entry<AkaRecord>("akas"),
    Entry<EventRecord>("events"),      Entry<SysInfoRecord>("sysinfo"),
    Entry<TimeLogRecord>("timelog"),   Entry<LastcallRecord>("lastcall"),
    Entry<ProtocolRecord>("protocol"), Entry<LanguageRecord>("language"),
    Entry<LimitsRecord>("limits"),     Entry<ExitinfoRecord>("exitinfo"),
};

const TypeEntry* FindType(const std::string& name) {
  for (const auto& t : kTypes)
    if (name == t.name) return &t;
  return nullptr;
}

bool ReadWholeFile(const std::string& path, std::string& data) {
  int fd = -1;
  FsOpenOptions opt;
  opt.access = kFsRead;
  if (FsOpen(path, opt, fd) != 0) return false;
  data.clear();
  char buf[65536];
  for (;;) {
    size_t got = 0;
    if (FsRead(fd, buf, sizeof buf, got) != 0) {
      FsClose(fd);
      return false;
    }
    data.append(buf, got);
    if (got < sizeof buf) break;
  }
  FsClose(fd);
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& data) {
  int fd = -1;
  FsOpenOptions opt;
  opt.access = kFsWrite;
  opt.create = FsCreate::CreateAlways;
  if (FsOpen(path, opt, fd) != 0) return false;
  size_t put = 0;
  int rc = FsWrite(fd, data.data(), data.size(), put);
  return FsClose(fd) == 0 && rc == 0 && put == data.size();
}

void Usage() {
  std::fprintf(stderr,
               "usage: korvix-recdump TYPE FILE\n"
               "       korvix-recdump --load TYPE LISTING OUT\n"
               "types:");
  for (const auto& t : kTypes) std::fprintf(stderr, " %s", t.name);
  std::fprintf(stderr, "\n");
}

int Dump(const TypeEntry& t, const std::string& file) {
  std::string data;
  if (!ReadWholeFile(file, data)) {
    std::fprintf(stderr, "korvix-recdump: cannot read %s\n", file.c_str());
    return 1;
  }
  size_t n = data.size() / t.size;
  for (size_t i = 0; i < n; ++i) t.print(reinterpret_cast<const uint8_t*>(data.data()) + i * t.size, i);
  if (data.size() % t.size != 0)
    std::fprintf(stderr, "korvix-recdump: %zu bytes after the last whole record\n", data.size() % t.size);
  return 0;
}

int Load(const TypeEntry& t, const std::string& listing, const std::string& out) {
  std::string text;
  if (!ReadWholeFile(listing, text)) {
    std::fprintf(stderr, "korvix-recdump: cannot read %s\n", listing.c_str());
    return 1;
  }
  std::string bytes, error;
  std::map<std::string, std::string> values;
  bool inRecord = false;
  size_t lineNo = 0, pos = 0;
  auto flush = [&]() -> bool {
    if (!inRecord) return true;
    if (!t.load(std::move(values), bytes, error)) return false;
    values.clear();
    return true;
  };
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (!flush()) break;
      inRecord = true;
      continue;
    }
    size_t eq = line.find('=');
    if (!inRecord || eq == std::string::npos) {
      error = "line " + std::to_string(lineNo) + ": expected [n] or name=value";
      break;
    }
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  if (error.empty()) flush();
  if (!error.empty()) {
    std::fprintf(stderr, "korvix-recdump: %s\n", error.c_str());
    return 1;
  }
  if (!WriteWholeFile(out, bytes)) {
    std::fprintf(stderr, "korvix-recdump: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace korvix::recdump

int main(int argc, char** argv) {
  using namespace korvix::recdump;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "--load") {
    const TypeEntry* t = FindType(args[1]);
    if (!t) {
      Usage();
      return 2;
    }
    return Load(*t, args[2], args[3]);
  }
  if (args.size() == 2) {
    const TypeEntry* t = FindType(args[0]);
    if (!t) {
      Usage();
      return 2;
    }
    return Dump(*t, args[1]);
  }
  Usage();
  return 2;
}
