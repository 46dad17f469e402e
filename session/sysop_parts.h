// The sysop's side of the session, installed at start-up in one place: the
// remote monitor, waiting for a caller on a modem line, paging and chat,
// and the user editor and security-level windows behind the main window's
// buttons.
#pragma once

namespace korvix {

void InstallSysopParts();

}  // namespace korvix
