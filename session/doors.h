// Doors and outside programs.  RunExternalProgram runs every outside program
// of a session: doors and shells from menus (type 7), the outside editor,
// the outside chat program, outside transfer protocols, the archive viewer,
// the questionnaire statement that runs a program, Ctrl-X codes and (in its
// own mode) the front-end mailer before a call.  It expands the "*" macros
// of the command line, writes the door files and exitinfo.bbs, releases the
// port, writes TMP<n>.BAT that runs the command through the errorlevel
// catcher GT$RR<n>.EXE, starts it and waits, and afterwards takes the port
// back, reads exitinfo.bbs back and corrects the caller's time.
//
// On Linux the command line goes to /bin/sh: the sysop's text as written,
// every value put into it (the "*" macros, the ^F and ^K codes: names,
// paths, numbers) single-quoted, so that no value splits into words or
// runs.  TMP<n>.BAT and GT$RR<n>.EXE are sh scripts under those names.
//
// The program runs in a process group of its own with /dev/null as its
// standard descriptors; a local call's program (and the front-end mailer)
// gets the sysop's terminal instead when the node draws its window there.
// With "*W" the program gets one more descriptor, a duplicate of the
// caller's line, as its descriptor 3, the number the command line carries.  While it runs the
// node keeps its window alive; when the node is told to end, or the caller
// drops the line, the program's group is ended first and the call then ends
// the normal way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/shortstring.h"

namespace korvix {

// Runs Command as an outside program and gives its errorlevel.  MailerMode
// and NoReload are set only for the front-end mailer (no door files, the
// port and exitinfo.bbs not taken back); ShowWait: the caller sees the wait
// screen (prompt 473) unless the command holds "*V".
void RunExternalProgram(const ShortString& command, bool mailerMode, bool showWait, uint16_t& errorLevel,
                        bool noReload);

// How an outside transfer program reaches the caller: StdIn and StdOut
// become its standard input and output (the tty of a serial line, or the
// far ends of pipes), and Relay, when set, runs every few milliseconds while
// it runs, moving the bytes between those pipes and the com object, which
// then stays open and running.  Without Relay the com object is paused.
struct ProgramLine {
  int StdIn = -1;
  int StdOut = -1;
  std::function<void()> Relay;
};
// RunExternalProgram for such a program (never the mailer).
void RunExternalProgram(const ShortString& command, bool showWait, uint16_t& errorLevel, const ProgramLine& line);

// The switches of one run, as the command's macros set them.
struct ProgramRunSwitches {
  bool ShowWaitScreen = true;  // cleared by "*V"
  bool UseCatcher = true;      // cleared by "*W" and -XC
  bool RunDirect = false;      // "*W": the program itself, not TMP<n>.BAT
  bool NoTimeCharge = false;   // "*!"
  bool ClearPage = false;      // "*#"
  bool UseHandle = false;      // "*A"
  bool PlainBaud = false;      // "*D"
  bool HoldPort = false;       // "*H"
  bool KeepTagList = false;    // "*X"
  uint32_t DoorSpeed = 0;      // the connect speed (11520 read as 115200); "*O<n>"
  int PassedHandle = -1;       // "*W": the node's duplicate of the caller's line (-2 when it failed)
  ShortString StatusText;      // "*U<text>": the who-is-online status text
};

// Step 2 and 4 of a run: the ^F and ^K codes and then the "*" macros of
// Command expanded into the shell text that runs it.  Only the sysop's own
// characters are looked at for macros; every value is single-quoted.  With
// MailerMode a "*U" option stays in the text.  "*S<name>" makes its door
// file and "*W" its duplicate as they are met.
std::string ExpandProgramCommand(const ShortString& command, bool mailerMode, ProgramRunSwitches& run);

// A value as one literal word of a shell command: in single quotes, a quote
// in it written '\'' (NUL bytes, which no argument can hold, left out).
std::string ShellQuote(std::string_view value);

// GT$RR<n>.EXE in SysPath: the catcher script that runs the program named
// after the node number and leaves its errorlevel, a little-endian word, in
// $!$EXIT<n>.E$$ in the node's current directory (named by its absolute
// path, so a program that changes directory cannot lose it).  A write error
// erases the file; false then.
bool WriteCatcherProgram();
// The word in $!$EXIT<n>.E$$ of the current directory (0 when it is
// missing); erases it and GT$RR<n>.EXE.
uint16_t ReadCatcherErrorlevel();

// Starts CommandLine through /bin/sh and, with Wait, waits for it while the
// node's window is kept alive.  ShowWindow: the program gets the sysop's
// terminal (when the node draws its window there and is in the terminal's
// foreground; the window steps aside meanwhile), else /dev/null.  PassFd:
// a descriptor the program gets as its descriptor 3 (-1 none).  Returns the exit
// code (128 + the signal for a program a signal ended; 259 while it still
// runs without Wait); 0 when it could not be started.
int RunProcessAndWait(const std::string& commandLine, bool showWindow, bool wait, int passFd = -1,
                      const ProgramLine* line = nullptr);

// Command with its first Placeholder replaced by the host path of DosPath
// as one single-quoted word (a command without one stays as it is).  False
// when the path cannot be resolved, holds a "*" (the run expands the
// command's macros afterwards) or the command would not fit whole.
bool PutPathIntoCommand(const ShortString& command, char placeholder, const ShortString& dosPath, ShortString& out);

// Replaces Find (compared without regard to case) by Replace in S, at most
// 120 times; S is kept to MaxLen characters.
void ReplaceAll(const ShortString& find, const ShortString& replace, ShortString& s, uint8_t maxLen);

// What a run calls in the file areas (InstallFileParts fills it in).  Every
// entry starts neutral.
struct ExternalProgramHookTable {
  // The tag list file is closed for the program; an empty taglist.ra is
  // erased unless keepEmptyList.  Default: nothing.
  std::function<void(bool keepEmptyList)> CloseTagList;
  // The tag list file is opened again afterwards.  Default: nothing.
  std::function<void()> ReopenTagList;
};
extern ExternalProgramHookTable ExternalProgramHooks;
void ResetExternalProgramHooks();

// Puts RunExternalProgram into the hook table and registers menu type 7.
void InstallDoorParts();

}  // namespace korvix
