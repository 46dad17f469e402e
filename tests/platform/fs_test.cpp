// The platform file layer: errno mapping, create modes, renames, listings and
// the inside-a-directory check.
#include "platform/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace korvix {
namespace {

// Several errno values share one Windows number, such as EACCES and EPERM, which both become 5, so
// the mapping cannot be reversed.
TEST(FsErrors, ErrnoBecomesTheWindowsNumber) {
  struct Case {
    int err;
    int win;
  } cases[] = {
      {0, 0},          {ENOENT, 2},   {ENOTDIR, 3},  {EMFILE, 4},   {ENFILE, 4},     {EACCES, 5},
      {EPERM, 5},      {EBADF, 6},    {EXDEV, 17},   {EEXIST, 80},  {ENOSPC, 112},   {EAGAIN, 33},
      {ETXTBSY, 32},   {ENOTEMPTY, 145}, {EIO, 31},
  };
  for (const Case& c : cases) EXPECT_EQ(WinErrorFromErrno(c.err), c.win) << c.err;
}

class Fs : public ::testing::Test {
 protected:
  std::string P(const std::string& rel) { return dir.file(rel); }
  test::TempDir dir;
};

// The steps work on one file and depend on their order: the first finds nothing, the second makes
// the file, and the later ones meet it as existing.
TEST_F(Fs, CreateModes) {
  struct Step {
    FsCreate how;
    int err;
    bool created;
    const char* after;  // contents after writing "new" (nullptr: not opened)
  } steps[] = {
      {FsCreate::OpenExisting, kErrFileNotFound, false, nullptr},
      {FsCreate::OpenAlways, 0, true, "new"},
      {FsCreate::OpenAlways, 0, false, "new"},   // existing: opened, not truncated
      {FsCreate::CreateNew, kErrFileExists, false, nullptr},
      {FsCreate::CreateAlways, 0, true, "new"},  // truncated, then written
      {FsCreate::OpenExisting, 0, false, "new"},
  };
  for (const Step& s : steps) {
    FsOpenOptions opt;
    opt.create = s.how;
    int fd = -1;
    // Starting from true shows that FsOpen also writes the flag when it fails, since the failing
    // steps expect false.
    bool created = true;
    EXPECT_EQ(FsOpen(P("f.dat"), opt, fd, &created), s.err);
    EXPECT_EQ(created, s.created);
    if (s.after) {
      ASSERT_GE(fd, 0);
      size_t put = 0;
      EXPECT_EQ(FsWrite(fd, "new", 3, put), 0);
      EXPECT_EQ(FsClose(fd), 0);
      EXPECT_EQ(dir.read("f.dat"), s.after);
    } else {
      EXPECT_EQ(fd, -1);
    }
  }
  // Directories are not opened as files.
  FsOpenOptions ro;
  // Read access matters here: POSIX lets a directory be opened for reading, so the file layer
  // itself has to refuse it.
  ro.access = kFsRead;
  int fd = -1;
  EXPECT_EQ(FsOpen(dir.path(), ro, fd), kErrAccessDenied);
}

TEST_F(Fs, RenameReplacesOnlyWhenAsked) {
  dir.write("a", "A");
  dir.write("b", "B");
  // The refused rename must leave both files as they were, which the next rename relies on to
  // bring "A" into b.
  EXPECT_EQ(FsRename(P("a"), P("b"), false), kErrFileExists);
  EXPECT_EQ(dir.read("b"), "B");
  EXPECT_EQ(FsRename(P("a"), P("b"), true), 0);
  EXPECT_EQ(dir.read("b"), "A");
  EXPECT_FALSE(dir.exists("a"));
  // The name a went away with the successful rename, so this fails for the missing source.
  EXPECT_EQ(FsRename(P("a"), P("c"), false), kErrFileNotFound);
}

TEST_F(Fs, AnOpenFileKnowsWhenAnotherTookItsName) {
  dir.write("db", "old contents");
  dir.write("db.new", "new");
  int fd = -1;
  FsOpenOptions ro;
  ro.access = kFsRead;
  ASSERT_EQ(FsOpen(P("db"), ro, fd), 0);
  EXPECT_TRUE(FsSameFile(fd, P("db")));
  size_t got = 0;
  char buf[8] = {};
  // In "old contents" offset 4 is the c, so 3 bytes give "con".
  EXPECT_EQ(FsReadAt(fd, 4, buf, 3, got), 0);
  EXPECT_EQ(std::string(buf, got), "con");
  // The text is 12 bytes long, so from offset 10 only 2 of the 8 bytes asked for exist. A short
  // read at the end counts as success, and got tells the real length.
  EXPECT_EQ(FsReadAt(fd, 10, buf, 8, got), 0);  // up to the end
  EXPECT_EQ(std::string(buf, got), "ts");
  // The open descriptor keeps referring to the old file after the rename, while the name now leads
  // to the new one. FsSameFile has to notice this difference, and a name that does not exist
  // counts as different too.
  ASSERT_EQ(FsRename(P("db.new"), P("db"), true), 0);
  EXPECT_FALSE(FsSameFile(fd, P("db")));
  EXPECT_FALSE(FsSameFile(fd, P("missing")));
  EXPECT_EQ(FsClose(fd), 0);
}

TEST_F(Fs, ListingsAreSortedWithoutDotEntries) {
  dir.write("b.txt", "bb");
  dir.write("A.TXT", "a");
  dir.write("sub/x", "");
  std::vector<FsDirEntry> e;
  ASSERT_EQ(FsListDir(dir.path(), e), 0);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].name, "A.TXT");
  EXPECT_EQ(e[1].name, "b.txt");
  EXPECT_EQ(e[1].info.size, 2);
  EXPECT_TRUE(e[2].info.isDir);
  // A missing directory is reported as a missing path, not as a missing file.
  EXPECT_EQ(FsListDir(P("missing"), e), kErrPathNotFound);
}

// A filtered listing gives only the names it keeps; the names' listing
// tells each entry's kind as the stat of the full listing does, a symbolic
// link counting as what it leads to.
TEST_F(Fs, FilteredListingsKeepOnlyTheNamesAsked) {
  dir.write("RAXIT3.10", "");
  dir.write("raxit12.5", "");
  dir.write("rabusy.3", "");
  dir.write("RAXITDIR/x", "");
  ASSERT_EQ(symlink(P("RAXITDIR").c_str(), P("raxitlink").c_str()), 0);
  // The filter accepts two spellings, all capitals or all small letters, and so drops rabusy.3.
  auto raxit = [](std::string_view n) { return n.size() >= 5 && (n.substr(0, 5) == "RAXIT" || n.substr(0, 5) == "raxit"); };

  std::vector<FsDirEntry> e;
  ASSERT_EQ(FsListDir(dir.path(), e, raxit), 0);
  std::vector<FsDirName> names;
  ASSERT_EQ(FsListNames(dir.path(), names, raxit), 0);
  ASSERT_EQ(e.size(), 4u);
  ASSERT_EQ(names.size(), 4u);
  // The order is by byte value, capitals before small letters. Sorting without regard to case
  // would put raxit12.5 first.
  const char* want[] = {"RAXIT3.10", "RAXITDIR", "raxit12.5", "raxitlink"};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(want[i]);
    EXPECT_EQ(e[i].name, want[i]);
    EXPECT_EQ(names[i].name, want[i]);
    EXPECT_EQ(names[i].isDir, e[i].info.isDir);
    // The odd places hold RAXITDIR and raxitlink, the directory and the link that leads to it.
    EXPECT_EQ(names[i].isDir, i % 2 == 1);
  }
  ASSERT_EQ(FsListNames(dir.path(), names), 0);
  EXPECT_EQ(names.size(), 5u);
  EXPECT_EQ(FsListNames(P("missing"), names), kErrPathNotFound);
}

TEST_F(Fs, InsideTheDirectory) {
  dir.write("area/file", "");
  dir.write("other/file", "");
  ASSERT_EQ(symlink(P("other").c_str(), P("area/out").c_str()), 0);
  std::string area = P("area");
  EXPECT_TRUE(FsPathIsInside(area, P("area/file")));
  // A file that does not exist yet can still be inside, as is needed before it is created.
  EXPECT_TRUE(FsPathIsInside(area, P("area/new")));
  // The directory does not count as being inside itself.
  EXPECT_FALSE(FsPathIsInside(area, P("area")));
  EXPECT_FALSE(FsPathIsInside(area, P("area/../other/file")));
  // The path looks inside by its text, but the link out leads to other, so links must be resolved
  // before comparing.
  EXPECT_FALSE(FsPathIsInside(area, P("area/out/file")));
  // "areax" begins with "area", so a plain prefix comparison without the separator would wrongly
  // accept it.
  EXPECT_FALSE(FsPathIsInside(area, P("areax/file")));
}

TEST_F(Fs, WaitingLockGoesThroughOnceFree) {
  dir.write("l", "0123456789");
  FsOpenOptions opt;
  int a = -1, b = -1;
  ASSERT_EQ(FsOpen(P("l"), opt, a), 0);
  ASSERT_EQ(FsOpen(P("l"), opt, b), 0);
  EXPECT_EQ(FsLockRange(a, 2, 3, false), 0);
  // The first lock covers bytes 2 to 4, so byte 4 collides. Both descriptors belong to one
  // process, so the lock must be held by the open file and not by the process.
  EXPECT_EQ(FsLockRange(b, 4, 1, false), kErrLockViolation);
  EXPECT_EQ(FsUnlockRange(a, 2, 3), 0);
  // The waiting form is tried only after the unlock; before it, this single thread would wait for
  // itself forever.
  EXPECT_EQ(FsLockRange(b, 4, 1, true), 0);
  FsClose(a);
  FsClose(b);
}

}  // namespace
}  // namespace korvix
