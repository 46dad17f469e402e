/*
 * Splits and rebuilds DOS-form path strings, and carries out searches, dates, copies, moves and
 * deletions by handing those strings to the Fs calls or to a tFileObj. A search is done in one go:
 * DosFindFirst has FindAll list and filter the directory into a SearchState, and DosFindNext hands
 * the stored matches out one at a time. FindAll also serves wildcard tests, counts and mass
 * erasure, and tests names through MatchWildcard. DosFindFirst and DosFindNext report through the
 * global DosError, so read it before the next search call. The console title and its one saved
 * copy are shared state as well.
 */
#include "foundation/dosfile.h"

#include <string>
#include <vector>

#include "foundation/dates.h"
#include "foundation/fileobj.h"
#include "foundation/local_dos_time.h"
#include "foundation/strings.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace korvix {

int DosError = 0;
void (*ConsoleTitleHook)(const ShortString& title) = nullptr;

// The matches as they stood at DosFindFirst, with next indexing the one to hand out; later changes
// to the directory do not show. Copies of a SearchRec share this object, so advancing one advances
// the other.
struct SearchState {
  std::vector<SearchRec> found;
  size_t next = 0;
};

namespace {

bool IsSep(uint8_t c) { return c == '\\' || c == '/'; }

// The 1-based position of the last character of s in set, 0 when none.
int LastOf(const ShortString& s, bool slash, bool colon) {
  // A backslash always counts; the flags add "/" and ":". For "C:\DIR\A.TXT" the result is 7, so
  // Copy(1, 7) is the directory with its separator and Copy(8, 255) the name.
  for (int i = static_cast<int>(s.size()); i >= 1; --i) {
    uint8_t c = s[static_cast<size_t>(i - 1)];
    if (c == '\\' || (slash && c == '/') || (colon && c == ':')) return i;
  }
  return 0;
}

// Derives DOS bits from host facts: a leading dot makes an entry hidden, a missing owner write
// permission makes it read-only. faSysFile and faVolumeID are never set here.
uint8_t AttrOf(const FsDirEntry& e) {
  uint8_t a = 0;
  if (e.info.isDir) a |= faDirectory;
  else a |= faArchive;
  if (!e.info.ownerWritable) a |= faReadOnly;
  if (!e.name.empty() && e.name[0] == '.') a |= faHidden;
  return a;
}

bool HasWildcards(const ShortString& s) { return s.Pos('*') != 0 || s.Pos('?') != 0; }

// Every entry of the directory part of Path that matches its mask and the
// attributes.  Returns the search's result code.
int FindAll(const ShortString& path, uint8_t attr, std::vector<SearchRec>& out) {
  out.clear();
  int cut = LastOf(path, true, true);
  ShortString dir = path.Copy(1, cut);
  ShortString mask = path.Copy(cut + 1, 255);
  // A path that ends in a separator has no mask and so finds nothing.
  if (mask.empty()) return kErrNoMoreFiles;
  std::vector<FsDirEntry> entries;
  // The mask is matched before anything else is looked at, so only the
  // matching entries cost a stat.
  auto matches = [&mask](std::string_view n) {
    // Longer names are left out because SearchRec.Name could not hold them whole, and a cut name
    // would stand for another file.
    return n.size() <= ShortString::kCapacity && MatchWildcard(mask, ShortString(n));
  };
  int err = FsListDir(dir.empty() ? std::string_view(".") : dir.view(), entries, matches);
  // What could not be found here is the directory itself, so the code becomes "path not found".
  if (err) return err == kErrFileNotFound ? kErrPathNotFound : err;
  for (const FsDirEntry& e : entries) {
    ShortString name(e.name);
    // Read-only and archive bits never exclude an entry: with attr 0 a read-only file (0x21)
    // passes the test below, while a directory (0x10) is skipped.
    uint8_t a = AttrOf(e);
    // Normal files always; hidden, system and directory entries only when
    // asked for.
    if ((a & (faHidden | faSysFile | faDirectory)) & ~attr) continue;
    SearchRec r;
    r.Attr = a;
    r.Time = PackLocalTime(e.info.mtime);
    r.Size = e.info.size;
    r.Name = name;
    out.push_back(r);
  }
  return out.empty() ? kErrNoMoreFiles : 0;
}

// One part of a name (before or after its last dot) against one part of a
// mask: "?" is one character, or none at the end of the part; "*" any run.
bool MatchPart(const uint8_t* m, size_t mn, const uint8_t* n, size_t nn) {
  size_t mi = 0, ni = 0;
  // The last "*" seen and where its run ends in the name; SIZE_MAX means no star yet.
  size_t starM = SIZE_MAX, starN = 0;
  while (ni < nn) {
    if (mi < mn && (m[mi] == '?' || m[mi] == n[ni])) {
      ++mi;
      ++ni;
    } else if (mi < mn && m[mi] == '*') {
      starM = mi++;
      starN = ni;
    } else if (starM != SIZE_MAX) {
      // On a mismatch the last star takes one more character and matching resumes after it. With
      // "A*C" against "ABCC" the star first takes "B", the "C" then matches too early, and the
      // star grows to "BC" so that the final "C" fits.
      mi = starM + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (mi < mn && (m[mi] == '*' || m[mi] == '?')) ++mi;
  return mi == mn;
}

// The extension comes back without its dot, so hasDot is what tells "NAME." from "NAME".
void SplitAtLastDot(const ShortString& s, ShortString& base, ShortString& ext, bool& hasDot) {
  int dot = 0;
  for (int i = static_cast<int>(s.size()); i >= 1; --i)
    if (s[static_cast<size_t>(i - 1)] == '.') {
      dot = i;
      break;
    }
  hasDot = dot != 0;
  base = hasDot ? s.Copy(1, dot - 1) : s;
  ext = hasDot ? s.Copy(dot + 1, 255) : ShortString();
}

ShortString DriveDir(uint8_t drive) {
  uint8_t d = UpCaseChar(drive);
  // The drive is a letter, not a number: the value 3 is not C but means the current directory.
  if (d < 'A' || d > 'Z') return ShortString(".");
  std::string dir = EnvLookup(std::string("KORVIX_DRIVE_") + static_cast<char>(d));
  if (dir.empty()) dir = EnvSystemDir();
  if (dir.empty()) dir = ".";
  return ShortString(dir);
}

ShortString gConsoleTitle;
ShortString gSavedTitle;
bool gTitleSaved = false;

}  // namespace

// ---- Paths and names ----

void SplitPath(const ShortString& path, ShortString& dir, ShortString& name, ShortString& ext) {
  // Only "\" and ":" separate here, unlike in GetNamePart: "A/B.TXT" gives an empty dir and the
  // name "A/B". The extension keeps its dot, so the three parts joined give the path back. dir
  // must not be the same object as path, which is read again after dir is written.
  int cut = LastOf(path, false, true);
  dir = path.Copy(1, cut);
  ShortString rest = path.Copy(cut + 1, 255);
  int dot = 0;
  for (int i = static_cast<int>(rest.size()); i >= 1; --i)
    if (rest[static_cast<size_t>(i - 1)] == '.') {
      dot = i;
      break;
    }
  if (dot) {
    name = rest.Copy(1, dot - 1);
    ext = rest.Copy(dot, 255);
  } else {
    name = rest;
    ext.clear();
  }
}

ShortString ExpandPath(const ShortString& path) {
  if (path.empty()) {
    ShortString cur;
    GetCurDir(cur);
    return cur;
  }
  // A path with a leading separator or a drive letter is returned unchanged. Otherwise the current
  // directory is only put in front; ".." parts are not resolved.
  if (IsSep(path[0]) || (path.size() >= 2 && path[1] == ':')) return path;
  ShortString cur;
  GetCurDir(cur);
  if (!cur.empty() && !IsSep(cur.back())) cur.push_back('/');
  cur.append(path);
  return cur;
}

ShortString EnsureBackslash(const ShortString& path) {
  // An empty path stays empty, because adding "\" would turn the current directory into the root.
  if (path.empty()) return path;
  uint8_t c = path.back();
  if (c == '\\' || c == '/' || c == ':') return path;
  ShortString r = path;
  r.push_back('\\');
  return r;
}

ShortString StripBackslash(const ShortString& path) {
  // The size test below keeps a lone "\", the root, from becoming an empty path.
  ShortString r = path;
  while (r.size() > 1 && r.back() == '\\') r.pop_back();
  return r;
}

ShortString GetNamePart(const ShortString& path) { return path.Copy(LastOf(path, true, true) + 1, 255); }

ShortString GetDirPart(const ShortString& path) { return path.Copy(1, LastOf(path, true, true)); }

ShortString GetExtension(const ShortString& path) {
  ShortString name = GetNamePart(path);
  // The first dot counts here, not the last as in SplitPath: "A.TAR.GZ" gives "TAR.GZ".
  int dot = name.Pos('.');
  if (!dot) return ShortString();
  return UpCaseStr(name.Copy(dot + 1, 255));
}

ShortString StripExtension(const ShortString& path) {
  // Cut before the first dot of the name part: a dot in a directory name
  // ("..\", "bbs.v2\") is no extension.
  int cut = LastOf(path, true, true);
  ShortString name = path.Copy(cut + 1, 255);
  int dot = name.Pos('.');
  if (!dot) return path;
  // For "C:\X\A.B" cut is 5 and dot is 2, so the first 6 characters remain: "C:\X\A".
  return path.Copy(1, cut + dot - 1);
}

ShortString MakeRdxName(const ShortString& path) {
  ShortString r = StripExtension(path);
  r.append(".rdx");
  return r;
}

bool IsFtpUrl(const ShortString& s) { return UpCaseStr(s.Copy(1, 6)) == "FTP://"; }

void GetEnv(const ShortString& name, ShortString& value) { value = EnvLookup(name.view()); }

void GetSystemDir(ShortString& dir) { dir = EnvSystemDir(); }

void GetCurDir(ShortString& s) { s = FsCurrentDir(); }

ShortString HostPathOf(const ShortString& name) {
  std::string host;
  ResolveDosPath(name.view(), host);  // a missing directory on the way still gives the path meant
  if (host.empty()) host = name.str();
  if (host[0] != '/') {
    std::string cwd = FsCurrentDir();
    // With "/bbs" as the current directory, "./LOGS" loses its dot and becomes "/bbs/LOGS".
    if (host == ".") host = cwd;
    else if (host.rfind("./", 0) == 0) host = cwd + host.substr(1);
    else if (!cwd.empty()) host = cwd + (cwd.back() == '/' ? "" : "/") + host;
  }
  return ShortString(host);
}

ShortString HostPathNote(const ShortString& name) {
  ShortString host = HostPathOf(name);
  if (host == name) return ShortString();
  return ShortString(" (") + host + ")";
}

void GetVolumeLabel(const ShortString& drive, ShortString& label) {
  label.clear();
  if (drive.empty()) return;
  uint8_t d = UpCaseChar(drive[0]);
  if (d < 'A' || d > 'Z') return;
  label = EnvLookup(std::string("KORVIX_LABEL_") + static_cast<char>(d));
}

int64_t GetDiskFreeOf(const ShortString& dir) {
  uint64_t bytes = 0;
  // A failed query gives -1, which a caller can tell from the 0 of a full disk.
  if (FsDiskFree(dir.empty() ? std::string_view(".") : dir.view(), bytes) != 0) return -1;
  return static_cast<int64_t>(bytes);
}

int64_t GetDiskFree(uint8_t drive) { return GetDiskFreeOf(DriveDir(drive)); }

// ---- Names from outside ----

bool IsSafeOutsideName(const ShortString& name) {
  if (name.empty() || name[0] == '-') return false;
  // Two dots are refused anywhere in the name, so "A..B" fails too.
  if (name.Pos(ShortString("..")) != 0) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    uint8_t c = name[i];
    if (c < 32 || c == 127 || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

bool JoinOutsideName(const ShortString& dir, const ShortString& name, ShortString& path) {
  // Cleared before the inputs are read, so path must not be the same object as dir or name.
  path.clear();
  if (!IsSafeOutsideName(name)) return false;
  ShortString joined = EnsureBackslash(dir);
  if (!joined.append(name)) return false;  // cut names are refused, not shortened
  std::string dirHost, host;
  if (ResolveDosPath(dir.empty() ? std::string_view(".") : dir.view(), dirHost) != 0) return false;
  // Unlike HostPathOf, any resolver error ends the attempt here, since the comparison below needs
  // both host paths.
  if (ResolveDosPath(joined.view(), host) != 0) return false;
  if (!FsPathIsInside(dirHost, host)) return false;
  path = joined;
  return true;
}

// ---- Directory search ----

void DosFindFirst(const ShortString& path, uint8_t attr, SearchRec& s) {
  auto state = std::make_shared<SearchState>();
  int err = FindAll(path, attr, state->found);
  if (err) {
    // Only the search state is dropped; the other fields of s keep their former values, so check
    // DosError before using them.
    s.state.reset();
    DosError = err;
    return;
  }
  s.state = state;
  DosFindNext(s);
}

void DosFindNext(SearchRec& s) {
  if (!s.state || s.state->next >= s.state->found.size()) {
    s.state.reset();
    DosError = kErrNoMoreFiles;
    return;
  }
  // The fields are copied one by one because the stored records have no state of their own:
  // assigning the whole record would end the search.
  const SearchRec& r = s.state->found[s.state->next++];
  s.Attr = r.Attr;
  s.Time = r.Time;
  s.Size = r.Size;
  s.Name = r.Name;
  DosError = 0;
}

void DosFindClose(SearchRec& s) { s.state.reset(); }

bool FileExist(const ShortString& name) {
  if (name.empty()) return false;
  FsFileInfo info;
  // A trailing separator asks for a directory; without one, a file or a directory of that name
  // will do.
  if (IsSep(name.back())) return FsStat(name.view(), info) == 0 && info.isDir;
  if (!HasWildcards(GetNamePart(name))) return FsStat(name.view(), info) == 0;
  std::vector<SearchRec> found;
  return FindAll(name, faExistMask, found) == 0;
}

int32_t CountFiles(const ShortString& dir) {
  std::vector<SearchRec> found;
  // A directory that cannot be read counts as 0, like an empty one. The mask lets directories
  // through, so the loop leaves them out.
  if (FindAll(EnsureBackslash(dir) + "*.*", faExistMask, found) != 0) return 0;
  int32_t n = 0;
  for (const SearchRec& r : found)
    if (!(r.Attr & faDirectory)) ++n;
  return n;
}

int32_t CountFileRecords(const ShortString& name, int32_t recSize) {
  tFileObj f;
  f.Assign(name);
  f.FileMode = kModeReadDenyNone;
  if (!f.Open(recSize)) return 0;
  int32_t n = f.FileSize();
  f.Close();
  return n;
}

bool MatchWildcard(const ShortString& maskIn, const ShortString& nameIn) {
  ShortString mask = UpCaseStr(TrimBlanks(maskIn));
  ShortString name = UpCaseStr(TrimBlanks(nameIn));
  if (mask == "*.*" || mask == "*" || mask == name) return true;
  // This also keeps an empty mask from reaching back() below.
  if (!HasWildcards(mask)) return false;
  // "ABC*" stands for "ABC*.*", as DOS reads it.
  if (mask.back() == '*' && (mask.size() < 2 || mask[mask.size() - 2] != '.')) mask.append(".*");
  ShortString mBase, mExt, nBase, nExt;
  bool mDot = false, nDot = false;
  SplitAtLastDot(mask, mBase, mExt, mDot);
  // The last dot divides both sides, so "*.GZ" matches "A.TAR.GZ" with "A.TAR" as the base.
  SplitAtLastDot(name, nBase, nExt, nDot);
  if (!mDot) {
    // A mask without a dot matches only names without an extension.
    if (nDot) return false;
    return MatchPart(mBase.data(), mBase.size(), nBase.data(), nBase.size());
  }
  return MatchPart(mBase.data(), mBase.size(), nBase.data(), nBase.size()) &&
         MatchPart(mExt.data(), mExt.size(), nExt.data(), nExt.size());
}

// ---- Dates ----

uint32_t GetPackedFileDate(const ShortString& name) {
  tFileObj f;
  f.Assign(name);
  f.FileMode = kModeReadDenyNone;
  if (!f.Open(1)) return 2201600;  // 01-01-1980 19:00
  uint32_t d = f.GetFileDate();
  // Taken before Close so that it speaks for the date query. A failed query gives the same
  // fallback date as a failed open.
  bool ok = f.IOResult() == 0;
  f.Close();
  return ok ? d : 2201600;
}

void FileDateStr(const ShortString& name, ShortString& s) {
  FsFileInfo info;
  if (FsStat(name.view(), info) != 0) {
    s = "01-01-80";
    return;
  }
  s = ZeroPadNum(info.mtime.month, 2) + "-" + ZeroPadNum(info.mtime.day, 2) + "-" + ZeroPadNum(info.mtime.year % 100, 2);
}

void TouchFile(const ShortString& name) {
  tFileObj f;
  f.Assign(name);
  f.FileMode = kModeWriteDenyNone;
  if (!f.Open(1)) return;
  FsSetModTime(f.Handle, GetClock().Now());
  f.Close();
}

// ---- Copying, moving, erasing ----

bool FileCopyKeepDate(const ShortString& source, const ShortString& dest, bool keepDate) {
  // Copying a file onto itself would truncate it first: refuse.
  if (FsSameFile(source.view(), dest.view())) return false;
  tFileObj in, out;
  in.Assign(source);
  in.FileMode = kModeReadDenyNone;
  if (!in.Open(1)) return false;
  out.Assign(dest);
  out.FileMode = kModeWriteDenyNone;
  if (!out.Create(1)) return false;
  bool ok = true;
  uint8_t buf[1024];
  int64_t copied = 0;
  for (;;) {
    int32_t n = in.BlkRead(buf, sizeof buf);
    // Tested before the count, so that a read error is not taken for the end of the file.
    if (in.Error) {
      ok = false;
      break;
    }
    if (n == 0) break;
    int32_t w = out.BlkWrite(buf, n);
    copied += w;
    if (w != n) {
      ok = false;
      break;
    }
  }
  int64_t size = 0;
  // The source's size is compared with the bytes copied, which catches a file that grew or shrank
  // meanwhile.
  if (ok && (FsSize(in.Handle, size) != 0 || size != copied)) ok = false;
  // Comes after the last write, which would change the date again, and before the closes, because
  // it needs both handles.
  if (ok && keepDate) FsCopyModTime(in.Handle, out.Handle);
  in.Close();
  if (!out.Close()) ok = false;
  if (!ok) FsUnlink(dest.view());  // no partial copy is left behind
  return ok;
}

bool MoveFileObj(tFileObj& f, const ShortString& newName) {
  // A copy, because Assign below replaces the name in f, and a failed move has to restore it.
  ShortString oldName = f.FileName;
  f.Close();
  // The platform rename moves within a file system and, across file
  // systems, copies (never over an existing file), checks the copy and only
  // then removes the source.
  bool ok = FsRename(oldName.view(), newName.view(), false) == 0;
  f.Assign(ok ? newName : oldName);
  return ok;
}

bool MoveFileByName(const ShortString& oldName, const ShortString& newName) {
  tFileObj f;
  f.Assign(oldName);
  return MoveFileObj(f, newName);
}

bool EraseFile(const ShortString& name) {
  tFileObj f;
  f.Assign(name);
  return f.Erase();
}

void EraseDirFiles(const ShortString& mask, bool removeDir) {
  std::vector<SearchRec> found;
  ShortString dir = GetDirPart(mask);
  // The list is complete before the first deletion, so erasing does not disturb the search. Hidden
  // and read-only files are included, and failed deletions are passed over.
  if (FindAll(mask, faExistMask, found) == 0) {
    for (const SearchRec& r : found)
      if (!(r.Attr & faDirectory)) FsUnlink((dir + r.Name).view());
  }
  // Tried even when nothing matched. A mask without a directory part never removes the current
  // directory.
  if (removeDir && !dir.empty()) FsRmdir(StripBackslash(dir).view());
}

// ---- Process helpers ----

void Win32TimeSlice() { GetClock().SleepMs(10); }
void ReleaseTimeSlice() { GetClock().SleepMs(10); }

void SetConsoleTitleText(const ShortString& title) {
  // Only one title is saved: a second call before RestoreConsoleTitle replaces it with the title
  // set by the first.
  gSavedTitle = gConsoleTitle;
  gTitleSaved = true;
  gConsoleTitle = title;
  if (ConsoleTitleHook) ConsoleTitleHook(gConsoleTitle);
}

void RestoreConsoleTitle() {
  if (!gTitleSaved) return;
  gConsoleTitle = gSavedTitle;
  gTitleSaved = false;
  if (ConsoleTitleHook) ConsoleTitleHook(gConsoleTitle);
}

ShortString CurrentConsoleTitle() { return gConsoleTitle; }

}  // namespace korvix
