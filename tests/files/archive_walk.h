// Walks an archive as the file viewer does (detect, pre-scan, first, next
// until the end) and keeps what it finds, for the lister tests and
// archive_probe.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "files/archives/archive_detect.h"

namespace korvix::test {

struct ArchiveWalk {
  std::string format;  // "" when no lister knows the file
  std::vector<ArchiveEntry> entries;
  bool ended = false;  // the end flag came before maxCalls FindNext calls
};

inline ArchiveWalk WalkLister(ArchiveLister& lister, size_t maxCalls = 3 * kMaxArchiveHeaders) {
  ArchiveWalk w;
  w.format = lister.FormatName();
  lister.PreScan();
  lister.FindFirst();
  for (size_t calls = 0; calls < maxCalls && !lister.AtEnd(); ++calls) {
    ArchiveEntry e;
    lister.GetEntry(e);
    w.entries.push_back(e);
    lister.FindNext();
  }
  w.ended = lister.AtEnd();
  return w;
}

inline ArchiveWalk WalkArchive(const ShortString& name, std::shared_ptr<ArchiveSource> source) {
  ArchiveLister* lister = nullptr;
  if (!DetectArchiveIn(name, std::move(source), lister)) return ArchiveWalk{"", {}, true};
  return WalkLister(*lister);
}

inline ArchiveWalk WalkBytes(const std::string& bytes) {
  return WalkArchive("TEST.ARC", std::make_shared<ArchiveMemorySource>(bytes));
}

}  // namespace korvix::test
