// The node's command line: options begin with "-" or "/", the letter after
// it (in any case) names the option and the rest is its value.  The line is
// read twice: pass 0 before the configuration, the windows and the records
// exist (only the options that must act that early: -H, -M, -N, -S, -X...),
// pass 1 after the configuration is read (every option, in the order given).
// The /X debug switches are read apart from both passes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/shortstring.h"

namespace korvix {

// The parameters after the program name (at most 255 are looked at).
void SetProgramParams(const std::vector<std::string>& params);
const std::vector<std::string>& ProgramParams();

// Accepted for command lines written for other builds of the system; read
// by nothing.  Each starts true; -NOEMS, -NOXMS and -SMALLOVRBUF clear it.
extern bool UseEmsOverlay;
extern bool UseXmsOverlay;
extern bool LargeOverlayBuffer;

// The number in an option text: blanks at both ends removed, then a decimal
// integer with an optional leading "-"; any other text gives 0.
int32_t ParamValue(const ShortString& text);
// The same, telling whether the text was a number at all.
bool ParseParamNumber(const ShortString& text, int32_t& value);

// /XDEBUGLOG, /XDEBUGWIN, /XNOCACHE, /XLOGUSER and /XLOGCOM anywhere in a
// parameter (upper-cased; the "/" is part of the switch).
void ReadDebugSwitches();

// Pass false is pass 0, true pass 1.
void ParseCommandLine(bool pass);
// Only the options that say what the line is (-B, -C, -L, -XT), as pass 1
// takes them: for telling a caller that the node cannot take the call when
// the start-up ends before pass 1.
void ParseLineOptions();

// The first parameter that looks like an option ("-" or "/" and a letter)
// but names none the node knows (--help, --version, -Q); false when there
// is none.  Parameters that are no options at all are ignored, as the
// command line ignores them.
bool FindUnknownOption(ShortString& param);

// The help window (headless: its lines on the standard error); then the
// program ends without a call.
void ShowCommandLineHelp();

// One line of the help window: its tab, the option and the text lines.
struct HelpLine {
  const char* Tab;
  const char* Option;
  const char* Text[3];
};
extern const HelpLine CommandLineHelp[];
extern const int CommandLineHelpCount;

// The node directory of a node started with -N-1: NodeDirTemplate with a
// trailing backslash, every "*N" replaced by the node number.
ShortString NodeDirectoryFor(const ShortString& nodeDirTemplate, int32_t node);

}  // namespace korvix
