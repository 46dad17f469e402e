/*
 * Merges the caller's bytes and the sysop's keystrokes into SessionState.KeyBuffer and hands them
 * out oldest first, each with its source. TakeCallerBytes and TakeConsoleKeys fill the buffer
 * through PutKey, while TryReadKey takes from it and is what ReadKey, WaitForEnter, ClearKeys and
 * ReadAnsiCursorKey are built on. Waiting loops follow one pattern: try for a key, check the
 * session, then give up the processor in WaitForInput for a short round. Local cursor keys are
 * rewritten as terminal sequences, so code that reads keys sees one form whichever side typed
 * them. The yes/no and Enter questions at the end use the same reading path and also restart the
 * line count of the More prompt.
 */
#include "terminal/input.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "comms/comobject.h"
#include "foundation/config.h"
#include "foundation/dates.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/language.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "platform/clock.h"
#include "terminal/console.h"
#include "terminal/config_texts.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "terminal/stdout_device.h"

namespace korvix {

bool Processinglowlevel = false;

namespace {

InputObject gInputObject;

constexpr uint8_t kCr = 13, kLf = 10, kEsc = 27;
// The caller's bytes are taken while at most this many keys wait.
constexpr int kCallerIntake = 245;
// Like kCallerIntake, this stays below kMaxWaitingKeys (249), so neither the caller's bytes nor a
// stuffed string pushes out an older key. Plain keys typed at the console are put in without such
// a limit.
constexpr int kMaxStuffed = 240;
// ReadLocalKey polls this many times for a key that was announced.
constexpr int kLocalKeyPolls = 300;

// The last byte taken from the caller was a CR: an LF (or NUL) right after
// it belongs to the same Enter.
bool gCallerLastWasCr = false;

// A speed of 0 makes this false even when a com object exists; the line is then not read at all.
bool RemoteSession() { return ComPortObj && Exitinfo && Exitinfo->Speed.get() != 0; }

KeyEntry* Keys() { return SessionState.KeyBuffer; }
int Count() { return SessionState.KeyCount; }

// One round of taking the caller's bytes into the buffer.
bool TakeCallerBytes() {
  if (!RemoteSession()) return false;
  ComObject& com = *ComPortObj;
  if (!com.Carrier() || !com.CharAvailable() || Count() >= kCallerIntake) return false;
  int32_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
  com.GetBufferStatus(inFree, outFree, inUsed, outUsed);
  // Never asks for more than the room left: with 240 keys waiting and 30 bytes on the line, 5 are
  // read and the rest stay with the com object.
  int32_t n = std::min<int32_t>(kCallerIntake - Count(), inUsed);
  if (n <= 0) return false;
  uint8_t buf[kKeyBufferSize];
  int32_t got = 0;
  com.ReadBlock(buf, n, got);
  for (int32_t i = 0; i < got; ++i) {
    uint8_t c = buf[i];
    // The flag outlives the call, so CR and LF may arrive in separate blocks. The bytes 13 10 10
    // give the keys 13 and 10: the first LF is swallowed and clears the flag, the second is a key
    // of its own.
    bool joined = gCallerLastWasCr && (c == kLf || c == 0);
    gCallerLastWasCr = c == kCr;
    if (joined) continue;
    InputObj->PutKey(c, kKeySourceCaller, 0);
  }
  // True also when every byte was swallowed as part of an Enter, so it reports progress on the
  // line, not that a key was added.
  return got > 0;
}

// Takes the keys typed at the console into the buffer.
void TakeConsoleKeys() {
  TColorConsole& con = LocalConsole();
  while (con.KeyPressed()) {
    uint8_t k = con.ReadKey();
    if (k != 0) {
      InputObj->PutKey(k, kKeySourceLocal, 0);
    } else {
      // A 0 from the console announces an extended key; its scan letter must be read right away,
      // or it would pass for a typed character.
      StuffExtendedKey(con.ReadKey());
    }
  }
}

uint8_t UpKey(uint8_t c) { return UpCaseChar(c); }

// Waits for the next key of a sequence, at most ticks 55-ms ticks.
bool NextKeyWithin(uint32_t ticks, uint8_t& key) {
  Timer t;
  StartTimer(t, ticks);
  for (;;) {
    if (InputObj->TryReadKey(key)) return true;
    if (!Hooks.CheckSession() || SessionEnded || IsTimerExpired(t)) return false;
    if (LocalScreenChanged) InputObj->UpdateScreen();
    WaitForInput(10);
  }
}

}  // namespace

InputObject* InputObj = &gInputObject;

void WaitForInput(uint32_t maxMs) {
  if (maxMs > kKeyWaitMs) maxMs = kKeyWaitMs;
  if (PumpEventsInstalled()) {
    Hooks.PumpEvents(maxMs);
  } else if (ComPortObj) {
    ComPortObj->WaitForActivity(static_cast<int>(maxMs));
  } else {
    LocalConsole().Backend().WaitForInput(maxMs);
  }
}

void InputObject::Init() {
  std::memset(static_cast<void*>(SessionState.KeyBuffer), 0, sizeof SessionState.KeyBuffer);
  SessionState.KeyCount = 0;
  // Forgets the last CR too, so an LF that comes first in a new session counts as a key.
  gCallerLastWasCr = false;
}

void InputObject::PutKey(uint8_t key, uint8_t source, uint8_t stuffed) {
  KeyEntry* b = Keys();
  int n = Count();
  // With 249 keys waiting n becomes 248: entries 0 to 247 move to 1 to 248, which overwrites the
  // oldest, and the count ends at 249 again. The entry behind the last key is then zeroed, so the
  // buffer needs room for 250.
  if (n >= kMaxWaitingKeys) n = kMaxWaitingKeys - 1;  // the oldest goes
  std::memmove(static_cast<void*>(b + 1), b, static_cast<size_t>(n) * sizeof(KeyEntry));
  b[0] = KeyEntry{key, source, stuffed};
  ++n;
  SessionState.KeyCount = static_cast<uint16_t>(n);
  b[n].Ch = 0;
}

// Drops the oldest key, the one read next. Nothing has to move, since that key sits at the end; on
// an empty buffer it does nothing.
void InputObject::RemoveKey() {
  if (SessionState.KeyCount == 0) return;
  --SessionState.KeyCount;
  Keys()[SessionState.KeyCount] = KeyEntry{};
}

// The search starts at entry 0, the newest key. When nothing matches, key is left untouched; an
// empty set therefore makes this a plain poll of the sources, which is how LocalKeyPressed uses
// it.
bool InputObject::KeyInSet(const CharSet& keys, uint8_t& key) {
  while (TakeCallerBytes()) {
  }
  TakeConsoleKeys();
  for (int i = 0; i < Count(); ++i) {
    const KeyEntry& e = Keys()[i];
    if (e.Stuffed == 0 && keys.contains(e.Ch)) {
      key = e.Ch;
      return true;
    }
  }
  return false;
}

bool InputObject::LocalKeyPressed() {
  if (CheckAbortKeys) {
    uint8_t k;
    KeyInSet(CharSet(), k);
  }
  // Only the oldest entry counts: a sysop key queued behind the caller's bytes must wait its turn,
  // or the keys would be read out of order.
  if (Count() > 0 && Keys()[Count() - 1].Source == kKeySourceLocal) return true;
  return LocalConsole().KeyPressed() || Hooks.MonitorKeyAvailable();
}

// Call it when a key is known to be there. The buffer goes first, then the monitor, then the
// console; the last two give raw keys, so 0 may be the first half of an extended key as well as a
// failed wait. The wait is bounded at 300 rounds of up to 10 ms, about 3 seconds.
uint8_t InputObject::ReadLocalKey() {
  if (Count() > 0 && Keys()[Count() - 1].Source == kKeySourceLocal) {
    uint8_t k = Keys()[Count() - 1].Ch;
    RemoveKey();
    WasSysopKey = true;
    return k;
  }
  TColorConsole& con = LocalConsole();
  for (int i = 0; i < kLocalKeyPolls; ++i) {
    if (Hooks.MonitorKeyAvailable()) return Hooks.MonitorReadKey();
    if (con.KeyPressed()) return con.ReadKey();
    if (!Hooks.CheckSession()) return 0;
    WaitForInput(10);
  }
  return 0;
}

bool InputObject::TryReadKey(uint8_t& key) {
  auto takeCallerKey = [&]() {
    if (Count() == 0 || Keys()[Count() - 1].Source != kKeySourceCaller) return false;
    key = Keys()[Count() - 1].Ch;
    RemoveKey();
    WasSysopKey = false;
    return true;
  };
  // Keys already waiting are returned without a flush, so output goes on collecting while the
  // caller has typed ahead; the other ways out send it first.
  if (takeCallerKey()) return true;
  if (LocalKeyPressed()) {
    Hooks.ResetInactivityTimer();
    WasSysopKey = true;
    key = ReadLocalKey();
    if (key != 0) {
      FlushOutBlock();
      return true;
    }
    // An extended key: its sequence is delivered by the next reads.
    StuffExtendedKey(ReadLocalKey());
  } else if (Count() < kCallerIntake) {
    TakeCallerBytes();
  }
  FlushOutBlock();
  // The caller's bytes just taken in are keys now: the first is read at
  // once, not after another wait for input.
  return takeCallerKey();
}

bool InputObject::KeyPressed() {
  if (!Hooks.CheckSession()) Hooks.TerminateCall();
  if (Count() > 0 && Keys()[Count() - 1].Source == kKeySourceCaller) return true;
  if (LocalKeyPressed()) return true;
  return RemoteSession() && ComPortObj->CharAvailable();
}

uint8_t InputObject::ReadKey() {
  if (!Hooks.CheckSession()) Hooks.TerminateApplication();
  // KeyPressed only decides here whether there is time to repaint. The loop relies on TryReadKey
  // instead, because a byte waiting on the line may be just the LF of the previous Enter.
  if (!KeyPressed() && LocalScreenChanged) UpdateScreen();
  uint8_t key = 0;
  for (;;) {
    if (TryReadKey(key)) break;
    key = 0;
    if (!Hooks.CheckSession() || SessionEnded) break;
    WaitForInput(kKeyWaitMs);
  }
  // A key read counts as a pause, so the lines towards the next More prompt are counted afresh.
  SessionState.MoreLineCount = 1;
  if (SessionEnded) Hooks.TerminateCall();
  Hooks.ResetInactivityTimer();
  return key;
}

void InputObject::WaitForEnter() {
  FlushOutBlock();
  UpdateScreen();
  for (;;) {
    uint8_t k = 0;
    if (TryReadKey(k)) {
      // Other keys are thrown away without a wait in between, so anything typed ahead is used up
      // as far as the first CR.
      if (k == kCr) break;
      continue;
    }
    if (!Hooks.CheckSession() || SessionEnded) break;
    WaitForInput(kKeyWaitMs);
  }
  SessionState.MoreLineCount = 1;
  Hooks.ResetInactivityTimer();
}

// Unlike Init, this keeps gCallerLastWasCr: if the CR of an Enter is thrown away here, its late LF
// is still swallowed.
void InputObject::ClearKeys() {
  std::memset(static_cast<void*>(SessionState.KeyBuffer), 0, sizeof SessionState.KeyBuffer);
  SessionState.KeyCount = 0;
  // Drain what waits at the console and on the line, but never for ever: a
  // caller (or a line) that keeps sending must not hold the node here.
  int32_t waiting = 0;
  if (RemoteSession()) {
    int32_t inFree = 0, outFree = 0, outUsed = 0;
    ComPortObj->GetBufferStatus(inFree, outFree, waiting, outUsed);
  }
  int32_t limit = waiting + LocalConsole().KeyCount() + kKeyBufferSize;
  for (int32_t i = 0; i < limit && !SessionEnded && KeyPressed(); ++i) {
    uint8_t k;
    if (!TryReadKey(k)) break;
  }
}

void InputObject::StuffString(const ShortString& s, uint8_t source) {
  // All or nothing, so that half a command is never run: with 238 keys waiting, 2 characters still
  // fit and 3 are dropped.
  if (Count() + static_cast<int>(s.size()) > kMaxStuffed) return;
  for (size_t i = 0; i < s.size(); ++i) {
    uint8_t c = s[i];
    if (c == ';') c = kCr;
    else if (c == '_') c = ' ';
    PutKey(c, source, 1);
  }
}

void InputObject::UpdateScreen() {
  RefreshScreen(true);
  LocalScreenChanged = false;
  LocalConsole().MoveCursorTo(InOutObj->WhereX(), InOutObj->WhereY());
}

bool InputObject::YesNo(bool defaultYes) {
  if (AnsiOn || AvatarOn) {
    ShortString result;
    // The questionnaire draws the question for ANSI and AVATAR callers. An error, or a result
    // other than YES or NO, falls through to the plain text question below.
    uint16_t err = Hooks.RunQuestionnaire(defaultYes ? "YESNO YES /N" : "YESNO NO /N", false, result);
    if (err == 0) {
      result = UpCaseStr(result);
      if (result == "YES") return true;
      if (result == "NO") return false;
    }
  }
  uint8_t yes = LangObj ? UpKey(LangObj->GetHotkey(1)) : 'Y';
  uint8_t no = LangObj ? UpKey(LangObj->GetHotkey(2)) : 'N';
  const ConfigRecord& cfg = Cfg();
  ShortString q(" ");
  q.push_back(cfg.LeftBracket);
  // The capital letter marks the default: with hotkeys Y and N and a default of yes, Y is shown
  // large and n small.
  q.push_back(defaultYes ? yes : LoCaseChar(yes));
  q += Prompt(472);
  q.push_back(defaultYes ? LoCaseChar(no) : no);
  q.push_back(cfg.RightBracket);
  q += "? ";
  StdOut.Write(Trust::System, q.view());
  bool answer = false;
  for (;;) {
    uint8_t k = UpKey(ReadKey());
    // A session that ends counts as no, even when the default is yes.
    if (SessionEnded) {
      answer = false;
      break;
    }
    if (k == kCr) {
      answer = defaultYes;
      break;
    }
    if (k == yes) {
      answer = true;
      break;
    }
    if (k == no) {
      answer = false;
      break;
    }
  }
  StdOut.WriteLn(Trust::System, Prompt(answer ? 1 : 2).view());
  return answer;
}

bool InputObject::AskYesNo(uint16_t promptNo) {
  ShortString p = Prompt(promptNo);
  uint8_t last = p.back();
  if (!p.empty()) p.pop_back();
  ShortString text("`A14:");
  text += p;
  StdOut.Write(Trust::System, text.view());
  // Only a capital Y selects yes; a small y or another character makes no the default.
  return YesNo(last == 'Y');
}

void InputObject::PressEnter(bool forcePrompt, bool newLineAfter) {
  StdOut.WriteLn();
  const ConfigRecord& cfg = Cfg();
  if (cfg.PressEnterSeconds == 0 || forcePrompt) {
    ShortString s = ColorMacros(cfg.PromptFg, cfg.PromptBg);
    s += Prompt(258);
    s.push_back(1);  // Ctrl-A: the interpreter sends the output and waits for Enter
    InOutObj->Write(s, Trust::System);
  } else {
    // A configured time replaces the question: a setting of 5 pauses 5000 ms and reads no key.
    Delay(static_cast<uint32_t>(cfg.PressEnterSeconds) * 1000);
  }
  if (newLineAfter) InOutObj->NewLine();
  SessionState.MoreLineCount = 1;
  SessionState.OutputAborted = false;
}

// False means that the key has no sequence here. While another key is being stuffed the answer is
// true, but the new key is dropped.
bool StuffExtendedKey(uint8_t scanLetter) {
  if (Processinglowlevel) return true;
  const char* seq = nullptr;
  switch (scanLetter) {
    case 'G': seq = "\x1b[H"; break;  // Home
    case 'H': seq = "\x1b[A"; break;  // Up
    case 'K': seq = "\x1b[D"; break;  // Left
    case 'M': seq = "\x1b[C"; break;  // Right
    case 'O': seq = "\x1b[K"; break;  // End
    case 'P': seq = "\x1b[B"; break;  // Down
    case 'R': seq = "\x16\x09"; break;  // Insert: ^V ^I
    case 'S': seq = "\x7f"; break;      // Delete
    default: return false;
  }
  Processinglowlevel = true;
  // The characters go in marked as stuffed, so KeyInSet passes over them and a sysop's arrow key
  // cannot stop output. StuffString's limit holds here too: a nearly full buffer drops the whole
  // sequence.
  InputObj->StuffString(seq, kKeySourceLocal);
  Processinglowlevel = false;
  return true;
}

void SendGarbage() {
  std::mt19937 rng(static_cast<uint32_t>(GetClock().MonotonicMs() ^ 0x5a5a5a5au));
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 5; ++i) {
    // A first draw of 1 skips the round, so now and then fewer than five bytes go out.
    if (byte(rng) == 1) continue;
    char c = static_cast<char>(byte(rng));
    // Raw line noise: past the interpreter, to the caller and the local copy.
    AppendOutBlock(std::string_view(&c, 1));
  }
  FlushOutBlock();
}

uint8_t ReadAnsiCursorKey() {
  uint8_t k = 0;
  // The pause tells a lone Esc from a cursor key: a terminal sends the rest of a sequence at once,
  // so silence for about a quarter of a second means that Esc itself was pressed.
  if (!NextKeyWithin(SecondsToTicks(1) / 4, k)) return kEsc;
  if (k != '[' && k != 'O') return k;
  // CSI or SS3: parameter bytes up to the final byte (0x40..0x7E).
  ShortString params;
  uint8_t final = 0;
  for (;;) {
    if (!NextKeyWithin(SecondsToTicks(1), k)) return 0;
    if (k >= 0x40 && k <= 0x7E) {
      final = k;
      break;
    }
    // At most 16 parameter bytes are kept; the 17th ends the attempt with 0, so an endless
    // sequence cannot hold the loop.
    if (params.size() < 16) params.push_back(k);
    else return 0;
  }
  // Parameters are ignored for letter finals: ESC [ 1 ; 5 A answers A like ESC [ A. Small letters
  // count as capitals.
  switch (UpKey(final)) {
    case 'A': case 'B': case 'C': case 'D': case 'H': case 'K':
      return UpKey(final);
    case 'F':
      return 'K';  // End
    case '~': {
      // With a ~ at the end the number names the key: ESC [ 1 ~ collects "1" and answers H, ESC [
      // 4 ~ answers K, and ESC [ 3 ~ answers 0.
      int n = StrToNum(params);
      if (n == 1 || n == 7) return 'H';
      if (n == 4 || n == 8) return 'K';
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace korvix
