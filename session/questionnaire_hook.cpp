/*
 * Joins the questionnaire engine to the session. RunQuestionnaire fills an object's callbacks and
 * hands the engine ExecuteBbsStatement as its statement handler; the general hook, the screens'
 * script hook and the menu command lead to it, each with an object of its own. Input variables and
 * the record hook must be set before the run, and result and error are read after it. Session-wide
 * switches are saved first and put back at the end, so one script can run another through menu
 * type 12.
 */
#include "session/questionnaire_hook.h"

#include <vector>

#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "session/menu_dispatch.h"
#include "session/questionnaire_statements.h"
#include "session/screen_script.h"
#include "session/useron.h"
#include "terminal/interpreter.h"
#include "terminal/stdout_device.h"

namespace korvix {

namespace {

// The engine's Yield: the processor is given up at every 155th line.
void QuestionnaireYield(uint32_t& counter) {
  if (++counter % 155 == 0) ReleaseTimeSlice();
}

void QuestionnaireLog(char kind, const ShortString& text) { WriteSysLog(kind, text); }

// The record hook of a list screen, on the engine's variables.
QaRecordInfoHook AdaptRecordHook(const ScreenRecordHook& hook) {
  // The hook is captured by value because the engine keeps this function after AdaptRecordHook has
  // returned.
  return [hook](int32_t recordNo, StringArrayObj& vars, int first, bool down) {
    std::vector<ShortString> v(kQaVariables + 1);
    for (int i = 1; i <= kQaVariables; ++i) v[static_cast<size_t>(i)] = vars.Get(i);
    hook(recordNo, v, first, down);
    // The hook may have resized the vector, so both bounds are tested; variables past its new end
    // keep their values.
    for (int i = 1; i <= kQaVariables && static_cast<size_t>(i) < v.size(); ++i) vars.Put(i, v[static_cast<size_t>(i)]);
  };
}

}  // namespace

void RunQuestionnaire(QuestionnaireObj& obj, const ShortString& nameAndOptions, bool resetLineCount,
                      const ShortString& startLabel) {
  QuestionnaireData* d = obj.Data();
  // Leaves before any session state has been changed, so there is nothing to put back.
  if (!d) return;

  // This node's who-is-online record shows the script while it runs.
  const uint8_t oldStatus = Useron ? Useron->Status : kUseronNormal;
  const ShortString oldStatusText = Useron ? Useron->StatusText.get() : ShortString();
  UpdateUseron(ShortString(), kUseronScript);

  const ShortString name = QuestionnaireName(nameAndOptions);
  ShortString answerFile;
  // With the path C:\BBS and the script NEWUSER this gives C:\BBS\NEWUSER.asw; without RaConfig
  // the name has no path.
  if (RaConfig) answerFile = EnsureBackslash(RaConfig->SysPath.get());
  answerFile += name;
  answerFile += ".asw";

  const bool oldColorCodes = ColorCodesOn;
  // Not changed here, but the script's SETOLM may switch it, so it is saved and restored too.
  const bool oldOnlineMessages = SessionState.OnlineMessagesOn;
  const bool oldResetLineCount = QaResetLineCount;
  ColorCodesOn = true;
  QaResetLineCount = resetLineCount;

  d->ExpandCodes = [](ShortString& text) { RaCodeStr(text); };
  d->ShowText = [](const ShortString& text, Trust trust) { StdOut.Write(trust, text.view()); };
  d->LogLine = QuestionnaireLog;
  d->Yield = QuestionnaireYield;
  // Besides reading the flag this runs the session check, so a lost call also stops the script.
  d->Aborted = [] { return SessionEnded || !Hooks.CheckSession(); };
  d->ScriptDirectory = Language ? Language->LangQuestPath.get() : ShortString();

  RunQuestionnaireFile(obj, nameAndOptions, startLabel, ExecuteBbsStatement, answerFile);

  UpdateUseron(oldStatusText, oldStatus);
  ColorCodesOn = oldColorCodes;
  SessionState.OnlineMessagesOn = oldOnlineMessages;
  QaResetLineCount = oldResetLineCount;
}

void RunQuestionnaireCommand(const ShortString& options) {
  QuestionnaireObj q;
  if (!q.Valid()) {
    WriteSysLog('!', "Not enough memory to initiate questionnaire");
    return;
  }
  RunQuestionnaire(q, options, false, ShortString());
}

void InstallQuestionnaireHooks() {
  Hooks.RunQuestionnaire = [](const ShortString& nameAndOptions, bool resetLineCount, ShortString& result) {
    // Cleared first, so a run that cannot start hands back no old text.
    result.clear();
    QuestionnaireObj q;
    if (!q.Valid()) return kQaNoObject;
    RunQuestionnaire(q, nameAndOptions, resetLineCount, ShortString());
    result = q.GetResult();
    return q.GetError();
  };
  ScreenScripts.RunScreenScript = [](const ShortString& nameAndOptions, const std::vector<ShortString>& variables,
                                     const ScreenRecordHook& recordHook, ShortString& result) {
    result.clear();
    QuestionnaireObj q;
    if (!q.Valid()) return false;
    // Index 0 is unused, and entries past kQaVariables are dropped.
    for (size_t i = 1; i < variables.size() && i <= static_cast<size_t>(kQaVariables); ++i)
      q.PutVar(static_cast<int32_t>(i), variables[i]);
    if (recordHook) q.Data()->GetRecordInfo = AdaptRecordHook(recordHook);
    RunQuestionnaire(q, nameAndOptions, false, ShortString());
    result = q.GetResult();
    return q.GetError() == kQaRan;
  };
  RegisterMenuCommand(12, [](MenuCommandCall& call) -> uint8_t {
    RunQuestionnaireCommand(call.Options);
    return 0;
  });
}

}  // namespace korvix
