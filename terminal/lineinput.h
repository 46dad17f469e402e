// Line input: one line of text from the caller (or the sysop's console) with
// editing: a field of a given width that scrolls sideways over a longer
// buffer, a limit on the length and on the allowed characters, a password
// echo, automatic capitals for names, and the stop on an IEMSI request typed
// into the login prompt.  On top: a prompt-and-repeat routine for answers
// that must not be empty, and a number input with a range check.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

// The field's colours from the configuration around the editor; the field is
// drawn only when InputFieldBg is set and the caller has ANSI or AVATAR.
void InputString(ShortString& buf, uint8_t maxLen, uint8_t fieldLen, bool loginMode, bool autoReturn,
                 bool passwordMode, bool capitalize, const CharSet& allowedChars);

// The editor.  In login mode "*" and "_" are allowed as well, the input ends
// as soon as an IEMSI request ("**EMSI_") stands in the buffer, and
// everything after the first ";" (the password) is echoed as the mask.  The
// buffer keeps what was typed when the editor stops.
void EditInputLine(ShortString& buf, uint8_t maxLen, uint8_t fieldLen, bool loginMode, bool showField,
                   bool autoReturn, uint8_t fillChar, bool passwordMode, bool capitalize,
                   const CharSet& allowedChars);

// Asks until an answer of at least MinLen characters comes (or the call ends).
void PromptString(ShortString& buf, uint8_t maxLen, const ShortString& prompt, uint8_t minLen,
                  const CharSet& allowedChars, uint8_t bg, uint8_t fg, bool extraLine, bool capitalize,
                  uint8_t fieldLen);

// Asks for a number in Min..Max (bounds in either order); an empty answer
// gives Default.
void PromptNumber(int32_t& value, const ShortString& prompt, int32_t min, int32_t defaultValue, int32_t max);

// The characters blank to 254, the usual set for free text.
CharSet PrintableChars();

}  // namespace korvix
