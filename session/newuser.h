// The new-user procedure: when the name typed at logon is not in the user
// file, the caller confirms it, is refused for an unwanted name or a closed
// system, answers the built-in questions (terminal, screen, location,
// address, phones, handle, date format, birth date, password) or has them
// answered from his IEMSI packet, runs the NEWUSER questionnaire, and is
// appended to the user file.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

// AskNewUserDetails results.
constexpr int kNewUserStartOver = 1;
constexpr int kNewUserAnswered = 2;

// Whether the answers come from the caller's IEMSI packet.
bool UseEmsiUserData();
// With IEMSI data: Bit of Flags set when Word occurs in List, else cleared;
// nothing without IEMSI data.
void SetBitFromEmsiList(const ShortString& word, const ShortString& list, uint8_t& flags, int bit);

int AskNewUserDetails();
// Warns the sysop (log lines only) of a listed or already used voice phone.
void CheckPhoneNumber();

// The new-user branch of the logon after the language choice.  True when
// the caller is now a user (appended, Exitinfo's UserRecNo set); false to
// start the logon over, or when the call ended (nothing appended then).
bool RunNewUserProcedure();

}  // namespace korvix
