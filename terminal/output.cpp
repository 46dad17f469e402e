/*
 * Moves text to the caller in blocks while keeping session limits, page pauses and stop keys in
 * step with it. AppendOutBlock gathers bytes in one shared block and FlushOutBlock passes them on,
 * so whatever bypasses the block has to flush it first. Write hands text to the interpreter, then
 * runs the session check and the key tests once enough characters have been counted. CountLine
 * leads to MorePrompt, which writes through the same object and therefore resets the line count
 * and saves the mode flags around its own output. The code builders take the cursor from the
 * emulator, so relative moves depend on earlier output having passed through it.
 */
#include "terminal/output.h"

#include <algorithm>
#include <cstring>

#include "comms/comobject.h"
#include "foundation/colorcodes.h"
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
#include "terminal/emulator.h"
#include "terminal/input.h"
#include "terminal/interpreter.h"
#include "terminal/stdout_device.h"

namespace korvix {

uint8_t TermCodesArray[kOutBlockSize];
// Bytes 0 to OutBlockLength - 1 of TermCodesArray are waiting, oldest first; the length stays
// within 0 to kOutBlockSize.
uint16_t OutBlockLength = 0;

LastLine Last50LinesRec[kLastLinesMax];
uint8_t LastLinesCount = 1;

namespace {

InOutObject gInOutObject;

constexpr uint8_t kEsc = 27, kFf = 12, kBs = 8, kCr = 13, kCtrlV = 22;

// The session check runs from inside output; what it writes itself must not
// start it again.
bool gInSessionCheck = false;

void RunSessionCheck() {
  if (gInSessionCheck) return;
  gInSessionCheck = true;
  // A destructor clears the flag, so it also falls when a hook leaves by an exception such as
  // ProgramHalt. Left set, it would turn every later call into a silent return.
  struct Leave {
    ~Leave() { gInSessionCheck = false; }
  } leave;
  if (!Hooks.CheckSession()) Hooks.TerminateCall();
}

// A com object with Speed 0 does not count as a remote session here, although FlushOutBlock goes
// by the com object alone.
bool RemoteSession() { return ComPortObj && Exitinfo && Exitinfo->Speed.get() != 0; }

// Without Exitinfo the length is 0, which CountLine takes as no page limit.
uint16_t ScreenLength() { return Exitinfo ? Exitinfo->UserInfo.ScreenLength.get() : 0; }
bool PagePausing() { return Exitinfo && ReadBit(Exitinfo->UserInfo.Attribute, kUserAttrPagePause); }

ShortString Str(int64_t v) { return NumToStr(v); }

ShortString AttrMacro(uint8_t attr) {
  ShortString s("`A");
  s += Str(attr);
  s += ":";
  return s;
}

}  // namespace

InOutObject* InOutObj = &gInOutObject;

uint8_t LocalTextAttr() { return LocalConsole().GetTextAttr(); }
void SetLocalTextAttr(uint8_t attr) { LocalConsole().SetTextAttr(attr); }

// ---- The output block ----

void ClearOutBlock() { OutBlockLength = 0; }

// Without a com object the whole block counts as taken and is emptied. If only 600 of 1000 bytes
// are taken, the other 400 move to the front and the next flush starts with them; if none are, the
// block stays as it is.
void FlushOutBlock() {
  if (OutBlockLength == 0) return;
  int32_t taken = OutBlockLength;
  if (ComPortObj) {
    taken = 0;
    ComPortObj->SendBlockWait(TermCodesArray, OutBlockLength, taken, nullptr);
  }
  if (taken >= OutBlockLength) {
    OutBlockLength = 0;
  } else if (taken > 0) {
    std::memmove(TermCodesArray, TermCodesArray + taken, static_cast<size_t>(OutBlockLength - taken));
    OutBlockLength = static_cast<uint16_t>(OutBlockLength - taken);
  }
}

void AppendOutBlock(std::string_view s) {
  // The emulator gets the text before either early return, so WhereX and WhereY stay right for
  // text that is never queued.
  EmulateString(s);
  if (LocalOnly) return;
  if (!ComPortObj) {
    OutBlockLength = 0;  // a local session: nothing goes out
    return;
  }
  size_t pos = 0;
  while (pos < s.size()) {
    // With 1000 bytes waiting and 3000 to add, 1048 fill the block and it is sent; if all of it is
    // taken, the remaining 1952 follow and are sent too, being over 1024.
    size_t room = kOutBlockSize - OutBlockLength;
    if (room == 0) {
      FlushOutBlock();
      room = kOutBlockSize - OutBlockLength;
      if (room == 0) return;  // the com object takes nothing more: the rest is lost
    }
    size_t n = std::min(room, s.size() - pos);
    std::memcpy(TermCodesArray + OutBlockLength, s.data() + pos, n);
    OutBlockLength = static_cast<uint16_t>(OutBlockLength + n);
    pos += n;
    if (OutBlockLength > kOutBlockSendAt) {
      FlushOutBlock();
      // Something left over means the com object took only part, so it gets a moment to drain
      // before more is added.
      if (OutBlockLength > 0) GetClock().SleepMs(10);
    }
  }
}

void LastLine::Add(const ShortString& text, Trust trust) {
  // The inner min keeps the unsigned subtraction from wrapping. A line of 140 characters has room
  // for 10 more, so a text of 20 is cut in half.
  const size_t room = kLastLineLength - std::min(kLastLineLength, length_);
  if (room == 0 || text.empty()) return;
  const std::string_view cut = text.view().substr(0, room);
  // Text of the same trust joins the last piece; a change of trust opens a new one, so outside
  // text never merges into a piece whose codes act.
  if (Pieces.empty() || Pieces.back().TextTrust != trust) {
    Pieces.emplace_back();
    Pieces.back().TextTrust = trust;
  }
  Pieces.back().Text += cut;
  length_ += cut.size();
}

void SetLastLine(int index, const ShortString& text, Trust trust) {
  if (index < 0 || index >= kLastLinesMax) return;
  // Replaces the line instead of adding to it; an index out of range is ignored.
  Last50LinesRec[index] = LastLine{};
  Last50LinesRec[index].Add(text, trust);
}

// ---- The output object ----

void InOutObject::Init() {
  for (LastLine& l : Last50LinesRec) l = LastLine{};
  LastLinesCount = 1;
  SessionState.MoreLineCount = 0;
  SessionState.OutputAborted = false;
  SessionState.TwoMinuteWarned = false;
  SessionState.OneMinuteWarned = false;
  SessionState.DailyLimitHandled = false;
  SessionState.InactivityLimit = 180;
  CurrentDay = GetDay();
  // One clock reading serves all three marks, so they agree; the first minute charge falls due 60
  // seconds after it.
  int32_t now = GetCurrentSecs();
  SessionState.TimeBase = now;
  SessionState.LastPeriodicCheck = now;
  SessionState.NextMinuteCharge = now + 60;
  SessionState.CharsSinceCheck = 0;
  SessionState.OnlineMessagesOn = false;
}

void InOutObject::Write(const ShortString& s, Trust trust, bool checkKeys, const CharSet& abortKeys) {
  // Added up in 32 bits and capped at 65535, so the 16-bit counter cannot wrap to a small value
  // and miss the check.
  uint32_t count = SessionState.CharsSinceCheck + static_cast<uint32_t>(s.size());
  SessionState.CharsSinceCheck = static_cast<uint16_t>(std::min<uint32_t>(count, 65535));
  InterpretOutput(s.view(), trust);
  // Reads the shared counter again, so a change made while the text was interpreted counts. With
  // 90 characters counted before, a string of 15 gives 105 and gets past this line; shorter totals
  // skip the key tests as well.
  if (SessionState.CharsSinceCheck < 100) return;
  // Cleared before the check so that text written from inside it starts a new count; the guard in
  // RunSessionCheck stops a nested check but not the key tests below.
  SessionState.CharsSinceCheck = 0;
  RunSessionCheck();
  if (!checkKeys) return;
  uint8_t key = 0;
  // P pauses only when the caller named no abort keys of its own, which leaves P free to be one of
  // them.
  if (abortKeys == CharSet() && InputObj->KeyInSet(CharSet{'P', 'p'}, key)) {
    // Pause: output stands still until any key.
    InputObj->ClearKeys();
    // The keys were cleared first so that this waits for a new key and typed-ahead input does not
    // end the pause at once.
    InputObj->ReadKey();
  }
  if (InputObj->KeyInSet(StopKeys + abortKeys, key)) {
    InputObj->ClearKeys();
    SetStopped(true);
    LastAbortKey = key;
  }
}

void InOutObject::Write(const ShortString& s, Trust trust) { Write(s, trust, CheckAbortKeys, CharSet()); }

void InOutObject::WriteLn(const ShortString& s, Trust trust, const CharSet& abortKeys) {
  Write(s, trust, CheckAbortKeys, abortKeys);
  // The line end is a write of its own as System, whatever the trust of the text before it.
  Write("\r\n", Trust::System, CheckAbortKeys, abortKeys);
}

void InOutObject::Write(const MixedText& text) {
  for (const TextPiece& piece : text) Write(piece.Text, piece.TextTrust);
}

void InOutObject::NewLine(const CharSet& abortKeys) { Write("\r\n", Trust::System, CheckAbortKeys, abortKeys); }

void InOutObject::ClrScr() {
  SetLineCount(1);
  Write(ClsCode(), Trust::System, CheckAbortKeys, CharSet());
}

void InOutObject::SetAttr(uint8_t attr) { Write(ColorCode(attr, false), Trust::System); }

void InOutObject::SendRaw(std::string_view s) {
  if (!RemoteSession() || LocalOnly) return;
  // Queued text has to leave first, or the raw bytes would overtake it.
  FlushOutBlock();
  int32_t written = 0;
  ComPortObj->SendBlockWait(s.data(), static_cast<int32_t>(s.size()), written, nullptr);
}

void InOutObject::RedrawLastLines() {
  ClrScr();
  bool more = MorePromptOn;
  // With the flag off CountLine adds nothing, so the redraw cannot start a page prompt, not even
  // when MorePrompt itself asked for it.
  MorePromptOn = false;
  for (int i = 0; i < LastLinesCount && i < kLastLinesMax && !Stopped(); ++i) {
    for (const TextPiece& piece : Last50LinesRec[i].Pieces) StdOut.Write(piece.TextTrust, piece.Text.view());
    // The last line gets no line end, so the cursor stays on it as it was when the page stopped.
    if (i + 1 < LastLinesCount) StdOut.WriteLn();
  }
  MorePromptOn = more;
}

// The count starts at 1, so with a screen length of 24 the 23rd line end makes it 24 and brings
// the prompt. With MorePromptOn off nothing is added, but a count already at the limit goes back
// to 1.
void InOutObject::CountLine() {
  if (MorePromptOn) ++SessionState.MoreLineCount;
  uint16_t len = ScreenLength();
  if (len != 0 && SessionState.MoreLineCount >= len) {
    if (MorePromptOn) MorePrompt();
    else SessionState.MoreLineCount = 1;
  }
}

void InOutObject::MorePrompt() {
  if (!Hooks.CheckSession()) Hooks.TerminateCall();
  Hooks.ResetInactivityTimer();
  // Leaves the line count standing, so the next line end tries the prompt again.
  if (EmulatorBusy()) return;
  if (RemoteSession()) {
    // Let the caller's terminal catch up before the page pause.
    Timer t;
    StartTimerSecs(t, 5);
    for (;;) {
      int32_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
      ComPortObj->GetBufferStatus(inFree, outFree, inUsed, outUsed);
      // Up to 25 unsent bytes count as caught up; the 5 seconds keep a stalled line from holding
      // the prompt back for good.
      if (outUsed <= 25 || !Hooks.CheckSession() || IsTimerExpired(t)) break;
      WaitForInput(10);
    }
  }
  // Reset before the prompt is drawn, so that its own output does not reach the page limit and
  // enter this method again.
  SetLineCount(1);
  if (MorePromptOn && PagePausing()) {
    uint16_t nr = MoreTagChoice ? (ListingFiles ? 683 : 603) : 68;
    const ConfigRecord& cfg = Cfg();
    uint8_t attr = LocalTextAttr();
    ShortString body;
    if (LangObj) LangObj->GetPromptBody(nr, body);
    // Turns code handling on for the prompt, even when the text being shown had switched it off,
    // and puts the three flags back afterwards. The closing macro returns to the attribute that
    // was current before the prompt.
    auto showPrompt = [&](const char* column) {
      bool cc = ControlCodesOn, colors = ColorCodesOn, binary = BinaryDisplay;
      ControlCodesOn = true;
      ColorCodesOn = true;
      BinaryDisplay = false;
      Write(ColorMacros(cfg.PromptFg, cfg.PromptBg), Trust::System);
      ShortString line(column);
      line += body;
      Write(line, Trust::System);
      StdOut.Write(Trust::System, AttrMacro(attr).view());
      ControlCodesOn = cc;
      ColorCodesOn = colors;
      BinaryDisplay = binary;
    };
    showPrompt("`X01:");
    ShortString keys;
    // The place of a key in this string is the answer: the first goes on, the second stops, the
    // third goes on without further pauses. A key not in it gives 0 and the loop waits on.
    if (LangObj) LangObj->GetKeyword(nr, keys);
    keys = UpCaseStr(keys);
    bool done = false;
    while (!done && Hooks.CheckSession()) {
      uint8_t key = 0;
      if (InputObj->TryReadKey(key)) {
        if (!Hooks.CheckSession()) Hooks.TerminateCall();
        key = UpCaseChar(key);
        if (key == kCr && !keys.empty()) key = keys[0];
        bool tagChoice = MoreTagChoice;
        bool morePrompt = MorePromptOn;
        // Off while the answer is handled, so a page prompt started from one of the hooks does not
        // offer the tag choices again.
        MoreTagChoice = false;
        // S stands for the second key, stop, unless the string has an S of its own.
        if (key == 'S' && !keys.Pos('S') && keys.size() >= 2) key = keys[1];
        int answer = keys.Pos(key);
        bool keepMore = true;
        switch (answer) {
          case 1:
            done = true;
            break;
          case 2:
            SetStopped(true);
            done = true;
            break;
          case 3:
            MorePromptOn = false;
            // Keeps the restore below the switch from turning the page pause back on.
            keepMore = false;
            done = true;
            break;
          case 4:
            if (tagChoice) Hooks.TagListedFiles();
            break;
          case 5:
            if (tagChoice) Hooks.ViewListedFile();
            break;
          case 6:
            if (tagChoice) {
              Hooks.EditTagList();
              RedrawLastLines();
            }
            break;
          case 7:
            if (ListingFiles) {
              if (tagChoice) SkipToNextArea = true;
              done = true;
            }
            break;
          default:
            break;
        }
        MoreTagChoice = tagChoice;
        if (keepMore) MorePromptOn = morePrompt;
        // Answers that leave the loop running may have written over the prompt, so it is shown
        // again.
        if (!done && answer >= 1 && answer <= 7) showPrompt(nr == 68 ? "`X1:" : "`X01:");
      } else {
        Hooks.CheckSession();
        if (LocalScreenChanged) InputObj->UpdateScreen();
        WaitForInput(kKeyWaitMs);
      }
    }
    // Take the prompt off the screen again.
    ShortString erase = AttrMacro(attr);
    StdOut.Write(Trust::System, erase.view());
    // Counts only what takes up columns, not the macros in the text. For 10 visible characters it
    // sends 10 backspaces, 10 blanks and 10 backspaces, with key tests off so that no pause or
    // stop falls in between.
    int len = VisibleLength(body);
    Write(RepeatChar(kBs, len), Trust::System, false, CharSet());
    Write(RepeatChar(' ', len), Trust::System, false, CharSet());
    Write(RepeatChar(kBs, len), Trust::System, false, CharSet());
  }
  SetLineCount(1);
  InputObj->ClearKeys();
}

void InOutObject::SetLineCount(uint16_t count) { SessionState.MoreLineCount = count; }
void InOutObject::SetStopped(bool value) { SessionState.OutputAborted = value; }
// Also true once the session has ended, whatever SetStopped was given, so output loops that test
// it come to an end.
bool InOutObject::Stopped() const { return SessionEnded || SessionState.OutputAborted; }
uint8_t InOutObject::WhereX() { return EmuCursorX(); }
uint8_t InOutObject::WhereY() { return EmuCursorY(); }

// ---- Terminal codes ----

ShortString InOutObject::ColorCode(uint8_t attr, bool setLocal) {
  ShortString s;
  if (AvatarOn) {
    s.push_back(kCtrlV);
    s.push_back(1);
    s.push_back(attr);
  } else if (AnsiOn) {
    // Attribute 30 (0x1E) splits into foreground 14 and background 1.
    s = AttrToAnsi(attr & 15, attr >> 4);
  }
  if (setLocal) SetLocalTextAttr(attr);
  return s;
}

ShortString InOutObject::ClsCode() {
  ShortString s;
  if (AvatarOn && !AnsiOn) {
    s = ColorCode(3, false);
    s.push_back(kFf);
  } else if (AnsiOn) {
    s = ColorCode(3, false);
    // Sets a black background before erasing, because many terminals fill the cleared screen with
    // the current one. With AVATAR on as well, the colour in front is still an AVATAR code.
    s += "\x1b[40m\x1b[1H\x1b[2J";
  } else {
    s.push_back(kFf);
  }
  // Unsent text would be wiped by the clear anyway. This happens when the code is built, even if
  // the string is never written.
  if (ComPortObj) ComPortObj->PurgeOutput();
  return s;
}

ShortString InOutObject::ClrEolCode() {
  if (AvatarOn) return ShortString("\x16\x07");
  if (AnsiOn) return ShortString("\x1b[K");
  // Stops short of column 80 so that the cursor does not wrap: from column 70, 10 blanks cover 70
  // to 79 and 10 backspaces lead back.
  int n = 80 - WhereX();
  if (n < 0) n = 0;
  ShortString s = RepeatChar(' ', n);
  s += RepeatChar(kBs, n);
  return s;
}

ShortString InOutObject::GotoColumnCode(uint8_t col) {
  if (col == 1) return ShortString("\r");
  int cur = WhereX();
  if (col == cur) return ShortString();
  // From column 10 to 15 the distance is 5, sent as ESC[5C; the way back is ESC[5D.
  int d = col > cur ? col - cur : cur - col;
  if (AnsiOn && !AvatarOn) {
    ShortString s("\x1b[");
    s += Str(d);
    s.push_back(col < cur ? 'D' : 'C');
    return s;
  }
  if (AvatarOn && col > cur) {
    // Blanks would wipe what the row holds (the end of a menu prompt): an
    // AVATAR terminal is moved there on its row.
    ShortString s;
    s.push_back(kCtrlV);
    s.push_back(8);
    s.push_back(WhereY());
    s.push_back(col);
    return s;
  }
  // Plain terminals come here, and AVATAR ones for moves to the left; backspaces move without
  // wiping.
  return RepeatChar(col < cur ? kBs : ' ', d);
}

ShortString InOutObject::GotoRowCode(uint8_t row) {
  // Keeps the current column: row 5 at column 12 becomes ESC[5;12f. A plain terminal gets an empty
  // string.
  ShortString s;
  if (AvatarOn) {
    s.push_back(kCtrlV);
    s.push_back(8);
    s.push_back(row);
    s.push_back(WhereX());
  } else if (AnsiOn) {
    s = "\x1b[";
    s += Str(row);
    s += ";";
    s += Str(WhereX());
    s += "f";
  }
  return s;
}

ShortString InOutObject::CursorUpCode() {
  if (AvatarOn) return ShortString("\x16\x03");
  if (AnsiOn) return ShortString("\x1b[1A");
  return ShortString();
}

ShortString InOutObject::RepeatPatternCode(const ShortString& pattern, uint8_t count) {
  ShortString s;
  // AVATAR repeats the pattern at the far end: "-=" three times goes out as 22, 25, 2, the two
  // characters, 3. Other terminals get all six characters.
  if (AvatarOn) {
    s.push_back(kCtrlV);
    s.push_back(25);
    s.push_back(static_cast<uint8_t>(pattern.size()));
    s += pattern;
    s.push_back(count);
    return s;
  }
  for (int i = 0; i < count; ++i) s += pattern;
  return s;
}

ShortString RepeatChar(uint8_t ch, int count) {
  // A negative count would turn into a huge size in the cast below.
  if (count < 0) count = 0;
  return ShortString(static_cast<size_t>(count), ch);
}

// ---- Helpers of the old DOS unit ----

void Delay(uint32_t ms) {
  Clock& clock = GetClock();
  // Taken before the flush, so the time spent sending counts towards the delay. The pump runs at
  // least once, even for 0 ms.
  uint64_t start = clock.MonotonicMs();
  FlushOutBlock();
  for (;;) {
    uint64_t elapsed = clock.MonotonicMs() - start;
    uint32_t left = elapsed >= ms ? 0 : static_cast<uint32_t>(ms - elapsed);
    // One wait for the rest (the pump wakes for the sysop's keys and the
    // caller's line, and bounds a round itself), not a round every 10 ms.
    Hooks.PumpEvents(left);
    if (clock.MonotonicMs() - start >= ms) break;
  }
}

void SetOutputColor(uint8_t color) {
  ShortString s("`F");
  s += Str(color);
  s += ":";
  StdOut.Write(Trust::System, s.view());
}

void SetOutputBackground(uint8_t color) {
  ShortString s("`B");
  s += Str(color);
  s += ":";
  StdOut.Write(Trust::System, s.view());
}

void HaltWithErrorLevel() {
  Hooks.SaveRecordsAtExit();
  // Thrown instead of ending the process here, so destructors run on the way up to main().
  throw ProgramHalt{defExitCode};
}

}  // namespace korvix
