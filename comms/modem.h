// The modem dialogue's strings: initialisation and answer strings sent
// through the com object (ComPortObj) in the small language of the modem
// record, response lines read back, and the CONNECT lines matched against the
// record's speeds.  Every setting comes from the Modem record.
//
// The string language: "^" raises DTR, "v" drops it (DTR changes that the
// line cannot make, as on a pseudo terminal, are ignored), "|" sends CR LF,
// "~" waits 250 ms, any other character is sent; every character sent is
// followed by a wait of CharDelay ms.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/shortstring.h"

namespace korvix {

// What the dialogue needs from the layers above.  Unset entries: the
// application never terminates, a ConnectOther match does not halt.
struct ModemHookTable {
  std::function<bool()> ApplicationTerminating;
  // The end-of-call bookkeeping and the halt at defExitCode.
  std::function<void()> HaltWithErrorLevel;
};
extern ModemHookTable ModemHooks;

// The longest response line; the rest of a longer line is the next line.
constexpr size_t kModemLineMax = 18;

// Discards the com object's input, then sends S by the string language.
// Nothing without a com object.
void SendModemString(const ShortString& s);
// One response line, CR and LF dropped, blanks trimmed; empty at once when
// nothing is pending.
void ReadModemResponse(ShortString& line);
// When Field (its first "|" read as CR) occurs in Response, both taken
// without regard to case, the connect speed word becomes Speed; a speed of
// 65535 (the ConnectOther field) ends the program at ConnectOtherExitLevel.
// An empty field matches nothing.
bool MatchConnect(const ShortString& field, uint16_t speed, const ShortString& response);
// Tests a response line against the CONNECT fields, ConnectOther and the
// fastest first; true on the first match.
bool MatchConnectTable(const ShortString& response);
// With OffHookOnExit, the off-hook string.
void SendOffHook();
// Up to 60 response lines, each compared with Expected exactly; false after
// the 60th or when the application terminates.  A pass without a match
// waits CharDelay ms (at least 10) for more to come.
bool WaitModemString(const ShortString& expected);
// Sends both initialisation strings, each answered by OkResponse; true when
// the modem answered every one that is set (both empty: true at once).
bool InitModem();
// Whether a call that connected with this CONNECT line is error-free: an
// empty ErrorFreeTag never marks it; the tag within the CONNECT line (case
// does not count) marks it at once; otherwise a line of its own holding the
// tag is waited for.
bool ConnectIsErrorFree(const ShortString& connectLine);

}  // namespace korvix
