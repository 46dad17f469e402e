// Uploads: entering a received file (description, private mark, long
// names), the duplicate check, the name a protocol without names is given,
// the minutes given back (for an upload across midnight too), the area that
// takes another's uploads, the scan with its failed-scan actions, and what
// a transfer leaves that is not listed.
#include "files/uploads.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/file_database.h"
#include "files/protocols/protocol_front_end.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "session/useron.h"
#include "comms/port_object.h"
#include "tests/files/file_area_session.h"
#include "tests/files/xmodem_far_end.h"
#include "tests/support/test_names.h"

namespace korvix::test {
namespace {

class Uploads : public FileAreaSession {
 protected:
  void SetUp() override {
    FileAreaSession::SetUp();
    std::map<int, std::string> prompts = FilePrompts();
    for (const auto& [n, text] : std::map<int, std::string>{
             {40, "minutes"}, {123, "Refused:"}, {178, "Protocol: "}, {184, "files received"},
             {185, "file received"}, {186, "Nothing received"}, {187, "You get"}, {188, "Duplicate"},
             {189, "Bad file"}, {190, "Describe them"}, {191, "Description of"}, {199, "SLCQ Start"},
             {631, "Start?"}, {635, "Scanning"}, {636, "clean"}, {637, "FAILED"}})
      prompts[n] = text;
    SetPrompts(prompts);
    AddArea(1, "General", 1 << kFileAttrDupeCheck);
    AddArea(2, "Uploads", 1 << kFileAttrDupeCheck);
    info_.Speed = 11520;
  }

  // The caller's protocol is Xmodem, its file area 2 (the uploads').
  void XmodemIntoArea2() {
    config_.ProtocolAvail[0] = 1;  // X
    info_.UserInfo.DefaultProtocol = 'X';
    info_.UserInfo.FileArea = 2;
  }
  // UploadFiles with Xmodem from Peer, which starts sending once the node
  // says the upload may begin (prompt 180); AtStart runs then, AtWait at
  // every wait from then on.  The files counted.
  int32_t XmodemUpload(const std::string& keys, SenderPeer& peer, const std::function<void()>& atStart,
                       const std::function<void()>& atWait = {}) {
    XmodemIntoArea2();
    std::unique_ptr<PortObject> port(PortObject::Init(0, 0, 0));
    PortObj = port.get();
    bool started = false;
    com_.onWait = [&] {
      const size_t at = com_.sent.find("P180\r\n");
      if (at == std::string::npos) return;
      if (!started) {
        started = true;
        peer.seen = at + 6;
        if (atStart) atStart();
      }
      if (atWait) atWait();
      peer(com_);
    };
    Keys(keys);
    int32_t count = 0;
    UploadFiles("", false, false, "", count);
    com_.onWait = nullptr;
    PortObj = nullptr;
    return count;
  }

  // A received file in area Area's directory, entered with description Desc.
  bool Enter(uint16_t area, const std::string& name, const std::string& desc, int32_t size = 3000) {
    dir_.write("area" + std::to_string(area) + "/" + name, std::string(static_cast<size_t>(size), 'u'));
    Keys("\r" + desc + "\r");
    bool shown = false;
    return EnterUploadedFile(ShortString(name), size, area, areas_[area - 1].FilePath.get(), shown);
  }
  struct Entry {
    std::string name, longName, description;
    uint8_t attr;
  };
  std::vector<Entry> Catalogue(uint16_t area) {
    std::vector<Entry> out;
    FdbFileObj db(area, false);
    for (int32_t i = 0; db.Error() == 0 && i < db.RecordCount(); ++i) {
      db.Read(i);
      ShortString longName;
      db.GetLongName(longName);
      db.ReadDescription(db.GetDescriptionOffset());
      out.push_back({db.GetName().str(), longName.str(), std::string(db.DescriptionText()), db.GetAttributes()});
    }
    return out;
  }
};

TEST_F(Uploads, AnEnteredFileHasItsHeaderDescriptionAndCounters) {
  areas_[1].FileAreaWord114 = 7;
  WriteAreas();
  ASSERT_TRUE(Enter(2, "tool.zip", "A handy tool"));
  ASSERT_TRUE(Enter(2, "A rather long file name.txt", "/Only for me"));
  const std::vector<Entry> cat = Catalogue(2);
  ASSERT_EQ(cat.size(), 2u);
  EXPECT_EQ(cat[0].name, "tool.zip");
  EXPECT_EQ(cat[0].description, "A handy tool");
  EXPECT_EQ(cat[0].attr, 0);
  // A long name gets an 8.3 name; "/" makes the file private.
  EXPECT_LE(cat[1].name.size(), 12u);
  EXPECT_EQ(cat[1].longName, "A rather long file name.txt");
  EXPECT_EQ(cat[1].description, "Only for me");
  EXPECT_EQ(cat[1].attr, (1 << kFdbAttrHidden) | (1 << kFdbAttrNotAvail));
  FdbFileObj db(2, false);
  db.Read(0);
  EXPECT_EQ(db.GetUploader(), info_.UserInfo.Name.get());
  EXPECT_EQ(db.GetCost(), 7);
  EXPECT_EQ(info_.UserInfo.Uploads.get(), 2);
  EXPECT_EQ(info_.UserInfo.UploadsK.get(), 4);
}

TEST_F(Uploads, AnAreaThatWantsLongDescriptionsTakesThemFromTheLineEditor) {
  areas_[1].FileAreaAttr |= 1 << kFileAttrLongDesc;
  WriteAreas();
  int runs = 0;
  OnlineMessageHooks.EditLines = [&](const MixedText& title, int maxLines, std::vector<ShortString>& lines) {
    EXPECT_EQ(maxLines, 20);
    EXPECT_EQ(title.back().Text.str(), "many.zip");  // the name as it stands
    // First an entry that starts blank, then one of two lines.
    lines = ++runs == 1 ? std::vector<ShortString>{" "} : std::vector<ShortString>{"First part, ", "second part"};
    return true;
  };
  ASSERT_TRUE(Enter(2, "many.zip", ""));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(Catalogue(2).at(0).description, "First part, second part");
  OnlineMessageHooks.EditLines = nullptr;
}

TEST_F(Uploads, DuplicatesAreFoundCaseBlindInEveryCheckedArea) {
  AddFile(1, "REPORT.TXT");
  AddFile(1, "Long name of a report.txt");
  AddArea(3, "Unchecked", 0);
  AddFile(3, "OTHER.ZIP");
  struct Case {
    const char* name;
    bool ignoreExt, duplicate;
  };
  for (const Case& c : {Case{"report.txt", false, true}, Case{"REPORT.ZIP", false, false},
                        Case{"report.zip", true, true}, Case{"LONG NAME OF A REPORT.TXT", false, true},
                        Case{"other.zip", false, false}, Case{"new.txt", false, false}}) {
    SCOPED_TRACE(c.name);
    config_.ConfigByte3151 = c.ignoreExt;
    EXPECT_EQ(IsDuplicateUpload(c.name), c.duplicate);
  }
  config_.ConfigByte3151 = false;
  dir_.write("badfiles.ctl", "*.EXE\r\n");
  const size_t mark = Sent().size();
  Keys("\r");
  EXPECT_FALSE(IsUploadAllowed("virus.exe"));
  EXPECT_NE(Sent(mark).find("Bad file"), std::string::npos);
}

TEST_F(Uploads, TheMinutesGivenBackAreWholeMinutesOfTheUpload) {
  config_.UploadTimeCredit = 1;
  info_.UserInfo.Elapsed = 20;  // of the level's 60
  info_.MinutesLeft = 40;
  struct Case {
    int64_t seconds;
    int minutes;
    const char* logged;
  };
  for (const Case& c : {Case{59, 0, nullptr}, Case{119, 1, "Granted an extra 1 minute for uploading"},
                        Case{125, 2, "Granted an extra 2 minutes for uploading"}}) {
    SCOPED_TRACE(c.seconds);
    const size_t before = log().size();
    const int left = info_.MinutesLeft.get(), elapsed = info_.UserInfo.Elapsed.get();
    GrantUploadTime(c.seconds);
    EXPECT_EQ(info_.MinutesLeft.get(), left + c.minutes);
    EXPECT_EQ(info_.UserInfo.Elapsed.get(), elapsed - c.minutes);
    const std::string added = log().substr(before);
    if (c.logged) EXPECT_NE(added.find(c.logged), std::string::npos) << added;
    else EXPECT_TRUE(added.empty()) << added;
  }
  config_.UploadTimeCredit = 0;
  const size_t before = log().size();
  GrantUploadTime(600);
  EXPECT_EQ(log().size(), before);
}

// An Xmodem upload of 125 seconds that starts at 23:59 on the fake clock
// and ends after midnight: the minutes given back are the upload's own.
TEST_F(Uploads, AnUploadAcrossMidnightGivesBackItsOwnMinutes) {
  config_.UploadTimeCredit = 1;
  info_.UserInfo.Elapsed = 20;  // of the level's 60
  info_.MinutesLeft = 40;
  clock_->SetLocal(2026, 12, 21, 23, 59, 0);
  const std::string data(128, 'n');
  SenderPeer peer;
  // The block for the receiver's "C", the end for its ACK, then the
  // description asked for once the file is in.
  peer.chunks = {Block(1, data), std::string(1, xm::EOT), "", "\rTonight's file\r"};
  EXPECT_EQ(XmodemUpload("Snight.bin\r", peer, [this] { clock_->AdvanceSeconds(125); }), 1) << Sent();
  EXPECT_EQ(dir_.read("area2/NIGHT.BIN").substr(0, 128), data);
  EXPECT_NE(log().find("Granted an extra 2 minutes for uploading"), std::string::npos) << log();
  EXPECT_EQ(info_.MinutesLeft.get(), 42);
  EXPECT_EQ(info_.UserInfo.Elapsed.get(), 18);
}

// Received whole, an upload waits in the line's staging until it is
// described and entered: a node that ends at the description (killed)
// leaves nothing unlisted in the area, for the next node of the line clears
// the staging; a call that ends there keeps nothing either.
struct HeldCase {
  const char* label;
  bool callEnds;
};

class HeldUpload : public Uploads, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldUpload, AReceivedFileWaitsInTheStagingUntilItIsDescribed) {
  const HeldCase& c = GetParam();
  const std::string staging = "area2/$RCV" + std::to_string(NodeNumber);
  SenderPeer peer;
  // The block, the end, Enter for the description's header; the
  // description itself only once it is asked for.
  peer.chunks = {Block(1, std::string(128, 'h')), std::string(1, xm::EOT), "", "\r"};
  bool asked = false, heldThen = false, inAreaThen = true;
  const int32_t count = XmodemUpload("Sheld.bin\r", peer, {}, [&] {
    if (asked || com_.sent.find("Description of") == std::string::npos) return;
    asked = true;
    heldThen = dir_.exists(staging + "/HELD.BIN");
    inAreaThen = dir_.exists("area2/HELD.BIN");
    if (c.callEnds) SessionEnded = true;
    else com_.Feed("Held a while\r");
  });
  SessionEnded = false;
  ASSERT_TRUE(asked) << Sent();
  EXPECT_TRUE(heldThen);
  EXPECT_FALSE(inAreaThen);
  EXPECT_FALSE(dir_.exists(staging));
  EXPECT_EQ(dir_.exists("area2/HELD.BIN"), !c.callEnds);
  EXPECT_EQ(Catalogue(2).size(), c.callEnds ? 0u : 1u);
  if (!c.callEnds) {
    EXPECT_EQ(count, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, HeldUpload,
                         ::testing::Values(HeldCase{"Described", false}, HeldCase{"CallEndsAtTheDescription", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// A protocol that carries no names: the caller names the file.
struct NameCase {
  const char* label;
  std::string name;
  bool taken;
};

class ReceiveName : public Uploads, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ReceiveName, OnlyAPlainNameFreeInTheAreaIsReceivedUnder) {
  const NameCase& c = GetParam();
  XmodemIntoArea2();
  dir_.write("area2/taken.zip", "x");
  const size_t mark = Sent().size();
  Keys("S" + c.name + "\r\r");
  int32_t count = -1;
  UploadFiles("", false, false, "", count);
  const std::string sent = Sent(mark);
  // A taken name goes on to the transfer (none here: there is no line).
  EXPECT_EQ(sent.find("P180") != std::string::npos, c.taken) << sent;
  EXPECT_EQ(count, 0);
  std::vector<std::string> there;
  for (const auto& e : std::filesystem::directory_iterator(dir_.file("area2")))
    if (e.is_regular_file()) there.push_back(e.path().filename().string());
  EXPECT_EQ(there, std::vector<std::string>{"taken.zip"});
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReceiveName,
    ::testing::Values(NameCase{"Plain", "new.zip", true}, NameCase{"Parent", "../x", false},
                      NameCase{"ControlByteNeverTyped", "a\x18" "b", true},
                      NameCase{"HundredCharactersCutTo64", std::string(100, 'a'), true}, NameCase{"ShellText", "x;rm -rf", true},
                      NameCase{"Dash", "-rf", false}, NameCase{"TakenOnDisk", "TAKEN.ZIP", false},
                      NameCase{"DosDevice", "con", true}, NameCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Uploads, AnAreaThatHandsItsUploadsOnReceivesIntoTheOther) {
  areas_[0].FileAreaWord116 = 2;
  WriteAreas();
  std::filesystem::create_directories(dir_.file("src"));
  dir_.write("src/NEW.ZIP", std::string(5000, 'n'));
  // The sysop at the console copies it from disk.
  Local();
  console_->Type(dir_.file("src") + "/NEW.ZIP\r\r\rFrom disk\r\r");
  int32_t count = -1;
  UploadFiles("1", false, false, "", count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(dir_.read("area2/NEW.ZIP"), std::string(5000, 'n'));
  EXPECT_FALSE(dir_.exists("area1/NEW.ZIP"));
  const std::vector<Entry> cat = Catalogue(2);
  ASSERT_EQ(cat.size(), 1u);
  EXPECT_EQ(cat[0].description, "From disk");
  EXPECT_TRUE(Catalogue(1).empty());
  EXPECT_NE(log().find("Upload [Local] "), std::string::npos) << log();
}

TEST_F(Uploads, AMissingUploadDirectoryIsLoggedOnly) {
  areas_[1].FilePath = (dir_.path() + "/nowhere/").c_str();
  WriteAreas();
  info_.UserInfo.FileArea = 2;
  int32_t count = -1;
  UploadFiles("", false, false, "", count);
  EXPECT_NE(log().find(") does not exist!"), std::string::npos) << log();
}

struct ScanCase {
  const char* name;
  uint8_t action;
  uint16_t badArea;
  bool erased;
  uint8_t attr;
};

class FailedScan : public Uploads, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(FailedScan, TheHeaderChangesInPlaceAndTheBadAreaGetsACopyWithItsTexts) {
  const ScanCase& c = GetParam();
  areas_[1].FileAreaAttr |= 1 << kFileAttrScanUploads;
  WriteAreas();
  AddArea(9, "Bad files", 0);
  config_.ConfigByte2428 = 0;
  config_.ConfigByte2431 = c.action;
  config_.ConfigWord2436 = c.badArea;
  dir_.write("scan.sh", "grep -q VIRUS \"$1\" && exit 1; exit 0\n");
  config_.UploadCheckCmd = ("sh " + dir_.file("scan.sh") + " @").c_str();
  std::vector<std::string> commands;
  Hooks.RunExternalProgram = [&](const ShortString& command, bool, bool, uint16_t& level, bool) {
    commands.push_back(command.str());
    const int status = std::system(command.str().c_str());
    level = static_cast<uint16_t>(WEXITSTATUS(status));
  };
  ASSERT_TRUE(Enter(2, "A long infected name.zip", "Bad stuff"));
  dir_.write("area2/A long infected name.zip", "VIRUS");
  ASSERT_TRUE(Enter(2, "clean.zip", "Fine"));
  UploadsCount = 2;
  UploadsRec[0].FileName = "A long infected name.zip";
  UploadsRec[1].FileName = "clean.zip";
  ScanUploads(2, areas_[1], areas_[1].FilePath.get());
  UploadsCount = 0;
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_NE(commands[0].find("'"), std::string::npos) << commands[0];  // the path as one quoted word
  EXPECT_NE(log().find("A long infected name.zip failed virus check!"), std::string::npos);
  EXPECT_EQ(!dir_.exists("area2/A long infected name.zip"), c.erased);
  EXPECT_TRUE(dir_.exists("area2/clean.zip"));
  const std::vector<Entry> cat = Catalogue(2);
  ASSERT_EQ(cat.size(), 2u);  // changed in place, never doubled
  EXPECT_EQ(cat[0].attr, c.attr);
  EXPECT_EQ(cat[1].attr, 0);
  const std::vector<Entry> bad = Catalogue(9);
  if (c.badArea == 0) {
    EXPECT_TRUE(bad.empty());
  } else {
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].longName, "A long infected name.zip");
    EXPECT_EQ(bad[0].description, "Bad stuff");
    EXPECT_EQ(bad[0].attr, c.attr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Actions, FailedScan,
    ::testing::Values(ScanCase{"Nothing", 0, 9, false, 0}, ScanCase{"Erase", 1, 9, true, 0},
                      ScanCase{"Hide", 2, 9, false, (1 << kFdbAttrHidden) | (1 << kFdbAttrOffline)},
                      ScanCase{"NotAvailable", 4, 0, false, 1 << kFdbAttrNotAvail},
                      ScanCase{"All", 7, 9, true,
                               (1 << kFdbAttrHidden) | (1 << kFdbAttrOffline) | (1 << kFdbAttrNotAvail)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvix::test
