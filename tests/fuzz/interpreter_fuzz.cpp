// Arbitrary text through the output path (InOutObj->Write, the control-code
// interpreter, the output block, the local emulator) to a caller's line.
// Every input is written three times, each on a fresh node:
//   1. as the system's own text (pieces of up to 255 characters; each piece
//      is also expanded by RaCodeStr), for a plain, ANSI or AVATAR caller
//      by the input's length;
//   2. as outside text (Trust::Literal) for an AVATAR caller;
//   3. cut at every NUL into pieces that are the system's and outside text
//      by turns, for an ANSI caller.
// Codes that act reach stand-ins that do nothing: display files, scripts,
// programs, the end of the call (which ends the pass).  A wait for Enter
// ends when the call's time runs out on the target's clock.
//
// Besides a crash, a hang or a read out of bounds, a finding is:
//   - outside text that acts: a display file, script, program or end of the
//     call started, a wait or a pause, a switch changed (stop keys, page
//     pause, the code switches), the interpreter's state for the system's
//     texts touched, or anything but plain characters, CR, LF, TAB, BS, BEL
//     and whole drawing sequences (ESC [ digits and ";" and one of
//     m H f A B C D J K s u) sent to the caller;
//   - RaCodeStr starting anything, or RaCodeStrParts giving parts that do
//     not make RaCodeStr's text;
//   - the emulator's cursor outside the screen.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "comms/comobject.h"
#include "foundation/config.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/ral_format.h"
#include "foundation/recfields.h"
#include "foundation/session_state.h"
#include "terminal/console.h"
#include "terminal/emulator.h"
#include "terminal/input.h"
#include "terminal/interpreter.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "tests/fuzz/fuzz_files.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_line.h"

namespace {

using namespace korvix;

constexpr uint64_t kCallMs = 3000;  // the time a pass may take on the clock

struct Node {
  test::FakeClock clock;
  test::FakeLine line;
  ExitinfoRecord info;
  ConfigRecord config;
  LimitsRecord limits;
  MessageRecord msgArea;
  FilesRecord fileArea;
  LanguageRecord language;
};
Node* gNode = nullptr;
bool gOutside = false;   // an outside text is being written
uint64_t gDeadline = 0;  // the call's end on the clock

[[noreturn]] void ActedOnOutsideText() { abort(); }

void WriteLanguageFile(const std::string& dir) {
  RalContents contents;
  for (int n = 1; n <= kRalMaxPrompts; ++n) {
    RalPrompt p;
    p.Text = "P" + std::to_string(n);
    contents.Prompts.push_back(p);
  }
  // Prompts with codes of their own, one naming itself.
  contents.Prompts[0].Text = "`A12:\x0b,,W \x06" "A \x0b]068";
  contents.Prompts[67].Text = "more \x0b]068";
  contents.Prompts[683].Text = "unlimited";
  std::string ral, error;
  if (!WriteRalFile(contents, ral, error)) abort();
  korvix::fuzz::WriteFile(dir + "/fuzz.ral", ral);
  LangObj = new LanguageObject();
  if (!LangObj->Init() || !OpenLanguageFile(ShortString(dir + "/fuzz.ral"))) abort();
}

// The call goes on until a code ends it or its time is up; a pass stops
// there (the next session check would end the call).
bool CallGoesOn() { return !SessionEnded && GetClock().MonotonicMs() < gDeadline; }

void InstallHooks() {
  ResetHooks();
  Hooks.CheckSession = CallGoesOn;
  Hooks.TerminateCall = [] {
    if (gOutside) ActedOnOutsideText();
    SessionEnded = true;
  };
  Hooks.DisplayFile = [](const ShortString&, const CharSet&) -> uint8_t {
    if (gOutside) ActedOnOutsideText();
    return 1;
  };
  Hooks.RunQuestionnaire = [](const ShortString&, bool, ShortString&) -> uint16_t {
    if (gOutside) ActedOnOutsideText();
    return 1;
  };
  Hooks.RunExternalProgram = [](const ShortString&, bool, bool, uint16_t& errorLevel, bool) {
    if (gOutside) ActedOnOutsideText();
    errorLevel = 0;
  };
}

enum class Term { Plain, Ansi, Avatar };

void FreshNode(Term term) {
  Node& n = *gNode;
  ResetSessionGlobals();
  InstallHooks();
  n.info.Speed = 38400;
  n.info.UserInfo.ScreenLength = 0;  // no page pause: it would wait for a key
  AnsiOn = term != Term::Plain;
  AvatarOn = term == Term::Avatar;
  InitScreen();
  LocalConsole().SetTextAttr(7);
  ResetEmulator();
  ResetOutputParser();
  TextFileNesting = 0;
  OutputCharHook = NoOutputFilter;
  n.line.Reset();
  ComPortObj = &n.line;
  ClearOutBlock();
  InputObj->Init();
  InOutObj->Init();
  gOutside = false;
  gDeadline = GetClock().MonotonicMs() + kCallMs;
}

void CheckCursor() {
  if (EmuCol < 1 || EmuCol > kEmuCols || EmuRow < 1 || EmuRow > LocalScreenRows) abort();
}

// What outside text may send: plain characters, CR, LF, TAB, BS, BEL and
// whole drawing sequences.
bool OnlyDraws(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    if (c == 27) {
      size_t j = i + 1;
      if (j >= s.size() || s[j] != '[') return false;
      ++j;
      while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
      if (j >= s.size() || !std::strchr("mHfABCDJKsu", s[j])) return false;
      i = j;
      continue;
    }
    if (c < 32 && c != 13 && c != 10 && c != 9 && c != 8 && c != 7) return false;
  }
  return true;
}

// What outside text must leave as it was.
struct Untouched {
  uint8_t state, pos, align, nesting;
  uint16_t width;
  uint8_t buffer[kOutCodeBufferSize];
  CharSet stopKeys;
  bool more, control, colors, ctrlX, binary, ended;
  uint64_t ms;

  static Untouched Now() {
    Untouched u;
    u.state = OutCodeState;
    u.pos = OutCodePos;
    u.align = CodeAlignChar;
    u.nesting = TextFileNesting;
    u.width = CodeWidth;
    std::memcpy(u.buffer, OutCodeBuffer, sizeof u.buffer);
    u.stopKeys = StopKeys;
    u.more = MorePromptOn;
    u.control = ControlCodesOn;
    u.colors = ColorCodesOn;
    u.ctrlX = CtrlXCodesOn;
    u.binary = BinaryDisplay;
    u.ended = SessionEnded;
    u.ms = GetClock().MonotonicMs();
    return u;
  }
  bool Same(const Untouched& o) const {
    return state == o.state && pos == o.pos && align == o.align && nesting == o.nesting && width == o.width &&
           std::memcmp(buffer, o.buffer, sizeof buffer) == 0 && stopKeys == o.stopKeys && more == o.more &&
           control == o.control && colors == o.colors && ctrlX == o.ctrlX && binary == o.binary &&
           ended == o.ended && ms == o.ms;
  }
};

void WriteSystem(std::string_view piece) {
  ShortString text(piece);
  ShortString expanded = text;
  gOutside = true;  // RaCodeStr only reads: nothing may start
  const uint64_t before = GetClock().MonotonicMs();
  RaCodeStr(expanded);
  // Its parts, values kept apart, make the same text (unless a file's
  // retries moved the clock and with it a time the codes show).
  ShortString joined;
  for (const CodeStrPart& part : RaCodeStrParts(text)) joined += part.Text;
  if (GetClock().MonotonicMs() == before && joined != expanded) abort();
  gOutside = false;
  InOutObj->Write(text, Trust::System);
  CheckCursor();
}

void WriteOutside(std::string_view piece) {
  FlushOutBlock();
  size_t mark = gNode->line.sent.size();
  Untouched before = Untouched::Now();
  gOutside = true;
  InOutObj->Write(ShortString(piece), Trust::Literal);
  FlushOutBlock();
  gOutside = false;
  if (!before.Same(Untouched::Now())) abort();
  if (!OnlyDraws(std::string_view(gNode->line.sent).substr(mark))) abort();
  CheckCursor();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gNode = new Node();
  SetClock(&gNode->clock);
  LocalConsole().SetBackend(std::make_unique<MemoryConsoleBackend>());
  Node& n = *gNode;
  ZeroRecord(n.info);
  ZeroRecord(n.config);
  ZeroRecord(n.limits);
  ZeroRecord(n.msgArea);
  ZeroRecord(n.fileArea);
  ZeroRecord(n.language);
  Exitinfo = &n.info;
  RaConfig = &n.config;
  LimitsInfo = &n.limits;
  CurMessageRecord = &n.msgArea;
  CurFilesRecord = &n.fileArea;
  Language = &n.language;
  const std::string dir = korvix::fuzz::MakeScratchDir("korvix-interpreter-fuzz");
  WriteLanguageFile(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  FreshNode(size % 3 == 0 ? Term::Plain : size % 3 == 1 ? Term::Ansi : Term::Avatar);
  for (size_t at = 0; at < in.size() && CallGoesOn(); at += 255) WriteSystem(in.substr(at, 255));

  FreshNode(Term::Avatar);
  for (size_t at = 0; at < in.size(); at += 255) WriteOutside(in.substr(at, 255));

  FreshNode(Term::Ansi);
  bool outside = false;
  for (size_t at = 0; at <= in.size() && CallGoesOn(); outside = !outside) {
    size_t end = in.find('\0', at);
    if (end == std::string_view::npos) end = in.size();
    std::string_view piece = in.substr(at, std::min<size_t>(end - at, 255));
    if (outside) WriteOutside(piece);
    else WriteSystem(piece);
    at = end + 1;
  }
  return 0;
}
