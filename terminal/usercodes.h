// User codes: one character, "!" to "~", naming a value of the logged-on
// user (a field of the user record in Exitinfo, a session value or a limit).
// The output interpreter shows the value for the Ctrl-F code of that letter,
// and the questionnaire engine reads and sets user fields through the same
// codes.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"
#include "terminal/output.h"

namespace korvix {

// The netmail credit charged in this call, not yet in the user record
// (the message writer adds to it).
extern int32_t NetmailChargedThisCall;

// S := the code's current value; IsNumber: it is numeric (for alignment);
// ValueTrust: Literal for values from records, System for texts of the
// language file.  With Store, NewValue is first written into the field
// (numbers, On/Off bits, or text cut to the field).  S is empty for a code
// the table does not know.
void ProcessUserCode(uint8_t code, bool& isNumber, const ShortString& newValue, ShortString& s, bool store,
                     Trust* valueTrust = nullptr);
void GetUserCodeText(uint8_t code, bool& isNumber, ShortString& s, Trust* valueTrust = nullptr);

// The storing step.  Field points at the bytes of the field.  Numeric
// fields take the low Width bytes (1, 2 or 4) of the number; bit fields
// (Bit 0..7) "ON" or "OFF" (any case, blanks around); text fields are
// record strings of capacity Width - 1 (Width bytes with the length byte).
enum class UserFieldKind : uint8_t { ShownOnly, Number, Bit, Text };
void StoreUserCodeValue(const ShortString& text, uint8_t* field, UserFieldKind kind, int bit, int width);

}  // namespace korvix
