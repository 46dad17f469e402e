// The .ral language file: its layout rules, shared by the language object
// that reads prompts from it and by the prompt compiler that writes it.
//
// Layout: a word with the number of prompts, 689 index words (entry n at
// offset 2n), then the prompt bodies.  Index word W gives the position of the
// prompt's colour byte as W - W div 256; 0 means the prompt is absent.  The
// text follows its colour byte and runs up to the next prompt's colour byte
// (or the end of the file); it ends early after a byte 255, the hot-key
// marker, which belongs to the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/recfields.h"

namespace korvix {

constexpr int kRalMaxPrompts = 689;
constexpr uint32_t kRalIndexSize = 2 + 2 * kRalMaxPrompts;  // 1380
// The last byte position an index word can point at (W = 65535).
constexpr uint32_t kRalMaxColourPos = 65535 - 65535 / 256;  // 65280
constexpr uint8_t kRalHotKeyMarker = 255;
// The longest text a prompt can have: a fetched prompt is a short string,
// and a coloured one starts with the four bytes of its colour code.
constexpr size_t kRalMaxText = 255;
constexpr size_t kRalMaxColouredText = 251;

// The first 1380 bytes of a .ral file: the prompt count and the index.
struct RalIndex {
  LE16 PromptCount;
  LE16 Entry[kRalMaxPrompts];  // Entry[n - 1] is prompt n
};
static_assert(sizeof(RalIndex) == kRalIndexSize);
static_assert(offsetof(RalIndex, Entry) == 2);

// Position of the colour byte an index word points at.
constexpr uint32_t RalDecodeIndex(uint16_t w) { return static_cast<uint32_t>(w) - w / 256; }
// An index word for the colour byte at pos; false when pos is 0 or past
// kRalMaxColourPos.  Every position from 1 to kRalMaxColourPos has one.
bool RalEncodeIndex(uint32_t pos, uint16_t& w);

// A colour byte that asks for a colour (0 and 255 mean none).
constexpr bool RalColourShown(uint8_t colour) { return colour != 0 && colour != 255; }

// Where each prompt of a file lies.  Built once from the index and the file
// size: Colour[n] is the position of prompt n's colour byte and End[n] the
// position after its last possible text byte (the nearest colour byte of
// another prompt that lies after it, else the end of the file).  A prompt
// that is absent, above the count or points outside the file has
// Present[n] false.  The count used is the stored count, at most 689.
struct RalLayout {
  uint16_t Count = 0;
  bool Present[kRalMaxPrompts + 1] = {};
  uint32_t Colour[kRalMaxPrompts + 1] = {};
  uint32_t End[kRalMaxPrompts + 1] = {};
  // The file header: the bytes after the index and before the first prompt
  // body.  It starts after the used index (2 + 2 x count), or after the whole
  // index when the bodies lie beyond it, and ends at the lowest colour
  // position (the file size when no prompt is present).
  uint32_t HeaderStart = 2;
  uint32_t HeaderEnd = 2;
};

void BuildRalLayout(const RalIndex& index, uint32_t fileSize, RalLayout& layout);

// One prompt as the compiler sees it.
struct RalPrompt {
  uint8_t Colour = 0;
  std::string Text;  // CP437 bytes, a hot-key prompt ends in 255
  int Line = 0;      // line of the source it came from (for messages)
};

// The contents of a .ral file: Prompts[0] is prompt 1.
struct RalContents {
  std::string Header;
  std::vector<RalPrompt> Prompts;
};

// Builds the bytes of a .ral file.  Checks every rule a reader relies on:
// at most 689 prompts, texts that fit a short string (with the colour code),
// a hot-key marker only as the last byte, and every colour byte at a
// position the index can encode.  No prompt below the count is left absent.
bool WriteRalFile(const RalContents& contents, std::string& ral, std::string& error);

// Reads the prompts of a .ral file as the language object would fetch them.
// An absent prompt below the count comes out empty with colour 0.
bool ReadRalFile(std::string_view ral, RalContents& contents, std::string& error);

// ---- The readable source (korvix-ralc, data/lang/english.txt) ----
// One prompt per line: its number, its colour as two hex digits and its text
// in double quotes ("  1 0E \"Y Yes\\h\""); the numbers run from 1 without a
// gap.  Lines starting with "#" and blank lines are comments; one optional
// line header "..." before prompt 1 gives the bytes between the index and
// prompt 1.  In a text: \\ a backslash, \" a quote (a bare one is fine too:
// the text runs to the last quote of the line), \h the hot-key marker 255,
// \^X a control character (\^K is Ctrl-K, \^? is 127), \xHH any byte.
// Other bytes must be printable ASCII.  Errors name the line.
bool ParseRalSource(std::string_view source, RalContents& contents, std::string& error);
// The source of the contents, in the one form the parser reads back to the
// same contents: a short comment, the header line when there is a header,
// and the prompts as "%3d %02X \"text\"".
std::string FormatRalSource(const RalContents& contents);

}  // namespace korvix
