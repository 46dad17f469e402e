/*
 * Checks the front end piece by piece, mostly without a transfer: a protocol object is made by its
 * letter, and the log and abort hooks are then called by hand with the results a transfer would
 * report. CreateProtocol needs PortObj to be set and leaves the object in the global
 * CurrentProtocol. Paths and sizes are set on that object before a log call, since the hook is
 * handed just the object and a result code. Its effects show in UploadsRec, the tag list, the log
 * and the files on disk.
 */
#include "files/protocols/protocol_front_end.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "files/protocols/xmodem.h"
#include "files/protocols/zmodem.h"
#include "foundation/datafile_records.h"
#include "foundation/userfile.h"
#include "session/application.h"
#include "terminal/console.h"
#include "tests/files/transfer_fixture.h"

namespace korvix {
namespace {

using test::ScriptedLine;
using test::TransferSystem;

ProtocolRecord Key(char letter) {
  ProtocolRecord p;
  p.ProtocolName = "Test";
  p.ProtocolKey = static_cast<uint8_t>(letter);
  return p;
}

class FrontEndTest : public ::testing::Test {
 protected:
  // Runs before sys_ and line_ are destroyed, so the global protocol does not outlive the port it
  // was made on. It is also reached with no protocol left, as after the first test.
  void TearDown() override { DisposeProtocol(); }
  TransferSystem sys_;
  ScriptedLine line_;
};

TEST_F(FrontEndTest, TheLetterPicksTheProtocolAndItsVariant) {
  struct Case {
    char letter;
    uint8_t kind;
    uint16_t block;
  };
  const Case cases[] = {{'x', kXmodem, 128}, {'1', kXmodem1K, 1024}, {'q', kXmodem1KG, 1024},
                        {'y', kYmodem, 1024}, {'G', kYmodemG, 1024}, {'z', kZmodem, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter));
    DefaultProtocolOptions = 0;
    ASSERT_TRUE(CreateProtocol(static_cast<uint8_t>(c.letter)));
    EXPECT_EQ(CurrentProtocol->GetProtocol(), c.kind);
    EXPECT_EQ(CurrentProtocol->GetBlockSize(), c.block);
    // The kind decides the cast. The other five kinds are all reached as XmodemProtocol, so the
    // Ymodem classes have to derive from it.
    if (c.kind == kZmodem) {
      auto* z = static_cast<ZmodemProtocol*>(CurrentProtocol);
      EXPECT_TRUE(z->Use8K);
      EXPECT_TRUE(z->FileMgmtOverride);
      EXPECT_EQ(z->FileMgmtOpts, 6);
      EXPECT_FALSE(z->CrashRecover);
    } else {
      EXPECT_EQ(static_cast<XmodemProtocol*>(CurrentProtocol)->BlockWait, 182);
    }
    InstallProtocolHooks(true, false);
    EXPECT_EQ(CurrentProtocol->HandshakeWait, 455);
    EXPECT_EQ(CurrentProtocol->HandshakeRetry, 3);
    DisposeProtocol();
  }
  EXPECT_FALSE(CreateProtocol('K'));
  EXPECT_EQ(CurrentProtocol, nullptr);
  PortObj = nullptr;
  EXPECT_FALSE(CreateProtocol('Z')) << "no port, no protocol";
}

TEST_F(FrontEndTest, AnUploadIntoTheSystemDirectoryIsRefused) {
  Transfermodetype = 1;
  // Starts at 9 to show that a refused run still sets the file count to 0.
  int32_t files = 9, kb = 9;
  // The same directory, however it is written.
  RunInternalProtocol(false, false, false, Key('Z'), ShortString(sys_.dir.file("node/../sys")), files, kb);
  EXPECT_EQ(files, 0);
  EXPECT_NE(sys_.Log().find("Upload directory is the same as the system directory."), std::string::npos);
  EXPECT_NE(sys_.Log().find("This can be a major security hazard, upload aborted!"), std::string::npos);
  EXPECT_TRUE(line_.com.sent.empty()) << "nothing was asked of the caller";
  EXPECT_EQ(CurrentProtocol, nullptr);
}

TEST_F(FrontEndTest, The101stReceivedFileIsNotRecordedAndGoes) {
  Transfermodetype = 1;
  ASSERT_TRUE(CreateProtocol('Z'));
  CurrentProtocol->SetDestDirectory(ShortString(sys_.dir.file("up")));
  for (int i = 1; i <= 101; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    sys_.dir.write("up/" + name, "x");  // as the receiver left it
    CurrentProtocol->SetPathname(ShortString(sys_.dir.file("up/" + name)));
    // The length equals the file's number, so the record at index 99 must show f100.bin with size
    // 100. The list is full then, and the hook deletes f101.bin instead of booking it.
    CurrentProtocol->SrcFileLen = i;
    TransferLogHook(*CurrentProtocol, kLogReceiveOk);
  }
  EXPECT_EQ(UploadsCount, 100);
  EXPECT_EQ(UploadsRec[99].FileName, "f100.bin");
  EXPECT_EQ(UploadsRec[99].Size, 100);
  EXPECT_TRUE(sys_.dir.exists("up/f100.bin"));
  EXPECT_FALSE(sys_.dir.exists("up/f101.bin"));
}

TEST_F(FrontEndTest, SentFilesAreMarkedAndSkippedOnesStayTaggedWithALogLine) {
  sys_.dir.write("files/a.zip", std::string(3000, 'a'));
  sys_.dir.write("files/b.zip", std::string(5000, 'b'));
  sys_.Tag("files", "a.zip");
  sys_.Tag("files", "b.zip");
  Transfermodetype = 0;
  ASSERT_TRUE(CreateProtocol('Z'));
  BatchBytesLeft = BatchBytesTotal = 8000;
  // The tag keeps the low 16 bits of the speed, so 0x12345 is stored as 0x2345.
  TransferCps = 0x12345;
  // Upper case here against a.zip in the tag call: the hook has to find the entry without regard
  // to case.
  CurrentProtocol->SetPathname(ShortString(sys_.dir.file("files/A.ZIP")));
  TransferLogHook(*CurrentProtocol, kLogTransmitOk);
  CurrentProtocol->SetPathname(ShortString(sys_.dir.file("files/B.ZIP")));
  TransferLogHook(*CurrentProtocol, kLogTransmitSkip);
  TagRecord a, b;
  TaggingObj().Get(0, a);
  TaggingObj().Get(1, b);
  EXPECT_TRUE(a.Sent);
  EXPECT_EQ(a.Cps.get(), 0x2345);
  EXPECT_FALSE(b.Sent);
  // 8000 less the 3000 bytes of the sent file; the skipped file's 5000 are not taken off.
  EXPECT_EQ(BatchBytesLeft, 5000u);
  EXPECT_NE(sys_.Log().find("Remote skipped file [B.ZIP]"), std::string::npos);
}

TEST_F(FrontEndTest, AFailedReceiveErasesOnlyWhatItMade) {
  sys_.dir.write("up/theirs.bin", "keep");
  Transfermodetype = 1;
  ASSERT_TRUE(CreateProtocol('X'));
  CurrentProtocol->SetDestDirectory(ShortString(sys_.dir.file("up")));
  CurrentProtocol->SetPathname("theirs.bin");
  // The failure comes before anything was received, so the file of that name is not the transfer's
  // own and must stay.
  TransferLogHook(*CurrentProtocol, kLogReceiveFail);
  EXPECT_EQ(sys_.dir.read("up/theirs.bin"), "keep");
}

TEST_F(FrontEndTest, TheAbortCheckWatchesTheCarrierTheTimeAndTheSysopsEsc) {
  auto backend = std::make_unique<MemoryConsoleBackend>();
  MemoryConsoleBackend* mem = backend.get();
  // The console takes over the backend; mem stays usable until SetBackend(nullptr) at the end of
  // the test.
  LocalConsole().SetBackend(std::move(backend));
  ASSERT_TRUE(CreateProtocol('Z'));
  InstallProtocolHooks(true, false);
  EXPECT_FALSE(TransferAbortCheck());

  line_.com.carrier = false;
  EXPECT_TRUE(TransferAbortCheck());
  line_.com.carrier = true;

  mem->Type("a");
  // The clock moves on before each check of keys and time left, whereas a lost carrier and
  // SessionEnded have to be noticed without any advance.
  line_.clock->Advance(60);
  EXPECT_FALSE(TransferAbortCheck()) << "other keys are read and dropped";
  mem->Type("\x1b");
  line_.clock->Advance(60);
  EXPECT_TRUE(TransferAbortCheck());

  // No time left: the end, unless the caller has transfer priority.
  auto info = std::make_unique<ExitinfoRecord>();
  Exitinfo = info.get();
  info->MinutesLeft = 0;
  line_.clock->Advance(60);
  EXPECT_TRUE(TransferAbortCheck());
  info->UserInfo.Attribute = 1 << kUserAttrXferPriority;
  line_.clock->Advance(60);
  EXPECT_FALSE(TransferAbortCheck());
  // Cleared before info goes out of scope, or the global would point at a freed record.
  Exitinfo = nullptr;

  SessionEnded = true;
  EXPECT_TRUE(TransferAbortCheck());
  SessionEnded = false;
  LocalConsole().SetBackend(nullptr);
}

}  // namespace
}  // namespace korvix
