// The questionnaire engine: small scripts in text files with the extension
// ".q-a" that a sysop writes to ask callers questions, keep the answers in an
// answer file and change the caller's settings.  The engine reads a script
// line by line and runs its statements: variables, conditions, loops,
// subroutines, included scripts, text shown through a hook and the answer
// file.  It knows nothing of callers, users or the output object: whatever
// touches the session goes through the hooks and through a statement
// handler that the session installs (session/questionnaire_statements.h).
//
// Scripts are read as files with their positions kept as file offsets:
// GOSUB, WHILE and label jumps seek in the file instead of holding the
// script in memory.
//
// Every variable remembers how far its text is trusted: text the script
// wrote itself is the system's own, text that came from the caller, a record
// or another screen is outside text and is shown as it stands.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/memblock.h"
#include "foundation/shortstring.h"
#include "terminal/output.h"

namespace korvix {

constexpr int kQaVariables = 100;      // variables 1..100 ("answers")
constexpr int kQaAnswerLines = 100;    // pending answer lines
constexpr int kQaMaxFiles = 9;         // slot 1 the script, 2..9 included ones
constexpr int kQaMaxIfDepth = 120;
constexpr int kQaMaxWhileDepth = 5;
constexpr int kQaMaxGosubDepth = 20;
constexpr int kQaPushSlots = 20;       // PUSHX/PUSHY/PUSHCOLOR slots 1..20

// GetError values.
constexpr uint16_t kQaRan = 0;
constexpr uint16_t kQaNotFound = 103;
constexpr uint16_t kQaNoObject = 203;

// A script file opened for reading lines, with its position as a byte
// offset.  Lines end in CR LF, LF or CR; a line longer than 255 characters
// is cut and the rest of it skipped.
class QaScriptFile {
 public:
  QaScriptFile() = default;
  ~QaScriptFile() { Close(); }
  QaScriptFile(const QaScriptFile&) = delete;
  QaScriptFile& operator=(const QaScriptFile&) = delete;

  // Opens a DOS-form path for reading; false when it cannot be opened.
  bool Open(const ShortString& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The next line; false at the end of the file or on a read error (Error
  // tells which).
  bool ReadLine(ShortString& line);
  bool AtEnd();
  bool Error() const { return error_; }
  // The offset of the next byte to be read.
  int64_t Tell() const { return bufStart_ + static_cast<int64_t>(pos_); }
  bool Seek(int64_t offset);

 private:
  // Makes at least one byte available; false at the end or on an error.
  bool Fill();
  int fd_ = -1;
  bool error_ = false;
  uint8_t buf_[4096] = {};
  size_t len_ = 0;
  size_t pos_ = 0;
  int64_t bufStart_ = 0;
};

// One line as a statement: the statement word and its parameters.
struct QaStatement {
  ShortString Line;          // the line, trimmed
  ShortString Word;          // the statement word, upper-cased
  ShortString Params[10];    // words 2 to 11 (P1..P10)
  int32_t Numbers[10] = {};  // the number of each: the value after a leading "#", else the word's own value
  int WordCount = 0;         // words of the line, the statement word included
};

class QuestionnaireObj;

// Called for each executed line before the engine's own statements; true
// when it took the statement.  The session's handler is ExecuteBbsStatement.
using QaStatementHandler = std::function<bool(const QaStatement& statement, QuestionnaireObj& obj)>;

// GETRECORDINFO: fill variables First.. from record RecordNo, stepping
// towards the end of the list (Down) or its start.
using QaRecordInfoHook = std::function<void(int32_t recordNo, StringArrayObj& variables, int first, bool down)>;

struct QaGosubFrame {
  int64_t ReturnPos = 0;
  uint8_t Level = 1;
  uint16_t IfDepth = 0;
  uint16_t WhileDepth = 0;
};

struct QaWhileFrame {
  int64_t StartPos = 0;   // just after the WHILE line
  int64_t EndPos = -1;    // the matching ENDWHILE line, once looked for
  uint8_t Level = 1;
  uint16_t IfDepth = 0;
  uint16_t GosubDepth = 0;
  ShortString Condition;  // the condition text, as after IF
};

// The state of one include: what it returns to when the included file ends.
struct QaIncludeEntry {
  uint16_t IfDepth = 0;
};

struct QuestionnaireData {
  // ---- Hooks ----
  // Expands in-text codes in a value.  Default: nothing.
  std::function<void(ShortString& text)> ExpandCodes;
  // Shows text to the caller.  Default: nothing (the session sends it to the
  // standard output).
  std::function<void(const ShortString& text, Trust trust)> ShowText;
  // Statement GETRECORDINFO.  Default: nothing.
  QaRecordInfoHook GetRecordInfo;
  // A log line: '>' activity, '!' errors.  Default: nothing.
  std::function<void(char kind, const ShortString& text)> LogLine;
  // Asked after every line: true ends the script (the call is ending).
  // Default: false.
  std::function<bool()> Aborted;
  // Called after every line and by YIELD, with the engine's counter.
  // Default: nothing.
  std::function<void(uint32_t& counter)> Yield;

  // ---- Variables and answers ----
  StringArrayObj Variables;
  StringArrayObj AnswerLines;
  // Per variable: set by the script from its own text.  Everything else
  // (the caller's input, records, values put in before the run) is outside
  // text.
  bool VarIsOwn[kQaVariables + 1] = {};
  uint16_t AnswerCount = 0;

  ShortString Name;         // lower case, no extension
  ShortString AnswerFile;
  ShortString Result;
  ShortString Parameters;   // the options after the questionnaire's name
  ShortString ScriptDirectory;

  // ---- Control state of a run ----
  QaScriptFile Files[kQaMaxFiles + 1];  // 1..9
  QaIncludeEntry Includes[kQaMaxFiles + 1];
  uint16_t Error = 0;
  uint8_t Level = 1;
  bool Quit = false;
  bool Skipping = false;       // inside the false branch of an IF
  bool OverflowSkip = false;   // skipping an IF opened beyond the deepest level
  bool WhileSkipping = false;  // skipping to the next ENDWHILE
  bool SkipFromBreak = false;  // ... after BREAK (else after a false WHILE)
  uint8_t BreakLevel = 0;      // the file of the loop a BREAK leaves
  uint16_t IfDepth = 0;
  uint16_t NestedIfs = 0;
  bool IfStack[kQaMaxIfDepth + 1] = {};
  uint16_t GosubDepth = 0;
  QaGosubFrame Gosubs[kQaMaxGosubDepth];
  uint16_t WhileDepth = 0;
  QaWhileFrame Whiles[kQaMaxWhileDepth];
  bool Capitalise = false;
  uint32_t YieldCounter = 0;

  // ---- Slots of the session's statements ----
  uint8_t PushX[kQaPushSlots + 1] = {};
  uint8_t PushY[kQaPushSlots + 1] = {};
  uint8_t PushColor[kQaPushSlots + 1] = {};
};

class QuestionnaireObj {
 public:
  // Allocates the record; Valid() is false when it could not be had.
  QuestionnaireObj();
  ~QuestionnaireObj() { Done(); }
  QuestionnaireObj(const QuestionnaireObj&) = delete;
  QuestionnaireObj& operator=(const QuestionnaireObj&) = delete;

  void Done();
  bool Valid() const { return data_ != nullptr; }
  QuestionnaireData* Data() { return data_; }
  const QuestionnaireData* Data() const { return data_; }

  // 0 ran, 103 no such script, 203 no record.
  uint16_t GetError() const { return data_ ? data_->Error : kQaNoObject; }
  ShortString GetResult() const { return data_ ? data_->Result : ShortString(); }

  // ---- Variables (1..100; others are ignored and read empty) ----
  static bool IsVar(int32_t n) { return n >= 1 && n <= kQaVariables; }
  ShortString GetVar(int32_t n) const;
  // Own: the text is the script's own (the system's); otherwise outside text.
  void SetVar(int32_t n, const ShortString& value, bool own);
  // A value handed to the script before the run counts as outside text.
  void PutVar(int32_t n, const ShortString& value) { SetVar(n, value, false); }
  bool VarIsOwn(int32_t n) const { return data_ && IsVar(n) && data_->VarIsOwn[n]; }
  Trust VarTrust(int32_t n) const { return VarIsOwn(n) ? Trust::System : Trust::Literal; }

  // Adds a line to the answer file's pending lines (CR LF is added; at most
  // 100 lines wait, further ones are dropped).
  void AddAnswerLine(const ShortString& text);
  // Shows text through the ShowText hook.
  void Show(const ShortString& text, Trust trust);
  void Log(char kind, const ShortString& text);
  void ExpandCodes(ShortString& text);

 private:
  QuestionnaireData* data_ = nullptr;
};

// The text argument of DISPLAY, RAWDISPLAY and OUTPUTANSWER: a text in
// double quotes, taken up to the first double quote that does not follow a
// backslash, with every backslash inside it dropped; then, when the next
// word is a variable number, that variable's value.
struct QaText {
  ShortString Text;        // the quoted text (the script's own)
  int32_t Var = 0;         // the variable appended, 0 for none
  ShortString Value;       // its value
  ShortString Joined() const { return Text + Value; }
};
QaText ParseQaText(const QuestionnaireObj& obj, const ShortString& s);

// Every "|" turned into CR LF.
ShortString BarsToLineEnds(const ShortString& s);

// Shows a text argument: the quoted text as the system's own, the
// variable's value with the variable's trust; with Bars every "|" becomes
// CR LF.
void ShowQaText(QuestionnaireObj& obj, const QaText& text, bool bars);

// The rest of Line after its first Words words (blank- and tab-separated),
// trimmed.
ShortString QaRestAfterWords(const ShortString& line, int words);

// Runs one script.  Options: the name, then "/N" (quiet), "/O" (quiet but a
// missing script is logged) and parameter words.  The caller sets the hooks
// and ScriptDirectory first.  The name must be a bare file name; it is
// looked for in ScriptDirectory.
void RunQuestionnaireFile(QuestionnaireObj& obj, const ShortString& options, const ShortString& startLabel,
                          const QaStatementHandler& handler, const ShortString& answerFile);

// The name a questionnaire is run under: the first word of Options after
// the first "/N" is removed (a text in double quotes is one word), without
// extension, trimmed and lower-cased.
ShortString QuestionnaireName(const ShortString& options);

// Appends the pending answer lines to the answer file in one write under
// the file's lock (two nodes' lines never mix) and empties the list.
void CommitAnswers(QuestionnaireObj& obj);

}  // namespace korvix
