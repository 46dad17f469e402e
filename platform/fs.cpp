// Files, directories and locks over the Linux calls (see platform/fs.h).
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/dir_names.h"
#include "platform/local_time.h"

namespace korvix {

// Several errno values share one number, so the mapping cannot be turned back. An errno without a
// case becomes kErrGenFailure, so an unexpected failure does not read as success.
int WinErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kErrPathNotFound;
    case EMFILE:
    case ENFILE: return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrAccessDenied;
    case EBADF: return kErrInvalidHandle;
    case ENOMEM: return kErrNotEnoughMemory;
    case EXDEV: return kErrNotSameDevice;
    case EBUSY:
    case ETXTBSY: return kErrSharingViolation;
    case EAGAIN:
    case EDEADLK: return kErrLockViolation;
    case EEXIST: return kErrFileExists;
    case EINVAL: return kErrInvalidParameter;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kErrDiskFull;
    case ENOTEMPTY: return kErrDirNotEmpty;
    case ENOSYS:
    case EOPNOTSUPP: return kErrInvalidFunction;
    default: return kErrGenFailure;
  }
}

namespace {

// Has to run before any other call that may set errno; error paths therefore take the number first
// and close descriptors afterwards.
int LastError() { return WinErrorFromErrno(errno); }


// Sets the modification time of an open file; the access time stays.
int SetModTime(int fd, const struct timespec& mtime) {
  // futimens takes the access time first and the modification time second; with UTIME_OMIT the
  // seconds of the first are ignored.
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = mtime;
  return futimens(fd, times) == 0 ? 0 : LastError();
}

// Runs op on the host path of a DOS path: 0, or the error of resolving the
// path or of op (which reports through errno).
template <typename Op>
int OnHostPath(std::string_view path, Op op) {
  std::string host;
  int err = ResolveDosPath(path, host);
  if (err) return err;
  return op(host.c_str()) == 0 ? 0 : LastError();
}

// An open-file-description lock (or unlock) of a byte range.
struct flock RangeLock(short type, uint64_t offset, uint64_t length) {
  struct flock lk{};
  lk.l_type = type;
  lk.l_whence = SEEK_SET;
  lk.l_start = static_cast<off_t>(offset);
  // A length of 0 covers everything from offset on, however far the file grows.
  lk.l_len = static_cast<off_t>(length);
  lk.l_pid = 0;  // required for OFD locks
  return lk;
}

void FillInfo(const struct stat& st, FsFileInfo& info) {
  info.isDir = S_ISDIR(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  // This is the permission bit alone, whoever runs the process; FsCanWrite asks the system about
  // the process's own rights.
  info.ownerWritable = (st.st_mode & S_IWUSR) != 0;
  info.size = static_cast<int64_t>(st.st_size);
  info.mtime = LocalTimeFromTimeT(st.st_mtim.tv_sec);
  info.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Copies the contents of one open file into another; 0 when every byte
// arrived.
int CopyContents(int in, int out) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) return 0;
    size_t put = 0;
    // FsWrite continues after short writes, so a block has gone out in full before the next read
    // reuses buf.
    int err = FsWrite(out, buf, static_cast<size_t>(n), put);
    if (err) return err;
  }
}

// A move across file systems: copy, check the copy, then remove the source.
// The destination is made new (never replacing) unless replace is set, in
// which case the copy goes to a temporary name beside it first.
int CopyAcrossDevices(const std::string& from, const std::string& to, bool replace) {
  struct stat src;
  if (stat(from.c_str(), &src) != 0) return LastError();
  // Only regular files are moved by copying; a directory keeps the error that the failed rename
  // stood for.
  if (!S_ISREG(src.st_mode)) return kErrNotSameDevice;
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return LastError();
  // The temporary lies in the same directory as the destination, so the rename at the end stays on
  // one file system and replaces in one step. With to "/b/x" and process 41 it is
  // "/b/x.korvix-move-41".
  std::string target = replace ? to + ".korvix-move-" + std::to_string(getpid()) : to;
  // O_EXCL refuses a name that exists, which keeps the promise not to replace. It also means that
  // target was made by this call, so the unlink after a failure removes nobody else's file.
  int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, src.st_mode & 07777);
  if (out < 0) {
    int err = LastError();
    close(in);
    return err;
  }
  int err = CopyContents(in, out);
  struct stat dst;
  if (!err && fstat(out, &dst) != 0) err = LastError();
  // A source that grew or shrank during the copy fails here too, and then stays where it is.
  if (!err && dst.st_size != src.st_size) err = kErrDiskFull;
  if (!err) {
    // The times are set after the last write, because a write would move the modification time
    // again.
    struct timespec times[2] = {src.st_atim, src.st_mtim};
    futimens(out, times);
  }
  close(in);
  // Some file systems report a failed write only at close, so its result counts before the source
  // is given up. An earlier error is kept.
  if (close(out) != 0 && !err) err = LastError();
  if (!err && replace && rename(target.c_str(), to.c_str()) != 0) err = LastError();
  if (err) {
    unlink(target.c_str());
    return err;
  }
  // Reached only when the copy stands complete under its final name, so any earlier failure leaves
  // the source in place. If this unlink fails, both names remain and the caller gets the error.
  if (unlink(from.c_str()) != 0) return LastError();
  return 0;
}

}  // namespace

// Builds the open() flags from opt, opens in the way the create mode asks, then looks at what was
// opened. fd starts at -1 and is set back to it when a directory is refused, so the caller has
// nothing to close after an error.
int FsOpenHost(const std::string& host, const FsOpenOptions& opt, int& fd, bool* created) {
  fd = -1;
  if (created) *created = false;
  int flags = O_CLOEXEC;
  switch (opt.access) {
    case kFsRead: flags |= O_RDONLY; break;
    case kFsWrite: flags |= O_WRONLY; break;
    default: flags |= O_RDWR; break;
  }
  if (opt.append) flags |= O_APPEND;
  // Narrowed by the umask, as the sysop set it.
  const mode_t mode = opt.ownerOnly ? 0600 : 0666;
  switch (opt.create) {
    case FsCreate::OpenExisting:
      fd = open(host.c_str(), flags);
      break;
    case FsCreate::CreateAlways:
      fd = open(host.c_str(), flags | O_CREAT | O_TRUNC, mode);
      if (fd >= 0 && created) *created = true;
      break;
    case FsCreate::CreateNew:
      fd = open(host.c_str(), flags | O_CREAT | O_EXCL, mode);
      if (fd >= 0 && created) *created = true;
      break;
    case FsCreate::OpenAlways:
      // First without O_CREAT so that "created" is known; a file another
      // node makes in between is simply opened (never truncated).
      for (int tries = 0; tries < 4 && fd < 0; ++tries) {
        fd = open(host.c_str(), flags);
        if (fd >= 0 || errno != ENOENT) break;
        fd = open(host.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
          if (created) *created = true;
          break;
        }
        // EEXIST after ENOENT means that another process made the file between the two opens, and
        // the next round opens it. A symbolic link to a missing file gives the same pair in each
        // round; the limit of four then ends the loop with kErrFileExists.
        if (errno != EEXIST) break;
      }
      break;
  }
  if (fd < 0) return LastError();
  // A directory opens only for reading (for writing open() refuses it), so
  // only a reader and an owner-only writer need to look at what opened.
  const bool reading = opt.access == kFsRead;
  struct stat st;
  if ((reading || opt.ownerOnly) && fstat(fd, &st) == 0) {
    if (reading && S_ISDIR(st.st_mode)) {
      close(fd);
      fd = -1;
      return kErrAccessDenied;
    }
    // Clears the rights of group and others and keeps the owner's: mode 0644 becomes 0600.
    if (opt.ownerOnly && !reading && (st.st_mode & 077) != 0) fchmod(fd, st.st_mode & 0700);
  }
  return 0;
}

// Opening an existing file may run FsOpenHost twice, first on the name as given and then on what
// the case-blind search finds. The modes that can create must resolve first: trying the given
// spelling at once would make a twin beside a file that differs only in case.
int FsOpen(std::string_view path, const FsOpenOptions& opt, int& fd, bool* created) {
  fd = -1;
  if (created) *created = false;
  if (opt.create == FsCreate::OpenExisting)
    return OnExistingPath(path, [&](const std::string& host) { return FsOpenHost(host, opt, fd, created); });
  std::string host;
  int err = ResolveDosPath(path, host);
  if (err) return err;
  return FsOpenHost(host, opt, fd, created);
}

int FsClose(int fd) {
  if (fd < 0) return kErrInvalidHandle;
  // Linux frees the descriptor even when close reports an error (EINTR
  // included), so the call is never repeated.
  if (close(fd) != 0 && errno != EINTR) return LastError();
  return 0;
}

namespace {

// Reads until n bytes or the end of the file, at the file position
// (offset < 0) or at offset.
int ReadFully(int fd, int64_t offset, void* buf, size_t n, size_t& got) {
  got = 0;
  char* p = static_cast<char*>(buf);
  // A single read may bring less than was asked, so only 0 counts as the end. With n 100 and 60
  // bytes left, the reads give 60 and then 0: the result is success with got 60, and the caller
  // sees the end by got being less than n.
  while (got < n) {
    // pread needs the place worked out for each round: offset 512 with 100 bytes already read goes
    // on at 612.
    ssize_t r = offset < 0 ? read(fd, p + got, n - got)
                           : pread(fd, p + got, n - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return 0;
}

}  // namespace

// The offset -1 selects the file position, which moves on by the bytes read.
int FsRead(int fd, void* buf, size_t n, size_t& got) { return ReadFully(fd, -1, buf, n, got); }

int FsReadAt(int fd, int64_t offset, void* buf, size_t n, size_t& got) {
  // A negative offset must stop here, since ReadFully would take it as a request to read at the
  // file position.
  if (offset < 0) {
    got = 0;
    return kErrInvalidParameter;
  }
  return ReadFully(fd, offset, buf, n, got);
}

// After an error put still tells how many bytes went out before it, so a caller can see a partly
// written record.
int FsWrite(int fd, const void* buf, size_t n, size_t& put) {
  put = 0;
  const char* p = static_cast<const char*>(buf);
  while (put < n) {
    ssize_t r = write(fd, p + put, n - put);
    if (r < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    // Without this, a write that takes nothing and reports no error would repeat forever.
    if (r == 0) return kErrDiskFull;
    put += static_cast<size_t>(r);
  }
  return 0;
}

int FsSeek(int fd, int64_t offset, int whence, int64_t& pos) {
  // Any whence other than 1 or 2 counts from the start. On failure pos keeps the caller's value.
  int w = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
  off_t r = lseek(fd, static_cast<off_t>(offset), w);
  if (r < 0) return LastError();
  pos = static_cast<int64_t>(r);
  return 0;
}

int FsSize(int fd, int64_t& size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return LastError();
  size = static_cast<int64_t>(st.st_size);
  return 0;
}

int FsSync(int fd) { return fsync(fd) == 0 ? 0 : LastError(); }

// A size beyond the end lengthens the file with zero bytes. The file position stays, even when it
// then lies past the end.
int FsTruncate(int fd, int64_t size) { return ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : LastError(); }

int FsGetModTime(int fd, LocalTime& t) {
  struct stat st;
  if (fstat(fd, &st) != 0) return LastError();
  t = LocalTimeFromTimeT(st.st_mtim.tv_sec);
  return 0;
}

int FsSetModTime(int fd, const LocalTime& t) {
  time_t secs = static_cast<time_t>(EpochSecondsFromLocalTime(t));
  // The value -1 is taken as no usable time, so the last second before 1970 (UTC) cannot be set
  // either.
  if (secs == static_cast<time_t>(-1)) return kErrInvalidParameter;
  struct timespec mtime{};
  mtime.tv_sec = secs;
  return SetModTime(fd, mtime);
}

int FsCopyModTime(int fromFd, int toFd) {
  struct stat st;
  if (fstat(fromFd, &st) != 0) return LastError();
  return SetModTime(toFd, st.st_mtim);
}

int FsLockRange(int fd, uint64_t offset, uint64_t length, bool wait) {
  if (fd < 0) return kErrInvalidHandle;
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0) return LastError();
  // Checked beforehand because fcntl answers a write lock on a read-only descriptor with EBADF,
  // which would reach the caller as kErrInvalidHandle.
  if ((fl & O_ACCMODE) == O_RDONLY) return kErrAccessDenied;
  struct flock lk = RangeLock(F_WRLCK, offset, length);
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lk) == 0) return 0;
    // A signal does not end the wait; the lock is asked for again.
    if (errno == EINTR) continue;
    // Both values can mean a conflict; through LastError, EACCES would turn into kErrAccessDenied.
    if (errno == EAGAIN || errno == EACCES) return kErrLockViolation;
    return LastError();
  }
}

// The descriptor must share the open file that took the lock, as another open of the same file
// does not own it. Unlocking a range that is not locked succeeds.
int FsUnlockRange(int fd, uint64_t offset, uint64_t length) {
  if (fd < 0) return kErrInvalidHandle;
  struct flock lk = RangeLock(F_UNLCK, offset, length);
  return fcntl(fd, F_OFD_SETLK, &lk) == 0 ? 0 : LastError();
}

// Both paths are resolved before anything is touched, so an error in the second leaves the first
// alone. A rename that fails with EXDEV goes on as a copy, under the same replace rule.
int FsRename(std::string_view from, std::string_view to, bool replace) {
  std::string src, dst;
  int err = ResolveDosPath(from, src);
  if (err) return err;
  err = ResolveDosPath(to, dst);
  if (err) return err;
  int r;
  if (replace) {
    r = rename(src.c_str(), dst.c_str());
  } else {
    r = renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without RENAME_NOREPLACE: link() also refuses an
      // existing target, then the old name goes.
      struct stat st;
      // lstat looks at the name itself and not at what a symbolic link leads to. Only regular
      // files take the link() way, since directories cannot be hard-linked.
      if (lstat(src.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        r = link(src.c_str(), dst.c_str());
        if (r == 0) unlink(src.c_str());
      } else if (lstat(dst.c_str(), &st) == 0) {
        // The lstat succeeded and left no error, so errno is set by hand for LastError below to
        // give kErrFileExists.
        errno = EEXIST;
        r = -1;
      } else {
        r = rename(src.c_str(), dst.c_str());
      }
    }
  }
  if (r == 0) return 0;
  if (errno == EXDEV) return CopyAcrossDevices(src, dst, replace);
  return LastError();
}

namespace {

// Removals and a change of directory make nothing: the name as given first.
int OnExisting(std::string_view path, int (*op)(const char*)) {
  return OnExistingPath(path, [op](const std::string& host) { return op(host.c_str()) == 0 ? 0 : LastError(); });
}

}  // namespace

int FsUnlink(std::string_view path) { return OnExisting(path, unlink); }

// Resolves first, unlike the removals, so that a directory present in another case is found and
// mkdir fails instead of making a twin.
int FsMkdir(std::string_view path) { return OnHostPath(path, [](const char* host) { return mkdir(host, 0777); }); }

int FsRmdir(std::string_view path) { return OnExisting(path, rmdir); }

// The current directory belongs to the whole process, so relative host paths lead elsewhere in
// every thread afterwards.
int FsChangeDir(std::string_view path) { return OnExisting(path, chdir); }

std::string FsCurrentDir() {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return {};
  return buf;
}

namespace {

// Stats what a DOS or host path names (following symbolic links).
int StatOf(std::string_view path, struct stat& st) {
  return OnExistingPath(path, [&](const std::string& host) { return stat(host.c_str(), &st) == 0 ? 0 : LastError(); });
}

}  // namespace

// info is cleared first, so after an error it holds the defaults and nothing from an earlier call.
int FsStat(std::string_view path, FsFileInfo& info) {
  info = FsFileInfo{};
  struct stat st;
  int err = StatOf(path, st);
  if (err) return err;
  FillInfo(st, info);
  return 0;
}

int FsCanWrite(std::string_view path) {
  return OnExistingPath(path, [](const std::string& host) {
    // AT_EACCESS tests the effective user and group, as open() does; without it the real ones
    // would count.
    return faccessat(AT_FDCWD, host.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : LastError();
  });
}

// False also covers a path that cannot be resolved or looked up, so it does not prove that two
// files exist.
bool FsSameFile(std::string_view a, std::string_view b) {
  std::string ha, hb;
  if (ResolveDosPath(a, ha) || ResolveDosPath(b, hb)) return false;
  struct stat sa, sb;
  if (stat(ha.c_str(), &sa) != 0 || stat(hb.c_str(), &sb) != 0) return false;
  // Inode numbers are unique only within one device, hence both are compared.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// While fd is open its inode number cannot be given to another file, so a new file put at path
// does not match by chance.
bool FsSameFile(int fd, std::string_view path) {
  std::string host;
  if (fd < 0 || ResolveDosPath(path, host)) return false;
  struct stat sa, sb;
  if (fstat(fd, &sa) != 0 || stat(host.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// Reads the directory, handing each name that passes keep to take(dir
// host path, entry).  Returns 0 or the error of opening the directory.
template <typename Take>
int ReadDirectory(std::string_view dir, const FsNameFilter& keep, Take take) {
  std::string host;
  int err = ResolveDosPath(dir, host);
  if (err) return err;
  err = ReadDirNames(host, [&](const DirName& e) {
    // ReadDirNames makes this call with its lock held when it serves kept names, so neither keep
    // nor take may list a directory or resolve a path. The name is a view, and take must copy what
    // it wants to keep.
    if (!keep || keep(e.name)) take(host, e);
  });
  // Here ENOENT means that the directory itself is missing, which is kErrPathNotFound (3) and not
  // kErrFileNotFound (2).
  if (err) return err == ENOENT ? kErrPathNotFound : WinErrorFromErrno(err);
  return 0;
}

// Stats an entry of a directory, following a symbolic link when it leads
// somewhere.
bool StatAt(const std::string& dir, std::string_view name, struct stat& st) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  // When a link leads nowhere, lstat describes the link itself, so it still shows in a listing.
  // Both calls fail for an entry removed since the directory was read.
  return stat(path.c_str(), &st) == 0 || lstat(path.c_str(), &st) == 0;
}

}  // namespace

namespace {

void FillStamp(const struct stat& st, FsStamp& stamp) {
  stamp.dev = static_cast<uint64_t>(st.st_dev);
  stamp.ino = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

int FsStampOf(int fd, FsStamp& stamp) {
  // The default size of -1 fits no existing file, so a stamp left by a failed call does not equal
  // one that was really taken.
  stamp = FsStamp{};
  struct stat st;
  if (fstat(fd, &st) != 0) return LastError();
  FillStamp(st, stamp);
  return 0;
}

int FsStampOf(std::string_view path, FsStamp& stamp) {
  stamp = FsStamp{};
  struct stat st;
  int err = StatOf(path, st);
  if (err) return err;
  FillStamp(st, stamp);
  return 0;
}

int FsStampOfHost(const std::string& host, FsStamp& stamp) {
  stamp = FsStamp{};
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return LastError();
  FillStamp(st, stamp);
  return 0;
}

int FsListDir(std::string_view dir, std::vector<FsDirEntry>& entries, const FsNameFilter& keep) {
  entries.clear();
  int err = ReadDirectory(dir, keep, [&](const std::string& host, const DirName& e) {
    struct stat st;
    // An entry that vanished between the read and this look is left out; the listing as a whole
    // still succeeds.
    if (!StatAt(host, e.name, st)) return;
    FsDirEntry entry;
    entry.name = std::string(e.name);
    FillInfo(st, entry.info);
    entries.push_back(std::move(entry));
  });
  if (err) return err;
  // The directory read gives no useful order. Names compare byte by byte, so "Z" comes before "a".
  std::sort(entries.begin(), entries.end(), [](const FsDirEntry& a, const FsDirEntry& b) { return a.name < b.name; });
  return 0;
}

int FsListNames(std::string_view dir, std::vector<FsDirName>& names, const FsNameFilter& keep) {
  names.clear();
  int err = ReadDirectory(dir, keep, [&](const std::string& host, const DirName& e) {
    FsDirName n;
    n.name = std::string(e.name);
    // A link's own type does not tell whether it leads to a directory, so it needs a stat. One
    // that leads nowhere stays in the list with isDir false.
    if (e.type == DT_UNKNOWN || e.type == DT_LNK) {
      struct stat st;
      if (!StatAt(host, e.name, st)) return;
      n.isDir = S_ISDIR(st.st_mode);
    } else {
      n.isDir = e.type == DT_DIR;
    }
    names.push_back(std::move(n));
  });
  if (err) return err;
  std::sort(names.begin(), names.end(), [](const FsDirName& a, const FsDirName& b) { return a.name < b.name; });
  return 0;
}

int FsDiskFree(std::string_view dir, uint64_t& bytes) {
  bytes = 0;
  std::string host;
  // The resolver rejects an empty path, so an empty dir is turned into the current directory
  // first.
  int err = ResolveDosPath(dir.empty() ? std::string_view(".") : dir, host);
  if (err) return err;
  struct statvfs sv;
  if (statvfs(host.c_str(), &sv) != 0) return LastError();
  // f_bavail leaves out blocks reserved for root and counts in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000. The casts make the product 64 bits wide.
  bytes = static_cast<uint64_t>(sv.f_bavail) * static_cast<uint64_t>(sv.f_frsize);
  return 0;
}

// Compares canonical paths as text. When host itself cannot be made canonical, its parent is, and
// the last component is added back. The directory does not count as inside itself.
bool FsPathIsInside(const std::string& dirHost, const std::string& host) {
  char buf[PATH_MAX];
  if (!realpath(dirHost.c_str(), buf)) return false;
  std::string dir(buf);
  std::string full;
  if (realpath(host.c_str(), buf)) {
    full = buf;
  } else {
    size_t slash = host.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
    std::string leaf = slash == std::string::npos ? host : host.substr(slash + 1);
    // These would be joined on as plain text: "/a/b/.." would seem to lie inside "/a/b" though it
    // names "/a". A trailing slash leaves an empty leaf.
    if (leaf.empty() || leaf == "." || leaf == "..") return false;
    if (!realpath(parent.c_str(), buf)) return false;
    full = std::string(buf) + (std::string(buf) == "/" ? "" : "/") + leaf;
  }
  // The root already ends in a slash, so the test below would look for a second one and refuse
  // "/etc".
  if (dir == "/") return full.size() > 1;
  // The slash after the prefix matters: with dir "/bbs/up", the path "/bbs/upper" begins alike,
  // but its character at index 7 is "p", so it is outside.
  return full.size() > dir.size() && full.compare(0, dir.size(), dir) == 0 && full[dir.size()] == '/';
}

}  // namespace korvix
