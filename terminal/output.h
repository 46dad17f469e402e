// The output object and the output block: everything the caller is shown
// passes through InOutObj->Write, which runs the control-code interpreter
// over the text.  The interpreter appends the caller's bytes to the output
// block; every append is echoed first to the local ANSI/AVATAR emulator (the
// sysop's copy of the caller's screen) and the block goes to the com object
// when it grows past 1024 bytes, before every key read and before every
// wait.  The object also counts characters for the periodic session check,
// counts lines for the page pause ("more" prompt), tests the pause and stop
// keys and builds the terminal codes for the caller's terminal kind.
//
// Every write states how far its text is trusted (Trust): the system's own
// texts act on their codes, outside texts are written as they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/shortstring.h"

namespace korvix {

// How a text written to the caller is treated.
enum class Trust : uint8_t {
  // The system's own texts: prompts, menus, display files, configuration.
  // Control codes, Ctrl-F/Ctrl-K codes, Ctrl-X calls and backquote macros act.
  System,
  // Text from outside: message text and headers, file descriptions, archive
  // entries, data from network peers, values of user records, lines from
  // other nodes, chat keys.  Written as it stands; no code acts, line feeds
  // still count lines for the page pause.
  Literal,
};

// A line of the system's own text with values from outside in it (a prompt
// with a caller's name): each piece keeps its trust and is written apart, so
// the value can only be shown.
struct TextPiece {
  ShortString Text;
  Trust TextTrust = Trust::System;
};
using MixedText = std::vector<TextPiece>;

// ---- The output block ----
constexpr size_t kOutBlockSize = 2048;
constexpr size_t kOutBlockSendAt = 1024;  // an append past this sends the block

extern uint8_t TermCodesArray[kOutBlockSize];
extern uint16_t OutBlockLength;

// Forgets what is waiting.
void ClearOutBlock();
// Feeds S to the local emulator and (unless LocalOnly) queues it for the
// caller; sends the block once it holds more than 1024 bytes.  Never writes
// past the end of the block: when the com object has stopped taking bytes
// and the piece does not fit, the part that does not fit is dropped.
void AppendOutBlock(std::string_view s);
// Hands the waiting bytes to the com object; what it does not take stays at
// the front of the block, in order.
void FlushOutBlock();

// ---- The lines of the current file-listing page, for a redraw ----
// Each line keeps its pieces as they were written (the listing's template
// text and the file's values), so a redraw sends the same bytes.
constexpr int kLastLinesMax = 52;
constexpr size_t kLastLineLength = 150;
struct LastLine {
  MixedText Pieces;  // at most 150 characters in all
  size_t Length() const { return length_; }
  // Adds a piece, cut where the line reaches 150 characters.
  void Add(const ShortString& text, Trust trust);
  void Clear() {
    Pieces.clear();
    length_ = 0;
  }

 private:
  size_t length_ = 0;
};
extern LastLine Last50LinesRec[kLastLinesMax];
extern uint8_t LastLinesCount;
// Stores line Index (from 0) as one piece, cut to 150 characters.
void SetLastLine(int index, const ShortString& text, Trust trust);

// ---- The output object ----
class InOutObject {
 public:
  // Resets the output and session-check state shared with the session check.
  void Init();
  void Done() {}

  // The main output operation: interprets S, runs the session check every
  // 100 characters and at every line end, and then, with CheckKeys, the
  // pause key (P, only when AbortKeys is empty) and the stop keys (StopKeys
  // plus AbortKeys).
  void Write(const ShortString& s, Trust trust, bool checkKeys, const CharSet& abortKeys);
  // Write with CheckAbortKeys and no abort keys.
  void Write(const ShortString& s, Trust trust);
  void WriteLn(const ShortString& s, Trust trust, const CharSet& abortKeys = CharSet());
  // Each piece with its own trust, with CheckAbortKeys and no abort keys.
  void Write(const MixedText& text);
  void NewLine(const CharSet& abortKeys = CharSet());
  void ClrScr();
  void SetAttr(uint8_t attr);
  // S to the caller only, unchanged, past the interpreter and the local
  // screen (remote sessions with a com object, not while LocalOnly).
  void SendRaw(std::string_view s);
  void RedrawLastLines();
  void MorePrompt();
  // Counts one line (the interpreter calls it after each line feed).
  void CountLine();
  void SetLineCount(uint16_t count);
  void SetStopped(bool value);
  bool Stopped() const;
  uint8_t WhereX();
  uint8_t WhereY();

  // ---- Terminal codes for the caller's terminal kind: AVATAR when
  // AvatarOn, else ANSI when AnsiOn, else plain text.  They send nothing. ----
  // SetLocal also sets the console's text attribute.
  ShortString ColorCode(uint8_t attr, bool setLocal);
  // Also empties the com object's send buffer.
  ShortString ClsCode();
  ShortString ClrEolCode();
  // Column 1 is CR; otherwise a move left or right on the row (for AVATAR
  // to the right an AVATAR goto, for plain text blanks).
  ShortString GotoColumnCode(uint8_t col);
  ShortString GotoRowCode(uint8_t row);
  ShortString CursorUpCode();
  ShortString RepeatPatternCode(const ShortString& pattern, uint8_t count);
};

// The output object, through a pointer of the same name as everywhere else.
extern InOutObject* InOutObj;

// Count copies of Ch.
ShortString RepeatChar(uint8_t ch, int count);

// The sysop's console's current text attribute (what the colour macros
// build on), and setting it.
uint8_t LocalTextAttr();
void SetLocalTextAttr(uint8_t attr);

// ---- Helpers of the old DOS unit ----
// Sends what waits, then keeps the sysop's window alive until at least Ms
// milliseconds have passed.  Runs no session check.
void Delay(uint32_t ms);
// "`F<n>:" and "`B<n>:" through the standard output, so the colour changes
// for the caller and the local screen.
void SetOutputColor(uint8_t color);
void SetOutputBackground(uint8_t color);

// Thrown to unwind a halt to main(), which ends the process with ExitCode.
struct ProgramHalt {
  uint8_t ExitCode;
};
// The end-of-call bookkeeping, then the halt at defExitCode.
[[noreturn]] void HaltWithErrorLevel();

}  // namespace korvix
