// korvix-nodeidx DIR FILE...: writes NODEIDX.RA and NODEINC.RA into DIR
// for the nodelist files named (each a file in DIR).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/nodelist/nodelist_index.h"

namespace {

// Binary mode keeps every CR and LF byte as it is on disk, so the offsets the index builder counts
// in data are also offsets in the file.
bool ReadFile(const std::string& path, std::string& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::string& path, const std::string& data) {
  // Truncation drops an earlier, longer index whole, so no old records trail the new ones.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: korvix-nodeidx DIR NODELIST...\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  std::vector<korvix::nodeidx::NodelistFile> files;
  // Argument order matters: the first file named becomes number 1 in the index. One that cannot be
  // opened ends the run before either index file is touched.
  for (int i = 2; i < argc; ++i) {
    std::string data;
    if (!ReadFile(dir + argv[i], data)) {
      std::fprintf(stderr, "korvix-nodeidx: cannot read %s%s\n", dir.c_str(), argv[i]);
      return 1;
    }
    // The name goes in without dir, because the builder copies it into its record and limits its
    // length.
    files.emplace_back(argv[i], data);
  }
  std::string idx, inc, error;
  if (!korvix::nodeidx::BuildNodelistIndex(files, idx, inc, error)) {
    std::fprintf(stderr, "korvix-nodeidx: %s\n", error.c_str());
    return 1;
  }
  if (!WriteFile(dir + "NODEIDX.RA", idx) || !WriteFile(dir + "NODEINC.RA", inc)) {
    std::fprintf(stderr, "korvix-nodeidx: cannot write the index in %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
