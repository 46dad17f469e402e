#include "terminal/interpreter.h"

#include <algorithm>
#include <cstring>

#include "foundation/dates.h"
#include "foundation/datafiles.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "terminal/config_texts.h"
#include "terminal/emulator.h"
#include "terminal/input.h"
#include "terminal/usercodes.h"

namespace korvix {

uint8_t OutCodeState = kCodePlain;
uint8_t OutCodeBuffer[kOutCodeBufferSize];
uint8_t OutCodePos = 0;
uint16_t CodeWidth = 0;
uint8_t CodeAlignChar = 0;
uint8_t TextFileNesting = 0;

bool NoOutputFilter(uint8_t, ShortString&) { return false; }
OutputFilter OutputCharHook = NoOutputFilter;

const CharSet AlignChars{',', '.', '?', '`'};
const CharSet MacroLetters{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'L', 'S', 'U', 'X', 'Y', '`'};

namespace {

constexpr uint8_t kCtrlA = 1, kCtrlB = 2, kCtrlC = 3, kCtrlD = 4, kCtrlE = 5, kCtrlF = 6, kBel = 7, kBs = 8, kTab = 9, kLf = 10,
                  kCtrlK = 11, kCr = 13, kCtrlW = 23, kCtrlX = 24, kCtrlZ = 26, kBackquote = '`';

// The longest codes: more than 19 collected characters drop any sequence but
// a command line (a Ctrl-K code is complete after at most 4), more than 15 a
// macro, more than 200 a command line.
constexpr int kMaxCollected = 19;
constexpr int kMaxCodeDepth = 8;  // codes inside code texts
constexpr int kMaxMacro = 15;
constexpr int kMaxCommandLine = 200;
constexpr int kMaxTextFileNesting = 10;

// Characters that the interpreter acts on in plain text; a run of anything
// else can go to the output block in one piece.
bool IsActingChar(uint8_t c) {
  switch (c) {
    case kCtrlA: case kCtrlB: case kCtrlC: case kCtrlD: case kCtrlE: case kCtrlF:
    case kLf: case kCtrlK: case kCtrlW: case kCtrlX: case kCtrlZ: case kBackquote:
      return true;
    default:
      return false;
  }
}

ShortString Collected(int from, int to) {  // OutCodeBuffer[from..to]
  ShortString s;
  for (int i = from; i <= to && i < kOutCodeBufferSize; ++i) s.push_back(OutCodeBuffer[i]);
  return s;
}

const ExitinfoRecord* Info() { return Exitinfo; }

ShortString Num(int64_t v) { return NumToStr(v); }

// The number of whole records of a data file (0 when it cannot be opened).
int32_t RecordCount(const ShortString& path, uint16_t recSize) {
  tFileObj* f = nullptr;
  if (OpenFileObj(f, path, recSize, kModeReadDenyNone, false, false) != 0 || !f) return 0;
  int32_t n = f->FileSize();
  CloseFileObj(f);
  return n < 0 ? 0 : n;
}

// The record numbers in messages.ra and files.ra of the current areas, kept
// for codes 1 and 2 with the area number they belong to.
struct AreaRecNo {
  uint16_t Area = 0;
  uint16_t RecNo = 0;
};
AreaRecNo gMsgAreaRecNo, gFileAreaRecNo;

// The current message area's counts (codes 0, C, D and E), read once for a
// whole text: a menu line showing the count, the lowest and the highest
// number opens the base once, not three times.  Every text reads them
// anew, so a post of this node or of another one shows at the next menu;
// a text file, script or program the text runs may post, and drops them.
struct AreaCountsMemo {
  int texts = 0;  // InterpretOutput calls under way
  bool held = false;
  uint16_t area = 0;
  int32_t count = 0, lowest = 0, highest = 0;
};
AreaCountsMemo gAreaCounts;

void CurrentAreaCounts(int32_t& count, int32_t& lowest, int32_t& highest) {
  AreaCountsMemo& m = gAreaCounts;
  const uint16_t area = Exitinfo ? Exitinfo->UserInfo.MsgArea : 0;
  if (!m.held || m.area != area) {
    Hooks.MsgAreaCounts(m.count, m.lowest, m.highest);
    m.held = m.texts > 0;
    m.area = area;
  }
  count = m.count;
  lowest = m.lowest;
  highest = m.highest;
}

// The current message area's record, read again when the caller's area is
// no longer the one it holds.
void RefreshMessageArea() {
  if (!Exitinfo || !CurMessageRecord) return;
  uint16_t area = Exitinfo->UserInfo.MsgArea;
  if (area != CurMessageRecord->AreaNum.get()) GetMessageRecord(*CurMessageRecord, area, true);
  if (gMsgAreaRecNo.Area != area || gMsgAreaRecNo.RecNo == 0) gMsgAreaRecNo = {area, GetMsgAreaRecNo(area)};
}

void RefreshFileArea() {
  if (!Exitinfo || !CurFilesRecord) return;
  uint16_t area = Exitinfo->UserInfo.FileArea;
  if (area != CurFilesRecord->AreaNum.get()) GetFilesRecord(*CurFilesRecord, area, true);
  if (gFileAreaRecNo.Area != area || gFileAreaRecNo.RecNo == 0) gFileAreaRecNo = {area, GetFileAreaRecNo(area)};
}

// Collecting a Ctrl-F or Ctrl-K code: alignment characters widen the field;
// the code letter (and for Ctrl-K "[" and "]" its digits) completes it.
void CollectCode(uint8_t c, bool sys) {
  if (AlignChars.contains(c)) {
    if (CodeWidth < 65535) ++CodeWidth;
    CodeAlignChar = c;
    return;
  }
  ++OutCodePos;
  OutCodeBuffer[OutCodePos] = c;
  OutCodeState = kCodePlain;
  uint8_t letter = UpCaseChar(OutCodeBuffer[1]);
  bool isNumber = false;
  Trust valueTrust = Trust::Literal;
  ShortString text;
  if (sys) {
    if ((letter == '[' && OutCodePos < 3) || (letter == ']' && OutCodePos < 4)) {
      OutCodeState = kCodeSys;  // the digits still come
      return;
    }
    std::string_view params(reinterpret_cast<const char*>(OutCodeBuffer + 2), OutCodePos >= 2 ? OutCodePos - 1 : 0);
    OutCodePos = 0;
    switch (letter) {
      case 'X':
        // Ends the call.  Only the system's own texts get here.
        Hooks.TerminateCall();
        return;
      case '!':
        StartCodeSequence(kCodeTextFile, c);
        return;
      case '@':
        StartCodeSequence(kCodeScript, c);
        return;
      case '[': {
        uint8_t attr = static_cast<uint8_t>(HexStrToInt(ShortString(params)) & 0xFF);
        ShortString code = InOutObj->ColorCode(attr, true);
        AppendOutBlock(code.view());
        return;
      }
      default:
        GetSysCodeText(letter, params, isNumber, text, valueTrust);
        break;
    }
  } else {
    OutCodePos = 0;
    GetUserCodeText(letter, isNumber, text, &valueTrust);
  }
  int width = CodeWidth > 255 ? 255 : CodeWidth;
  text = FormatField(text, width, isNumber, CodeAlignChar);
  // A prompt may hold codes of its own (another prompt by number, say); a
  // prompt that names itself must not recurse without end.
  static int depth = 0;
  if (depth >= kMaxCodeDepth) valueTrust = Trust::Literal;
  ++depth;
  struct Leave {
    ~Leave() { --depth; }
  } leave;
  InterpretOutput(text.view(), valueTrust);
}

// Backquote macro (state 3).  Answers false when the character must be read
// again as plain text.
bool ProcessBackquoteMacro(uint8_t c) {
  if (c == kBs) {
    // The collected characters are discarded and collecting starts afresh.
    OutCodePos = 0;
    OutCodeBuffer[0] = kBs;
    return true;
  }
  ++OutCodePos;
  OutCodeBuffer[OutCodePos] = c;
  if (OutCodePos > kMaxMacro) {
    OutCodeState = kCodePlain;
    OutCodePos = 0;
    return true;
  }
  uint8_t letter = OutCodeBuffer[1];
  if (!MacroLetters.contains(letter)) {
    AppendOutBlock("`");
    OutCodeState = kCodePlain;
    OutCodePos = 0;
    return false;
  }
  if (c != ':' && !(c == kBackquote && OutCodePos >= 1)) return true;
  if (letter == kBackquote && OutCodePos == 1) {
    // Two backquotes in a row: one backquote, and the second one opens a new
    // macro (what the string side's visible length counts as well).
    OutCodeState = kCodePlain;
    OutCodePos = 0;
    AppendOutBlock("`");
    return false;
  }
  // Complete: P is the text between the letter and the final character.
  ShortString p = Collected(2, OutCodePos - 1);
  OutCodeState = kCodePlain;
  OutCodePos = 0;
  // D and G take two numbers apart by a comma.
  auto param = [&p](int which) {
    const int comma = p.Pos(static_cast<uint8_t>(','));
    if (which == 1) return comma ? p.Copy(1, comma - 1) : p;
    return comma ? p.Copy(comma + 1, 255) : ShortString();
  };
  uint8_t cur = LocalTextAttr();
  auto num = [](const ShortString& t) { return StrToNum(t); };
  ShortString out;
  switch (letter) {
    case 'A':
      out = InOutObj->ColorCode(static_cast<uint8_t>(num(p)), true);
      break;
    case 'B':
      // Colours are bytes: a number past 255 wraps as the byte does.
      out = InOutObj->ColorCode(static_cast<uint8_t>(static_cast<uint32_t>(num(p)) * 16u + (cur & 15u)), true);
      break;
    case 'C':
      out = InOutObj->ColorCode(static_cast<uint8_t>(cur ^ 0x80), true);
      break;
    case 'D':
      out = InOutObj->RepeatPatternCode(ShortString(1, static_cast<uint8_t>(num(param(1)))),
                                        static_cast<uint8_t>(std::clamp(num(param(2)), 0, 255)));
      break;
    case 'E':
      out = InOutObj->ClrEolCode();
      break;
    case 'F':
      out = InOutObj->ColorCode(static_cast<uint8_t>((cur & 0xF0u) + static_cast<uint32_t>(num(p))), true);
      break;
    case 'G': {
      ShortString row = InOutObj->GotoRowCode(static_cast<uint8_t>(std::clamp(num(param(2)), 1, 255)));
      AppendOutBlock(row.view());
      out = InOutObj->GotoColumnCode(
          static_cast<uint8_t>(std::clamp(num(param(1)), 1, static_cast<int>(EmulatorWidth))));
      break;
    }
    case 'S':
      out = InOutObj->ClsCode();
      break;
    case 'U':
      out = InOutObj->CursorUpCode();
      break;
    case 'X': {
      int col = num(p);
      if (!p.empty() && (p[0] == '+' || p[0] == '-')) col = std::abs(InOutObj->WhereX() + col);
      out = InOutObj->GotoColumnCode(static_cast<uint8_t>(std::clamp(col, 1, static_cast<int>(EmulatorWidth))));
      break;
    }
    case 'Y': {
      int row = num(p);
      if (!p.empty() && (p[0] == '+' || p[0] == '-')) row = std::abs(InOutObj->WhereY() + row);
      out = InOutObj->GotoRowCode(static_cast<uint8_t>(std::clamp(row, 1, 255)));
      break;
    }
    default:  // H and L are accepted and write nothing
      break;
  }
  if (!out.empty()) AppendOutBlock(out.view());
  return true;
}

// States 5, 6 and 8: the command line, display-file name or script name is
// collected up to "|" or CR, then run.
void CollectName(uint8_t c) {
  bool end = c == '|' || c == kCr;
  if (!end) {
    ++OutCodePos;
    OutCodeBuffer[OutCodePos] = c;
    end = OutCodePos > kMaxCommandLine;
  }
  if (!end) return;
  uint8_t state = OutCodeState;
  ShortString name = Collected(1, OutCodePos);
  OutCodeState = kCodePlain;
  OutCodePos = 0;
  switch (state) {
    case kCodeTextFile:
      ++TextFileNesting;
      if (TextFileNesting <= kMaxTextFileNesting) {
        Hooks.DisplayFile(name, CharSet{'S', 's'});
      } else {
        WriteSysLog('!', "Maximum of nested textfiles exceeded, please fix this error in your textfiles!");
      }
      InOutObj->SetLineCount(1);
      --TextFileNesting;
      break;
    case kCodeScript: {
      ShortString result;
      Hooks.RunQuestionnaire(name + " /O", false, result);
      break;
    }
    case kCodeProgram: {
      uint16_t errorLevel = 0;
      Hooks.RunExternalProgram(name, false, false, errorLevel, false);
      break;
    }
    default:
      break;
  }
}

// Outside text: nothing acts.  Answers false when output stopped at a line
// feed.  Of the control bytes only CR, LF, TAB, BS and BEL reach the caller
// (escape sequences are sorted out before, see LiteralSequenceByte).
bool LiteralChar(uint8_t c) {
  if (c == kLf) {
    AppendOutBlock("\n");
    InOutObj->CountLine();
    if (InOutObj->Stopped()) return false;
    SessionState.CharsSinceCheck = 100;
    return true;
  }
  if (c < 32 && c != kCr && c != kTab && c != kBs && c != kBel) return true;
  if (c == kBackquote && !ControlCodesOn) return true;
  char ch = static_cast<char>(c);
  AppendOutBlock(std::string_view(&ch, 1));
  return true;
}

// ---- Escape sequences in outside text ----
// Outside text may draw on the caller's screen but never make the caller's
// terminal answer or change its settings: of its escape sequences only
// ESC [ digits and ";" followed by m, H, f, A, B, C, D, J, K, s or u (colours,
// cursor moves, erases) are sent, and only once whole.  Every other sequence
// (reports such as ESC [ 6 n and ESC [ c, private modes, key redefinitions,
// window reports, character sets, resets, OSC, DCS, APC, PM and SOS strings)
// is dropped with all its bytes.  A sequence may continue in the next
// outside text; it is never sent unfinished.
enum class LitSeq : uint8_t {
  kNone,
  kEsc,     // after ESC
  kCsi,     // after ESC [: parameters until the final byte
  kSkip,    // ESC and intermediate bytes: dropped up to the final byte
  kString,  // OSC, DCS, APC, PM, SOS: dropped up to ST (ESC \) or BEL
  kStringEsc,
};

constexpr uint8_t kEscape = 27;
constexpr size_t kMaxLiteralSeq = 32;

struct LiteralSeqState {
  LitSeq State = LitSeq::kNone;
  bool Drawing = true;  // still one of the sequences that only draw
  bool Quoted = false;  // inside a quoted text of a key redefinition
  uint8_t Length = 0;
  char Bytes[kMaxLiteralSeq];
};
LiteralSeqState gLitSeq;

void ResetLiteralSequence() { gLitSeq = LiteralSeqState{}; }

void StartLiteralSequence() {
  ResetLiteralSequence();
  gLitSeq.State = LitSeq::kEsc;
  gLitSeq.Bytes[gLitSeq.Length++] = static_cast<char>(kEscape);
}

void KeepSequenceByte(uint8_t c) {
  if (gLitSeq.Length < kMaxLiteralSeq)
    gLitSeq.Bytes[gLitSeq.Length++] = static_cast<char>(c);
  else
    gLitSeq.Drawing = false;  // far too long to be one of ours
}

bool IsDrawingFinal(uint8_t c) {
  switch (c) {
    case 'm': case 'H': case 'f': case 'A': case 'B': case 'C': case 'D': case 'J': case 'K': case 's': case 'u':
      return true;
    default:
      return false;
  }
}

// Takes c when it starts or continues an escape sequence of outside text
// (sending the sequence once it is whole and only draws); false when c is
// plain text.
bool LiteralSequenceByte(uint8_t c) {
  switch (gLitSeq.State) {
    case LitSeq::kNone:
      if (c != kEscape) return false;
      StartLiteralSequence();
      return true;
    case LitSeq::kEsc:
      if (c == '[') {
        KeepSequenceByte(c);
        gLitSeq.State = LitSeq::kCsi;
      } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
        gLitSeq.State = LitSeq::kString;
      } else if (c >= 0x20 && c <= 0x2F) {
        gLitSeq.State = LitSeq::kSkip;
      } else if (c >= 0x30 && c <= 0x7E) {
        ResetLiteralSequence();  // ESC c, ESC 7 and the like
      } else {
        // A control byte (or another ESC) ends it: the ESC is dropped.
        ResetLiteralSequence();
        return LiteralSequenceByte(c);
      }
      return true;
    case LitSeq::kCsi:
      if (c == '"' || gLitSeq.Quoted) {
        // ESC [ 0 ; 68 ; "dir" ; 13 p: the quoted text belongs to the sequence.
        if (c == '"') gLitSeq.Quoted = !gLitSeq.Quoted;
        gLitSeq.Drawing = false;
      } else if ((c >= '0' && c <= '9') || c == ';') {
        KeepSequenceByte(c);
      } else if (c >= 0x20 && c <= 0x3F) {
        gLitSeq.Drawing = false;  // private markers and intermediate bytes
      } else if (c >= 0x40 && c <= 0x7E) {
        if (gLitSeq.Drawing && IsDrawingFinal(c) && gLitSeq.Length < kMaxLiteralSeq) {
          gLitSeq.Bytes[gLitSeq.Length++] = static_cast<char>(c);
          AppendOutBlock(std::string_view(gLitSeq.Bytes, gLitSeq.Length));
        }
        ResetLiteralSequence();
      } else {
        ResetLiteralSequence();
        return LiteralSequenceByte(c);
      }
      return true;
    case LitSeq::kSkip:
      if (c >= 0x20 && c <= 0x2F) return true;
      if (c >= 0x30 && c <= 0x7E) {
        ResetLiteralSequence();
        return true;
      }
      ResetLiteralSequence();
      return LiteralSequenceByte(c);
    case LitSeq::kString:
      if (c == kBel) ResetLiteralSequence();
      else if (c == kEscape) gLitSeq.State = LitSeq::kStringEsc;
      return true;
    case LitSeq::kStringEsc:
      if (c == '\\') ResetLiteralSequence();
      else if (c != kEscape) gLitSeq.State = LitSeq::kString;
      return true;
  }
  return false;
}

// A plain character of a system text (state 0).  Answers false when output
// stopped at a line feed.
bool PlainChar(uint8_t c) {
  if (EmulatorBusy()) {
    // Parameter bytes of ANSI and AVATAR sequences are never codes.
    char ch = static_cast<char>(c);
    AppendOutBlock(std::string_view(&ch, 1));
    return true;
  }
  bool cc = ControlCodesOn;
  switch (c) {
    case kCtrlA:
      if (cc) {
        FlushOutBlock();
        InputObj->WaitForEnter();
      }
      return true;
    case kCtrlB:
      if (cc) StopKeys = CharSet();
      return true;
    case kCtrlC:
      if (cc) StopKeys = CharSet{'S', 's'};
      return true;
    case kCtrlD:
      if (cc) MorePromptOn = true;
      return true;
    case kCtrlE:
      if (cc) MorePromptOn = false;
      return true;
    case kCtrlF:
      if (cc) StartCodeSequence(kCodeUser, c);
      return true;
    case kLf:
      return LiteralChar(c);
    case kCtrlK:
      if (cc) StartCodeSequence(kCodeSys, c);
      return true;
    case kCtrlW:
      if (cc) {
        FlushOutBlock();
        Delay(1000);
      }
      return true;
    case kCtrlX:
      if (cc && CtrlXCodesOn) {
        FlushOutBlock();
        StartCodeSequence(kCodeProgram, c);
      }
      return true;
    case kCtrlZ:
      return true;
    case kBackquote:
      if (cc) {
        if (ColorCodesOn) {
          StartCodeSequence(kCodeMacro, c);
        } else {
          AppendOutBlock("`");
        }
      }
      return true;
    default: {
      char ch = static_cast<char>(c);
      AppendOutBlock(std::string_view(&ch, 1));
      return true;
    }
  }
}

// Sends the output filter's replacement of c when a filter is set and takes
// c (never inside an emulator sequence); true when it did.
bool SentThroughFilter(uint8_t c) {
  if (OutputCharHook == NoOutputFilter || EmulatorBusy()) return false;
  ShortString rep;
  if (!OutputCharHook(c, rep)) return false;
  // Sent with what follows, at the block's next flush point.
  AppendOutBlock(rep.view());
  return true;
}

}  // namespace

void ResetOutputParser() {
  ResetLiteralSequence();
  OutCodeState = kCodePlain;
  std::memset(OutCodeBuffer, 0, sizeof OutCodeBuffer);
  OutCodePos = 0;
  CodeWidth = 0;
}

void StartCodeSequence(uint8_t state, uint8_t ch) {
  OutCodeState = state;
  std::memset(OutCodeBuffer, 0, sizeof OutCodeBuffer);
  OutCodePos = 0;
  CodeWidth = 0;
  OutCodeBuffer[0] = ch;
}

void InterpretOutput(std::string_view s, Trust trust) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  size_t n = s.size();
  if (trust == Trust::Literal) {
    // Outside text never enters or completes a code; a sequence that a
    // system text left open waits for the next system text.
    for (size_t i = 0; i < n; ++i) {
      uint8_t c = p[i];
      if (LiteralSequenceByte(c)) continue;
      if (SentThroughFilter(c)) continue;
      if (c != kLf && c >= 32 && c != kBackquote && OutputCharHook == NoOutputFilter) {
        // A run of ordinary characters goes out in one piece.
        size_t j = i + 1;
        while (j < n && p[j] != kLf && p[j] >= 32 && p[j] != kBackquote) ++j;
        AppendOutBlock(s.substr(i, j - i));
        i = j - 1;
        continue;
      }
      if (!LiteralChar(c)) return;
    }
    return;
  }
  // What outside text left of an escape sequence never joins the system's.
  ResetLiteralSequence();
  ++gAreaCounts.texts;
  struct TextDone {
    ~TextDone() {
      if (--gAreaCounts.texts == 0) gAreaCounts.held = false;
    }
  } textDone;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    for (;;) {
      if (OutCodePos > kMaxCollected && OutCodeState != kCodeProgram) {
        OutCodeState = kCodePlain;
        OutCodePos = 0;
      }
      if (OutCodeState == kCodePlain) {
        if (SentThroughFilter(c)) break;
        if (OutputCharHook == NoOutputFilter && !IsActingChar(c)) {
          // A run of characters the interpreter passes on goes out in one
          // piece; whether the emulator is inside a sequence matters only
          // for acting characters, which end the run.
          size_t j = i + 1;
          while (j < n && !IsActingChar(p[j])) ++j;
          AppendOutBlock(s.substr(i, j - i));
          i = j - 1;
          break;
        }
        if (!PlainChar(c)) return;
        break;
      }
      bool again = false;
      switch (OutCodeState) {
        case kCodeSys:
          CollectCode(c, true);
          break;
        case kCodeUser:
          CollectCode(c, false);
          break;
        case kCodeMacro:
          again = !ProcessBackquoteMacro(c);
          break;
        case kCodeProgram:
        case kCodeTextFile:
        case kCodeScript:
          FlushOutBlock();
          gAreaCounts.held = false;
          CollectName(c);
          break;
        default:
          OutCodeState = kCodePlain;
          again = true;
          break;
      }
      if (!again) break;
    }
  }
}

void GetSysCodeText(uint8_t code, std::string_view params, bool& isNumber, ShortString& s, Trust& valueTrust) {
  code = UpCaseChar(code);
  s.clear();
  valueTrust = Trust::Literal;
  isNumber = false;
  switch (code) {
    case '$': case '&': case '\'': case '0': case '1': case '2': case 'A': case 'D': case 'E': case 'F':
    case 'H': case 'K': case 'L': case 'M': case 'N': case 'O': case 'Q': case 'R': case 'T': case 'U':
    case 'W':
      isNumber = true;
      break;
    default:
      break;
  }
  if (code == '1' || code == 'Y') RefreshMessageArea();
  if (code == '2' || code == 'Z') RefreshFileArea();
  const ExitinfoRecord* info = Info();
  switch (code) {
    case '$':
      s = Num(RecordCount(LastcallFileName, sizeof(LastcallRecord)));
      break;
    case '%':
      if (info) s = info->SysInfo.LastHandle.get();
      break;
    case '&':
      s = Num(Hooks.TaggedCount());
      break;
    case '\'':
      s = Num(Hooks.TaggedKBytes());
      break;
    case '(':
      if (Language) s = Language->LanguageName.get();
      break;
    case '/':
    case '\\':
      s = InOutObj->ClrEolCode();
      valueTrust = Trust::System;
      break;
    case '0':
    case 'C':
    case 'D':
    case 'E': {
      int32_t count = 0, lowest = 0, highest = 0;
      CurrentAreaCounts(count, lowest, highest);
      s = Num(code == 'D' ? lowest : code == 'E' ? highest : count);
      break;
    }
    case '1':
      s = Num(gMsgAreaRecNo.RecNo);
      break;
    case '2':
      s = Num(gFileAreaRecNo.RecNo);
      break;
    case 'A':
      if (info) s = Num(info->SysInfo.TotalCalls.get());
      break;
    case 'B':
      if (info) s = info->SysInfo.LastCaller.get();
      break;
    case 'F':
      if (info) s = Num(info->PageCount.get());
      break;
    case 'G':
      GetLangDayName(true, s);
      valueTrust = Trust::System;
      break;
    case 'H':
      if (RaConfig) s = Num(RecordCount(ShortString(RaConfig->MsgBasePath.get()) + "users.bbs", 1016));
      else s = "0";
      break;
    case 'I':
      GetTimeStr(false, false, s);
      break;
    case 'J': {
      ShortString today;
      GetDateStr(today);
      FormatUserDate(today, 0, 3, s);
      valueTrust = Trust::System;
      break;
    }
    case 'K':
      s = Num(SessionMinutes);
      break;
    case 'L':
    case 'N':
    case 'P':
      s = "0";
      break;
    case 'M':
      if (info) s = Num(info->UserInfo.Elapsed.get());
      break;
    case 'O':
    case 'Q':
      // A caller whose day has no time limit sees the language's word for it.
      if (LimitsInfo && info &&
          static_cast<int32_t>(LimitsInfo->DailyMinutes.get()) - info->UserInfo.Elapsed.get() == 32767) {
        s = Prompt(684);
        valueTrust = Trust::System;
      } else if (code == 'O' && info) {
        s = Num(info->MinutesLeft.get());
      } else if (code == 'Q' && LimitsInfo) {
        s = Num(LimitsInfo->DailyMinutes.get());
      }
      break;
    case 'R':
      if (info) s = Num(FixBaudRate(info->Speed.get()));
      break;
    case 'S':
      GetLangDayName(false, s);
      valueTrust = Trust::System;
      break;
    case 'T':
      if (UserKbLimit == 32767) {
        s = Prompt(684);
        valueTrust = Trust::System;
      } else {
        s = Num(UserKbLimit);
      }
      break;
    case 'U':
      s = Num(info ? MinutesUntil(info->NextEvent.StartTime.get()) : 10000);
      break;
    case 'V':
      if (info) s = info->NextEvent.StartTime.get();
      break;
    case 'W':
      s = Num(NodeNumber);
      break;
    case 'Y':
      if (CurMessageRecord) s = CurMessageRecord->AreaName.get();
      break;
    case 'Z':
      if (CurFilesRecord) s = CurFilesRecord->AreaName.get();
      break;
    case '[': {
      uint8_t attr = static_cast<uint8_t>(HexStrToInt(ShortString(params.substr(0, 2))) & 0xFF);
      s = InOutObj->ColorCode(attr, false);
      valueTrust = Trust::System;
      break;
    }
    case ']':
      s = Prompt(static_cast<uint16_t>(StrToNum(ShortString(params.substr(0, 3)))));
      valueTrust = Trust::System;
      break;
    default:  // X, ! and @ act in the interpreter only; other letters are empty
      break;
  }
}

namespace {

// RaCodeStr's work; with Spans, where each value went in the result (its
// 1-based position and length; the end of the text may cut the last).
void ExpandCodeStr(ShortString& s, std::vector<std::pair<int, int>>* spans) {
  int i = 1;  // 1-based position in s
  while (i <= static_cast<int>(s.size())) {
    uint8_t c = s[i - 1];
    if (c != kCtrlF && c != kCtrlK) {
      ++i;
      continue;
    }
    int j = i + 1;
    int count = 0;
    uint8_t firstAlign = 0;
    while (j <= static_cast<int>(s.size()) && j <= 60 && AlignChars.contains(s[j - 1])) {
      if (count == 0) firstAlign = s[j - 1];
      ++count;
      ++j;
    }
    if (j > static_cast<int>(s.size())) break;  // no letter: left as it is
    uint8_t letter = UpCaseChar(s[j - 1]);
    int end = j;  // last position replaced
    bool isNumber = false;
    ShortString value;
    if (c == kCtrlF) {
      GetUserCodeText(letter, isNumber, value);
    } else {
      std::string_view params;
      ShortString digits;
      if (letter == '[' || letter == ']') {
        int need = letter == '[' ? 2 : 3;
        digits = s.Copy(j + 1, need);
        end = j + static_cast<int>(digits.size());
        params = digits.view();
      }
      Trust t;
      GetSysCodeText(letter, params, isNumber, value, t);
    }
    value = FormatField(value, count, isNumber, firstAlign);
    ShortString rebuilt = s.Copy(1, i - 1);
    rebuilt += value;
    rebuilt += s.Copy(end + 1, 255);
    s = rebuilt;
    if (spans && !value.empty() && i <= static_cast<int>(s.size()))
      spans->push_back({i, std::min(static_cast<int>(value.size()), static_cast<int>(s.size()) - i + 1)});
    i += static_cast<int>(value.size());
  }
}

}  // namespace

void RaCodeStr(ShortString& s) { ExpandCodeStr(s, nullptr); }

std::vector<CodeStrPart> RaCodeStrParts(const ShortString& text) {
  ShortString s = text;
  std::vector<std::pair<int, int>> spans;
  ExpandCodeStr(s, &spans);
  std::vector<CodeStrPart> parts;
  int at = 1;
  for (const auto& [start, length] : spans) {
    if (start > at) parts.push_back({s.Copy(at, start - at), false});
    parts.push_back({s.Copy(start, length), true});
    at = start + length;
  }
  if (at <= static_cast<int>(s.size())) parts.push_back({s.Copy(at, 255), false});
  return parts;
}

}  // namespace korvix
