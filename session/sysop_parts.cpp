#include "session/sysop_parts.h"

#include "session/monitor_support.h"

namespace korvix {

void InstallSysopParts() { InstallRemoteMonitorParts(); }

}  // namespace korvix
