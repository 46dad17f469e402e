// korvix-ralc: the language-file compiler.
//
//   korvix-ralc compile SOURCE RAL   compile a prompt source into a .ral file
//   korvix-ralc check SOURCE         only check a prompt source
//   korvix-ralc dump RAL [SOURCE]    write a .ral file back as a prompt source
//                                    (to standard output without SOURCE)
//
// The source format is described at the top of data/lang/english.txt.  A
// .ral file is written under a temporary name and then moved into place, so
// a node that opens it meanwhile sees the old file or the new one, never
// half of one.  Exit code 0 on success, 1 when the input breaks a rule, 2
// for a wrong command line or a file that cannot be read or written.
#include <cstdio>
#include <string>
#include <string_view>

#include "foundation/language.h"
#include "platform/fs.h"

namespace korvix::ralc {
namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: korvix-ralc compile SOURCE RAL\n"
               "       korvix-ralc check SOURCE\n"
               "       korvix-ralc dump RAL [SOURCE]\n");
  return 2;
}

bool ReadWhole(const std::string& path, std::string& data) {
  int fd = -1;
  FsOpenOptions opt;
  opt.access = kFsRead;
  int err = FsOpenHost(path, opt, fd);
  if (err != 0) {
    std::fprintf(stderr, "korvix-ralc: %s: cannot be opened (error %d)\n", path.c_str(), err);
    return false;
  }
  int64_t size = 0;
  err = FsSize(fd, size);
  if (err == 0 && size > 16 * 1024 * 1024) err = kErrNotEnoughMemory;
  if (err == 0) {
    data.resize(static_cast<size_t>(size));
    size_t got = 0;
    err = FsRead(fd, data.data(), data.size(), got);
    data.resize(got);
  }
  FsClose(fd);
  if (err != 0) std::fprintf(stderr, "korvix-ralc: %s: cannot be read (error %d)\n", path.c_str(), err);
  return err == 0;
}

// Writes through a temporary file beside the target and renames it over
// the target.
bool WriteWhole(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp";
  int fd = -1;
  FsOpenOptions opt;
  opt.access = kFsWrite;
  opt.create = FsCreate::CreateAlways;
  int err = FsOpenHost(tmp, opt, fd);
  if (err == 0) {
    size_t put = 0;
    err = FsWrite(fd, data.data(), data.size(), put);
    if (err == 0) err = FsSync(fd);
    int cerr = FsClose(fd);
    if (err == 0) err = cerr;
    if (err == 0) err = FsRename(tmp, path, true);
    if (err != 0) FsUnlink(tmp);
  }
  if (err != 0) std::fprintf(stderr, "korvix-ralc: %s: cannot be written (error %d)\n", path.c_str(), err);
  return err == 0;
}

using Conversion = bool (*)(std::string_view in, std::string& out, std::string& error);

// Reads the file at inPath and converts it into out: 0, or the exit code of
// the failure, which is reported.
int ReadAndConvert(const std::string& inPath, Conversion convert, std::string& out) {
  std::string in, error;
  if (!ReadWhole(inPath, in)) return 2;
  if (!convert(in, out, error)) {
    std::fprintf(stderr, "korvix-ralc: %s: %s\n", inPath.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

int Compile(const std::string& srcPath, const std::string* ralPath) {
  std::string ral;
  if (int rc = ReadAndConvert(srcPath, CompileRalSource, ral)) return rc;
  if (ralPath && !WriteWhole(*ralPath, ral)) return 2;
  return 0;
}

int Dump(const std::string& ralPath, const std::string* srcPath) {
  std::string source;
  if (int rc = ReadAndConvert(ralPath, DumpRalSource, source)) return rc;
  if (srcPath) return WriteWhole(*srcPath, source) ? 0 : 2;
  return std::fwrite(source.data(), 1, source.size(), stdout) == source.size() ? 0 : 2;
}

}  // namespace
}  // namespace korvix::ralc

int main(int argc, char** argv) {
  using namespace korvix::ralc;
  if (argc < 2) return Usage();
  std::string cmd = argv[1];
  if (cmd == "compile" && argc == 4) {
    std::string out = argv[3];
    return Compile(argv[2], &out);
  }
  if (cmd == "check" && argc == 3) return Compile(argv[2], nullptr);
  if (cmd == "dump" && (argc == 3 || argc == 4)) {
    if (argc == 4) {
      std::string out = argv[3];
      return Dump(argv[2], &out);
    }
    return Dump(argv[2], nullptr);
  }
  return Usage();
}
