// The system log: one text file shared by all nodes, appended one line per
// call with a kind character ('>' activity, '!' errors and security events,
// ' ' with an empty text for the separator at the start of a call), a time
// stamp and, in one of two line styles, the node number.
//
// Every line goes out with O_APPEND in one write(), so lines of two nodes
// never mix, and always ends in CR LF (a text too long is cut, its line end
// never).  The file stays open between lines while its name still leads to
// it, so the sysop may rename or remove it at any time.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"
#include "platform/clock.h"

namespace korvix {

// The product texts.
extern const char* const ProductName;         // "Korvix/GUI"
extern const char* const VersionNumber;       // "0.07"
extern const char* const ProductVersionText;  // "Korvix/GUI v0.07"
extern const char* const PlatformName;        // "Linux": the system the node runs on

// Appends to the log.  Before the configuration is read the lines go to
// korvix.log in the current directory in the dated style (LogStyle clear).
// Nothing is reported when the log cannot be opened or created.  While
// printer logging is on (PrinterLogOn) the entries go to the printer too.
void WriteSysLog(char kind, const ShortString& text);
// Printer logging was switched off (or the node ends): the printer gets
// the lines it has had so far as one job.
void ClosePrinterLog();

// ---- Settings the configuration loader fills in ----
// The configured log-file name (LogFileName), "*N" standing for the node
// number (the first one is replaced at each write with NodeNumber).  A name
// without a directory part is taken in the current directory; an empty name
// means korvix.log in the system directory.  Calling this marks the
// configuration as read.
void SetSysLogFileName(const ShortString& name);
// LogStyle: true gives the short style (kind, time, text).
void SetSysLogStyle(bool logStyle);
// Back to the state before the configuration (tests, and a reload); lets go
// of the open log.
void ResetSysLogSettings();

// The log file's name as it will be opened now (DOS form, "*N" replaced).
ShortString CurrentSysLogName();
// The configured name with the first "*N" replaced by the node number.
ShortString ExpandNodeInName(const ShortString& name, int32_t node);

// Formats the lines one WriteSysLog call appends (without the creation line),
// CR LF included: what goes to the file in one write.  Exposed so the
// run-time error path, which may not allocate or take locks, writes the same
// lines.  Returns the byte count (at most bufSize).
size_t FormatSysLogLines(char kind, const ShortString& text, const LocalTime& now, bool logStyle, int32_t node,
                         char* buf, size_t bufSize);

// For the run-time error path: appends lines to the host path of the log as
// it was last opened, with only async-signal-safe calls.
void WriteSysLogAsyncSafe(char kind, const ShortString& text, const LocalTime& now);

}  // namespace korvix
