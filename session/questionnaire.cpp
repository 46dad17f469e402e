/*
 * Runs questionnaire scripts, text files with one statement to a line. RunQuestionnaireFile builds
 * a Runner on a QuestionnaireObj; Runner::Run resets the state, opens the script and passes lines
 * to ExecuteLine, which skips them, offers them to the caller's handler or calls the method found
 * in kStatements. Variables, block stacks, open files and pending answers live in
 * QuestionnaireData, shared by handler, hooks and statements. A flag beside each variable tells
 * the script's own text from outside text and decides how it is shown and expanded. Answers gather
 * in memory until CommitAnswers appends them to the answer file.
 */
#include "session/questionnaire.h"

#include <algorithm>
#include <new>
#include <random>
#include <string>

#include "foundation/dosfile.h"
#include "foundation/strings.h"
#include "platform/fs.h"

namespace korvix {

// ---------------------------------------------------------------------------
// Script files

bool QaScriptFile::Open(const ShortString& path) {
  // A file already open is closed first, so the object holds one descriptor at most. Only a
  // regular file is accepted; after a failure fd_ is -1 and reads report the end.
  Close();
  FsFileInfo info;
  if (FsStat(path.view(), info) != 0 || !info.isRegular) return false;
  FsOpenOptions opt;
  opt.access = kFsRead;
  opt.create = FsCreate::OpenExisting;
  int fd = -1;
  if (FsOpen(path.view(), opt, fd) != 0) return false;
  fd_ = fd;
  error_ = false;
  len_ = pos_ = 0;
  bufStart_ = 0;
  return true;
}

void QaScriptFile::Close() {
  if (fd_ >= 0) FsClose(fd_);
  fd_ = -1;
  error_ = false;
  len_ = pos_ = 0;
  bufStart_ = 0;
}

// Makes sure buf_[pos_] can be read. bufStart_ is the file position of buf_[0], so the length of
// the used-up buffer is added before the next read: after a first block of 100 bytes the second
// starts at 100. False means the end, a closed file or a read error; an error stays set until
// Seek, Open or Close clears it.
bool QaScriptFile::Fill() {
  if (pos_ < len_) return true;
  if (fd_ < 0 || error_) return false;
  bufStart_ += static_cast<int64_t>(len_);
  pos_ = len_ = 0;
  size_t got = 0;
  if (FsRead(fd_, buf_, sizeof buf_, got) != 0) {
    error_ = true;
    return false;
  }
  len_ = got;
  return got > 0;
}

bool QaScriptFile::AtEnd() { return !Fill(); }

// A line ends at LF, CR or CR LF. False comes back when no byte could be read at all, so an empty
// line gives true with empty text.
bool QaScriptFile::ReadLine(ShortString& line) {
  line.clear();
  if (!Fill()) return false;
  for (;;) {
    if (pos_ >= len_ && !Fill()) return true;  // the last line has no line end
    uint8_t c = buf_[pos_++];
    if (c == '\n') return true;
    if (c == '\r') {
      // The LF of a pair may be the first byte of the next block, so the buffer is filled again
      // before looking.
      if (Fill() && buf_[pos_] == '\n') ++pos_;
      return true;
    }
    line.push_back(c);  // past 255 characters the rest of the line is dropped
  }
}

// Throws the buffer away, so the next read starts at the new offset, and clears a read error. A
// refused offset leaves position and buffer as they were.
bool QaScriptFile::Seek(int64_t offset) {
  if (fd_ < 0) return false;
  int64_t pos = 0;
  if (offset < 0 || FsSeek(fd_, offset, 0, pos) != 0) return false;
  bufStart_ = pos;
  pos_ = len_ = 0;
  error_ = false;
  return true;
}

// ---------------------------------------------------------------------------
// The object

QuestionnaireObj::QuestionnaireObj() {
  void* raw = nullptr;
  if (!AllocateMem(raw, sizeof(QuestionnaireData), "QuestionnaireData", "QuestionnaireObj")) return;
  data_ = new (raw) QuestionnaireData();
  // When an array cannot be set up, Done takes the block down and data_ is null again, which the
  // methods below test for.
  if (!data_->Variables.Init(kQaVariables) || !data_->AnswerLines.Init(kQaAnswerLines)) {
    Done();
    return;
  }
  // Hooks that do nothing let a script run when the owner sets only some of them.
  data_->ExpandCodes = [](ShortString&) {};
  data_->ShowText = [](const ShortString&, Trust) {};
  data_->GetRecordInfo = [](int32_t, StringArrayObj&, int, bool) {};
  data_->LogLine = [](char, const ShortString&) {};
  data_->Aborted = [] { return false; };
  data_->Yield = [](uint32_t&) {};
}

void QuestionnaireObj::Done() {
  if (!data_) return;
  // The order matters: files are closed while the data exists, the destructor is called by hand
  // because of the placement new, and the raw memory goes last. data_ is null by then, so a second
  // call returns at once.
  for (auto& f : data_->Files) f.Close();
  data_->~QuestionnaireData();
  void* raw = data_;
  data_ = nullptr;
  ReleaseMem(raw, sizeof(QuestionnaireData));
}

// A number outside the range gives an empty string, so callers may pass numbers from a script
// unchecked.
ShortString QuestionnaireObj::GetVar(int32_t n) const {
  if (!data_ || !IsVar(n)) return ShortString();
  return data_->Variables.Get(n);
}

// own is true for text the script made and false for text from outside. Value and flag are stored
// together, so a new value cannot keep the old one's flag.
void QuestionnaireObj::SetVar(int32_t n, const ShortString& value, bool own) {
  if (!data_ || !IsVar(n)) return;
  data_->Variables.Put(n, value);
  data_->VarIsOwn[n] = own;
}

// Lines past kQaAnswerLines are dropped until CommitAnswers empties the store. The count is raised
// before the Put because lines are numbered from 1. 253 characters and the two of the line end
// make the 255 a ShortString holds.
void QuestionnaireObj::AddAnswerLine(const ShortString& text) {
  if (!data_ || data_->AnswerCount >= kQaAnswerLines) return;
  // Room is kept for the line end, so every record of the file ends in it.
  ShortString line = text.Copy(1, 253);
  line += "\r\n";
  ++data_->AnswerCount;
  data_->AnswerLines.Put(data_->AnswerCount, line);
}

void QuestionnaireObj::Show(const ShortString& text, Trust trust) {
  if (data_ && data_->ShowText && !text.empty()) data_->ShowText(text, trust);
}

void QuestionnaireObj::Log(char kind, const ShortString& text) {
  if (data_ && data_->LogLine) data_->LogLine(kind, text);
}

void QuestionnaireObj::ExpandCodes(ShortString& text) {
  if (data_ && data_->ExpandCodes) data_->ExpandCodes(text);
}

// ---------------------------------------------------------------------------
// Text helpers

namespace {

const CharSet kBlankTab{' ', '\t'};

// Blanks, tabs and other control characters go at both ends, as a line of a
// text file is trimmed.
ShortString TrimQa(const ShortString& s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] <= ' ') ++a;
  while (b > a && s[b - 1] <= ' ') --b;
  return s.substr(a, b - a);
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// "#" followed by digits only: a reference to a variable.
bool IsVarRef(const ShortString& w, int32_t& n) {
  // "#12" gives 12, while "#" alone and "#1a" are refused. The number is not checked against the
  // range of variables; callers do that with IsVar or through GetVar.
  if (w.size() < 2 || w[0] != '#') return false;
  for (size_t i = 1; i < w.size(); ++i)
    if (!IsDigit(w[i])) return false;
  n = StrToNum(w.substr(1));
  return true;
}

// The "#" is optional where a statement takes a variable number: "#12" and "12" both give 12.
int32_t NumberOf(const ShortString& w) { return StrToNum(w.front() == '#' ? w.substr(1) : w); }

// Keeps the low 32 bits, so script arithmetic wraps: 2147483648 gives -2147483648.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Codes that expand to values of records (the caller's name, the areas).
bool HasExpandableCodes(const ShortString& s) { return s.Pos(uint8_t{6}) != 0 || s.Pos(uint8_t{11}) != 0; }

// One generator serves the whole process and is seeded at its first use.
std::mt19937& Random() {
  static std::mt19937 gen(std::random_device{}());
  return gen;
}

}  // namespace

// Skips the given number of words and returns what is left with its inner spacing: "ASSIGN 3 Good
// day" with 2 gives "Good day". With too few words the result is empty.
ShortString QaRestAfterWords(const ShortString& line, int words) {
  size_t i = 0, n = line.size();
  for (int w = 0; w < words; ++w) {
    while (i < n && kBlankTab.contains(line[i])) ++i;
    while (i < n && !kBlankTab.contains(line[i])) ++i;
  }
  return TrimQa(line.substr(i));
}

ShortString BarsToLineEnds(const ShortString& s) {
  ShortString r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '|') {
      r += "\r\n";
    } else {
      r.push_back(s[i]);
    }
  }
  return r;
}

QaText ParseQaText(const QuestionnaireObj& obj, const ShortString& s) {
  QaText r;
  ShortString t = TrimQa(s);
  ShortString rest = t;
  // A quoted text comes first and a variable number may follow: "Age: " 5 gives the text and
  // variable 5. A quote after a backslash does not end the text, and backslashes are left out of
  // the result. Without a closing quote nothing remains to name a variable. Without an opening
  // quote the first word is tried as the variable number.
  if (t.front() == '"') {
    size_t i = 1;
    while (i < t.size() && !(t[i] == '"' && t[i - 1] != '\\')) ++i;
    for (size_t k = 1; k < i; ++k)
      if (t[k] != '\\') r.Text.push_back(t[k]);
    rest = i < t.size() ? t.substr(i + 1) : ShortString();
  }
  ShortString w = ExtractWord(rest, 1, kBlankTab);
  int32_t n = w.empty() ? 0 : StrToNum(w);
  if (QuestionnaireObj::IsVar(n)) {
    r.Var = n;
    r.Value = obj.GetVar(n);
  }
  return r;
}

void ShowQaText(QuestionnaireObj& obj, const QaText& text, bool bars) {
  // The script's text and the variable's value go out in two calls because each has its own trust.
  obj.Show(bars ? BarsToLineEnds(text.Text) : text.Text, Trust::System);
  if (!text.Var) return;
  // Outside text is shown as it stands: its "|" is no line break either.
  const bool own = obj.VarIsOwn(text.Var);
  obj.Show(bars && own ? BarsToLineEnds(text.Value) : text.Value, obj.VarTrust(text.Var));
}

// Reduces the options to the bare script name: the switch /N, the extension and the capitals go,
// so "/N NewUser.Q-A" gives "newuser". Later words play no part here.
ShortString QuestionnaireName(const ShortString& options) {
  ShortString opts = options;
  int p = UpCaseStr(opts).Pos(ShortString("/N"));
  if (p > 0) opts.Delete(p, 2);
  ShortString name = ExtractWord(opts, 1, kBlankTab, true);
  return LoCaseStr(TrimQa(StripExtension(name)));
}

void CommitAnswers(QuestionnaireObj& obj) {
  QuestionnaireData* d = obj.Data();
  // Without an answer file the lines stay pending, so a DEFINEOUTPUT before the next commit can
  // still give them a place.
  if (!d || d->AnswerFile.empty() || d->AnswerCount == 0) return;
  std::string all;
  for (int i = 1; i <= d->AnswerCount; ++i) all += d->AnswerLines.Get(i).str();
  // The lines leave the store before the file is opened. A write error is logged, and the lines
  // are not tried again.
  d->AnswerLines.Clear();
  d->AnswerCount = 0;

  FsOpenOptions opt;
  opt.access = kFsWrite;
  opt.create = FsCreate::OpenAlways;
  opt.append = true;
  int fd = -1;
  int err = FsOpen(d->AnswerFile.view(), opt, fd);
  if (err == 0) {
    // One write under the lock: a line of another node's run never lands
    // between two of ours.
    FsLockRange(fd, 0, 1, true);
    size_t put = 0;
    err = FsWrite(fd, all.data(), all.size(), put);
    FsUnlockRange(fd, 0, 1);
    FsClose(fd);
  }
  if (err != 0) obj.Log('!', ShortString("Unable to write answer file: ") + d->AnswerFile);
}

// ---------------------------------------------------------------------------
// The run

namespace {

// One run of one script. It keeps references to the object, its data and the handler, so these
// must outlive it; the state of the run is in d_.
class Runner {
 public:
  Runner(QuestionnaireObj& obj, const QaStatementHandler& handler) : obj_(obj), d_(*obj.Data()), handler_(handler) {}

  void Run(const ShortString& options, const ShortString& startLabel, const ShortString& answerFile);

 private:
  using Statement = void (Runner::*)(const QaStatement&);
  struct Entry {
    const char* Word;
    // Counts the statement word too: 3 for ASSIGN means the word, a variable and a value.
    // ExecuteLine ignores a shorter line, so a method can rely on that many words being there.
    int MinWords;
    Statement Fn;
  };
  static const Entry kStatements[];

  // Level is 1 for the main script and rises with each included file; it is the index into Files
  // as well.
  QaScriptFile& File() { return d_.Files[d_.Level]; }
  ShortString Var(int32_t n) const { return obj_.GetVar(n); }
  bool Own(int32_t n) const { return obj_.VarIsOwn(n); }
  void Set(int32_t n, const ShortString& v, bool own) { obj_.SetVar(n, v, own); }
  static bool IsVar(int32_t n) { return QuestionnaireObj::IsVar(n); }

  void ExecuteLine(const ShortString& raw);
  void SkippedLine(const ShortString& word);
  void EndWhileSkip();
  bool Evaluate(const ShortString& condition);

  bool FindLabel(const ShortString& label, int64_t& lineStart, int64_t& after);
  int64_t FindLoopEnd(int64_t startPos);
  bool Goto(const ShortString& label);
  void JumpTo(uint8_t level, int64_t pos);
  void CloseTopFile();
  void EndOfInclude();
  void DropFramesOf(uint8_t level);

  // Statements.
  void If(const QaStatement& s);
  void Else(const QaStatement& s);
  void EndIf(const QaStatement& s);
  void While(const QaStatement& s);
  void EndWhile(const QaStatement& s);
  void Break(const QaStatement& s);
  void GotoStmt(const QaStatement& s);
  void Gosub(const QaStatement& s);
  void Return(const QaStatement& s);
  void QuitStmt(const QaStatement& s);
  void IncludeQa(const QaStatement& s);
  void Assign(const QaStatement& s);
  void Ascii(const QaStatement& s);
  void Concat(const QaStatement& s);
  void Calc(const QaStatement& s);
  void Inc(const QaStatement& s);
  void Dec(const QaStatement& s);
  void Length(const QaStatement& s);
  void Ord(const QaStatement& s);
  void RandomStmt(const QaStatement& s);
  void UpperCase(const QaStatement& s);
  void LowerCase(const QaStatement& s);
  void Substring(const QaStatement& s);
  void SubstringVar(const QaStatement& s);
  void ExtractWordStmt(const QaStatement& s);
  void Delimit(const QaStatement& s);
  void Capitalise(const QaStatement& s);
  void Display(const QaStatement& s);
  void RawDisplay(const QaStatement& s);
  void Beep(const QaStatement& s);
  void ListAnswer(const QaStatement& s);
  void OutputAnswer(const QaStatement& s);
  void Commit(const QaStatement& s);
  void DefineOutput(const QaStatement& s);
  void SetResult(const QaStatement& s);
  void FileExistStmt(const QaStatement& s);
  void GetBbsOs(const QaStatement& s);
  void GetVolumeLabelStmt(const QaStatement& s);
  void GetParameter(const QaStatement& s);
  void GetRecordInfo(const QaStatement& s);
  void YieldStmt(const QaStatement& s);

  QuestionnaireObj& obj_;
  QuestionnaireData& d_;
  const QaStatementHandler& handler_;
};

// ExecuteLine compares whole words in capitals, so INC and INCLUDEQA do not clash. A new built-in
// statement needs a line here besides its method.
const Runner::Entry Runner::kStatements[] = {
    {"IF", 1, &Runner::If},
    {"ELSE", 1, &Runner::Else},
    {"ENDIF", 1, &Runner::EndIf},
    {"WHILE", 5, &Runner::While},
    {"ENDWHILE", 1, &Runner::EndWhile},
    {"BREAK", 1, &Runner::Break},
    {"GOTO", 2, &Runner::GotoStmt},
    {"GOSUB", 2, &Runner::Gosub},
    {"RETURN", 1, &Runner::Return},
    {"QUIT", 1, &Runner::QuitStmt},
    {"INCLUDEQA", 2, &Runner::IncludeQa},
    {"ASSIGN", 3, &Runner::Assign},
    {"ASCII", 3, &Runner::Ascii},
    {"CONCAT", 4, &Runner::Concat},
    {"CALC", 5, &Runner::Calc},
    {"INC", 2, &Runner::Inc},
    {"DEC", 2, &Runner::Dec},
    {"LENGTH", 3, &Runner::Length},
    {"ORD", 3, &Runner::Ord},
    {"RANDOM", 3, &Runner::RandomStmt},
    {"UPPERCASE", 2, &Runner::UpperCase},
    {"LOWERCASE", 2, &Runner::LowerCase},
    {"SUBSTRING", 5, &Runner::Substring},
    {"SUBSTRINGVAR", 5, &Runner::SubstringVar},
    {"EXTRACTWORD", 4, &Runner::ExtractWordStmt},
    {"DELIMIT", 3, &Runner::Delimit},
    {"CAPITALISE", 1, &Runner::Capitalise},
    {"DISPLAY", 1, &Runner::Display},
    {"RAWDISPLAY", 1, &Runner::RawDisplay},
    {"BEEP", 1, &Runner::Beep},
    {"LISTANSWER", 2, &Runner::ListAnswer},
    {"OUTPUTANSWER", 1, &Runner::OutputAnswer},
    {"COMMIT", 1, &Runner::Commit},
    {"DEFINEOUTPUT", 2, &Runner::DefineOutput},
    {"SETRESULT", 2, &Runner::SetResult},
    {"FILEEXIST", 2, &Runner::FileExistStmt},
    {"GETBBSOS", 2, &Runner::GetBbsOs},
    {"GETVOLUMELABEL", 3, &Runner::GetVolumeLabelStmt},
    {"GETPARAMETER", 3, &Runner::GetParameter},
    {"GETRECORDINFO", 3, &Runner::GetRecordInfo},
    {"YIELD", 1, &Runner::YieldStmt},
};

void Runner::Run(const ShortString& options, const ShortString& startLabel, const ShortString& answerFile) {
  ShortString up = UpCaseStr(options);
  const bool hasN = up.Pos(ShortString("/N")) > 0;
  // /N silences the start, completion and missing-file lines; with /O alone a missing file is
  // still logged.
  const bool quiet = hasN || up.Pos(ShortString("/O")) > 0;
  ShortString opts = options;
  if (int p = up.Pos(ShortString("/N")); p > 0) opts.Delete(p, 2);

  // State left by an earlier run of the same object is cleared. The variables and Result are not
  // touched, so values put in before the call reach the script.
  for (auto& f : d_.Files) f.Close();
  d_.Skipping = d_.OverflowSkip = d_.WhileSkipping = d_.SkipFromBreak = false;
  d_.NestedIfs = d_.IfDepth = d_.GosubDepth = d_.WhileDepth = 0;
  d_.AnswerLines.Clear();
  d_.AnswerCount = 0;
  d_.Error = kQaRan;
  d_.Quit = false;
  d_.Capitalise = false;
  d_.Level = 1;
  d_.AnswerFile = answerFile;

  d_.Name = QuestionnaireName(options);
  ShortString path;
  // The name comes from the options, so JoinOutsideName builds the path and can refuse it. A
  // refused name is reported like a missing file.
  if (!JoinOutsideName(d_.ScriptDirectory, d_.Name + ".q-a", path) || !d_.Files[1].Open(path)) {
    d_.Error = kQaNotFound;
    if (!hasN) obj_.Log('!', ShortString("Unable to find questionnaire file: ") + d_.Name + ".q-a");
    return;
  }
  if (!quiet) obj_.Log('>', ShortString("Questionnaire ") + d_.Name + " initiated:");
  ShortString first;
  // The script name is taken off, so GETPARAMETER 1 gives the first word after it.
  TakeFirstWord(opts, kBlankTab, true, first);
  d_.Parameters = opts;
  // If the label is missing, FindLabel logs it and restores the position, so the script runs from
  // its first line.
  if (!startLabel.empty()) Goto(startLabel);

  bool aborted = false;
  while (!d_.Quit) {
    ShortString line;
    if (!File().ReadLine(line)) {
      // The end of an included file leads back to the including one; the end of the main script or
      // a read error ends the run.
      if (File().Error() || d_.Level <= 1) break;
      EndOfInclude();
      continue;
    }
    ExecuteLine(line);
    if (d_.Yield) d_.Yield(d_.YieldCounter);
    // A dropped carrier or an ended call stops any script, a loop too.
    if (d_.Aborted && d_.Aborted()) {
      aborted = true;
      break;
    }
  }

  while (d_.Level > 1) CloseTopFile();
  d_.Files[1].Close();
  // A script the end of the call broke off was not answered: its pending
  // answers are dropped and it is not logged as completed.  What an explicit
  // COMMIT wrote before stays.
  if (aborted) return;
  CommitAnswers(obj_);
  if (!quiet) obj_.Log('>', "Questionnaire completed");
}

void Runner::ExecuteLine(const ShortString& raw) {
  ShortString line = TrimQa(raw);
  if (line.empty()) return;
  ShortString word = UpCaseStr(ExtractWord(line, 1, kBlankTab));
  // The IF skip is tested before the WHILE skip, and both before labels and statements. In a
  // skipped IF branch just IF, ELSE and ENDIF count; during a loop skip just ENDWHILE does.
  if (d_.Skipping) {
    SkippedLine(word);
    return;
  }
  if (d_.WhileSkipping) {
    if (word == "ENDWHILE") EndWhileSkip();
    return;
  }
  if (line[0] == ':' || line[0] == ';') return;

  QaStatement st;
  st.Line = line;
  st.Word = word;
  st.WordCount = WordCount(line, kBlankTab);
  // Params[0] is the second word of the line, and at most ten are kept. For "CALC 1 2 + 3"
  // Numbers[0] is 1, Numbers[1] is 2, Params[2] is "+" and Numbers[3] is 3.
  for (int k = 0; k < 10 && k + 2 <= st.WordCount; ++k) {
    st.Params[k] = ExtractWord(line, k + 2, kBlankTab);
    st.Numbers[k] = NumberOf(st.Params[k]);
  }
  // The handler sees a statement before the table does, so it can replace a built-in one; true
  // means the statement is dealt with.
  if (handler_ && handler_(st, obj_)) return;
  for (const Entry& e : kStatements) {
    if (word == e.Word) {
      if (st.WordCount >= e.MinWords) (this->*e.Fn)(st);
      return;
    }
  }
}

// NestedIfs counts the IFs met inside the skipped branch, so their ELSE and ENDIF are not taken
// for those of the skipped block. With one inner block it goes 0, 1, 0, and the next ENDIF closes
// the outer one.
void Runner::SkippedLine(const ShortString& word) {
  if (word == "IF") {
    if (d_.NestedIfs < 0xFFFF) ++d_.NestedIfs;
  } else if (word == "ENDIF") {
    if (d_.NestedIfs > 0) {
      --d_.NestedIfs;
    } else if (d_.OverflowSkip) {
      // A block beyond the depth limit has no entry on IfStack, so its ENDIF must not lower
      // IfDepth. The skip state comes back from the block around it.
      d_.OverflowSkip = false;
      d_.Skipping = d_.IfDepth > 0 && d_.IfStack[d_.IfDepth];
    } else if (d_.IfDepth <= 1) {
      d_.IfDepth = 0;
      d_.Skipping = false;
    } else {
      --d_.IfDepth;
      d_.Skipping = d_.IfStack[d_.IfDepth];
    }
  } else if (word == "ELSE") {
    if (d_.NestedIfs == 0 && !d_.OverflowSkip && d_.IfDepth > 0) {
      // For an IF that was false the entry goes from true to false, and the lines after the ELSE
      // run.
      d_.IfStack[d_.IfDepth] = !d_.IfStack[d_.IfDepth];
      d_.Skipping = d_.IfStack[d_.IfDepth];
    }
  }
}

void Runner::EndWhileSkip() {
  d_.WhileSkipping = false;
  // A BREAK leaves the loop it stands in; a WHILE whose condition was false
  // never opened one, so the loop around it goes on.
  if (d_.SkipFromBreak && d_.WhileDepth > 0) {
    // A BREAK may stand inside an IF whose ENDIF was skipped with the rest of the body. Taking
    // IfDepth from the loop's frame closes such blocks.
    --d_.WhileDepth;
    d_.IfDepth = d_.Whiles[d_.WhileDepth].IfDepth;
  }
  d_.SkipFromBreak = false;
}

bool Runner::Evaluate(const ShortString& condition) {
  ShortString t = TrimQa(condition);
  size_t i = 0;
  while (i < t.size() && (IsDigit(t[i]) || t[i] == '~')) ++i;
  // The left side is a run of digits and "~", and a final "~" asks for a comparison as numbers.
  // With variable 5 holding 9, "5 < 10" compares text and is false, while "5~ < 10" compares
  // numbers and is true. Digits that name a variable stand for its value, others for themselves.
  ShortString run = t.substr(0, i);
  const bool numeric = !run.empty() && run.back() == '~';
  ShortString digits;
  for (size_t k = 0; k < run.size(); ++k)
    if (run[k] != '~') digits.push_back(run[k]);
  ShortString left = digits;
  if (!digits.empty() && IsVar(StrToNum(digits))) left = Var(StrToNum(digits));

  ShortString rest = TrimQa(t.substr(i));
  ShortString op = UpCaseStr(ExtractWord(rest, 1, kBlankTab));
  ShortString rightText = QaRestAfterWords(rest, 1);
  ShortString right = rightText;
  int32_t atVar = 0;
  int32_t n = 0;
  ShortString firstWord = ExtractWord(rightText, 1, kBlankTab);
  // The right side is a variable written "#n", a quoted text with an optional variable, or the
  // rest of the line as it stands. "AT" after a variable names another one that takes the position
  // IN finds.
  if (IsVarRef(firstWord, n)) {
    right = Var(n);
    if (UpCaseStr(ExtractWord(rightText, 2, kBlankTab)) == "AT") atVar = NumberOf(ExtractWord(rightText, 3, kBlankTab));
  } else if (rightText.front() == '"') {
    right = ParseQaText(obj_, rightText).Joined();
  }
  obj_.ExpandCodes(left);
  obj_.ExpandCodes(right);
  // Both sides are raised after the codes are expanded, so case does not count in expanded text
  // either.
  left = UpCaseStr(left);
  right = UpCaseStr(right);

  auto compare = [&]() -> int {
    if (numeric) {
      int32_t a = StrToNum(left), b = StrToNum(right);
      return a < b ? -1 : a > b ? 1 : 0;
    }
    auto c = left <=> right;
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  };
  if (op == "=" || op == "==") return compare() == 0;
  if (op == "<>") return compare() != 0;
  if (op == ">") return compare() > 0;
  if (op == "<") return compare() < 0;
  if (op == ">=" || op == "=>") return compare() >= 0;
  if (op == "<=" || op == "=<") return compare() <= 0;
  if (op == "IN" || op == "NIN") {
    int pos = right.Pos(left);
    // With "b" in variable 3 and "abc" in variable 4, "3 IN #4 AT 5" puts 2 into variable 5; a
    // miss puts 0 there.
    if (op == "IN" && IsVar(atVar)) Set(atVar, NumToStr(pos), true);
    return op == "IN" ? pos > 0 : pos == 0;
  }
  // An unknown operator makes the condition false, so an IF goes to its ELSE and a WHILE skips its
  // body.
  return false;
}

// ---- Labels and jumps ----

bool Runner::FindLabel(const ShortString& labelIn, int64_t& lineStart, int64_t& after) {
  ShortString label = UpCaseStr(TrimQa(labelIn));
  // "#n" at the end of a label is replaced by that variable's value: with "b" in variable 3,
  // "ASK#3" looks for "ASKB".
  if (int p = label.Pos('#'); p > 0) {
    int32_t n = StrToNum(label.Copy(p + 1, 255));
    label = label.Copy(1, p - 1) + UpCaseStr(Var(n));
  }
  QaScriptFile& f = File();
  const int64_t saved = f.Tell();
  // The search covers the current file alone, from its start, and the first match wins. Success
  // leaves the file behind the label line; failure puts the old position back.
  if (f.Seek(0)) {
    ShortString line;
    for (;;) {
      int64_t start = f.Tell();
      if (!f.ReadLine(line)) break;
      ShortString t = TrimQa(line);
      if (t.front() != ':') continue;
      if (UpCaseStr(ExtractWord(t.substr(1), 1, kBlankTab)) == label) {
        lineStart = start;
        after = f.Tell();
        return true;
      }
    }
  }
  f.Seek(saved);
  obj_.Log('>', ShortString("Could not find label in GOTO/GOSUB statement: ") + label);
  return false;
}

// The ENDWHILE that closes a loop whose body starts at StartPos, counting
// the loops inside it; the end of the file when there is none.
int64_t Runner::FindLoopEnd(int64_t startPos) {
  QaScriptFile& f = File();
  const int64_t saved = f.Tell();
  int64_t end = -1;
  if (f.Seek(startPos)) {
    // depth counts the loops opened inside the body, so their ENDWHILE lines are passed over.
    int depth = 0;
    ShortString line;
    for (;;) {
      int64_t start = f.Tell();
      if (!f.ReadLine(line)) {
        end = f.Tell();
        break;
      }
      ShortString w = UpCaseStr(ExtractWord(TrimQa(line), 1, kBlankTab));
      if (w == "WHILE") {
        ++depth;
      } else if (w == "ENDWHILE") {
        if (depth == 0) {
          end = start;
          break;
        }
        --depth;
      }
    }
  }
  f.Seek(saved);
  return end < 0 ? INT64_MAX : end;
}

bool Runner::Goto(const ShortString& label) {
  int64_t lineStart = 0, after = 0;
  if (!FindLabel(label, lineStart, after)) return false;
  // The loops of this file and this subroutine that the label lies outside
  // of are left; the IF blocks opened since the innermost block that is not
  // left are closed.
  while (d_.WhileDepth > 0) {
    QaWhileFrame& w = d_.Whiles[d_.WhileDepth - 1];
    if (w.Level != d_.Level || w.GosubDepth != d_.GosubDepth) break;
    // The loop's end is looked for at the first GOTO that needs it and then kept in the frame; -1
    // means not looked for yet.
    if (w.EndPos < 0) w.EndPos = FindLoopEnd(w.StartPos);
    // The loop is kept when the label lies between the first body line and the ENDWHILE. For a
    // body from 200 to 500, a label at 300 keeps it and one at 100 leaves it.
    if (lineStart >= w.StartPos && lineStart < w.EndPos) break;
    --d_.WhileDepth;
  }
  // base is the IF depth at the start of the innermost loop the jump stays in, else of the
  // subroutine, else of the included file, else 0. With three blocks open and a loop begun at
  // depth 1, the jump leaves one open. Taking the smaller value keeps a jump from raising the
  // depth.
  uint16_t base = 0;
  if (d_.WhileDepth > 0 && d_.Whiles[d_.WhileDepth - 1].Level == d_.Level &&
      d_.Whiles[d_.WhileDepth - 1].GosubDepth == d_.GosubDepth) {
    base = d_.Whiles[d_.WhileDepth - 1].IfDepth;
  } else if (d_.GosubDepth > 0 && d_.Gosubs[d_.GosubDepth - 1].Level == d_.Level) {
    base = d_.Gosubs[d_.GosubDepth - 1].IfDepth;
  } else if (d_.Level > 1) {
    base = d_.Includes[d_.Level].IfDepth;
  }
  d_.IfDepth = std::min(d_.IfDepth, base);
  File().Seek(after);
  return true;
}

// Goes on at a position kept in the file of Level (closing included files
// opened since).
void Runner::JumpTo(uint8_t level, int64_t pos) {
  while (d_.Level > level && d_.Level > 1) CloseTopFile();
  File().Seek(pos);
}

// Loop and subroutine frames hold positions in the file of their level. Once that file is closed
// these mean nothing, so the frames of this level and deeper are removed.
void Runner::DropFramesOf(uint8_t level) {
  while (d_.WhileDepth > 0 && d_.Whiles[d_.WhileDepth - 1].Level >= level) --d_.WhileDepth;
  while (d_.GosubDepth > 0 && d_.Gosubs[d_.GosubDepth - 1].Level >= level) --d_.GosubDepth;
}

void Runner::CloseTopFile() {
  // The frames go while Level still names the file being closed.
  DropFramesOf(d_.Level);
  d_.Files[d_.Level].Close();
  --d_.Level;
}

// An included file ended: the including file goes on after its INCLUDEQA
// line, with the blocks as they were there.
void Runner::EndOfInclude() {
  const uint8_t closed = d_.Level;
  // INCLUDEQA is carried out only while nothing is skipped, so the including file goes on
  // unskipped below. An IF left open in the included file ends with it.
  d_.IfDepth = d_.Includes[closed].IfDepth;
  CloseTopFile();
  d_.Skipping = d_.OverflowSkip = false;
  d_.NestedIfs = 0;
  // A BREAK of a loop in the including file keeps looking for its ENDWHILE
  // there; any other skip ended with the file.
  if (d_.WhileSkipping && !(d_.SkipFromBreak && d_.BreakLevel > 0 && d_.BreakLevel < closed)) {
    d_.WhileSkipping = d_.SkipFromBreak = false;
  }
}

// ---- Blocks ----

void Runner::If(const QaStatement& s) {
  bool cond = Evaluate(QaRestAfterWords(s.Line, 1));
  if (d_.IfDepth >= kQaMaxIfDepth) {
    // A block that cannot be kept track of is not entered, neither branch.
    d_.OverflowSkip = true;
    d_.Skipping = true;
    d_.NestedIfs = 0;
    return;
  }
  ++d_.IfDepth;
  // An entry of true means that the present branch is skipped. Entries start at index 1, so an
  // IfDepth of 0 means no open block.
  d_.IfStack[d_.IfDepth] = !cond;
  d_.Skipping = !cond;
}

void Runner::Else(const QaStatement&) {
  if (d_.NestedIfs != 0 || d_.IfDepth == 0) return;
  // This runs when the branch before the ELSE was carried out, so the flip turns skipping on until
  // the ENDIF.
  d_.IfStack[d_.IfDepth] = !d_.IfStack[d_.IfDepth];
  d_.Skipping = d_.IfStack[d_.IfDepth];
}

void Runner::EndIf(const QaStatement&) {
  if (d_.IfDepth == 0) return;
  --d_.IfDepth;
  d_.Skipping = d_.IfDepth > 0 && d_.IfStack[d_.IfDepth];
}

void Runner::While(const QaStatement& s) {
  // The condition is three words, kept as text and evaluated again at ENDWHILE, so it sees the
  // variables as the body left them. In "WHILE 1~ < 5" they are "1~", "<" and "5".
  ShortString condition = s.Params[0] + " " + s.Params[1] + " " + s.Params[2];
  if (d_.WhileDepth >= kQaMaxWhileDepth || !Evaluate(condition)) {
    // A false loop, or one deeper than can be kept: its body is skipped.
    d_.WhileSkipping = true;
    d_.SkipFromBreak = false;
    return;
  }
  QaWhileFrame& w = d_.Whiles[d_.WhileDepth++];
  // The WHILE line has been read by now, so this is the position of the first line of the body.
  w.StartPos = File().Tell();
  w.EndPos = -1;
  w.Level = d_.Level;
  w.IfDepth = d_.IfDepth;
  w.GosubDepth = d_.GosubDepth;
  w.Condition = condition;
}

void Runner::EndWhile(const QaStatement&) {
  if (d_.WhileDepth == 0) return;
  QaWhileFrame& w = d_.Whiles[d_.WhileDepth - 1];
  // IF blocks the body left open are closed before the next pass, so they cannot pile up to the
  // depth limit.
  d_.IfDepth = w.IfDepth;
  d_.Skipping = false;
  if (Evaluate(w.Condition)) {
    JumpTo(w.Level, w.StartPos);
  } else {
    --d_.WhileDepth;
  }
}

void Runner::Break(const QaStatement&) {
  d_.WhileSkipping = true;
  d_.SkipFromBreak = true;
  // The loop's level tells EndOfInclude whether its ENDWHILE can still come after an included file
  // has ended. Outside a loop it is 0.
  d_.BreakLevel = d_.WhileDepth > 0 ? d_.Whiles[d_.WhileDepth - 1].Level : 0;
}

void Runner::GotoStmt(const QaStatement& s) { Goto(s.Params[0]); }

void Runner::Gosub(const QaStatement& s) {
  if (d_.GosubDepth >= kQaMaxGosubDepth) return;
  QaGosubFrame frame;
  // The return position is taken before FindLabel moves the file. The frame is pushed only once
  // the label is found, so a GOSUB to a missing label goes on with the next line.
  frame.ReturnPos = File().Tell();
  frame.Level = d_.Level;
  frame.IfDepth = d_.IfDepth;
  frame.WhileDepth = d_.WhileDepth;
  int64_t lineStart = 0, after = 0;
  if (!FindLabel(s.Params[0], lineStart, after)) return;
  d_.Gosubs[d_.GosubDepth++] = frame;
  File().Seek(after);
}

void Runner::Return(const QaStatement&) {
  if (d_.GosubDepth == 0) return;
  // The frame is copied because JumpTo may close files and drop frames. Loops opened in the
  // subroutine are left by taking the smaller depth, and loops already gone are not brought back.
  QaGosubFrame f = d_.Gosubs[--d_.GosubDepth];
  JumpTo(f.Level, f.ReturnPos);
  d_.IfDepth = f.IfDepth;
  d_.WhileDepth = std::min(d_.WhileDepth, f.WhileDepth);
  d_.Skipping = false;
  d_.NestedIfs = 0;
}

void Runner::QuitStmt(const QaStatement&) { d_.Quit = true; }

void Runner::IncludeQa(const QaStatement& s) {
  if (d_.Level >= kQaMaxFiles) return;
  ShortString name = LoCaseStr(TrimQa(StripExtension(s.Params[0])));
  ShortString path;
  if (!JoinOutsideName(d_.ScriptDirectory, name + ".q-a", path)) {
    obj_.Log('!', ShortString("Questionnaire name refused: ") + s.Params[0]);
    return;
  }
  // The file opens one place above the running one and Level rises only on success, so a missing
  // file lets the script go on. IfDepth is kept for EndOfInclude.
  if (!d_.Files[d_.Level + 1].Open(path)) return;
  ++d_.Level;
  d_.Includes[d_.Level].IfDepth = d_.IfDepth;
}

// ---- Variables ----

void Runner::Assign(const QaStatement& s) {
  const int32_t n = s.Numbers[0];
  if (!IsVar(n)) return;
  int32_t from = 0;
  // A single reference, as in "ASSIGN 3 #4", copies the text together with its flag; one out of
  // range changes nothing. Anything else is taken as text to the end of the line.
  if (IsVarRef(s.Params[1], from)) {
    if (IsVar(from)) Set(n, Var(from), Own(from));
    return;
  }
  ShortString value = QaRestAfterWords(s.Line, 2);
  // Codes that stand for values of records bring outside text in.
  const bool own = !HasExpandableCodes(value);
  obj_.ExpandCodes(value);
  Set(n, value, own);
}

void Runner::Ascii(const QaStatement& s) {
  // The code is cut to one byte: 65 gives "A", and so does 321.
  if (IsVar(s.Numbers[0])) Set(s.Numbers[0], ShortString(1, static_cast<uint8_t>(s.Numbers[1] & 0xFF)), true);
}

void Runner::Concat(const QaStatement& s) {
  const int32_t n = s.Numbers[0], a = s.Numbers[1], b = s.Numbers[2];
  // The result is the script's own text only if both parts are, so outside text does not gain
  // trust by being joined to it.
  if (IsVar(n) && IsVar(a) && IsVar(b)) Set(n, Var(a) + Var(b), Own(a) && Own(b));
}

void Runner::Calc(const QaStatement& s) {
  const int32_t n = s.Numbers[0], a = s.Numbers[1], b = s.Numbers[3];
  if (!IsVar(n) || !IsVar(a) || !IsVar(b)) return;
  const uint8_t op = s.Params[2].front();
  if (op != '*' && op != '+' && op != '-' && op != '/') return;
  // A divisor of 0 becomes 1 in the variable itself, before the operands are read. So 7 / 0 gives
  // 7, and later statements find 1 there.
  if (op == '/' && StrToNum(Var(b)) == 0) Set(b, "1", true);
  // 64 bits hold the product of two 32-bit numbers, and the wrap comes last: 65536 * 65536 ends as
  // 0.
  const int64_t x = StrToNum(Var(a)), y = StrToNum(Var(b));
  int64_t r = 0;
  switch (op) {
    case '*': r = x * y; break;
    case '+': r = x + y; break;
    case '-': r = x - y; break;
    default: r = x / y; break;  // y is not 0 here; INT_MIN / -1 wraps below
  }
  Set(n, NumToStr(Wrap32(r)), true);
}

void Runner::Inc(const QaStatement& s) {
  if (IsVar(s.Numbers[0])) Set(s.Numbers[0], NumToStr(Wrap32(int64_t{StrToNum(Var(s.Numbers[0]))} + 1)), true);
}

void Runner::Dec(const QaStatement& s) {
  if (IsVar(s.Numbers[0])) Set(s.Numbers[0], NumToStr(Wrap32(int64_t{StrToNum(Var(s.Numbers[0]))} - 1)), true);
}

void Runner::Length(const QaStatement& s) {
  if (IsVar(s.Numbers[0]) && IsVar(s.Numbers[1]))
    Set(s.Numbers[0], NumToStr(static_cast<int64_t>(Var(s.Numbers[1]).size())), true);
}

void Runner::Ord(const QaStatement& s) {
  if (IsVar(s.Numbers[0]) && IsVar(s.Numbers[1])) Set(s.Numbers[0], NumToStr(Var(s.Numbers[1]).front()), true);
}

void Runner::RandomStmt(const QaStatement& s) {
  const int32_t max = s.Numbers[0], n = s.Numbers[1];
  if (!IsVar(n)) return;
  int32_t r = 0;
  // "RANDOM 6 2" puts a number from 0 to 5 into variable 2. A limit below 1 gives 0.
  if (max > 0) r = std::uniform_int_distribution<int32_t>(0, max - 1)(Random());
  Set(n, NumToStr(r), true);
}

void Runner::UpperCase(const QaStatement& s) {
  if (IsVar(s.Numbers[0])) Set(s.Numbers[0], UpCaseStr(Var(s.Numbers[0])), Own(s.Numbers[0]));
}

void Runner::LowerCase(const QaStatement& s) {
  if (IsVar(s.Numbers[0])) Set(s.Numbers[0], LoCaseStr(Var(s.Numbers[0])), Own(s.Numbers[0]));
}

void Runner::Substring(const QaStatement& s) {
  const int32_t n = s.Numbers[0], src = s.Numbers[1];
  // Start and length come from the line, counted from 1: 2 and 3 take "bcd" from "abcdef". A piece
  // of outside text stays outside text.
  if (IsVar(n) && IsVar(src)) Set(n, Var(src).Copy(s.Numbers[2], s.Numbers[3]), Own(src));
}

void Runner::SubstringVar(const QaStatement& s) {
  const int32_t n = s.Numbers[0], src = s.Numbers[1], sv = s.Numbers[2], lv = s.Numbers[3];
  if (!IsVar(n) || !IsVar(src) || !IsVar(sv) || !IsVar(lv)) return;
  // Here the line names the variables that hold start and length.
  Set(n, Var(src).Copy(StrToNum(Var(sv)), StrToNum(Var(lv))), Own(src));
}

void Runner::ExtractWordStmt(const QaStatement& s) {
  const int32_t n = s.Numbers[0], src = s.Numbers[1];
  if (!IsVar(n) || !IsVar(src)) return;
  const bool quotes = UpCaseStr(s.Params[3]) == "YES";
  // Words are split at WordDelims here, not at blanks and tabs as in statement lines.
  Set(n, ExtractWord(Var(src), s.Numbers[2], WordDelims, quotes), Own(src));
}

void Runner::Delimit(const QaStatement& s) {
  const int32_t n = s.Numbers[0], width = s.Numbers[1];
  // A width outside 1 to 100 leaves the variable alone. With nothing after the width the text is
  // just cut; further words steer FitToWidth and must be in capitals, as they are compared as
  // typed.
  if (!IsVar(n) || width < 1 || width > 100) return;
  ShortString v = Var(n);
  if (s.WordCount == 3) {
    v = v.Copy(1, width);
  } else {
    v = FitToWidth(v, width, s.Params[2] != "ZERO", s.Params[3] == "FRONT" ? 1 : 0, s.Params[4] != "YES");
  }
  Set(n, v, Own(n));
}

// A word other than ON, or no word, switches it off.
void Runner::Capitalise(const QaStatement& s) { d_.Capitalise = UpCaseStr(s.Params[0]) == "ON"; }

// ---- Output and answers ----

void Runner::Display(const QaStatement& s) { ShowQaText(obj_, ParseQaText(obj_, QaRestAfterWords(s.Line, 1)), true); }

void Runner::RawDisplay(const QaStatement& s) {
  ShowQaText(obj_, ParseQaText(obj_, QaRestAfterWords(s.Line, 1)), false);
}

void Runner::Beep(const QaStatement&) { obj_.Show(ShortString(1, 7), Trust::System); }

void Runner::ListAnswer(const QaStatement& s) {
  const int32_t n = s.Numbers[0];
  if (!IsVar(n)) return;
  // The value goes out with its own trust and its bars unchanged; the line end is the script's.
  obj_.Show(Var(n), obj_.VarTrust(n));
  obj_.Show("\r\n", Trust::System);
}

void Runner::OutputAnswer(const QaStatement& s) {
  QaText t = ParseQaText(obj_, QaRestAfterWords(s.Line, 1));
  // The script's text gets its line breaks and codes; an answer the caller
  // typed goes in as it stands, so it can never make lines of its own.
  ShortString text = BarsToLineEnds(t.Text);
  obj_.ExpandCodes(text);
  ShortString value = t.Value;
  if (t.Var && obj_.VarIsOwn(t.Var)) {
    value = BarsToLineEnds(value);
    obj_.ExpandCodes(value);
  }
  obj_.AddAnswerLine(text + value);
}

void Runner::Commit(const QaStatement&) { CommitAnswers(obj_); }

void Runner::DefineOutput(const QaStatement& s) {
  ShortString path;
  // The file name is read at commit time, so lines gathered before this statement go to the new
  // file unless a COMMIT came first. A refused name keeps the old file.
  if (JoinOutsideName(d_.ScriptDirectory, s.Params[0], path)) {
    d_.AnswerFile = path;
  } else {
    obj_.Log('!', ShortString("Answer file name refused: ") + s.Params[0]);
  }
}

void Runner::SetResult(const QaStatement& s) { d_.Result = QaRestAfterWords(s.Line, 1); }

void Runner::FileExistStmt(const QaStatement& s) {
  const int32_t n = s.Numbers[0];
  if (!IsVar(n)) return;
  ShortString path;
  // A refused name counts as not found, so the script gets "NO".
  const bool found = JoinOutsideName(d_.ScriptDirectory, s.Params[1], path) && FileExist(path);
  Set(n, found ? "YES" : "NO", true);
}

void Runner::GetBbsOs(const QaStatement& s) {
  if (IsVar(s.Numbers[0])) Set(s.Numbers[0], "GUI", true);
}

void Runner::GetVolumeLabelStmt(const QaStatement& s) {
  if (!IsVar(s.Numbers[0])) return;
  ShortString label;
  GetVolumeLabel(s.Params[1].Copy(1, 1), label);
  Set(s.Numbers[0], label, false);
}

void Runner::GetParameter(const QaStatement& s) {
  // The options come from outside the script, so the value is marked as outside text.
  if (IsVar(s.Numbers[0])) Set(s.Numbers[0], ExtractWord(d_.Parameters, s.Numbers[1], kBlankTab, true), false);
}

void Runner::GetRecordInfo(const QaStatement& s) {
  const int32_t first = s.Numbers[1];
  if (!IsVar(first) || !d_.GetRecordInfo) return;
  int32_t record = s.Numbers[0];
  // "#4" takes the record number from variable 4; a plain 4 is the record number itself.
  if (s.Params[0].front() == '#') record = StrToNum(Var(s.Numbers[0]));
  ShortString before[kQaVariables + 1];
  // The hook writes into the variables directly, past SetVar, and so sets no flags. This copy
  // shows afterwards which values changed.
  for (int i = 1; i <= kQaVariables; ++i) before[i] = Var(i);
  d_.GetRecordInfo(record, d_.Variables, first, UpCaseStr(s.Params[2]) == "DOWN");
  // What the record hook filled in is outside text.
  for (int i = 1; i <= kQaVariables; ++i)
    if (!(Var(i) == before[i])) d_.VarIsOwn[i] = false;
}

void Runner::YieldStmt(const QaStatement&) {
  if (d_.Yield) d_.Yield(d_.YieldCounter);
}

}  // namespace

void RunQuestionnaireFile(QuestionnaireObj& obj, const ShortString& options, const ShortString& startLabel,
                          const QaStatementHandler& handler, const ShortString& answerFile) {
  // Runner's constructor dereferences the object's data, so an object without it must be turned
  // away first.
  if (!obj.Valid()) return;
  Runner(obj, handler).Run(options, startLabel, answerFile);
}

}  // namespace korvix
