// Running a questionnaire for the caller: RunQuestionnaire installs the
// session's hooks on the engine and runs a script by name, and the script
// hook through which about twenty-five screens of the system first try a
// script of a fixed name (YESNO, NEWUSER, LASTCALL, MSGBAR ...) and show
// their built-in text only when it is missing.
//
// The protocol of such a screen: make a QuestionnaireObj, put its input
// values into variables 1.. (PutVar), run "NAME /N" (with parameter words
// after the name where needed: "YESNO NO /N"); GetError not 0 means "show
// the built-in screen", 0 means the answer is GetResult (SETRESULT) or in
// the variables.  Parameters are blank-separated words; a text in double
// quotes is one word.
#pragma once

#include "foundation/shortstring.h"
#include "session/questionnaire.h"

namespace korvix {

// Runs NameAndOptions for the caller: while it runs the node shows status 5
// on the who-is-online list, colour codes are on, and on-line messages may be
// switched for the script's time only; the answer file is the system path +
// name + ".asw" unless the script names another; scripts come from the
// questionnaire path of the current language.  ResetLineCount keeps the page
// pause from interrupting the script.  The outcome is read with GetError
// (0 ran, 103 no such script, 203 no object) and GetResult.
void RunQuestionnaire(QuestionnaireObj& obj, const ShortString& nameAndOptions, bool resetLineCount,
                      const ShortString& startLabel);

// Fills the hook table's RunQuestionnaire and the screens' RunScreenScript
// with this engine, and registers menu type 12 (run the questionnaire the
// options name).
void InstallQuestionnaireHooks();

// The menu command of type 12: runs the questionnaire named by Options;
// logs '!' "Not enough memory to initiate questionnaire" when the object
// cannot be made.
void RunQuestionnaireCommand(const ShortString& options);

}  // namespace korvix
