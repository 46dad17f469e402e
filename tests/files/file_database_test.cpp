// The catalogue reader: where the files are, records through the page
// cache, long names, descriptions through the text cache and their display
// lines.
#include <fcntl.h>

#include <cctype>

#include <string>
#include <vector>

#include "files/fdb_manager.h"
#include "files/file_database.h"
#include "foundation/memblock.h"
#include "tests/files/catalogue_fixture.h"
#include "tests/support/test_names.h"

namespace korvix::test {
namespace {

// Checks the catalogue reader against files written byte by byte, often changed on disk while a
// reader has them open. An old name or text then shows that the reader answered from memory, a new
// one that it went back to the file. Records are loaded with Read, which counts from 0, and
// descriptions with ReadDescription, whose text is then fetched line by line until DescriptionEnd.
// Damaged tails, missing files and failed allocations must leave the reader usable.
class FileDatabase : public CatalogueTest {
 protected:
  // Area 1 with records "F0.TXT" .. "F<n-1>.TXT".
  void WriteNumbered(int n) {
    std::vector<FilesHdrRecord> hs;
    // The number also goes in as the file size, so records differ in more than their names.
    for (int i = 0; i < n; ++i) hs.push_back(Entry("F" + std::to_string(i) + ".TXT", i));
    WriteCatalogue(hs);
  }
  // Overwrites the header of record Index on disk with a new name.
  void RenameOnDisk(int index, const std::string& name) {
    // Replaces exactly one record's bytes, so the others keep their places. The index file keeps
    // the old name; compare GetName, not the index record, after this.
    std::string hdr = Bytes("hdr");
    FilesHdrRecord h = Entry(name);
    hdr.replace(static_cast<size_t>(index) * sizeof h, sizeof h, Raw(h));
    Put("hdr", hdr);
  }
  // The display lines of a description cut at Width.
  std::vector<std::string> Lines(const std::string& text, uint8_t width, bool comment = false) {
    // An empty file name makes the record a comment entry. The description lies at offset 0, the
    // start of the text file written next.
    FilesHdrRecord h = Entry(comment ? "" : "A.TXT", 1, 0);
    WriteCatalogue({h}, text + std::string(1, '\0'));
    FdbFileObj db(1, false);
    EXPECT_EQ(db.Error(), 0);
    db.Read(0);
    db.ReadDescription(db.GetDescriptionOffset());
    std::vector<std::string> out;
    // The bound turns a reader that never reaches the end into a failed check instead of a hanging
    // test.
    for (int guard = 0; !db.DescriptionEnd() && guard < 100; ++guard) {
      ShortString line;
      db.GetDescriptionLine(width, line);
      out.push_back(line.str());
    }
    EXPECT_TRUE(db.DescriptionEnd()) << "the description never ended";
    return out;
  }
};

TEST_F(FileDatabase, FilesOfAnAreaLieUnderTheFileBase) {
  ShortString path;
  const std::string base = dir_.path() + "/fb/";
  FdbFileObj::MakeFileName("hdr", 3, path);
  // The subdirectory is the extension in upper case, joined with a DOS backslash even though the
  // base uses slashes.
  EXPECT_EQ(path.str(), base + "HDR\\fdb3.hdr");
  FdbFileObj::MakeFileName("idx", 3, path);
  EXPECT_EQ(path.str(), base + "IDX\\fdb3.idx");
  FdbFileObj::MakeFileName("txt", 3, path);
  EXPECT_EQ(path.str(), base + "TXT\\fdb3.txt");

  // An area never used opens with an error and counts as empty; with Create
  // its three files are made.
  FdbFileObj missing(3, false);
  EXPECT_NE(missing.Error(), 0);
  // Because the count is 0 despite the error, a loop over the records of an unused area simply
  // does nothing.
  EXPECT_EQ(missing.RecordCount(), 0);
  EXPECT_TRUE(FdbFileObj::CreateFiles(3));
  FdbFileObj made(3, false);
  EXPECT_EQ(made.Error(), 0);
  EXPECT_EQ(made.AreaNumber(), 3);
  EXPECT_TRUE(dir_.exists(Rel("hdr", 3)) && dir_.exists(Rel("idx", 3)) && dir_.exists(Rel("txt", 3)));
}

TEST_F(FileDatabase, ATornTailIsNoRecord) {
  WriteNumbered(2);
  Put("hdr", Bytes("hdr") + std::string(1, 'x'));  // 389 bytes
  FdbFileObj db(1, false);
  // 389 / 194 gives 2 whole records; the odd byte is not counted.
  EXPECT_EQ(db.RecordCount(), 2);
  db.Read(1);
  EXPECT_EQ(db.GetName(), "F1.TXT");
  // Read counts from 0 but RecordNumber from 1, so the record read as 1 reports itself as 2.
  EXPECT_EQ(db.RecordNumber(), 2);
}

TEST_F(FileDatabase, PagesOfTwentyRecordsStartAtTheRecordAsked) {
  WriteNumbered(50);
  FdbFileObj db(1, false);
  ASSERT_EQ(db.RecordCount(), 50);
  // Loads records 3 to 22. Record 25 is outside that page, so its new name is picked up by the
  // next Read.
  db.Read(3);
  EXPECT_EQ(db.GetName(), "F3.TXT");
  // Changes on disk show only where the reader reads the file again.
  RenameOnDisk(25, "NEW25.TXT");
  db.Read(25);  // outside the page of 3: records 25-44 are read
  EXPECT_EQ(db.GetName(), "NEW25.TXT");
  // All four change while records 25 to 44 are in memory. 30 and 44 must therefore keep their old
  // names, and 45 starts a new page. 4 was in the very first page, but only one page is held at a
  // time, so it is read afresh.
  for (int i : {30, 44, 45, 4}) RenameOnDisk(i, "NEW" + std::to_string(i) + ".TXT");
  struct Step {
    int index;
    const char* name;
  } steps[] = {
      {30, "F30.TXT"},  // within the page: no file access
      {44, "F44.TXT"},
      {45, "NEW45.TXT"},  // past it: read again
      {4, "NEW4.TXT"},
  };
  for (const Step& s : steps) {
    db.Read(s.index);
    EXPECT_EQ(db.GetName().str(), s.name) << "record " << s.index;
    EXPECT_EQ(db.Error(), 0);
  }
}

TEST_F(FileDatabase, APartPageHoldsOnlyTheRecordsRead) {
  WriteNumbered(22);
  FdbFileObj db(1, false);
  // A full page would run from 10 to 29, but the file ends after 21. Record 22 falls in that range
  // without having been read, so the reader must go by the records it got, not by the page size.
  db.Read(10);  // records 10-21 only
  // Another node appends record 22 meanwhile.
  FilesHdrRecord h = Entry("LATE.ZIP", 7);
  FilesIdxRecord i;
  FdbManagerObj::MakeIndexRecord(h, i);
  Put("hdr", Bytes("hdr") + Raw(h));
  Put("idx", Bytes("idx") + Raw(i));
  // The count follows the file as it is now, not as it was when the reader opened it.
  ASSERT_EQ(db.RecordCount(), 23);
  db.Read(22);
  EXPECT_EQ(db.GetName(), "LATE.ZIP");
  EXPECT_EQ(db.IndexRecord().FileName.get(), "LATE.ZIP");
  EXPECT_EQ(db.Header().FileSize.get(), 7);
}

TEST_F(FileDatabase, AnIndexRecordNotWrittenYetReadsAsZero) {
  WriteNumbered(3);
  // Leaves two whole index records and 5 bytes of the third, as when a writer has added the header
  // but not finished the index.
  Put("idx", Bytes("idx").substr(0, 2 * sizeof(FilesIdxRecord) + 5));
  FdbFileObj db(1, false);
  db.Read(2);
  EXPECT_EQ(db.GetName(), "F2.TXT");
  // The 5 bytes present must not show through, nor anything left in the buffer from another
  // record.
  EXPECT_TRUE(db.IndexRecord().FileName.empty());
  db.Read(1);
  EXPECT_EQ(db.IndexRecord().FileName.get(), "F1.TXT");
}

TEST_F(FileDatabase, LongNamesComeFromTheTextFile) {
  const std::string txt = std::string("first long name.text") + '\0' + "another one here.jpeg" + '\0';
  FilesHdrRecord none = Entry("SHORT.TXT");
  none.LongNameOffset = 0;  // 0 is no long name, though the text file starts with one
  FilesHdrRecord second = Entry("ANOTHE~1.JPE");
  // The first text has 20 characters and a zero byte, so the second starts at 21.
  second.LongNameOffset = 21;
  FilesHdrRecord gone = Entry("GONE~1.TXT");
  gone.LongNameOffset = static_cast<int32_t>(txt.size()) + 100;  // past the end
  WriteCatalogue({none, second, gone}, txt);
  FdbFileObj db(1, false);
  ShortString name;
  db.Read(0);
  db.GetLongName(name);
  EXPECT_EQ(name, "SHORT.TXT");
  db.Read(1);
  db.GetLongName(name);
  EXPECT_EQ(name, "another one here.jpeg");
  db.Read(2);
  db.GetLongName(name);
  // An offset past the end gives an empty name and does not fall back to the short one. Only the
  // offset 0 does that.
  EXPECT_EQ(name, "");
}

struct LineCase {
  const char* name;
  std::string text;
  // 0 sets no width of its own; lines then end at line breaks or at 255 characters, the most a
  // ShortString holds.
  uint8_t width;
  std::vector<std::string> lines;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class DescriptionLines : public FileDatabase, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DescriptionLines, CutAtWrapPointsWithNothingLostOrRepeated) {
  const LineCase& c = GetParam();
  std::vector<std::string> got = Lines(c.text, c.width);
  EXPECT_EQ(got, c.lines);
  std::string kept, given;
  for (const std::string& l : got) {
    EXPECT_LE(l.size(), c.width ? c.width : 255u) << l;
    // Only blanks are dropped from the lines, while everything up to 32 is dropped from the source
    // text below. A CR, LF or tab left in a line would therefore make the two differ.
    for (char ch : l) kept += ch == ' ' ? "" : std::string(1, ch);
  }
  // The cast keeps characters above 127 from counting as negative and being dropped.
  for (char ch : c.text) given += (static_cast<uint8_t>(ch) <= 32) ? "" : std::string(1, ch);
  EXPECT_EQ(kept, given);
}

// A cut goes back to the last wrap point, and a word longer than the width is split. In "ab
// cdefghi jk" at width 9 the first nine characters end inside cdefghi, so the line ends after
// "ab". A comma is a wrap point too but opens the next line, hence "a" and ",bcde". An empty line
// survives between CR LF pairs, not between bare line feeds.
INSTANTIATE_TEST_SUITE_P(
    Table, DescriptionLines,
    ::testing::Values(
        LineCase{"three words at width 8", "one two three", 8, {"one two", "three"}},
        LineCase{"LF line ends, the empty line between swallowed", "a\n\nb", 0, {"a", "b"}},
        LineCase{"CR LF pairs keep the empty line", "a\r\n\r\nb", 0, {"a", "", "b"}},
        LineCase{"a word of 20 letters is cut at the width", "abcdefghijklmnopqrst", 8,
                 {"abcdefgh", "ijklmnop", "qrst"}},
        LineCase{"a long word after a short one", "ab abcdefghijkl", 8, {"ab", "abcdefgh", "ijkl"}},
        LineCase{"a word ending at the width before a blank", "abcdefgh ijk", 8, {"abcdefgh", "ijk"}},
        LineCase{"a word that fits goes whole to the next line", "ab cdefghi jk", 9, {"ab", "cdefghi", "jk"}},
        LineCase{"a control character inside the cut", "abcd \tefgh", 5, {"abcd", "efgh"}},
        LineCase{"a comma right after the first letter", "a,bcdefghij", 5, {"a", ",bcde", "fghij"}},
        LineCase{"a text that starts with a line feed", "\nx", 0, {"", "x"}},
        LineCase{"a line of 255 and more", std::string(300, 'x'), 0, {std::string(255, 'x'), std::string(45, 'x')}},
        LineCase{"an empty description is one empty line", "", 0, {""}}),
    NameFromCase());

TEST_F(FileDatabase, ACommentEntryIsOneLineWhateverTheWidth) {
  // The text has 26 characters and still comes back whole at width 8.
  EXPECT_EQ(Lines("--- Games of the month ---", 8, true), std::vector<std::string>{"--- Games of the month ---"});
}

TEST_F(FileDatabase, TheTextCacheServesDescriptionsInFileOrder) {
  const std::string txt = std::string("first") + '\0' + "second" + '\0' + "third" + '\0';
  WriteCatalogue({Entry("A.TXT")}, txt);
  FdbFileObj db(1, false);
  db.ReadDescription(0);
  EXPECT_EQ(db.DescriptionText(), "first");
  // The slice read at 0 holds the next texts: they come from memory.
  std::string changed = txt;
  // The new texts are as long as the old, so the offsets 0, 6 and 13 stay valid.
  changed.replace(6, 6, "SECOND");
  changed.replace(13, 5, "THIRD");
  Put("txt", changed);
  db.ReadDescription(6);
  EXPECT_EQ(db.DescriptionText(), "second");
  // Going back misses the cache and reads the file again.
  db.ReadDescription(0);
  EXPECT_EQ(db.DescriptionText(), "first");
  // Comes from the slice just read again at 0, so it shows the changed text; the old slice would
  // have given "third".
  db.ReadDescription(13);
  EXPECT_EQ(db.DescriptionText(), "THIRD");
  // A negative offset means no description and must clear the text of the one before.
  db.ReadDescription(-1);
  EXPECT_EQ(db.DescriptionText(), "");

  // Without the cache every text is read from the file.
  FdbCacheOn = false;
  FdbFileObj uncached(1, false);
  uncached.ReadDescription(0);
  uncached.ReadDescription(6);
  EXPECT_EQ(uncached.DescriptionText(), "SECOND");
}

TEST_F(FileDatabase, ATextCutAtTheEndOfTheSliceIsReadAgain) {
  // The texts start at 0, 101 and 10,302. A slice read at 0 ends at 10,239 and so holds only
  // 10,138 of the second text's 10,200 characters; serving it from memory would lose the last 62.
  const std::string first(100, 'a'), second(10200, 'b'), huge(12000, 'c');
  const std::string txt = first + '\0' + second + '\0' + huge + '\0';
  WriteCatalogue({Entry("A.TXT")}, txt);
  FdbFileObj db(1, false);
  db.ReadDescription(0);
  EXPECT_EQ(db.DescriptionText().size(), 100u);
  db.ReadDescription(101);  // in the slice, but cut at 10,239 bytes
  EXPECT_EQ(db.DescriptionText(), second);
  // A text longer than the buffer gives its first 10,239 characters.
  db.ReadDescription(101 + 10201);
  EXPECT_EQ(db.DescriptionText(), huge.substr(0, 10239));
  uint8_t copy[kFdbTextSize];
  db.CopyText(copy);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy), 10239), huge.substr(0, 10239));
  // The copy fills its buffer to the last byte, which is kept for the closing zero.
  EXPECT_EQ(copy[10239], 0);
}

TEST_F(FileDatabase, ABufferThatCannotBeHadIsTheError) {
  WriteNumbered(2);
  struct Case {
    const char* buffer;
    int32_t error;
  } cases[] = {{"IdxRec", 900}, {"HdrRec", 901}, {"FilesHdrRecord", 902}, {"FilesIdxRecord", 903}, {"TxtRec", 904}};
  // Static, so that the hook below can read it without a capture.
  static const char* failing = nullptr;
  static uint8_t copy[kFdbTextSize];
  for (const Case& c : cases) {
    failing = c.buffer;
    // Fails the one allocation whose variable name matches and lets the others through, so each
    // buffer is tested by itself.
    AllocateMemFailHook = [](size_t, const char* var, const char*) { return std::string(var) == failing; };
    FdbFileObj db(1, false);
    // Cleared right after the constructor, so the error seen is the one from opening and later
    // allocations work normally.
    AllocateMemFailHook = nullptr;
    EXPECT_EQ(db.Error(), c.error) << c.buffer;
    // What a caller that ignores the error does is harmless.
    db.Read(0);
    db.ReadDescription(0);
    ShortString line;
    db.GetDescriptionLine(0, line);
    db.GetLongName(line);
    db.CopyText(copy);
  }
}

// Shows how the reader opened its files.
class OpenModeProbe : public FdbFileObj {
 public:
  using FdbFileObj::FdbFileObj;
  // F_GETFL returns the status flags along with the access mode; the mask leaves the mode alone
  // for the comparison.
  int AccessMode() const { return fcntl(hdrFile_.Handle, F_GETFL) & O_ACCMODE; }
};

TEST_F(FileDatabase, ReadersOpenReadOnlyWhateverAWriterDidBefore) {
  WriteNumbered(1);
  {
    // The writer is opened and closed first, so that an open mode it left behind in shared state
    // would show up in the reader.
    FdbManagerObj writer(1);
    ASSERT_EQ(writer.Error(), 0);
  }
  OpenModeProbe reader(1, false);
  EXPECT_EQ(reader.Error(), 0);
  EXPECT_EQ(reader.AccessMode(), O_RDONLY);
}

}  // namespace
}  // namespace korvix::test
