// Files, directories and byte-range locks on Linux for a system whose paths
// and error numbers keep their DOS and Windows form.
//
// Every path given here is a stored DOS-form path ("C:\BBS\MSGBASE\",
// "TXT\fdb3.txt") or a host path; one resolver turns it into the host path at
// the moment the file is opened, created, listed or removed:
//   - "\" becomes "/";
//   - a drive "X:" maps to the directory in KORVIX_DRIVE_X; without one the
//     drive is dropped and the rest is taken relative to the system directory
//     (KORVIX, else RA, else the current directory);
//   - each component is looked up without regard to case (ASCII and the CP437
//     letter pairs): the exact name first, else the matching directory entry,
//     so a file made as "USERSIDX.BBS" is found as "usersidx.bbs" and a new
//     file reuses an existing case-variant instead of making a twin;
//   - trailing dots and blanks of a component are dropped, as Windows does;
//   - a last component "NUL" (with or without extension) is /dev/null.
//
// Results are the Windows error numbers that the error texts and logs show
// (0 = success); errno never leaves this layer.  Descriptors are opened with
// O_CLOEXEC, so outside programs get only what is passed to them on purpose.
// There are no share modes: every open acts as deny-none.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace korvix {

// ---- Windows error numbers ----
constexpr int kErrInvalidFunction = 1;
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrTooManyOpenFiles = 4;
constexpr int kErrAccessDenied = 5;
constexpr int kErrInvalidHandle = 6;
constexpr int kErrNotEnoughMemory = 8;
constexpr int kErrNotSameDevice = 17;
constexpr int kErrNoMoreFiles = 18;
constexpr int kErrGenFailure = 31;
constexpr int kErrSharingViolation = 32;
constexpr int kErrLockViolation = 33;
constexpr int kErrFileExists = 80;
constexpr int kErrInvalidParameter = 87;
constexpr int kErrDiskFull = 112;
constexpr int kErrInvalidName = 123;
constexpr int kErrDirNotEmpty = 145;

// The Windows number for an errno value.
int WinErrorFromErrno(int err);

// ---- Path resolution ----
// Case-insensitive comparison of one byte as the resolver does it (ASCII and
// the CP437 letter pairs).
uint8_t FoldPathChar(uint8_t ch);

// Turns a DOS or host path into the host path.  Returns 0, kErrPathNotFound
// when a directory on the way does not exist (or is no directory), or
// kErrInvalidName for an empty path or an embedded NUL byte.  The last
// component need not exist: it then keeps the spelling given.
int ResolveDosPath(std::string_view path, std::string& host);
// Runs op (0 or an error number) on the host path of a DOS path, for
// operations that make nothing (opening an existing file, a stat, a
// removal).  The name as given is tried first, with no look beforehand;
// only when op finds nothing there (kErrFileNotFound, kErrPathNotFound)
// does the case-blind search run, and op runs again on what it found.
// Returns 0, the resolver's error or op's.
int OnExistingPath(std::string_view path, const std::function<int(const std::string& host)>& op);

// ---- Opening and I/O ----
enum class FsCreate {
  OpenExisting,  // the file must exist
  CreateAlways,  // created, or truncated when it exists
  OpenAlways,    // opened, created when missing (one open, never truncates)
  CreateNew,     // created; kErrFileExists when it exists (O_EXCL)
};

enum FsAccess { kFsRead = 0, kFsWrite = 1, kFsReadWrite = 2 };

struct FsOpenOptions {
  FsAccess access = kFsReadWrite;
  FsCreate create = FsCreate::OpenExisting;
  bool append = false;  // every write goes to the end (O_APPEND)
  // Readable and writable by the owner only (mode 0600): a new file is made
  // so, an existing one opened for writing is set so.  For files that carry
  // what other users of the machine must not read.
  bool ownerOnly = false;
};

// Opens; fd is -1 on failure.  created (when given) tells whether this call
// made the file.
int FsOpen(std::string_view path, const FsOpenOptions& opt, int& fd, bool* created = nullptr);
// Opens a host path as it stands (no resolution).
int FsOpenHost(const std::string& host, const FsOpenOptions& opt, int& fd, bool* created = nullptr);
// Closes once; a failed close is never retried (the descriptor is gone).
int FsClose(int fd);
// Reads until n bytes or the end of the file; got is what arrived.
int FsRead(int fd, void* buf, size_t n, size_t& got);
// The same at a byte offset, leaving the file position alone: one call
// where a seek and a read would be two.
int FsReadAt(int fd, int64_t offset, void* buf, size_t n, size_t& got);
// Writes all n bytes (continuing after short writes); put is what went out.
int FsWrite(int fd, const void* buf, size_t n, size_t& put);
// whence: 0 from the start, 1 from the current position, 2 from the end.
int FsSeek(int fd, int64_t offset, int whence, int64_t& pos);
int FsSize(int fd, int64_t& size);
int FsSync(int fd);
int FsTruncate(int fd, int64_t size);

// Modification time of an open file, as local wall time (whole seconds).
int FsGetModTime(int fd, LocalTime& t);
int FsSetModTime(int fd, const LocalTime& t);
// Gives to the modification time exactly that of another open file.
int FsCopyModTime(int fromFd, int toFd);

// ---- Byte-range locks ----
// Open-file-description locks (F_OFD_SETLK / F_OFD_SETLKW): they belong to
// the open file, not to the process, so closing another descriptor of the
// same file does not drop them.  They are advisory: readers are not blocked.
// Exclusive locks need a descriptor open for writing (else kErrAccessDenied).
// A conflict gives kErrLockViolation (33).
int FsLockRange(int fd, uint64_t offset, uint64_t length, bool wait);
int FsUnlockRange(int fd, uint64_t offset, uint64_t length);

// ---- Names in directories ----
// Renames.  Without replace an existing target is never replaced
// (renameat2 with RENAME_NOREPLACE); with it the target is replaced
// atomically.  Across file systems the result is kErrNotSameDevice.
int FsRename(std::string_view from, std::string_view to, bool replace);
int FsUnlink(std::string_view path);
int FsMkdir(std::string_view path);
int FsRmdir(std::string_view path);
int FsChangeDir(std::string_view path);
// The current directory as a host path ("" when it cannot be had).
std::string FsCurrentDir();

struct FsFileInfo {
  bool isDir = false;
  bool isRegular = false;
  bool ownerWritable = false;
  int64_t size = 0;
  LocalTime mtime;
  int64_t mtimeNs = 0;  // the modification time in nanoseconds since 1970
};

int FsStat(std::string_view path, FsFileInfo& info);
// Whether this process may write an existing file, or create files in an
// existing directory (a read-only file system, missing rights and immutable
// files give kErrAccessDenied; a missing one kErrFileNotFound).
int FsCanWrite(std::string_view path);
// Whether two paths name the same existing file (same device and inode).
bool FsSameFile(std::string_view a, std::string_view b);
// Whether the open descriptor fd is the file that path names now: false once
// the path was renamed over or removed (a rebuilt file put in its place).
bool FsSameFile(int fd, std::string_view path);
// What tells one version of a file from another: the file it is, its size
// and its modification time.
struct FsStamp {
  uint64_t dev = 0, ino = 0;
  int64_t size = -1, mtimeNs = 0;
  bool operator==(const FsStamp&) const = default;
};
// The stamp of an open file, and of what a path names now.
int FsStampOf(int fd, FsStamp& stamp);
int FsStampOf(std::string_view path, FsStamp& stamp);
// The stamp of what a host path (as ResolveDosPath gives it) names now,
// looked up as it stands.
int FsStampOfHost(const std::string& host, FsStamp& stamp);

struct FsDirEntry {
  std::string name;
  FsFileInfo info;
};

// Says which names of a directory a listing is about; an empty filter takes
// them all.
using FsNameFilter = std::function<bool(std::string_view name)>;

// The entries of a directory ("." and ".." left out) whose names pass keep,
// sorted by name.  Names are matched first: only the kept entries are
// looked at further (one stat each, for size, date and kind).
int FsListDir(std::string_view dir, std::vector<FsDirEntry>& entries, const FsNameFilter& keep = {});

struct FsDirName {
  std::string name;
  bool isDir = false;
};

// The names that pass keep, sorted, each with its kind as the directory
// read gives it: no stat at all, except for an entry whose kind the file
// system does not tell (or a symbolic link, which counts as what it names).
int FsListNames(std::string_view dir, std::vector<FsDirName>& names, const FsNameFilter& keep = {});

// Free bytes for an unprivileged writer on the file system of dir.
int FsDiskFree(std::string_view dir, uint64_t& bytes);

// Whether the host path host lies inside the directory dirHost once both are
// made canonical (symbolic links followed; the last component of host need not
// exist).
bool FsPathIsInside(const std::string& dirHost, const std::string& host);

}  // namespace korvix
