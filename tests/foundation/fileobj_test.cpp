// The file object and the retrying wrapper.
#include "foundation/fileobj.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "foundation/fatal_window.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/syslog.h"
#include "tests/support/current_dir.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace korvix {
namespace {

// Runs the test in a scratch directory with a fake clock, so that retries
// wait on the fake clock and the log lands in the scratch directory.
class FileObjTest : public ::testing::Test {
 protected:
  // The scratch directory is entered first, since log lines go to the current directory.
  // FatalFileErrorSeen is a global that the fatal tests set, so it has to be cleared here.
  void SetUp() override {
    ASSERT_TRUE(cwd.Enter(dir.path()));
    ResetSysLogSettings();
    ResetSessionGlobals();
    FatalFileErrorSeen = false;
  }
  void TearDown() override { ASSERT_TRUE(cwd.Leave()); }
  ShortString Name(const std::string& rel) { return ShortString(dir.file(rel)); }

  test::TempDir dir;
  test::CurrentDir cwd;
  test::ScopedFakeClock clock;
};

// 1017 bytes hold one record of 1016 and an odd byte. BlkRead returns the number of whole records
// it got, 1 of the 2 asked for, and does not treat the short count as an error; callers have to
// compare the count themselves.
TEST_F(FileObjTest, SizeAndPositionCountWholeRecords) {
  dir.write("users.bbs", std::string(1017, 'u'));
  tFileObj f;
  f.Assign(Name("users.bbs"));
  ASSERT_TRUE(f.Open(1016));
  EXPECT_EQ(f.FileSize(), 1);
  std::vector<char> rec(2 * 1016);
  EXPECT_EQ(f.BlkRead(rec.data(), 2), 1);  // the odd byte is no record
  EXPECT_EQ(f.Error, 0);
  EXPECT_EQ(f.FilePos(), 1);
  EXPECT_TRUE(f.Eof());
  f.Seek(0);
  EXPECT_EQ(f.FilePos(), 0);
  EXPECT_FALSE(f.Eof());
  EXPECT_EQ(f.FileSize(), 1);  // the position is kept
  EXPECT_EQ(f.FilePos(), 0);

  // Sizes and positions are counted in records, so a record size of 0 has to be caught before it
  // becomes a divisor.
  f.RecSize = 0;  // no record size: no records either
  EXPECT_EQ(f.FileSize(), 0);
  EXPECT_EQ(f.FilePos(), 0);
  EXPECT_EQ(f.BlkRead(rec.data(), 1), 0);
}

// The wrapper waits only while another node can still let go of the file:
// a sharing or lock error is tried seven times with six waits between, every
// other failure is answered after one try, with no wait at all.
TEST_F(FileObjTest, OnlySharingErrorsAreTriedAgain) {
  dir.write("small.dat", "abcd");
  // The program that runs this test is busy: Linux refuses to open it for
  // writing (ETXTBSY), the platform's sharing violation.
  char self[4096] = {};
  // readlink writes no terminator; the zeroed array and the byte held back from the length supply
  // it.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  int probe = open(self, O_WRONLY | O_CLOEXEC);
  // errno is read before close() gets a chance to change it.
  bool busyKnown = probe < 0 && errno == ETXTBSY;
  if (probe >= 0) close(probe);

  struct Case {
    const char* what;
    std::function<uint16_t()> run;
    uint16_t result;
    bool waits;
  };
  // This lambda hides the system's open() from here on, so the probe has to come before it. A
  // failed open can leave an object behind, hence CloseFileObj whatever the result.
  auto open = [](const ShortString& name, uint8_t mode) {
    tFileObj* f = nullptr;
    uint16_t r = OpenFileObj(f, name, 4, mode, false, false);
    CloseFileObj(f);
    return r;
  };
  auto withOpen = [this](uint8_t mode, const std::function<uint16_t(tFileObj*)>& step) {
    tFileObj* f = nullptr;
    EXPECT_EQ(OpenFileObj(f, Name("small.dat"), 4, mode, false, false), 0);
    uint16_t r = step(f);
    CloseFileObj(f);
    return r;
  };
  const Case cases[] = {
      {"a missing file", [&] { return open(Name("missing.dat"), kModeReadDenyNone); }, kErrFileNotFound, false},
      {"a missing directory", [&] { return open(Name("nodir/x.dat"), kModeReadDenyNone); }, kErrPathNotFound, false},
      {"a read at the end of the file",
       [&] {
         return withOpen(kModeReadDenyNone, [](tFileObj* f) {
           char rec[4];
           // small.dat is a single record of 4 bytes, and this first read takes it. The second
           // finds nothing, and ReadFileObj turns that into kErrDiskRead, where BlkRead would
           // answer with a short count.
           EXPECT_EQ(ReadFileObj(f, rec, 1), 0);
           return ReadFileObj(f, rec, 1);
         });
       },
       kErrDiskRead, false},
      {"a write to a file open for reading",
       [&] { return withOpen(kModeReadDenyNone, [](tFileObj* f) { return WriteFileObj(f, "wxyz", 1); }); },
       kErrInvalidHandle, false},
      {"a busy program opened for writing", [&] { return open(ShortString(self), kModeWriteDenyNone); },
       kErrSharingViolation, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.waits && !busyKnown) continue;  // a kernel that lets a running program be written
    // The fake clock's total runs on from case to case, so the difference is what counts.
    uint64_t before = clock->totalSleptMs();
    EXPECT_EQ(c.run(), c.result);
    uint64_t slept = clock->totalSleptMs() - before;
    if (c.waits) {
      EXPECT_GE(slept, 6 * 10u);  // six waits of 10-50 ms between seven tries
      EXPECT_LE(slept, 6 * 50u);
    } else {
      EXPECT_EQ(slept, 0u);
    }
  }
}

TEST_F(FileObjTest, OpeningAMissingFile) {
  tFileObj* f = nullptr;
  EXPECT_EQ(OpenFileObj(f, Name("missing.dat"), 1, kModeReadDenyNone, false, false), kErrFileNotFound);
  // A failed open still hands back an object, in closed state, and the caller has to pass it to
  // CloseFileObj. A blank name is turned down without making one.
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->IsOpen);
  CloseFileObj(f);

  // An empty name gives 2 and no object.
  EXPECT_EQ(OpenFileObj(f, "   ", 1, kModeReadDenyNone, false, false), kErrFileNotFound);
  EXPECT_EQ(f, nullptr);

  // With CreateIfMissing the file is made empty.
  EXPECT_EQ(OpenFileObj(f, Name("made.dat"), 1, kModeReadWriteDenyNone, true, false), 0);
  EXPECT_TRUE(f->WasCreated());
  CloseFileObj(f);
  EXPECT_EQ(dir.read("made.dat"), "");
}

TEST_F(FileObjTest, CreateIfMissingNeverTruncatesAnExistingFile) {
  dir.write("lastcall.bbs", "another node's record");
  tFileObj* f = nullptr;
  ASSERT_EQ(OpenFileObj(f, Name("lastcall.bbs"), 1, kModeReadWriteDenyNone, true, false), 0);
  // WasCreated tells an empty file just made from one that was already there, a difference the
  // result code 0 does not show.
  EXPECT_FALSE(f->WasCreated());
  CloseFileObj(f);
  EXPECT_EQ(dir.read("lastcall.bbs"), "another node's record");
}

// A refused rename leaves both files alone, but the object now carries the name of the file that
// stood in the way. Using it further would reach b.dat, so a.dat has to be assigned again before
// the next attempt.
TEST_F(FileObjTest, RenameNeverReplacesAndAlwaysTakesTheNewName) {
  dir.write("a.dat", "A");
  dir.write("b.dat", "B");
  tFileObj f;
  f.Assign(Name("a.dat"));
  EXPECT_FALSE(f.Rename(Name("b.dat")));
  EXPECT_EQ(f.IOResult(), kErrFileExists);
  EXPECT_EQ(f.FileName, Name("b.dat"));
  EXPECT_EQ(dir.read("b.dat"), "B");
  EXPECT_EQ(dir.read("a.dat"), "A");

  f.Assign(Name("a.dat"));
  EXPECT_TRUE(f.Rename(Name("c.dat")));
  EXPECT_EQ(dir.read("c.dat"), "A");
  EXPECT_FALSE(dir.exists("a.dat"));
}

TEST_F(FileObjTest, CloseIsHarmlessWhenClosedAndErrorIsSetOnlyOnFailure) {
  dir.write("x.dat", "xyz");
  tFileObj f;
  EXPECT_TRUE(f.Close());  // never opened
  f.Assign(Name("x.dat"));
  ASSERT_TRUE(f.Open(1));
  EXPECT_TRUE(f.Close());
  EXPECT_TRUE(f.Close());
  // -1 marks a closed object; 0 could not, because it is a valid descriptor.
  EXPECT_EQ(f.Handle, -1);
  EXPECT_EQ(f.HandleCopy, -1);
  EXPECT_EQ(f.IOResult(), 0);

  tFileObj* p = nullptr;
  CloseFileObj(p);  // nothing to do

  // A failure sets Error; a later success leaves it for IOResult to report.
  f.Assign(Name("nope.dat"));
  EXPECT_FALSE(f.Open(1));
  f.Assign(Name("x.dat"));
  EXPECT_TRUE(f.Open(1));
  // IOResult returns the stored error and clears it, so the second call gives 0. Left unread, an
  // old error is reported after a later operation that went well, as here.
  EXPECT_EQ(f.IOResult(), kErrFileNotFound);
  EXPECT_EQ(f.IOResult(), 0);
}

TEST_F(FileObjTest, DescriptorZeroIsAValidHandle) {
  dir.write("zero.dat", "0123");
  // The system hands out the lowest free descriptor, so with 0 closed the next open gets 0.
  // Standard input is kept in saved meanwhile. A test such as Handle > 0 for "open" would fail
  // here.
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  close(0);
  tFileObj f;
  f.Assign(Name("zero.dat"));
  bool opened = f.Open(1);
  int handle = f.Handle;
  char b[4] = {};
  int32_t n = f.BlkRead(b, 4);
  f.Close();
  // Standard input is put back before the first ASSERT on the results, since a failing ASSERT
  // leaves the test at once.
  dup2(saved, 0);
  close(saved);
  ASSERT_TRUE(opened);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::string(b, 4), "0123");
}

TEST_F(FileObjTest, ReadLnTakesEveryLineEnd) {
  // CR LF counts as one line end, so the position after "abc" is 3 + 2 = 5. A lone LF and a lone
  // CR end a line too, and the last line ends with the file.
  dir.write("lines.txt", "abc\r\ndef\nghi\rjkl");
  tFileObj f;
  f.Assign(Name("lines.txt"));
  ASSERT_TRUE(f.Open(1));
  ShortString s;
  f.ReadLn(s);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(f.FilePos(), 5);  // at "d"
  f.ReadLn(s);
  EXPECT_EQ(s, "def");
  f.ReadLn(s);
  EXPECT_EQ(s, "ghi");
  f.ReadLn(s);
  EXPECT_EQ(s, "jkl");
  EXPECT_TRUE(f.Eof());

  // MaxLen bounds the line; without an end in reach all bytes are kept.
  f.Seek(0);
  // The bounded read consumes just its two bytes, so the next read would go on at "c".
  f.ReadLn(s, 2);
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(f.FilePos(), 2);
}

TEST_F(FileObjTest, WriteLnKeepsItsLineEndWhenTheTextIsTooLong) {
  tFileObj f;
  f.Assign(Name("out.txt"));
  ASSERT_TRUE(f.Create(1));
  f.WriteLn("first");
  f.Seek(0);  // WriteLn appends wherever the position is
  // With CR LF the 255 characters would exceed the 255 bytes written, so the text gives way and is
  // cut to 253. The file then holds 7 + 253 + 2 = 262 bytes.
  f.WriteLn(ShortString(std::string(255, 'x')));
  f.Close();
  std::string text = dir.read("out.txt");
  ASSERT_EQ(text.size(), 7u + 255u);
  EXPECT_EQ(text.substr(0, 7), "first\r\n");
  EXPECT_EQ(text.substr(7, 253), std::string(253, 'x'));
  EXPECT_EQ(text.substr(260), "\r\n");
}

TEST_F(FileObjTest, AppendModeWritesGoToTheEnd) {
  dir.write("node1.ra", "old");
  tFileObj f;
  f.Assign(Name("node1.ra"));
  // fmAppend has to be in FileMode before Open; after that, moving the position to 0 does not
  // change where writes land.
  f.FileMode = kModeWriteDenyNone | fmAppend;
  ASSERT_TRUE(f.Open(1));
  f.Seek(0);
  EXPECT_EQ(f.BlkWrite("new", 3), 3);
  f.Close();
  EXPECT_EQ(dir.read("node1.ra"), "oldnew");
}

TEST_F(FileObjTest, DatesArePackedDosDateTimes) {
  dir.write("d.dat", "d");
  tFileObj f;
  f.Assign(Name("d.dat"));
  ASSERT_TRUE(f.Open(1));
  // The date half is 44 << 9 | 3 << 5 | 15 = 22639, the time half 26624 + 1440 + 15 = 28079. The
  // seconds are even, so halving them loses nothing.
  const uint32_t packed = (uint32_t{(2024 - 1980) << 9 | 3 << 5 | 15} << 16) | (13 << 11 | 45 << 5 | 30 / 2);
  f.SetFileDate(packed);
  EXPECT_EQ(f.GetFileDate(), packed);
  EXPECT_EQ(f.IOResult(), 0);
}

TEST_F(FileObjTest, FailedWriteIsReturnedAndLogged) {
  dir.write("ro.dat", "r");
  tFileObj* f = nullptr;
  ASSERT_EQ(OpenFileObj(f, Name("ro.dat"), 1, kModeReadDenyNone, false, false), 0);
  EXPECT_EQ(WriteFileObj(f, "abc", 3), kErrInvalidHandle);  // opened for reading only
  CloseFileObj(f);
  std::string log = dir.read("korvix.log");
  EXPECT_NE(log.find("! "), std::string::npos);
  EXPECT_NE(log.find("ro.dat"), std::string::npos);
  EXPECT_EQ(dir.read("ro.dat"), "r");
}

TEST_F(FileObjTest, WrapperWritesSeeksAndReadsRecords) {
  tFileObj* f = nullptr;
  ASSERT_EQ(OpenFileObj(f, Name("recs.dat"), 4, kModeReadWriteDenyNone, true, false), 0);
  EXPECT_EQ(WriteFileObj(f, "AAAA", 1), 0);
  EXPECT_EQ(WriteFileObj(f, "BBBBCCCC", 2), 0);
  // The position counts records: record 1 of size 4 starts at byte 4, where "BBBB" lies.
  SeekFileObj(f, 1);
  char rec[4];
  EXPECT_EQ(ReadFileObj(f, rec, 1), 0);
  EXPECT_EQ(std::string(rec, 4), "BBBB");
  CloseFileObj(f);
  EXPECT_EQ(dir.read("recs.dat"), "AAAABBBBCCCC");
}

// Takes the place of the modal window and keeps the two texts, joined by "|", so the test does not
// wait for a user.
struct RecordingWindow : FatalErrorWindow {
  void ShowModal(const ShortString& message, const ShortString& errorText) override {
    shown.push_back(message.str() + "|" + errorText.str());
  }
  std::vector<std::string> shown;
};

// Globals, because the hooks below are lambdas without captures. gLocalLines points at a local of
// the test, so the hooks have to be taken out before that test returns.
std::vector<std::string>* gLocalLines = nullptr;
int gTerminated = 0;

TEST_F(FileObjTest, FatalOpenFailureLogsShowsAndEndsTheSession) {
  RecordingWindow window;
  SetFatalErrorWindow(&window);
  std::vector<std::string> lines;
  gLocalLines = &lines;
  gTerminated = 0;
  FatalScreen.WriteLocalLine = [](const ShortString& l) { gLocalLines->push_back(l.str()); };
  Hooks.TerminateApplication = [] { ++gTerminated; };

  tFileObj* f = nullptr;
  // The last argument makes the failure fatal: it is logged, written to the local screen, shown in
  // the window and followed by TerminateApplication. That hook returns here, so the call still
  // comes back with the error code.
  EXPECT_EQ(OpenFileObj(f, "CONFIG.RA", 1, kModeReadDenyNone, false, true), kErrFileNotFound);
  CloseFileObj(f);
  SetFatalErrorWindow(nullptr);
  FatalScreen = FatalScreenHooks{};
  ResetHooks();

  // The name as the system holds it, and beside it where that is.
  const std::string host = " (" + dir.file("CONFIG.RA") + ")";
  std::string log = dir.read("korvix.log");
  EXPECT_NE(log.find("Unable to open file. \"CONFIG.RA\"" + host + "\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Last error: File not found\r\n"), std::string::npos);
  EXPECT_NE(log.find("Terminated Korvix/GUI\r\n"), std::string::npos);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "\xFE Error #2 occured while accessing CONFIG.RA" + host);
  EXPECT_EQ(lines[1], "\xFE Unable to open file.");
  ASSERT_EQ(window.shown.size(), 1u);
  EXPECT_EQ(window.shown[0], "Unable to open file. \"CONFIG.RA\"" + host + "|File not found");
  EXPECT_EQ(gTerminated, 1);
  EXPECT_TRUE(SessionEnded);
  EXPECT_TRUE(FatalFileErrorSeen);
}

TEST_F(FileObjTest, FatalPathHeadlessOnlyLogs) {
  // With neither a window nor hooks installed, the log and the two flags are what remains. Code 6
  // is looked up for the "Last error" line.
  FatalFileError("Unable to close", "USERS.BBS", 6);
  std::string log = dir.read("korvix.log");
  EXPECT_NE(log.find("Unable to close \"USERS.BBS\""), std::string::npos);
  EXPECT_NE(log.find("Last error: Invalid file handle"), std::string::npos);
  EXPECT_TRUE(SessionEnded);
  EXPECT_TRUE(FatalFileErrorSeen);
}

TEST_F(FileObjTest, DescriptorsDoNotReachChildren) {
  dir.write("c.dat", "c");
  tFileObj f;
  f.Assign(Name("c.dat"));
  ASSERT_TRUE(f.Open(1));
  // The flag closes the descriptor at exec, so a program started from here does not hold the file
  // open. A forked child that does not exec still shares it.
  EXPECT_TRUE(fcntl(f.Handle, F_GETFD) & FD_CLOEXEC);
}

}  // namespace
}  // namespace korvix
