// The control-code interpreter.  Every text written through InOutObj->Write
// passes through InterpretOutput character by character: control characters
// (wait for Enter, stop keys on or off, page pause on or off, a one-second
// pause), Ctrl-F user codes, Ctrl-K system codes (texts about the system,
// the call and the current areas, a colour by hex attribute, a language
// prompt by number, nested display files, embedded scripts), Ctrl-X program
// calls and backquote colour and cursor macros.  The rest goes unchanged to
// the output block.  The interpreter's state survives from one text to the
// next, so a code may be split over two writes.
//
// Only the system's own texts (Trust::System) act; outside texts pass as
// they stand, without touching a code that a system text left open.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/shortstring.h"
#include "terminal/output.h"

namespace korvix {

// ---- Interpreter state ----
enum OutCodeStates : uint8_t {
  kCodePlain = 0,
  kCodeSys = 1,        // inside a Ctrl-K code
  kCodeUser = 2,       // inside a Ctrl-F code
  kCodeMacro = 3,      // inside a backquote macro
  kCodeProgram = 5,    // collecting a Ctrl-X command line
  kCodeTextFile = 6,   // collecting a display-file name (Ctrl-K !)
  kCodeHooked = 7,     // one character replaced by the output character hook
  kCodeScript = 8,     // collecting a script name (Ctrl-K @)
};

constexpr int kOutCodeBufferSize = 231;
extern uint8_t OutCodeState;
// Position 0: the character that opened the sequence; 1 on: what was collected.
extern uint8_t OutCodeBuffer[kOutCodeBufferSize];
extern uint8_t OutCodePos;
extern uint16_t CodeWidth;     // alignment characters seen (at most 255 used)
extern uint8_t CodeAlignChar;  // the last of them
extern uint8_t TextFileNesting;

// Asked for every plain character outside terminal sequences; when it
// answers true, S goes to the caller instead of the character.  The message
// reader and the menu engine install their filters and put NoOutputFilter
// back afterwards.
using OutputFilter = bool (*)(uint8_t ch, ShortString& s);
bool NoOutputFilter(uint8_t ch, ShortString& s);
extern OutputFilter OutputCharHook;

// The alignment characters of Ctrl-F and Ctrl-K codes and the macro letters.
extern const CharSet AlignChars;
extern const CharSet MacroLetters;

// Interprets S (called by InOutObj->Write; recursively for code texts).
// Returns early when output is stopped at a line feed.
void InterpretOutput(std::string_view s, Trust trust);

// Expands the Ctrl-F and Ctrl-K codes inside S in place, without sending
// anything.  Each code is replaced where it stands by its value, which is
// not expanded again.  Ctrl-K X, ! and @ give an empty text and do nothing.
void RaCodeStr(ShortString& s);

// One piece of a text whose codes were expanded: the text's own characters,
// or the value of a code.
struct CodeStrPart {
  ShortString Text;
  bool IsValue = false;
};
// What RaCodeStr makes of Text, with the codes' values kept apart from the
// text's own characters (a command line quotes the values).
std::vector<CodeStrPart> RaCodeStrParts(const ShortString& text);

// The text of one Ctrl-K code letter (upper-cased here).  Params holds the
// digits after "[" (two hex) or "]" (three decimal).  IsNumber: the text is a
// number for alignment.  ValueTrust: how the text is to be written (values
// from records are written literally, language prompts and terminal codes
// are interpreted).  Acting letters (X, !, @) give an empty text: this
// routine only reads.
void GetSysCodeText(uint8_t code, std::string_view params, bool& isNumber, ShortString& s, Trust& valueTrust);

// State 0, empty buffer, position and width 0.
void ResetOutputParser();
void StartCodeSequence(uint8_t state, uint8_t ch);

}  // namespace korvix
