// The built-in protocols against lrzsz's programs at the far end, run
// through the front end as a download or an upload is: over a socket pair
// with the node's telnet com object (a caller's telnet relay in between)
// and over a pty pair with the serial com object.  Files arrive byte for
// byte; the tag list and the upload list are booked.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "files/protocols/protocol_front_end.h"
#include "foundation/datafile_records.h"
#include "foundation/strings.h"
#include "tests/files/transfer_fixture.h"
#include "tests/support/far_program.h"

namespace korvix {
namespace {

using test::EveryByte;
using test::FarProgram;
using test::LineKind;
using test::NodeLine;
using test::TransferSystem;

// Two minutes, the longest wait for the far program to end once the node's side has returned.
constexpr int kFarWaitMs = 120000;

// The key selects the protocol, while the name appears in the log line that FilesArriveWhole looks
// for. A letter that is not tested here, Q among them, ends as Xmodem/1K-G.
ProtocolRecord Protocol(char letter) {
  ProtocolRecord p;
  const char* name = letter == 'Z' ? "Zmodem" : letter == 'Y' ? "Ymodem" : letter == 'G' ? "Ymodem-G"
                   : letter == 'X' ? "Xmodem" : letter == '1' ? "Xmodem/1K" : "Xmodem/1K-G";
  p.ProtocolName = name;
  p.ProtocolKey = static_cast<uint8_t>(letter);
  return p;
}

// These protocols carry neither a file name nor a second file, so a download has to give the far
// program a name, and an upload is stored as UPLOAD.001.
bool SingleFile(char letter) { return letter == 'X' || letter == '1' || letter == 'Q'; }

// Xmodem keeps the padding of the last block.
::testing::AssertionResult SameFile(const std::string& got, const std::string& want, char letter) {
  if (got == want) return ::testing::AssertionSuccess();
  // The bytes after the wanted text must all be 0x1a and the total a multiple of 128. For example,
  // 70000 bytes fill 547 blocks of 128, so 70016 arrive and the last 16 are padding. When nothing
  // follows the text, the search starts at the end and gives npos, which passes too.
  if (SingleFile(letter) && got.size() >= want.size() && got.compare(0, want.size(), want) == 0 &&
      got.find_first_not_of('\x1a', want.size()) == std::string::npos && got.size() % 128 == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size();
}

struct PeerCase {
  std::string name;
  LineKind line;
  char letter;
  bool download;  // the node sends
  std::vector<std::string> far;
  // One file per size, named f0.bin onwards, so a row for a single-file protocol may hold just one
  // size.
  std::vector<size_t> sizes;
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

// Sizes 0 and 1 try the empty and the shortest file. 70000 is 68 * 1024 + 368, and 368 is no
// multiple of 128 either, so the last block is part full at both block sizes.
std::vector<PeerCase> Cases() {
  const LineKind S = LineKind::Socket, P = LineKind::Pty;
  const size_t MB = 1 << 20;
  return {
      // The node sends.
      {"ZmodemToRz", S, 'Z', true, {"rz"}, {0, 1, MB, 20 * MB}},
      {"ZmodemToRzEscapingControls", S, 'Z', true, {"rz", "-e"}, {1, 300000}},
      {"YmodemToRb", S, 'Y', true, {"rb"}, {0, 1, 70000}},
      {"XmodemToRxChecksum", S, 'X', true, {"rx"}, {70000}},
      {"XmodemToRxCrc", S, 'X', true, {"rx", "-c"}, {1}},
      {"Xmodem1KToRx", S, '1', true, {"rx", "-c"}, {70000}},
      {"ZmodemToRzOnPty", P, 'Z', true, {"rz"}, {0, 1, 65536}},
      {"YmodemToRbOnPty", P, 'Y', true, {"rb"}, {1, 20000}},
      {"XmodemToRxOnPty", P, 'X', true, {"rx", "-c"}, {20000}},
      // The caller sends.
      {"ZmodemFromSz", S, 'Z', false, {"sz"}, {0, 1, MB, 20 * MB}},
      {"ZmodemFromSzCrc16", S, 'Z', false, {"sz", "-o"}, {1, 300000}},
      {"ZmodemFromSzEscapingControls", S, 'Z', false, {"sz", "-e"}, {1, 300000}},
      {"ZmodemFromSzWindowed", S, 'Z', false, {"sz", "-w", "4096"}, {300000}},
      {"ZmodemFromSzShortPackets", S, 'Z', false, {"sz", "-L", "256"}, {300000}},
      {"ZmodemFromSz8K", S, 'Z', false, {"sz", "--start-8k"}, {1, 300000}},
      {"ZmodemFromSzThreeFiles", S, 'Z', false, {"sz"}, {10, 20000, 3}},
      {"YmodemFromSb", S, 'Y', false, {"sb"}, {0, 1, 70000}},
      {"YmodemGFromSb", S, 'G', false, {"sb"}, {1, 70000}},
      {"XmodemFromSx", S, 'X', false, {"sx"}, {70000}},
      {"Xmodem1KFromSx", S, '1', false, {"sx", "-k"}, {70000}},
      {"ZmodemFromSzOnPty", P, 'Z', false, {"sz"}, {0, 1, 65536}},
      {"YmodemFromSbOnPty", P, 'Y', false, {"sb"}, {1, 20000}},
      {"XmodemFromSxOnPty", P, 'X', false, {"sx"}, {20000}},
  };
}

class LrzszTransfer : public ::testing::TestWithParam<PeerCase> {};

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Peers, LrzszTransfer, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PeerCase>& i) { return i.param.name; });

TEST_P(LrzszTransfer, FilesArriveWhole) {
  const PeerCase& c = GetParam();
  TransferSystem sys;
  std::vector<std::string> names, contents;
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    names.push_back("f" + std::to_string(i) + ".bin");
    contents.push_back(EveryByte(c.sizes[i], static_cast<uint32_t>(i + 7)));
    sys.dir.write((c.download ? "files/" : "far/") + names[i], contents[i]);
  }
  NodeLine line(c.line);
  ASSERT_TRUE(line.ok());
  std::vector<std::string> argv = c.far;
  if (c.download) {
    for (const std::string& n : names) sys.Tag("files", n);
    // The protocol tells rx no name, so its command line must give one; the batch receivers get
    // theirs from the sender.
    if (SingleFile(c.letter)) argv.push_back(names[0]);
  } else {
    argv.insert(argv.end(), names.begin(), names.end());
  }
  // This global and the second argument of RunInternalProtocol both give the direction and have to
  // agree: 0 goes with true, 1 with false.
  Transfermodetype = c.download ? 0 : 1;
  // Started before the node's side, because RunInternalProtocol carries out the whole transfer
  // before it returns and needs someone to answer.
  FarProgram far(argv, line.FarFd(), sys.dir.file("far"), sys.dir.file("far.err"));
  ASSERT_TRUE(far.started());
  int32_t files = 0, kb = 0;
  RunInternalProtocol(false, c.download, false, Protocol(c.letter), ShortString(sys.dir.file("up")), files, kb);
  EXPECT_EQ(far.Wait(kFarWaitMs), 0) << sys.dir.read("far.err");

  if (c.download) {
    int32_t wantKb = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_TRUE(SameFile(sys.dir.read("far/" + names[i]), contents[i], c.letter)) << names[i];
      // Each file is cut to whole kilobytes before it is added: 0, 1 and 70000 bytes count as 0 +
      // 0 + 68.
      wantKb += static_cast<int32_t>(contents[i].size() / 1024);
    }
    EXPECT_EQ(files, static_cast<int32_t>(names.size()));
    EXPECT_EQ(kb, wantKb);
    EXPECT_EQ(TaggingObj().Count(), 0) << "sent files are untagged";
    EXPECT_NE(sys.Log().find("Download [" + Protocol(c.letter).ProtocolName.get().str() + "]: F0.BIN, "),
              std::string::npos)
        << sys.Log();
  } else {
    // Ends the test on a wrong count, so that the loop does not read entries of UploadsRec which
    // this run did not fill.
    ASSERT_EQ(UploadsCount, names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      // Zmodem keeps the sender's letter case, while Ymodem and Ymodem-G store f0.bin as F0.BIN.
      std::string stored = SingleFile(c.letter) ? "UPLOAD.001"
                           : (c.letter == 'Z') ? names[i]
                                               : UpCaseStr(ShortString(names[i])).str();
      EXPECT_EQ(UploadsRec[i].FileName.str(), stored);
      EXPECT_TRUE(SameFile(sys.dir.read("up/" + stored), contents[i], c.letter)) << stored;
      // Xmodem sends no length, so the booked size may include padding and is not compared.
      if (!SingleFile(c.letter)) {
        EXPECT_EQ(UploadsRec[i].Size, static_cast<int32_t>(contents[i].size()));
      }
    }
    EXPECT_FALSE(sys.dir.exists("up/$RCV1")) << "the staging directory goes with the transfer";
  }
}

// Runs one upload from the far program; the files in far/ and up/ are the
// test's.
void Upload(TransferSystem& sys, const std::vector<std::string>& argv, char letter = 'Z') {
  NodeLine line(LineKind::Socket);
  // A failed ASSERT leaves just this helper; the calling test still goes on to its own checks.
  ASSERT_TRUE(line.ok());
  Transfermodetype = 1;
  FarProgram far(argv, line.FarFd(), sys.dir.file("far"), sys.dir.file("far.err"));
  int32_t files = 0, kb = 0;
  RunInternalProtocol(false, false, false, Protocol(letter), ShortString(sys.dir.file("up")), files, kb);
  // Any exit status but INT_MIN passes, unlike the 0 that FilesArriveWhole asks for, because the
  // edge cases skip or refuse files and the sender may report that as an error.
  EXPECT_NE(far.Wait(kFarWaitMs), INT_MIN);
}

TEST(LrzszEdges, AFileThatIsThereIsSkippedNotWrittenOver) {
  TransferSystem sys;
  sys.dir.write("far/f0.bin", EveryByte(5000, 1));
  sys.dir.write("far/f1.bin", EveryByte(6000, 2));
  sys.dir.write("far/f2.bin", EveryByte(7000, 3));
  sys.dir.write("up/f1.bin", "mine");
  Upload(sys, {"sz", "f0.bin", "f1.bin", "f2.bin"});
  EXPECT_EQ(sys.dir.read("up/f1.bin"), "mine");
  EXPECT_TRUE(sys.dir.read("up/f0.bin") == EveryByte(5000, 1));
  EXPECT_TRUE(sys.dir.read("up/f2.bin") == EveryByte(7000, 3));
  // Two, not three: the skipped file takes no slot, so f2.bin follows f0.bin directly.
  ASSERT_EQ(UploadsCount, 2);
  EXPECT_EQ(UploadsRec[0].FileName.str(), "f0.bin");
  EXPECT_EQ(UploadsRec[1].FileName.str(), "f2.bin");
}

TEST(LrzszEdges, AnOfferedFileThatIsNotTakenIsNamedWithWhy) {
  TransferSystem sys;
  // A name with a colon (a drive) is no name a file here may have; a name
  // that is there already is not written over.
  for (const char* n : {"ok.bin", "a:b.bin", "there.bin"}) sys.dir.write(std::string("far/") + n, EveryByte(3000, 5));
  sys.dir.write("up/there.bin", "mine");
  // The list is not part of TransferSystem, so it is emptied before the run for an exact count,
  // and again at the end to leave nothing for other tests.
  RefusedUploads().clear();
  Upload(sys, {"sz", "ok.bin", "a:b.bin", "there.bin"});
  ASSERT_EQ(UploadsCount, 1);
  EXPECT_EQ(UploadsRec[0].FileName.str(), "ok.bin");
  const std::vector<RefusedUpload>& refused = RefusedUploads();
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].FileName.str(), "a:b.bin");
  EXPECT_EQ(refused[0].Why, UploadRefusal::kName);
  EXPECT_EQ(refused[1].FileName.str(), "there.bin");
  EXPECT_EQ(refused[1].Why, UploadRefusal::kThere);
  EXPECT_NE(sys.Log().find("Upload refused [a:b.bin]: the name is not accepted"), std::string::npos) << sys.Log();
  EXPECT_NE(sys.Log().find("Upload refused [there.bin]: a file of that name is there already"), std::string::npos);
  EXPECT_EQ(sys.dir.read("up/there.bin"), "mine");
  RefusedUploads().clear();
}

TEST(LrzszEdges, ResumeFromTheSenderAppendsNothing) {
  TransferSystem sys;
  std::string whole = EveryByte(40000, 4);
  sys.dir.write("far/f0.bin", whole);
  // The first 10000 of the 40000 bytes, a start that a resume could well continue. The length must
  // stay 10000 and nothing may be booked.
  sys.dir.write("up/f0.bin", whole.substr(0, 10000));
  Upload(sys, {"sz", "-r", "f0.bin"});
  EXPECT_TRUE(sys.dir.read("up/f0.bin") == whole.substr(0, 10000));
  EXPECT_EQ(UploadsCount, 0);
}

TEST(LrzszEdges, ACommandFromTheSenderIsNeverRun) {
  TransferSystem sys;
  // With -c, sz sends a command for the receiver to run. The touch would leave X in the directory
  // it ran in, so the node's, the far program's and the upload directory are all looked at.
  Upload(sys, {"sz", "-c", "touch X"});
  EXPECT_FALSE(sys.dir.exists("node/X"));
  EXPECT_FALSE(sys.dir.exists("far/X"));
  EXPECT_FALSE(sys.dir.exists("up/X"));
}

TEST(LrzszEdges, TheFileIdListGoesLastAndIsNotBooked) {
  TransferSystem sys;
  sys.dir.write("files/f0.bin", EveryByte(2000, 6));
  sys.dir.write("fdb/FILE_ID.1", "the list");
  RaConfig->FileBasePath = (sys.dir.file("fdb") + "/").c_str();
  sys.Tag("files", "f0.bin");
  NodeLine line(LineKind::Socket);
  ASSERT_TRUE(line.ok());
  FarProgram far({"rz"}, line.FarFd(), sys.dir.file("far"), sys.dir.file("far.err"));
  int32_t files = 0, kb = 0;
  // The leading true sends the list after the tagged files. The destination is empty because a
  // download receives nothing on this side.
  RunInternalProtocol(true, true, false, Protocol('Z'), ShortString(), files, kb);
  EXPECT_EQ(far.Wait(kFarWaitMs), 0);
  EXPECT_TRUE(sys.dir.read("far/f0.bin") == EveryByte(2000, 6));
  EXPECT_EQ(sys.dir.read("far/file_id.1"), "the list");
  // Two files go over the line, but the list is left out of the count.
  EXPECT_EQ(files, 1);
}

TEST(LrzszEdges, AFileTheReceiverHasStaysTagged) {
  TransferSystem sys;
  sys.dir.write("files/f0.bin", EveryByte(3000, 5));
  sys.dir.write("far/f0.bin", "theirs");
  sys.Tag("files", "f0.bin");
  NodeLine line(LineKind::Socket);
  ASSERT_TRUE(line.ok());
  FarProgram far({"rz"}, line.FarFd(), sys.dir.file("far"), sys.dir.file("far.err"));
  int32_t files = 0, kb = 0;
  RunInternalProtocol(false, true, false, Protocol('Z'), ShortString(), files, kb);
  // The wait lets rz finish before far/ is read. Its status is not judged, since a skipped file
  // may change it.
  far.Wait(kFarWaitMs);
  EXPECT_EQ(sys.dir.read("far/f0.bin"), "theirs");
  EXPECT_EQ(files, 0);
  EXPECT_EQ(TaggingObj().Count(), 1);
  EXPECT_NE(sys.Log().find("Remote skipped file [F0.BIN]"), std::string::npos) << sys.Log();
}

}  // namespace
}  // namespace korvix
