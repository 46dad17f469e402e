#include "foundation/colorcodes.h"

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

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Backquote macros, walked the way the output interpreter walks them.
std::string StripMacros(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    uint8_t c = static_cast<uint8_t>(in[i]);
    if (c != kBackquote) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // A macro opens at i; collect as the interpreter does.
    size_t j = i + 1;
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
      if (stored == 1) letter = ch;
      if (stored > kMaxMacroChars) {  // too long: dropped with this character
        i = j + 1;
        break;
      }
      if (!IsMacroLetter(letter)) {  // no macro: the backquote is text
        out.push_back(static_cast<char>(kBackquote));
        i = j;  // this character is read again as text
        break;
      }
      if (ch == ':') {
        i = j + 1;
        break;
      }
      if (ch == kBackquote) {
        // Ends the macro and is read again, so it opens the next one; the
        // pair of backquotes shows one backquote.
        if (stored == 1) out.push_back(static_cast<char>(kBackquote));
        i = j;
        break;
      }
      ++j;
    }
  }
  return out;
}

// Ctrl-K codes: three characters after the Ctrl-K, or "!" up to the "|".
std::string StripCtrlK(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    uint8_t c = static_cast<uint8_t>(in[i]);
    if (c != kCtrlK) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (i + 1 < n && in[i + 1] == '!') {
      size_t bar = in.find('|', i);
      size_t len = bar == std::string_view::npos ? n - i : bar - i + 1;
      if (len > kMaxFileCodeChars) len = kMaxFileCodeChars;
      i += len;
    } else {
      i += 4;
    }
  }
  return out;
}

// "#" and the decimal digits right after it.
std::string StripNumberCodes(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    uint8_t c = static_cast<uint8_t>(in[i]);
    if (c != '#') {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    ++i;
    while (i < n && IsDigit(static_cast<uint8_t>(in[i]))) ++i;
  }
  return out;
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
  unsigned attr = 3;
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    uint8_t c = s[i];
    if (c == kCtrlK && i + 1 < n && s[i + 1] == '[') {
      // Two hex digits; one that is not a hex digit counts as 0.
      unsigned v = 0;
      for (size_t k = i + 2; k < i + 4 && k < n; ++k) {
        int h = HexValue(s[k]);
        v = v * 16 + static_cast<unsigned>(h < 0 ? 0 : h);
      }
      attr = v;
      i += 4;
      continue;
    }
    if (c == kBackquote && i + 1 < n && (s[i + 1] == 'A' || s[i + 1] == 'B' || s[i + 1] == 'F')) {
      uint8_t letter = s[i + 1];
      // The digits up to the ":" that ends the macro (a backquote ends it
      // too); other characters in between are skipped.
      unsigned v = 0;
      size_t k = i + 2;
      while (k < n && s[k] != ':' && s[k] != kBackquote) {
        if (IsDigit(s[k])) v = (v * 10 + (s[k] - '0')) & 0xFF;
        ++k;
      }
      if (letter == 'A') {
        attr = v;
      } else if (letter == 'B') {
        attr = ((v * 16) & 0xFF) | (attr & 15);
      } else {
        attr = (v & 143) | (attr & 112);
      }
      i = (k < n && s[k] == ':') ? k + 1 : k;
      continue;
    }
    ++i;
  }
  attr &= 0xFF;
  return static_cast<uint8_t>(attr == 0 ? 3 : attr);
}

}  // namespace korvix
