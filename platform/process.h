// Starting outside programs.  Every program starts with posix_spawn; a
// command line that the sysop wrote goes to /bin/sh.  A child gets only the
// descriptors 0-2 (and any it is handed on purpose), the default action of
// every signal the node handles or ignores, and an empty signal mask.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace korvix {

// The number under which a child gets SpawnOptions::passFd.
constexpr int kPassedDescriptor = 3;

// How a child is set up beyond the defaults.
struct SpawnOptions {
  // Descriptors the child gets as its 0, 1 and 2; -1 leaves the node's own.
  int stdIn = -1;
  int stdOut = -1;
  int stdErr = -1;
  // One more descriptor the child gets, as its descriptor 3
  // (kPassedDescriptor); -1 for none.  A low number, so that any program
  // (a shell script too) can name it.
  int passFd = -1;
  // The child leads a process group of its own (SignalProcessGroup reaches
  // it and everything it starts).
  bool ownProcessGroup = false;
  // With ownProcessGroup: the terminal open on this descriptor gets the
  // child's group as its foreground group (so the child may read it); -1
  // for none.  The node takes the terminal back with ReclaimTerminal.
  int foregroundTerminal = -1;
};

// Starts argv[0] (searched in PATH when it holds no "/") with argv.  Returns
// the child's id, or -1 when it could not be started (errorNumber tells why).
pid_t SpawnProgram(const std::vector<std::string>& argv, int* errorNumber = nullptr);
pid_t SpawnProgram(const std::vector<std::string>& argv, const SpawnOptions& options, int* errorNumber = nullptr);
// /bin/sh -c command.
pid_t SpawnShellCommand(const std::string& command, int* errorNumber = nullptr);
pid_t SpawnShellCommand(const std::string& command, const SpawnOptions& options, int* errorNumber = nullptr);

// Whether the child has ended, without waiting; its errorlevel then: the
// exit status, or 128 + the signal that killed it.
bool ChildEnded(pid_t pid, int& errorLevel);
// Waits for the child to end and gives its errorlevel.
int WaitForChild(pid_t pid);

// A descriptor that becomes readable when the child ends (a pidfd), -1 when
// the system has none; close it with CloseDescriptor.
int OpenChildWatch(pid_t pid);
// Waits at most ms milliseconds for the child to end (on the watch, or in
// short rounds without one); then as ChildEnded.
bool WaitForChildEnd(pid_t pid, int watch, uint32_t ms, int& errorLevel);

// Sends a signal to the process group the child leads; false when there is
// none left.
bool SignalProcessGroup(pid_t leader, int sig);
// Ends the process group a child leads: FirstSignal to the group; when the
// whole group has not gone within GraceMs, SIGKILL to what is left of it.
// Returns the leader's errorlevel.
int EndProcessGroup(pid_t leader, int watch, int firstSignal, uint32_t graceMs);

// A duplicate of handle that children inherit (the same open file, not
// close-on-exec, numbered 3 or above); -2 when that fails.
int DuplicateInheritableHandle(int handle);
void CloseDescriptor(int fd);

// /dev/null opened for reading and writing (close-on-exec), -1 on failure.
int OpenNullDevice();
// A pipe for a child's standard input or output: both ends close-on-exec
// (spawning gives the child its end as 0 or 1 all the same), the node's end
// (the write end with NodeWrites, else the read end) non-blocking.
bool MakeChildPipe(int& readEnd, int& writeEnd, bool nodeWrites);
// Reads or writes what can go now on a non-blocking descriptor: the bytes
// moved, 0 when none can (or the other end is gone: Closed is then set).
size_t ReadAvailable(int fd, void* buf, size_t n, bool& closed);
size_t WriteAvailable(int fd, const void* buf, size_t n, bool& closed);
// The node's controlling terminal (/dev/tty) opened for reading and writing
// (close-on-exec), -1 when there is none.
int OpenControllingTerminal();
// Whether the node's process group is the terminal's foreground group (only
// then may it hand the terminal to a child).
bool NodeOwnsTerminal(int terminal);
// Makes the node's own process group the terminal's foreground group again
// after a child had it.
void ReclaimTerminal(int terminal);

}  // namespace korvix
