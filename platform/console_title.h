// The title of the sysop's terminal window (an xterm title sequence on
// /dev/tty).  The title the terminal had is pushed on its title stack before
// the first change and popped back at the end.
#pragma once

#include <string>

namespace korvix {

// Sets the title (UTF-8); an empty text puts the terminal's own title back.
void SetTerminalTitle(const std::string& utf8);
// Whether titles go anywhere: only while the sysop's terminal is in use.
void EnableTerminalTitle(bool on);

}  // namespace korvix
