// The windows a transfer shows on the sysop's console (never to the
// caller): the status window over rows 6-16 and, for batch downloads, the
// list of files over rows 17-23.  The screen under them is saved when the
// transfer starts and put back when it ends.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

class AbstractProtocol;

// The protocol's status hook: draws the window (Starting opens it, Ending
// closes it) and keeps TransferCps.
void TransferStatusHook(AbstractProtocol& p, bool starting, bool ending);
// The window of tagged files with entry current (from 0) shown as the one
// being sent.
void ShowTransferFileList(int32_t current);
// "Uploading message text" for msgtmp, else the file's name upper-cased.
ShortString TransferDisplayName(const AbstractProtocol& p);

// Whether the status window is up (between its Starting and Ending calls).
bool TransferWindowOpen();
// Closes a window left open (a transfer that ended without its last status
// call), putting the screen back.
void CloseTransferWindow();

}  // namespace korvix
