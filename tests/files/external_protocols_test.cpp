// Outside protocols: the word of a log line that names the file, the
// control file, and what the log books: sent files (a name tagged from two
// areas twice), received files moved into the upload directory (only from
// the directory the program was given, never over a file), and nothing at
// all for a missing log.
#include "files/external_protocols.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/file_database.h"
#include "files/protocols/protocol_front_end.h"
#include "files/tag_list.h"
#include "foundation/datafile_records.h"
#include "foundation/exitinfo.h"
#include "foundation/session_state.h"
#include "tests/files/file_area_session.h"
#include "tests/files/tagged_names.h"
#include "tests/support/test_names.h"

namespace korvix::test {
namespace {

struct LogCase {
  const char* name;
  const char* line;
  const char* keyword;
  uint8_t offset;
  const char* file;
};

class LoggedName : public ::testing::TestWithParam<LogCase> {};

TEST_P(LoggedName, IsTheWordOffsetWordsFromTheKeyword) {
  const LogCase& c = GetParam();
  EXPECT_EQ(LoggedFileName(c.line, c.keyword, c.offset).str(), c.file);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LoggedName,
    ::testing::Values(LogCase{"OffsetOne", "Sent a.zip ok", "Sent", 1, "a.zip"},
                      LogCase{"OffsetTwo", "Sent file b.zip", "sent", 2, "b.zip"},
                      LogCase{"SixWordsOn", "Z 1000 115200 9000 0 1024 /up/c.zip", "Z", 6, "/up/c.zip"},
                      // A keyword is a whole word: "Z" is not found inside a path.
                      LogCase{"KeywordInsideAPath", "R 10 x x 0 1 /zz/Z.bin", "Z", 1, ""},
                      LogCase{"Quoted", "Z \"my file.zip\" 10", "z", 1, "my file.zip"},
                      LogCase{"PastTheEnd", "Z 10", "Z", 2, ""},
                      LogCase{"NoKeyword", "Error at block 3", "Z", 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class ExternalProtocols : public FileAreaSession {
 protected:
  void SetUp() override {
    FileAreaSession::SetUp();
    AddArea(1, "General");
    AddArea(2, "Second");
    std::filesystem::create_directories(dir_.file("up"));
    protocol_.ProtocolName = "Outside";
    protocol_.ProtocolKey = 'E';
    protocol_.LogFileName = dir_.file("proto.log").c_str();
    protocol_.ControlFileName = dir_.file("proto.ctl").c_str();
    protocol_.DownloadControlLine = "Send @";
    protocol_.UploadControlLine = "Receive @";
    protocol_.DownloadKeyword = "Z";
    protocol_.UploadKeyword = "R";
    protocol_.NameWordOffset = 6;
  }
  void TagFile(uint16_t area, const std::string& name) {
    CatalogueFile f;
    f.name = name;
    f.onDisk = true;
    f.size = 4096;
    const int32_t recNo = AddFile(area, f);
    FdbFileObj db(area, false);
    db.Read(recNo - 1);
    ASSERT_TRUE(TaggingObj().Tag(db.Header(), area, static_cast<uint16_t>(recNo), 0, ShortString(name)));
  }
  std::string UpDir() { return dir_.file("up") + "/"; }
  ProtocolRecord protocol_;
};

TEST_F(ExternalProtocols, TheControlFileListsTheTaggedFilesAfterItsHeader) {
  protocol_.ControlHeader = true;
  modem_.ComPort = 2;
  info_.Speed = 11520;
  info_.MinutesLeft = 33;
  TagFile(1, "a.zip");
  TagFile(2, "b.zip");
  std::filesystem::remove(dir_.file("area2/b.zip"));  // not sent: it is not there
  const std::vector<ShortString> lines = ProtocolControlLines(protocol_, false, true, "");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].str(), "Port 2");
  EXPECT_EQ(lines[1].str(), "Baud 115200");
  EXPECT_EQ(lines[2].str(), "Log " + dir_.file("proto.log"));
  EXPECT_EQ(lines[3].str(), "Time 33");
  EXPECT_EQ(lines[4].str(), "Send " + dir_.file("area1") + "/a.zip");
  WriteProtocolControlFile(protocol_, false, false, ShortString(UpDir()));
  EXPECT_EQ(dir_.read("proto.ctl"), "Port 2\r\nBaud 115200\r\nLog " + dir_.file("proto.log") +
                                         "\r\nTime 33\r\nReceive " + UpDir() + "\r\n");
}

TEST_F(ExternalProtocols, ASentNameBooksEveryEntryOfItAndAMissingLogNothing) {
  TagFile(1, "same.zip");
  TagFile(2, "same.zip");
  TagFile(1, "other.zip");
  int32_t files = 0, kb = 0;
  EXPECT_FALSE(ReadProtocolLog(protocol_, true, "", files, kb));
  EXPECT_EQ(TaggingObj().Count(), 3);
  EXPECT_NE(log().find("Unable to open logfile, protocol: \"" + dir_.file("proto.log") + "\""), std::string::npos);
  dir_.write("proto.log", "Z 4096 115200 9000 0 1024 /somewhere/SAME.ZIP\r\nE 0 0 0 9 0 other.zip\r\n");
  EXPECT_TRUE(ReadProtocolLog(protocol_, true, "", files, kb));
  EXPECT_EQ(files, 2);
  EXPECT_EQ(kb, 8);
  EXPECT_EQ(TaggedNames(), std::vector<std::string>{"OTHER.ZIP"});
  EXPECT_EQ(info_.UserInfo.Downloads.get(), 2);
  EXPECT_NE(log().find("Download [Outside]: SAME.ZIP"), std::string::npos);
}

TEST_F(ExternalProtocols, AReceivedFileCountsOnlyFromTheProgramsDirectoryAndNeverReplaces) {
  const ShortString up(UpDir());
  const std::string staging = ReceiveStagingDir(up).str();
  std::filesystem::create_directories(dir_.file("up/$RCV1"));
  dir_.write("up/$RCV1/new.zip", "new");
  dir_.write("up/$RCV1/old.zip", "replacement");
  dir_.write("up/old.zip", "kept");
  dir_.write("elsewhere.txt", "secret");
  const std::string rcv = dir_.file("up/$RCV1");
  dir_.write("proto.log", "R 3 0 0 0 0 " + rcv + "/new.zip\r\nR 6 0 0 0 0 " + dir_.file("elsewhere.txt") +
                              "\r\nR 6 0 0 0 0 " + rcv + "/../../elsewhere.txt\r\nR 11 0 0 0 0 " + rcv +
                              "/old.zip\r\n");
  UploadsCount = 0;
  int32_t files = 0, kb = 0;
  EXPECT_TRUE(ReadProtocolLog(protocol_, false, up, files, kb));
  ASSERT_EQ(UploadsCount, 1);
  EXPECT_EQ(UploadsRec[0].FileName.str(), "NEW.ZIP");
  EXPECT_EQ(UploadsRec[0].Size, 3);
  EXPECT_EQ(dir_.read("up/NEW.ZIP"), "new");
  EXPECT_EQ(dir_.read("up/old.zip"), "kept");
  EXPECT_EQ(dir_.read("elsewhere.txt"), "secret");
  EXPECT_NE(log().find("outside its directory"), std::string::npos);
  UploadsCount = 0;
}

}  // namespace
}  // namespace korvix::test
