// The session's statements of the questionnaire language: the 47 statements
// that reach the caller, the user record and the session (input, screen,
// flags, security, time, menu commands, who-is-online text).  The engine
// (session/questionnaire.h) calls ExecuteBbsStatement for every executed
// line before its own statements; the two sets of names do not overlap.
#pragma once

#include <functional>

#include "session/questionnaire.h"

namespace korvix {

// Set by RunQuestionnaire: the page pause's line counter is put back to 1
// before every statement, so the more prompt never interrupts the script.
extern bool QaResetLineCount;

// The statement handler given to the engine.  It carries out the statements
// it knows and always answers false (not handled), so the engine goes on to
// look for its own.
bool ExecuteBbsStatement(const QaStatement& statement, QuestionnaireObj& obj);

// What PAGEMODE asks of paging and the console.  Unset entries answer from
// the status bar's paging hook (paging on when that is unset too) and "off".
struct QuestionnaireSessionHookTable {
  std::function<bool()> IsSysopAvailable;
  std::function<bool()> IsScrollLockOn;
};
extern QuestionnaireSessionHookTable QuestionnaireSessionHooks;
void ResetQuestionnaireSessionHooks();

// MENUCMD's option text taken from a variable that holds outside text (what
// the caller typed, a record): whether menu type Type may be given it.  A
// type that runs a program never is; a type that names a menu, a display
// file or a questionnaire by its first word gets it only when that word is a
// bare file name.
bool MenuOptionsFromOutsideAllowed(uint8_t type, const ShortString& options);

}  // namespace korvix
