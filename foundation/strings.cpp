/*
 * Converts, measures, pads, splits and rewrites the short texts the program shows and parses. Word
 * routines all run on NextWord, which reports where a word lies; FindWord and CountWords step it
 * along, and the template helpers apply the result to both short and long strings. Layout routines
 * build on PadLeft, PadRight, DupChar and FitToWidth, and those that centre or insert measure
 * visible characters, so colour codes take no width. Bad input mostly yields 0, an empty text or
 * an unchanged argument instead of an error. The one piece of mutable state here is
 * ThousandsSeparator.
 */
#include "foundation/strings.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "foundation/colorcodes.h"
#include "foundation/digits.h"

namespace korvix {

// A const at namespace scope is private to its unit by default; the extern declarations in the
// header are what make these two sets visible elsewhere.
const CharSet WordDelims = {'\t', ' ', ';'};
const CharSet WrapDelims = {0, '\n', ' ', '!', ')', '*', ',', '.', '?', ']', '_'};

// Read afresh at each FormatThousands call, so a change affects the next number formatted.
uint8_t ThousandsSeparator = ',';

namespace {

// Keeps widths within what a short string can hold, and stops a negative int from turning into a
// huge size_t in the casts at the call sites.
int ClampWidth(int width) { return width < 0 ? 0 : (width > 255 ? 255 : width); }

// Code page 437 case pairs beyond ASCII.  0x83 and the other accented
// letters without a capital in the code page stay as they are.
constexpr uint8_t kLowerHigh[] = {0x81, 0x82, 0x84, 0x86, 0x87, 0x91, 0x94, 0xA4};
// Paired with kLowerHigh by index: 0x81 at index 0 goes with 0x9A. Both arrays need the same
// length and order, since each case routine takes its loop bound from one and reads its result
// from the other.
constexpr uint8_t kUpperHigh[] = {0x9A, 0x90, 0x8E, 0x8F, 0x80, 0x92, 0x99, 0xA5};

// ---- Word scanning shared by the word routines (short and long forms) ----

struct WordSpan {
  // Offsets count from 0, unlike the positions in the public routines. The outer pair includes
  // quotes and serves deleting and moving on; the text pair serves copying the word out.
  size_t start = 0;     // first character of the word (its opening quote)
  size_t end = 0;       // one past the word (past its closing quote)
  size_t textStart = 0; // the word without its quotes
  size_t textEnd = 0;
};

// Finds the next word at or after pos; false when there is none.
bool NextWord(std::string_view s, size_t pos, const CharSet& delims, bool quotes, WordSpan& w) {
  // A successful call puts w.end beyond w.start, even for an empty quoted word, so callers that go
  // on from w.end move forward and their loops end.
  const size_t n = s.size();
  while (pos < n && delims.contains(static_cast<uint8_t>(s[pos]))) ++pos;
  if (pos >= n) return false;
  w.start = pos;
  // A quote counts only as the first character of a word: ab"c d" splits into ab"c and d".
  // Delimiters between the quotes belong to the word.
  if (quotes && s[pos] == '"') {
    size_t close = s.find('"', pos + 1);
    w.textStart = pos + 1;
    if (close == std::string_view::npos) {
      // An unclosed quote takes the whole rest of the text as one word.
      w.textEnd = n;
      w.end = n;
    } else {
      w.textEnd = close;
      w.end = close + 1;
    }
    return true;
  }
  size_t e = pos;
  while (e < n && !delims.contains(static_cast<uint8_t>(s[e]))) ++e;
  w.textStart = pos;
  w.textEnd = e;
  w.end = e;
  return true;
}

// Word n (from 1); false when s has fewer words.
bool FindWord(std::string_view s, int n, const CharSet& delims, bool quotes, WordSpan& w) {
  // LastWord relies on this: a text without words gives it a count of 0, which ends here as "not
  // found".
  if (n < 1) return false;
  size_t pos = 0;
  for (int i = 1; i <= n; ++i) {
    if (!NextWord(s, pos, delims, quotes, w)) return false;
    pos = w.end;
  }
  return true;
}

// Steps exactly as FindWord does, so the count is also the highest word number FindWord accepts
// for the same delimiters and quote setting.
int CountWords(std::string_view s, const CharSet& delims, bool quotes) {
  int count = 0;
  size_t pos = 0;
  WordSpan w;
  while (NextWord(s, pos, delims, quotes, w)) {
    ++count;
    pos = w.end;
  }
  return count;
}

// The end of the delimiters that follow position pos.
size_t SkipDelims(std::string_view s, size_t pos, const CharSet& delims) {
  while (pos < s.size() && delims.contains(static_cast<uint8_t>(s[pos]))) ++pos;
  return pos;
}

// Removes word n with the delimiters after it and keeps those before it: deleting word 2 of "a b
// c" leaves "a c", while deleting word 2 of "a b" leaves "a " with its blank. With no such word, s
// stays untouched.
template <typename Str>
void DeleteWordIn(Str& s, int n, const CharSet& delims, bool quotes) {
  WordSpan w;
  std::string_view v(reinterpret_cast<const char*>(s.data()), s.size());
  if (!FindWord(v, n, delims, quotes, w)) return;
  size_t stop = SkipDelims(v, w.end, delims);
  // v looks into the buffer of s, so the result is put together in a separate string and assigned
  // only when v is no longer needed.
  std::string r(v.substr(0, w.start));
  r.append(v.substr(stop));
  s = r;
}

// Trims blanks only; tabs stay. It returns its own copy, which lets TakeFirstWordIn overwrite the
// very string that v looks into.
std::string TrimBlanksOf(std::string_view v) {
  size_t a = 0, b = v.size();
  while (a < b && v[a] == ' ') ++a;
  while (b > a && v[b - 1] == ' ') --b;
  return std::string(v.substr(a, b - a));
}

// Takes the first word off the front of s, with the delimiters around it.
template <typename Str>
void TakeFirstWordIn(Str& s, const CharSet& delims, bool quotes, Str& word) {
  std::string_view v(reinterpret_cast<const char*>(s.data()), s.size());
  WordSpan w;
  // A text of nothing but delimiters still loses its outer blanks, but tabs or semicolons in it
  // remain.
  if (!NextWord(v, 0, delims, quotes, w)) {
    word = Str();
    s = Str(TrimBlanksOf(v));
    return;
  }
  // Both pieces are copied out before word or s is assigned, because v would not survive a change
  // to s.
  std::string taken(v.substr(w.textStart, w.textEnd - w.textStart));
  std::string rest(v.substr(SkipDelims(v, w.end, delims)));
  word = Str(taken);
  s = Str(TrimBlanksOf(rest));
}

// Doubles the backslash and the two closing brackets, and writes control bytes and bytes above 127
// as a backslash with two hex digits: byte 13 becomes \0D.
template <typename Str>
Str EscapeEmsi(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  for (char ch : s) {
    // Plain char may be signed. Without the cast a byte above 127 could be negative, which would
    // spoil both the comparisons and the index into kHex.
    uint8_t c = static_cast<uint8_t>(ch);
    if (c == '\\' || c == ']' || c == '}') {
      r.push_back(ch);
      r.push_back(ch);
    } else if (c < ' ' || c > 127) {
      r.push_back('\\');
      r.push_back(kHex[c >> 4]);
      r.push_back(kHex[c & 15]);
    } else {
      r.push_back(ch);
    }
  }
  return Str(r);
}

// Turns a doubled backslash into one and a backslash with two hex digits into that byte, so \0D
// gives byte 13. A backslash that starts neither form is copied as it stands.
template <typename Str>
Str UnescapeEmsi(std::string_view s) {
  std::string r;
  size_t i = 0;
  while (i < s.size()) {
    char ch = s[i];
    if (ch == '\\' && i + 1 < s.size() && s[i + 1] == '\\') {
      r.push_back('\\');
      // Skipping both characters keeps the second backslash from being read as the start of a hex
      // code.
      i += 2;
    } else if (ch == '\\' && i + 2 < s.size() && HexValue(static_cast<uint8_t>(s[i + 1])) >= 0 &&
               HexValue(static_cast<uint8_t>(s[i + 2])) >= 0) {
      r.push_back(static_cast<char>(HexValue(static_cast<uint8_t>(s[i + 1])) * 16 +
                                    HexValue(static_cast<uint8_t>(s[i + 2]))));
      i += 3;
    } else {
      r.push_back(ch);
      ++i;
    }
  }
  return Str(r);
}

}  // namespace

// ---- Numbers and texts ----

ShortString NumToStr(int64_t value) { return ShortString(std::to_string(value)); }

// Width is a minimum: 7 at width 2 gives "07", but 123 stays "123".
ShortString ZeroPadNum(int64_t value, int width) {
  ShortString s = NumToStr(value);
  return PadLeft(s, width, '0');
}

// Says nothing about size: "99999999999" passes here, yet StrToNum returns 0 for it.
bool IsDecimalNumber(const ShortString& s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

int32_t StrToNum(const ShortString& text) {
  ShortString s = TrimBlanks(text);
  size_t i = 0;
  const size_t n = s.size();
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i < n && s[i] == '$') {
    ++i;
    if (i >= n) return 0;
    uint64_t v = 0;
    for (; i < n; ++i) {
      int h = HexValue(s[i]);
      if (h < 0) return 0;
      // The limit is tested after each digit, so v is at most 0xFFFFFFFF before the next step and
      // the 64-bit arithmetic cannot overflow, however long the text.
      v = v * 16 + static_cast<uint64_t>(h);
      if (v > 0xFFFFFFFFull) return 0;
    }
    // Hex texts cover the 32 bits; "$FFFFFFFF" is -1.
    uint32_t u = static_cast<uint32_t>(v);
    // Negated while unsigned, where wrapping is well defined: "-$1" becomes 0xFFFFFFFF and so -1.
    if (negative) u = 0u - u;
    return static_cast<int32_t>(u);
  }
  if (i >= n) return 0;
  int64_t v = 0;
  for (; i < n; ++i) {
    if (!IsDigit(s[i])) return 0;
    v = v * 10 + (s[i] - '0');
    // One more than the largest positive value is let through here so that "-2147483648" can be
    // read; without a minus sign the check after the loop turns it into 0.
    if (v > 2147483648LL) return 0;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) return 0;
  return static_cast<int32_t>(v);
}

// 115200 does not fit the 16-bit parameter, so 11520 stands in for it; other speeds pass through
// unchanged.
uint32_t FixBaudRate(uint16_t speed) { return speed == 11520 ? 115200u : speed; }

ShortString FormatMinSec(int32_t seconds) {
  // Widened first, since negating the lowest 32-bit value would overflow an int32_t. Minutes are
  // not folded into hours: 3725 gives "62:05".
  int64_t s = seconds;
  ShortString r;
  if (s < 0) {
    r = "-";
    s = -s;
  }
  r += NumToStr(s / 60);
  r += ":";
  r += ZeroPadNum(s % 60, 2);
  return r;
}

ShortString FormatThousands(int64_t value) {
  std::string digits = std::to_string(value);
  std::string sign;
  // The sign is set aside so it is not counted as a digit; -123456 would otherwise be grouped as
  // "-,123,456".
  if (!digits.empty() && digits[0] == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  std::string r;
  size_t count = 0;
  for (size_t i = digits.size(); i-- > 0;) {
    // Works from the last digit forward and adds a separator only when another digit follows in
    // front of it, so 123456 gives "123,456" with none leading.
    if (count && count % 3 == 0) r.insert(r.begin(), static_cast<char>(ThousandsSeparator));
    r.insert(r.begin(), digits[i]);
    ++count;
  }
  return ShortString(sign + r);
}

// An empty text gives 0, as does a value beyond 32 bits. "G5" reads as 05, thus 5, but "12G" gives
// 0 because its bad character is in the third place.
uint32_t HexStrToInt(const ShortString& text) {
  ShortString s = text;
  // The first two places are the usual two-digit codes: a character there
  // that is no hex digit counts as "0".
  for (size_t i = 0; i < 2 && i < s.size(); ++i)
    if (HexValue(s[i]) < 0) s[i] = '0';
  uint64_t v = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    int h = HexValue(s[i]);
    if (h < 0) return 0;
    v = v * 16 + static_cast<uint64_t>(h);
    if (v > 0xFFFFFFFFull) return 0;
  }
  return static_cast<uint32_t>(v);
}

ShortString HexByte(uint8_t v) {
  static const char kHex[] = "0123456789ABCDEF";
  char buf[2] = {kHex[v >> 4], kHex[v & 15]};
  // buf has no terminating zero, so the length has to be passed along.
  return ShortString(std::string_view(buf, 2));
}

// High byte first; the narrowing cast for the second half drops the upper bits. 0x1A2B gives
// "1A2B".
ShortString HexWord(uint16_t v) {
  return HexByte(static_cast<uint8_t>(v >> 8)) + HexByte(static_cast<uint8_t>(v));
}

ShortString HexLong(uint32_t v) {
  return HexWord(static_cast<uint16_t>(v >> 16)) + HexWord(static_cast<uint16_t>(v));
}

// Both bounds are included and may come in either order.
bool InRange(int64_t value, int64_t a, int64_t b) {
  if (a > b) std::swap(a, b);
  return value >= a && value <= b;
}

// ---- Case (code page 437) ----

uint8_t UpCaseChar(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<uint8_t>(ch - 32);
  for (size_t i = 0; i < sizeof(kLowerHigh); ++i)
    if (kLowerHigh[i] == ch) return kUpperHigh[i];
  return ch;
}

uint8_t LoCaseChar(uint8_t ch) {
  if (ch >= 'A' && ch <= 'Z') return static_cast<uint8_t>(ch + 32);
  for (size_t i = 0; i < sizeof(kUpperHigh); ++i)
    if (kUpperHigh[i] == ch) return kLowerHigh[i];
  return ch;
}

// Maps byte for byte, so length and positions stay the same. GetOptionValue and ReplaceFirst
// depend on this when they search the capitals and then edit the original.
ShortString UpCaseStr(const ShortString& s) {
  ShortString r = s;
  for (size_t i = 0; i < r.size(); ++i) r[i] = UpCaseChar(r[i]);
  return r;
}

ShortString LoCaseStr(const ShortString& s) {
  ShortString r = s;
  for (size_t i = 0; i < r.size(); ++i) r[i] = LoCaseChar(r[i]);
  return r;
}

ShortString CapitalizeFirst(const ShortString& s) {
  ShortString r = s;
  if (!r.empty()) r[0] = UpCaseChar(r[0]);
  return r;
}

// ---- Trimming, padding, centring ----

ShortString TrimLeadBlanks(const ShortString& s) {
  size_t a = 0;
  while (a < s.size() && s[a] == ' ') ++a;
  return s.substr(a);
}

ShortString TrimTrailBlanks(const ShortString& s) {
  size_t b = s.size();
  while (b > 0 && s[b - 1] == ' ') --b;
  return s.substr(0, b);
}

ShortString TrimBlanks(const ShortString& s) { return ShortString(TrimBlanksOf(s.view())); }

ShortString CollapseBlanks(const ShortString& s) {
  ShortString r;
  for (size_t i = 0; i < s.size(); ++i) {
    // Looks back at the source, not the result, so a run of any length shrinks to one blank. Runs
    // at the ends keep one as well: "  a   b" gives " a b".
    if (s[i] == ' ' && i > 0 && s[i - 1] == ' ') continue;
    r.push_back(s[i]);
  }
  return r;
}

ShortString UnderscoresToBlanks(const ShortString& s) {
  ShortString r = s;
  for (size_t i = 0; i < r.size(); ++i)
    if (r[i] == '_') r[i] = ' ';
  return r;
}

ShortString DupChar(uint8_t ch, int count) { return ShortString(static_cast<size_t>(ClampWidth(count)), ch); }

ShortString PadRight(const ShortString& s, int width, uint8_t ch) {
  ShortString r = s;
  size_t w = static_cast<size_t>(ClampWidth(width));
  if (r.size() < w) r.resize(w, ch);
  return r;
}

ShortString PadLeft(const ShortString& s, int width, uint8_t ch) {
  size_t w = static_cast<size_t>(ClampWidth(width));
  if (s.size() >= w) return s;
  ShortString r(w - s.size(), ch);
  r += s;
  return r;
}

// Brings the text to exactly width, adding or dropping at the front when atFront is 1 and at the
// end otherwise. A width of 0 or less means no fitting at all, not an empty text.
ShortString FitToWidth(const ShortString& s, int width, bool blank, int atFront, bool byVisible) {
  ShortString r = s;
  if (width <= 0) return r;
  auto len = [&](const ShortString& t) -> int { return byVisible ? VisibleLength(t) : static_cast<int>(t.size()); };
  const uint8_t fill = blank ? ' ' : '0';
  int have = len(r);
  if (have < width) {
    ShortString pad(static_cast<size_t>(ClampWidth(width - have)), fill);
    if (atFront == 1) {
      r.Insert(pad, 1);
    } else {
      r += pad;
    }
    return r;
  }
  // Measured again after each removal, because with byVisible a dropped character may belong to a
  // colour code and leave the visible length as it was.
  while (have > width && !r.empty()) {
    if (atFront == 1) {
      r.Delete(1, 1);
    } else {
      r.pop_back();
    }
    have = len(r);
  }
  return r;
}

ShortString CenterJustify(const ShortString& s, int width, bool fit) {
  // Each half is rounded down separately. Width 10 and 3 visible characters give 5 - 1 = 4 blanks;
  // filling both sides makes 4 + 3 + 4 = 11, which is why fit ends with FitToWidth cutting from
  // the end.
  int n = width / 2 - VisibleLength(s) / 2;
  ShortString r;
  if (n > 0) r = DupChar(' ', n);
  r += s;
  if (fit) {
    if (n > 0) r += DupChar(' ', n);
    r = FitToWidth(r, width, true, 0, true);
  }
  return r;
}

// A text wider than the field gives a negative n, which DupChar turns into an empty fill. The
// total is not fitted to width: 3 characters in width 10 come out as 11 with both sides filled.
ShortString CenterWithChar(const ShortString& s, int width, uint8_t fillCh, bool bothSides) {
  int n = width / 2 - VisibleLength(s) / 2;
  ShortString fill = DupChar(fillCh, n);
  ShortString r = fill;
  r += s;
  if (bothSides) r += fill;
  return r;
}

// Leaves the positioning to a column code instead of blanks: 10 visible characters in width 80
// give column 40 - 5 = 35, hence "`X35:" before the text.
ShortString CenterByColumnCode(const ShortString& s, int width) {
  ShortString t = TrimBlanks(s);
  int column = width / 2 - VisibleLength(t) / 2;
  // A column below 1 would read as a move to the left ("`X-3:").
  if (column < 1) column = 1;
  ShortString r = "`X";
  r += NumToStr(column);
  r += ":";
  r += t;
  return r;
}

// An unknown alignCh or a width of 0 or less returns the text uncut. The four known ones pad it
// and then keep the first width characters, so an overlong number loses its last digits.
ShortString FormatField(const ShortString& s, int width, bool isNumber, uint8_t alignCh) {
  if (width <= 0) return s;
  ShortString r;
  switch (alignCh) {
    case ',':
      r = PadLeft(s, width);
      break;
    case '?':
      r = PadRight(s, width);
      break;
    case '.':
      r = isNumber ? PadLeft(s, width) : PadRight(s, width);
      break;
    case '`':
      r = CenterJustify(s, width, true);
      break;
    default:
      return s;
  }
  return r.Copy(1, width);
}

namespace {

// The raw index at which screen column pos (from 1) of a coloured text
// begins: right after its (pos - 1)th visible character.
template <typename Str>
size_t RawIndexOfColumn(const Str& target, size_t visibleBefore) {
  std::string_view v(reinterpret_cast<const char*>(target.data()), target.size());
  // Column 1 is the raw start, ahead of any codes that open the text.
  if (visibleBefore == 0) return 0;
  for (size_t k = 1; k <= v.size(); ++k)
    if (VisibleLengthAnsi(v.substr(0, k)) >= visibleBefore) return k;
  return v.size();
}

}  // namespace

// Pos is a screen column: padding counts visible characters, so the insert
// does too (for a text without codes this is a plain Insert at Pos).
void InsertPadded(const ShortString& s, ShortString& target, int pos) {
  if (pos < 1) pos = 1;
  size_t before = static_cast<size_t>(pos - 1);
  size_t have = VisibleLength(target);
  if (have < before) target += DupChar(' ', static_cast<int>(before - have));
  // RawIndexOfColumn counts from 0 and Insert from 1, hence the + 1. With target "ab" and pos 5,
  // two blanks are added first and s then goes in at raw position 5.
  target.Insert(s, static_cast<int>(RawIndexOfColumn(target, before)) + 1);
}

void InsertPaddedAnsi(const std::string& s, std::string& target, int pos) {
  if (pos < 1) pos = 1;
  size_t before = static_cast<size_t>(pos - 1);
  size_t have = VisibleLengthAnsi(target);
  if (have < before) target.append(before - have, ' ');
  target.insert(RawIndexOfColumn(target, before), s);
}

ShortString CopyColored(const ShortString& s, int start, int len) {
  // start is a raw position, while len counts visible characters. Copying stops as soon as len of
  // them are reached, so codes that follow the last one are left out.
  if (start < 1) start = 1;
  if (len <= 0 || static_cast<size_t>(start) > s.size()) return ShortString();
  ShortString tail = s.Copy(start, 255);
  size_t n = 0;
  while (n < tail.size() && VisibleLength(tail.substr(0, n)) < len) ++n;
  return tail.substr(0, n);
}

CharSet StrToCharSet(const ShortString& s) { return CharSet::Of(s.view()); }

// ---- Words and options ----

ShortString ExtractWord(const ShortString& s, int n, const CharSet& delims, bool quotes, bool keepDelim) {
  WordSpan w;
  std::string_view v = s.view();
  if (!FindWord(v, n, delims, quotes, w)) return ShortString();
  ShortString r(v.substr(w.textStart, w.textEnd - w.textStart));
  // w.end lies past a closing quote, so this is the delimiter right after the word. Only one is
  // added: word 1 of "a;; b" becomes "a;".
  if (keepDelim && w.end < v.size() && delims.contains(static_cast<uint8_t>(v[w.end]))) r.push_back(v[w.end]);
  return r;
}

int WordCount(const ShortString& s, const CharSet& delims, bool quotes) { return CountWords(s.view(), delims, quotes); }

void DeleteWord(ShortString& s, int n, const CharSet& delims, bool quotes) { DeleteWordIn(s, n, delims, quotes); }

void DeleteWordAnsi(std::string& s, int n, const CharSet& delims, bool quotes) { DeleteWordIn(s, n, delims, quotes); }

void TakeFirstWord(ShortString& s, const CharSet& delims, bool quotes, ShortString& word) {
  TakeFirstWordIn(s, delims, quotes, word);
}

void TakeFirstWordAnsi(std::string& s, const CharSet& delims, bool quotes, std::string& word) {
  TakeFirstWordIn(s, delims, quotes, word);
}

ShortString LastWord(const ShortString& s, const CharSet& delims, bool quotes) {
  return ExtractWord(s, WordCount(s, delims, quotes), delims, quotes);
}

// Splits at the first blank only, without skipping leading ones. AfterFirstWord uses the same
// split, so "a  b" leaves " b" with its second blank.
ShortString FirstWord(const ShortString& s) {
  int p = s.Pos(' ');
  return p == 0 ? s : s.Copy(1, p - 1);
}

ShortString AfterFirstWord(const ShortString& s) {
  int p = s.Pos(' ');
  return p == 0 ? ShortString() : s.Copy(p + 1, 255);
}

// Empty fields count, unlike empty stretches between words: field 3 of "a,,c" is "c". An empty
// field and a missing one both return an empty text.
ShortString GetCommaField(const ShortString& s, int n) {
  if (n < 1) return ShortString();
  std::string_view v = s.view();
  size_t start = 0;
  for (int i = 1; i < n; ++i) {
    size_t comma = v.find(',', start);
    if (comma == std::string_view::npos) return ShortString();
    start = comma + 1;
  }
  size_t end = v.find(',', start);
  if (end == std::string_view::npos) end = v.size();
  return ShortString(v.substr(start, end - start));
}

ShortString GetInitials(const ShortString& s) {
  ShortString r;
  size_t pos = 0;
  WordSpan w;
  while (NextWord(s.view(), pos, WordDelims, false, w)) {
    r.push_back(UpCaseChar(s[w.start]));
    pos = w.end;
  }
  return r;
}

ShortString GetOptionValue(const ShortString& key, ShortString& s, bool remove) {
  // An empty key would have nothing to match, so it returns before the search and leaves s alone.
  if (key.empty()) return ShortString();
  int p = UpCaseStr(s).Pos(UpCaseStr(key));
  if (p == 0) return ShortString();
  // With key "/N:" and s "A /N:5 B", p is 3, the value runs from index 5 to 6 and is "5". Removing
  // deletes 4 characters from position 3, so the blanks on both sides of the option stay.
  size_t valueStart = static_cast<size_t>(p - 1) + key.size();
  size_t valueEnd = valueStart;
  while (valueEnd < s.size() && s[valueEnd] != ' ') ++valueEnd;
  ShortString value = s.substr(valueStart, valueEnd - valueStart);
  if (remove) s.Delete(p, static_cast<int>(valueEnd - static_cast<size_t>(p - 1)));
  return value;
}

void ReplaceFirst(const ShortString& find, const ShortString& repl, ShortString& s, int maxLen) {
  if (!find.empty()) {
    int p = UpCaseStr(s).Pos(UpCaseStr(find));
    if (p > 0) {
      // Done in a long string, so the replaced text may grow past a short string's capacity before
      // it is cut.
      std::string r = s.str();
      r.replace(static_cast<size_t>(p - 1), find.size(), repl.view());
      s = r;
    }
  }
  // The cut applies even when nothing was found, and a negative maxLen empties s.
  size_t cap = static_cast<size_t>(ClampWidth(maxLen));
  if (s.size() > cap) s.resize(cap);
}

void SplitAtWrap(std::string& s, std::string& rest, int width) {
  rest.clear();
  if (s.empty()) return;
  auto isWrap = [](char c) { return WrapDelims.contains(static_cast<uint8_t>(c)); };
  size_t w = width < 0 ? 0 : static_cast<size_t>(width);
  // A line that fits and ends at a wrap character stays whole. One that fits but ends inside a
  // word is still split below, which moves the unfinished word to rest.
  if (s.size() <= w && isWrap(s.back())) return;
  size_t limit = s.size() < w ? s.size() : w;
  size_t cut = 0;  // characters kept, 0 when there is no wrap point
  // Searches backwards for the last wrap character within the width and keeps it in s: "hello
  // world" at width 8 gives "hello " and "world".
  for (size_t i = limit; i > 0; --i) {
    if (isWrap(s[i - 1])) {
      cut = i;
      break;
    }
  }
  // With no wrap point s keeps its full length, even beyond width, and rest stays empty; callers
  // must expect both.
  if (cut == 0) return;
  rest = s.substr(cut);
  s.resize(cut);
}

// Skips whole words from pos on, with blanks as the only delimiter and quotes honoured: "a b c"
// with pos 3 and skip 1 gives "c". A pos inside a word counts the remainder as the first word.
ShortString ExtractWordFrom(int pos, const ShortString& s, int skip) {
  if (pos < 1) pos = 1;
  ShortString tail = s.Copy(pos, 255);
  return ExtractWord(tail, (skip < 0 ? 0 : skip) + 1, CharSet{' '}, true);
}

// ---- Network addresses, EMSI texts, bits, flags, records ----

void FormatFidoAddress(ShortString& s, uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  s = NumToStr(zone);
  s += ":";
  s += NumToStr(net);
  s += "/";
  s += NumToStr(node);
  // A point of 0 means none and is left off, as in "2:5020/100".
  if (point != 0) {
    s += ".";
    s += NumToStr(point);
  }
}

void ParseFidoAddress(ShortString& s, uint16_t& zone, uint16_t& net, uint16_t& node, uint16_t& point) {
  ShortString t = TrimBlanks(s);
  // The domain goes first, as a dot in it would otherwise be taken for the start of the point.
  int at = t.Pos('@');  // a domain after the address is not part of it
  if (at > 0) t = t.Copy(1, at - 1);
  // An empty part leaves the caller's value alone, so zone, net and node must hold usable defaults
  // on entry.
  auto part = [](const ShortString& text, uint16_t& field) {
    if (!text.empty()) field = static_cast<uint16_t>(StrToNum(text));
  };
  int colon = t.Pos(':');
  if (colon > 0) {
    part(t.Copy(1, colon - 1), zone);
    t.Delete(1, colon);
  }
  int slash = t.Pos('/');
  if (slash > 0) {
    part(t.Copy(1, slash - 1), net);
    t.Delete(1, slash);
  }
  // Unlike the other fields, the point does not keep its old value: an address without one sets it
  // to 0.
  uint16_t newPoint = 0;
  int dot = t.Pos('.');
  if (dot > 0) {
    part(t.Copy(dot + 1, 255), newPoint);
    t = t.Copy(1, dot - 1);
  }
  part(t, node);
  point = newPoint;
  // s is rewritten from the completed fields, so "100" with zone 2 and net 5020 preset becomes
  // "2:5020/100".
  FormatFidoAddress(s, zone, net, node, point);
}

ShortString EscapeEmsiText(const ShortString& s) { return EscapeEmsi<ShortString>(s.view()); }
std::string EscapeEmsiText(const std::string& s) { return EscapeEmsi<std::string>(s); }
ShortString UnescapeEmsiText(const ShortString& s) { return UnescapeEmsi<ShortString>(s.view()); }
std::string UnescapeEmsiText(const std::string& s) { return UnescapeEmsi<std::string>(s); }

// Bit 0 comes first, the reverse of how binary is written: flags of 5 give "X-X-----".
void FlagsToStr(uint8_t flags, ShortString& s) {
  s.clear();
  for (int bit = 0; bit < 8; ++bit) s.push_back(ReadBit(flags, bit) ? 'X' : '-');
}

// Compares raw bytes, so padding inside a struct counts too; records should be zeroed before they
// are filled. A len of 0 reports no difference without touching either pointer.
bool RecordsDiffer(const void* a, const void* b, size_t len) { return len > 0 && std::memcmp(a, b, len) != 0; }

}  // namespace korvix
