#include "platform/sound.h"

#include <signal.h>
#include <sys/stat.h>

#include "platform/env.h"
#include "platform/process.h"

namespace korvix {

namespace {

// A value put into a shell command line, single-quoted.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

pid_t StartSound(const std::string& hostPath) {
  struct stat st;
  if (hostPath.empty() || ::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  if (FindOnPath("aplay").empty()) return -1;
  // The player must not write on the sysop's screen or read its keys; exec
  // leaves it the shell's id, so that StopSound reaches it.
  pid_t pid = SpawnShellCommand("exec aplay -q " + Quoted(hostPath) + " </dev/null >/dev/null 2>&1");
  return pid > 0 ? pid : -1;
}

void StopSound(pid_t player) {
  if (player <= 0) return;
  int level = 0;
  if (ChildEnded(player, level)) return;  // it has ended (and is reaped now)
  ::kill(player, SIGTERM);
  WaitForChild(player);
}

}  // namespace korvix
