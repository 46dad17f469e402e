// The file areas' part of the node: registers the file menu commands and
// fills the hooks the session leaves neutral.  Called once by main() before
// the program starts.
#pragma once

namespace korvix {

void InstallFileParts();

}  // namespace korvix
