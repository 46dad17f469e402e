// The starter system's menus: the readable sources under data/menus/ are
// compiled into .mnu (and .mlb) files in the system's menu path.
#pragma once

#include "tools/mksys/starter_system.h"

namespace korvix::mksys {

// Compiles every DataDir/menus/<name>.mnu.txt into <name>.mnu, and
// <name>.mlb when an item has a lightbar, in the configured MenuPath.  False,
// with Error naming the source and its line, when one cannot be compiled or
// written.
bool WriteMenuFiles(StarterSystem& sys);

}  // namespace korvix::mksys
