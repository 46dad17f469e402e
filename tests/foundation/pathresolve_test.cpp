// The path resolver under every open, create, find, rename and erase: DOS
// names against a tree whose on-disk names are in mixed case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <vector>

#include <string>

#include "foundation/dosfile.h"
#include "foundation/fileobj.h"
#include "platform/fs.h"
#include "tests/support/current_dir.h"
#include "tests/support/temp_dir.h"

namespace korvix {
namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// A system tree: C: maps to the temp directory.
class PathResolve : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("USERSIDX.BBS", "idx");
    dir.write("MsgBase/Msghdr.Bbs", "hdr");
    dir.write("MsgBase/Sub Dir/notes.txt", "n");
    dir.write("Txt/fdb3.txt", "t");
    drive = std::make_unique<ScopedEnv>("KORVIX_DRIVE_C", dir.path().c_str());
  }
  std::string Host(const std::string& rel) { return dir.path() + "/" + rel; }

  test::TempDir dir;
  std::unique_ptr<ScopedEnv> drive;
};

TEST_F(PathResolve, FindsEachComponentWithoutRegardToCase) {
  struct Case {
    const char* asked;
    std::string want;  // relative to the tree
    int err;
  } cases[] = {
      {"C:\\USERSIDX.BBS", "USERSIDX.BBS", 0},
      {"C:\\usersidx.bbs", "USERSIDX.BBS", 0},
      {"c:\\UsersIdx.Bbs", "USERSIDX.BBS", 0},
      {"C:\\MSGBASE\\MSGHDR.BBS", "MsgBase/Msghdr.Bbs", 0},
      {"C:\\msgbase\\msghdr.bbs", "MsgBase/Msghdr.Bbs", 0},
      {"C:/msgbase/msghdr.bbs", "MsgBase/Msghdr.Bbs", 0},
      {"C:\\MSGBASE\\SUB DIR\\NOTES.TXT", "MsgBase/Sub Dir/notes.txt", 0},
      {"C:\\MSGBASE\\", "MsgBase/", 0},
      // Spelled as on disk: the same answers.
      {"C:\\MsgBase\\Msghdr.Bbs", "MsgBase/Msghdr.Bbs", 0},
      {"C:\\MsgBase.\\Sub Dir \\notes.txt.", "MsgBase/Sub Dir/notes.txt", 0},
      {"C:\\MsgBase\\", "MsgBase/", 0},
      {"C:\\USERSIDX.BBS\\", "USERSIDX.BBS/", 0},
      // Trailing dots and blanks go, as Windows drops them.
      {"C:\\msgbase.\\msghdr.bbs. ", "MsgBase/Msghdr.Bbs", 0},
      // A missing file keeps the spelling given; a missing directory on the
      // way is "path not found".
      {"C:\\MSGBASE\\NEW.DAT", "MsgBase/NEW.DAT", 0},
      {"C:\\NOSUCH\\MSGHDR.BBS", "NOSUCH/MSGHDR.BBS", kErrPathNotFound},
      {"C:\\USERSIDX.BBS\\X", "USERSIDX.BBS/X", kErrPathNotFound},
  };
  for (const Case& c : cases) {
    std::string host;
    EXPECT_EQ(ResolveDosPath(c.asked, host), c.err) << c.asked;
    EXPECT_EQ(host, Host(c.want)) << c.asked;
  }
}

TEST_F(PathResolve, OpenCreateFindRenameAndEraseGoThroughIt) {
  tFileObj f;
  f.Assign("C:\\MSGBASE\\MSGHDR.BBS");
  ASSERT_TRUE(f.Open(1));
  char b[3];
  EXPECT_EQ(f.BlkRead(b, 3), 3);
  f.Close();

  // A new file reuses the existing case-variant: no twin appears.
  f.Assign("C:\\msgbase\\MSGHDR.bbs");
  ASSERT_TRUE(f.Create(1));
  f.WriteStr("new");
  f.Close();
  EXPECT_EQ(dir.read("MsgBase/Msghdr.Bbs"), "new");
  EXPECT_FALSE(dir.exists("MsgBase/MSGHDR.bbs"));

  // Otherwise the spelling given is the one made.
  f.Assign("C:\\MSGBASE\\Fresh.Dat");
  ASSERT_TRUE(f.Create(1));
  f.Close();
  EXPECT_TRUE(dir.exists("MsgBase/Fresh.Dat"));

  SearchRec s;
  DosFindFirst("C:\\msgbase\\*.BBS", faAnyFile, s);
  ASSERT_EQ(DosError, 0);
  EXPECT_EQ(s.Name, "Msghdr.Bbs");

  EXPECT_TRUE(MoveFileByName("C:\\MSGBASE\\FRESH.DAT", "C:\\txt\\Moved.Dat"));
  EXPECT_TRUE(dir.exists("Txt/Moved.Dat"));
  EXPECT_TRUE(EraseFile("C:\\TXT\\MOVED.DAT"));
  EXPECT_FALSE(dir.exists("Txt/Moved.Dat"));

  // A missing middle directory reaches the caller as error 3.
  f.Assign("C:\\NOSUCH\\FILE.DAT");
  EXPECT_FALSE(f.Create(1));
  EXPECT_EQ(f.IOResult(), kErrPathNotFound);
}

// A path found by the case-blind search is kept for the call, but never
// past a change on disk: a renamed or re-made directory, a file that went
// or a new spelling is found as the disk has it now.
TEST_F(PathResolve, WhatWasFoundFollowsTheDisk) {
  std::string host;
  const char* asked = "C:\\MSGBASE\\MSGHDR.BBS";
  ASSERT_EQ(ResolveDosPath(asked, host), 0);
  EXPECT_EQ(host, Host("MsgBase/Msghdr.Bbs"));
  ASSERT_EQ(ResolveDosPath(asked, host), 0);
  EXPECT_EQ(host, Host("MsgBase/Msghdr.Bbs"));

  // The file goes: a new one keeps the spelling asked for.
  ASSERT_EQ(unlink(Host("MsgBase/Msghdr.Bbs").c_str()), 0);
  ASSERT_EQ(ResolveDosPath(asked, host), 0);
  EXPECT_EQ(host, Host("MsgBase/MSGHDR.BBS"));
  tFileObj f;
  f.Assign(asked);
  ASSERT_TRUE(f.Create(1));
  f.Close();
  EXPECT_TRUE(dir.exists("MsgBase/MSGHDR.BBS"));

  // The directory is renamed and another made with a third spelling.
  ASSERT_EQ(rename(Host("MsgBase").c_str(), Host("Old").c_str()), 0);
  dir.write("msgBASE/msghdr.bbs", "again");
  ASSERT_EQ(ResolveDosPath(asked, host), 0);
  EXPECT_EQ(host, Host("msgBASE/msghdr.bbs"));
  ASSERT_EQ(ResolveDosPath("C:\\MSGBASE\\SUB DIR\\NOTES.TXT", host), kErrPathNotFound);

  // And then no directory at all.
  ASSERT_EQ(rename(Host("msgBASE").c_str(), Host("Gone").c_str()), 0);
  EXPECT_EQ(ResolveDosPath(asked, host), kErrPathNotFound);
  EXPECT_FALSE(FileExist(asked));
}

// Sets the modification time of a directory (seconds since the epoch, and
// the nanoseconds).
void SetDirTime(const std::string& path, time_t sec, long nsec) {
  struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

struct timespec DirTime(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mtim;
}

// The names of a directory read for the case-blind search are kept for
// the call only while the directory is unchanged: a file made, removed or
// renamed there since is seen, in a directory that has been quiet for an
// hour as in one that changed a moment ago (whose modification time could
// not show a second change within the same tick, so its names are read
// again).
TEST_F(PathResolve, NamesOfADirectoryAreSeenAnewAfterEachChange) {
  std::string host;
  for (bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "quiet directory" : "busy directory");
    std::string d = quiet ? "Quiet" : "Busy";
    dir.write(d + "/Old.Txt", "o");
    if (quiet) SetDirTime(Host(d), time(nullptr) - 3600, 0);
    std::string asked = "C:\\" + d + "\\";
    ASSERT_EQ(ResolveDosPath(asked + "OLD.TXT", host), 0);
    EXPECT_EQ(host, Host(d + "/Old.Txt"));
    ASSERT_EQ(ResolveDosPath(asked + "NEW.TXT", host), 0);
    EXPECT_EQ(host, Host(d + "/NEW.TXT"));  // not there yet

    struct timespec before = DirTime(Host(d));
    dir.write(d + "/new.txt", "n");
    if (!quiet) SetDirTime(Host(d), before.tv_sec, before.tv_nsec);  // as if within one tick
    ASSERT_EQ(ResolveDosPath(asked + "NEW.TXT", host), 0);
    EXPECT_EQ(host, Host(d + "/new.txt"));
    EXPECT_TRUE(FileExist(asked + "*.TXT"));
    std::vector<FsDirEntry> e;
    ASSERT_EQ(FsListDir(Host(d), e), 0);
    EXPECT_EQ(e.size(), 2u);

    ASSERT_EQ(rename(Host(d + "/new.txt").c_str(), Host(d + "/Renamed.txt").c_str()), 0);
    ASSERT_EQ(ResolveDosPath(asked + "RENAMED.TXT", host), 0);
    EXPECT_EQ(host, Host(d + "/Renamed.txt"));
    ASSERT_EQ(ResolveDosPath(asked + "NEW.TXT", host), 0);
    EXPECT_EQ(host, Host(d + "/NEW.TXT"));
  }
}

// Names kept for a relative directory belong to the directory itself: from
// another current directory the same relative path is another directory.
TEST_F(PathResolve, KeptNamesOfARelativeDirectoryFollowTheCurrentDirectory) {
  dir.write("one/sub/Only.In.One", "1");
  dir.write("two/sub/Only.In.Two", "2");
  for (const char* d : {"one/sub", "two/sub", "one", "two"}) SetDirTime(Host(d), time(nullptr) - 3600, 0);
  test::CurrentDir cwd;
  std::string host;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(cwd.Enter(Host("one")));
    EXPECT_TRUE(FileExist("SUB\\ONLY.IN.ONE"));
    EXPECT_FALSE(FileExist("SUB\\ONLY.IN.TWO"));
    ASSERT_TRUE(cwd.Leave());
    ASSERT_TRUE(cwd.Enter(Host("two")));
    EXPECT_FALSE(FileExist("SUB\\ONLY.IN.ONE"));
    EXPECT_TRUE(FileExist("SUB\\ONLY.IN.TWO"));
    ASSERT_TRUE(cwd.Leave());
  }
}

TEST_F(PathResolve, NulIsTheNullDevice) {
  for (const char* name : {"NUL", "nul", "C:\\MSGBASE\\NUL", "NUL.TXT"}) {
    std::string host;
    EXPECT_EQ(ResolveDosPath(name, host), 0);
    EXPECT_EQ(host, "/dev/null") << name;
  }
  tFileObj f;
  f.Assign("NUL");
  f.FileMode = kModeWriteDenyNone;
  ASSERT_TRUE(f.Open(1));
  EXPECT_EQ(f.BlkWrite("abc", 3), 3);
}

TEST_F(PathResolve, UnmappedDriveIsTakenBelowTheSystemDirectory) {
  ScopedEnv noD("KORVIX_DRIVE_D", nullptr);
  ScopedEnv sys("KORVIX", dir.path().c_str());
  std::string host;
  EXPECT_EQ(ResolveDosPath("D:\\TXT\\FDB3.TXT", host), 0);
  EXPECT_EQ(host, Host("Txt/fdb3.txt"));

  ScopedEnv noSys("KORVIX", nullptr);
  ScopedEnv ra("RA", (dir.path() + "/MsgBase").c_str());
  EXPECT_EQ(ResolveDosPath("D:MSGHDR.BBS", host), 0);
  EXPECT_EQ(host, Host("MsgBase/Msghdr.Bbs"));
}

TEST_F(PathResolve, RelativePathsStartInTheCurrentDirectory) {
  test::CurrentDir cwd;
  ASSERT_TRUE(cwd.Enter(dir.path()));
  std::string host;
  EXPECT_EQ(ResolveDosPath("txt\\FDB3.TXT", host), 0);
  EXPECT_EQ(host, "Txt/fdb3.txt");
  EXPECT_TRUE(FileExist("msgbase\\msghdr.bbs"));
  ASSERT_TRUE(cwd.Leave());
}

TEST_F(PathResolve, CP437LettersFoldToo) {
  dir.write("\x8E" "RGER.TXT", "x");  // CP437 A-umlaut, upper case
  std::string host;
  EXPECT_EQ(ResolveDosPath("C:\\\x84rger.txt", host), 0);  // a-umlaut, lower case
  EXPECT_EQ(host, Host("\x8E" "RGER.TXT"));
}

// Operations that make nothing try the name as given before any search:
// each still finds another case on disk, prefers the exact spelling when
// both are there, and answers a missing file or directory as before.
TEST_F(PathResolve, OperationsOnExistingNamesFindEveryCase) {
  dir.write("MsgBase/msghdr.bbs", "exact");  // beside Msghdr.Bbs
  dir.write("Gone/One.Dat", "1");
  dir.write("Gone/Two.Dat", "2");
  ASSERT_EQ(mkdir(Host("Empty Dir").c_str(), 0755), 0);
  struct Case {
    const char* asked;
    int stat;      // FsStat
    int64_t size;  // of what it found
  } cases[] = {
      {"C:\\MSGBASE\\MSGHDR.BBS", 0, 3},   // only the search finds it
      {"C:\\MsgBase\\msghdr.bbs", 0, 5},   // as given, though Msghdr.Bbs is there too
      {"C:\\msgbase\\msghdr.bbs", 0, 5},   // the search, then the last name as given
      {"C:\\MSGBASE\\NONE.BBS", kErrFileNotFound, 0},
      {"C:\\NOSUCH\\MSGHDR.BBS", kErrPathNotFound, 0},
      {"C:\\USERSIDX.BBS\\X", kErrPathNotFound, 0},
  };
  for (const Case& c : cases) {
    FsFileInfo info;
    EXPECT_EQ(FsStat(c.asked, info), c.stat) << c.asked;
    if (c.stat == 0) {
      EXPECT_EQ(info.size, c.size) << c.asked;
    }
    FsOpenOptions ro;
    ro.access = kFsRead;
    int fd = -1;
    EXPECT_EQ(FsOpen(c.asked, ro, fd), c.stat) << c.asked;
    if (fd >= 0) FsClose(fd);
    EXPECT_EQ(FsCanWrite(c.asked), c.stat) << c.asked;
  }

  EXPECT_EQ(FsUnlink("C:\\GONE\\ONE.DAT"), 0);
  EXPECT_FALSE(dir.exists("Gone/One.Dat"));
  EXPECT_EQ(FsUnlink("C:\\GONE\\ONE.DAT"), kErrFileNotFound);
  EXPECT_EQ(FsRmdir("C:\\GONE"), kErrDirNotEmpty);
  EXPECT_EQ(FsUnlink("C:\\gone\\two.dat"), 0);
  EXPECT_EQ(FsRmdir("C:\\GONE"), 0);
  EXPECT_FALSE(dir.exists("Gone"));
  EXPECT_EQ(FsRmdir("C:\\GONE"), kErrFileNotFound);
  EXPECT_EQ(FsUnlink("C:\\GONE\\TWO.DAT"), kErrPathNotFound);

  test::CurrentDir here;
  ASSERT_TRUE(here.Enter(dir.path()));
  EXPECT_EQ(FsChangeDir("C:\\EMPTY DIR"), 0);
  EXPECT_EQ(FsCurrentDir(), Host("Empty Dir"));
  EXPECT_EQ(FsChangeDir("C:\\NOSUCH"), kErrFileNotFound);
}

TEST(PathResolveInput, EmptyOrNulInsideIsAnInvalidName) {
  std::string host;
  EXPECT_EQ(ResolveDosPath("", host), kErrInvalidName);
  EXPECT_EQ(ResolveDosPath(std::string_view("a\0b", 3), host), kErrInvalidName);
}

}  // namespace
}  // namespace korvix
