/*
 * Holds the status word shared by the port layer and the protocols, and turns its codes into text
 * through one table. The rest are independent helpers that keep no state of their own and leave
 * AsyncStatus alone: running CRCs, date and time sums, path and string handling, and raw memory
 * blocks. Dates travel as 16-bit day numbers; they are converted by the civil-day functions,
 * shifted so that 1 January 1900 becomes 0.
 */
#include "comms/port_status.h"

#include <cstdlib>
#include <string>

#include "foundation/code_texts.h"
#include "foundation/crc.h"
#include "foundation/dates.h"
#include "platform/clock.h"

namespace korvix {

// Room for one code at a time: a later report overwrites an earlier one, so a caller has to read
// it before starting the next operation.
uint16_t AsyncStatus = 0;

namespace {

// Looked up with the code modulo 10000, so an entry of 10000 or more would not be found. A code
// without an entry gets the fallback text of StatusCodeText.
constexpr CodeText kStatusTexts[] = {
    // DOS and run-time I/O errors
    {0, "Ok"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {8, "Insufficient memory"},
    {15, "Invalid drive"},
    {18, "No more files"},
    {100, "Attempt to read beyond end of file"},
    {101, "Disk is full"},
    {102, "File not Assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid format for packed window"},
    {150, "Disk is write-protected"},
    {151, "Unknown disk unit"},
    {152, "Drive is not ready"},
    {153, "Unknown command"},
    {154, "Data error"},
    {155, "Bad request structure length"},
    {156, "Seek error"},
    {157, "Unknown media type"},
    {158, "Disk sector not found"},
    {159, "Printer is out of paper"},
    {160, "Device write error"},
    {161, "Device read error"},
    {162, "General failure"},
    // Port
    {2900, "Cannot open port, no slots available"},
    {2901, "UART receiver overrun"},
    {2902, "UART receiver parity error"},
    {2903, "UART receiver framing error"},
    {2910, "Int14 transmit failed"},
    {2911, "Int14 receive failed"},
    {2920, "Block shorter than requested"},
    {2921, "No room for new char in buffer"},
    {2922, "No characters to get"},
    {2923, "Timed out waiting for data"},
    {2924, "String shorter than requested"},
    {2925, "String longer than 255"},
    {2926, "User aborted while waiting"},
    {2930, "No room in table to add new entry"},
    {2931, "Modem - no command registered"},
    {2940, "Failed to open or write to the event file"},
    {2941, "Failed to open or write to the trace file"},
    {2950, "Unable to open communications port"},
    // Device layer
    {8900, "Out-of-range port number"},
    {8901, "General out-of-range error"},
    {8902, "Port not open"},
    {8903, "Bad baud rate for this device"},
    {8904, "General programming error"},
    {8905, "No device layer installed"},
    {8906, "No UART at this address"},
    {8907, "Bad parity option for this device"},
    {8910, "Operation only allowed on buffered ports"},
    {8911, "Function not supported by device-layer"},
    // Database
    {9701, "Key string too long"},
    {9703, "Data string too long"},
    {9704, "No fields defined"},
    {9705, "No index defined"},
    {9706, "Record already exists"},
    {9707, "Record not found"},
    {9708, "Group not found"},
    {9709, "Maximum number of records reached"},
    {9710, "No records in database"},
    {9711, "PrepareIniDatabase not called"},
    // Fax and modem sessions
    {9800, "Call is VOICE"},
    {9801, "Call is DATA"},
    {9802, "Called modem is busy"},
    {9803, "Could not find font file"},
    {9804, "CASMGR TSR not installed"},
    {9805, "Unexpected response in init"},
    {9806, "Failed to train with remote modem"},
    {9807, "Error during session"},
    // Protocols
    {9900, "Xmodem init failed"},
    {9901, "Xmodem init was canceled on request"},
    {9902, "Cancel requested"},
    {9903, "Duplicate block received"},
    {9904, "Wrong block number received"},
    {9905, "Directory not found in protocol transmit"},
    {9906, "No matching files in protocol transmit"},
    {9907, "Long packet received during protocol"},
    {9908, "End of transmitted file"},
    {9909, "Protocol handshake in progress"},
    {9910, "Incoming file was renamed"},
    {9911, "Incoming file already exists"},
    {9912, "Header has bad file size"},
    {9913, "Header has bad date/time"},
    {9914, "Unexpected char during protocol"},
    {9915, "Incorrect CRC or checksum received"},
    {9916, "No search mask specified for transmit"},
    {9917, "No filename specified"},
    {9918, "ASCII receive - Press <ESC> to end"},
    {9919, "Received file rejected"},
    {9920, "Too many errors received during protocol"},
    {9921, "No end of list marker found in file list"},
    {9925, "Zmodem - got CrcE DataSubpacket"},
    {9926, "Zmodem - got CrcW DataSubpacket"},
    {9927, "Zmodem - got CrcQ DataSubpacket"},
    {9928, "Zmodem - got CrcG DataSubpacket"},
    {9929, "Zmodem - got garbage from remote"},
    {9930, "Zmodem - skip file"},
    {9931, "Zmodem - bad file position"},
    {9932, "Zmodem - specified file does not exist"},
    {9933, "Zmodem - not allowed to overwrite file"},
    {9934, "Zmodem - never got proper handshake"},
    {9935, "Zmodem - no files to receive"},
    // Modem responses
    {9940, "Unexpected data in modem result"},
    {9941, "Modem response - CONNECT"},
    {9942, "Modem response - RING"},
    {9943, "Modem response - NO CARRIER"},
    {9944, "Modem response - NO DIALTONE"},
    {9945, "Modem response - BUSY"},
    {9947, "Modem response - NO ANSWER"},
    {9948, "Modem response - RINGING"},
    {9949, "Modem response - VOICE"},
    {9950, "Modem returned error (or other misc errors)"},
    // Archives
    {9960, "Unknown compression method"},
    {9961, "Cannot extract, file is encrypted"},
    {9962, "Bad CRC, file is probably corrupted"},
    {9963, "Unable to create output file"},
    {9964, "Bad archive file format"},
    {9965, "Not an LZH file"},
    {9966, "Not a ZIP file"},
    // Host transfers
    {9985, "Resyncing with host"},
    {9986, "Host busy, waiting"},
    {9987, "Unexpected break in connection"},
    {9988, "Host cancelled transfer"},
    {9989, "Attempting resume"},
    {9990, "Host verifying resume request"},
    {9991, "Resuming partial transfer"},
    {9992, "Host refused resume request"},
    {9993, "Unknown packet type received"},
};

const int64_t kDay1900 = DaysFromCivil(1900, 1, 1);

// The month indexes the table directly, so it must already be known to lie in 1..12;
// DayNumberFromDate tests it before calling.
int DaysInMonth(int month, int year) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsDelim(uint8_t c) { return c == '\\' || c == ':'; }

// Index of the last separator, or -1 when there is none or the path is empty. The callers rely on
// -1: ExtractNamePart adds 1 to it to start at the first character.
int LastDelim(const ShortString& path) {
  for (int i = static_cast<int>(path.size()) - 1; i >= 0; --i)
    if (IsDelim(path[static_cast<size_t>(i)])) return i;
  return -1;
}

}  // namespace

// Just the lookup drops the multiples of 10000: 12923 finds the text of 2923, while the unlisted
// 10001 is shown in full as "Unknown error code 10001".
void StatusCodeText(uint16_t code, ShortString& s) {
  if (const char* text = FindCodeText(kStatusTexts, code % 10000)) {
    s = text;
    return;
  }
  s = "Unknown error code ";
  s += std::to_string(code);
}

ShortString StatusCodeText(uint16_t code) {
  ShortString s;
  StatusCodeText(code, s);
  return s;
}

// The caller carries the running value, passing in the result of the byte before; the bytes must
// come in block order.
uint32_t UpdateCrc32Byte(uint8_t b, uint32_t crc) { return UpdateCrc32(b, crc); }

uint16_t UpdateCrc16Byte(uint8_t b, uint16_t crc) { return UpdateCrc16(b, crc); }

// The range is what makes 16 bits enough: 31 December 2078 is day 65378, so no valid date can
// collide with kBadDate. A two-digit year always lands in the 1900s, 5 meaning 1905 and not 2005.
uint16_t DayNumberFromDate(int day, int month, int year) {
  if (year < 100) year += 1900;
  // The order of the tests matters: the month is checked before DaysInMonth uses it as an index.
  if (year < 1900 || year > 2078 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year))
    return kBadDate;
  // Within 1900-2078 the calendar above is the Gregorian one.
  return static_cast<uint16_t>(DaysFromCivil(year, month, day) - kDay1900);
}

// Accepts more than DayNumberFromDate produces: 65379 to 65534 come out as dates in 2079, which
// that function would refuse on the way back.
void DateFromDayNumber(uint16_t dayNumber, int& day, int& month, int& year) {
  if (dayNumber == kBadDate) {
    day = month = year = 0;
    return;
  }
  CivilFromDays(kDay1900 + dayNumber, year, month, day);
}

void DiffDateTimes(const DateTimeRec& dt1, const DateTimeRec& dt2, uint16_t& days, int32_t& secs) {
  // Both moments become seconds since day 0, in 64 bits because 65535 days are over five billion
  // seconds. Day 10 at 86399 and day 11 at 1 are then 2 seconds apart: 0 days, 2 secs.
  int64_t a = int64_t{dt1.Date} * 86400 + dt1.Time;
  int64_t b = int64_t{dt2.Date} * 86400 + dt2.Time;
  int64_t d = a > b ? a - b : b - a;
  days = static_cast<uint16_t>(d / 86400);
  secs = static_cast<int32_t>(d % 86400);
}

// The hours are not reduced to a day: 3725 gives 1:02:05, and 90000 gives 25 hours.
void SplitSeconds(int32_t total, uint8_t& hours, uint8_t& mins, uint8_t& secs) {
  if (total < 0) {
    hours = mins = secs = 0;
    return;
  }
  hours = static_cast<uint8_t>(total / 3600);
  mins = static_cast<uint8_t>(total % 3600 / 60);
  secs = static_cast<uint8_t>(total % 60);
}

// The outer remainder catches minutes and seconds that run past midnight: 23:59:60 gives 0, as
// does 24:00:00.
int32_t SecondsOfDay(uint8_t hours, uint8_t mins, uint8_t secs) {
  return (int32_t{hours} % 24 * 3600 + int32_t{mins} * 60 + secs) % 86400;
}

void AddToDateTime(const DateTimeRec& dt1, DateTimeRec& dt2, int32_t days, int32_t secs) {
  int64_t t = int64_t{dt1.Time} + secs;
  // Days to carry, rounded down also below zero, where plain division would round towards zero.
  // For t = -1 the carry is -1 and the time 86399; for t = -86400 it is -1 and the time 0. So the
  // time always ends in 0..86399.
  int64_t carry = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  dt2.Time = static_cast<int32_t>(t - carry * 86400);
  // dt1.Date is read after dt2.Time has been written, but dt1.Time is no longer needed by then, so
  // dt1 and dt2 may be the same record.
  dt2.Date = static_cast<uint16_t>(int64_t{dt1.Date} + days + carry);
}

// Changes a to z and leaves other bytes, accented letters included, as they are. The result is
// built in a copy, so s and r may be the same string.
void UpcaseCopy(const ShortString& s, ShortString& r) {
  ShortString out = s;
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<uint8_t>(out[i] - 32);
  r = out;
}

void AddPathBackslash(const ShortString& path, ShortString& r) {
  ShortString out = path;
  if (!out.empty() && !IsDelim(out.back())) out.push_back('\\');
  r = out;
}

void ExtractDirPart(const ShortString& path, ShortString& dir) {
  int i = LastDelim(path);
  if (i < 0) {
    dir.clear();
    return;
  }
  // In DOS "C:" means the current directory of the drive and "C:\" its root, so the root's
  // backslash has to stay. "C:\A.TXT" gives "C:\", while "C:\DIR\A.TXT" gives "C:\DIR".
  bool keep = path[static_cast<size_t>(i)] == '\\' && i > 0 && path[static_cast<size_t>(i - 1)] == ':';
  dir = path.substr(0, static_cast<size_t>(keep ? i + 1 : i));
}

void ExtractNamePart(const ShortString& path, ShortString& name) {
  int i = LastDelim(path);
  // Without a separator i is -1 and the copy starts at 0, so the whole path counts as the name.
  name = path.substr(static_cast<size_t>(i + 1), 64);
}

void NumberText(int32_t n, ShortString& s) { s = std::to_string(n); }

bool TryGetMem(void*& p, size_t size) {
  // malloc may return null for a size of 0, which would look like a failure; asking for one byte
  // keeps null for real shortage.
  p = std::malloc(size ? size : 1);
  return p != nullptr;
}

// The pointer must come from TryGetMem or malloc. It is cleared after the release, so a second
// call with the same variable does nothing; the size is ignored.
void FreeMemNil(void*& p, size_t) {
  if (p) std::free(p);
  p = nullptr;
}

}  // namespace korvix
