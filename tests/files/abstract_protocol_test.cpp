/*
 * Calls the shared base of the file transfer protocols step by step, with a scripted line as its
 * port and a scratch directory for its files. A receive runs SetPathname, OpenOutputFile, FileOfs
 * and WriteOutputBlock for each block, CloseOutputFile, then CommitReceivedFile; EraseCreatedFile
 * afterwards shows whether the file still belongs to the transfer. The caller sets FileOfs before
 * a block, and a resend is simply a smaller FileOfs. Failures are read from AsyncStatus, which is
 * shared by all protocol objects here, while the block calls return true to say stop or end of
 * file. The static helpers need no protocol object.
 */
#include "files/protocols/abstract_protocol.h"

#include <gtest/gtest.h>

#include <cctype>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "files/protocols/xmodem.h"
#include "foundation/dates.h"
#include "tests/files/transfer_fixture.h"

namespace korvix {
namespace {

using test::CurrentDir;
using test::EveryByte;
using test::ScriptedLine;
using test::TempDir;

// The base alone, with what the variants build on opened up.
struct BareProtocol : AbstractProtocol {
  explicit BareProtocol(PortObject* port) : AbstractProtocol(port, 0) {}
  using AbstractProtocol::CommitReceivedFile;
  using AbstractProtocol::CreateReceivedFile;
  using AbstractProtocol::SafeReceivedName;
};

// SetUp makes the scratch directory the current one, so bare names such as "f.bin" land there; if
// that fails, gtest skips the test body. TearDown goes back before the members are destroyed, so
// dir_ is not the current directory when it goes.
class AbstractProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(here_.Enter(dir_.path())); }
  void TearDown() override { here_.Leave(); }
  TempDir dir_;
  CurrentDir here_;
  ScriptedLine line_;
};

TEST(OctalHelpers, TwelveDigitsInSixtyFourBits) {
  struct Case {
    const char* text;
    uint64_t value;
  };
  // Worked through, 1234 octal is 512 + 128 + 24 + 4 = 668, and twelve sevens are 36 one bits,
  // more than 32-bit arithmetic can hold. A wrong digit or a thirteenth significant one turns the
  // whole result into 0, not into the digits read so far.
  const Case cases[] = {
      {"000000000010", 8},
      {"8", 0},                               // not an octal digit
      {" \t0017\x01 ", 15},                   // blanks, controls and leading zeros go
      {"17777777777", 0x7FFFFFFF},             // eleven digits
      {"777777777777", 0xFFFFFFFFFull},       // twelve
      {"1234567012345", 0},                   // thirteen significant digits
      {"0000000000001234", 668},              // leading zeros do not count
      {"", 0},
      {"12a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AbstractProtocol::OctalToLong(c.text), c.value);
  }
  EXPECT_EQ(AbstractProtocol::OctalText12(8), "000000000010");
  EXPECT_EQ(AbstractProtocol::OctalText12(1719828000), "014640477040");
  // This value lies between 2^31 and 2^32, so a signed 32-bit step on the way out or back would
  // show.
  EXPECT_EQ(AbstractProtocol::OctalToLong(AbstractProtocol::OctalText12(4102444800ull)), 4102444800ull);
}

// DOS dates are local time: Unix seconds come through the time zone (with
// its summer time), as the far end's clock sees them.
TEST(TimeHelpers, DosAndUnixTimesGoThroughTheTimeZone) {
  const char* old = getenv("TZ");
  // The text is copied before setenv, which may invalidate what getenv pointed to. After that, old
  // only tells a TZ that was set from one that was not.
  std::string keep = old ? old : "";
  // One hour ahead of UTC in winter and two in summer, from the last Sunday of March to the last
  // Sunday of October. The C library takes up the change at tzset.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  uint32_t summer = 0, winter = 0;
  PackDosDateTime(DosDateTime{2024, 7, 1, 12, 0, 0}, summer);
  // DOS times count seconds in steps of two, so an even value such as 10 survives the round trip
  // below and an odd one would not.
  PackDosDateTime(DosDateTime{2024, 1, 15, 8, 30, 10}, winter);
  EXPECT_EQ(AbstractProtocol::DosToUnixTime(summer), 1719828000u);  // 10:00 UTC
  EXPECT_EQ(AbstractProtocol::DosToUnixTime(winter), 1705303810u);  // 07:30:10 UTC
  EXPECT_EQ(AbstractProtocol::UnixToDosTime(1719828000u), summer);
  EXPECT_EQ(AbstractProtocol::UnixToDosTime(1705303810u), winter);
  // The checks above are EXPECTs, which carry on after a failure, so the zone is put back for
  // later tests whatever they find.
  if (old) setenv("TZ", keep.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// The expected figures depend on integer division at each step: 12800 / 3973 is cut to 3, and 3 *
// 3840 / 100 gives 115 cps, where exact arithmetic would give about 123. Reordering the formula
// changes the estimate.
TEST_F(AbstractProtocolTest, EstimatesFollowTheBlockOverheadAndTurnaround) {
  std::unique_ptr<XmodemProtocol> x(XmodemProtocol::Init(line_.port.get(), false, false));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->ActCPS, 3840);  // the scripted line runs at 38400
  EXPECT_EQ(x->EstimateTransferTime(0), 0);
  // 128 * 100 / (1000 * 3840 / 1000 + 128 + 5) * 3840 / 100 = 115 cps.
  EXPECT_EQ(x->EstimateTransferTime(115000), 1000);
  // Without the turnaround: 128 * 100 / 133 * 3840 / 100 = 3686 cps.
  x->TurnDelay = 0;
  EXPECT_EQ(x->EstimateTransferTime(36860), 10);
}

TEST_F(AbstractProtocolTest, TheFileListHoldsNamesBetweenSemicolonsUpToItsEnd) {
  BareProtocol p(line_.port.get());
  // Two names of five characters, the semicolon between them and the ending zero byte come to 12
  // of the 13 bytes. Adding C with another semicolon needs at least 14, so it is refused and the
  // two names before it stay readable.
  ASSERT_TRUE(p.AllocFileList(13));
  p.AddFileToList("A.ZIP");
  p.AddFileToList("B.ZIP");
  EXPECT_EQ(AsyncStatus, 0);
  p.AddFileToList("C");
  EXPECT_EQ(AsyncStatus, 10008) << "no room, and the ending zero byte stays";
  ShortString name;
  EXPECT_TRUE(p.NextFileFromList(name));
  EXPECT_EQ(name, "A.ZIP");
  EXPECT_TRUE(p.NextFileFromList(name));
  EXPECT_EQ(name, "B.ZIP");
  EXPECT_FALSE(p.NextFileFromList(name));
}

TEST_F(AbstractProtocolTest, AnOperationAVariantDoesNotProvideIsRunTimeError211) {
  // The statement runs in a child process, so the exit with code 211 ends that child and not the
  // test program.
  EXPECT_EXIT(
      {
        BareProtocol p(line_.port.get());
        p.Transmit();
      },
      ::testing::ExitedWithCode(211), "");
}

TEST_F(AbstractProtocolTest, ReadingWindowPadsTheEndAndStartsAgainWhenSentBack) {
  std::string data = EveryByte(10000, 3);
  dir_.write("f.bin", data);
  BareProtocol p(line_.port.get());
  p.SetPathname("f.bin");
  p.OpenInputFile();
  ASSERT_EQ(AsyncStatus, 0);
  EXPECT_EQ(p.GetFileSize(), 10000);
  uint8_t block[1024];
  uint16_t count = 1024;
  for (int32_t ofs = 0; ofs < 8192; ofs += 1024) {
    p.FileOfs = ofs;
    // The count goes both ways: the size wanted on entry, the bytes really read on return. It is
    // therefore set again before each call.
    count = 1024;
    EXPECT_FALSE(p.ReadInputBlock(block, count));
  }
  // The receiver asks for an earlier position: the window starts there.
  p.FileOfs = 1500;
  count = 1024;
  EXPECT_FALSE(p.ReadInputBlock(block, count));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 1024), data.substr(1500, 1024));
  // Only 500 of the 10000 bytes lie from 9500 on, so count drops to 500 and the remaining 524
  // bytes of the block are filled with 1Ah.
  p.FileOfs = 9500;
  count = 1024;
  EXPECT_TRUE(p.ReadInputBlock(block, count)) << "the end of the file";
  EXPECT_EQ(count, 500);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 500), data.substr(9500));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + 500, 524), std::string(524, '\x1a'));
  p.CloseInputFile();
}

TEST_F(AbstractProtocolTest, ASenderThatGoesBackHasTheFileWrittenAgainFromThere) {
  BareProtocol p(line_.port.get());
  p.SetPathname("out.bin");
  p.OpenOutputFile();
  ASSERT_EQ(AsyncStatus, 0);
  std::string a(1024, 'a'), b(1024, 'b'), x(1024, 'x');
  p.FileOfs = 0;
  EXPECT_FALSE(p.WriteOutputBlock(reinterpret_cast<const uint8_t*>(a.data()), 1024));
  p.FileOfs = 1024;
  EXPECT_FALSE(p.WriteOutputBlock(reinterpret_cast<const uint8_t*>(b.data()), 1024));
  // The sender returns to 512, so x covers 512 to 1535: the second half of a and the first half of
  // b. What b had from 1536 on is no longer part of the file.
  p.FileOfs = 512;
  EXPECT_FALSE(p.WriteOutputBlock(reinterpret_cast<const uint8_t*>(x.data()), 1024));
  // A block past the window sends the window to disk; going back behind
  // it drops what was still held (the sender sends all of it again).
  std::string big = EveryByte(9000, 9);
  p.FileOfs = 1536;
  EXPECT_FALSE(p.WriteOutputBlock(reinterpret_cast<const uint8_t*>(big.data()), 8192));
  p.FileOfs = 100;
  EXPECT_FALSE(p.WriteOutputBlock(reinterpret_cast<const uint8_t*>(big.data()), 10));
  p.CloseOutputFile();
  ASSERT_TRUE(p.CommitReceivedFile());
  // By ranges: a up to 99, ten new bytes at 100 to 109, a again up to 511, then x up to 1535, 1536
  // bytes in all. The 8192 bytes placed at 1536 are absent because they were still held when the
  // sender went back, while the bytes after 109 were already on disk and stay.
  std::string want = a.substr(0, 100) + big.substr(0, 10) + a.substr(110, 402) + x;
  // Compared inside EXPECT_TRUE so that a failure prints the size and not the binary contents.
  EXPECT_TRUE(dir_.read("out.bin") == want) << dir_.read("out.bin").size();
  EXPECT_EQ(p.GetFileSize(), static_cast<int32_t>(want.size()));
}

TEST_F(AbstractProtocolTest, ReceivedFilesAreMadeNewAndOnlyThoseAreErased) {
  dir_.write("up/theirs.bin", "theirs");
  dir_.write("stage/.keep", "");
  BareProtocol p(line_.port.get());
  p.SetDestDirectory(dir_.file("up"));
  p.SetStagingDirectory(dir_.file("stage"));
  // A file of that name is there: refused, and the failure erases nothing.
  p.SetPathname("theirs.bin");
  p.OpenOutputFile();
  EXPECT_EQ(AsyncStatus, 19911);
  // The refused open created nothing, so there is nothing of this transfer's to erase even though
  // the path name matches an existing file.
  p.EraseCreatedFile();
  EXPECT_EQ(dir_.read("up/theirs.bin"), "theirs");
  // A new name goes to the staging directory until it is complete.
  p.SetPathname("mine.bin");
  p.OpenOutputFile();
  ASSERT_EQ(AsyncStatus, 0);
  EXPECT_TRUE(dir_.exists("stage/MINE.BIN") || dir_.exists("stage/mine.bin"));
  EXPECT_FALSE(dir_.exists("up/mine.bin"));
  p.FileOfs = 0;
  p.WriteOutputBlock(reinterpret_cast<const uint8_t*>("abc"), 3);
  p.CloseOutputFile();
  EXPECT_TRUE(p.CommitReceivedFile());
  // Either spelling of the name is accepted; joining both reads also catches a file stored under
  // each, which would give "abcabc".
  EXPECT_EQ(dir_.read("up/MINE.BIN") + dir_.read("up/mine.bin"), "abc");
  p.EraseCreatedFile();
  EXPECT_EQ(dir_.read("up/MINE.BIN") + dir_.read("up/mine.bin"), "abc") << "handed over: no longer ours to erase";
  // One that fails half-way is erased.
  p.SetPathname("half.bin");
  p.OpenOutputFile();
  p.CloseOutputFile();
  // Closed but not committed, the file still belongs to the transfer, and so this call removes it.
  p.EraseCreatedFile();
  EXPECT_FALSE(dir_.exists("stage/HALF.BIN") || dir_.exists("stage/half.bin"));
}

// Held, a complete file stays in the staging directory once its name in
// the destination is found free (the upload moves it there when it is
// entered); a name another node took meanwhile fails the file, and only
// this transfer's file is erased.
TEST_F(AbstractProtocolTest, AHeldFileStaysInTheStagingDirectory) {
  dir_.write("stage/.keep", "");
  dir_.write("up/.keep", "");
  BareProtocol p(line_.port.get());
  p.SetDestDirectory(dir_.file("up"));
  p.SetStagingDirectory(dir_.file("stage"));
  p.SetHoldInStaging(true);
  const auto either = [this](const std::string& dir, const std::string& name) {
    std::string upper = name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return dir_.exists(dir + "/" + name) || dir_.exists(dir + "/" + upper);
  };
  // Stops short of the commit, so that a test can change the destination directory between the
  // close and the commit.
  const auto receive = [&p](const char* name) {
    p.SetPathname(name);
    p.OpenOutputFile();
    p.FileOfs = 0;
    p.WriteOutputBlock(reinterpret_cast<const uint8_t*>("abc"), 3);
    p.CloseOutputFile();
  };
  receive("kept.bin");
  ASSERT_EQ(AsyncStatus, 0);
  EXPECT_TRUE(p.CommitReceivedFile());
  EXPECT_TRUE(either("stage", "kept.bin"));
  EXPECT_FALSE(either("up", "kept.bin"));
  EXPECT_NE(p.ReceivedPath().str().find("stage"), std::string::npos) << p.ReceivedPath().str();
  p.EraseCreatedFile();
  EXPECT_TRUE(either("stage", "kept.bin")) << "complete: no longer the transfer's to erase";
  // The held file's name is taken for the rest of the batch.
  p.SetPathname("KEPT.BIN");
  p.OpenOutputFile();
  EXPECT_EQ(AsyncStatus, 19911);
  // Cleared so that the ASSERT after the next receive cannot be looking at this refusal.
  AsyncStatus = 0;

  receive("late.bin");
  ASSERT_EQ(AsyncStatus, 0);
  // The name was free when the file was opened, so only a second look at the destination during
  // the commit can notice this one.
  dir_.write("up/LATE.BIN", "theirs");
  EXPECT_FALSE(p.CommitReceivedFile());
  EXPECT_EQ(AsyncStatus, 19911);
  p.EraseCreatedFile();
  EXPECT_FALSE(either("stage", "late.bin"));
  EXPECT_EQ(dir_.read("up/LATE.BIN"), "theirs");
}

TEST_F(AbstractProtocolTest, WritingStopsAtTheFreeSpaceFloor) {
  BareProtocol p(line_.port.get());
  p.SetPathname("full.bin");
  // 2^62 bytes is more than any real disk has free, so the limit applies on whatever machine runs
  // the test.
  p.SetFreeSpaceFloor(uint64_t{1} << 62);
  p.OpenOutputFile();
  ASSERT_EQ(AsyncStatus, 0);
  std::string data(9000, 'z');
  p.FileOfs = 0;
  EXPECT_FALSE(p.WriteOutputBlock(reinterpret_cast<const uint8_t*>(data.data()), 8192));
  // Neither the open nor the first 8192 bytes report the lack of space; it shows on the block
  // after them. A caller has to look at the result of each write.
  p.FileOfs = 8192;
  EXPECT_TRUE(p.WriteOutputBlock(reinterpret_cast<const uint8_t*>(data.data()), 808));
  EXPECT_EQ(AsyncStatus, 101);
  p.CloseOutputFile();
  p.EraseCreatedFile();
}

TEST(ReceivedNames, LoseTheirDirectoriesAreCutAndMustBeSafe) {
  struct Case {
    const char* raw;
    const char* name;
    bool safe;
  };
  const std::string long70(70, 'n');
  // The directory part is cut before the name is judged: the colon in "C:\\BBS\\x.txt" goes with
  // it, while the one in "a:b" remains and makes the name unsafe.
  const Case cases[] = {
      {"dir/sub\\name.zip", "name.zip", true},
      {"C:\\BBS\\x.txt", "x.txt", true},
      {"-rf", "-rf", false},
      {"..", "..", false},
      {"a:b", "a:b", false},
      {"tab\there", "tab\there", false},
      {"dir/", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    ShortString name;
    // The name is filled in even when it is refused, so the return value is what decides whether
    // it may be used.
    EXPECT_EQ(BareProtocol::SafeReceivedName(c.raw, name), c.safe);
    EXPECT_EQ(name, c.name);
  }
  ShortString name;
  // Seventy characters are left once "x/" is gone, and they are cut to 64; length alone does not
  // make a name unsafe.
  EXPECT_TRUE(BareProtocol::SafeReceivedName(ShortString("x/") + long70.c_str(), name));
  EXPECT_EQ(name.size(), 64u);
}

TEST_F(AbstractProtocolTest, FileCrcIsTheRegisterWithoutTheFinalInversion) {
  dir_.write("check.txt", "123456789");
  // CBF43926h is the standard CRC-32 check value of "123456789", which includes the final
  // inversion, hence the complement here. A length of 0 takes in the whole file, so it agrees with
  // the explicit 9.
  EXPECT_EQ(static_cast<uint32_t>(AbstractProtocol::CalcFileCrc32("check.txt", 0)), ~0xCBF43926u);
  EXPECT_EQ(static_cast<uint32_t>(AbstractProtocol::CalcFileCrc32("check.txt", 9)), ~0xCBF43926u);
  AbstractProtocol::CalcFileCrc32("missing.txt", 0);
  EXPECT_EQ(AsyncStatus, 10002);
}

}  // namespace
}  // namespace korvix
