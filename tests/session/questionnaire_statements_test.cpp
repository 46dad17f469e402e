// The session's statements of the questionnaire language and the script
// hook: keys, the caller's record, the settings a script may change only for
// its own time, menu commands, the screens that try a script first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/hooks.h"
#include "foundation/memblock.h"
#include "foundation/strings.h"
#include "session/access.h"
#include "session/menu_dispatch.h"
#include "session/screen_script.h"
#include "session/useron.h"
#include "tests/session/questionnaire_fixture.h"
#include "tests/support/test_names.h"

namespace korvix::test {
namespace {

// ---- Keys ----

struct KeyCase {
  const char* name;
  const char* script;
  // Queued as the caller's input before the script starts, so a statement finds its keys waiting.
  std::string keys;
  // The value expected in variable 1 after the run; "|" stands for Enter alone.
  std::string var1;
  // Compared with the end of what was sent, so an empty string here puts no demand on the output.
  std::string output;
};

// In the first row x and q are passed over and Enter stores "|". In the emulated row "_" arrives
// as a blank and ";" as Enter, so "Bob_Jones;" answers the ASK with "Bob Jones". ASK 3 with YES
// ends by itself at the third character: "abcdef" stores "abc" without an Enter.
const KeyCase kKeyCases[] = {
    {"Choice passes over other keys to Enter", "GETCHOICE YN| 1", "xq\r", "|", "\r\n"},
    {"Choice takes its key in either case", "GETCHOICE YN| 1", "zy", "Y", "Y\r\n"},
    {"Choice without a line end", "GETCHOICE yn| 1 no", "n", "N", "N"},
    {"Arrow up", "GETARROWKEY 1", "\x1b[A", "UP", ""},
    {"Arrow left", "GETARROWKEY 1", "\x1b[D", "LEFT", ""},
    {"Arrow home", "GETARROWKEY 1", "\x1b[H", "HOME", ""},
    {"Arrow delete", "GETARROWKEY 1", "\x7f", "DELETE", ""},
    {"Arrow insert", "GETARROWKEY 1", "\x16\t", "INSERT", ""},
    {"Arrow key other than an arrow", "GETARROWKEY 1", "a", "A", ""},
    {"Arrow Enter", "GETARROWKEY 1", "\r", "|", ""},
    {"Raw key as typed", "GETRAWKEY 1", "a", "a", ""},
    {"Emulated input answers ask", "EMULATEINPUT Bob_Jones;\nASK 20 1", "", "Bob Jones", "Bob Jones\r\n"},
    {"Ask cut to its length", "ASK 3 1 YES", "abcdef", "abc", "abc\r\n"},
    {"Ask keeps punctuation", "ASK 60 1", "Chess, files; \"news\"\r", "Chess, files; \"news\"", "\r\n"},
    {"Keypress without a key", "KEYPRESS 1", "", "NO", ""},
    {"Keypress with a key", "KEYPRESS 1", "k", "YES", ""},
    {"Sysop key without one", "WASSYSOPKEY 1", "", "NO", ""},
    {"Sysop key after emulated sysop input", "EMULATESYSINPUT k\nGETRAWKEY 2\nWASSYSOPKEY 1", "", "YES", ""},
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyStatements : public QuestionnaireTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyStatements, StoreTheKey) {
  const KeyCase& c = GetParam();
  Script("keys", std::string(c.script) + "\n");
  QuestionnaireObj q;
  // (line input places its cursor first: what it sends ends in the echo)
  std::string out = Run(q, "keys /N", c.keys);
  // The size test comes first because compare throws when its start lies past the end, and the
  // subtraction would wrap round if out were the shorter.
  EXPECT_TRUE(out.size() >= c.output.size() && out.compare(out.size() - c.output.size(), std::string::npos, c.output) == 0)
      << out;
  EXPECT_EQ(q.GetVar(1).str(), c.var1);
}

INSTANTIATE_TEST_SUITE_P(Statements, KeyStatements, ::testing::ValuesIn(kKeyCases), NameFromCase());

TEST_F(QuestionnaireTest, AskLengthIsTheFieldAndCapitaliseNames) {
  // CAPITALISE holds from its line until it is switched off, so only the first ASK turns
  // "jean-luc" into "Jean-Luc"; the second keeps "jean" as typed. Without the YES used in the key
  // table, a full field does not end the input and Enter is needed.
  Script("cap", "CAPITALISE ON\nASK 5 1\nCAPITALISE OFF\nASK 5 2\n");
  QuestionnaireObj q;
  Run(q, "cap /N", "jean-luc mcdonald\rjean\r");
  EXPECT_EQ(q.GetVar(1), "Jean-Luc Mcdonald");  // a field of 5 scrolls over a longer answer
  EXPECT_EQ(q.GetVar(2), "jean");
}

// ---- The caller's record and the session ----

TEST_F(QuestionnaireTest, StatementsChangeTheCallersRecord) {
  // SETFLAG A1B2 switches two flags at once. After a1 is switched off, in lower case, GETFLAG of
  // A1B2 answers NO because both must be set, while B2 alone still answers YES. "#6" and "#10"
  // hand over the contents of a variable in place of literal text, so SETTIME receives 17.
  Script("record",
         "ASSIGN 1 Likes chess\nSETCOMMENT 1\nASSIGN 2 Wants to talk\nSETCHATREASON 2\nSETCHATWANTED on\n"
         "SETFLAG A1B2 ON\nGETFLAG 3 A1\nSETFLAG a1 OFF\nGETFLAG 4 A1B2\nGETFLAG 5 B2\n"
         "SETUSERVAR B Springfield\nASSIGN 6 Shelbyville\nSETUSERVAR ~ #6\n"
         "GETSYSTEMNAME 7\nGETGRAPH 8\nGETTELNET 9\nASSIGN 10 17\nSETTIME #10\nPAGEMODE 11 12\nDOCONTINUE 13\n");
  AnsiOn = RipOn = true;
  // The two hooks answer differently on purpose: PAGEMODE stores the sysop's availability in its
  // first variable (OFF) and the scroll lock in its second (ON), so a swap of the two would show.
  // The fixture resets these hooks before and after each test.
  QuestionnaireSessionHooks.IsSysopAvailable = [] { return false; };
  QuestionnaireSessionHooks.IsScrollLockOn = [] { return true; };
  QuestionnaireObj q;
  Run(q, "record /N");
  const UsersRecord& u = info_.UserInfo;
  EXPECT_EQ(u.Comment.get(), "Likes chess");
  EXPECT_EQ(info_.PageReason.get(), "Wants to talk");
  EXPECT_TRUE(info_.WantsChat);
  EXPECT_EQ(q.GetVar(3), "YES");
  EXPECT_EQ(q.GetVar(4), "NO");
  EXPECT_EQ(q.GetVar(5), "YES");
  EXPECT_FALSE(TestUserFlag(u.Flags, "A1"));
  EXPECT_EQ(u.Location.get(), "Springfield");
  EXPECT_EQ(u.Organization.get(), "Shelbyville");
  EXPECT_EQ(q.GetVar(7), "Starter BBS");
  EXPECT_EQ(q.GetVar(8), "ANSI,RIP");
  EXPECT_EQ(q.GetVar(9), "NO");
  EXPECT_EQ(info_.MinutesLeft, 17);
  EXPECT_EQ(q.GetVar(11), "OFF");
  EXPECT_EQ(q.GetVar(12), "ON");
  EXPECT_EQ(q.GetVar(13), "YES");
  EXPECT_NE(log().find("Flag B2 set ON"), std::string::npos);
}

TEST_F(QuestionnaireTest, SetSecurityLoadsTheLimitsOfTheLevelAndLogsIt) {
  LimitsRecord low, high;
  // The records are written to the file byte for byte, so the fields this test does not set must
  // be zero rather than whatever was on the stack.
  ZeroRecord(low);
  ZeroRecord(high);
  low.Security = 20;
  low.DailyMinutes = 60;
  high.Security = 50;
  high.DailyMinutes = 90;
  // The limits file is a plain run of records without a header. The wanted level stands second, so
  // taking the first record would give 60 minutes and fail the check for 90.
  std::string bytes(reinterpret_cast<const char*>(&low), sizeof low);
  bytes.append(reinterpret_cast<const char*>(&high), sizeof high);
  dir_.write("limits.ra", bytes);
  Script("sec", "SETSECURITY 50\n");
  QuestionnaireObj q;
  Run(q, "sec /N");
  EXPECT_EQ(info_.UserInfo.Security, 50);
  EXPECT_EQ(limits_.DailyMinutes, 90);
  EXPECT_NE(log().find("Security level altered to 50"), std::string::npos);
}

TEST_F(QuestionnaireTest, ScreenStatementsSendTheirMacros) {
  // SETX and SETY replace the position given by CURSOR, so column 3 and row 4 go into slots 1 and
  // 20. Popping them leaves the cursor there for GETXY, and POPX 21 must not disturb it.
  Script("screen",
         "CHANGECOLOR 14 1\nCURSOR 10 5\nSETX 3\nSETY 4\nPUSHX 1\nPUSHY 20\nPOPX 1\nPOPY 20\nPOPX 21\n"
         "GETXY 1 2\nBEEP\nDISPLAYLOCAL \"sysop only\"\nDELAY 500\n");
  SetTerm(Term::Ansi);
  QuestionnaireObj q;
  // The delay is measured on the session's own clock, so DELAY 500 has to show up there as at
  // least 500 ms.
  const uint64_t before = clock_->MonotonicMs();
  std::string out = Run(q, "screen /N");
  EXPECT_GE(clock_->MonotonicMs() - before, 500u);
  // Column 3 and row 4 come back from the slots; slot 21 does not exist.
  EXPECT_EQ(q.GetVar(1), "3");
  EXPECT_EQ(q.GetVar(2), "4");
  // DISPLAYLOCAL text must stay out of the caller's stream and appear on the local screen. The row
  // is not fixed by this test, so all 25 are searched.
  EXPECT_EQ(out.find("sysop only"), std::string::npos);
  bool local = false;
  for (int row = 1; row <= 25; ++row) local = local || ScreenRow(row).find("sysop only") != std::string::npos;
  EXPECT_TRUE(local);
  EXPECT_NE(out.find('\a'), std::string::npos);
}

TEST_F(QuestionnaireTest, ScriptChangesOfSettingsLastOnlyWhileItRuns) {
  SetUseronLogonAccepted(true);
  UpdateUseron("Reading", kUseronNormal);
  SessionState.OnlineMessagesOn = true;
  ColorCodesOn = false;
  Script("olm", "SETOLM OFF\nSETUSERON In_quiz\nYIELD\n");
  // These start as the opposite of what is expected during the run, so the test fails if the hook
  // is not called at all.
  bool colours = false, messages = true;
  uint8_t status = 0;
  ShortString text;
  // The session check runs while the script is active, which makes it the place to see the
  // temporary settings. Each call overwrites the samples, so the values tested are those of the
  // last call, after both SET statements have taken effect.
  Hooks.CheckSession = [&] {
    colours = ColorCodesOn;
    messages = SessionState.OnlineMessagesOn;
    if (Useron) {
      status = Useron->Status;
      text = Useron->StatusText.get();
    }
    return true;
  };
  QuestionnaireObj q;
  Run(q, "olm /N");
  EXPECT_TRUE(colours);
  EXPECT_FALSE(messages);
  EXPECT_EQ(status, kUseronStatusText);
  // The underscore in "In_quiz" becomes a blank, as it does for emulated input.
  EXPECT_EQ(text, "In quiz");
  // Afterwards: as before the script.
  EXPECT_TRUE(SessionState.OnlineMessagesOn);
  EXPECT_FALSE(ColorCodesOn);
  ASSERT_NE(Useron, nullptr);
  // The entry was set up with kUseronNormal, but as it carries a text the status expected back is
  // kUseronStatusText together with "Reading".
  EXPECT_EQ(Useron->Status, kUseronStatusText);
  EXPECT_EQ(Useron->StatusText.get(), "Reading");

  // While a script without status text runs, the node shows status 5.
  Script("plain", "YIELD\n");
  // The session check installed above is still in place and samples the status again for this
  // second run.
  QuestionnaireObj p;
  Run(p, "plain /N");
  EXPECT_EQ(status, kUseronScript);
  SetUseronLogonAccepted(false);
}

TEST_F(QuestionnaireTest, ResetLineCountKeepsThePagePauseAway) {
  SetBit(info_.UserInfo.Attribute, kUserAttrPagePause);
  std::string s;
  // Each "|" ends a line, so the script sends 30 lines, enough to bring up the more prompt when
  // lines are counted.
  for (int i = 0; i < 30; ++i) s += "DISPLAY \"line|\"\n";
  Script("long", s);
  for (bool reset : {true, false}) {
    // Clears what the pass before left behind; otherwise the Enter left unread by the reset pass
    // would be counted again in the next one.
    com_.Reset();
    Type("\r");  // the more prompt's answer, if one comes
    QuestionnaireObj q;
    RunQuestionnaire(q, "long /N", reset, "");
    // The waiting Enter shows whether a prompt came: with the line count reset nobody reads it and
    // one key stays pending, otherwise the prompt takes it and none is left.
    EXPECT_EQ(com_.pendingIn(), reset ? 1u : 0u) << (reset ? "reset" : "counted");
  }
}

TEST_F(QuestionnaireTest, PostInfoAndExec) {
  // Longer than the 250 characters EXEC passes on, so the last 50 must be cut off.
  std::string longCommand(300, 'x');
  Script("post", "POSTINFO\nEXEC door.sh *N  \nEXEC " + longCommand + "\n");
  std::vector<std::string> commands;
  // Marks the command text when one of the flags is set, so the comparisons below also prove that
  // EXEC passes all three as false. The "*N" must arrive unexpanded, and the blanks at the end of
  // the line must be gone.
  Hooks.RunExternalProgram = [&](const ShortString& c, bool mailer, bool showWait, uint16_t&, bool noReload) {
    commands.push_back(c.str() + (mailer || showWait || noReload ? " (flags!)" : ""));
  };
  info_.UserInfo.DateFormat = 1;
  QuestionnaireObj q;
  Run(q, "post /N");
  EXPECT_EQ(Answers("post"), "*** Anna Berg completed questionaire at 12:00 on 21-12-26 ***\r\n");
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], "door.sh *N");
  EXPECT_EQ(commands[1], std::string(250, 'x'));
}

// ---- Menu commands ----

class MenuCommandStatements : public QuestionnaireTest {
 protected:
  void SetUp() override {
    QuestionnaireTest::SetUp();
    // Recorders stand in for these types. Type 12 is left out because its test needs the real
    // command, and type 0 is present so that an unwanted call for it would be seen.
    for (uint8_t type : {0, 5, 7, 47}) {
      RegisterMenuCommand(type, [this](MenuCommandCall& call) -> uint8_t {
        calls.push_back(NumToStr(call.Type).str() + ":" + call.Options.str());
        return 0;
      });
    }
  }
  void TearDown() override {
    // The recorders hold a pointer to this fixture, so they must be dropped before it is
    // destroyed.
    ResetMenuCommands();
    QuestionnaireTest::TearDown();
  }
  // One "type:options" entry for each call, in the order the calls came.
  std::vector<std::string> calls;
};

TEST_F(MenuCommandStatements, RunTheItemTypeWithTheRestOfTheLine) {
  // Type 0 and type 300, which does not fit the uint8_t of a command type, lead to no call. The
  // "/K=x" is taken off before the options reach type 7. "#2" is accepted for type 7 because the
  // script itself assigned that text. Both spellings, MENUCMD and MENUCMND, work.
  Script("menu",
         "MENUCMD 0 nothing\nMENUCMD 7 door.sh *N /K=x\nMENUCMND 47 Logged `\nASSIGN 2 own.sh\nMENUCMD 7 #2\n"
         "MENUCMD 300 x\n");
  QuestionnaireObj q;
  Run(q, "menu /N");
  EXPECT_EQ(calls, (std::vector<std::string>{"7:door.sh *N", "47:Logged `", "7:own.sh"}));
}

TEST_F(MenuCommandStatements, OptionsTypedByTheCallerNeverMakeACommandLineOrAPath) {
  // The caller's first answer holds path and shell characters: types 7 and 5 refuse it, and 47
  // receives it unchanged. The second answer, the bare name "news", is let through to type 5. What
  // counts is that the text came from ASK; compare the assigned variable in the test above.
  Script("typed", "ASK 40 1\nMENUCMD 7 #1\nMENUCMD 5 #1\nASK 40 2\nMENUCMD 5 #2\nMENUCMD 47 #1\n");
  QuestionnaireObj q;
  Run(q, "typed /N", "..\\..\\secret; rm -rf x\rnews\r");
  EXPECT_EQ(calls, (std::vector<std::string>{"5:news", "47:..\\..\\secret; rm -rf x"}));
  EXPECT_NE(log().find("menu command 7 refused options typed by the caller"), std::string::npos);
  EXPECT_NE(log().find("menu command 5 refused options typed by the caller"), std::string::npos);
}

TEST_F(MenuCommandStatements, TypeTwelveRunsAQuestionnaire) {
  // Puts the questionnaire behind menu command 12; without it the MENUCMD 12 below would have
  // nothing to run.
  InstallQuestionnaireHooks();
  Script("inner", "OUTPUTANSWER \"inner ran\"\n");
  Script("outer", "MENUCMD 12 inner /N\n");
  QuestionnaireObj q;
  Run(q, "outer /N");
  EXPECT_EQ(Answers("inner"), "inner ran\r\n");

  // The item itself, with a missing script: nothing shows.
  bool changed = false;
  size_t mark = com_.sent.size();
  ExecuteMenuCommand(12, "nosuch /N", "", changed);
  EXPECT_EQ(Sent(mark), "");

  // Makes just the allocation named "QuestionnaireData" fail, so the command cannot build its
  // questionnaire. The hook is cleared straight after the call so that later allocations succeed
  // again.
  AllocateMemFailHook = [](size_t, const char* var, const char*) { return std::string(var) == "QuestionnaireData"; };
  ExecuteMenuCommand(12, "inner /N", "", changed);
  AllocateMemFailHook = nullptr;
  EXPECT_NE(log().find("Not enough memory to initiate questionnaire"), std::string::npos);
  // A second run would have added another line to the answer file.
  EXPECT_EQ(Answers("inner"), "inner ran\r\n");  // not run again
}

// ---- The screens that try a script first ----

TEST_F(QuestionnaireTest, HookAnswersErrorAndResult) {
  InstallQuestionnaireHooks();
  Script("yesno", "GETPARAMETER 1 1\nIF 1 = YES\n  SETRESULT no\nENDIF\n");
  Script("noresult", "ASSIGN 1 x\n");
  // A leftover value, to show that a script which sets no result hands back an empty one instead
  // of the old text.
  ShortString result = "stale";
  // The name is given in capitals while the file is in lower case, so the lookup must not depend
  // on case.
  EXPECT_EQ(Hooks.RunQuestionnaire("NORESULT /N", false, result), kQaRan);
  EXPECT_EQ(result, "");
  EXPECT_EQ(Hooks.RunQuestionnaire("MISSING /N", false, result), kQaNotFound);

  // The yes/no question of an ANSI caller is the script's answer.
  SetTerm(Term::Ansi);
  // The default goes to the script as its first parameter: true arrives as YES, the script then
  // sets "no", and the question answers false although no key was typed.
  EXPECT_FALSE(InputObj->YesNo(true));
}

TEST_F(QuestionnaireTest, StarterYesNoScriptAnswersAsTheBuiltInQuestion) {
  InstallQuestionnaireHooks();
  // Copies the script delivered with the program into the scratch path, so this test fails if that
  // file and the built-in question drift apart.
  std::filesystem::copy_file(KORVIX_SOURCE_DIR "/data/qa/yesno.q-a", dir_.file("qa/yesno.q-a"));
  SetTerm(Term::Ansi);
  struct {
    bool defaultYes;
    const char* keys;
    bool answer;
    const char* shown;
  } rows[] = {{true, "\r", true, "Yes"}, {false, "\r", false, "No"}, {true, "n", false, "No"},
              {false, "y", true, "Yes"}, {true, "xN", false, "No"}};
  for (const auto& row : rows) {
    size_t mark = com_.sent.size();
    Type(row.keys);
    EXPECT_EQ(InputObj->YesNo(row.defaultYes), row.answer) << row.keys;
    std::string out = Sent(mark);
    // The default's choice is shown with a capital Y, the other way round with a small one; the
    // escape that follows ties the match to the prompt and not to the "Yes" shown as the answer.
    EXPECT_NE(out.find(row.defaultYes ? "Y\x1b" : "y\x1b"), std::string::npos) << out;
    EXPECT_NE(out.find(row.shown), std::string::npos) << out;
    // Nothing may stay unread, or it would answer the next row's question.
    EXPECT_EQ(com_.pendingIn(), 0u);
  }
}

TEST_F(QuestionnaireTest, ScreenScriptGetsStartValuesAndRecords) {
  InstallQuestionnaireHooks();
  // Record 1 is fetched into variables from 10 on, so 10 holds the first text and 11 the second,
  // which becomes the result. A first variable of 0 must not reach the hook. "#1" is the start
  // value 2, so the last line asks for record 2 from variable 95 on, downwards.
  Script("list",
         "DISPLAY \"count \" 1\nGETRECORDINFO 1 10\nDISPLAY \"|\" 10\nSETRESULTVAR 11\n"
         "GETRECORDINFO 1 0\nGETRECORDINFO #1 95 DOWN\n");
  std::vector<ShortString> vars(3);
  // The index is the variable's number, so this gives the script variable 1 as "2".
  vars[1] = "2";
  vars[2] = "ignored";
  std::vector<std::string> asked;
  ScreenRecordHook hook = [&](int32_t rec, std::vector<ShortString>& v, int first, bool down) {
    asked.push_back(std::to_string(rec) + "/" + std::to_string(first) + (down ? "/down" : ""));
    // The hook may enlarge the vector: for a first variable of 95 it grows to 103 elements, and
    // the engine has to cope with more than it handed over.
    if (v.size() < static_cast<size_t>(first + 8)) v.resize(static_cast<size_t>(first + 8));
    v[static_cast<size_t>(first)] = "`A12:Bob";
    v[static_cast<size_t>(first + 1)] = "second";
  };
  ShortString result;
  size_t mark = com_.sent.size();
  ASSERT_TRUE(ScreenScripts.RunScreenScript("LIST /N", vars, hook, result));
  EXPECT_EQ(Sent(mark), "count 2\r\n`A12:Bob");  // a record's text is shown as it stands
  EXPECT_EQ(result, "second");
  // Two requests and not three: the one with first variable 0 is missing.
  EXPECT_EQ(asked, (std::vector<std::string>{"1/10", "2/95/down"}));
  // False tells the screen that no script ran.
  EXPECT_FALSE(ScreenScripts.RunScreenScript("NOSUCH /N", vars, hook, result));
}

}  // namespace
}  // namespace korvix::test
