// The nodelist index writer: from nodelist files (comma-separated lines of
// the published nodelist format) the NODEIDX.RA and NODEINC.RA the
// nodelist browser reads.  One index record for every Zone, Region and
// Host line, in file order, pointing at the line's byte offset; the files
// are named in NODEINC.RA in the order given.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace korvix::nodeidx {

// A nodelist file: its name (without a path, at most 16 characters) and
// its bytes.
using NodelistFile = std::pair<std::string, std::string>;

// The two index files' bytes; false (and Error) when a name does not fit
// or there are more files than a record can number.
bool BuildNodelistIndex(const std::vector<NodelistFile>& files, std::string& nodeIdx, std::string& nodeInc,
                        std::string& error);

}  // namespace korvix::nodeidx
