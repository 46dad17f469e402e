// The input object: the one place where the session reads keys.  It merges
// three sources into one buffer: bytes from the caller (the com object),
// keys typed at the sysop's console (cursor and edit keys turned into
// terminal sequences) and keys sent by a remote-monitor client.  It also
// holds the standard questions (yes/no, press Enter) and puts strings into
// the buffer as if typed (menu command stacking, macro keys).
//
// The buffer is SessionState.KeyBuffer: a new key goes in at entry 0 and the
// others move up; the oldest, entry KeyCount - 1, is read first.  At most
// 249 keys wait: one more pushes the oldest out.
#pragma once

#include <cstdint>

#include "foundation/shortstring.h"

namespace korvix {

constexpr uint8_t kKeySourceCaller = 0;
constexpr uint8_t kKeySourceLocal = 1;
constexpr int kMaxWaitingKeys = 249;

// A local extended key is being stuffed (guards against re-entry).
extern bool Processinglowlevel;

class InputObject {
 public:
  // Empties the buffer.
  void Init();
  void Done() {}

  // Polls the sources into the buffer and reports the newest waiting key of
  // Keys that was not stuffed; removes nothing.
  bool KeyInSet(const CharSet& keys, uint8_t& key);
  // Delivers one key if one can be had now.
  bool TryReadKey(uint8_t& key);
  // Runs the session check; true when a key can be read at once.
  bool KeyPressed();
  // Waits for a key; 0 when the session ended first.
  uint8_t ReadKey();
  // Sends what waits, refreshes the local screen and reads keys until Enter.
  void WaitForEnter();
  bool LocalKeyPressed();
  uint8_t ReadLocalKey();
  void PutKey(uint8_t key, uint8_t source, uint8_t stuffed);
  void RemoveKey();
  // Empties the buffer and drains what waits at the console and on the
  // line (at most what was waiting there plus one buffer's worth).
  void ClearKeys();
  // Puts S as if typed (";" stands for Enter, "_" for a blank); dropped
  // whole when more than 240 keys would wait.  Stuffed keys never pause or
  // stop output.
  void StuffString(const ShortString& s, uint8_t source);
  // Repaints the console from the virtual screen and places its cursor.
  void UpdateScreen();

  bool YesNo(bool defaultYes);
  // Prompt PromptNo without its last character, then YesNo with the default
  // that last character names ("Y" = yes).
  bool AskYesNo(uint16_t promptNo);
  void PressEnter(bool forcePrompt, bool newLineAfter);
};

extern InputObject* InputObj;

// Stuffs the terminal sequence of a local extended key (0 followed by the
// scan letter at the console, or a sysop key from the remote monitor).
bool StuffExtendedKey(uint8_t scanLetter);

// The main window's "Garbage" button: five random bytes to the caller (raw,
// past the interpreter) and to the local screen.
void SendGarbage();

// Gives up the processor until something may have arrived, at most MaxMs
// (the event pump; a wait on the channel and the console).
void WaitForInput(uint32_t maxMs);

// How long one round of a wait for the caller's next key may block.  The wait
// ends at once when the caller's bytes or the sysop's keys arrive; the limit
// only bounds how late the loop sees a time-out, a closed window or an end
// signal.  Loops that time something finer (a key sequence, a drain) wait
// in 10-ms rounds instead.
constexpr uint32_t kKeyWaitMs = 250;

// After an Esc: reads the rest of a cursor key.  Answers A up, B down,
// C right, D left, H home, K end; the key itself when it did not start a
// sequence; Esc when nothing followed; 0 for a sequence of another key.
// The whole sequence is read, so none of its bytes is left behind.
uint8_t ReadAnsiCursorKey();

}  // namespace korvix
