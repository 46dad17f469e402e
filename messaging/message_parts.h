// The message areas' part of the node: registers the message menu commands
// and fills the hooks the session leaves neutral.  Called once by main()
// before the program starts.
#pragma once

namespace korvix {

void InstallMessageParts();

}  // namespace korvix
