// Finding a file in an area's catalogue, and the directory listing of menu
// type 30 (and of the mail reader's attach directory).
#include <sys/time.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "files/area_utilities.h"
#include "files/fdb_manager.h"
#include "files/file_parts.h"
#include "foundation/datafile_records.h"
#include "session/menu_dispatch.h"
#include "tests/session/caller_session_fixture.h"

namespace korvix::test {
namespace {

class AreaUtilities : public CallerSession {
 protected:
  void SetUp() override {
    CallerSession::SetUp();
    SetPrompts({{128, "Attached:"}, {177, "bytes"}, {233, "Mask: "}, {234, "Name Size Date"}, {235, "files"},
                {258, "Press Enter"}});
    for (const char* d : {"fb/HDR", "fb/IDX", "fb/TXT", "area1/sub", "attach"})
      std::filesystem::create_directories(dir_.file(d));
    config_.FileBasePath = (dir_.path() + "/fb/").c_str();
    info_.UserInfo.DateFormat = 2;  // MM-DD-YY
    info_.UserInfo.FileArea = 1;
    FilesRecord area;
    ZeroRecord(area);
    area.AreaNum = 1;
    area.AreaName = "General files";
    area.FilePath = (dir_.path() + "/area1/").c_str();
    FilesRecord locked = area;
    locked.AreaNum = 2;
    locked.ListSecurity = 100;
    dir_.write("files.ra", std::string(reinterpret_cast<const char*>(&area), sizeof area) +
                               std::string(reinterpret_cast<const char*>(&locked), sizeof locked));
    AddFile("area1/alpha.txt", 5);
    AddFile("area1/beta.zip", 1000);
    AddFile("secret.txt", 77);  // beside the area's directory
  }

  void AddFile(const std::string& rel, size_t size) {
    dir_.write(rel, std::string(size, 'x'));
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 4;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    struct timeval tv[2] = {{mktime(&t), 0}, {mktime(&t), 0}};
    utimes(dir_.file(rel).c_str(), tv);
  }

  std::string Screen() {
    std::string s;
    for (int row = 1; row <= 24; ++row) s += ScreenRow(row) + "\n";
    return s;
  }
  // A listing row as the screen shows it.
  static std::string Row(const std::string& name, const std::string& size, const std::string& date) {
    std::string r = name + std::string(name.size() < 15 ? 15 - name.size() : 0, ' ');
    return r + std::string(11 - size.size(), ' ') + size + " " + date;
  }
  static std::string Footer(int count, const std::string& total) {
    std::string r = std::to_string(count) + " files";
    return r + std::string(15 - r.size(), ' ') + total + " bytes";
  }
};

TEST_F(AreaUtilities, AFileIsFoundByItsLongNameOrAMask) {
  FilesHdrRecord axb, literal, longName;
  ZeroRecord(axb);
  ZeroRecord(literal);
  ZeroRecord(longName);
  axb.FileName = "AXB.TXT";
  literal.FileName = "A?B.TXT";
  longName.FileName = "MYLONG~1.ZIP";
  {
    FdbManagerObj db(1);
    ShortString shortName;
    longName.LongNameOffset = db.AddLongName("My Long Name.zip", "", shortName);
    ASSERT_TRUE(db.AppendRecord(axb) && db.AppendRecord(literal) && db.AppendRecord(longName));
  }
  struct Case {
    const char* name;
    bool masks;
    int32_t record;
  } cases[] = {
      {"a?b.txt", false, 2},  // the question mark is a character like any other
      {"a?b.txt", true, 1},
      {"my long name.zip", false, 3},
      {"MYLONG~1.ZIP", false, -1},  // files are known by their long names
      {"*.zip", true, 3},
      {"*.zip", false, -1},
      {"none.txt", true, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindFileInArea(1, c.name, c.masks), c.record) << c.name;
  EXPECT_EQ(FindFileInArea(9, "a?b.txt", false), -1);  // no catalogue
}

TEST_F(AreaUtilities, TheDirectoryListShowsFilesWithSizesDatesCountAndTotal) {
  Type("\r\r");
  ListAreaDirectory("1", 0);
  const std::string s = Screen();
  EXPECT_NE(s.find("\nName Size Date\n-------------- ----------- -----------\n" + Row("alpha.txt", "5", "03-04-26") +
                   "\n" + Row("beta.zip", "1000", "03-04-26") + "\n-------------- ----------- ---------\n" +
                   Footer(2, "1005")),
            std::string::npos)
      << s;
  EXPECT_EQ(s.find("sub"), std::string::npos) << "a directory is no file";
  EXPECT_NE(Sent().find("Press Enter"), std::string::npos);
  EXPECT_FALSE(InOutObj->Stopped());
}

TEST_F(AreaUtilities, ATypedMaskListsTheNamesBeginningWithIt) {
  struct Case {
    const char* typed;
    std::vector<std::string> shown;
  } cases[] = {
      {"al", {"alpha.txt"}},
      {"b?ta", {"beta.zip"}},
      {"../*", {}},
      {"..\\..\\*", {}},
      {"-rf", {}},
  };
  for (const Case& c : cases) {
    Type(std::string(c.typed) + "\r\r");
    ListAreaDirectory("/F", 0);
    const std::string s = Screen();
    for (const char* name : {"alpha.txt", "beta.zip", "secret.txt"}) {
      const bool want = std::find(c.shown.begin(), c.shown.end(), name) != c.shown.end();
      EXPECT_EQ(s.find(name) != std::string::npos, want) << c.typed << ": " << name << "\n" << s;
    }
    EXPECT_NE(s.find(std::to_string(c.shown.size()) + " files"), std::string::npos) << c.typed;
  }
}

TEST_F(AreaUtilities, NamesFromDiskAreShownAsTheyStand) {
  AddFile("area1/x`A12:y.txt", 3);
  Type("x\r\r");
  ListAreaDirectory("1", 0);
  EXPECT_NE(Screen().find("x`A12:y.txt"), std::string::npos) << Screen();
}

TEST_F(AreaUtilities, AnAreaTheCallerMayNotListShowsNothing) {
  for (const char* options : {"2", "9"}) {  // list security 100; no such area
    const size_t mark = Sent().size();
    Type("\r\r");
    ListAreaDirectory(options, 0);
    EXPECT_EQ(Sent(mark), "") << options;
  }
}

TEST_F(AreaUtilities, TheMailReaderListsItsAttachDirectory) {
  AddFile("attach/report.doc", 42);
  Type("\r");
  ListAreaDirectory(ShortString(dir_.file("attach")), 1);
  const std::string s = Screen();
  EXPECT_NE(s.find("Attached:"), std::string::npos) << s;
  EXPECT_NE(s.find(Row("report.doc", "42", "03-04-26")), std::string::npos) << s;
  EXPECT_NE(s.find(Footer(1, "42")), std::string::npos) << s;
}

TEST_F(AreaUtilities, MenuType30ListsTheDirectory) {
  InstallFileParts();
  Type("\r\r");
  bool changed = false;
  ExecuteMenuCommand(30, "1", "", changed);
  EXPECT_NE(Screen().find(Footer(2, "1005")), std::string::npos) << Screen();
  ResetMenuCommands();
}

}  // namespace
}  // namespace korvix::test
