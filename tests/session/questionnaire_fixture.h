// A caller in a session with the questionnaire path of the language set to
// a scratch copy of the script fixtures (tests/session/qa), for the tests of
// the engine and the session's statements through RunQuestionnaire.
#pragma once

#include <filesystem>
#include <string>

#include "session/questionnaire.h"
#include "session/questionnaire_hook.h"
#include "session/questionnaire_statements.h"
#include "session/screen_script.h"
#include "tests/session/caller_session_fixture.h"

namespace korvix::test {

class QuestionnaireTest : public CallerSession {
 protected:
  void SetUp() override {
    CallerSession::SetUp();
    std::filesystem::copy(KORVIX_SOURCE_DIR "/tests/session/qa", dir_.file("qa"),
                          std::filesystem::copy_options::recursive);
    language_.LangQuestPath = (dir_.path() + "/qa/").c_str();
    ResetQuestionnaireSessionHooks();
  }

  void TearDown() override {
    ResetQuestionnaireSessionHooks();
    ResetScreenScripts();
    CallerSession::TearDown();
  }

  // A script of the test's own in the questionnaire path.
  void Script(const std::string& name, const std::string& text) { dir_.write("qa/" + name + ".q-a", text); }

  // Runs a script with the caller typing Keys; answers what the caller was
  // sent meanwhile.
  std::string Run(QuestionnaireObj& q, const std::string& nameAndOptions, const std::string& keys = "") {
    size_t mark = com_.sent.size();
    if (!keys.empty()) Type(keys);
    RunQuestionnaire(q, ShortString(nameAndOptions), false, ShortString());
    return Sent(mark);
  }

  std::string Answers(const std::string& name) const {
    return dir_.exists(name + ".asw") ? dir_.read(name + ".asw") : std::string();
  }
};

}  // namespace korvix::test
