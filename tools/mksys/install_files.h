// The starter system's file areas: files.ra from data/system/files.ra.txt
// and files.kor with one empty record per area, each area's directory, the
// catalogue directories under FileBasePath, badfiles.ctl, and the starter
// files of data/files/<dir>/ copied into the area whose directory is named
// <dir> and entered into its catalogue with the descriptions that
// <dir>/catalogue.txt gives them.
#pragma once

#include "tools/mksys/starter_system.h"

namespace korvix::mksys {

bool WriteFileAreas(StarterSystem& sys);

}  // namespace korvix::mksys
