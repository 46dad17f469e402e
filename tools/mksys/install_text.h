// The starter system's display files and control files: the screens under
// data/text/ go into the system's text directory, the control lists under
// data/ctl/ (irc.ctl) into its system directory.
#pragma once

#include "tools/mksys/starter_system.h"

namespace korvix::mksys {

// Copies every display file of DataDir/text/ (the variants .ans, .asc,
// .avt, .rip and .ri2; the drawing script and notes stay behind) into the
// configured TextPath.  False, with Error set, when one cannot be copied.
bool WriteDisplayFiles(StarterSystem& sys);
// Copies every .ctl file of DataDir/ctl/ into the configured SysPath.
bool WriteControlFiles(StarterSystem& sys);

}  // namespace korvix::mksys
