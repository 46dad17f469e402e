/*
 * Finds which lister understands an archive by reading the start of the source once and offering
 * those bytes to each registered lister until one accepts. The accepting lister is then bound to
 * the name and source and handed back. The listers live in one shared registry, so a result is a
 * borrowed pointer.
 */
#include "files/archives/archive_detect.h"

#include <cstring>
#include <new>

#include "files/archives/archive_listers.h"

namespace korvix {

bool ArchiveOutOfMemory = false;

ArchiveListerRegistry::ArchiveListerRegistry() {
  Register(std::make_unique<RarLister>());
  Register(std::make_unique<ZooLister>());
  Register(std::make_unique<MdcdLister>());
  Register(std::make_unique<DwcLister>());
  Register(std::make_unique<HypLister>());
  Register(std::make_unique<ArcLister>());
  Register(std::make_unique<SqzLister>());
  Register(std::make_unique<ArjLister>());
  Register(std::make_unique<LhaLister>());
  Register(std::make_unique<ZipLister>());
}

bool ArchiveListerRegistry::Register(std::unique_ptr<ArchiveLister> lister) {
  // The ten built-in listers leave room for six more under the limit of 16; a null lister is
  // refused too.
  if (!lister || listers_.size() >= kMaxArchiveListers) return false;
  listers_.push_back(std::move(lister));
  return true;
}

ArchiveListerRegistry& ArchiveListers() {
  static ArchiveListerRegistry registry;
  return registry;
}

bool RegisterLister(std::unique_ptr<ArchiveLister> lister) { return ArchiveListers().Register(std::move(lister)); }

bool DetectArchive(const ShortString& name, ArchiveLister*& lister) {
  ShortString cut = name.substr(0, 127);
  return DetectArchiveIn(cut, std::make_shared<ArchiveFileSource>(cut), lister);
}

bool DetectArchiveIn(const ShortString& name, std::shared_ptr<ArchiveSource> source, ArchiveLister*& lister) {
  lister = nullptr;
  ArchiveOutOfMemory = false;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kArchiveDetectBytes]);
  if (!buffer) {
    ArchiveOutOfMemory = true;
    return false;
  }
  std::memset(buffer.get(), 0, kArchiveDetectBytes);
  uint64_t size = 0;
  if (!source || !source->Open(size)) return false;
  size_t got = source->ReadAt(0, buffer.get(), kArchiveDetectBytes);
  // Closed on the empty-file path too, and before any lister is asked.
  source->Close();
  if (got == 0) return false;
  ArchiveListerRegistry& listers = ArchiveListers();
  for (size_t i = 0; i < listers.size(); ++i) {
    if (listers[i].IsThisTypeFile(buffer.get(), got, *source)) {
      listers[i].Assign(name, source);
      // The registry keeps ownership: detecting a second archive of the same format reassigns this
      // same object, so finish with one result before detecting again.
      lister = &listers[i];
      return true;
    }
  }
  return false;
}

}  // namespace korvix
