/*
 * Reads, writes and places files that several nodes may use at once, and converts dates, numbers
 * and network addresses to and from text. Loading, saving and extending take a file name and open,
 * transfer and close by themselves, with the same retry loop for transfers that callers use on
 * their own open file objects. An error stays in the file object until IOResult takes it, so these
 * routines fetch it before they close. PlaceNewFile and MakePath go straight to the platform calls
 * instead. The date conversions meet in a count of days from 1970.
 */
#include "messaging/msgbase_support.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/dates.h"
#include "foundation/local_dos_time.h"
#include "foundation/strings.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace korvix {

namespace {

// Only a conflict with another process is worth waiting for.
bool IsShareConflict(uint16_t err) { return err == kErrSharingViolation || err == kErrLockViolation; }

// Opens Name for one whole-file access (record size 1, read and write).
uint16_t OpenForAccess(tFileObj& f, const ShortString& name, bool create) {
  // Returns 0 with the file open, which the caller then has to close, or the error. Only share
  // conflicts lead to another try.
  f.Assign(name);
  f.FileMode = kModeReadWriteDenyNone;
  for (int i = 0; i < ShareRetries; ++i) {
    if (i > 0) PauseBeforeShareRetry();
    // Drops an error left by the try before, so that the check below sees only this one.
    f.IOResult();
    if (create) f.OpenOrCreate(1);
    else f.Open(1);
    uint16_t err = f.IOResult();
    if (!IsShareConflict(err)) return err;
  }
  return kErrSharingViolation;
}

}  // namespace

// ---- Shared-access files ----

bool ShareAssign(tFileObj& f, const ShortString& name) {
  f.Assign(name);
  return f.Error == 0;
}

bool ShareOpen(tFileObj& f, int32_t recSize) {
  for (int i = 0; i < ShareRetries; ++i) {
    if (i > 0) PauseBeforeShareRetry();
    f.IOResult();
    if (f.Open(recSize)) return true;
    // The error is left in the file object, where ShareError can still fetch the reason.
    if (!IsShareConflict(f.Error)) return false;
  }
  return false;
}

namespace {
// One transfer at the current position, tried again from the same place
// while another process is in the way.
template <typename Transfer>
bool RetryAtPosition(tFileObj& f, Transfer transfer) {
  // A failed transfer may have moved the position, so each new try seeks back to where the first
  // one began.
  int32_t start = f.IsOpen ? f.FilePos() : 0;
  for (int i = 0; i < ShareRetries; ++i) {
    if (i > 0) {
      PauseBeforeShareRetry();
      f.Seek(start);
    }
    f.IOResult();
    transfer();
    if (f.Error == 0) return true;
    if (!IsShareConflict(f.Error)) return false;
  }
  return false;
}
}  // namespace

// True does not mean a full read: at the end of the file done can be less than count without an
// error, so the caller has to compare the two, as LoadFileAt does.
bool ShareBlockRead(tFileObj& f, void* buf, int32_t count, int32_t& done) {
  done = 0;
  return RetryAtPosition(f, [&] { done = f.BlkRead(buf, count); });
}

bool ShareBlockWrite(tFileObj& f, const void* buf, int32_t count) {
  return RetryAtPosition(f, [&] {
    // A short write that reports no error is given one, so that it counts as a failure; it is no
    // share conflict and is not tried again.
    if (f.BlkWrite(buf, count) < count && f.Error == 0) f.SetError(kErrDiskWrite);
  });
}

void ShareClose(tFileObj& f) {
  f.Close();
  // Closing clears the error too, so a caller that wants it must take it first.
  f.IOResult();
}

uint16_t ShareError(tFileObj* f) { return f ? f->IOResult() : 0; }

int32_t SizeOfFile(const ShortString& name) {
  FsFileInfo info;
  // A directory gives -1, just as a missing file does.
  if (name.empty() || FsStat(name.view(), info) != 0 || info.isDir) return -1;
  return info.size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info.size);
}

bool FileExistsAnyAttr(const ShortString& name) {
  FsFileInfo info;
  // A directory counts as existing here.
  return !name.empty() && FsStat(name.view(), info) == 0;
}

uint16_t LoadFile(const ShortString& name, void* buf, int32_t count) { return LoadFileAt(name, buf, count, 0); }

uint16_t LoadFileAt(const ShortString& name, void* buf, int32_t count, int32_t pos) {
  if (!FileExistsAnyAttr(name)) return 8888;
  tFileObj f;
  uint16_t err = OpenForAccess(f, name, false);
  if (err) return err;
  f.Seek(pos);
  int32_t done = 0;
  // A short read is an error here: asking for 100 bytes at position 50 of a 120-byte file gets 70
  // and returns kErrDiskRead.
  if (f.Error == 0 && count > 0 && ShareBlockRead(f, buf, count, done) && done < count) f.SetError(kErrDiskRead);
  err = f.IOResult();
  ShareClose(f);
  return err;
}

uint16_t SaveFile(const ShortString& name, const void* buf, int32_t count) { return SaveFileAt(name, buf, count, 0); }

uint16_t SaveFileAt(const ShortString& name, const void* buf, int32_t count, int32_t pos) {
  tFileObj f;
  uint16_t err = OpenForAccess(f, name, true);
  if (err) return err;
  f.Seek(pos);
  // The result can be ignored because a failure stays in f for IOResult below. With a count of 0
  // the file is still created.
  if (f.Error == 0 && count > 0) ShareBlockWrite(f, buf, count);
  err = f.IOResult();
  ShareClose(f);
  return err;
}

uint16_t ExtendFile(const ShortString& name, int32_t len) {
  static const std::vector<uint8_t> zeros(8000, 0);
  tFileObj f;
  uint16_t err = OpenForAccess(f, name, true);
  if (err) return err;
  int32_t size = f.FileSize();
  while (f.Error == 0 && size < len) {
    // Growing a file from 3000 to 20000 bytes writes 8000, 8000 and then 1000 zeros. A file
    // already long enough skips the loop.
    int32_t n = len - size > 8000 ? 8000 : len - size;
    f.Seek(size);
    if (!ShareBlockWrite(f, zeros.data(), n)) break;
    size += n;
  }
  err = f.IOResult();
  ShareClose(f);
  return err;
}

void MakeTempName(const ShortString& dir, ShortString& name) {
  static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // The clock alone would give two nodes (or two calls) the same name.
  static uint64_t calls = 0;
  uint64_t seed = GetClock().MonotonicMs() * 6364136223846793005ull + static_cast<uint64_t>(getpid()) * 1000003u +
                  ++calls;
  auto next = [&seed]() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The upper bits are used because the low bits of such a generator repeat after few steps. The
    // - 1 leaves out the string's closing zero, so 62 characters remain.
    return kChars[(seed >> 33) % (sizeof(kChars) - 1)];
  };
  name = WithSlash(dir);
  for (int i = 0; i < 8; ++i) name += next();
  name += '.';
  for (int i = 0; i < 3; ++i) name += next();
}

uint16_t PlaceNewFile(const ShortString& name, const void* buf, int32_t count) {
  ShortString dir = name;
  while (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir.pop_back();
  tFileObj f;
  ShortString tmp;
  for (int i = 0; i < ShareRetries; ++i) {
    // The temporary file has to lie in the target's own directory, since a rename cannot be relied
    // on to cross file systems.
    MakeTempName(dir.empty() ? ShortString(".") : dir, tmp);
    int fd = -1;
    FsOpenOptions opt;
    opt.access = kFsWrite;
    // CreateNew refuses a name already in use, so another node's temporary file is not
    // overwritten; the loop then draws a new name.
    opt.create = FsCreate::CreateNew;
    int rc = FsOpen(tmp.view(), opt, fd);
    if (rc == kErrFileExists) continue;
    if (rc != 0) return static_cast<uint16_t>(rc);
    size_t put = 0;
    rc = FsWrite(fd, buf, static_cast<size_t>(count), put);
    // The file is closed whether or not the write succeeded, and before the rename. A close error
    // counts only when no earlier one is there to report.
    int closed = FsClose(fd);
    if (rc == 0 && put != static_cast<size_t>(count)) rc = kErrDiskWrite;
    if (rc == 0) rc = closed;
    if (rc == 0) rc = FsRename(tmp.view(), name.view(), false);
    if (rc != 0) FsUnlink(tmp.view());
    // A target that exists by now counts as success, so 0 does not promise that the file holds the
    // bytes given here.
    return rc == 0 || rc == kErrFileExists ? 0 : static_cast<uint16_t>(rc);
  }
  return kErrFileExists;
}

bool MakePath(const ShortString& path) {
  ShortString p = WithSlash(path);
  FsFileInfo info;
  if (FsStat(p.view(), info) == 0 && info.isDir) return true;
  // Each separator ends a prefix to make: "C:\a\b" becomes "C:\a\b\", the one after the drive
  // colon is skipped, and "C:\a" and then "C:\a\b" follow. Starting at 1 keeps a leading separator
  // from giving an empty prefix.
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] != '\\' && p[i] != '/') continue;
    if (p[i - 1] == ':') continue;
    ShortString prefix = p.substr(0, i);
    if (FsStat(prefix.view(), info) != 0) FsMkdir(prefix.view());
  }
  // FsMkdir results are not checked; this last look decides, so a directory that another node made
  // meanwhile is fine.
  return FsStat(p.view(), info) == 0 && info.isDir;
}

// ---- Strings and date texts ----

uint8_t LowerChar(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

void AddSlash(ShortString& s) {
  // An empty text stays empty, because a lone backslash would turn "no directory" into the root.
  if (!s.empty() && s.back() != '\\') s += '\\';
}

ShortString WithSlash(const ShortString& s) {
  ShortString r = s;
  // A host path already ending in "/" is a directory prefix as it stands.
  if (!r.empty() && r.back() != '/') AddSlash(r);
  return r;
}

int32_t TextToLong(const ShortString& s) {
  ShortString t = TrimBlanks(s);
  if (t.empty()) return 0;
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size()) return 0;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return 0;
    v = v * 10 + (t[i] - '0');
    // Checking after each digit keeps the 64-bit value from overflowing. The limit applies to the
    // digits without their sign, so "-2147483648" gives 0, as does text that is no number.
    if (v > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(t[0] == '-' ? -v : v);
}

ShortString LongToText(int32_t n) { return NumToStr(n); }

ShortString PadLeftWith(const ShortString& s, uint8_t ch, int len) {
  if (len < 0) len = 0;
  // Text that is too long loses its end: "12345" at length 3 gives "123", while "7" padded with
  // '0' gives "007".
  if (static_cast<int>(s.size()) >= len) return s.substr(0, static_cast<size_t>(len));
  ShortString r(static_cast<size_t>(len) - s.size(), ch);
  r += s;
  return r;
}

ShortString UpperStr(const ShortString& s) { return UpCaseStr(s); }

ShortString StripLeadChar(const ShortString& s, uint8_t ch) {
  size_t i = 0;
  while (i < s.size() && s[i] == ch) ++i;
  return s.substr(i);
}

ShortString StripTrailChar(const ShortString& s, uint8_t ch) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ch) --n;
  return s.substr(0, n);
}

ShortString StripBothChar(const ShortString& s, uint8_t ch) { return StripTrailChar(StripLeadChar(s, ch), ch); }

uint8_t LastPosOf(uint8_t ch, const ShortString& s) {
  // Positions count from 1 and 0 means not found: the last backslash of "a\b\c" is at 4.
  for (size_t i = s.size(); i > 0; --i)
    if (s[i - 1] == ch) return static_cast<uint8_t>(i);
  return 0;
}

ShortString MonthAbbrev(int month) {
  static const char* kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? ShortString(kNames[month - 1]) : ShortString("???");
}

ShortString DosDateToMdy(uint32_t packed) {
  DosDateTime dt;
  UnpackDosDateTime(packed, dt);
  return ZeroPadNum(dt.Month, 2) + "-" + ZeroPadNum(dt.Day, 2) + "-" + ZeroPadNum(dt.Year % 100, 2);
}

ShortString DosDateToHms(uint32_t packed) {
  DosDateTime dt;
  UnpackDosDateTime(packed, dt);
  return ZeroPadNum(dt.Hour, 2) + ":" + ZeroPadNum(dt.Min, 2) + ":" + ZeroPadNum(dt.Sec, 2);
}

ShortString FormatDateMask(const DateTimeRec& dt, const ShortString& mask) {
  ShortString result = mask;
  // Tokens are looked up in this copy, which is not written to, so letters put into the result,
  // such as those of a month name, cannot be taken for tokens.
  ShortString upper = UpCaseStr(mask);
  ShortString year = ZeroPadNum(dt.Year, 4);
  // The "YY" entry serves both forms: it is found at the start of "YYYY" and then writes four
  // digits, otherwise the last two.
  if (upper.Pos("YYYY") == 0) year = year.substr(year.size() - 2);
  const struct {
    const char* token;
    ShortString part;
  } parts[] = {
      {"DD", ZeroPadNum(dt.Day, 2)},   {"YY", year},
      {"MM", ZeroPadNum(dt.Month, 2)}, {"HH", PadLeft(NumToStr(dt.Hour), 2)},
      {"SS", ZeroPadNum(dt.Sec, 2)},   {"II", ZeroPadNum(dt.Min, 2)},
      {"NNN", MonthAbbrev(dt.Month)},
  };
  for (const auto& p : parts) {
    int at = upper.Pos(p.token);
    if (at == 0) continue;
    // Only the first place of each token is filled, over the mask's own characters: "DD-NNN-YY"
    // for 5 March 2024 gives "05-Mar-24". The length check keeps a part from running past the
    // mask's end.
    for (size_t i = 0; i < p.part.size() && at - 1 + i < result.size(); ++i) result[at - 1 + i] = p.part[i];
  }
  return result;
}

uint32_t DosNow() { return PackLocalTime(GetClock().Now()); }

// ---- Julian days and local Unix seconds ----

int32_t DateToJulian(const DateTimeRec& dt) {
  // 2440588 is the Julian day number of 1 January 1970, the day from which DaysFromCivil counts.
  return static_cast<int32_t>(DaysFromCivil(dt.Year, dt.Month, dt.Day) + 2440588);
}

void JulianToDate(int32_t jdn, uint16_t& year, uint16_t& month, uint16_t& day) {
  int y = 0, m = 0, d = 0;
  CivilFromDays(static_cast<int64_t>(jdn) - 2440588, y, m, d);
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(d);
}

void UnixToDateRec(uint32_t secs, DateTimeRec& dt) {
  // 90061 seconds are 1 day and 3661 seconds, which gives 2 January 1970, 01:01:01.
  JulianToDate(static_cast<int32_t>(secs / 86400) + 2440588, dt.Year, dt.Month, dt.Day);
  uint32_t rest = secs % 86400;
  dt.Hour = static_cast<uint16_t>(rest / 3600);
  dt.Min = static_cast<uint16_t>(rest / 60 % 60);
  dt.Sec = static_cast<uint16_t>(rest % 60);
}

uint32_t DateRecToUnix(const DateTimeRec& dt) {
  // The arithmetic is unsigned 32-bit, so dates before 1970 or after early 2106 wrap round.
  uint32_t days = static_cast<uint32_t>(DateToJulian(dt) - 2440588);
  return days * 86400u + dt.Hour * 3600u + dt.Min * 60u + dt.Sec;
}

uint32_t DosToUnix(uint32_t packed) {
  DosDateTime d;
  UnpackDosDateTime(packed, d);
  return DateRecToUnix({d.Year, d.Month, d.Day, d.Hour, d.Min, d.Sec});
}

uint32_t LocalUnixNow() {
  // Local clock fields are counted as they stand, so at two hours ahead of UTC the result is 7200
  // above true Unix time. Compare it only with seconds made the same way.
  LocalTime t = GetClock().Now();
  DateTimeRec dt{static_cast<uint16_t>(t.year),  static_cast<uint16_t>(t.month),  static_cast<uint16_t>(t.day),
                 static_cast<uint16_t>(t.hour),  static_cast<uint16_t>(t.minute), static_cast<uint16_t>(t.second)};
  return DateRecToUnix(dt);
}

// ---- Network addresses ----

ShortString AddrToText(const NetAddress& a) {
  ShortString s = NumToStr(a.Zone) + ":" + NumToStr(a.Net) + "/" + NumToStr(a.Node);
  if (a.Point != 0) s += "." + NumToStr(a.Point).str();
  return s;
}

namespace {
// A decimal word; false (with what the digits gave) when the text is no number.
bool WordOf(const ShortString& text, uint16_t& v) {
  ShortString t = TrimBlanks(text);
  uint32_t n = 0;
  bool ok = !t.empty();
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') {
      ok = false;
      break;
    }
    // The mask prevents overflow on long input and keeps the low 16 bits right, which are all that
    // v receives: "70000" gives 4464 and true.
    n = (n * 10 + (t[i] - '0')) & 0xFFFFFFu;
  }
  v = static_cast<uint16_t>(n);
  return ok;
}
}  // namespace

bool TextToAddr(const ShortString& s, const NetAddress& def, NetAddress& a) {
  // Parts that are left out come from def, except the point, which becomes 0. With def 2:280/100,
  // "5" gives 2:280/5, "281/7.3" gives 2:281/7.3 and ".3" gives 2:280/100.3. Anything from "@" on
  // is dropped.
  ShortString t = TrimBlanks(UpCaseStr(s));
  int at = t.Pos('@');
  if (at > 0) t = t.Copy(1, at - 1);
  bool ok = true;
  a = def;
  int p = t.Pos(':');
  if (p > 0) {
    // WordOf stands before ok so that it runs, and fills its field, even after an earlier part has
    // failed.
    ok = WordOf(t.Copy(1, p - 1), a.Zone) && ok;
    t.Delete(1, p);
  }
  p = t.Pos('/');
  if (p > 0) {
    ok = WordOf(t.Copy(1, p - 1), a.Net) && ok;
    t.Delete(1, p);
  }
  p = t.Pos('.');
  a.Point = 0;
  if (p > 0) {
    // A bad point is read as 0 and does not make the address invalid.
    if (!WordOf(t.Copy(p + 1, 255), a.Point)) a.Point = 0;
    t = t.Copy(1, p - 1);
  }
  t = TrimBlanks(t);
  if (t.empty()) a.Node = def.Node;
  else ok = WordOf(t, a.Node) && ok;
  return ok;
}

}  // namespace korvix
