// Telling an archive's format from the start of the file, and the registry
// of the listers that are asked.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "files/archives/archive_lister.h"
#include "foundation/shortstring.h"

namespace korvix {

// Bytes of the file's start that detection reads.
constexpr size_t kArchiveDetectBytes = 25600;
constexpr size_t kMaxArchiveListers = 16;

// Set when the last DetectArchive could not get its buffer.
extern bool ArchiveOutOfMemory;

// The listers in the order they are asked: RAR, ZOO, MDCD, DWC, HYP, ARC,
// SQZ, ARJ, LHA, ZIP (made on first use), then any registered later.
class ArchiveListerRegistry {
 public:
  ArchiveListerRegistry();
  // False (and the lister dropped) when the registry is full.
  bool Register(std::unique_ptr<ArchiveLister> lister);
  size_t size() const { return listers_.size(); }
  ArchiveLister& operator[](size_t i) const { return *listers_[i]; }

 private:
  std::vector<std::unique_ptr<ArchiveLister>> listers_;
};

ArchiveListerRegistry& ArchiveListers();

bool RegisterLister(std::unique_ptr<ArchiveLister> lister);

// Reads the first kArchiveDetectBytes of the file Name (cut to 127
// characters) and asks the listers in turn; the first that knows the format
// gets the archive and is the result.  False when the file cannot be read,
// is empty or is no archive the listers know.
bool DetectArchive(const ShortString& name, ArchiveLister*& lister);
// The same for an archive from any source (in memory, for instance).
bool DetectArchiveIn(const ShortString& name, std::shared_ptr<ArchiveSource> source, ArchiveLister*& lister);

}  // namespace korvix
