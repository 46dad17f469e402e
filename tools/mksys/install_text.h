// The starter system's display files: the screens under data/text/ go into
// the system's text directory.
#pragma once

#include "tools/mksys/starter_system.h"

namespace korvix::mksys {

// Copies every display file of DataDir/text/ (the variants .ans, .asc,
// .avt, .rip and .ri2; the drawing script and notes stay behind) into the
// configured TextPath.  False, with Error set, when one cannot be copied.
bool WriteDisplayFiles(StarterSystem& sys);

}  // namespace korvix::mksys
