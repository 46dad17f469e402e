// The questionnaire engine run for a caller: the script fixtures of
// tests/session/qa as a table (keys typed, what the caller is sent, the
// variables, the answer file, the result), then the cases a table does not
// show: missing scripts and the log, the limits of blocks, the abort check,
// the answer file shared by nodes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/memblock.h"
#include "foundation/strings.h"
#include "tests/session/questionnaire_fixture.h"
#include "tests/support/test_names.h"

namespace korvix::test {
namespace {

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

std::string CommitLines() {
  std::string r;
  for (int i = 1; i <= 100; ++i) r += "line " + std::to_string(i) + "\r\n";
  return r + "after\r\nnext\r\n";
}

struct ScriptCase {
  const char* name;
  std::string keys;
  std::string output;
  std::vector<std::pair<int, std::string>> vars;
  std::string answers;  // the answer file in the system path; empty: none written
  std::string result;
  const char* log = "";  // a text the system log must hold
};

const ScriptCase kCases[] = {
    {"if_compare", "", "text9>10\r\nnum9<=10\r\ncaseblind\r\nge\r\neq", {}, "", ""},
    {"in_at", "", "found at 4\r\nabsent", {{5, "4"}}, "", ""},
    {"nested_if", "", "DEG", {}, "", ""},
    {"while_nested", "", "o1i1o2i1o3i1end", {{1, "3"}, {3, "2"}}, "", ""},
    {"while_depth", "", "5aend", {{5, "1"}, {6, ""}}, "", ""},
    {"loops_goto", "", "n2b1b3", {{1, "7"}}, "", ""},
    {"goto", "", "AB", {}, "", "", "Could not find label in GOTO/GOSUB statement: NOWHERE"},
    {"include_main", "", "m1pm2p", {}, "", ""},
    {"include_self", "", "L1L2L3L4L5L6L7L8L9" + Repeat("b9", 9), {{1, "9"}}, "", ""},
    {"gosub_depth", "", Repeat("r", 20) + "done 20", {{1, "20"}}, "", ""},
    {"quotes", "", "Hello, World\r\nHe said \"hi\"\r\na|bpath C:BBSunterminated 1", {}, "", ""},
    {"calc",
     "",
     "",
     {{2, "1"}, {3, "7"}, {6, "-2147483648"}, {7, "-2147483648"}, {10, "-2147483648"}, {11, ""},
      {12, "6"}, {4, "2147483647"}},
     "",
     ""},
    {"random", "", "", {{1, "0"}, {2, "0"}, {3, "0"}}, "", ""},
    {"delimit",
     "",
     "",
     {{1, "abc"}, {2, "00042"}, {3, "ab  "}, {4, "`A14:ab  "}, {5, "`A14"}, {6, "def"}, {7, "ab"}},
     "",
     ""},
    {"extract", "", "", {{2, "three"}, {3, "\"four"}, {4, "four five"}, {5, ""}}, "", ""},
    {"commit101", "", "", {{1, "101"}}, CommitLines(), ""},
    {"ask", "Bob\r\r", "Name: Bob\r\n\r\n", {{1, "Bob"}, {2, "|"}}, "name=Bob\r\nchoice=enter\r\n", "enter"},
    {"trust",
     "`A12:x|y\r",
     "> `A12:x|y\r\nYou said: `A12:x|y\r\nred\r\n`A12:red|`A12:x|y\r\n",
     {{3, "`A12:red|`A12:x|y"}},
     "said\r\n`A12:x|y\r\n",
     ""},
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptTable : public QuestionnaireTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptTable, RunsAsExpected) {
  const ScriptCase& c = GetParam();
  QuestionnaireObj q;
  ASSERT_TRUE(q.Valid());
  std::string out = Run(q, std::string(c.name) + " /N", c.keys);
  EXPECT_EQ(q.GetError(), kQaRan);
  EXPECT_EQ(out, c.output);
  for (const auto& [n, value] : c.vars) EXPECT_EQ(q.GetVar(n).str(), value) << "variable " << n;
  EXPECT_EQ(Answers(c.name), c.answers);
  EXPECT_EQ(q.GetResult().str(), c.result);
  if (*c.log) {
    EXPECT_NE(log().find(c.log), std::string::npos) << log();
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ScriptTable, ::testing::ValuesIn(kCases), NameFromCase());

// ---- Running, missing scripts and the log ----

TEST_F(QuestionnaireTest, MissingScriptIsErrorThatOnlySlashOLogs) {
  struct {
    const char* options;
    bool logged;
  } rows[] = {{"nosuch /N", false}, {"nosuch /O", true}, {"nosuch", true}, {"NOSUCH /n", false}};
  for (const auto& row : rows) {
    std::filesystem::remove(dir_.file("korvix.log"));
    QuestionnaireObj q;
    Run(q, row.options);
    EXPECT_EQ(q.GetError(), kQaNotFound) << row.options;
    EXPECT_EQ(log().find("Unable to find questionnaire file: nosuch.q-a") != std::string::npos, row.logged)
        << row.options;
  }
}

TEST_F(QuestionnaireTest, ScriptNamesMustBeBareNames) {
  Script("inner", "SETRESULT ran\n");
  for (const char* name : {"..\\qa\\inner", "../qa/inner", "C:inner", "qa\\inner"}) {
    QuestionnaireObj q;
    Run(q, std::string(name) + " /N");
    EXPECT_EQ(q.GetError(), kQaNotFound) << name;
  }
  Script("outer", "INCLUDEQA ..\\qa\\inner\nSETRESULT outer\n");
  QuestionnaireObj q;
  Run(q, "OUTER.Q-A /N");
  EXPECT_EQ(q.GetResult(), "outer");
  EXPECT_NE(log().find("Questionnaire name refused: ..\\qa\\inner"), std::string::npos);
}

TEST_F(QuestionnaireTest, LoudRunLogsStartAndEndAndParametersFollowTheName) {
  Script("params", "GETPARAMETER 1 1\nGETPARAMETER 2 2\nGETPARAMETER 3 3\nDISPLAY \"\" 2\n");
  QuestionnaireObj q;
  std::string out = Run(q, "\"params\" first \"two words\" /N last");
  EXPECT_EQ(q.GetVar(1), "first");
  EXPECT_EQ(q.GetVar(2), "two words");
  EXPECT_EQ(q.GetVar(3), "last");
  EXPECT_EQ(out, "two words");
  EXPECT_EQ(log().find("initiated"), std::string::npos);

  QuestionnaireObj loud;
  Run(loud, "params");
  EXPECT_NE(log().find("Questionnaire params initiated:"), std::string::npos);
  EXPECT_NE(log().find("Questionnaire completed"), std::string::npos);
}

TEST_F(QuestionnaireTest, StartLabelJumpsFirst) {
  Script("start", "DISPLAY \"top\"\nQUIT\n:second\nDISPLAY \"second\"\n");
  QuestionnaireObj q;
  size_t mark = com_.sent.size();
  RunQuestionnaire(q, "start /N", false, "SECOND");
  EXPECT_EQ(Sent(mark), "second");
}

TEST_F(QuestionnaireTest, ObjectWithoutRecordAnswers203) {
  AllocateMemFailHook = [](size_t, const char* var, const char*) { return std::string(var) == "QuestionnaireData"; };
  QuestionnaireObj q;
  AllocateMemFailHook = nullptr;
  EXPECT_FALSE(q.Valid());
  EXPECT_EQ(q.GetError(), kQaNoObject);
  EXPECT_EQ(q.GetResult(), "");
  RunQuestionnaire(q, "if_compare /N", false, "");  // nothing happens
}

// ---- Blocks that cannot be kept track of ----

TEST_F(QuestionnaireTest, IfBodiesNeverRunUnconditionally) {
  // 120 open blocks, then one more whose condition is false: its body must
  // not run, and the blocks below it keep working.
  std::string s = "ASSIGN 1 a\n";
  for (int i = 0; i < 120; ++i) s += "IF 1 = a\n";
  s += "IF 1 = b\nDISPLAY \"deep false\"\nELSE\nDISPLAY \"deep else\"\nENDIF\nDISPLAY \"at 120\"\n";
  for (int i = 0; i < 120; ++i) s += "ENDIF\n";
  s += "IF 1 = b\nDISPLAY \"outer false\"\nENDIF\nDISPLAY \"end\"\n";
  Script("deep", s);
  QuestionnaireObj q;
  EXPECT_EQ(Run(q, "deep /N"), "at 120end");
}

TEST_F(QuestionnaireTest, ReturnFromInsideBlocksRestoresThem) {
  // A subroutine that returns from inside an IF and a WHILE, called from a
  // loop: the loop and the blocks around it stay as they were.
  Script("leak",
         "ASSIGN 9 x\n"
         "WHILE 1~ < 150 X\nINC 1\nGOSUB sub\nENDWHILE\n"
         "IF 9 = y\nDISPLAY \"wrong\"\nELSE\nDISPLAY \"right\"\nENDIF\nQUIT\n"
         ":sub\nIF 9 = x\nWHILE 9 = x X\nRETURN\nENDWHILE\nENDIF\nRETURN\n");
  int checks = 0;
  Hooks.CheckSession = [&] { return ++checks < 100000; };  // a script that went wrong loops
  QuestionnaireObj q;
  EXPECT_EQ(Run(q, "leak /N"), "right");
  EXPECT_EQ(q.GetVar(1), "150");
}

// ---- The abort check ----

TEST_F(QuestionnaireTest, EndedCallStopsAnyLoop) {
  Script("forever", ":top\nINC 1\nGOTO top\n");
  int checks = 0;
  Hooks.CheckSession = [&] { return ++checks < 50; };
  QuestionnaireObj q;
  Run(q, "forever /N");
  EXPECT_EQ(q.GetVar(1), "25");  // one check after each line

  // An ASK loop when the call ends: the input gives up and the script
  // stops.  It was not answered to its end: what waits is dropped and no
  // completion is logged; only what the script committed itself stays.
  Script("askloop",
         "POSTINFO\nCOMMIT\n:top\nASK 10 1\nOUTPUTANSWER \"a\" 1\nGOTO top\n");
  Exitinfo->UserInfo.Name = "Dee Dropped";
  checks = 0;
  Hooks.CheckSession = [&] { return ++checks < 40; };
  QuestionnaireObj a;
  Run(a, "askloop", "yes\r");
  EXPECT_LT(checks, 60);
  const std::string answers = Answers("askloop");
  EXPECT_EQ(answers.find("ayes"), std::string::npos) << answers;
  EXPECT_NE(answers.find("*** Dee Dropped completed questionaire at"), std::string::npos) << answers;
  EXPECT_NE(log().find("Questionnaire askloop initiated:"), std::string::npos);
  EXPECT_EQ(log().find("Questionnaire completed"), std::string::npos) << log();
}

// ---- The answer file ----

TEST_F(QuestionnaireTest, AnswerLinesOfTwoNodesNeverInterleave) {
  // Four nodes commit 100-line answers into one file at the same time; each
  // commit must stand in the file as one block.
  Script("node", "WHILE 1~ < 100 X\nINC 1\nOUTPUTANSWER \"node \" 2\nENDWHILE\nCOMMIT\n");
  constexpr int kNodes = 4, kCommits = 20;
  std::vector<pid_t> pids;
  for (int n = 1; n <= kNodes; ++n) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kCommits; ++i) {
        // The engine alone, with its own hooks: no output, no session.
        QuestionnaireObj q;
        q.PutVar(2, ShortString(std::to_string(n)));
        q.Data()->ScriptDirectory = ShortString(dir_.file("qa/"));
        RunQuestionnaireFile(q, "node /N", "", nullptr, ShortString(dir_.file("shared.asw")));
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream in(dir_.read("shared.asw"));
  std::string line, current;
  int run = 0, lines = 0;
  while (std::getline(in, line)) {
    ASSERT_TRUE(line.size() == 7 && line.rfind("node ", 0) == 0 && line.back() == '\r') << line;
    if (run == 0) current = line;
    ASSERT_EQ(line, current) << "line " << lines;
    run = (run + 1) % 100;
    ++lines;
  }
  EXPECT_EQ(lines, kNodes * kCommits * 100);
}

TEST_F(QuestionnaireTest, DefineOutputTakesBareNamesInTheQuestionnairePath) {
  Script("define",
         "OUTPUTANSWER \"one\"\nCOMMIT\nDEFINEOUTPUT ..\\elsewhere.asw\nOUTPUTANSWER \"two\"\nCOMMIT\n"
         "DEFINEOUTPUT mine.asw\nOUTPUTANSWER \"three\"\nFILEEXIST 1 mine.asw\nFILEEXIST 2 ..\\define.asw\n"
         "FILEEXIST 3 define.q-a\n");
  QuestionnaireObj q;
  Run(q, "define /N");
  EXPECT_EQ(Answers("define"), "one\r\ntwo\r\n");
  EXPECT_EQ(dir_.read("qa/mine.asw"), "three\r\n");
  EXPECT_FALSE(dir_.exists("elsewhere.asw"));
  EXPECT_NE(log().find("Answer file name refused: ..\\elsewhere.asw"), std::string::npos);
  EXPECT_EQ(q.GetVar(1), "NO");  // written only at the end
  EXPECT_EQ(q.GetVar(2), "NO");
  EXPECT_EQ(q.GetVar(3), "YES");
}

TEST_F(QuestionnaireTest, AnswerFileThatCannotBeWrittenIsLogged) {
  std::filesystem::create_directories(dir_.file("blocked.asw"));
  Script("blocked", "OUTPUTANSWER \"x\"\n");
  QuestionnaireObj q;
  Run(q, "blocked /N");
  EXPECT_NE(log().find("Unable to write answer file:"), std::string::npos);
}

}  // namespace
}  // namespace korvix::test
