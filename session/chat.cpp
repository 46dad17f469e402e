/*
 * Lets the sysop and the caller type to each other, as running lines or on a split screen.
 * RunSysopChat sets the session's flags aside, starts an external program or the key loop, and
 * puts the flags back. In the loop each accepted key goes to ChatKey, which keeps the current line
 * and word in gChat, and then to WriteKey, which shows it in the mode in use. The capture file is
 * fed whole lines from that same state, so wrapping, line ends and closing must all keep it in
 * step.
 */
#include "session/chat.h"

#include <cstring>

#include "comms/comobject.h"
#include "foundation/config.h"
#include "foundation/dates.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "session/iemsi.h"
#include "session/useron.h"
#include "session/windows/main_window.h"
#include "session/windows/modal_form.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/emulator.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/screen.h"
#include "terminal/statuspages.h"
#include "terminal/stdout_device.h"

namespace korvix {

namespace {

ChatState gChat;
// CaptureLine does nothing while this is null, so the chat can hand over its lines without asking
// whether a capture is open.
tFileObj* gCapture = nullptr;

constexpr uint8_t kSysopColor = 14;
constexpr uint8_t kCallerColor = 3;
constexpr uint8_t kCtrlA = 1, kBs = 8, kCr = 13, kEsc = 27, kDel = 127;
constexpr size_t kChatLineMax = 80;
// A word this long or longer is not moved to the next line; it would fill most of that line again.
constexpr size_t kWrapWordMax = 70;
constexpr int kWrapColumn = 79;
constexpr uint32_t kClosedBoxMs = 1500;

// The sysop's copy of the caller's screen while the split screen is shown.
struct SavedVirtualScreen {
  // Two bytes for each screen cell, for 50 rows. ScreenBuffer is copied by the size of this array
  // in both directions, so the two must keep the same layout.
  uint8_t Cells[kScreenBufferCols * 2 * 50];
  uint8_t Col, Row, Attr;
};
SavedVirtualScreen gSavedScreen;

void Line(const ShortString& s) { StdOut.WriteLn(Trust::System, s.view()); }
void Text(const ShortString& s) { StdOut.Write(Trust::System, s.view()); }

// Wrapping moves only what follows the last of these characters. A hyphen is not among them, so a
// hyphenated word moves as a whole.
bool IsWordEnd(uint8_t c) {
  switch (c) {
    case 10: case 13: case ' ': case '!': case ')': case ',': case '.': case '/': case '?': case ']': return true;
    default: return false;
  }
}

void CaptureLine(const ShortString& text) {
  if (gCapture) gCapture->WriteLn(text);
}

uint8_t SeparatorAttr() {
  if (!RaConfig) return 0x1F;
  // Background goes into bits 4 to 6 and foreground into the low four bits: background 1 with
  // foreground 15 gives 0x1F, the same as the fallback above.
  return static_cast<uint8_t>((RaConfig->StatusBg & 0x07) << 4 | (RaConfig->StatusFg & 0x0F));
}

// ---- The split screen: two halves of the sysop's screen, each with its
// own cursor; a half scrolls up by one line when its cursor passes its last
// row. ----

void SplitPut(bool sysop, uint8_t key) {
  ChatState& s = gChat;
  // References into gChat, so the moves below are kept for the next key of the same side.
  int& x = sysop ? s.UpperX : s.LowerX;
  int& y = sysop ? s.UpperY : s.LowerY;
  // On 25 rows the separator is row 12: the sysop has rows 1 to 11 and the caller rows 13 to 25.
  const int top = sysop ? 1 : s.SeparatorRow + 1;
  const int bottom = sysop ? s.SeparatorRow - 1 : LocalScreenRows;
  const uint8_t attr = sysop ? kSysopColor : kCallerColor;
  if (key == kBs) {
    // Backspace stops at the first column and does not climb to the row above.
    if (x > 1) {
      --x;
      PutScreenChar(x, y, ' ');
    }
  } else if (key == kCr) {
    x = 1;
    ++y;
  } else {
    PutScreenChar(x, y, key);
    PutScreenAttr(x, y, attr);
    if (++x > kScreenBufferCols) {
      x = 1;
      ++y;
    }
  }
  if (y > bottom) {
    ScreenScrollUp(1, top, kScreenBufferCols, false, 7, 1, bottom);
    y = bottom;
  }
  RefreshScreen(true);
}

// ---- Line chat ----

void SwitchColor(uint8_t color) {
  ChatState& s = gChat;
  if (s.Color == color) return;
  s.Color = color;
  // The word in progress belongs to the other typist; left in place, the next wrap would move it
  // along with the new text.
  s.Word.clear();
  if (!s.Split) Text(color == kSysopColor ? "`A14:" : "`A3:");
}

// The word being typed moves to a new line: the cursor goes back to where
// it began, the rest of the line is blanked, and it is written again below.
void WrapWord() {
  ChatState& s = gChat;
  const size_t n = s.Word.size();
  // For a word of three letters this sends three backspaces and then three blanks.
  Text(DupChar(kBs, static_cast<int>(n)) + DupChar(' ', static_cast<int>(n)));
  StdOut.WriteLn();
  InOutObj->Write(s.Word, Trust::Literal);
  // The capture gets the line as it now stands on the screen.
  size_t keep = s.Line.size() >= n ? s.Line.size() - n : 0;
  // With "hello wor" as the line and "wor" as the word, six characters are kept: the capture gets
  // "hello" and the line goes on as "wor".
  CaptureLine(TrimTrailBlanks(s.Line.substr(0, keep)));
  s.Line = s.Line.substr(keep);
}

void WriteKey(uint8_t key, bool sysop) {
  ChatState& s = gChat;
  if (s.Split) {
    SplitPut(sysop, key);
    // The sysop's keys also go to the caller's terminal, with a line feed added to a carriage
    // return. The caller's own keys are drawn only on the sysop's screen.
    if (sysop) InOutObj->SendRaw(key == kCr ? std::string_view("\r\n") : std::string_view(reinterpret_cast<const char*>(&key), 1));
    return;
  }
  if (key == kBs) {
    Text("\x08 \x08");
  } else if (key == kCr) {
    StdOut.WriteLn();
    if (InputObj) InputObj->UpdateScreen();
  } else {
    // What was typed is shown as typed: a backquote is a backquote.
    InOutObj->Write(ShortString(1, key), Trust::Literal);
  }
}

void KeyLoop() {
  // Only the sysop's Escape or the end of the session leaves the loop; an Escape from the caller
  // is ignored.
  while (!SessionEnded) {
    uint8_t key = InputObj->ReadKey();
    // The session may end while ReadKey waits, and what it returns then must not be taken as
    // typing.
    if (SessionEnded) break;
    // Taken right after ReadKey, because the flag describes the key just read.
    const bool sysop = WasSysopKey;
    if (sysop && key == kCtrlA) {
      if (gChat.CaptureOpen)
        CloseChatCapture();
      else
        OpenChatCapture();
      continue;
    }
    if (key == kEsc) {
      if (sysop) break;
      continue;
    }
    // The delete key erases as backspace does (as in every line input).
    if (key == kDel) key = kBs;
    if (key == kBs || key == kCr || (key >= 32 && key <= 254)) ChatKey(key, sysop);
  }
}

}  // namespace

ChatState& Chat() { return gChat; }

bool ChatRunning() { return gChat.Running; }

void ChatKey(uint8_t key, bool sysop) {
  ChatState& s = gChat;
  if (key != kCr) SwitchColor(sysop ? kSysopColor : kCallerColor);
  // Done before the new key joins the word, so the word that moves is exactly what stands on the
  // screen. The split screen breaks its rows in SplitPut instead.
  if (!s.Split && key != kCr && InOutObj->WhereX() >= kWrapColumn && s.Word.size() < kWrapWordMax) WrapWord();
  if (key == kBs) {
    // The character the backspace takes back leaves the line and the word.
    if (!s.Line.empty()) s.Line.pop_back();
    if (!s.Word.empty()) s.Word.pop_back();
  } else if (key == kCr) {
    CaptureLine(s.Line);
    s.Line.clear();
    s.Word.clear();
  } else {
    // The split screen does not wrap words, so a long line is handed to the capture in pieces of
    // 80 characters.
    if (s.Line.size() >= kChatLineMax) {
      CaptureLine(s.Line);
      s.Line.clear();
    }
    s.Line.push_back(key);
    if (IsWordEnd(key))
      s.Word.clear();
    else
      s.Word.push_back(key);
  }
  WriteKey(key, sysop);
}

// Cancelling the box or leaving the name blank changes nothing. A name that was entered is
// remembered and offered the next time.
void OpenChatCapture() {
  ChatState& s = gChat;
  if (s.CaptureOpen) return;
  ShortString name = s.CaptureName;
  if (!InputBoxWindow("Capture filename", name, 128)) return;
  name = TrimBlanks(name);
  if (name.empty()) return;
  s.CaptureName = name;
  // Opened for appending, so earlier chats in the file are kept. After a failure CaptureOpen stays
  // false and the chat goes on without a capture.
  if (OpenFileObj(gCapture, name, 1, kModeWriteDenyNone | fmAppend, true, false) != 0) {
    CloseFileObj(gCapture);
    WriteSysLog('!', ShortString("Unable to open the chat capture file ") + name.Copy(1, 100));
    return;
  }
  s.CaptureOpen = true;
  ShortString time, date;
  GetTimeStr(false, false, time);
  GetDateStr(date);
  const UsersRecord* u = Exitinfo ? &Exitinfo->UserInfo : nullptr;
  CaptureLine("");
  CaptureLine(ShortString("** Capture log file opened at ") + time.Copy(1, 5) + " on " + date);
  CaptureLine(ShortString("** Chatting with ") + (u ? u->Name.get() : ShortString()) + " of " +
              (u ? u->Location.get() : ShortString()));
  CaptureLine("");
  RedrawMainWindow();
}

void CloseChatCapture() {
  ChatState& s = gChat;
  if (!s.CaptureOpen) return;
  // The unfinished line is saved before the file closes, then cleared so that a capture opened
  // later does not begin with it.
  if (!s.Line.empty()) CaptureLine(s.Line);
  s.Line.clear();
  CloseFileObj(gCapture);
  s.CaptureOpen = false;
  TimedMessageWindow("Chat", "Capturelog closed", kClosedBoxMs);
}

// The old screen and cursor must be saved before the fill below wipes them; TakeDownSplitScreen
// depends on that copy.
void SetUpSplitScreen() {
  ChatState& s = gChat;
  std::memcpy(gSavedScreen.Cells, ScreenBuffer, sizeof gSavedScreen.Cells);
  gSavedScreen.Col = EmuCol;
  gSavedScreen.Row = EmuRow;
  gSavedScreen.Attr = EmuAttr;
  const int rows = LocalScreenRows;
  ScreenFillArea(1, 1, kScreenBufferCols, ' ', 7, rows);
  s.SeparatorRow = rows / 2;
  ShortString bar = DupChar(196, kScreenBufferCols);
  const ShortString local = ShortString(" Local ") + ShortString(1, 25);
  const ShortString remote = ShortString(" Remote ") + ShortString(1, 24);
  // The offsets count from 0, so the two labels start at columns 20 and 50 of the bar.
  for (size_t i = 0; i < local.size(); ++i) bar[19 + i] = local[i];
  for (size_t i = 0; i < remote.size(); ++i) bar[49 + i] = remote[i];
  ScreenWriteAt(1, s.SeparatorRow, SeparatorAttr(), bar);
  s.UpperX = s.LowerX = 1;
  s.UpperY = 1;
  s.LowerY = s.SeparatorRow + 1;
  RefreshScreen(true);
}

void TakeDownSplitScreen() {
  ChatState& s = gChat;
  // Without a split screen there is no fresh copy, and restoring would put an outdated screen
  // back.
  if (!s.Split) return;
  s.Split = false;
  std::memcpy(ScreenBuffer, gSavedScreen.Cells, sizeof gSavedScreen.Cells);
  EmuGotoXY(gSavedScreen.Col, gSavedScreen.Row);
  EmuAttr = gSavedScreen.Attr;
  RefreshScreen(true);
}

void RunSysopChat() {
  ChatState& s = gChat;
  // The Running test keeps a second chat from starting inside the first, which would reset the
  // line and word in use.
  if (s.Running || !Exitinfo || !InputObj || !InOutObj) return;
  ExitinfoRecord& x = *Exitinfo;
  const bool colorCodes = ColorCodesOn;
  const bool onlineMessages = SessionState.OnlineMessagesOn;
  const bool inactivity = CheckInactivity;
  const bool splitActive = s.SplitChatActive;
  ColorCodesOn = true;
  // Online messages and the inactivity check are off during the chat and get their saved values
  // back at the end; TimeFrozen is simply cleared there.
  SessionState.OnlineMessagesOn = false;
  CheckInactivity = false;
  TimeFrozen = RaConfig && RaConfig->FreezeChatTime;
  x.WantsChat = false;
  SetWantChatTrayIcon(false, "");
  ShowStatusBar(1);
  x.PageCount = 0;
  s.Running = true;

  StdOut.WriteLn();
  StdOut.WriteLn();
  StdOut.WriteLn();
  if (DisplayFile("STARTCHT") == kDisplayNotFound) Line(Prompt(69));
  s.Line.clear();
  s.Word.clear();
  s.Color = 0;

  const ShortString external = RaConfig ? TrimBlanks(RaConfig->ExternalChat.get()) : ShortString();
  if (!external.empty() && UserLoggedOn) {
    uint16_t errorLevel = 0;
    Hooks.RunExternalProgram(external, false, false, errorLevel, false);
  } else {
    StdOut.WriteLn();
    // A local call has nobody at the other end, so only a prompt is shown and the key loop is not
    // entered.
    if (x.Speed.get() == 0 || !ComPortObj) {
      Text(ShortString("`A14:") + Prompt(70));
    } else {
      if (RaConfig && RaConfig->ChatCapture) OpenChatCapture();
      // The result decides the mode: true sets up the split screen, false leaves the chat in
      // running lines.
      s.Split = SendEmsiChat(true);
      if (s.Split) SetUpSplitScreen();
      s.SplitChatActive = s.Split;
      KeyLoop();
    }
    // Sent after line chat too; the call after it then does nothing unless the split screen was
    // up.
    SendEmsiChat(false);
    TakeDownSplitScreen();
    StdOut.WriteLn();
    StdOut.WriteLn();
  }

  UpdateUseron("", 0);
  s.SplitChatActive = splitActive;
  CloseChatCapture();
  if (DisplayFile("ENDCHT") == kDisplayNotFound) Line(ShortString("`A7:") + Prompt(71));
  InputObj->PutKey(255, kKeySourceCaller, 0);
  s.Running = false;
  TimeFrozen = false;
  SessionState.OnlineMessagesOn = onlineMessages;
  CheckInactivity = inactivity;
  ColorCodesOn = colorCodes;
}

void InstallChatParts() {
  MainWindowHooks.ChatRunning = ChatRunning;
  MainWindowHooks.RunSysopChat = RunSysopChat;
}

}  // namespace korvix
