// What the port layer and the transfer protocols share: the one status word
// AsyncStatus with the text of every status code, the block checks, date
// and time arithmetic on day numbers, and small path, string and memory
// helpers.
//
// A status may carry 10000 on top of its base code (12923: a time-out
// reported by a port operation; 19914: an unexpected character during a
// protocol); its text is that of the code modulo 10000.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

// The status word of the port layer and the protocols; 0 = no error.
extern uint16_t AsyncStatus;

// Status codes the port layer and the port object report.
namespace status {
constexpr uint16_t kOk = 0;
constexpr uint16_t kNoMemory = 8;
constexpr uint16_t kNoSlots = 2900;
constexpr uint16_t kBlockShort = 2920;
constexpr uint16_t kBufferFull = 2921;
constexpr uint16_t kNoCharacter = 2922;
constexpr uint16_t kTimeout = 2923;
constexpr uint16_t kStringShort = 2924;
constexpr uint16_t kStringTooLong = 2925;
constexpr uint16_t kUserAbort = 2926;
constexpr uint16_t kCannotOpenPort = 2950;
constexpr uint16_t kProgramming = 8904;
constexpr uint16_t kNoDeviceLayer = 8905;
constexpr uint16_t kBufferedOnly = 8910;
constexpr uint16_t kNotSupported = 8911;
constexpr uint16_t kPortOffset = 10000;  // added when a port operation reports
}  // namespace status

// The text of code mod 10000; any other value gives "Unknown error code "
// and the code.
void StatusCodeText(uint16_t code, ShortString& s);
ShortString StatusCodeText(uint16_t code);

// ---- Block checks ----
// Reflected CRC-32 (polynomial $EDB88320), one byte.
uint32_t UpdateCrc32Byte(uint8_t b, uint32_t crc);
// CRC-16 (polynomial $1021, as Xmodem uses it): the byte enters at the low
// end; a block's CRC is finished by feeding two zero bytes.
uint16_t UpdateCrc16Byte(uint8_t b, uint16_t crc);
inline uint16_t UpdateChecksumByte(uint8_t b, uint16_t sum) { return static_cast<uint16_t>(sum + b); }
inline bool AnyBitSet(uint16_t flags, uint16_t mask) { return (flags & mask) != 0; }

// ---- Day numbers: days since 1 January 1900 (0); $FFFF marks none ----
constexpr uint16_t kBadDate = 0xFFFF;

struct DateTimeRec {
  uint16_t Date = 0;  // day number
  int32_t Time = 0;   // seconds since midnight, 0..86399
};

// Years below 100 get 1900 added; valid for 1900 to 2078, else $FFFF.
uint16_t DayNumberFromDate(int day, int month, int year);
// $FFFF gives 0, 0, 0.
void DateFromDayNumber(uint16_t dayNumber, int& day, int& month, int& year);
// The absolute difference in whole days and remaining seconds.
void DiffDateTimes(const DateTimeRec& dt1, const DateTimeRec& dt2, uint16_t& days, int32_t& secs);
// Hours, minutes and seconds of a seconds count; -1 gives zeros.
void SplitSeconds(int32_t total, uint8_t& hours, uint8_t& mins, uint8_t& secs);
int32_t SecondsOfDay(uint8_t hours, uint8_t mins, uint8_t secs);
// dt2 := dt1 moved by days and secs (either may be negative).
void AddToDateTime(const DateTimeRec& dt1, DateTimeRec& dt2, int32_t days, int32_t secs);

// ---- Strings and paths (DOS form) ----
void UpcaseCopy(const ShortString& s, ShortString& r);
// "\" appended unless the path is empty or ends in "\" or ":".
void AddPathBackslash(const ShortString& path, ShortString& r);
// The part before the last "\" or ":"; the "\" stays only after a drive
// colon ("C:\" for a file in a drive's root); empty when there is neither.
void ExtractDirPart(const ShortString& path, ShortString& dir);
// The part after the last "\" or ":", at most 64 characters.
void ExtractNamePart(const ShortString& path, ShortString& name);
void NumberText(int32_t n, ShortString& s);

// ---- Memory ----
bool TryGetMem(void*& p, size_t size);
void FreeMemNil(void*& p, size_t size);

}  // namespace korvix
