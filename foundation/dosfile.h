// DOS-style file, path and directory routines: 8.3 habits on top of the file
// object and the path resolver (platform/fs.h), plus giving up the processor
// in busy waits and the console title.
//
// Paths are short strings in their stored DOS form; a directory prefix ends
// in "\".  The resolver turns them into host paths when a file is touched.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/shortstring.h"

namespace korvix {

class tFileObj;

// ---- Attributes ----
constexpr uint8_t faReadOnly = 0x01;
constexpr uint8_t faHidden = 0x02;
constexpr uint8_t faSysFile = 0x04;
constexpr uint8_t faVolumeID = 0x08;
constexpr uint8_t faDirectory = 0x10;
constexpr uint8_t faArchive = 0x20;
constexpr uint8_t faAnyFile = 0x3F;
// The mask of existence tests and file counts.
constexpr uint8_t faExistMask = 0x37;

// ---- Paths and names ----
void SplitPath(const ShortString& path, ShortString& dir, ShortString& name, ShortString& ext);
ShortString ExpandPath(const ShortString& path);
ShortString EnsureBackslash(const ShortString& path);
ShortString StripBackslash(const ShortString& path);
ShortString GetNamePart(const ShortString& path);
ShortString GetDirPart(const ShortString& path);
ShortString GetExtension(const ShortString& path);
ShortString StripExtension(const ShortString& path);
ShortString MakeRdxName(const ShortString& path);
bool IsFtpUrl(const ShortString& s);
void GetEnv(const ShortString& name, ShortString& value);
void GetSystemDir(ShortString& dir);
void GetCurDir(ShortString& s);
// The host path a DOS-form name resolves to, made absolute: what a message
// for the sysop shows beside the name.
ShortString HostPathOf(const ShortString& name);
// " (<host path>)" for a message that names a file, or '' when the name is
// that host path already.
ShortString HostPathNote(const ShortString& name);
// The label of a drive: KORVIX_LABEL_<letter> when set, else ''.
void GetVolumeLabel(const ShortString& drive, ShortString& label);
// Free bytes on drive A..Z (its KORVIX_DRIVE_ directory, else the system
// directory), or in the current directory for any other character.
int64_t GetDiskFree(uint8_t drive);
// Free bytes on the file system of a directory.
int64_t GetDiskFreeOf(const ShortString& dir);

// ---- Names from outside ----
// Whether a name from a caller, a peer or someone else's file may be joined
// to a directory: not empty, no "/", "\", ":", "..", control bytes or leading
// "-".
bool IsSafeOutsideName(const ShortString& name);
// Joins such a name to Dir when it passes the check and the resolved path
// lies inside the resolved directory (symbolic links followed); false
// otherwise (Path is then empty).
bool JoinOutsideName(const ShortString& dir, const ShortString& name, ShortString& path);

// ---- Directory search ----
struct SearchState;

struct SearchRec {
  uint8_t Attr = 0;
  uint32_t Time = 0;  // packed DOS date-time
  int64_t Size = 0;
  ShortString Name;
  std::shared_ptr<SearchState> state;  // the search under way
};

// The result code of the last search: 0 found, 2/3 for a missing file or
// directory, 18 when no more files match.
extern int DosError;

// Finds the first entry that matches the mask of Path ("C:\DIR\*.TXT") and
// the attributes: normal files always, hidden, system and directory entries
// only when their bit is in Attr.
void DosFindFirst(const ShortString& path, uint8_t attr, SearchRec& s);
void DosFindNext(SearchRec& s);
// Ends a search early (the search state is freed by the next DosFindFirst or
// the SearchRec's end anyway).
void DosFindClose(SearchRec& s);

bool FileExist(const ShortString& name);
int32_t CountFiles(const ShortString& dir);
int32_t CountFileRecords(const ShortString& name, int32_t recSize);
bool MatchWildcard(const ShortString& mask, const ShortString& name);

// ---- Dates ----
uint32_t GetPackedFileDate(const ShortString& name);
void FileDateStr(const ShortString& name, ShortString& s);
void TouchFile(const ShortString& name);

// ---- Copying, moving, erasing ----
// Copies in 1024-byte blocks; false when either file cannot be opened or the
// copy cannot be completed (the partial destination is removed then).
bool FileCopyKeepDate(const ShortString& source, const ShortString& dest, bool keepDate);
// Renames, or across file systems copies (only when NewName does not exist)
// and erases the source after a complete copy.  F is closed and assigned
// NewName, or the old name when the move failed.
bool MoveFileObj(tFileObj& f, const ShortString& newName);
// MoveFileObj on a temporary object; returns the outcome.
bool MoveFileByName(const ShortString& oldName, const ShortString& newName);
bool EraseFile(const ShortString& name);
void EraseDirFiles(const ShortString& mask, bool removeDir);

// ---- Process helpers ----
// Gives up the processor for 10 ms (the plain busy-wait form: a caller that
// waits for a channel should wait on it instead).
void Win32TimeSlice();
void ReleaseTimeSlice();
// The console title: kept in memory and shown through ConsoleTitleHook,
// which the console back-end installs.
void SetConsoleTitleText(const ShortString& title);
void RestoreConsoleTitle();
ShortString CurrentConsoleTitle();
extern void (*ConsoleTitleHook)(const ShortString& title);

}  // namespace korvix
