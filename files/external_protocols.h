// Outside transfer protocols: the records of protocol.ra describe a
// program, its control file (the files to send, or the upload directory)
// and the log it leaves, from which the node learns what was sent or
// received.  Sent files are booked and untagged as the built-in protocols'
// are; received files are moved into the upload directory and listed in
// UploadsRec for the upload code.
//
// On a telnet line the program's standard input and output are pipes that
// the node relays through its telnet com object (which undoubles and doubles
// the 255s); on a serial line the program gets the tty itself.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/shortstring.h"

namespace korvix {

struct ProtocolRecord;

// Runs Protocol for a download of the tagged files or an upload into
// UploadDir; Files and Kilobytes give what was sent.
void RunExternalProtocol(bool withFileId, bool download, const ProtocolRecord& protocol, uint16_t area,
                         const ShortString& uploadDir, int32_t& files, int32_t& kilobytes);

// The control file's lines for a run (CR LF between them in the file); the
// paths in them are the host's, as the program opens them.
std::vector<ShortString> ProtocolControlLines(const ProtocolRecord& protocol, bool withFileId, bool download,
                                              const ShortString& uploadDir);
// Writes them to the record's control file (nothing for an empty name).
void WriteProtocolControlFile(const ProtocolRecord& protocol, bool withFileId, bool download,
                              const ShortString& uploadDir);
// Books what the log names: sent files (download) or received ones moved
// into UploadDir.  False when the log cannot be opened.
bool ReadProtocolLog(const ProtocolRecord& protocol, bool download, const ShortString& uploadDir, int32_t& files,
                     int32_t& kilobytes);

// The word of a log line that names the file: after the keyword (a whole
// word, compared case-blind), Offset words on counting the keyword itself
// as the first; double quotes keep blanks in a word.  '' when the line does
// not hold the keyword.
ShortString LoggedFileName(const ShortString& line, const ShortString& keyword, uint8_t offset);

}  // namespace korvix
