// The small commands that the menu dispatcher runs itself rather than in a
// feature of its own: a series of display files, the version screen, the
// caller's log-off, the usage graph of the system, the time figures of the
// call, leaving to the operating system at an errorlevel, a display file from
// a file area's directory, the toggles of the caller's settings, the
// location and screen length, flags, a log line and a RIPscrip button.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/shortstring.h"
#include "session/menu_dispatch.h"

namespace korvix {

// Type 6: shows Name, then asks for further parts of its name (BULLET, then
// BULLET3 for the answer 3) until the answer is empty.  Only letters,
// digits, "_" and "-" may be typed into a name.
void DisplayFileSeries(const ShortString& name);
// Type 8.
void ShowVersion();
// Type 9 (with AskIfTagged): asks first when files are still tagged and the
// configuration says so; then the GOODBYE screen and the end of the call.
void LogOff(bool askIfTagged);
// Type 10: the busy minutes per hour of timelog.bbs as a graph.
void ShowUsageGraph();
// Type 14.
void ShowTimeStats();
// Type 15: door files and exitinfo.bbs for the program that follows, then
// the end of the program at the errorlevel in Options ("*A" names the
// caller by handle in dorinfo1.def, "*D" writes a plain BAUD there).
void ExitToSystem(const ShortString& options);
// Type 46: a display file from a file area's directory ("/A=<area>").
void DisplayAreaPathFile(const ShortString& options);
// Inverts bit Bit of Byte and says so: with WithState PromptOn or PromptOff
// followed by "On" or "Off", else PromptOn or PromptOff alone.
void ToggleUserBit(uint16_t promptOn, uint16_t promptOff, uint8_t& byte, bool withState, int bit);
// Type 76: a RIPscrip button ("/X=", "/Y=", "/HOTKEY=", "/FILE=", "LABEL=",
// "/LABELCOL=").
void SendRipButton(const ShortString& options);
// The two RIPscrip commands of a button, each ended by CR.
ShortString RipButtonStyleCommand(int labelColour);
ShortString RipButtonCommand(int x, int y, const ShortString& iconFile, const ShortString& label, uint8_t hostKey);

// The handlers this part of the system registers from the start.
struct BuiltinMenuCommand {
  uint8_t Type;
  MenuCommandHandler Handler;
};
std::vector<BuiltinMenuCommand> BuiltinMenuCommands();
// The menu changes (types 1 to 4), kept with the dispatcher.
std::vector<BuiltinMenuCommand> MenuChangeCommands();
// The types of the session's other features (user list, last callers, who
// is on line, on-line messages, user settings, the language).
std::vector<BuiltinMenuCommand> SessionFeatureMenuCommands();

}  // namespace korvix
