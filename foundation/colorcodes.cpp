#include "foundation/colorcodes.h"

#include <vector>

#include "foundation/digits.h"

namespace korvix {

namespace {

constexpr uint8_t kBackquote = '`';
constexpr uint8_t kCtrlK = 11;
constexpr uint8_t kBackspace = 8;
// A macro holds at most this many characters after its backquote; the
// interpreter drops a longer one without output.
constexpr int kMaxMacroChars = 15;
// A Ctrl-K "!" file-name code is removed up to its "|", but never more than
// this many characters.
constexpr size_t kMaxFileCodeChars = 15;

// Walks the backquote macros of a text the way the output interpreter reads
// them: plain(ch) for every character shown as text, macro(letter, params)
// for every complete macro.  An unfinished macro at the end and one that
// grows too long give nothing.
template <typename Plain, typename Macro>
void WalkMacros(std::string_view in, Plain plain, Macro macro) {
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    uint8_t c = static_cast<uint8_t>(in[i]);
    if (c != kBackquote) {
      plain(c);
      ++i;
      continue;
    }
    // A macro opens at i; collect as the interpreter does.
    size_t j = i + 1;
    size_t first = j;  // where the letter was stored
    int stored = 0;
    uint8_t letter = 0;
    for (;;) {
      if (j >= n) {  // unfinished at the end: all of it is code
        i = n;
        break;
      }
      uint8_t ch = static_cast<uint8_t>(in[j]);
      if (ch == kBackspace) {  // the interpreter starts collecting afresh
        stored = 0;
        letter = 0;
        ++j;
        continue;
      }
      ++stored;
      if (stored == 1) {
        letter = ch;
        first = j;
      }
      if (stored > kMaxMacroChars) {  // too long: dropped with this character
        i = j + 1;
        break;
      }
      if (!IsMacroLetter(letter)) {  // no macro: the backquote is text
        plain(kBackquote);
        i = j;  // this character is read again as text
        break;
      }
      if (ch == kBackquote && stored == 1) {
        // Two backquotes show one, and the second opens the next macro.
        plain(kBackquote);
        i = j;
        break;
      }
      if (ch == ':' || ch == kBackquote) {  // a backquote ends it as a colon does
        macro(letter, in.substr(first + 1, j - first - 1));
        i = j + 1;
        break;
      }
      ++j;
    }
  }
}

std::string StripMacros(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  WalkMacros(in, [&](uint8_t c) { out.push_back(static_cast<char>(c)); }, [](uint8_t, std::string_view) {});
  return out;
}

// The text without the codes that open with the character opener; skip(i)
// gives where the code that opens at i ends.
template <typename Skip>
std::string StripCodes(std::string_view in, uint8_t opener, Skip skip) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    if (static_cast<uint8_t>(in[i]) == opener) {
      i = skip(i);
    } else {
      out.push_back(in[i]);
      ++i;
    }
  }
  return out;
}

// Ctrl-K codes: three characters after the Ctrl-K, or "!" up to the "|".
std::string StripCtrlK(std::string_view in) {
  return StripCodes(in, kCtrlK, [in](size_t i) {
    if (i + 1 < in.size() && in[i + 1] == '!') {
      size_t bar = in.find('|', i);
      size_t len = bar == std::string_view::npos ? in.size() - i : bar - i + 1;
      return i + (len > kMaxFileCodeChars ? kMaxFileCodeChars : len);
    }
    return i + 4;
  });
}

// "#" and the decimal digits right after it.
std::string StripNumberCodes(std::string_view in) {
  return StripCodes(in, '#', [in](size_t i) {
    ++i;
    while (i < in.size() && IsDigit(static_cast<uint8_t>(in[i]))) ++i;
    return i;
  });
}

std::string Strip(std::string_view s) { return StripNumberCodes(StripCtrlK(StripMacros(s))); }

}  // namespace

bool IsMacroLetter(uint8_t ch) {
  switch (ch) {
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
    case 'H': case 'L': case 'S': case 'U': case 'X': case 'Y': case '`':
      return true;
    default:
      return false;
  }
}

void StripColorCodes(ShortString& s) { s = Strip(s.view()); }

uint8_t VisibleLength(const ShortString& s) { return static_cast<uint8_t>(Strip(s.view()).size()); }

void StripColorCodesAnsi(std::string& s) { s = Strip(s); }

size_t VisibleLengthAnsi(std::string_view s) { return Strip(s).size(); }

uint8_t GetFinalAttr(const ShortString& s) {
  // The text as the interpreter reads it: plain characters, and the colour
  // macros A, B and F with their numbers (digits only, others skipped).
  struct Item {
    bool isMacro;
    uint8_t ch;  // the character, or the macro letter
    unsigned number;
  };
  std::vector<Item> items;
  WalkMacros(
      s.view(), [&](uint8_t c) { items.push_back({false, c, 0}); },
      [&](uint8_t letter, std::string_view params) {
        if (letter != 'A' && letter != 'B' && letter != 'F') return;
        unsigned v = 0;
        for (char p : params)
          if (IsDigit(static_cast<uint8_t>(p))) v = (v * 10 + static_cast<unsigned>(p - '0')) & 0xFF;
        items.push_back({true, letter, v});
      });

  unsigned attr = 3;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    if (!it.isMacro) {
      if (it.ch == kCtrlK && i + 1 < items.size() && !items[i + 1].isMacro && items[i + 1].ch == '[') {
        // Two hex digits; one that is not a hex digit counts as 0.
        unsigned v = 0;
        size_t k = i + 2;
        for (; k < i + 4 && k < items.size() && !items[k].isMacro; ++k) {
          int h = HexValue(items[k].ch);
          v = v * 16 + static_cast<unsigned>(h < 0 ? 0 : h);
        }
        attr = v;
        i = k - 1;
      }
      continue;
    }
    if (it.ch == 'A') {
      attr = it.number;
    } else if (it.ch == 'B') {
      attr = ((it.number * 16) & 0xFF) | (attr & 15);
    } else {
      attr = (it.number & 143) | (attr & 112);
    }
  }
  attr &= 0xFF;
  return static_cast<uint8_t>(attr == 0 ? 3 : attr);
}

}  // namespace korvix
