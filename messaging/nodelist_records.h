// The nodelist index that the nodelist browser reads, both files in the
// configured NodelistPath: NODEIDX.RA holds one record for each zone,
// region and net, in nodelist order (a zone, then its regions and nets,
// then the next zone), each pointing at its line in a nodelist file;
// NODEINC.RA names those files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/recfields.h"

namespace korvix {

constexpr const char* kNodeIdxFile = "NODEIDX.RA";
constexpr const char* kNodeIncFile = "NODEINC.RA";

// NodeIdxRecord.NodeType values; any other value is listed with the nets.
constexpr uint8_t kNodeTypeZone = 0;
constexpr uint8_t kNodeTypeRegion = 1;
constexpr uint8_t kNodeTypeNet = 2;

struct NodeIdxRecord {
  uint8_t NodeType = 0;
  LE16 Number;      // zone, region or net number
  LE16 Cost;        // shown in the listing's last column
  uint8_t FileNo = 0;  // record of NODEINC.RA, from 1
  SLE32 LineOffset;    // byte offset of the entry's line in that file
};
static_assert(sizeof(NodeIdxRecord) == 10);
static_assert(offsetof(NodeIdxRecord, Number) == 1);
static_assert(offsetof(NodeIdxRecord, Cost) == 3);
static_assert(offsetof(NodeIdxRecord, FileNo) == 5);
static_assert(offsetof(NodeIdxRecord, LineOffset) == 6);

struct NodeIncRecord {
  PStr<16> FileName;  // without a path
};
static_assert(sizeof(NodeIncRecord) == 17);

}  // namespace korvix
