// A scratch file base for the catalogue tests: a temporary directory with
// HDR\, IDX\ and TXT\ that the configuration's FileBasePath names, the log
// in it, and helpers that write a catalogue byte by byte and read it back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/fdb_manager.h"
#include "files/file_database.h"
#include "foundation/config.h"
#include "foundation/exitinfo.h"
#include "foundation/session_state.h"
#include "foundation/syslog.h"
#include "tests/support/temp_dir.h"

namespace korvix::test {

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSessionGlobals();
    ResetSysLogSettings();
    SetSysLogFileName(ShortString(dir_.file("korvix.log")));
    ZeroRecord(config_);
    RaConfig = &config_;
    for (const char* d : {"HDR", "IDX", "TXT"}) std::filesystem::create_directories(dir_.file(std::string("fb/") + d));
    config_.FileBasePath = (dir_.path() + "/fb/").c_str();
    FdbHooks = FdbHookTable{};
  }

  void TearDown() override {
    FdbHooks = FdbHookTable{};
    RaConfig = nullptr;
    ResetSysLogSettings();
    ResetSessionGlobals();
  }

  static std::string Rel(const char* ext, int area) {
    std::string up(ext);
    for (char& c : up) c = static_cast<char>(c - 'a' + 'A');
    return "fb/" + up + "/fdb" + std::to_string(area) + "." + ext;
  }
  std::string Bytes(const char* ext, int area = 1) const {
    return dir_.exists(Rel(ext, area)) ? dir_.read(Rel(ext, area)) : std::string();
  }
  void Put(const char* ext, const std::string& bytes, int area = 1) const { dir_.write(Rel(ext, area), bytes); }
  std::string log() const { return dir_.exists("korvix.log") ? dir_.read("korvix.log") : std::string(); }

  // A file entry as an upload makes it.
  static FilesHdrRecord Entry(const std::string& name, int32_t size = 100, int32_t descOffset = -1) {
    FilesHdrRecord h;
    ZeroRecord(h);
    h.FileName = name.c_str();
    h.FileSize = size;
    h.FileCheck = -1;
    h.UploaderName = "Anna Berg";
    h.DescriptionOffset = descOffset;
    return h;
  }

  template <typename R>
  static std::string Raw(const R& r) {
    return std::string(reinterpret_cast<const char*>(&r), sizeof(R));
  }
  template <typename R>
  static std::vector<R> Records(const std::string& bytes) {
    std::vector<R> out(bytes.size() / sizeof(R));
    if (!out.empty()) std::memcpy(static_cast<void*>(out.data()), bytes.data(), out.size() * sizeof(R));
    return out;
  }

  // Writes the header and index files of Area from Headers, and its text
  // file as given.
  void WriteCatalogue(const std::vector<FilesHdrRecord>& headers, const std::string& txt = "", int area = 1) const {
    std::string hdr, idx;
    for (const FilesHdrRecord& h : headers) {
      FilesIdxRecord i;
      FdbManagerObj::MakeIndexRecord(h, i);
      hdr += Raw(h);
      idx += Raw(i);
    }
    Put("hdr", hdr, area);
    Put("idx", idx, area);
    Put("txt", txt, area);
  }

  // The names of the headers of Area in file order.
  std::vector<std::string> Names(int area = 1) const {
    std::vector<std::string> names;
    for (const FilesHdrRecord& h : Records<FilesHdrRecord>(Bytes("hdr", area))) names.push_back(h.FileName.get().str());
    return names;
  }

  // Checks that the index of Area is made from its headers, record by record.
  void ExpectIndexFollowsHeaders(int area = 1) const {
    const std::string hdr = Bytes("hdr", area), idx = Bytes("idx", area);
    ASSERT_EQ(hdr.size() % sizeof(FilesHdrRecord), 0u);
    ASSERT_EQ(idx.size(), hdr.size() / sizeof(FilesHdrRecord) * sizeof(FilesIdxRecord));
    std::vector<FilesHdrRecord> hs = Records<FilesHdrRecord>(hdr);
    std::vector<FilesIdxRecord> is = Records<FilesIdxRecord>(idx);
    for (size_t k = 0; k < hs.size(); ++k) {
      FilesIdxRecord want;
      FdbManagerObj::MakeIndexRecord(hs[k], want);
      EXPECT_EQ(Raw(is[k]), Raw(want)) << "index record " << k;
    }
  }

  TempDir dir_;
  ConfigRecord config_;
};

}  // namespace korvix::test
