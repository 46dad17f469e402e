// The sysop's printer and the screen-copy files: text goes to the system's
// print spooler (lpr) when there is one; the text files are the fall-back
// and the clipboard's copy on disk.
#pragma once

#include <string>
#include <string_view>

namespace korvix {

enum class SpoolResult : uint8_t {
  kNoSpooler,  // no lpr on the PATH
  kSpooled,    // lpr took the text
  kFailed,     // lpr could not be started or said no
};

// Starts lpr (found on the PATH, no shell) with the text on its standard
// input and nothing else open but its standard output and error (both
// /dev/null, so nothing reaches the sysop's screen).  Waits up to a few
// seconds for it to end; a spooler still busy then is taken to have the job
// and is collected at a later call.
SpoolResult SpoolToPrinter(std::string_view text, std::string* error);

// A print job kept open while its text comes in pieces (the system log's
// lines while printer logging is on): lpr reads them from a pipe and prints
// the job when it is closed.  Without lpr, or once it went away, the pieces
// are appended to fallbackFile.
void PrintJobWrite(std::string_view text, const std::string& fallbackFile);
// Ends the open job: lpr gets the end of its text and is waited for a few
// seconds.  Nothing happens without an open job.
void PrintJobClose();

// Writes text to a host file, replacing it or appending to it (one write).
bool WriteTextFile(const std::string& path, std::string_view text, bool append, std::string* error);

}  // namespace korvix
