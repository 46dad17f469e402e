/*
 * Turns fixed-size binary records into "name=value" lines and back. RecordTypes ties each listing
 * name to a size and to the PrintRecord and LoadRecord instances for one struct. Both copy the
 * bytes into a struct and run the same VisitFields over it, with Printer collecting lines or
 * Loader consuming values, so the two directions share their field names. For loading,
 * ParseListing first splits the text into one map per record, and each map then goes to the type's
 * load function.
 */
#include "tools/mksys/record_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  // The exact length is checked before anything is written, so b never receives more than n bytes.
  // A bad digit further on leaves the earlier bytes changed, which is why LoadRecord works on a
  // copy.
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
    // A line feed becomes \x0a, which keeps a text on one line; ParseListing splits at line feeds.
    // Escaping the quote and backslash lets Unquote tell them from its own syntax.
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
      // An escape takes four characters. In "\x4" the closing quote lands in the second digit's
      // place and Unhex refuses it.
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
  // Prints the raw byte, not true or false, so a value such as 255 comes back unchanged; Loader
  // accepts 0 to 255 to match.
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
  // Shrinks as fields are visited: whatever remains after VisitFields matched no field.
  FieldValues values;
  bool partial = false;
  std::string error;

  // Moves one value out of the map. A missing field returns false in both modes, so the field
  // keeps its bytes, but only a full load records an error. The first error is kept, here and in
  // the other methods.
  bool take(const std::string& n, std::string& v) {
    auto it = values.find(n);
    if (it == values.end()) {
      if (!partial && error.empty()) error = "missing field " + n;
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
    // The empty check is needed because strtoll reads an empty text as 0 with end at the
    // terminator. "12x" fails on *end, and 70000 for an LE16 fails on hi. Numbers too big for long
    // long are clamped by strtoll and so fail the range test as well.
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
    // N is the most characters the field can hold; a longer text is refused, not cut.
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
// Being a non-template, this overload wins over the empty one above for KoConfigRecord.
void Extras(KoConfigRecord& r, Printer& p) { p.put("MonitorPassword", Quote(r.MonitorPassword())); }

template <typename R>
void PrintRecord(const uint8_t* bytes, std::string& out) {
  R rec;
  // Copying avoids any alignment demand on bytes, which may point anywhere into a file's data;
  // sizeof(R) bytes must be readable there.
  std::memcpy(static_cast<void*>(&rec), bytes, sizeof(R));
  Printer p;
  VisitFields(rec, p);
  Extras(rec, p);
  for (auto& [n, v] : p.lines) out += n + "=" + v + "\n";
}

template <typename R>
bool LoadRecord(const FieldValues& values, bool partial, uint8_t* bytes, std::string& error) {
  R rec;
  std::memcpy(static_cast<void*>(&rec), bytes, sizeof(R));
  Loader l;
  l.values = values;
  l.partial = partial;
  // Shown only: the text is set through its length byte and bytes.
  l.values.erase("MonitorPassword");
  VisitFields(rec, l);
  // Looked at only when no field failed, so an earlier error is not masked. The map is sorted, so
  // the name reported is the alphabetically first one left over.
  if (l.error.empty() && !l.values.empty()) l.error = "unknown field " + l.values.begin()->first;
  if (!l.error.empty()) {
    error = l.error;
    return false;
  }
  // Reached only on success; after an error the caller's record is unchanged.
  std::memcpy(bytes, static_cast<const void*>(&rec), sizeof(R));
  return true;
}

template <typename R>
RecordType Type(const char* name) {
  return {name, sizeof(R), &PrintRecord<R>, &LoadRecord<R>};
}

}  // namespace

const std::vector<RecordType>& RecordTypes() {
  // Built on the first call and kept until the program ends, so pointers from FindRecordType stay
  // valid. Names must be unique, as the search returns the first match.
  static const std::vector<RecordType> types = {
      Type<ConfigRecord>("config"),     Type<KoConfigRecord>("koconfig"),
      Type<ModemRecord>("modem"),       Type<TelnetRecord>("telnet"),
      Type<UsersRecord>("users"),       Type<UsersIdxRecord>("usersidx"),
      Type<LastreadRecord>("lastread"), Type<MessageRecord>("messages"),
      Type<FilesRecord>("files"),       Type<FilesKorRecord>("fileskor"),
      Type<GroupRecord>("groups"),      Type<AkaRecord>("akas"),
      Type<EventRecord>("events"),      Type<SysInfoRecord>("sysinfo"),
      Type<TimeLogRecord>("timelog"),   Type<LastcallRecord>("lastcall"),
      Type<ProtocolRecord>("protocol"), Type<LanguageRecord>("language"),
      Type<LimitsRecord>("limits"),     Type<ExitinfoRecord>("exitinfo"),
      Type<FilesHdrRecord>("fdbhdr"),   Type<FilesIdxRecord>("fdbidx"),
      Type<TagRecord>("tag"),
      Type<JamBaseHeader>("jambase"),   Type<JamMsgHeader>("jamhdr"),
      Type<JamIndexRecord>("jamidx"),   Type<JamLastReadRecord>("jamlr"),
      Type<HudsonMsgHeader>("hudsonhdr"), Type<HudsonIdxRecord>("hudsonidx"),
      Type<HudsonToIdxRecord>("hudsontoidx"), Type<HudsonMsgInfo>("hudsoninfo"),
      Type<NodeIdxRecord>("nodeidx"),   Type<NodeIncRecord>("nodeinc"),
  };
  return types;
}

// The match is exact, including case; an unknown name gives null.
const RecordType* FindRecordType(std::string_view name) {
  for (const auto& t : RecordTypes())
    if (name == t.name) return &t;
  return nullptr;
}

bool ParseListing(std::string_view text, std::vector<FieldValues>& records, std::string& error) {
  records.clear();
  size_t lineNo = 0, pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    // The text between the brackets is not read: records are numbered by their order, so "[7]" as
    // the first header starts record 0.
    if (line.front() == '[' && line.back() == ']') {
      records.emplace_back();
      continue;
    }
    size_t eq = line.find('=');
    if (records.empty() || eq == std::string::npos || eq == 0) {
      error = "line " + std::to_string(lineNo) + ": expected [n] or name=value";
      return false;
    }
    // emplace does not overwrite, so a repeated name within one record is caught here.
    if (!records.back().emplace(line.substr(0, eq), line.substr(eq + 1)).second) {
      error = "line " + std::to_string(lineNo) + ": " + line.substr(0, eq) + " given twice";
      return false;
    }
  }
  return true;
}

}  // namespace korvix::recdump
