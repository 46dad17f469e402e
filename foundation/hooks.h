// The one table of upward calls.  Lower layers (terminal, comms, foundation)
// must reach routines of the session, the message bases and the file areas
// (the session check, ending the call, scripts, outside programs, display
// files, tagging, the remote monitor, the event pump) without including
// them.  They call through `Hooks`; the session fills the entries in at
// start-up and tests put their own in.  Every entry starts with a safe
// default that does nothing or answers the neutral value, so the node runs
// (for instance in a test or a tool) with none of them installed.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/shortstring.h"

namespace korvix {

struct HookTable {
  // ---- The session ----
  // The session check: false when the call must end.  Default: true until
  // SessionEnded is set.
  std::function<bool()> CheckSession;
  // Ends the call, once.  Default: sets SessionEnded.
  std::function<void()> TerminateCall;
  // Restarts the inactivity deadline after input.  Default: nothing.
  std::function<void()> ResetInactivityTimer;
  // The key read found the session gone: tell the application to close.
  // Default: sets SessionEnded.
  std::function<void()> TerminateApplication;
  // The bookkeeping before a halt at the default errorlevel (user record,
  // who-is-online, exitinfo.bbs).  Default: nothing.
  std::function<void()> SaveRecordsAtExit;
  // The event pump: processes the sysop's window and waits at most maxMs for
  // something to happen (a key, caller bytes, a monitor frame).  Default:
  // DefaultPumpEvents, a wait on the clock seam; the terminal's key waits
  // wait on the channel and the console themselves while it is installed.
  std::function<void(uint32_t maxMs)> PumpEvents;

  // ---- Scripts, programs, display files ----
  // Runs a questionnaire; nameAndOptions is the script name followed by
  // options ("YESNO YES /N").  Answers the error (0 = ran, 103 = no such
  // script) and gives the script's result text.  Default: 103.
  std::function<uint16_t(const ShortString& nameAndOptions, bool resetLineCount, ShortString& result)>
      RunQuestionnaire;
  // Runs an outside program from a command line (its "*" macros expanded,
  // door files and exitinfo.bbs written, the port released around it) and
  // gives its errorlevel.  mailerMode and noReload only for the front-end
  // mailer; showWait: the caller sees the wait screen.  Default: nothing
  // runs, errorlevel 0.
  std::function<void(const ShortString& command, bool mailerMode, bool showWait, uint16_t& errorLevel,
                     bool noReload)>
      RunExternalProgram;
  // Shows a display file; answers the key that stopped it, 1 when the file
  // could not be opened, 0 otherwise.  Default: 1.
  std::function<uint8_t(const ShortString& nameAndOptions, const CharSet& hotKeys)> DisplayFile;

  // ---- The remote monitor ----
  // A key typed at the monitor client is waiting.  Default: false.
  std::function<bool()> MonitorKeyAvailable;
  // Takes the oldest monitor key (0 when none).  Default: 0.
  std::function<uint8_t()> MonitorReadKey;

  // ---- File areas and tagging ----
  // Makes the tag list and empties it, at start-up once the node's own
  // directory is current.  Default: nothing.
  std::function<void()> StartTagList;
  // Erases what a killed node of this line left in its transfers' staging,
  // at start-up once the line is this node's.  Default: nothing.
  std::function<void()> ClearLineStaging;
  std::function<int32_t()> TaggedCount;     // number of tagged files; default 0
  std::function<int32_t()> TaggedKBytes;    // their kilobytes; default 0
  std::function<void()> TagListedFiles;     // the more prompt's "tag" answer
  std::function<void()> ViewListedFile;     // its "view" answer
  std::function<void()> EditTagList;        // its "edit tags" answer
  // The files attached to a message: lists the attach directory Dir to the
  // caller and sends every file in it; answers how many it listed (0: the
  // directory holds none).  Empty until the transfers fill it in: the
  // message reader offers no attach key meanwhile.
  std::function<int32_t(const ShortString& dir)> SendAttachedFiles;
  // The message writer's uploads: files received into the attach directory
  // Dir (their number), and a message's text received as "msgtmp" in the
  // current directory (true when it came).  Empty until the transfers fill
  // them in: the writer offers neither meanwhile.
  std::function<int32_t(const ShortString& dir)> ReceiveAttachedFiles;
  std::function<bool()> UploadMessageText;

  // ---- Message areas ----
  // Counts of the current message area: messages, lowest and highest number.
  // Default: all 0.
  std::function<void(int32_t& count, int32_t& lowest, int32_t& highest)> MsgAreaCounts;
  // The caller's last-read message of the current area when the area keeps
  // its own pointers (JAM); false when it does not (the user record's
  // HighMsgRead applies).  Default: false.
  std::function<bool(int32_t& msgNumber)> LastReadMsg;
};

// The one instance.
extern HookTable Hooks;

// The pump of a node without a session: waits maxMs on the clock seam.
void DefaultPumpEvents(uint32_t maxMs);
// Whether the session has installed its own event pump.
bool PumpEventsInstalled();

// Puts every entry back to its default.
void ResetHooks();

}  // namespace korvix
