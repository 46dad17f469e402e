// The download command: its refusals (hours, speed, no tags), the files'
// passwords, the local copy with its bookkeeping (the caller's counters,
// the catalogue's header, the uploader's credit), the FILE_ID list, the
// staging of CD-ROM files, the keys of the protocol question, the FILE_ID
// modes and the log-off countdown after a transfer.
#include "files/downloads.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/file_database.h"
#include "files/tag_list.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/userfile.h"
#include "tests/files/file_area_session.h"
#include "tests/support/test_names.h"

namespace korvix::test {
namespace {

class Downloads : public FileAreaSession {
 protected:
  void SetUp() override {
    FileAreaSession::SetUp();
    std::map<int, std::string> prompts = FilePrompts();
    for (const auto& [n, text] : std::map<int, std::string>{
             {129, "To: "}, {192, "Too slow"}, {199, "SLCQ Start, Log off, Change, Quit"}, {206, "files sent"},
             {207, "file sent"}, {208, "Nothing sent"}, {209, "Logging off"}, {211, "Nothing tagged"},
             {218, "Right"}, {219, "Downloads only"}, {494, "Local copy"}, {495, "Not copied:"},
             {616, "Passwords"}, {617, "Send the list too N"}, {638, "FILE_ID"}, {626, "Staging"}})
      prompts[n] = text;
    SetPrompts(prompts);
    AddArea(1, "General");
    std::filesystem::create_directories(dir_.file("msg"));
    std::filesystem::create_directories(dir_.file("out"));
  }

  static CatalogueFile File(const std::string& name) {
    CatalogueFile f;
    f.name = name;
    return f;
  }
  // A catalogue file on disk, tagged.
  int32_t AddTagged(const CatalogueFile& f, uint16_t area = 1) {
    CatalogueFile on = f;
    on.onDisk = true;
    const int32_t recNo = AddFile(area, on);
    FdbFileObj db(area, false);
    db.Read(recNo - 1);
    EXPECT_TRUE(TaggingObj().Tag(db.Header(), area, static_cast<uint16_t>(recNo), areas_[area - 1].FileAreaAttr, ShortString(f.name)));
    return recNo;
  }
  FilesHdrRecord HeaderOf(uint16_t area, int32_t recNo) {
    FdbFileObj db(area, false);
    db.Read(recNo - 1);
    return db.Header();
  }
  // Users 0 (the caller) and more, in users.bbs.
  void WriteUsers(const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
      UsersRecord u;
      ZeroRecord(u);
      u.Name = names[i].c_str();
      u.Security = 10;
      WriteUser(static_cast<int32_t>(i), u);
    }
  }
  int32_t CreditOf(int32_t recNo) {
    UsersRecord u;
    ReadUser(recNo, u, false);
    return u.Credit.get();
  }
};

TEST_F(Downloads, RefusalsEndTheCommandWithTheirTextAndBookNothing) {
  struct Case {
    const char* name;
    int hour, minute;
    const char* start;
    const char* end;
    uint16_t speed, minSpeed;
    bool tag;
    const char* shows;
  };
  const Case cases[] = {
      {"OutsideAWindowAcrossMidnight", 12, 0, "22:00", "06:00", 11520, 0, true, "Downloads only 22:00 - 06:00"},
      {"SlowerThanTheMinimum", 12, 0, "", "", 9600, 19200, true, "Too slow"},
      // 115200 is stored as 11520 and is not below 19200.
      {"NothingTagged", 12, 0, "", "", 11520, 19200, false, "Nothing tagged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock_->SetLocal(2026, 12, 21, c.hour, c.minute, 0);
    config_.DownloadStart = c.start;
    config_.DownloadEnd = c.end;
    config_.MinTransferSpeed = c.minSpeed;
    info_.Speed = c.speed;
    TaggingObj().Clear();
    if (c.tag) AddTagged(File("A.ZIP"));
    const size_t mark = Sent().size();
    Keys("\rQ\r");
    DownloadFiles("", false, false, false, false, false);
    EXPECT_NE(Sent(mark).find(c.shows), std::string::npos) << Sent(mark);
    EXPECT_EQ(info_.UserInfo.Downloads.get(), 0);
  }
}

TEST_F(Downloads, InsideAWindowAcrossMidnightTheCommandGoesOn) {
  clock_->SetLocal(2026, 12, 21, 23, 30, 0);
  config_.DownloadStart = "22:00";
  config_.DownloadEnd = "06:00";
  info_.Speed = 11520;
  const size_t mark = Sent().size();
  Keys("\r");
  DownloadFiles("", false, false, false, false, false);
  EXPECT_NE(Sent(mark).find("Nothing tagged"), std::string::npos) << Sent(mark);
}

TEST_F(Downloads, AWrongPasswordUntagsThatFileOnlyAndIsNeverLogged) {
  CatalogueFile a = File("A.ZIP");
  a.password = "Secret";
  CatalogueFile b = File("B.ZIP");
  b.password = "Other";
  AddTagged(a);
  AddTagged(b);
  AddTagged(File("C.ZIP"));
  Keys(" secret \rguessed\r");
  AskFilePasswords();
  EXPECT_EQ(TaggedNames(), (std::vector<std::string>{"A.ZIP", "C.ZIP"}));
  TagRecord e;
  TaggingObj().Get(0, e);
  EXPECT_TRUE(e.FilePassword.empty());  // not asked again
  EXPECT_NE(log().find("B.ZIP"), std::string::npos);
  EXPECT_EQ(log().find("guessed"), std::string::npos);
  EXPECT_EQ(Sent().find("guessed"), std::string::npos);
}

TEST_F(Downloads, ALocalCopyBooksTheCallerTheHeaderAndTheUploader) {
  config_.UploaderCredit = 255;
  WriteUsers({"Sample User", "Anna Berg"});
  CatalogueFile a = File("A.ZIP");
  a.size = 4096;
  CatalogueFile b = File("Long report name.txt");
  b.size = 3000;
  const int32_t recA = AddTagged(a);
  AddTagged(b);
  // The cost lives in the header; the tag takes it from there.
  {
    FdbManagerObj db(1);
    db.Read(recA - 1);
    FilesHdrRecord h = db.Header();
    h.DownloadCost = 5;
    ASSERT_TRUE(db.RewriteHeader(recA - 1, h));
  }
  TaggingObj().Clear();
  AddTagged(File("C.ZIP"));  // record 3
  {
    FdbFileObj db(1, false);
    db.Read(recA - 1);
    ASSERT_TRUE(TaggingObj().Tag(db.Header(), 1, static_cast<uint16_t>(recA), 0, "A.ZIP"));
  }
  Local();
  info_.UserInfo.Credit = 20;
  console_->Type(dir_.file("out") + "\r\r");
  DownloadFiles("", false, false, false, false, false);
  EXPECT_EQ(dir_.read("out/A.ZIP"), std::string(4096, 'x'));
  EXPECT_TRUE(dir_.exists("out/C.ZIP"));
  EXPECT_EQ(TaggingObj().Count(), 0);
  EXPECT_EQ(info_.UserInfo.Downloads.get(), 2);
  EXPECT_EQ(info_.UserInfo.DownloadsK.get(), 6);
  EXPECT_EQ(info_.UserInfo.Credit.get(), 15);
  const FilesHdrRecord h = HeaderOf(1, recA);
  EXPECT_EQ(h.DownloadCount.get(), 1);
  EXPECT_NE(h.LastDownloadDate.get(), HeaderOf(1, 2).LastDownloadDate.get());
  // 255: the uploader gets the file's own cost (5), and 0 for C.ZIP.
  EXPECT_EQ(CreditOf(1), 5);
  EXPECT_NE(log().find("Credited uploader (Anna Berg) with 5 credit(s)"), std::string::npos) << log();
  EXPECT_NE(log().find("Download [Local]: A.ZIP"), std::string::npos);
  EXPECT_NE(Screen().find("2 files sent"), std::string::npos) << Screen();
}

TEST_F(Downloads, AnUploaderNoLongerInTheUserFileGetsNothing) {
  config_.UploaderCredit = 3;
  WriteUsers({"Sample User"});
  AddTagged(File("A.ZIP"));
  TagRecord e;
  TaggingObj().Get(0, e);
  CreditDownload(e);
  EXPECT_EQ(log().find("Credited uploader"), std::string::npos);
  EXPECT_EQ(CreditOf(0), 0);
}

TEST_F(Downloads, AFileThatCannotBeCopiedStaysTagged) {
  AddTagged(File("A.ZIP"));
  AddTagged(File("B.ZIP"));
  std::filesystem::remove(dir_.file("area1/B.ZIP"));
  Local();
  console_->Type(dir_.file("out") + "\r\r");
  DownloadFiles("", false, false, false, false, false);
  EXPECT_EQ(TaggedNames(), (std::vector<std::string>{"B.ZIP"}));
  EXPECT_NE(Screen().find("Not copied: B.ZIP"), std::string::npos) << Screen();
  EXPECT_NE(Screen().find("1 file sent"), std::string::npos);
}

TEST_F(Downloads, TheFileIdListHoldsEachDescriptionBehindItsName) {
  CatalogueFile a = File("A.ZIP");
  a.description = "First line";
  AddTagged(a);
  NodeNumber = 3;
  MakeFileIdList();
  const std::string text = dir_.read("fb/FILE_ID.3");
  EXPECT_EQ(text.substr(0, 25), "A.ZIP          First line");
}

TEST_F(Downloads, CdromFilesAreStagedPerNodeAndAFailureIsLoggedAndStaysTagged) {
  areas_[0].FileAreaAttr |= 1 << kFileAttrCdrom;
  WriteAreas();
  config_.CdromTempPath = (dir_.path() + "/cdtmp/").c_str();
  std::filesystem::create_directories(dir_.file("cdtmp"));
  NodeNumber = 2;
  AddTagged(File("A.ZIP"));
  AddTagged(File("B.ZIP"));
  std::filesystem::remove(dir_.file("area1/B.ZIP"));
  TagRecord e;
  TaggingObj().Get(0, e);
  ASSERT_TRUE(e.FromCdrom);
  StageRemoteFiles();
  EXPECT_TRUE(dir_.exists("cdtmp/NODE2/A.ZIP"));
  EXPECT_NE(TagFilePaths().Get(1).str().find("NODE2"), std::string::npos);
  EXPECT_TRUE(TagFilePaths().Get(2).empty());
  EXPECT_NE(log().find("Unable to copy file to temporary cd-rom filepath!"), std::string::npos);
  EraseStagedCopies();
  EXPECT_FALSE(dir_.exists("cdtmp/NODE2/A.ZIP"));
  EXPECT_EQ(TaggingObj().Count(), 2);
}

TEST_F(Downloads, AMessagesAttachedFilesAreListedAndSentFree) {
  std::filesystem::create_directories(dir_.file("attach/00000001"));
  const ShortString attach(dir_.file("attach/00000001") + "/");
  EXPECT_EQ(Hooks.SendAttachedFiles(attach), 0);  // none there
  dir_.write("attach/00000001/one.txt", std::string(3000, '1'));
  dir_.write("attach/00000001/two.txt", "2");
  UserKbLimit = 1;  // free files count for no limit
  Local();
  // Enter after the listing, each file offered (yes to both), the copy's directory.
  console_->Type("\rYY" + dir_.file("out") + "\r\r");
  EXPECT_EQ(Hooks.SendAttachedFiles(attach), 2);
  EXPECT_EQ(dir_.read("out/one.txt"), std::string(3000, '1'));
  EXPECT_EQ(dir_.read("out/two.txt"), "2");
  EXPECT_NE(Screen().find("2 files sent"), std::string::npos) << Screen();
  EXPECT_EQ(TaggedNames(), std::vector<std::string>{}) << Screen();
}

// Prompt 199's keys (its keyword "SLCQ"): start, start and log off, change
// protocol, quit; Enter starts, other keys are ignored, and an upload's
// question offers no log-off key.
struct ChoiceCase {
  const char* name;
  uint8_t defaultProtocol;
  const char* keys;
  bool logOffKey;
  int choice;
  const char* protocol;
};

class ProtocolChoice : public Downloads, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ProtocolChoice, TheKeysOfTheQuestionChooseWhatHappens) {
  const ChoiceCase& c = GetParam();
  config_.ProtocolAvail[0] = 1;  // X
  config_.ProtocolAvail[5] = 1;  // Z
  info_.UserInfo.DefaultProtocol = c.defaultProtocol;
  // No protocol.ra: the sysop has set up no outside protocols.
  ASSERT_FALSE(dir_.exists("protocol.ra"));
  Keys(c.keys);
  ProtocolRecord protocol;
  EXPECT_EQ(ChooseTransferProtocol(199, c.logOffKey, protocol), c.choice) << Screen();
  if (c.choice != 2) {
    EXPECT_EQ(protocol.ProtocolName.get().str(), c.protocol);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ProtocolChoice,
    ::testing::Values(ChoiceCase{"Start", 'Z', "S", true, 0, "Zmodem"},
                      ChoiceCase{"EnterStarts", 'Z', "\r", true, 0, "Zmodem"},
                      ChoiceCase{"StartAndLogOff", 'Z', "l", true, 1, "Zmodem"},
                      ChoiceCase{"NoLogOffKeyOnAnUpload", 'Z', "LS", false, 0, "Zmodem"},
                      ChoiceCase{"OtherKeysIgnored", 'Z', "x7Q", true, 2, ""},
                      ChoiceCase{"Quit", 'Z', "q", true, 2, ""},
                      ChoiceCase{"ChangeToXmodem", 'Z', "CX\rS", true, 0, "Xmodem"},
                      ChoiceCase{"NoneChosenYet", 0, "Z\rS", true, 0, "Zmodem"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Downloads, WithNoProtocolToChooseTheTransferEndsSaidAndLogged) {
  // No built-in protocol enabled; protocol.ra holds only one that is never
  // offered.
  ProtocolRecord never;
  ZeroRecord(never);
  never.ProtocolName = "Never";
  never.ProtocolKey = 'N';
  never.Availability = 0;
  dir_.write("protocol.ra", std::string(reinterpret_cast<const char*>(&never), sizeof never));
  info_.UserInfo.DefaultProtocol = 0;
  Keys("\r\r\r\r");
  ProtocolRecord protocol;
  for (const bool download : {true, false}) {
    EXPECT_EQ(ChooseTransferProtocol(download ? 199 : 631, download, protocol), 2);
    EXPECT_FALSE(SessionEnded);
  }
  EXPECT_NE(Screen().find("No transfer protocol can be used"), std::string::npos) << Screen();
  EXPECT_NE(log().find("No transfer protocol is available"), std::string::npos) << log();
  // One that is offered is chosen as before.
  never.Availability = 1;
  dir_.write("protocol.ra", std::string(reinterpret_cast<const char*>(&never), sizeof never));
  Keys("N\rS");
  EXPECT_EQ(ChooseTransferProtocol(199, true, protocol), 0) << Screen();
  EXPECT_EQ(protocol.ProtocolName.get().str(), "Never");
}

// FILE_ID modes: 0 sends the list with every download, 1 never, 2 asks
// (prompt 617). A protocol record that is never run shows in the control
// file written for it what would have been sent; the list is gone after.
struct FileIdCase {
  const char* name;
  uint8_t mode;
  const char* keys;
  bool asked, sent;
};

class FileIdMode : public Downloads, public ::testing::WithParamInterface<FileIdCase> {};

TEST_P(FileIdMode, DecidesWhetherTheListGoesWithTheFiles) {
  const FileIdCase& c = GetParam();
  config_.ConfigByte5742 = c.mode;
  ProtocolRecord p;
  ZeroRecord(p);
  p.ProtocolName = "Never run";
  p.ProtocolKey = 'E';
  p.Availability = 0;
  p.ControlFileName = dir_.file("proto.ctl").c_str();
  p.DownloadControlLine = "Send @";
  dir_.write("protocol.ra", std::string(reinterpret_cast<const char*>(&p), sizeof p));
  info_.UserInfo.DefaultProtocol = 'E';
  CatalogueFile a = File("A.ZIP");
  a.description = "First line";
  AddTagged(a);
  Keys(c.keys);
  int32_t files = 0, kb = 0;
  EXPECT_TRUE(SendTaggedFiles(files, kb));
  EXPECT_EQ(Sent().find("Send the list too") != std::string::npos, c.asked) << Sent();
  const std::string control = dir_.read("proto.ctl");
  EXPECT_NE(control.find("Send " + dir_.file("area1") + "/A.ZIP"), std::string::npos) << control;
  EXPECT_EQ(control.find("FILE_ID.1") != std::string::npos, c.sent) << control;
  EXPECT_FALSE(dir_.exists("fb/FILE_ID.1"));
}

INSTANTIATE_TEST_SUITE_P(Modes, FileIdMode,
                         ::testing::Values(FileIdCase{"Always", 0, "S", false, true},
                                           FileIdCase{"Never", 1, "S", false, false},
                                           FileIdCase{"AskedYes", 2, "YS", true, true},
                                           FileIdCase{"AskedNo", 2, "NS", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CountdownCase {
  const char* name;
  const char* keys;
  int hour, minute, second;
  bool logsOff;
};

class Countdown : public Downloads, public ::testing::WithParamInterface<CountdownCase> {};

TEST_P(Countdown, TenSecondsOfTheClockThenTheCallEnds) {
  const CountdownCase& c = GetParam();
  clock_->SetLocal(2026, 12, 21, c.hour, c.minute, c.second);
  info_.Speed = 11520;
  const uint64_t start = clock_->MonotonicMs();
  if (*c.keys) com_.FeedOnLook(c.keys, 3);
  LogOffCountdown();
  const uint64_t took = clock_->MonotonicMs() - start;
  EXPECT_EQ(terminateCalls > 0 || SessionEnded, c.logsOff);
  if (!*c.keys) {
    EXPECT_GE(took, 12000u);  // two seconds' pause, then ten
    EXPECT_LT(took, 13000u);
    EXPECT_NE(Sent().find(" 1\a"), std::string::npos);
  } else {
    EXPECT_LT(took, 4000u);
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, Countdown,
                         ::testing::Values(CountdownCase{"NoKey", "", 12, 0, 0, true},
                                           CountdownCase{"AcrossMidnight", "", 23, 59, 55, true},
                                           CountdownCase{"Bang", "!", 12, 0, 0, true},
                                           CountdownCase{"Stop", "s", 12, 0, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvix::test
