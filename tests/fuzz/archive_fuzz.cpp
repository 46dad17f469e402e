// Arbitrary files for the archive detector and every lister, from memory.
// The detector's choice walks the input as the file viewer does; then each
// lister walks it as well, from the position its own signature test left,
// whether or not the input is of its format.  A crash, a read out of
// bounds, or a walk that does not end within its header limit is a finding.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "files/archives/archive_detect.h"

namespace {

using korvix::ArchiveEntry;
using korvix::ArchiveLister;

void Walk(ArchiveLister& lister) {
  lister.PreScan();
  lister.FindFirst();
  for (uint32_t calls = 0; !lister.AtEnd(); ++calls) {
    if (calls > korvix::kMaxArchiveHeaders) abort();  // the walk does not end
    ArchiveEntry e;
    lister.GetEntry(e);
    if (e.Name.size() > ArchiveEntry::kNameMax) abort();
    lister.FindNext();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto source = std::make_shared<korvix::ArchiveMemorySource>(std::string(reinterpret_cast<const char*>(data), size));
  ArchiveLister* found = nullptr;
  if (korvix::DetectArchiveIn("FUZZ", source, found)) Walk(*found);
  size_t start = size < korvix::kArchiveDetectBytes ? size : korvix::kArchiveDetectBytes;
  korvix::ArchiveListerRegistry& listers = korvix::ArchiveListers();
  for (size_t i = 0; i < listers.size(); ++i) {
    listers[i].IsThisTypeFile(data, start, *source);
    listers[i].Assign("FUZZ", source);
    Walk(listers[i]);
  }
  return 0;
}
