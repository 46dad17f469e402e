// Arbitrary catalogues for the file database reader, the description
// lines, the list-line templates and the search tests.  An input is four
// parts, the first three each after its length (16 bits, 16 bits, 8 bits,
// little-endian): header bytes, text bytes, a template, and the rest, a
// search.  The header bytes (padded to whole records, 20 at most) are
// fdb1.hdr, the text bytes fdb1.txt; every
// record is read with its long name, its description is cut into lines of
// the width its first byte of FileName gives, the template is expanded
// for it and the search tried in every mode.  A description that does not
// end within a line per byte is a hang; a crash or a read out of bounds is
// a finding.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "files/fdb_manager.h"
#include "files/file_database.h"
#include "files/list_templates.h"
#include "foundation/config.h"
#include "foundation/exitinfo.h"
#include "tests/fuzz/fuzz_clock.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

using korvix::fuzz::WriteFile;

// A file base: HDR/, IDX/ and TXT/ in a scratch directory.
std::string& Dir() {
  static std::string dir = [] {
    std::string d = korvix::fuzz::MakeScratchDir("korvix-fdb-fuzz");
    for (const char* sub : {"/HDR", "/IDX", "/TXT"})
      if (mkdir((d + sub).c_str(), 0700) != 0) abort();
    return d;
  }();
  return dir;
}

// The next part of the input after its length of Width bytes.
std::string_view Part(std::string_view& rest, int width) {
  size_t n = 0;
  for (int i = 0; i < width && !rest.empty(); ++i) {
    n |= static_cast<size_t>(static_cast<uint8_t>(rest.front())) << (8 * i);
    rest.remove_prefix(1);
  }
  std::string_view part = rest.substr(0, n);
  rest.remove_prefix(part.size());
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvix::fuzz::InstallFuzzClock();  // retries and delays take no time
  using namespace korvix;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string hdr(Part(rest, 2));
  const std::string_view txt = Part(rest, 2);
  const korvix::ShortString tmpl(Part(rest, 1));
  const korvix::ShortString search(rest.substr(0, 255));
  hdr.resize((hdr.size() + sizeof(FilesHdrRecord) - 1) / sizeof(FilesHdrRecord) * sizeof(FilesHdrRecord), '\0');
  if (hdr.size() > 20 * sizeof(FilesHdrRecord)) hdr.resize(20 * sizeof(FilesHdrRecord));
  WriteFile(Dir() + "/HDR/fdb1.hdr", hdr);
  WriteFile(Dir() + "/IDX/fdb1.idx", std::string(hdr.size() / sizeof(FilesHdrRecord) * 41, '\x11'));
  WriteFile(Dir() + "/TXT/fdb1.txt", txt);

  static ConfigRecord config{};
  config.FileBasePath = (Dir() + "/").c_str();
  RaConfig = &config;
  FdbFileObj db(1, false);
  if (db.Error() == 0) {
    for (int32_t i = 0; i < db.RecordCount(); ++i) {
      db.Read(i);
      ShortString name, line;
      db.GetLongName(name);
      db.ReadDescription(db.GetDescriptionOffset());
      const uint8_t width = db.GetName().empty() ? 0 : db.GetName()[0];
      ShortString first;
      size_t lines = 0;
      while (!db.DescriptionEnd()) {
        db.GetDescriptionLine(width, line);
        if (lines == 0) first = line;
        if (line.size() > (width ? width : 255u)) abort();
        if (++lines > txt.size() + 2) abort();  // it does not get to its end
      }
      ListTemplateEntry e;
      e.Hdr = db.Header();
      e.Name = name;
      e.FirstDescLine = first;
      std::vector<ListLine> out;
      int count = 0;
      ExpandListTemplate(e, tmpl, true, out, count);
      int column = 0;
      bool multi = false;
      GetDescriptionPos(tmpl, true, column, multi);
      for (uint8_t mode = 0; mode <= 3; ++mode)
        MatchListEntry(mode, db.IndexRecord(), db.DescriptionText(), name, mode == 2, search);
    }
  }
  RaConfig = nullptr;
  return 0;
}
