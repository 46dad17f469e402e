// The starter system's nodelist: the nodelist files under data/nodelist/
// go into the configured NodelistPath with their index beside them.
#pragma once

#include "tools/mksys/starter_system.h"

namespace korvix::mksys {

// Copies every nodelist.* file of DataDir/nodelist/ into NodelistPath and
// writes NODEIDX.RA and NODEINC.RA for them.  False, with Error set, when
// a file cannot be read or written.
bool WriteNodelist(StarterSystem& sys);

}  // namespace korvix::mksys
