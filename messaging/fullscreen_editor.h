// The built-in full-screen message editor: up to 400 lines in a text window
// between a header and a footer that questionnaire scripts draw (EDITHDR,
// EDITFTR), WordStar-like control keys and ANSI cursor keys, insert and
// overwrite mode, word wrap at the right margin, and a quote window
// (EDITQTO, Ctrl-Q) from which lines of the message being answered are
// copied into the text.  The menu (EDITMNU: SAVE, ABORT, HELP, CONTINUE)
// opens with "/" on an empty line, Esc or Ctrl-O; EDITHLP is its help.
//
// All drawing is done with the interpreter's cursor and colour macros; the
// text itself is written as it stands.
#pragma once

#include <cstdint>

#include "foundation/memblock.h"
#include "foundation/shortstring.h"

namespace korvix {

constexpr int32_t kFsedLines = 400;
constexpr int32_t kFsedQuoteLines = 200;

// What the header script is given.
struct FsedHeader {
  ShortString From, To, Subject, AreaName;
  int32_t MsgNumber = 0;
  bool Private = false;
};

// Edits Text (kFsedLines slots) with Quote (the lines of the message
// answered; Ctrl-Q only when Quoting).  The number of the last line that
// holds text when the caller saved, 0 for no text, -1 when the caller
// aborted.
int32_t FsedEdit(StringArrayObj& text, const StringArrayObj& quote, bool quoting, const FsedHeader& header);

// Insert mode is kept from one editor run to the next during the call.
extern bool FsedInsertMode;

}  // namespace korvix
