// The .ral language file and its readable source form.
#include "foundation/ral_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/digits.h"
#include "foundation/language.h"

namespace korvix {

// Finds the index word for a file position, leaving w alone on failure. Position 0 is refused
// because a word of 0 marks an absent prompt in BuildRalLayout. Position 1000 gives 1000 + 3 =
// 1003.
bool RalEncodeIndex(uint32_t pos, uint16_t& w) {
  if (pos == 0 || pos > kRalMaxColourPos) return false;
  // Index words step by one except at multiples of 256, where the decoded
  // position stands still for one word; W = pos + pos div 255 lands on the
  // position in every block.  The very last position needs the last word.
  uint32_t cand = pos + pos / 255;
  if (cand > 0xFFFF) cand = 0xFFFF;
  // Decoding the word again makes sure that a reader arrives at the same position.
  if (RalDecodeIndex(static_cast<uint16_t>(cand)) != pos) return false;
  w = static_cast<uint16_t>(cand);
  return true;
}

// Works out where the header and the prompts of a file lie, passing over index words that point
// outside the bodies. Present, Colour and End are indexed by prompt number from 1, Entry from 0.
// End has a meaning only where Present is set.
void BuildRalLayout(const RalIndex& index, uint32_t fileSize, RalLayout& layout) {
  layout = RalLayout();
  uint16_t count = index.PromptCount;
  // The count comes from the file and may be too large, so it is limited before it drives the
  // loop.
  if (count > kRalMaxPrompts) count = kRalMaxPrompts;
  layout.Count = count;
  // Two bytes of count and two for each index word: 3 prompts give 8.
  layout.HeaderStart = 2 + 2u * count;

  // Present prompts ordered by position: each text ends where the next
  // colour byte further on in the file begins.  For a file written in prompt
  // order this is the next prompt's colour byte; it also keeps a prompt whole
  // when the entry after it is absent or the file is not in prompt order.
  std::vector<std::pair<uint32_t, int>> byPos;
  for (int n = 1; n <= count; ++n) {
    uint16_t w = index.Entry[n - 1];
    if (w == 0) continue;
    uint32_t pos = RalDecodeIndex(w);
    if (pos < layout.HeaderStart || pos >= fileSize) continue;  // not a body position
    layout.Present[n] = true;
    layout.Colour[n] = pos;
    byPos.emplace_back(pos, n);
  }
  std::sort(byPos.begin(), byPos.end());
  for (size_t i = 0; i < byPos.size(); ++i) {
    uint32_t end = fileSize;
    for (size_t j = i + 1; j < byPos.size(); ++j) {
      // Entries at the same position are skipped, so prompts that share a text share its end: with
      // positions 2000, 2000 and 2050 the first two both end at 2050.
      if (byPos[j].first > byPos[i].first) {
        end = byPos[j].first;
        break;
      }
    }
    layout.End[byPos[i].second] = end;
  }
  layout.HeaderEnd = byPos.empty() ? fileSize : byPos.front().first;
  // The unused index words of a file with fewer prompts belong to the index,
  // not to the header, when the bodies start after the whole index.
  if (layout.HeaderEnd >= kRalIndexSize) layout.HeaderStart = kRalIndexSize;
  // Keeps HeaderEnd - HeaderStart from wrapping below zero when the file is shorter than the index
  // its count calls for.
  if (layout.HeaderEnd < layout.HeaderStart) layout.HeaderEnd = layout.HeaderStart;
}

namespace {

// The arguments are long, so formats must use conversions such as %ld; unused arguments are
// ignored. Results are cut at 199 characters.
std::string Fmt(const char* fmt, long a, long b = 0, long c = 0) {
  char buf[200];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

// The rules a prompt text must follow to come out of the file as written.
bool CheckPromptText(const RalPrompt& p, int number, std::string& error) {
  std::string where = p.Line > 0 ? Fmt("line %ld: prompt %ld: ", p.Line, number) : Fmt("prompt %ld: ", number);
  // ReadRalFile ends a text at the marker, so bytes after it would be lost. The test adds 1 to i
  // because size() - 1 would wrap for an empty text.
  for (size_t i = 0; i + 1 < p.Text.size(); ++i) {
    if (static_cast<uint8_t>(p.Text[i]) == kRalHotKeyMarker) {
      error = where + "the hot-key marker (byte 255) may only be the last byte of a text";
      return false;
    }
  }
  size_t limit = RalColourShown(p.Colour) ? kRalMaxColouredText : kRalMaxText;
  if (p.Text.size() > limit) {
    error = where + Fmt("the text is %ld bytes long; at most %ld fit", static_cast<long>(p.Text.size()),
                        static_cast<long>(limit));
    if (limit == kRalMaxColouredText) error += " after the colour code of a coloured prompt";
    return false;
  }
  return true;
}

}  // namespace

// Lays out the whole index, the header text, then each prompt as a colour byte followed by its
// text. No length is stored; a reader gets it from the positions. ral is still empty when false is
// returned.
bool WriteRalFile(const RalContents& contents, std::string& ral, std::string& error) {
  ral.clear();
  error.clear();
  if (contents.Prompts.size() > static_cast<size_t>(kRalMaxPrompts)) {
    error = Fmt("%ld prompts given; a language file holds at most %ld", static_cast<long>(contents.Prompts.size()),
                kRalMaxPrompts);
    return false;
  }
  RalIndex index;
  index.PromptCount = static_cast<uint16_t>(contents.Prompts.size());
  std::string body = contents.Header;
  for (size_t i = 0; i < contents.Prompts.size(); ++i) {
    const RalPrompt& p = contents.Prompts[i];
    int number = static_cast<int>(i + 1);
    if (!CheckPromptText(p, number, error)) return false;
    // Taken before the colour byte is added, so the index points at that byte. After a header of
    // 10 bytes prompt 1 starts at kRalIndexSize + 10; if its text has 5 bytes, prompt 2 starts 6
    // further on.
    uint32_t pos = kRalIndexSize + static_cast<uint32_t>(body.size());
    uint16_t w = 0;
    if (!RalEncodeIndex(pos, w)) {
      std::string where = p.Line > 0 ? Fmt("line %ld: ", p.Line) : std::string();
      error = where + Fmt("prompt %ld would start at byte %ld, past byte %ld, the last one the index can point at; "
                          "shorten the texts",
                          number, static_cast<long>(pos), static_cast<long>(kRalMaxColourPos));
      return false;
    }
    index.Entry[i] = w;
    body.push_back(static_cast<char>(p.Colour));
    body += p.Text;
  }
  // The complete index is written even for few prompts; the positions above count on its being
  // kRalIndexSize bytes long.
  ral.assign(reinterpret_cast<const char*>(&index), sizeof index);
  ral += body;
  return true;
}

// Fails only for a file shorter than the index. An index word that points nowhere useful gives an
// empty prompt, not an error.
bool ReadRalFile(std::string_view ral, RalContents& contents, std::string& error) {
  contents = RalContents();
  error.clear();
  if (ral.size() < kRalIndexSize) {
    error = Fmt("the file is %ld bytes long, shorter than the %ld bytes of its index", static_cast<long>(ral.size()),
                kRalIndexSize);
    return false;
  }
  RalIndex index;
  std::memcpy(&index, ral.data(), sizeof index);
  RalLayout layout;
  BuildRalLayout(index, static_cast<uint32_t>(ral.size()), layout);
  contents.Header.assign(ral.substr(layout.HeaderStart, layout.HeaderEnd - layout.HeaderStart));
  // An absent prompt still gets an entry, because a prompt's number is its place in the vector.
  for (int n = 1; n <= layout.Count; ++n) {
    RalPrompt p;
    if (layout.Present[n]) {
      p.Colour = static_cast<uint8_t>(ral[layout.Colour[n]]);
      // The text ends at the next colour byte, at the size limit or with the hot-key marker,
      // whichever comes first; the marker is kept.
      for (uint32_t pos = layout.Colour[n] + 1; pos < layout.End[n] && p.Text.size() < kRalMaxText; ++pos) {
        p.Text.push_back(ral[pos]);
        if (static_cast<uint8_t>(ral[pos]) == kRalHotKeyMarker) break;
      }
    }
    contents.Prompts.push_back(std::move(p));
  }
  return true;
}

// ---- The readable source ----

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Turns the text between the quotes into bytes.
bool UnescapeText(std::string_view in, std::string& out, std::string& why) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    auto c = static_cast<uint8_t>(in[i]);
    if (c == '\\') {
      // The source "abc\" ends up here: QuotedText takes the last quote as the closing one, which
      // leaves the backslash nothing to escape.
      if (i + 1 >= in.size()) {
        why = "a backslash ends the text; write \\\\ for a backslash";
        return false;
      }
      char e = in[++i];
      switch (e) {
        case '\\': out.push_back('\\'); break;
        case '"': out.push_back('"'); break;
        case 'h': out.push_back(static_cast<char>(kRalHotKeyMarker)); break;
        case 'x': {
          int hi = i + 1 < in.size() ? HexValue(in[i + 1]) : -1;
          int lo = i + 2 < in.size() ? HexValue(in[i + 2]) : -1;
          if (hi < 0 || lo < 0) {
            why = "\\x must be followed by two hexadecimal digits";
            return false;
          }
          out.push_back(static_cast<char>(hi * 16 + lo));
          i += 2;
          break;
        }
        case '^': {
          if (i + 1 >= in.size()) {
            why = "\\^ must be followed by a letter or one of @ [ \\ ] ^ _ ?";
            return false;
          }
          auto k = static_cast<uint8_t>(in[++i]);
          // Folding comes first, so \^m and \^M both give 77 - 64 = 13. The characters from @ to _
          // map onto 0 to 31; 127 lies outside that range and is written with a question mark.
          if (k >= 'a' && k <= 'z') k = static_cast<uint8_t>(k - 32);
          if (k == '?') {
            out.push_back(static_cast<char>(127));
          } else if (k >= '@' && k <= '_') {
            out.push_back(static_cast<char>(k - '@'));
          } else {
            why = std::string("\\^") + static_cast<char>(k) + " is no control character";
            return false;
          }
          break;
        }
        default:
          why = std::string("unknown escape \\") + e + " (known: \\\\ \\\" \\h \\xHH \\^X)";
          return false;
      }
      continue;
    }
    // A tab typed between the quotes is refused here too.
    if (c < 32 || c == 127) {
      why = Fmt("a control byte (%ld) stands in the text; write it as \\^X or \\xHH", c);
      return false;
    }
    if (c >= 128) {
      why = Fmt("byte 0x%02lX is not ASCII; write code-page 437 characters as \\xHH", c);
      return false;
    }
    out.push_back(static_cast<char>(c));
  }
  return true;
}

// Reads the quoted text that starts at line[pos] (the opening quote).
bool QuotedText(std::string_view line, size_t pos, std::string& text, std::string& why) {
  if (pos >= line.size() || line[pos] != '"') {
    why = "the text must be in double quotes";
    return false;
  }
  // The last quote on the line closes the text, so quotes inside it need no escape. If the search
  // finds just the opening quote, the closing one is missing.
  size_t close = line.find_last_of('"');
  if (close == pos) {
    why = "the closing double quote is missing";
    return false;
  }
  for (size_t i = close + 1; i < line.size(); ++i) {
    if (!IsBlank(line[i])) {
      why = "nothing may follow the closing double quote";
      return false;
    }
  }
  return UnescapeText(line.substr(pos + 1, close - pos - 1), text, why);
}

size_t SkipBlanks(std::string_view line, size_t pos) {
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  return pos;
}

}  // namespace

// Reads an optional header line and then the prompts, stopping at the first error; contents may
// then hold the prompts read so far.
bool ParseRalSource(std::string_view source, RalContents& contents, std::string& error) {
  contents = RalContents();
  error.clear();
  bool headerSeen = false;
  int lineNo = 0;
  size_t start = 0;
  while (start < source.size()) {
    size_t nl = source.find('\n', start);
    std::string_view line = source.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? source.size() : nl + 1;
    ++lineNo;
    // A carriage return is no blank to IsBlank, so lines ending in CR LF would fail without this.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string where = Fmt("line %ld: ", lineNo);

    size_t pos = SkipBlanks(line, 0);
    if (pos == line.size() || line[pos] == '#') continue;

    std::string why;
    if (line.substr(pos, 6) == "header" && (pos + 6 == line.size() || IsBlank(line[pos + 6]))) {
      if (headerSeen) {
        error = where + "a second header line";
        return false;
      }
      if (!contents.Prompts.empty()) {
        error = where + "the header line must come before prompt 1";
        return false;
      }
      if (!QuotedText(line, SkipBlanks(line, pos + 6), contents.Header, why)) {
        error = where + why;
        return false;
      }
      // A flag is needed because an empty header text also counts as given.
      headerSeen = true;
      continue;
    }

    size_t numStart = pos;
    long number = 0;
    // Stops once the number exceeds 100000, so it cannot overflow. In 1234567 the 7 is left over,
    // and the check for a blank below rejects the line.
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && number <= 100000) {
      number = number * 10 + (line[pos] - '0');
      ++pos;
    }
    if (pos == numStart || (pos < line.size() && !IsBlank(line[pos]))) {
      error = where + "expected a prompt number, a colour and a text in double quotes (or a # comment)";
      return false;
    }
    // Numbers must run 1, 2, 3 without a gap, because WriteRalFile takes a prompt's number from
    // its place in the vector.
    long expected = static_cast<long>(contents.Prompts.size()) + 1;
    if (number > kRalMaxPrompts) {
      error = where + Fmt("prompt %ld: a language file holds prompts 1 to %ld", number, kRalMaxPrompts);
      return false;
    }
    if (number != expected) {
      if (number < expected)
        error = where + Fmt("prompt %ld comes again or out of order (prompt %ld was expected)", number, expected);
      else
        error = where + Fmt("prompt %ld follows prompt %ld; every number must be there, in order", number,
                            expected - 1);
      return false;
    }
    pos = SkipBlanks(line, pos);
    // Exactly two digits are required: 1E gives 30, while 1E0 fails because no blank follows the
    // second digit.
    int hi = pos < line.size() ? HexValue(line[pos]) : -1;
    int lo = pos + 1 < line.size() ? HexValue(line[pos + 1]) : -1;
    if (hi < 0 || lo < 0 || (pos + 2 < line.size() && !IsBlank(line[pos + 2]))) {
      error = where + Fmt("prompt %ld: the colour must be two hexadecimal digits (00 for none)", number);
      return false;
    }
    RalPrompt p;
    p.Colour = static_cast<uint8_t>(hi * 16 + lo);
    // Lets WriteRalFile name the source line for faults it finds later, such as a text that is too
    // long.
    p.Line = lineNo;
    if (!QuotedText(line, SkipBlanks(line, pos + 2), p.Text, why)) {
      error = where + Fmt("prompt %ld: ", number) + why;
      return false;
    }
    contents.Prompts.push_back(std::move(p));
  }
  return true;
}

namespace {

// The reverse of UnescapeText. A double quote goes out bare, because QuotedText looks for the last
// one on the line.
void AppendEscaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<uint8_t>(text[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == kRalHotKeyMarker && i + 1 == text.size()) {
      // Elsewhere in a text the same byte is written as \xFF.
      out += "\\h";
    } else if (c < 32) {
      out += "\\^";
      // Byte 13 becomes \^M, as 13 + 64 is 77.
      out.push_back(static_cast<char>(c + '@'));
    } else if (c == 127) {
      out += "\\^?";
    } else if (c >= 128) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

}  // namespace

std::string FormatRalSource(const RalContents& contents) {
  std::string out =
      "# Prompts of a Korvix language file.  Each line: number, colour (two hex\n"
      "# digits, background then foreground; 00 for none), text in double quotes.\n"
      "# Escapes: \\\\ backslash, \\h hot-key marker (ends a text), \\^X control\n"
      "# character, \\xHH any byte (code page 437).\n";
  // No line is needed for an empty header, since ParseRalSource starts with an empty one.
  if (!contents.Header.empty()) {
    out += "header \"";
    AppendEscaped(out, contents.Header);
    out += "\"\n";
  }
  for (size_t i = 0; i < contents.Prompts.size(); ++i) {
    char lead[16];
    // The number is the place in the vector plus one. The blanks that pad it to three places are
    // skipped on reading.
    std::snprintf(lead, sizeof lead, "%3d %02X \"", static_cast<int>(i + 1), contents.Prompts[i].Colour);
    out += lead;
    AppendEscaped(out, contents.Prompts[i].Text);
    out += "\"\n";
  }
  return out;
}

// Text lengths and file positions are checked in the second step, so a source can parse and still
// fail.
bool CompileRalSource(std::string_view source, std::string& ral, std::string& error) {
  ral.clear();
  RalContents contents;
  if (!ParseRalSource(source, contents, error)) return false;
  return WriteRalFile(contents, ral, error);
}

// Compiling the result need not give the same bytes: a prompt absent from the file comes out with
// an empty text and then gets an index word and a colour byte.
bool DumpRalSource(std::string_view ral, std::string& source, std::string& error) {
  source.clear();
  RalContents contents;
  if (!ReadRalFile(ral, contents, error)) return false;
  source = FormatRalSource(contents);
  return true;
}

}  // namespace korvix
