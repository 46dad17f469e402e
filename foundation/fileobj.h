// The file object and its retrying wrapper: every data file of the system is
// shared by all nodes, opened for one operation and closed again, with
// positions and counts in records and the last error kept in the object.
//
// On Linux there are no share modes: the sharing bits of a mode byte are kept
// (callers still pass 64, 65, 66 ...) but every open acts as deny-none.
// Exclusivity, where it is needed, comes from O_EXCL names, write-then-rename
// and the byte-range locks below.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"
#include "platform/fs.h"

namespace korvix {

// ---- Mode bytes ----
// Bits 0-1: access (0 read, 1 write, 2 read and write); bits 4-7: sharing.
constexpr uint8_t fmReadOnly = 0x00;
constexpr uint8_t fmWriteOnly = 0x01;
constexpr uint8_t fmReadWrite = 0x02;
constexpr uint8_t fmShareCompat = 0x00;
constexpr uint8_t fmShareExclusive = 0x10;
constexpr uint8_t fmShareDenyWrite = 0x20;
constexpr uint8_t fmShareDenyRead = 0x30;
constexpr uint8_t fmShareDenyNone = 0x40;
// Bit 3, this system's own: every write goes to the end of the file in one
// write() (O_APPEND), for files that several nodes append to at once.
constexpr uint8_t fmAppend = 0x08;
// Bit 2, this system's own: the file is kept readable by its owner only
// (mode 0600), for files that carry a caller's details or checks.
constexpr uint8_t fmOwnerOnly = 0x04;

constexpr uint8_t kModeReadDenyNone = 64;
constexpr uint8_t kModeWriteDenyNone = 65;
constexpr uint8_t kModeReadWriteDenyNone = 66;
constexpr uint8_t kModeReadDenyWrite = 32;
constexpr uint8_t kModeWriteDenyWrite = 33;

// ---- Error numbers kept in Error (besides the Windows numbers of fs.h) ----
constexpr uint16_t kErrDiskRead = 100;   // a read that returned no record
constexpr uint16_t kErrDiskWrite = 101;  // a write that put out fewer records

// Tries of each wrapped step are FileOpenRetries + 1.
extern uint8_t FileOpenRetries;  // 6

class tFileObj {
 public:
  tFileObj() { Init(); }
  ~tFileObj() { Done(); }
  tFileObj(const tFileObj&) = delete;
  tFileObj& operator=(const tFileObj&) = delete;

  int Handle = -1;       // the descriptor; -1 while closed (0 is a valid one)
  int HandleCopy = -1;   // -1 while closed
  uint8_t FileMode = kModeReadWriteDenyNone;
  ShortString FileName;
  int32_t RecSize = 1;
  bool IsOpen = false;
  uint16_t Error = 0;    // the last failure; set only when a call fails
  int32_t Reserved = -1;

  void Init();
  void Done();
  void Assign(const ShortString& name);
  // Creates or truncates (a fresh file of records); false when FileName is
  // empty or the file cannot be made.
  bool Create(int32_t recSize);
  // Opens an existing file.
  bool Open(int32_t recSize);
  // Opens, creating the file when it is missing: one open, never
  // truncating, so a file another node has just made keeps its contents.
  bool OpenOrCreate(int32_t recSize);
  // True when the last Create/OpenOrCreate made the file.
  bool WasCreated() const { return created_; }

  // Whole records read or written.
  int32_t BlkRead(void* buf, int32_t count);
  int32_t BlkWrite(const void* buf, int32_t count);
  void Seek(int32_t recNo);
  int32_t FilePos();
  int32_t FileSize();
  // FilePos >= FileSize (named Eof: EOF is the C library's macro).
  bool Eof();
  bool Erase();
  // Writes S and CR LF in one write at the end of the file.  A text too long
  // for one short string with its line end is cut; the line end stays.
  void WriteLn(const ShortString& s);
  void WriteStr(const ShortString& s);
  // Reads a line of at most maxLen bytes at the current position; CR LF, LF
  // and CR endings all give the bare line.
  void ReadLn(ShortString& s, int maxLen = 255);
  bool Close();
  uint16_t IOResult();
  void SetError(uint16_t code) { Error = code; }
  void Flush();
  // Packed DOS date-time of the file.
  void SetFileDate(uint32_t packed);
  uint32_t GetFileDate();
  // Moves the file to NewName, never onto an existing file (across file
  // systems: copy, check, remove).  FileName := NewName whatever the outcome.
  bool Rename(const ShortString& newName);

 private:
  bool OpenWith(int32_t recSize, FsCreate how);
  void Fail(int winError) { Error = static_cast<uint16_t>(winError); }
  // False, with the invalid-handle error, when the file is not open.
  bool CheckOpen() {
    if (!IsOpen) Fail(kErrInvalidHandle);
    return IsOpen;
  }
  bool created_ = false;
};

// ---- The retrying wrapper ----
// Each step is tried FileOpenRetries + 1 times while another node holds the
// file (a sharing or lock error, 32 or 33), waiting 10-50 ms between tries
// through the clock seam so that node gets the time to finish.  Any other
// failure (a missing file or directory, a refused permission, the end of
// the file) is answered after the first try.  F is a pointer the wrapper
// allocates and CloseFileObj frees.

// Opens Name; with CreateIfMissing a missing file is created (empty).  With
// FatalOnError a remaining failure ends the program through FatalFileError.
// Returns 0 or the error; an empty name gives 2 and no object.
uint16_t OpenFileObj(tFileObj*& F, const ShortString& name, uint16_t recSize, uint8_t mode, bool createIfMissing,
                     bool fatalOnError);
// Reads Count records; a read that gives no record is error 100.
uint16_t ReadFileObj(tFileObj* F, void* buf, uint16_t count);
// Writes Count records; a failure is logged '!' and returned.  A retried
// write starts again where the first try started, so nothing is doubled.
uint16_t WriteFileObj(tFileObj* F, const void* buf, uint16_t count);
void SeekFileObj(tFileObj* F, int32_t recNo);
// Closes (once: a failed close is never retried; it ends the program through
// FatalFileError) and frees F; F becomes nullptr.
void CloseFileObj(tFileObj*& F);

// The fatal file-error path: three '!' log lines, the lines on the local
// screen, the fatal-error window, SessionEnded and the end of the
// application (see foundation/fatal_window.h for the hooks it calls).
void FatalFileError(const ShortString& msg, const ShortString& fileName, uint16_t code);

// Set once a fatal file error happened: the end-of-call bookkeeping must not
// write records back, since what it holds may be zero-filled.
extern bool FatalFileErrorSeen;

// ---- Byte-range locks ----
// Locks Length bytes at byte Offset of an open file (exclusive, not
// waiting): 0, or 33 when another process holds any of them.  Open-file-
// description locks: they go with the descriptor's close, not with any
// other descriptor of the file.
uint16_t LockBytes(int handle, uint32_t offset, uint32_t length);
uint16_t UnlockBytes(int handle, uint32_t offset, uint32_t length);
// The same, waiting until the bytes are free.
uint16_t LockBytesWait(int handle, uint32_t offset, uint32_t length);

}  // namespace korvix
