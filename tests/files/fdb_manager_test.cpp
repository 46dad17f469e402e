// The catalogue writer: texts and long names, appends at the record's
// number under the header lock, header rewrites, and rebuilds through
// temporary files (InsertInHdr among them).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files/fdb_manager.h"
#include "foundation/crc.h"
#include "foundation/fileobj.h"
#include "tests/files/catalogue_fixture.h"
#include "tests/support/test_names.h"
#include "tests/support/fake_clock.h"

namespace korvix::test {
namespace {

// Runs the catalogue writer against real files in a scratch directory and judges it by what is
// left on disk. A test lays down header, index and text files, works on them through FdbManagerObj
// or InsertInHdr, then reads them back raw or through FdbFileObj. OtherNode plays a competing
// process by holding the header lock, and forked children compete for real. Record arguments count
// from 0, while the log message and the insert positions count from 1. An operation that is
// refused has to leave the files as they were.
class FdbManager : public CatalogueTest {
 protected:
  // Holds the header lock of Area as another node would, through an open
  // file of its own, until Release.
  struct OtherNode {
    int fd = -1;
    explicit OtherNode(const std::string& hdrPath) {
      fd = open(hdrPath.c_str(), O_RDWR | O_CLOEXEC);
      // The lock covers just the bytes of the first header record, yet it stands for the whole
      // area: appends, texts and rebuilds are refused while it is held.
      EXPECT_EQ(LockBytes(fd, 0, sizeof(FilesHdrRecord)), 0);
    }
    // Closing the descriptor drops the lock. Resetting fd to -1 lets the destructor call this
    // again after a test has released early.
    void Release() {
      if (fd >= 0) close(fd);
      fd = -1;
    }
    ~OtherNode() { Release(); }
  };
  std::string HdrPath(int area = 1) { return dir_.file(Rel("hdr", area)); }
  // Looks for '$' in the header and index directories only, since a rebuild leaves the text file
  // alone. Directory order is unspecified, so compare the result exactly only when at most one
  // name is expected.
  std::vector<std::string> TempFiles() {
    std::vector<std::string> names;
    for (const char* d : {"fb/HDR", "fb/IDX"})
      for (const auto& e : std::filesystem::directory_iterator(dir_.file(d)))
        if (e.path().filename().string().find('$') != std::string::npos) names.push_back(e.path().filename().string());
    return names;
  }
  ScopedFakeClock clock_;  // the lock's waits pass at once
};

// A dotted name is short with up to 8 characters before the dot and 3 after it. Without a dot up
// to 12 characters pass, so ABCDEFGHIJKL is short and ABCDEFGHIJKLM is not. A second dot or a
// comma makes a name long; a space or lower case does not.
TEST(LongFileNames, WhatNeedsALongNameEntry) {
  struct Case {
    const char* name;
    bool isLong;
  } cases[] = {
      {"ABCDEFGH.ZIP", false}, {"ABCDEFGHI", false},    {"ABCDEFGHIJKL", false}, {"README", false},
      {"PAGE.HTML", true},     {"ONE.TWO.TXT", true},   {"A,B.TXT", true},       {"ABCDEFGHIJKLM", true},
      {"a.tar.gz", true},      {"My File.txt", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLongFileName(c.name), c.isLong) << c.name;
}

TEST_F(FdbManager, TextsAreAppendedWithTheirZeroAndFoundByOffset) {
  FdbManagerObj db(1);
  ASSERT_EQ(db.Error(), 0);
  // An empty text is refused and writes nothing, which is why the next text still lands at 0.
  EXPECT_EQ(db.AppendText(""), -1);
  EXPECT_EQ(db.AppendText("abc"), 0);
  // Three letters and a zero byte put this text at 4. The explicit length of 5 gets the embedded
  // zero into the view; only "de" and its zero are stored, so the next offset is 7.
  EXPECT_EQ(db.AppendText(std::string_view("de\0fg", 5)), 4);  // ends at its zero byte
  EXPECT_EQ(db.AppendText(std::string(10240, 'x')), 7);         // cut to 10,239
  EXPECT_EQ(Bytes("txt"), std::string("abc") + '\0' + "de" + '\0' + std::string(10239, 'x') + '\0');
}

TEST_F(FdbManager, NoTextEndsAtOrPast2To31) {
  FdbManagerObj db(1);
  db.AppendText("first");
  // A text file just short of 2 GB (sparse): offsets are 32-bit.
  std::filesystem::resize_file(dir_.file(Rel("txt", 1)), 0x7FFFFFFBu);
  // Four letters and the zero byte would end at 0x7FFFFFFB + 5 = 0x80000000, one too far for a
  // signed 32-bit offset. "abc" needs one byte less, ends at 0x7FFFFFFF and is accepted.
  EXPECT_EQ(db.AppendText("abcd"), -1);
  EXPECT_EQ(std::filesystem::file_size(dir_.file(Rel("txt", 1))), 0x7FFFFFFBu);
  EXPECT_EQ(db.AppendText("abc"), 0x7FFFFFFB);
}

TEST_F(FdbManager, LongNamesGetAnOffsetAndAShortNameOfTheirOwn) {
  FdbManagerObj db(1);
  ShortString shortName;
  // A name that needs no entry is handed back unchanged, lower case included, and -1 says that no
  // text was written.
  EXPECT_EQ(db.AddLongName("short.txt", "", shortName), -1);
  EXPECT_EQ(shortName, "short.txt");

  // The first text of an empty file would lie at 0, which means "none".
  const std::string area = dir_.path() + "/files/";
  std::filesystem::create_directories(area);
  int32_t first = db.AddLongName("my long file.zip", ShortString(area + "my long file.zip"), shortName);
  EXPECT_GT(first, 0);
  EXPECT_EQ(shortName, "MYLONG~1.ZIP");
  // The name is stored twice because the text file was empty: the copy at 0 only takes up the
  // forbidden offset, and the second, at 17 (16 letters and a zero), can be referred to.
  EXPECT_EQ(Bytes("txt"), std::string("my long file.zip") + '\0' + "my long file.zip" + '\0');
  FilesHdrRecord h = Entry(shortName.str());
  h.LongNameOffset = first;
  // AddLongName writes text only. MYLONG~1.ZIP counts as taken for the next calls only once a
  // record with that name is in the catalogue.
  ASSERT_TRUE(db.AppendRecord(h));

  // N is the first number neither the index nor the directory holds.
  dir_.write("files/mylong~2.zip", "on disk");
  dir_.write("files/MYLONG~3.ZIP", "on disk");
  EXPECT_GT(db.AddLongName("my long file 2.zip", ShortString(area + "x"), shortName), first);
  // Number 1 is in the index, 2 and 3 are on disk, so 4 is the first free one. Names on disk count
  // in either case.
  EXPECT_EQ(shortName, "MYLONG~4.ZIP");
  // With 4 to 9 taken as well the number grows to two digits, and the stem gives up a letter to
  // stay within 8 characters: MYLONG~9, then MYLON~10. These six files and the two above are the
  // eight counted at the end.
  for (int n = 4; n <= 9; ++n) dir_.write("files/mylong~" + std::to_string(n) + ".zip", "");
  db.AddLongName("my long file 3.zip", ShortString(area + "x"), shortName);
  EXPECT_EQ(shortName, "MYLON~10.ZIP");
  // The stem is what precedes the last dot, in upper case, without blanks and dots, and cut to
  // make room for the number. Characters such as '+', ',' and ';' become '_', and the extension is
  // cut to 3 characters.
  struct Case {
    const char* longName;
    const char* shortName;
  } cases[] = {
      {"holiday photo.jpeg", "HOLIDA~1.JPE"}, {"archive.tar.gz", "ARCHIV~1.GZ"},
      {"a+b,c;d.txt", "A_B_C_~1.TXT"},        {"no extension at all", "NOEXTE~1"},
      {".profile.settings", "PROFIL~1.SET"},
  };
  for (const Case& c : cases) {
    db.AddLongName(c.longName, ShortString(area + "x"), shortName);
    EXPECT_EQ(shortName, c.shortName) << c.longName;
  }
  // Nothing was made on disk for them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(area), std::filesystem::directory_iterator()), 8);
}

TEST_F(FdbManager, AnAppendGoesAtTheRecordsNumberOverATornTail) {
  WriteCatalogue({Entry("A.TXT"), Entry("B.TXT")});
  // A header record is 194 bytes, so the file is now 2 * 194 + 50 = 438 bytes long and still holds
  // two whole records. The append has to go to 388, over the tail; at the end of the file it would
  // shift every later record.
  Put("hdr", Bytes("hdr") + std::string(50, '\x7f'));  // a writer that died half-way
  Put("idx", Bytes("idx") + std::string(10, '\x7f'));
  FdbManagerObj db(1);
  FilesHdrRecord c = Entry("C.TXT", 3000);
  c.Keywords[0] = "zmodem";
  ASSERT_TRUE(db.AppendRecord(c));
  EXPECT_EQ(Bytes("hdr").size(), 3 * sizeof(FilesHdrRecord));
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
  ExpectIndexFollowsHeaders();
  // The reader sees it.
  FdbFileObj reader(1, false);
  reader.Read(2);
  EXPECT_EQ(reader.Header().FileSize.get(), 3000);
  // The index holds a checksum of the keyword in upper case, so "zmodem" must give the value of
  // "ZMODEM". The cast is there because the field is signed.
  EXPECT_EQ(static_cast<uint32_t>(reader.IndexRecord().KeywordCrcs[0].get()), UpCaseCrc32("ZMODEM"));
}

TEST_F(FdbManager, ALockThatCannotBeHadWritesNothingAndSaysSo) {
  WriteCatalogue({Entry("A.TXT")}, std::string("text") + '\0');
  FdbManagerObj db(1);
  OtherNode other(HdrPath());
  int asked = 0;
  // Being asked twice shows that the answer yes led to another round of tries. The counter stays
  // past its limit, so the calls further down are refused at their first question.
  FdbHooks.AskKeepTrying = [&] { return ++asked < 2; };  // yes once, then no
  const std::string hdr = Bytes("hdr"), idx = Bytes("idx"), txt = Bytes("txt");
  EXPECT_FALSE(db.AppendRecord(Entry("B.TXT")));
  EXPECT_EQ(db.Error(), kErrLockViolation);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(db.AppendText("more"), -1);
  EXPECT_FALSE(db.RewriteHeader(0, Entry("A.TXT", 5)));
  EXPECT_EQ(Bytes("hdr"), hdr);
  EXPECT_EQ(Bytes("idx"), idx);
  EXPECT_EQ(Bytes("txt"), txt);
  EXPECT_NE(log().find("! "), std::string::npos);
  EXPECT_NE(log().find("Unable to lock the file database of area 1"), std::string::npos);

  // The other node lets go while the caller is asked: the append goes on.
  asked = 0;
  // Only the first question gets a yes. The append can succeed only if it takes the lock in the
  // very next round, after the release.
  FdbHooks.AskKeepTrying = [&] {
    other.Release();
    return ++asked == 1;
  };
  EXPECT_TRUE(db.AppendRecord(Entry("B.TXT")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

TEST_F(FdbManager, AHeaderIsRewrittenOnlyOverTheSameFile) {
  WriteCatalogue({Entry("A.TXT"), Entry("B.TXT")});
  const std::string idx = Bytes("idx");
  FdbManagerObj db(1);
  FilesHdrRecord b = Entry("B.TXT");
  b.DownloadCount = 7;
  EXPECT_TRUE(db.RewriteHeader(1, b));
  EXPECT_EQ(Records<FilesHdrRecord>(Bytes("hdr"))[1].DownloadCount.get(), 7);
  // The download count is not part of the index record, so rewriting a header for it leaves the
  // index alone.
  EXPECT_EQ(Bytes("idx"), idx);
  // Record 0 is another file, record 5 does not exist.
  const std::string hdr = Bytes("hdr");
  EXPECT_FALSE(db.RewriteHeader(0, b));
  EXPECT_FALSE(db.RewriteHeader(5, b));
  EXPECT_EQ(Bytes("hdr"), hdr);
  // The message counts records from 1: it is the attempt on index 0 that is reported as record 1.
  EXPECT_NE(log().find("Record 1 of the file database of area 1 is no longer B.TXT"), std::string::npos);
}

TEST_F(FdbManager, NodesCountingTheSameFileAtOnceLoseNoStep) {
  WriteCatalogue({Entry("A.TXT"), Entry("B.TXT")});
  constexpr int kNodes = 4, kSteps = 150;
  std::vector<pid_t> kids;
  for (int n = 0; n < kNodes; ++n) {
    // Each child opens its own manager after the fork, so no open file, and with it no lock, is
    // shared with the parent or a sibling.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FdbManagerObj db(1);
      // Works on the record UpdateHeader passes in, not on a copy read earlier. Adding to an older
      // copy would overwrite steps other nodes made in between, and the total would fall short of
      // 600.
      const auto count = [](FilesHdrRecord& h) {
        h.DownloadCount = static_cast<uint16_t>(h.DownloadCount.get() + 1);
        return true;
      };
      for (int i = 0; i < kSteps;) {
        FilesHdrRecord hdr;
        if (db.UpdateHeader(1, "b.txt", count, hdr)) ++i;  // a refused lock is tried again
      }
      // Ends the child at once, without running the fixture's teardown or the rest of the test
      // program, which belong to the parent.
      _exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Records<FilesHdrRecord>(Bytes("hdr"))[1].DownloadCount.get(), kNodes * kSteps);
  // Another file at that place, or a change that declines, writes nothing.
  const std::string hdr = Bytes("hdr");
  FdbManagerObj db(1);
  FilesHdrRecord h;
  EXPECT_FALSE(db.UpdateHeader(0, "B.TXT", [](FilesHdrRecord&) { return true; }, h));
  // The callback has already changed the record it was given when it returns false; that change
  // must not reach the disk.
  EXPECT_FALSE(db.UpdateHeader(1, "B.TXT", [](FilesHdrRecord& r) { r.DownloadCount = 1; return false; }, h));
  EXPECT_FALSE(db.UpdateHeader(9, "B.TXT", [](FilesHdrRecord&) { return true; }, h));
  EXPECT_EQ(Bytes("hdr"), hdr);
}

TEST_F(FdbManager, ARebuildKeepsWhatTheCallbackWrites) {
  const std::string txt = std::string("x") + '\0' + "a long name.text" + '\0';
  FilesHdrRecord a = Entry("ALONGN~1.TEX");
  a.LongNameOffset = 2;
  FilesHdrRecord b = Entry("B.TXT");
  FilesHdrRecord c = Entry("C.TXT");
  WriteCatalogue({a, b, c}, txt);
  Put("hdr", Bytes("hdr") + "torn");
  FdbManagerObj db(1);
  std::vector<std::string> seen;
  // The callback sees each whole record in order with its index record, and only what it passes to
  // Write survives. The four torn bytes are not presented as a record.
  const uint8_t result = db.Pack([&](const FilesHdrRecord& h, const FilesIdxRecord& i, const ShortString& longName,
                                     FdbPackOutput& out) {
    seen.push_back(longName.str());
    EXPECT_EQ(i.FileName.get(), h.FileName.get());
    if (h.FileName.get() != "B.TXT") out.Write(h);
  });
  EXPECT_EQ(result, kPackDone);
  // A record without a long name is presented under its short one.
  EXPECT_EQ(seen, (std::vector<std::string>{"a long name.text", "B.TXT", "C.TXT"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"ALONGN~1.TEX", "C.TXT"}));
  ExpectIndexFollowsHeaders();
  // The text file has to stay as it is, because the headers carried over keep their offsets into
  // it.
  EXPECT_EQ(Bytes("txt"), txt);
  EXPECT_TRUE(TempFiles().empty());
  // The object reads the new files afterwards.
  EXPECT_EQ(db.RecordCount(), 2);
  EXPECT_TRUE(db.AppendRecord(Entry("D.TXT")));
  EXPECT_EQ(Names().back(), "D.TXT");
}

TEST_F(FdbManager, TemporaryNamesComeFromFourAndAllTakenChangeNothing) {
  WriteCatalogue({Entry("A.TXT"), Entry("B.TXT")}, "", 7);
  dir_.write("fb/HDR/HDR$7.000", "someone's");
  FdbManagerObj db(7);
  EXPECT_EQ(db.Pack([](const FilesHdrRecord& h, const FilesIdxRecord&, const ShortString&,
                       FdbPackOutput& out) { out.Write(h); }),
            kPackDone);
  // The taken name 000 is passed over and its file left alone, while the rebuild's own temporary
  // files are gone.
  EXPECT_EQ(TempFiles(), std::vector<std::string>{"HDR$7.000"});
  EXPECT_EQ(dir_.read("fb/HDR/HDR$7.000"), "someone's");

  for (const char* ext : {"001", "002", "003"}) dir_.write(std::string("fb/HDR/HDR$7.") + ext, "");
  const std::string hdr = Bytes("hdr", 7), idx = Bytes("idx", 7);
  // All four header names are now taken. The callback writes nothing, so a rebuild that went ahead
  // would empty the catalogue and show in the comparison below.
  EXPECT_EQ(db.Pack([](const FilesHdrRecord&, const FilesIdxRecord&, const ShortString&, FdbPackOutput&) {}),
            kPackNoTempFiles);
  EXPECT_EQ(Bytes("hdr", 7), hdr);
  EXPECT_EQ(Bytes("idx", 7), idx);
  EXPECT_EQ(TempFiles().size(), 4u);
}

TEST_F(FdbManager, ARebuildWaitsForTheLockAndGivesUpUnchanged) {
  WriteCatalogue({Entry("A.TXT")});
  FdbManagerObj db(1);
  OtherNode other(HdrPath());
  // This callback would drop every record, so A.TXT still being there proves that the files were
  // not replaced.
  EXPECT_EQ(db.Pack([](const FilesHdrRecord&, const FilesIdxRecord&, const ShortString&, FdbPackOutput&) {}),
            kPackLocked);
  EXPECT_EQ(Names(), std::vector<std::string>{"A.TXT"});
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(FdbManager, AWriterOpenedBeforeARebuildWritesIntoTheNewFiles) {
  WriteCatalogue({Entry("A.TXT"), Entry("B.TXT"), Entry("C.TXT")});
  // Opened before the rebuild, so the files it holds are the ones about to be replaced. It has to
  // notice this before writing, or D.TXT would be lost with the old files.
  FdbManagerObj early(1);
  {
    FdbManagerObj packer(1);
    ASSERT_EQ(packer.Pack([](const FilesHdrRecord& h, const FilesIdxRecord&, const ShortString&,
                             FdbPackOutput& out) {
      if (h.FileName.get() != "A.TXT") out.Write(h);
    }),
              kPackDone);
  }
  ASSERT_TRUE(early.AppendRecord(Entry("D.TXT")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"B.TXT", "C.TXT", "D.TXT"}));
  ExpectIndexFollowsHeaders();
  FilesHdrRecord c = Entry("C.TXT");
  c.DownloadCount = 2;
  // C.TXT was record 2 and is record 1 after the rebuild. The name check passes only if the
  // manager looks at the new files.
  EXPECT_TRUE(early.RewriteHeader(1, c));
}

struct InsertCase {
  const char* name;
  // Counts from 1 and names the record the new ones go in front of. 0 and a number past the last
  // record both mean the end.
  uint16_t position;
  std::vector<std::string> names;
};

// Makes the test framework print the case by name instead of dumping its bytes.
void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }

class InsertHeaders : public FdbManager, public ::testing::WithParamInterface<InsertCase> {};

TEST_P(InsertHeaders, GoBeforeTheRecordAtThePosition) {
  WriteCatalogue({Entry("A.TXT"), Entry("B.TXT")});
  // Two records go in at once and must keep their order, X before Y, wherever they land.
  EXPECT_EQ(InsertInHdr(1, GetParam().position, {Entry("X.TXT"), Entry("Y.TXT")}), kPackDone);
  EXPECT_EQ(Names(), GetParam().names);
  ExpectIndexFollowsHeaders();
  EXPECT_TRUE(TempFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, InsertHeaders,
    ::testing::Values(InsertCase{"position_0_appends", 0, {"A.TXT", "B.TXT", "X.TXT", "Y.TXT"}},
                      InsertCase{"position_1_goes_first", 1, {"X.TXT", "Y.TXT", "A.TXT", "B.TXT"}},
                      InsertCase{"position_2_goes_between", 2, {"A.TXT", "X.TXT", "Y.TXT", "B.TXT"}},
                      InsertCase{"position_3_appends", 3, {"A.TXT", "B.TXT", "X.TXT", "Y.TXT"}}),
    NameFromCase());

}  // namespace
}  // namespace korvix::test
