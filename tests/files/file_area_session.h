// A caller in a call beside file areas of the test's making, for the tests
// of listing, tagging and viewing: the session fixture's caller, line and
// language (prompts "P<n>" unless set), a file base under the scratch
// directory, files.ra written from the areas added, the tag list in the
// node's (current) directory and the file parts' hooks installed.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files/fdb_manager.h"
#include "files/file_parts.h"
#include "files/tag_list.h"
#include "foundation/datafile_records.h"
#include "session/menu_dispatch.h"
#include "tests/files/tagged_names.h"
#include "tests/session/caller_session_fixture.h"

namespace korvix::test {

class FileAreaSession : public CallerSession {
 protected:
  void SetUp() override {
    CallerSession::SetUp();
    for (const char* d : {"fb/HDR", "fb/IDX", "fb/TXT"}) std::filesystem::create_directories(dir_.file(d));
    config_.FileBasePath = (dir_.path() + "/fb/").c_str();
    info_.UserInfo.FileArea = 1;
    UserKbLimit = 32767;  // no daily limit unless a test sets one
    SetPrompts(FilePrompts());
    InstallFileParts();
    StartTagList();
  }
  void TearDown() override {
    TaggingObj().Close();
    TagListParts = {};
    TagFilePaths().Clear();
    ResetMenuCommands();
    CallerSession::TearDown();
  }

  // An area open to every caller, its directory area<n>/ (made here); a
  // test changes areas_ and calls WriteAreas.
  void AddArea(uint16_t nr, const std::string& name, uint8_t attr = 1) {
    FilesRecord a;
    ZeroRecord(a);
    a.AreaNum = nr;
    a.AreaName = name.c_str();
    a.FileAreaAttr = attr;
    const std::string sub = "area" + std::to_string(nr);
    std::filesystem::create_directories(dir_.file(sub));
    a.FilePath = (dir_.file(sub) + "/").c_str();
    areas_.push_back(a);
    WriteAreas();
  }
  void WriteAreas() {
    std::string bytes;
    for (const FilesRecord& a : areas_) bytes += std::string(reinterpret_cast<const char*>(&a), sizeof a);
    dir_.write("files.ra", bytes);
  }

  // Short texts for the prompts of the file screens ("\xff" ends a
  // hot-key prompt whose first word lists its keys).
  static std::map<int, std::string> FilePrompts() {
    return {{1, "Y Yes\xff"}, {2, "N No\xff"}, {472, "/"}, {60, "Password: "}, {121, "Name: "}, {166, "View: "}, {167, "Not found"}, {195, "the time left"},
            {196, "Limit"}, {197, "KB a day"}, {198, "per upload"}, {213, "Searching"}, {216, "(Free)"},
            {217, "Wrong password"}, {235, "files"}, {237, "Keyword: "}, {238, "Keyword search -"},
            {239, "Files"}, {240, "No files.ra"}, {241, "Mask: "}, {242, "Name search -"}, {243, "Archive: "},
            {244, "No archive"}, {245, "Contents of"}, {246, "Name          Original Packed   Saved Date       Time"},
            {248, "Since your last call Y"}, {249, "Since"}, {250, "New files -"}, {258, "Press Enter"},
            {475, "No download access"}, {601, "(Pw)"}, {602, "(Not here)"}, {604, "to tag: "}, {605, "Tagged: "},
            {606, "No tags"}, {607, "Your tags:"}, {608, "TUC More, Untag, Clear: "}, {609, "Untag: "},
            {610, "TVE Tag, View, Edit: "}, {611, "Tag list empty"}, {612, "YNQ Tag it? "}, {613, "tagged"},
            {614, "(tagged already)"}, {615, "Clear all N"}, {618, "(not here)"}, {627, "UC Untag, Clear: "},
            {640, "GIF"}, {641, "colours"}, {643, "More of that name N"},
            {683, "CSNTVEA More (C S N T V E A)? \xff"}};
  }

  // A packed DOS date at noon.
  static uint32_t DosDate(int year, int month, int day) {
    return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
           (static_cast<uint32_t>(day) << 16) | (12u << 11);
  }

  struct CatalogueFile {
    std::string name;          // long names get an 8.3 name of their own
    std::string description;   // "" = none
    uint8_t attr = 0;
    int32_t size = 2048;
    std::string password;
    std::string uploader = "Anna Berg";
    uint32_t uploaded = DosDate(2026, 3, 4);
    bool onDisk = false;       // also written into the area's directory
  };
  // Enters a file into area Area's catalogue (a comment entry for an empty
  // name); its record number.
  int32_t AddFile(uint16_t area, const CatalogueFile& f) {
    FdbManagerObj db(area);
    FilesHdrRecord h;
    ZeroRecord(h);
    h.FileSize = f.size;
    h.FileCheck = -1;
    h.UploaderName = f.uploader.c_str();
    h.UploadDate = f.uploaded;
    h.FileDate = f.uploaded;
    h.FileAttributes = f.attr;
    h.FilePassword = f.password.c_str();
    h.DescriptionOffset = f.description.empty() ? -1 : db.AppendText(f.description);
    ShortString shortName = f.name;
    if (!f.name.empty() && IsLongFileName(f.name)) h.LongNameOffset = db.AddLongName(f.name, "", shortName);
    h.FileName = shortName;
    EXPECT_TRUE(db.AppendRecord(h));
    if (f.onDisk) dir_.write("area" + std::to_string(area) + "/" + f.name, std::string(static_cast<size_t>(f.size), 'x'));
    return db.RecordCount();
  }
  int32_t AddFile(uint16_t area, const std::string& name, const std::string& description = "") {
    CatalogueFile f;
    f.name = name;
    f.description = description;
    return AddFile(area, f);
  }

  // The caller's screen, rows 1 to 25.
  std::string Screen() {
    std::string s;
    for (int row = 1; row <= 25; ++row) s += ScreenRow(row) + "\n";
    return s;
  }
  // Keys typed one at a time, each once the node waits for input.
  void Keys(const std::string& keys) { com_.Type(keys); }

  std::vector<FilesRecord> areas_;
};

}  // namespace korvix::test
