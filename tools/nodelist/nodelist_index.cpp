/*
 * Scans each nodelist line by line and appends fixed-size binary records to two byte strings, one
 * record per file and one per indexed line. Position links the two: a line record's FileNo is the
 * 1-based place of its file's record in nodeInc. A bad name stops the build midway with earlier
 * records still in the outputs, so they count only when the result is true.
 */
#include "tools/nodelist/nodelist_index.h"

#include <cstring>

#include "foundation/strings.h"
#include "messaging/nodelist_records.h"

namespace korvix::nodeidx {
namespace {

// The keyword of a line (its first field) upper-cased.
std::string Keyword(const std::string& line) {
  // Without a comma, find gives npos and the whole line becomes the keyword.
  std::string k = line.substr(0, line.find(','));
  for (char& c : k)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return k;
}

}  // namespace

bool BuildNodelistIndex(const std::vector<NodelistFile>& files, std::string& nodeIdx, std::string& nodeInc,
                        std::string& error) {
  nodeIdx.clear();
  nodeInc.clear();
  // File numbers start at 1 and are stored as uint8_t, so 255 is the highest.
  if (files.size() > 255) {
    error = "more than 255 nodelist files";
    return false;
  }
  for (size_t f = 0; f < files.size(); ++f) {
    const auto& [name, data] = files[f];
    if (name.empty() || name.size() > 16) {
      error = "nodelist file name \"" + name + "\" is not 1 to 16 characters";
      return false;
    }
    NodeIncRecord inc{};
    inc.FileName = name.c_str();
    nodeInc.append(reinterpret_cast<const char*>(&inc), sizeof inc);
    size_t pos = 0;
    while (pos < data.size()) {
      size_t end = data.find('\n', pos);
      // A last line without a newline ends at the end of the data; pos then passes the size and
      // the loop stops.
      if (end == std::string::npos) end = data.size();
      const std::string line = data.substr(pos, end - pos);
      const std::string k = Keyword(line);
      NodeIdxRecord r{};
      bool indexed = true;
      if (k == "ZONE")
        r.NodeType = kNodeTypeZone;
      else if (k == "REGION")
        r.NodeType = kNodeTypeRegion;
      else if (k == "HOST")
        r.NodeType = kNodeTypeNet;
      else
        indexed = false;
      if (indexed) {
        r.Number = static_cast<uint16_t>(StrToNum(GetCommaField(ShortString(line.substr(0, 255)), 2)));
        r.FileNo = static_cast<uint8_t>(f + 1);
        // For "Zone,1,A\nHost,120,B\n" the offsets are 0 and 9, the newline being counted.
        r.LineOffset = static_cast<int32_t>(pos);
        nodeIdx.append(reinterpret_cast<const char*>(&r), sizeof r);
      }
      pos = end + 1;
    }
  }
  return true;
}

}  // namespace korvix::nodeidx
