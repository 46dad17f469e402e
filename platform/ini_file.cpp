/*
 * Parses INI text into two maps and writes them back out. Both are keyed by lower-cased names: one
 * holds each value beside its key as spelled, the other the spelling of each section. Load hands
 * its key lines to Set, so values from disk and from the program follow the same rules. Save
 * writes in sorted order, without the comments and blank lines of the file that was read.
 */
#include "platform/ini_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace korvix {

namespace {

// A carriage return counts as a blank, so lines ending in CRLF parse like those ending in LF.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::string IniFile::Fold(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool IniFile::Load(const std::string& hostPath) {
  sections_.clear();
  sectionNames_.clear();
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > (1u << 20)) break;  // a settings file is never this large
  }
  close(fd);
  std::string section;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    std::string line = Trim(text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos));
    pos = eol == std::string::npos ? text.size() : eol + 1;
    // A comment mark counts only at the start of a line: "x=1 ; y" gives the value "1 ; y".
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = Trim(line.substr(1, line.size() - 2));
      sectionNames_[Fold(section)] = section;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The first "=" splits the line, so "a=b=c" gives key "a" and value "b=c".
    Set(section, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
  return true;
}

bool IniFile::Save(const std::string& hostPath) const {
  std::string text;
  for (const auto& [fsec, keys] : sections_) {
    auto it = sectionNames_.find(fsec);
    text += "[" + (it != sectionNames_.end() ? it->second : fsec) + "]\n";
    for (const auto& [fkey, kv] : keys) text += kv.first + "=" + kv.second + "\n";
    text += "\n";
  }
  // The temporary file lies beside the target, which keeps the rename within one directory.
  std::string tmp = hostPath + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == text.size();
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(tmp.c_str(), hostPath.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

std::string IniFile::Get(const std::string& section, const std::string& key, const std::string& fallback) const {
  auto s = sections_.find(Fold(section));
  if (s == sections_.end()) return fallback;
  auto k = s->second.find(Fold(key));
  return k == s->second.end() ? fallback : k->second.second;
}

// An absent and an empty value both give the fallback, and so does text after the digits: "12x" is
// not read as 12.
int IniFile::GetInt(const std::string& section, const std::string& key, int fallback) const {
  std::string v = Get(section, key, "");
  if (v.empty()) return fallback;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  return end && *end == '\0' ? static_cast<int>(n) : fallback;
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
  std::string fs = Fold(section);
  if (!sectionNames_.count(fs)) sectionNames_[fs] = section;
  // The whole pair is replaced: setting "Port" and then "PORT" leaves one entry, spelled "PORT".
  sections_[fs][Fold(key)] = {key, value};
}

}  // namespace korvix
