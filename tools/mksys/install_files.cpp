/*
 * Builds the file areas in two stages: first the area records are parsed and written out as raw
 * bytes, then each usable area gets its directory, an empty catalogue and any starter files. The
 * catalogue code finds its files through the global RaConfig, which is pointed at a changed copy
 * of the configuration for the second stage only. Area records must be loaded and the catalogue
 * directories made before any catalogue is created. The first failure ends the work, leaving what
 * was already written.
 */
#include "tools/mksys/install_files.h"

#include <string>
#include <vector>

#include "files/fdb_manager.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/local_dos_time.h"
#include "foundation/strings.h"
#include "platform/fs.h"
#include "tools/mksys/record_text.h"

namespace korvix::mksys {
namespace {

constexpr const char kListingName[] = "catalogue.txt";

// One entry of a listing. The name is a bare file name, used both below the source and below the
// area's directory.
struct StarterFile {
  std::string name;
  std::string description;  // lines ended by CR LF between them
};

// Reads a catalogue.txt: a name and a description a line, blank-led lines
// going on with the description above.
bool ReadStarterListing(StarterSystem& sys, const std::string& path, std::vector<StarterFile>& files) {
  std::string text;
  if (!ReadHostFile(path, text)) return Fail(sys, "cannot read " + path);
  size_t pos = 0, lineNo = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a line feed runs to the end of the text. The carriage return of a CR LF
    // ending is dropped below, so a line holding nothing else counts as empty.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::string trimmed = TrimBlanks(ShortString(line)).str();
    // Tests the untrimmed line, because the leading blank that marks a continuation is gone from
    // the trimmed one.
    if (line[0] == ' ' || line[0] == '\t') {
      if (files.empty()) return Fail(sys, path + ", line " + std::to_string(lineNo) + ": no file to go on with");
      files.back().description += "\r\n" + trimmed;
      continue;
    }
    // "readme.txt  A note" gives blank = 10, the name "readme.txt" and the description "A note".
    // With no blank, substr takes the whole line as the name and the description stays empty.
    const size_t blank = trimmed.find_first_of(" \t");
    StarterFile f;
    f.name = trimmed.substr(0, blank);
    if (blank != std::string::npos) f.description = TrimBlanks(ShortString(trimmed.substr(blank))).str();
    // The name is appended to two directories below, so it may not bring a path of its own.
    if (f.name.find('/') != std::string::npos || f.name.find('\\') != std::string::npos)
      return Fail(sys, path + ", line " + std::to_string(lineNo) + ": a name without a directory");
    files.push_back(f);
  }
  return true;
}

// Copies the listed files of Source into the area's directory and enters
// them into the area's catalogue.
bool EnterStarterFiles(StarterSystem& sys, const FilesRecord& area, const std::string& source,
                       const std::string& areaDir) {
  std::vector<StarterFile> files;
  if (!ReadStarterListing(sys, source + "/" + kListingName, files)) return false;
  FdbManagerObj db(area.AreaNum, true);
  if (db.Error() != 0) return Fail(sys, "cannot open the catalogue of file area " + std::to_string(area.AreaNum));
  for (const StarterFile& f : files) {
    // areaDir already ends in a slash and source does not.
    const std::string from = source + "/" + f.name, to = areaDir + f.name;
    FsFileInfo info;
    if (FsStat(from, info) != 0 || !info.isRegular) return Fail(sys, "no file " + from);
    if (!FileCopyKeepDate(ShortString(from), ShortString(to), true))
      return Fail(sys, "cannot copy " + from + " to " + to);
    FilesHdrRecord h;
    ZeroRecord(h);
    ShortString shortName;
    // Comes before FileName is set, since this call also supplies the short name that goes there.
    h.LongNameOffset = db.AddLongName(ShortString(f.name), ShortString(to), shortName);
    h.FileName = shortName;
    h.FileSize = static_cast<int32_t>(info.size);
    h.FileCheck = -1;
    h.UploaderName = sys.sysopName;
    // Entered as of the file's own date: two runs make the same system.
    h.FileDate = PackLocalTime(info.mtime);
    h.UploadDate = h.FileDate;
    // An offset of -1 marks a file without a description. The text is appended first because the
    // record has to carry its offset.
    h.DescriptionOffset = f.description.empty() ? -1 : db.AppendText(f.description);
    if (!db.AppendRecord(h)) return Fail(sys, "cannot enter " + f.name + " into its catalogue");
  }
  return true;
}

}  // namespace

bool WriteFileAreas(StarterSystem& sys) {
  std::string listing = sys.dataDir + "/system/files.ra.txt", text, error;
  std::vector<recdump::FieldValues> records;
  if (!ReadHostFile(listing, text)) return Fail(sys, "cannot read " + listing);
  if (!recdump::ParseListing(text, records, error)) return Fail(sys, listing + ": " + error);
  const recdump::RecordType* type = recdump::FindRecordType("files");
  std::vector<FilesRecord> areas(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    ZeroRecord(areas[i]);
    if (!type->load(records[i], true, reinterpret_cast<uint8_t*>(&areas[i]), error))
      return Fail(sys, listing + ", record " + std::to_string(i) + ": " + error);
  }
  // The records go to disk exactly as they lie in memory, one after the other in listing order.
  std::string areasBytes(reinterpret_cast<const char*>(areas.data()), areas.size() * sizeof(FilesRecord));
  std::string sysDir, ctl;
  if (!SystemHostPath(sys, EnsureBackslash(sys.config.SysPath.get()), sysDir)) return false;
  if (!sysDir.empty() && sysDir.back() != '/') sysDir += '/';
  if (!WriteHostFile(sys, sysDir + "files.ra", areasBytes) ||
      !WriteHostFile(sys, sysDir + "files.kor", std::string(areas.size() * sizeof(FilesKorRecord), '\0')))
    return false;
  const std::string ctlSource = sys.dataDir + "/system/badfiles.ctl";
  if (!ReadHostFile(ctlSource, ctl)) return Fail(sys, "cannot read " + ctlSource);
  if (!WriteHostFile(sys, sysDir + "badfiles.ctl", ctl)) return false;

  // The catalogues are made through the host path of the file base; the
  // stored configuration keeps its DOS form.
  std::string fileBase;
  if (!SystemHostPath(sys, EnsureBackslash(sys.config.FileBasePath.get()), fileBase)) return false;
  if (!fileBase.empty() && fileBase.back() != '/') fileBase += '/';
  for (const char* d : {"HDR", "IDX", "TXT"})
    if (!MakeHostDirs(sys, fileBase + d)) return false;
  ConfigRecord work = sys.config;
  work.FileBasePath = fileBase.c_str();
  // Reading the field back shows whether the path was cut to fit; a shortened one would put the
  // catalogues in another directory.
  if (work.FileBasePath.get().str() != fileBase) return Fail(sys, "the file-base path is too long");
  // RaConfig now points at a local variable. From here on the loop must break and not return, so
  // that the pointer is cleared before work goes out of scope.
  RaConfig = &work;
  bool ok = true;
  for (const FilesRecord& area : areas) {
    // Such a record still takes its place in files.ra but gets no directory and no catalogue.
    if (area.AreaNum == 0 || TrimBlanks(area.FilePath.get()).empty()) continue;
    std::string areaDir;
    ok = SystemHostPath(sys, EnsureBackslash(area.FilePath.get()), areaDir) && MakeHostDirs(sys, areaDir);
    if (!ok) break;
    if (!areaDir.empty() && areaDir.back() != '/') areaDir += '/';
    ok = FdbFileObj::CreateFiles(area.AreaNum) ||
         Fail(sys, "cannot make the catalogue of file area " + std::to_string(area.AreaNum));
    if (!ok) break;
    // data/files/<the directory's own name>/ holds the area's starter files.
    std::string name = areaDir.substr(0, areaDir.size() - 1);
    name = name.substr(name.rfind('/') + 1);
    const std::string source = sys.dataDir + "/files/" + name;
    FsFileInfo info;
    // Without a listing the area simply stays empty, which is no error.
    if (FsStat(source + "/" + kListingName, info) == 0) ok = EnterStarterFiles(sys, area, source, areaDir);
    if (!ok) break;
  }
  RaConfig = nullptr;
  return ok;
}

}  // namespace korvix::mksys
