/*
 * Turns a sysop's list-line template into lines of pieces and decides which index entries a
 * listing shows. ExpandListTemplate walks the template once and takes field values from
 * ListCodeValue, and the Literal flag keeps those values apart from template text whose colour
 * codes act. GetDescriptionPos runs the same expansion with a marker in place of the description,
 * so the column it finds follows the layout rules of real lines. On the search side MatchListEntry
 * picks the test for the mode. The keyword test keeps its parsed search and its case table in
 * function statics from one entry to the next.
 */
#include "files/list_templates.h"

#include <cstring>
#include <string>

#include "foundation/colorcodes.h"
#include "foundation/crc.h"
#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/language.h"
#include "foundation/strings.h"

namespace korvix {

namespace {

// Without a language object the text is empty, so the mark shows nothing unless a width pads it.
ShortString PromptText(uint16_t nr) {
  ShortString s;
  if (LangObj) LangObj->GetPrompt(nr, s);
  return s;
}

// Blanks added at the end or characters cut at the end; with ZerosInFront
// zeros added at the front or characters cut at the front.
ShortString FitValue(const ShortString& v, int width, bool zerosInFront) {
  // Positions in Copy count from 1. With zeros in front, "42" at width 4 becomes "0042" and
  // "12345" becomes Copy(2, 4), "2345", so the low digits survive.
  if (width <= 0) return v;
  const int len = static_cast<int>(v.size());
  if (zerosInFront) return len < width ? PadLeft(v, width, '0') : v.Copy(len - width + 1, width);
  return len < width ? PadRight(v, width) : v.Copy(1, width);
}

ShortString UserDate(uint32_t packed, uint8_t yearRule) {
  ShortString date, s;
  PackedDateStr(packed, date);
  FormatUserDate(date, 0, yearRule, s);
  return s;
}

bool HasBit(uint8_t b, int bit) { return (b >> bit) & 1u; }

}  // namespace

// Each byte is replaced one for one, so the length and every column after it stay the same.
void BlankControlBytes(ShortString& s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] < 32 || s[i] == 127) s[i] = ' ';
}

ShortString ListingText(const ShortString& s) {
  ShortString out = s;
  BlankControlBytes(out);
  return out;
}

ShortString ListLineText(const ListLine& line) {
  ShortString s;
  for (const ListLinePiece& p : line) s += p.Text;
  return s;
}

void PadListName(const ShortString& name, int width, ShortString& s) {
  s = width > 0 ? FitValue(name, width, false) : PadRight(name, 12);
}

// Finds the field by its two letters, then fits it once at the end. Literal starts true and is
// cleared only for text from the language file and for letters that are no code.
ListLinePiece ListCodeValue(const ListTemplateEntry& e, const ShortString& code, int width) {
  const FilesHdrRecord& h = e.Hdr;
  ListLinePiece v;
  v.Literal = true;
  auto mark = [&](bool set, uint16_t prompt, const char* fixed) {
    if (!set) {
      // An unset mark is one blank rather than nothing, so the columns after it keep their place
      // even without a width.
      v.Text = " ";
    } else if (e.LanguageMarks) {
      v.Text = PromptText(prompt);
      v.Literal = false;
    } else {
      v.Text = fixed;
    }
  };
  const std::string c = code.str();
  if (c == "NE") {
    PadListName(e.Name, width, v.Text);
  } else if (c == "NN") {
    const int dot = e.Name.Pos('.');
    // A name without a dot is used whole, since Pos then gives 0.
    PadListName(dot ? e.Name.Copy(1, dot - 1) : e.Name, width, v.Text);
  } else if (c == "NA") {
    mark(HasBit(h.FileAttributes, kFdbAttrNotAvail), 602, "(Notavail)");
  } else if (c == "NW") {
    // Without Exitinfo the date is empty, and IsNewerThan then marks every file as new.
    const ShortString last = Exitinfo ? Exitinfo->UserInfo.LastDate.get() : ShortString();
    v.Text = IsNewerThan(h.UploadDate.get(), last) ? "*" : " ";
  } else if (c == "SB") {
    v.Text = PadLeft(NumToStr(h.FileSize.get()), 7);
  } else if (c == "SK") {
    // Whole kilobytes, rounded down: 1536 bytes show as 1 and 1023 bytes as 0.
    v.Text = PadLeft(NumToStr(h.FileSize.get() / 1024), 4);
  } else if (c == "UL") {
    v.Text = PadRight(h.UploaderName.get(), 35);
  } else if (c == "UD") {
    v.Text = UserDate(h.UploadDate.get(), 1);
  } else if (c == "FD") {
    v.Text = UserDate(h.FileDate.get(), 1);
  } else if (c == "LD") {
    v.Text = UserDate(h.LastDownloadDate.get(), 3);
  } else if (c == "FR") {
    mark(HasBit(h.FileAttributes, kFdbAttrFree) || HasBit(e.Area.FileAreaAttr, kFileAttrFree), 216, "(Free)");
  } else if (c == "TD") {
    v.Text = ZeroPadNum(h.DownloadCount.get(), 4);
  } else if (c.size() == 2 && c[0] == 'K' && c[1] >= '1' && c[1] <= '5') {
    // The range test in the condition keeps the index within 0 to 4: "K1" reads Keywords[0], "K5"
    // reads Keywords[4].
    v.Text = PadRight(h.Keywords[c[1] - '1'].get(), 15);
  } else if (c == "CS") {
    v.Text = ZeroPadNum(h.DownloadCost.get(), 3);
  } else if (c == "DF" || c == "DU") {
    v.Text = e.FirstDescLine;
    return v;  // never fitted
  } else if (c == "PW") {
    mark(!h.FilePassword.empty() || !e.Area.FileAreaPassword.empty(), 601, "(Password)");
  } else {
    // ExpandListTemplate compares the returned text with the letters it passed in to recognise
    // that no field was found.
    v.Text = code;  // the letters themselves
    v.Literal = false;
  }
  // Only the download count is padded and cut at the front. A cost of "005" at width 5 becomes
  // "005" and two blanks.
  v.Text = FitValue(v.Text, width, c == "TD");
  return v;
}

void ExpandListTemplate(const ListTemplateEntry& entry, const ShortString& tmpl, bool widthCodes,
                        std::vector<ListLine>& lines, int& lineCount) {
  // One empty line is there from the start, so lines.back() is valid and an empty template gives
  // one line with lineCount 0.
  lines.assign(1, ListLine());
  // The width stays in force across line breaks until another "#" code changes it.
  int width = 0;
  size_t lineLength = 0;
  ShortString text;  // the template's own text waiting to be added
  // Adds a piece within the room left on the line and joins it to the previous one when both have
  // the same Literal value. With capacity 255 and 250 characters used, a piece of 20 keeps its
  // first 5.
  auto add = [&](ListLinePiece piece) {
    const size_t room = ShortString::kCapacity - lineLength;
    if (piece.Text.size() > room) piece.Text.resize(room);
    if (piece.Text.empty()) return;
    lineLength += piece.Text.size();
    ListLine& line = lines.back();
    if (!line.empty() && line.back().Literal == piece.Literal)
      line.back().Text += piece.Text;
    else
      line.push_back(piece);
  };
  auto flush = [&] {
    add({text, false});
    text.clear();
  };
  const size_t n = tmpl.size();
  for (size_t i = 0; i < n;) {
    const uint8_t c = tmpl[i];
    if (c == '\r' || c == '|') {
      // Text collected so far belongs to the line being ended, so it must go in before the new
      // line is made.
      flush();
      i += (c == '\r' && i + 1 < n && tmpl[i + 1] == '\n') ? 2 : 1;
      if (lines.size() == kListTemplateMaxLines) break;  // the rest is dropped
      lines.emplace_back();
      lineLength = 0;
      continue;
    }
    // Both characters after the sign must exist. A final "@NE" qualifies, while a final "@N" stays
    // plain text.
    const bool twoMore = i + 2 < n;
    if (c == '#' && twoMore && widthCodes && tmpl[i + 1] >= '0' && tmpl[i + 1] <= '9' && tmpl[i + 2] >= '0' &&
        tmpl[i + 2] <= '9') {
      // "#12" gives 1 * 10 + 2 = 12. The code itself leaves nothing in the line.
      width = (tmpl[i + 1] - '0') * 10 + (tmpl[i + 2] - '0');
      i += 3;
      continue;
    }
    if ((c == '@' || c == '%' || c == '^') && twoMore) {
      ShortString code;
      code.push_back(UpCaseChar(tmpl[i + 1]));
      code.push_back(UpCaseChar(tmpl[i + 2]));
      ListLinePiece v = ListCodeValue(entry, code, width);
      if (v.Text == code) {
        text += tmpl.substr(i, 3);  // not a code: it stays as written
      } else {
        if (c == '%') v.Text = LoCaseStr(v.Text);
        if (c == '^') v.Text = UpCaseStr(v.Text);
        // The waiting template text stands before this value, so flushing later would swap the
        // two.
        flush();
        add(v);
      }
      i += 3;
      continue;
    }
    text.push_back(c);
    ++i;
  }
  flush();
  lineCount = static_cast<int>(lines.size()) - 1;
}

// Expands the template for an empty entry whose description is the marker "@DF", then looks for
// the marker. It is not expanded again, as values are not scanned for codes. For "@NE @DF" the
// empty name gives 12 blanks and the space one more, so the column is 14.
void GetDescriptionPos(const ShortString& tmpl, bool widthCodes, int& column, bool& multiLine) {
  ListTemplateEntry e;
  e.FirstDescLine = "@DF";
  std::vector<ListLine> lines;
  int count = 0;
  ExpandListTemplate(e, tmpl, widthCodes, lines, count);
  ShortString last;
  for (const ListLinePiece& p : lines[static_cast<size_t>(count)]) {
    ShortString t = p.Text;
    // Only template text can hold colour codes that act; a literal piece takes up all its
    // characters on screen.
    if (!p.Literal) StripColorCodes(t);
    last += t;
  }
  column = last.Pos("@DF");
  // Pos gives 0 when the last line has no description code.
  if (column < 1) column = 1;
  multiLine = count > 0;
}

// ---- Searches ----

namespace {

// A keyword search taken apart once and kept for the entries that follow.
struct KeywordSearch {
  struct Word {
    std::string needle;  // upper-cased
    uint8_t sign = 0;    // '+', '-' or 0
  };
  bool parsed = false;
  ShortString text;   // as given
  ShortString upper;  // the whole text upper-cased
  uint32_t crc = 0;
  std::vector<Word> words;
};

// Returns a reference to the one kept search. It holds the new words as soon as the function is
// called with another text, so callers must not keep it.
const KeywordSearch& ParseKeywordSearch(const ShortString& search) {
  static KeywordSearch k;
  if (k.parsed && k.text == search) return k;
  k.parsed = true;
  k.text = search;
  k.upper = UpCaseStr(search);
  k.crc = UpCaseCrc32(search);
  k.words.clear();
  // Without any "+" every word must be found ("-fax" then with its "-").
  const bool anyPlus = k.upper.Pos('+') > 0;
  const int count = WordCount(k.upper);
  for (int i = 1; i <= count; ++i) {
    ShortString w = ExtractWord(k.upper, i);
    KeywordSearch::Word word;
    // "+fax modem -beta" gives FAX with '+', MODEM with 0 and BETA with '-'. "fax modem" gives
    // both words '+'.
    if (!anyPlus) {
      word.sign = '+';
    } else if (w.front() == '+' || w.front() == '-') {
      word.sign = w.front();
      w.Delete(1, 1);
    }
    word.needle = w.str();
    k.words.push_back(std::move(word));
  }
  return k;
}

const uint8_t* FoldTable() {
  static uint8_t table[256];
  static bool made = false;
  if (!made) {
    for (int c = 0; c < 256; ++c) table[c] = UpCaseChar(static_cast<uint8_t>(c));
    made = true;
  }
  return table;
}

// Whether Needle (upper-cased, not empty) occurs in Text without regard to
// case.  The candidates for its first character are found with memchr, in
// both cases; the rest is compared through the fold table.
bool ContainsFolded(std::string_view text, const std::string& needle) {
  const size_t m = needle.size();
  // An empty needle counts as not found.
  if (m == 0 || text.size() < m) return false;
  const uint8_t* fold = FoldTable();
  const auto* n = reinterpret_cast<const uint8_t*>(needle.data());
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  // For a text of 10 and a needle of 3 a match can start at 0 to 7, so end is p + 8.
  const uint8_t* end = p + text.size() - m + 1;  // past the last place a match can start
  // The next place of each case of the first character, found as needed.
  const uint8_t first[2] = {n[0], LoCaseChar(n[0])};
  // Null lies before p, which makes the first pass search for both cases. Later a case is searched
  // again only when its last hit has fallen behind p.
  const uint8_t* next[2] = {nullptr, nullptr};
  const int cases = first[1] != first[0] ? 2 : 1;
  for (;;) {
    const uint8_t* at = end;
    for (int c = 0; c < cases; ++c) {
      if (next[c] != end && next[c] < p) {
        next[c] = static_cast<const uint8_t*>(std::memchr(p, first[c], static_cast<size_t>(end - p)));
        if (!next[c]) next[c] = end;
      }
      if (next[c] < at) at = next[c];
    }
    if (at == end) return false;
    size_t k = 1;
    while (k < m && fold[at[k]] == n[k]) ++k;
    if (k == m) return true;
    p = at + 1;
  }
}

bool MatchKeywords(const FilesIdxRecord& idx, std::string_view description, const ShortString& name, bool quick,
                   const ShortString& search) {
  const KeywordSearch& k = ParseKeywordSearch(search);
  // The whole text as one of the keywords, or within the name as the name
  // stands (so a long name in small letters does not match).
  for (const SLE32& crc : idx.KeywordCrcs)
    if (crc.get() != 0 && static_cast<uint32_t>(crc.get()) == k.crc) return true;
  if (name.Pos(k.upper) > 0) return true;
  if (quick) return false;
  // Matters when no word has a sign in front: "c++ lint" contains a "+" but both words get sign 0,
  // so finding either one is enough.
  bool matched = false;
  for (const KeywordSearch::Word& w : k.words) {
    const bool found = ContainsFolded(description, w.needle);
    if (w.sign == '+' ? !found : (w.sign == '-' && found)) return false;  // forbidden, whatever else matched
    matched = matched || found || w.sign == '-';
  }
  return matched;
}

}  // namespace

bool MatchListEntry(uint8_t mode, const FilesIdxRecord& idx, std::string_view description, const ShortString& name,
                    bool quick, const ShortString& search) {
  // Tested before the comment check, because a plain listing shows comment entries too.
  if (mode == kListAll) return true;
  if (idx.FileName.empty()) return false;  // a comment entry
  if (mode == kListNewFiles) return IsNewerThan(idx.UploadDate.get(), search);
  if (mode != kListKeywords && mode != kListByName) return false;
  // Declared out here because n may refer to it until the return.
  ShortString indexName;
  if (name.empty()) indexName = idx.FileName.get();
  const ShortString& n = name.empty() ? indexName : name;
  return mode == kListKeywords ? MatchKeywords(idx, description, n, quick, search) : MatchWildcard(search, n);
}

// Both sides are reduced to midnight of their day, so a file uploaded earlier on the same day as
// DateText still counts as new.
bool IsNewerThan(uint32_t packed, const ShortString& dateText) {
  if (TrimBlanks(dateText).empty()) return true;
  DosDateTime dt;
  UnpackDosDateTime(packed, dt);
  const CharSet dash{'-'};
  int32_t month = StrToNum(ExtractWord(dateText, 1, dash));
  int32_t day = StrToNum(ExtractWord(dateText, 2, dash));
  const int32_t year = ExpandYear(StrToNum(ExtractWord(dateText, 3, dash)));
  if (month > 12) month = 12;
  if (day > 31) day = 31;
  return LocalDateToUnix(dt.Year, dt.Month, dt.Day, 0, 0, 0) >= LocalDateToUnix(year, month, day, 0, 0, 0);
}

}  // namespace korvix
