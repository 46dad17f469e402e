// The upload command: receives files into a file area (menu type 33), into
// a message's attach directory, or as the text of a message.  A received
// file is checked against badfiles.ctl and the catalogues of the areas
// that take part in the duplicate check, described by the caller and
// entered into the area's catalogue, optionally scanned by the sysop's
// program, and logged; the caller's counters grow and the minutes the
// upload took are given back.  Files come in through the protocols'
// staging and are moved into the area's directory without replacing
// anything; a file that is refused, or that a failed transfer left, is
// erased, so the directory never holds a file its catalogue does not list.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

struct FilesRecord;

// The command.  Count gives the files received.
void UploadFiles(const ShortString& options, bool attachMode, bool messageText, const ShortString& destPath,
                 int32_t& count);

// Whether a received name may be entered: not in badfiles.ctl, no
// duplicate (the refusal shown).
bool IsUploadAllowed(const ShortString& name);
// Whether a file of that name is in an area that takes part in the
// duplicate check (case-blind; without the extension under ConfigByte3151).
bool IsDuplicateUpload(const ShortString& name);
// Describes the file and enters it into Area's catalogue; false when it was
// refused or the call ended.  A file held elsewhere (HeldAt: the line's
// staging) is moved to its name in uploadDir once described, never over
// another file there (false when the name was taken meanwhile).
bool EnterUploadedFile(const ShortString& name, int32_t size, uint16_t area, const ShortString& uploadDir,
                       bool& headerShown, const ShortString& heldAt = ShortString());
// Runs the scan command over the received files of an area that scans.
void ScanUploads(uint16_t area, const FilesRecord& areaRec, const ShortString& uploadDir);
// What a failed scan does to the file's entry (ConfigByte2431, the
// bad-files area ConfigWord2436).
void FailedScanAction(const ShortString& name, uint16_t area);
// The minutes an upload of that many seconds gives back (with its line and
// log line), when UploadTimeCredit allows it.
void GrantUploadTime(int64_t seconds);

}  // namespace korvix
