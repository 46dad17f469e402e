// The sysop's chat with the caller: a keyboard conversation between the
// console and the caller, through the normal output (line chat: the sysop's
// keys in yellow, the caller's in cyan, words wrapped at the end of the
// line), or, with an IEMSI terminal that can do it, split screen: the
// sysop's text above the separator and the caller's below it on the sysop's
// screen.  Esc at the console ends the chat (the caller's Esc does not);
// Ctrl-A at the console opens or closes the capture file.  An outside chat
// program (ExternalChat) takes the place of the built-in chat.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

// What a chat keeps while it runs and between chats of one call.
struct ChatState {
  bool Running = false;        // the in-chat flag
  bool CaptureOpen = false;
  ShortString CaptureName = "CHAT.LOG";  // the name is kept once edited
  ShortString Line;            // the line being typed, as it stands on the screen
  ShortString Word;            // the word being typed
  uint8_t Color = 0;           // 14 sysop, 3 caller; 0 none yet
  bool Split = false;          // split-screen mode is on
  bool SplitChatActive = false;
  int UpperX = 1, UpperY = 1, LowerX = 1, LowerY = 1;
  int SeparatorRow = 12;
};
ChatState& Chat();

// The chat, from a page answered with Chat and from the main window's Chat
// button.  Nothing while a chat runs.
void RunSysopChat();
bool ChatRunning();

// One key of the chat (after the loop's filtering): the line, the wrap and
// what is written.  Sysop: from the console.
void ChatKey(uint8_t key, bool sysop);

// The capture file.  Opening asks the sysop for its name (Enter opens it,
// Esc does not); closing writes the pending line.
void OpenChatCapture();
void CloseChatCapture();

// Split screen on the sysop's screen, and taking it down again.
void SetUpSplitScreen();
void TakeDownSplitScreen();

// Fills the main window's chat entries.
void InstallChatParts();

}  // namespace korvix
