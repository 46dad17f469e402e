// Terminal detection: before the caller is known, the logon (when the
// configuration asks for it) finds out whether the caller's terminal speaks
// RIPscrip or ANSI by sending probes and reading the answers.  This works
// straight on the com object, outside the output block, and sets RipOn and
// AnsiOn; a terminal that answers neither way keeps them as they were.
//
// All waiting goes through the clock seam: about 10 seconds at most for a
// quiet line, 5 seconds of probe rounds.
#pragma once

#include "foundation/shortstring.h"

namespace korvix {

// For a remote call with a com object only; nothing otherwise.
void DetectTerminal();

// S to the caller through the com object, giving up the processor while the
// buffer has no room.
void SendProbe(const ShortString& s);

// The probes of one round: FF, the RIPscrip query ESC [ !, the cursor
// position request ESC [ 6 n, and FF again.
extern const char* const kTermProbes[4];

}  // namespace korvix
