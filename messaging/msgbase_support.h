// The helpers the message bases share: shared-access file input and output
// with retries, the date texts, Julian days and local Unix seconds, network
// address texts and the current time as a packed DOS date-time.  They work
// on the file object and on short strings, and need nothing above the
// foundation.
#pragma once

#include <cstdint>

#include "foundation/fileobj.h"
#include "foundation/region_lock.h"
#include "foundation/shortstring.h"

namespace korvix {

// Attempts of every retrying routine below.
constexpr int ShareRetries = kShareRetries;

struct DateTimeRec {
  uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
};

// Zone, net, node, point (the layout of an akas.bbs record).
struct NetAddress {
  uint16_t Zone = 0, Net = 0, Node = 0, Point = 0;
  bool IsZero() const { return Zone == 0 && Net == 0 && Node == 0 && Point == 0; }
  bool operator==(const NetAddress&) const = default;
};

// The kind of a new message.
enum class MailType : uint8_t { Local = 0, Echomail = 1, Netmail = 2 };

// ---- Shared-access files (results: Windows error numbers, 0 = success) ----
// A conflict with another open of the file is waited out (10-50 ms apart, at
// most ShareRetries tries); a missing file or a refused permission is not.
bool ShareAssign(tFileObj& f, const ShortString& name);
bool ShareOpen(tFileObj& f, int32_t recSize);
bool ShareBlockRead(tFileObj& f, void* buf, int32_t count, int32_t& done);
bool ShareBlockWrite(tFileObj& f, const void* buf, int32_t count);
void ShareClose(tFileObj& f);
uint16_t ShareError(tFileObj* f);
// Size in bytes, -1 when not found.
int32_t SizeOfFile(const ShortString& name);
bool FileExistsAnyAttr(const ShortString& name);
// 8888 when the file does not exist, else the first error.  The buffer is
// left as it was when nothing could be read.
uint16_t LoadFile(const ShortString& name, void* buf, int32_t count);
uint16_t LoadFileAt(const ShortString& name, void* buf, int32_t count, int32_t pos);
// Creates the file when missing; an existing file is not truncated.
uint16_t SaveFile(const ShortString& name, const void* buf, int32_t count);
uint16_t SaveFileAt(const ShortString& name, const void* buf, int32_t count, int32_t pos);
// Appends zero bytes until the file is Len bytes long (never shortens it).
uint16_t ExtendFile(const ShortString& name, int32_t len);
// Dir + "\" + eight random characters + "." + three; nothing is created.
void MakeTempName(const ShortString& dir, ShortString& name);
// Puts a new file Name with the bytes given in place whole or not at all:
// written under a fresh name beside it, then renamed unless Name exists by
// then (another node made it; that counts as done).  0 or the error.
uint16_t PlaceNewFile(const ShortString& name, const void* buf, int32_t count);
// Makes every missing directory of Path ("\" or "/" separated); true when
// the directory exists afterwards.
bool MakePath(const ShortString& path);

// ---- Strings and date texts ----
uint8_t LowerChar(uint8_t c);
void AddSlash(ShortString& s);
ShortString WithSlash(const ShortString& s);
int32_t TextToLong(const ShortString& s);
ShortString LongToText(int32_t n);
ShortString PadLeftWith(const ShortString& s, uint8_t ch, int len);
ShortString UpperStr(const ShortString& s);
ShortString StripLeadChar(const ShortString& s, uint8_t ch);
ShortString StripTrailChar(const ShortString& s, uint8_t ch);
ShortString StripBothChar(const ShortString& s, uint8_t ch);
uint8_t LastPosOf(uint8_t ch, const ShortString& s);
ShortString MonthAbbrev(int month);
ShortString DosDateToMdy(uint32_t packed);
ShortString DosDateToHms(uint32_t packed);
// Tokens DD, YY/YYYY, MM, HH (blank-padded), SS, II (minutes), NNN (month
// abbreviation), found without regard to case; other text is kept.
ShortString FormatDateMask(const DateTimeRec& dt, const ShortString& mask);
uint32_t DosNow();

// ---- Julian days and local Unix seconds (no time zone enters) ----
int32_t DateToJulian(const DateTimeRec& dt);
void JulianToDate(int32_t jdn, uint16_t& year, uint16_t& month, uint16_t& day);
void UnixToDateRec(uint32_t secs, DateTimeRec& dt);
uint32_t DateRecToUnix(const DateTimeRec& dt);
uint32_t DosToUnix(uint32_t packed);
// The current local time as such seconds.
uint32_t LocalUnixNow();

// ---- Network addresses ----
ShortString AddrToText(const NetAddress& a);
bool TextToAddr(const ShortString& s, const NetAddress& def, NetAddress& a);

}  // namespace korvix
