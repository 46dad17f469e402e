// The editors with which a caller sets the values of his user record:
// handle, default transfer protocol, address, forward-to name, sex, phone
// numbers, date format, birth date and password, with the checks behind
// them (handles.ctl, pwdtrash.ctl, phone and date validation).  They change
// the caller's record in Exitinfo; only the handle editor writes it back at
// once, the others leave that to the end of the call.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

bool IsHandleAvailable(const ShortString& handle);
void AskHandle();
void SelectTransferProtocol();
void AskAddress(bool newUser);
void AskForwardTo(const ShortString& options);
void AskSex();
void AskPhoneNumber(ShortString& phone, uint8_t maxLen, uint16_t promptNo);
bool IsPhoneNumberValid(const ShortString& phone);
void SelectDateFormat();

// The date-entry class of a date format (1, 2, 3, 5, 6, 7) and the language
// prompt that describes a format (1 to 8).
int DateEntryClass(uint8_t dateFormat);
uint16_t DateFormatPrompt(int format);

// Reads the fields of Date by the layout of its entry class.  Invalid: an
// empty or too short date, month 0 or above 12, day 0 or 32 and above; with
// CheckYear (a birth date) also a date after today or more than 120 years
// back.
bool ParseDate(const ShortString& date, int dateClass, bool checkYear, int& year, int& day, int& month);
// Asks a date in the caller's date format until it is valid (or, with
// AllowEmpty and not a birth date, empty); stores it as "MM-DD-YY".
void InputDate(ShortString& date, uint8_t maxLen, bool showDobCheck, const ShortString& prompt, bool isBirthDate,
               bool allowEmpty);

// The password editor.  A new user and a forced change are asked again
// after a refusal; others give up.  No password is ever shown or logged,
// and an empty one is never accepted.
void ChangePassword(bool newUser, bool forced);
// What ChangePassword does with a typed password before anything else:
// blanks at both ends removed, upper-cased.
ShortString NormalizePassword(const ShortString& typed);
// Why a new password is refused: 0 accepted, else the language prompt that
// says why (113 listed or a part of the name, 48 too short, 47 the old one).
uint16_t CheckNewPassword(const ShortString& password);

}  // namespace korvix
