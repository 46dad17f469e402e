// The line editor, for callers without the full-screen editor: lines of at
// most 70 characters typed one after another, a word that does not fit
// carried into the next line, an empty line ending the entry; then a menu
// to delete, edit, replace in, insert, list, continue, save or abort.  The
// message writer gives it 60 lines, an on-line message 20.
//
// Everything the caller typed is shown as it stands.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/memblock.h"
#include "foundation/shortstring.h"
#include "terminal/output.h"

namespace korvix {

constexpr int kLineEditorWidth = 70;

// Edits Text (slots from 1; Present lines already there).  LineLimit is the
// most lines allowed; on return it holds the line after the text (lines
// 1 .. LineLimit - 1 are the text), or -1 when the caller aborted.  Text
// must have room for LineLimit * 2 + 1 lines (insertion may pass the limit
// by what it inserts).
void RunLineEditor(const MixedText& title, int32_t& lineLimit, StringArrayObj& text, int32_t present);

// One line of entry: the number, the line's text to go on from, and the
// single-line input of 70 columns.  A full line whose last character is no
// word delimiter gives its last word to the front of Next.
void EditLine(ShortString& line, ShortString& next, int32_t lineNo);

// A line number from Lowest to Highest; 0 when the answer was empty.
int32_t AskLineNumber(uint16_t promptNr, int32_t highest, int32_t lowest);

// The on-line message's editor (OnlineMessageHooks.EditLines): false when
// the caller aborted or wrote nothing.
bool EditOnlineMessageLines(const MixedText& title, int maxLines, std::vector<ShortString>& lines);

}  // namespace korvix
