// The archive listers from the command line, for the tests that compare
// them with the Debian listers:
//   archive_probe list FILE      the format, then one line an entry:
//                                name TAB uncompressed TAB compressed TAB
//                                date-time
//   archive_probe make KIND FILE writes a fixture (zip, arj, arc, lha, sqz,
//                                hyp, dwc, mdcd, zoo, rar) of SampleMembers
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/files/archive_fixtures.h"
#include "tests/files/archive_walk.h"

using namespace korvix;
using namespace korvix::test;

namespace {

int List(const char* file) {
  ArchiveLister* lister = nullptr;
  if (!DetectArchive(file, lister)) {
    std::printf("none\n");
    return 0;
  }
  ArchiveWalk walk = WalkLister(*lister);
  std::printf("%s\n", walk.format.c_str());
  for (const ArchiveEntry& e : walk.entries) {
    std::printf("%s\t%u\t%u\t%s\n", e.Name.str().c_str(), e.UncompressedSize, e.CompressedSize,
                e.DateTime.str().c_str());
  }
  return walk.ended ? 0 : 1;
}

int Make(const std::string& kind, const char* file) {
  std::vector<ArchiveMember> m = SampleMembers();
  std::string bytes;
  if (kind == "zip") bytes = MakeZip(m);
  else if (kind == "arj") bytes = MakeArj(m);
  else if (kind == "arc") bytes = MakeArc(m);
  else if (kind == "lha") bytes = MakeLha(m);
  else if (kind == "sqz") bytes = MakeSqz(m);
  else if (kind == "hyp") bytes = MakeHyp(m);
  else if (kind == "dwc") bytes = MakeDwc(m);
  else if (kind == "mdcd") bytes = MakeMdcd(m);
  else if (kind == "zoo") bytes = MakeZoo(m);
  else if (kind == "rar") bytes = MakeRar(m);
  else {
    std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
    return 2;
  }
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "list" && argc == 3) return List(argv[2]);
  if (cmd == "make" && argc == 4) return Make(argv[2], argv[3]);
  std::fprintf(stderr, "usage: archive_probe list FILE | make KIND FILE\n");
  return 2;
}
