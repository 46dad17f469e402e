/*
 * Checks the session record Exitinfo and its file exitinfo.bbs: start values, writing and reading
 * back, the file's place and the current menu's name. The tests share the Exitinfo and RaConfig
 * objects and set the fields they rely on before calling in. WriteExitinfo stamps the exit time
 * into the record and then saves it; ReadExitinfo fills a record from the file.
 */
#include "foundation/exitinfo.h"

#include <gtest/gtest.h>

#include "tests/foundation/datafile_fixture.h"

namespace korvix::test {
namespace {

using ExitinfoTest = DataFileTest;

TEST_F(ExitinfoTest, StartValuesOfANewCall) {
  // Both are set to other values first, so the checks prove that the call resets them.
  Exitinfo->Speed = 2400;
  SysInfoWasRead = true;
  InitExitinfoRecord(*Exitinfo);
  EXPECT_EQ(Exitinfo->Speed.get(), 0);
  EXPECT_EQ(Exitinfo->UserInfo.ScreenLength.get(), 24);
  EXPECT_EQ(Exitinfo->SysInfo.TotalCalls.get(), -1);
  EXPECT_EQ(Exitinfo->UserRecNo.get(), -1);
  EXPECT_EQ(Exitinfo->MinutesLeft.get(), 0);
  EXPECT_FALSE(SysInfoWasRead);
}

TEST_F(ExitinfoTest, WrittenAndReadBackByteForByteReservedBytesIncluded) {
  for (size_t i = 0; i < sizeof(ExitinfoRecord); ++i)
    reinterpret_cast<uint8_t*>(Exitinfo)[i] = static_cast<uint8_t>(i * 7 + 3);
  // Emptied so that the write has to fill it: 95 minutes after 12:00 is 13:35.
  Exitinfo->ExitTime = "";
  clock_->AdvanceSeconds(95 * 60);
  // A longer file from some other program: the result is still one record.
  dir_.write(sys("exitinfo.bbs"), std::string(5000, 'x'));
  WriteExitinfo();
  EXPECT_EQ(Exitinfo->ExitTime.get(), "13:35");
  std::string bytes = dir_.read(sys("exitinfo.bbs"));
  ASSERT_EQ(bytes.size(), sizeof(ExitinfoRecord));
  EXPECT_EQ(bytes, RecordBytes(*Exitinfo));

  ExitinfoRecord back;
  ZeroRecord(back);
  ASSERT_TRUE(ReadExitinfo(back));
  EXPECT_EQ(RecordBytes(back), RecordBytes(*Exitinfo));
}

TEST_F(ExitinfoTest, EachNodeOfAMultiLineSystemHasItsOwnFile) {
  Exitinfo->PageReason = "multi";
  // This flag picks the place: dir_ itself for a multi-line system, the system directory
  // otherwise.
  RaConfig->MultiLine = true;
  WriteExitinfo();
  EXPECT_TRUE(dir_.exists("exitinfo.bbs"));
  EXPECT_FALSE(dir_.exists(sys("exitinfo.bbs")));
  RaConfig->MultiLine = false;
  Exitinfo->PageReason = "single";
  WriteExitinfo();
  EXPECT_TRUE(dir_.exists(sys("exitinfo.bbs")));
}

TEST_F(ExitinfoTest, AMissingFileIsMadeEmptyAndReadsNothing) {
  ExitinfoRecord rec;
  InitExitinfoRecord(rec);
  // The call fails and leaves the start values alone, yet creates the file.
  EXPECT_FALSE(ReadExitinfo(rec));
  EXPECT_TRUE(rec.UserInfo.Name.empty());
  EXPECT_EQ(rec.UserRecNo.get(), -1);
  EXPECT_TRUE(dir_.exists(sys("exitinfo.bbs")));
  EXPECT_FALSE(SessionEnded);
}

// Depth counts from 1, the array from 0: depth 3 reads MenuStack[2]. Depth 0 would give index -1
// and is taken as 1.
TEST_F(ExitinfoTest, MenuDepthZeroIsTheFirstEntry) {
  Exitinfo->MenuStack[0] = "top";
  Exitinfo->MenuStack[2] = "files";
  const struct {
    uint8_t depth;
    const char* name;
  } cases[] = {{0, "top"}, {1, "top"}, {3, "files"}, {2, ""}};
  for (const auto& c : cases) {
    Exitinfo->MenuDepth = c.depth;
    EXPECT_EQ(TopMenuName(*Exitinfo), c.name) << int(c.depth);
  }
}

}  // namespace
}  // namespace korvix::test
