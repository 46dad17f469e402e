// Starting outside programs.  Every program starts with posix_spawn; a
// command line that the sysop wrote goes to /bin/sh.  A child gets only the
// descriptors 0-2 (and any it is handed on purpose), the default action of
// every signal the node handles or ignores, and an empty signal mask.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace korvix {

// Starts argv[0] (searched in PATH when it holds no "/") with argv.  Returns
// the child's id, or -1 when it could not be started (errorNumber tells why).
pid_t SpawnProgram(const std::vector<std::string>& argv, int* errorNumber = nullptr);
// /bin/sh -c command.
pid_t SpawnShellCommand(const std::string& command, int* errorNumber = nullptr);

// Whether the child has ended, without waiting; its errorlevel then: the
// exit status, or 128 + the signal that killed it.
bool ChildEnded(pid_t pid, int& errorLevel);
// Waits for the child to end and gives its errorlevel.
int WaitForChild(pid_t pid);

}  // namespace korvix
