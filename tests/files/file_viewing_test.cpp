// Looking into files of an area: finding the file a caller names, archive
// contents with their totals, GIF sizes, text files shown without acting on
// their codes, the sysop's outside viewer, and the listing's view key with
// its download passwords.
#include "files/file_viewing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/archives/archive_lister.h"
#include "files/file_listing.h"
#include "foundation/hooks.h"
#include "platform/fs.h"
#include "tests/files/archive_fixtures.h"
#include "tests/files/file_area_session.h"

namespace korvix::test {
namespace {

// The tests put real files into an area's directory, type a name or number and look at what is
// sent and what is left on the screen. View asks for a name in the area, while ViewListedFile
// chooses from a page of numbered entries that the test builds by hand. The page is shared state:
// a password that was answered is cleared in it, so later calls with the same list behave
// differently. Outside programs and the end of the call are only counted or recorded, which lets
// hostile text be shown without effect.
class FileViewing : public FileAreaSession {
 protected:
  void SetUp() override {
    FileAreaSession::SetUp();
    AddArea(1, "General");
    dir_.write("area1/notes.txt", "These are the notes.\r\n");
    dir_.write("secret.txt", "TOP SECRET");
  }
  // The keys hold the typed name with its Enter, and mostly one more Enter for the wait that
  // follows. Only what this call sent is returned, so earlier views cannot satisfy a check.
  std::string View(bool archive, const std::string& keys, const std::string& options = "/F") {
    const size_t mark = Sent().size();
    Keys(keys);
    if (archive)
      ViewArchiveContents(options, true, "");
    else
      ViewTextFile(options, true, "");
    return Sent(mark);
  }
  // Builds just the start of a GIF: the signature, the size and the flags byte. The zero bytes
  // behind it are filler, not a picture.
  static std::string Gif(uint16_t width, uint16_t height, uint8_t flags) {
    std::string g = "GIF89a";
    PutWord(g, width);
    PutWord(g, height);
    PutByte(g, flags);
    return g + std::string(20, '\0');
  }
  // A listing page with one numbered file.
  static TagHeaderList Listed(const std::string& name, const std::string& password) {
    // Entries are used from 1 on, so the index is the number the caller types.
    TagHeaderList list;
    ListedFile& f = list.Entries[1];
    f.Name = name;
    f.LongName = name;
    f.Area = 1;
    f.RecNo = 1;
    f.Password = password;
    return list;
  }
};

// Each name must end in exactly one of two ways, the text or "Not found". secret.txt exists above
// the area's directory, so the names that climb out would reach a real file if they were followed.
TEST_F(FileViewing, TheTypedNameFindsAFileOfTheAreaOnly) {
  dir_.write("area1/readme", "no extension");
  struct Case {
    const char* typed;
    bool shown;
  } cases[] = {
      {"notes.txt", true},
      {"notes", true},     // any extension
      {"NOTES.TXT", true}, // case-blind
      {"note", false},     // a prefix is no name
      {"../secret.txt", false},
      {"..\\secret.txt", false},
      {"-notes.txt", false},
      {"missing.txt", false},
  };
  for (const Case& c : cases) {
    const std::string out = View(false, std::string(c.typed) + "\r\r");
    EXPECT_EQ(out.find("These are the notes.") != std::string::npos, c.shown) << c.typed;
    EXPECT_EQ(out.find("Not found") != std::string::npos, !c.shown) << c.typed;
    EXPECT_EQ(out.find("TOP SECRET"), std::string::npos) << c.typed;
  }
}

TEST_F(FileViewing, ATextFileIsShownWithoutActingOnItsCodes) {
  int programs = 0;
  Hooks.RunExternalProgram = [&](const ShortString&, bool, bool, uint16_t&, bool) { ++programs; };
  // The blank after \x01 is needed: E is a hexadecimal digit, and the compiler would take it into
  // the escape.
  dir_.write("area1/upload.txt", "Start\x0bX `S: \x18rm -rf\x18 \x01 End\r\n");
  const std::string out = View(false, "upload.txt\r\r");
  EXPECT_NE(out.find("Start"), std::string::npos);
  EXPECT_NE(out.find("End"), std::string::npos);
  EXPECT_EQ(terminateCalls, 0);
  EXPECT_EQ(programs, 0);
  EXPECT_FALSE(SessionEnded);
  // Control codes must be on again after the file, or the node's own texts would lose theirs.
  EXPECT_TRUE(ControlCodesOn);
  EXPECT_NE(Screen().find("Start"), std::string::npos) << "the screen was not cleared";
}

// The option string names both the area and the file, so nothing has to be typed.
TEST_F(FileViewing, MenuType39ShowsAFileOfAnAreasDirectory) {
  bool changed = false;
  const size_t mark = Sent().size();
  ExecuteMenuCommand(39, "/A=1 notes.txt", "", changed);
  EXPECT_NE(Sent(mark).find("These are the notes."), std::string::npos);
}

// The low three bits of the flags, n, give 2 to the power n + 1 colours. 0xF7 has n = 7 and gives
// 256, 0x80 has n = 0 and gives 2, and 0x03 has n = 3 and gives 16 even though its top bit is
// clear.
TEST_F(FileViewing, AGifShowsItsSizeAndColours) {
  struct Case {
    uint8_t flags;
    const char* colours;
  } cases[] = {{0xF7, "256"}, {0x80, "2"}, {0x03, "16"}};
  for (const Case& c : cases) {
    dir_.write("area1/pic.gif", Gif(320, 200, c.flags));
    View(true, "pic.gif\r\r");
    EXPECT_NE(Screen().find(std::string("GIF 320x200, ") + c.colours + " colours"), std::string::npos) << Screen();
  }
  uint16_t w = 0, h = 0, colours = 0;
  // A file that is no GIF must be turned down by the header check, and the view then reports that
  // it is no archive either.
  EXPECT_FALSE(ReadGifHeader(ShortString(dir_.file("area1/notes.txt")), w, h, colours));
  EXPECT_NE(View(true, "notes.txt\r\r").find("No archive"), std::string::npos);
}

TEST_F(FileViewing, AnArchiveShowsItsMembersAndTotals) {
  std::vector<ArchiveMember> members = SampleMembers();
  dir_.write("area1/sample.zip", MakeZip(members));
  View(true, "sample\r\r");
  std::string s = Screen();
  EXPECT_NE(s.find("Contents of sample.zip"), std::string::npos) << s;
  EXPECT_NE(s.find("README.TXT    16       16        0%   05-04-2021 13:25"), std::string::npos) << s;
  EXPECT_NE(s.find("PROGRAM.EXE   300      300       0%   01-28-2017 11:16"), std::string::npos) << s;
  // A size of 0 shows, and counts, as 1.
  EXPECT_NE(s.find("EMPTY.DAT     1        1         0%   01-01-2009 00:00"), std::string::npos) << s;
  // The totals add up the sizes as shown: 16 + 300 + 1 = 317.
  EXPECT_NE(s.find("              317      317       0%"), std::string::npos) << s;

  dir_.write("area1/empty.zip", MakeZip({}));
  View(true, "empty.zip\r\r");
  s = Screen();
  EXPECT_NE(s.find("Contents of empty.zip"), std::string::npos) << s;
  // Without members the total size still shows as 1 against 0 packed, which comes out as 100%.
  EXPECT_NE(s.find("              1        0        100%"), std::string::npos) << s;
}

TEST_F(FileViewing, MemberNamesAreShownAndNeverAct) {
  // (A colon would start the name part: a member's name is shown without
  // its directory or drive.)
  std::vector<ArchiveMember> members = {{"\x1b[2Jcls\x18\x0bX`A12.txt", "x", kFixtureDosTime},
                                        {"dir/inner.txt", "yy", kFixtureDosTime}};
  dir_.write("area1/hostile.zip", MakeZip(members));
  const std::string out = View(true, "hostile.zip\r\r");
  const size_t header = out.find("Contents of");
  ASSERT_NE(header, std::string::npos);
  // Searched from the heading on, since the screen may rightly be cleared before it.
  EXPECT_EQ(out.find("\x1b[2J", header), std::string::npos);
  EXPECT_EQ(terminateCalls, 0);
  const std::string s = Screen();
  // The three control characters show as blanks, and the name is cut to its 14 places, " [2Jcls
  // X`A12". The size 1 follows directly, which is why the text reads "`A121".
  EXPECT_NE(s.find("\n [2Jcls  X`A121        1 "), std::string::npos) << "the sizes stand at their columns\n" << s;
  EXPECT_NE(s.find("\ninner.txt"), std::string::npos) << "the member's name without its directory\n" << s;
}

TEST_F(FileViewing, TheSysopsViewerGetsTheQuotedPath) {
  std::vector<std::string> commands;
  // Records the command line instead of running it. The level is set to 0, the usual result of a
  // program that succeeded.
  Hooks.RunExternalProgram = [&](const ShortString& c, bool mailer, bool showWait, uint16_t& level, bool noReload) {
    EXPECT_FALSE(mailer || showWait || noReload);
    commands.push_back(c.str());
    level = 0;
  };
  config_.ArchiveViewer = "viewer -l @ | more";
  dir_.write("area1/it's.zip", MakeZip(SampleMembers()));
  View(true, "it's.zip\r");
  std::string host;
  ASSERT_EQ(ResolveDosPath(dir_.file("area1/it's.zip"), host), 0);
  std::string quoted = host;
  // Inside single quotes a shell cannot escape a quote. So the string is closed, an escaped quote
  // is added and the string is opened again.
  quoted.replace(quoted.find('\''), 1, "'\\''");
  EXPECT_EQ(commands, std::vector<std::string>{"viewer -l '" + quoted + "' | more"});
  // The command's "*" macros are expanded after: a name with a "*" in it
  // never reaches the command line.
  dir_.write("area1/x*Sdoor.zip", MakeZip(SampleMembers()));
  EXPECT_NE(View(true, "x*Sdoor.zip\r\r").find("Not found"), std::string::npos);
  // Still the one command from before: the refused name started nothing.
  EXPECT_EQ(commands.size(), 1u);
}

TEST_F(FileViewing, TheListedFileAsksItsPasswordOnceForThePage) {
  AddFile(1, "notes.txt");
  TagHeaderList list = Listed("notes.txt", "Secret");
  // The keys are the file's number, a wrong password and the Enter after the message.
  Keys("1\rwrong\r\r");
  size_t mark = Sent().size();
  ViewListedFile(list);
  std::string out = Sent(mark);
  EXPECT_NE(out.find("Wrong password"), std::string::npos);
  EXPECT_EQ(out.find("These are the notes."), std::string::npos);
  const std::string logText = log();
  EXPECT_NE(logText.find("Viewing password-protected file notes.txt"), std::string::npos) << logText;
  EXPECT_NE(logText.find("! "), std::string::npos) << logText;
  EXPECT_EQ(logText.find("wrong"), std::string::npos) << "the typed text is never logged";
  // A failed try must leave the password in the entry, so that the next view asks for it again.
  EXPECT_EQ(list.Entries[1].Password, "Secret");

  // The blanks around the word and the different case are there on purpose: the answer still
  // matches "Secret".
  Keys("1\r secret \r\r");
  mark = Sent().size();
  ViewListedFile(list);
  EXPECT_NE(Sent(mark).find("These are the notes."), std::string::npos);
  // The empty field is how the page remembers the right answer; the view by name below relies on
  // it.
  EXPECT_TRUE(list.Entries[1].Password.empty());

  Keys("notes.txt\r\r");  // by name; no password asked any more
  mark = Sent().size();
  ViewListedFile(list);
  out = Sent(mark);
  EXPECT_EQ(out.find("Password"), std::string::npos);
  EXPECT_NE(out.find("These are the notes."), std::string::npos);
}

TEST_F(FileViewing, NumbersOutsideTheListSelectNothing) {
  TagHeaderList list = Listed("notes.txt", "");
  // None of these numbers has an entry on the page. Such a number is passed over without a
  // message, so one Enter is enough.
  for (const char* typed : {"100", "101", "2"}) {
    Keys(std::string(typed) + "\r");
    const size_t mark = Sent().size();
    ViewListedFile(list);
    const std::string out = Sent(mark);
    EXPECT_EQ(out.find("These are the notes."), std::string::npos) << typed;
    EXPECT_EQ(out.find("Not found"), std::string::npos) << typed;
  }
  // A name that is not on the page does get a message, and the second Enter is for the wait after
  // it.
  Keys("other.txt\r\r");
  const size_t mark = Sent().size();
  ViewListedFile(list);
  EXPECT_NE(Sent(mark).find("Not found"), std::string::npos);
}

// The result is the number of the entry, and 0 means no match. "data*" fits both entries 2 and 3
// and gives 2, the first. "*.txt" gives 1, and that entry is found by its short name as well as by
// its long one.
TEST_F(FileViewing, FindListedNameTakesQuotesMasksAndLongNames) {
  TagHeaderList list;
  const char* names[][2] = {{"REPORT~1.TXT", "Report of the year.txt"}, {"DATA.ZIP", "DATA.ZIP"},
                            {"DATA2.ZIP", "DATA2.ZIP"}};
  for (int i = 0; i < 3; ++i) {
    list.Entries[static_cast<size_t>(i + 1)].Name = names[i][0];
    list.Entries[static_cast<size_t>(i + 1)].LongName = names[i][1];
  }
  struct Case {
    const char* typed;
    uint8_t number;
  } cases[] = {{"data.zip", 2},       {"\"DATA2.ZIP\"", 3},          {"data*", 2}, {"*.txt", 1},
               {"report~1.txt", 1},   {"report of the year.txt", 1}, {"nope", 0},  {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(FindListedName(c.typed, list), c.number) << c.typed;
}

}  // namespace
}  // namespace korvix::test
