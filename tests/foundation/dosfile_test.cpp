// DOS-style path, search, date and copy routines.
#include "foundation/dosfile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <set>
#include <string>

#include "foundation/fileobj.h"
#include "platform/fs.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace korvix {
namespace {

// SplitPath cuts after the last backslash or, without one, after the drive colon, and splits the
// rest at its last dot. The extension keeps its dot, so the parts joined give the path back:
// "TXT\" + "fdb3.tar" + ".gz". A dot in a directory name does not count.
TEST(DosPaths, SplitAndParts) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"C:\\BBS\\CONFIG.RA", "C:\\BBS\\", "CONFIG", ".RA"},
      {"C:CONFIG.RA", "C:", "CONFIG", ".RA"},
      {"TXT\\fdb3.tar.gz", "TXT\\", "fdb3.tar", ".gz"},
      {"NOEXT", "", "NOEXT", ""},
      {"/srv/bbs/file.txt", "", "/srv/bbs/file", ".txt"},  // "/" is no separator here
      {"C:\\BBS.V2\\README", "C:\\BBS.V2\\", "README", ""},
  };
  for (const Case& c : cases) {
    ShortString d, n, e;
    SplitPath(c.path, d, n, e);
    EXPECT_EQ(d, c.dir) << c.path;
    EXPECT_EQ(n, c.name) << c.path;
    EXPECT_EQ(e, c.ext) << c.path;
  }
}

// These helpers follow other rules than SplitPath: "/" separates as well as "\", and the extension
// starts after the first dot of the name, in capitals. So "arc.tar.gz" gives "TAR.GZ" and strips
// down to "arc", and its .rdx name loses both endings. The two families are not interchangeable.
TEST(DosPaths, NameDirExtension) {
  struct Case {
    const char* path;
    const char* name;
    const char* dir;
    const char* ext;
    const char* stripped;
    const char* rdx;
  } cases[] = {
      {"C:\\BBS\\messages.ra", "messages.ra", "C:\\BBS\\", "RA", "C:\\BBS\\messages", "C:\\BBS\\messages.rdx"},
      {"/srv/bbs/files.ra", "files.ra", "/srv/bbs/", "RA", "/srv/bbs/files", "/srv/bbs/files.rdx"},
      {"arc.tar.gz", "arc.tar.gz", "", "TAR.GZ", "arc", "arc.rdx"},
      {"..\\DATA\\mgroups.ra", "mgroups.ra", "..\\DATA\\", "RA", "..\\DATA\\mgroups", "..\\DATA\\mgroups.rdx"},
      {"C:\\BBS\\NOEXT", "NOEXT", "C:\\BBS\\", "", "C:\\BBS\\NOEXT", "C:\\BBS\\NOEXT.rdx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetNamePart(c.path), c.name) << c.path;
    EXPECT_EQ(GetDirPart(c.path), c.dir) << c.path;
    EXPECT_EQ(GetExtension(c.path), c.ext) << c.path;
    EXPECT_EQ(StripExtension(c.path), c.stripped) << c.path;
    EXPECT_EQ(MakeRdxName(c.path), c.rdx) << c.path;
  }
}

// EnsureBackslash leaves an empty path, a bare drive and a path ending in "/" alone; "C:\" would
// mean the root where "C:" means the drive's current directory. StripBackslash removes a whole run
// of trailing backslashes but keeps a lone "\", which is the root.
TEST(DosPaths, Backslashes) {
  struct Case {
    const char* in;
    const char* ensured;
    const char* stripped;
  } cases[] = {
      {"", "", ""},
      {"C:", "C:", "C:"},
      {"C:\\BBS", "C:\\BBS\\", "C:\\BBS"},
      {"C:\\BBS\\", "C:\\BBS\\", "C:\\BBS"},
      {"C:\\BBS\\\\", "C:\\BBS\\\\", "C:\\BBS"},
      {"/srv/bbs/", "/srv/bbs/", "/srv/bbs/"},
      {"\\", "\\", "\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EnsureBackslash(c.in), c.ensured) << c.in;
    EXPECT_EQ(StripBackslash(c.in), c.stripped) << c.in;
  }
}

TEST(DosPaths, FtpUrlsAndEnvironment) {
  EXPECT_TRUE(IsFtpUrl("ftp://host/file"));
  EXPECT_TRUE(IsFtpUrl("FTP://HOST"));
  EXPECT_FALSE(IsFtpUrl("ftp:/host"));
  EXPECT_FALSE(IsFtpUrl("C:\\FTP\\"));

  // Set in mixed case, then looked up in capitals and in small letters: GetEnv has to match names
  // without regard to case.
  setenv("KorvixTestVar", "value", 1);
  ShortString v;
  GetEnv("KORVIXTESTVAR", v);
  EXPECT_EQ(v, "value");
  GetEnv("korvixtestvar", v);
  EXPECT_EQ(v, "value");
  unsetenv("KorvixTestVar");
  // v still holds "value" here, so this shows that a missing variable empties the result instead
  // of leaving old text in it.
  GetEnv("KORVIXTESTVAR", v);
  EXPECT_EQ(v, "");

  setenv("RA", "/ra/dir", 1);
  setenv("KORVIX", "", 1);
  GetSystemDir(v);
  EXPECT_EQ(v, "/ra/dir");  // KORVIX empty: RA
  setenv("KORVIX", "/korvix/dir", 1);
  GetSystemDir(v);
  EXPECT_EQ(v, "/korvix/dir");
  unsetenv("KORVIX");
  unsetenv("RA");
}

// Case is ignored, blanks around the mask are dropped, "*.*" also takes names without a dot, and
// "*." takes names that have no extension. "*" may run across dots, so "*.GZ" finds ARC.TAR.GZ and
// "ABC*" finds ABCDEF.ZIP. "A?C" has no star to cover ".TXT" and so refuses ABC.TXT.
TEST(Wildcards, DosResults) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},
      {"*.*", "FILE.TXT", true},
      {"*", "FILE.TXT", true},
      {"*.TXT", "readme.txt", true},
      {"*.txt", "README.TXT", true},
      {"*.TXT", "README.DOC", false},
      {"ABC*", "ABCDEF", true},
      {"ABC*", "ABC", true},
      {"ABC*", "ABCDEF.ZIP", true},
      {"ABC*", "ABDEF", false},
      {"????.TXT", "ABCD.TXT", true},
      {"????.TXT", "ABCDE.TXT", false},
      {"ABCD?.TXT", "ABCDE.TXT", true},
      {"ABCD?.TXT", "ABCDEF.TXT", false},
      {"FILE?.*", "FILE1.ZIP", true},
      {"*.", "README", true},
      {"*.", "README.TXT", false},
      {"CONFIG.RA", "config.ra", true},
      {"CONFIG.RA", "CONFIG.RAX", false},
      {"A?C", "ABC", true},
      {"A?C", "ABC.TXT", false},
      {"*.GZ", "ARC.TAR.GZ", true},
      {" *.TXT ", "NOTE.TXT", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchWildcard(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
}

// IsSafeOutsideName judges the text alone: it refuses an empty name, either separator, a drive
// prefix, a leading "-", control characters and "..", even inside "a..b". JoinOutsideName looks at
// the disk too, hence the real files and the link in the second half.
TEST(OutsideNames, OneCheckBeforeJoining) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"upload.zip", true}, {"My File.txt", true}, {"", false},          {"../etc/passwd", false},
      {"..", false},        {"a/b", false},         {"a\\b", false},    {"C:evil", false},
      {"-rf", false},       {"tab\there", false},   {"bell\x07", false}, {"a..b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeOutsideName(c.name), c.ok) << c.name;

  test::TempDir dir;
  dir.write("area/inside.txt", "i");
  dir.write("secret.txt", "s");
  // The link lies in area but its target one level above. The name passes as text, so the refusal
  // has to come from following the link.
  ASSERT_EQ(symlink(dir.file("secret.txt").c_str(), dir.file("area/link.txt").c_str()), 0);
  ShortString path;
  ShortString area(dir.path() + "/area");
  EXPECT_TRUE(JoinOutsideName(area, "inside.txt", path));
  EXPECT_EQ(path, ShortString(dir.path() + "/area\\inside.txt"));
  EXPECT_TRUE(JoinOutsideName(area, "new.zip", path));
  // A link that leads out of the directory does not pass.
  EXPECT_FALSE(JoinOutsideName(area, "link.txt", path));
  // path held the joined "new.zip" until this call; a refusal empties it, so no stale path is left
  // to open.
  EXPECT_EQ(path, "");
  EXPECT_FALSE(JoinOutsideName(area, "../secret.txt", path));
}

// The entries differ in what a DOS search sees: a leading dot means hidden, mode 0444 means
// read-only, SUB is a directory. The tests ask for them in other case as well.
class DosFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("FILES/README.TXT", "12345");
    dir.write("FILES/notes.txt", "abc");
    dir.write("FILES/.hidden.txt", "h");
    dir.write("FILES/arc.zip", "zip");
    dir.write("FILES/SUB/inner.txt", "x");
    chmod(dir.file("FILES/notes.txt").c_str(), 0444);
  }
  ShortString Name(const std::string& rel) { return ShortString(dir.file(rel)); }
  test::TempDir dir;
};

TEST_F(DosFiles, FindFirstAndNextWithAttributes) {
  // DosError is both the loop condition and the outcome: 0 means that the search record holds a
  // hit. Checking for kErrNoMoreFiles afterwards keeps another error from passing as the end of
  // the list. The set is there because the host returns directory entries in no fixed order.
  auto find = [&](const std::string& mask, uint8_t attr) {
    std::set<std::string> names;
    SearchRec s;
    DosFindFirst(Name(mask), attr, s);
    while (DosError == 0) {
      names.insert(s.Name.str());
      DosFindNext(s);
    }
    EXPECT_EQ(DosError, kErrNoMoreFiles);
    return names;
  };
  EXPECT_EQ(find("files/*.txt", 0), (std::set<std::string>{"README.TXT", "notes.txt"}));
  EXPECT_EQ(find("files/*.txt", faHidden), (std::set<std::string>{".hidden.txt", "README.TXT", "notes.txt"}));
  // faDirectory adds to the plain files and does not filter for directories: SUB joins the three
  // visible files, while .hidden.txt stays out without faHidden.
  EXPECT_EQ(find("files/*.*", faDirectory),
            (std::set<std::string>{"README.TXT", "SUB", "arc.zip", "notes.txt"}));

  SearchRec s;
  DosFindFirst(Name("FILES/README.TXT"), faExistMask, s);
  ASSERT_EQ(DosError, 0);
  EXPECT_EQ(s.Size, 5);
  EXPECT_EQ(s.Attr, faArchive);
  DosFindFirst(Name("FILES/NOTES.TXT"), faExistMask, s);
  ASSERT_EQ(DosError, 0);
  EXPECT_EQ(s.Attr, faArchive | faReadOnly);
  DosFindFirst(Name("FILES/SUB"), faExistMask, s);
  ASSERT_EQ(DosError, 0);
  EXPECT_EQ(s.Attr & faDirectory, faDirectory);

  // Nothing found has two codes: no match in an existing directory gives kErrNoMoreFiles, a
  // missing directory gives kErrPathNotFound.
  DosFindFirst(Name("FILES/*.EXE"), faAnyFile, s);
  EXPECT_EQ(DosError, kErrNoMoreFiles);
  DosFindFirst(Name("NOWHERE/*.*"), faAnyFile, s);
  EXPECT_EQ(DosError, kErrPathNotFound);
}

TEST_F(DosFiles, ExistenceAndCounts) {
  EXPECT_TRUE(FileExist(Name("files/readme.txt")));
  EXPECT_TRUE(FileExist(ShortString(dir.path() + "\\FILES\\SUB\\")));  // a directory, by its trailing "\"
  EXPECT_FALSE(FileExist(Name("FILES/README.TXT/")));                   // a file is no directory
  EXPECT_TRUE(FileExist(Name("FILES/*.ZIP")));
  EXPECT_FALSE(FileExist(Name("FILES/*.EXE")));
  EXPECT_FALSE(FileExist(Name("FILES/missing.txt")));
  EXPECT_EQ(CountFiles(Name("FILES")), 4);  // the directory SUB is no file
  EXPECT_EQ(CountFileRecords(Name("FILES/README.TXT"), 2), 2);
  EXPECT_EQ(CountFileRecords(Name("FILES/missing.txt"), 2), 0);
}

TEST_F(DosFiles, DatesOfFiles) {
  test::ScopedFakeClock clock(2025, 11, 23, 14, 30, 20);
  // By the packing used below, 2201600 is 33 * 65536 + 38912: the high half, 0 << 9 | 1 << 5 | 1 =
  // 33, is 1 January 1980, the low half, 19 << 11, is 19:00:00. A missing file thus reads as a
  // fixed early date.
  EXPECT_EQ(GetPackedFileDate(Name("FILES/missing.txt")), 2201600u);
  ShortString s;
  FileDateStr(Name("FILES/missing.txt"), s);
  EXPECT_EQ(s, "01-01-80");

  TouchFile(Name("FILES/README.TXT"));
  FileDateStr(Name("FILES/README.TXT"), s);
  EXPECT_EQ(s, "11-23-25");
  // The date fills the high half, 45 << 9 | 11 << 5 | 23 = 23415, and the time the low half, 28672
  // + 960 + 10 = 29642. Seconds are stored in steps of two, so an odd second would not survive.
  const uint32_t packed = (uint32_t{(2025 - 1980) << 9 | 11 << 5 | 23} << 16) | (14 << 11 | 30 << 5 | 20 / 2);
  EXPECT_EQ(GetPackedFileDate(Name("FILES/README.TXT")), packed);
}

TEST_F(DosFiles, CopyKeepsTheDateAndNeverLeavesAPartialCopy) {
  std::string big(5000, 'b');
  dir.write("big.dat", big);
  tFileObj f;
  f.Assign(Name("big.dat"));
  ASSERT_TRUE(f.Open(1));
  const uint32_t packed = (uint32_t{(2001 - 1980) << 9 | 2 << 5 | 3} << 16) | (4 << 11 | 5 << 5 | 6 / 2);
  f.SetFileDate(packed);
  f.Close();

  EXPECT_TRUE(FileCopyKeepDate(Name("big.dat"), Name("copy.dat"), true));
  EXPECT_EQ(dir.read("copy.dat"), big);
  EXPECT_EQ(GetPackedFileDate(Name("copy.dat")), packed);
  EXPECT_FALSE(FileCopyKeepDate(Name("missing.dat"), Name("copy2.dat"), true));
  EXPECT_FALSE(dir.exists("copy2.dat"));
  // A copy onto itself would empty it first: refused.
  EXPECT_FALSE(FileCopyKeepDate(Name("big.dat"), Name("BIG.DAT"), false));
  EXPECT_EQ(dir.read("big.dat"), big);

  // A copy that runs out of room is removed, and reported as failed.
  std::string dest = dir.file("short.dat");
  std::string src = dir.file("big.dat");
  // The limit binds the whole process, and a lowered hard limit cannot be raised again without
  // privilege, so it is set in a child.
  pid_t pid = fork();
  if (pid == 0) {
    // A write past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the copy has to handle; 2048 of the 5000 bytes
    // fit.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {2048, 2048};
    setrlimit(RLIMIT_FSIZE, &lim);
    // Status 0 means that the copy reported failure. _exit skips destructors and exit handlers, so
    // the child does not clean up what the parent still uses.
    _exit(FileCopyKeepDate(ShortString(src), ShortString(dest), false) ? 1 : 0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_FALSE(dir.exists("short.dat"));
}

// MoveFileObj takes an open object, closes it and moves the file; on success the object has the
// new name and stays closed. On refusal it keeps the old name, unlike tFileObj::Rename, which
// takes the new one even when it fails.
TEST_F(DosFiles, MovesRenameAndReportTheirOutcome) {
  dir.write("a.txt", "A");
  dir.write("b.txt", "B");
  tFileObj f;
  f.Assign(Name("a.txt"));
  ASSERT_TRUE(f.Open(1));
  EXPECT_TRUE(MoveFileObj(f, Name("FILES/moved.txt")));
  EXPECT_FALSE(f.IsOpen);
  EXPECT_EQ(f.FileName, Name("FILES/moved.txt"));
  EXPECT_EQ(dir.read("FILES/moved.txt"), "A");

  // Onto an existing file: refused, the object keeps its old name.
  EXPECT_FALSE(MoveFileObj(f, Name("b.txt")));
  EXPECT_EQ(f.FileName, Name("FILES/moved.txt"));
  EXPECT_EQ(dir.read("b.txt"), "B");
  EXPECT_FALSE(MoveFileByName(Name("nothing.txt"), Name("c.txt")));
}

TEST_F(DosFiles, MoveToAnotherFileSystemCopiesThenErases) {
  // /dev/shm is a file system of its own on most machines.
  struct stat a, b;
  // With equal device numbers a plain rename would do and the copy would not be exercised, so the
  // test is skipped instead of passing for nothing.
  if (stat("/dev/shm", &b) != 0 || stat(dir.path().c_str(), &a) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system here";
  char tmpl[] = "/dev/shm/korvix-move-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string other(tmpl);
  dir.write("m.txt", "move me");
  EXPECT_TRUE(MoveFileByName(Name("m.txt"), ShortString(other + "/m.txt")));
  EXPECT_FALSE(dir.exists("m.txt"));
  tFileObj f;
  f.Assign(ShortString(other + "/m.txt"));
  ASSERT_TRUE(f.Open(1));
  char buf[7];
  EXPECT_EQ(f.BlkRead(buf, 7), 7);
  EXPECT_EQ(std::string(buf, 7), "move me");
  f.Close();
  // Never onto an existing file there either.
  dir.write("m2.txt", "second");
  EXPECT_FALSE(MoveFileByName(Name("m2.txt"), ShortString(other + "/m.txt")));
  EXPECT_TRUE(dir.exists("m2.txt"));
  // This directory lies outside dir, and rmdir needs it empty, so the file goes first.
  unlink((other + "/m.txt").c_str());
  rmdir(other.c_str());
}

TEST_F(DosFiles, EraseFilesAndDirectories) {
  EXPECT_TRUE(EraseFile(Name("FILES/ARC.ZIP")));
  EXPECT_FALSE(EraseFile(Name("FILES/ARC.ZIP")));
  EXPECT_FALSE(EraseFile(Name("FILES/SUB")));  // a directory is no file
  EraseDirFiles(Name("FILES/SUB/*.*"), true);
  EXPECT_FALSE(dir.exists("FILES/SUB"));
  EraseDirFiles(Name("FILES/*.TXT"), false);
  EXPECT_FALSE(dir.exists("FILES/README.TXT"));
  EXPECT_FALSE(dir.exists("FILES/.hidden.txt"));  // hidden files are files too
}

TEST(ProcessHelpers, TimeSliceSleepsOnTheClockSeam) {
  test::ScopedFakeClock clock;
  ReleaseTimeSlice();
  Win32TimeSlice();
  EXPECT_EQ(clock->totalSleptMs(), 20u);
}

TEST(ProcessHelpers, ConsoleTitleIsKeptAndRestored) {
  static std::string shown;
  ConsoleTitleHook = [](const ShortString& t) { shown = t.str(); };
  SetConsoleTitleText("Korvix - Node #3");
  EXPECT_EQ(shown, "Korvix - Node #3");
  EXPECT_EQ(CurrentConsoleTitle(), "Korvix - Node #3");
  // The hook gets the title saved earlier, here an empty one, and the saved copy is used up: a
  // second restore does not call the hook, as the marker text "unchanged" shows.
  RestoreConsoleTitle();
  EXPECT_EQ(shown, "");
  shown = "unchanged";
  RestoreConsoleTitle();  // nothing saved any more
  EXPECT_EQ(shown, "unchanged");
  ConsoleTitleHook = nullptr;
}

TEST(DiskSpace, FreeBytesOfDirectoriesAndDrives) {
  test::TempDir dir;
  EXPECT_GT(GetDiskFreeOf(ShortString(dir.path())), 0);
  EXPECT_EQ(GetDiskFreeOf(ShortString(dir.path() + "/missing/deeper")), -1);
  // KORVIX_DRIVE_ plus the capital letter maps a DOS drive to a host directory; a small 'q' finds
  // it too.
  setenv("KORVIX_DRIVE_Q", dir.path().c_str(), 1);
  EXPECT_GT(GetDiskFree('q'), 0);
  unsetenv("KORVIX_DRIVE_Q");
  ShortString label;
  setenv("KORVIX_LABEL_Q", "BBSDATA", 1);
  GetVolumeLabel("Q:\\", label);
  EXPECT_EQ(label, "BBSDATA");
  unsetenv("KORVIX_LABEL_Q");
  GetVolumeLabel("Q:\\", label);
  EXPECT_EQ(label, "");
}

}  // namespace
}  // namespace korvix
