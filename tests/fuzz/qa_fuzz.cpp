// Arbitrary scripts and keys for the questionnaire engine.  An input is
// "script NUL keys NUL included-script": the script runs as main.q-a, the
// included part is inc.q-a (so INCLUDEQA inc reaches it), and the keys
// answer the key-reading statements of a small stand-in for the session.
// Every run has a budget of lines, so a script that loops ends; a crash, a
// hang or a read out of bounds is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "session/questionnaire.h"
#include "tests/fuzz/fuzz_clock.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

constexpr int kLineBudget = 1000;

using korvix::fuzz::WriteFile;

std::string& Dir() {
  static std::string dir = korvix::fuzz::MakeScratchDir("korvix-qa-fuzz");
  return dir;
}

struct Keys {
  std::string_view rest;
  uint8_t Next() {
    if (rest.empty()) return 0;
    uint8_t k = static_cast<uint8_t>(rest.front());
    rest.remove_prefix(1);
    return k;
  }
  korvix::ShortString Line() {
    korvix::ShortString s;
    while (!rest.empty()) {
      uint8_t k = Next();
      if (k == '\r') break;
      s.push_back(k);
    }
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvix::fuzz::InstallFuzzClock();  // retries and delays take no time
  using namespace korvix;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t a = in.find('\0');
  std::string_view script = in.substr(0, a);
  std::string_view keys, include;
  if (a != std::string_view::npos) {
    std::string_view tail = in.substr(a + 1);
    size_t b = tail.find('\0');
    keys = tail.substr(0, b);
    if (b != std::string_view::npos) include = tail.substr(b + 1);
  }
  const std::string& dir = Dir();
  WriteFile(dir + "/main.q-a", script);
  WriteFile(dir + "/inc.q-a", include);
  unlink((dir + "/main.asw").c_str());

  QuestionnaireObj q;
  if (!q.Valid()) abort();
  QuestionnaireData* d = q.Data();
  d->ScriptDirectory = ShortString(dir + "/");
  size_t shown = 0;
  d->ShowText = [&](const ShortString& text, Trust) { shown += text.size(); };
  int lines = 0;
  d->Aborted = [&] { return ++lines > kLineBudget; };
  Keys k{keys};
  d->GetRecordInfo = [&](int32_t, StringArrayObj& vars, int first, bool) {
    for (int i = 0; i < 8; ++i) vars.Put(first + i, k.Line());
  };
  q.PutVar(1, "preset");
  auto handler = [&](const QaStatement& s, QuestionnaireObj& obj) -> bool {
    if (s.Word == "ASK") {
      obj.SetVar(s.Numbers[1], k.Line(), false);
    } else if (s.Word == "GETCHOICE" || s.Word == "GETRAWKEY" || s.Word == "GETARROWKEY") {
      obj.SetVar(s.Word == "GETCHOICE" ? s.Numbers[1] : s.Numbers[0], ShortString(1, k.Next()), false);
    } else if (s.Word == "POSTINFO") {
      obj.AddAnswerLine("*** fuzz completed questionaire ***");
    } else {
      return false;
    }
    return true;
  };
  RunQuestionnaireFile(q, "main /N p1 \"p 2\"", size % 2 ? ShortString("L") : ShortString(), handler,
                       ShortString(dir + "/main.asw"));
  (void)q.GetError();
  (void)q.GetResult();
  return 0;
}
