// Sounds on the sysop's machine: a sound file is played by aplay when it is
// installed; without it (or without the file) the caller of StartSound rings
// the terminal's bell instead.
#pragma once

#include <string>
#include <sys/types.h>

namespace korvix {

// Starts aplay on the file (a host path) in the background, its output on
// /dev/null.  The player's id, or -1 when the file or aplay is missing.
pid_t StartSound(const std::string& hostPath);
// Ends a player that still runs and reaps it; nothing for -1.
void StopSound(pid_t player);

}  // namespace korvix
