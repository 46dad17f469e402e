// The starter system's doors: the programs under data/doors/ go into the
// doors directory of the system (C:\doors\), which the doors menu names.
#pragma once

#include "tools/mksys/starter_system.h"

namespace korvix::mksys {

// Copies every file of DataDir/doors/ into SystemDir/doors/.  False, with
// Error set, when one cannot be copied.
bool WriteDoorPrograms(StarterSystem& sys);

}  // namespace korvix::mksys
