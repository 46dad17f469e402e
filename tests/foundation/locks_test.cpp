// Byte-range locks between processes: a second process holding a byte makes
// our attempt fail with the lock-conflict code until it lets go.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "foundation/fileobj.h"
#include "foundation/region_lock.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace korvix {
namespace {

// A child process that opens the file, locks a range and holds it until told
// to let go.
class LockHolder {
 public:
  LockHolder(const std::string& path, uint32_t offset, uint32_t length) {
    int toChild[2], toParent[2];
    EXPECT_EQ(pipe(toChild), 0);
    EXPECT_EQ(pipe(toParent), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(toChild[1]);
      close(toParent[0]);
      tFileObj f;
      f.Assign(ShortString(path));
      char status = 'x';
      if (f.Open(1) && LockBytes(f.Handle, offset, length) == 0) status = 'L';
      (void)!write(toParent[1], &status, 1);
      char go;
      (void)!read(toChild[0], &go, 1);
      status = UnlockBytes(f.Handle, offset, length) == 0 ? 'U' : 'x';
      (void)!write(toParent[1], &status, 1);
      (void)!read(toChild[0], &go, 1);
      _exit(0);
    }
    close(toChild[0]);
    close(toParent[1]);
    tell_ = toChild[1];
    hear_ = toParent[0];
    EXPECT_EQ(Hear(), 'L');
  }
  ~LockHolder() {
    close(tell_);  // the child's last read ends
    close(hear_);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
  void Release() {
    (void)!write(tell_, "g", 1);
    EXPECT_EQ(Hear(), 'U');
  }

 private:
  char Hear() {
    char c = 0;
    return read(hear_, &c, 1) == 1 ? c : 0;
  }
  pid_t pid_ = -1;
  int tell_ = -1, hear_ = -1;
};

class Locks : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("msginfo.bbs", std::string(1000, '\0'));
    path = dir.file("msginfo.bbs");
    f.Assign(ShortString(path));
    ASSERT_TRUE(f.Open(1));
  }
  test::TempDir dir;
  std::string path;
  tFileObj f;
};

TEST_F(Locks, AnotherProcessHoldingAByteGivesLockConflictUntilReleased) {
  LockHolder other(path, 406, 1);
  EXPECT_EQ(LockBytes(f.Handle, 406, 1), kErrLockViolation);
  EXPECT_EQ(LockBytes(f.Handle, 400, 10), kErrLockViolation);  // overlapping
  EXPECT_EQ(LockBytes(f.Handle, 407, 1), 0);                   // the next byte is free
  EXPECT_EQ(UnlockBytes(f.Handle, 407, 1), 0);
  other.Release();
  EXPECT_EQ(LockBytes(f.Handle, 406, 1), 0);
  EXPECT_EQ(UnlockBytes(f.Handle, 406, 1), 0);
}

TEST_F(Locks, OurLockHoldsAgainstAnotherProcess) {
  ASSERT_EQ(LockBytes(f.Handle, 0, 194), 0);
  pid_t pid = fork();
  if (pid == 0) {
    tFileObj g;
    g.Assign(ShortString(path));
    int code = g.Open(1) ? LockBytes(g.Handle, 100, 1) : 99;
    _exit(code);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), kErrLockViolation);
}

TEST_F(Locks, BelongToTheOpenFileNotToTheProcess) {
  ASSERT_EQ(LockBytes(f.Handle, 0, 1), 0);
  // Closing another descriptor of the same file in this process does not
  // drop the lock (a classic POSIX lock would vanish here).
  {
    tFileObj reader;
    reader.Assign(ShortString(path));
    reader.FileMode = kModeReadDenyNone;
    ASSERT_TRUE(reader.Open(1));
    reader.Close();
  }
  // A second open file of this same process conflicts like another node.
  tFileObj second;
  second.Assign(ShortString(path));
  ASSERT_TRUE(second.Open(1));
  EXPECT_EQ(LockBytes(second.Handle, 0, 1), kErrLockViolation);
  // Closing the holder's file releases its locks.
  f.Close();
  EXPECT_EQ(LockBytes(second.Handle, 0, 1), 0);
}

TEST_F(Locks, RefusedWithoutWriteAccessOrLength) {
  tFileObj ro;
  ro.Assign(ShortString(path));
  ro.FileMode = kModeReadDenyNone;
  ASSERT_TRUE(ro.Open(1));
  EXPECT_EQ(LockBytes(ro.Handle, 0, 1), kErrAccessDenied);
  EXPECT_EQ(LockBytes(f.Handle, 0, 0), kErrInvalidParameter);
  EXPECT_EQ(LockBytes(-1, 0, 1), kErrInvalidHandle);
}

TEST_F(Locks, RegionLockTriesTwentyTimesApartThenGivesTheConflict) {
  LockHolder other(path, 0, 1);
  test::ScopedFakeClock clock;
  EXPECT_EQ(LockFileRegion(f, 0, 1), kErrLockViolation);
  // 19 waits of 10-50 ms between the 20 attempts.
  EXPECT_GE(clock->totalSleptMs(), 19u * 10);
  EXPECT_LE(clock->totalSleptMs(), 19u * 50);
  other.Release();
  EXPECT_EQ(LockFileRegion(f, 0, 1), 0);
  EXPECT_EQ(UnlockFileRegion(f, 0, 1), 0);
  tFileObj closed;
  EXPECT_EQ(LockFileRegion(closed, 0, 1), kErrInvalidHandle);
}

}  // namespace
}  // namespace korvix
