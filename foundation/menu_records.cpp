/*
 * Compiles the readable menu source into two byte images, menu records and lightbar records.
 * CompileMenuSource runs a fresh MenuCompiler, which cuts the source into lines, splits them into
 * tokens and hands Statement one keyword with its values at a time. The "menu" statement and each
 * "item" append an entry to both record vectors, and the settings that follow change the newest
 * one. Bars asked for on the menu as a whole are drawn after the last line, when texts and colours
 * are final. The outputs are written once everything has succeeded.
 */
#include "foundation/menu_records.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/colorcodes.h"
#include "foundation/digits.h"

namespace korvix {
namespace {

struct Token {
  std::string text;
  bool quoted = false;
};

// Splits a line into words and quoted texts.
bool Tokenize(std::string_view line, std::vector<Token>& out, std::string& error) {
  out.clear();
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    Token t;
    // A quote opens a text at the start of a token; inside a bare word it is an ordinary
    // character. The closing quote ends the token even without a blank after it.
    if (c == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        // The one escape is \xNN, so a quote inside a text is \x22 and a backslash \x5C. Digits
        // beyond the end of the line count as -1 and lead to the error. For \x41, 4 * 16 + 1 gives
        // 65.
        if (d == '\\') {
          int hi = i + 2 < line.size() ? HexValue(line[i + 2]) : -1;
          int lo = i + 3 < line.size() ? HexValue(line[i + 3]) : -1;
          if (i + 1 >= line.size() || line[i + 1] != 'x' || hi < 0 || lo < 0) {
            error = "a backslash must start \\xNN";
            return false;
          }
          t.text.push_back(static_cast<char>(hi * 16 + lo));
          i += 4;
          continue;
        }
        if (static_cast<unsigned char>(d) < 32 || static_cast<unsigned char>(d) > 126) {
          error = "a byte outside printable ASCII must be written \\xNN";
          return false;
        }
        t.text.push_back(d);
        ++i;
      }
      if (!closed) {
        error = "a text without its closing quote";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') t.text.push_back(line[i++]);
    }
    // A bare word has at least one character here, and Line relies on that when it looks at the
    // first one of t[0]. A quoted text may be empty.
    out.push_back(std::move(t));
  }
  return true;
}

// Accepts an optional minus and decimal digits, nothing else. Eleven characters are enough for
// -2147483648 and keep n far below the int64_t limit. When the range test fails v has already been
// overwritten, so it must not be used after false.
bool ParseNumber(const std::string& s, int64_t lo, int64_t hi, int64_t& v) {
  if (s.empty() || s.size() > 11) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '-') {
    neg = true;
    i = 1;
  }
  if (i >= s.size()) return false;
  int64_t n = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    n = n * 10 + (s[i] - '0');
  }
  v = neg ? -n : n;
  return v >= lo && v <= hi;
}

// "HH:MM" as minutes after midnight (00:00 to 23:59).
bool ParseClock(const std::string& s, int& minutes) {
  size_t colon = s.find(':');
  if (colon == std::string::npos) return false;
  int64_t h = 0, m = 0;
  if (!ParseNumber(s.substr(0, colon), 0, 23, h) || !ParseNumber(s.substr(colon + 1), 0, 59, m)) return false;
  minutes = static_cast<int>(h * 60 + m);
  return true;
}

// Calls part with each comma-separated piece of s (an empty s is one empty
// piece); false as soon as part is.
template <typename Part>
bool EachCommaPart(const std::string& s, Part part) {
  size_t start = 0;
  // The test is <= so that a comma at the end still yields its empty last piece: "1," calls part
  // with "1" and then with "".
  while (start <= s.size()) {
    size_t end = s.find(',', start);
    if (end == std::string::npos) end = s.size();
    if (!part(s.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

// "all", "none" or a list of numbers and ranges ("1-5,7") of 0..255.
bool ParseNumberSet(const std::string& s, ByteArray<32>& set) {
  std::memset(set.b, 0, sizeof set.b);
  if (s == "all") {
    std::memset(set.b, 0xFF, sizeof set.b);
    return true;
  }
  if (s == "none") return true;
  return EachCommaPart(s, [&set](const std::string& part) {
    // The first dash divides a range, so "-5" has an empty lower end and fails, as does a backward
    // range such as "7-3".
    size_t dash = part.find('-');
    int64_t a = 0, b = 0;
    if (dash == std::string::npos) {
      if (!ParseNumber(part, 0, 255, a)) return false;
      b = a;
    } else if (!ParseNumber(part.substr(0, dash), 0, 255, a) || !ParseNumber(part.substr(dash + 1), 0, 255, b) ||
               b < a) {
      return false;
    }
    // Number n is bit n % 8 of byte n / 8. The list "1-5,7" sets bits 1 to 5 and 7 of byte 0,
    // which makes 0xBE.
    for (int64_t n = a; n <= b; ++n) set.b[n / 8] = static_cast<uint8_t>(set.b[n / 8] | (1u << (n % 8)));
    return true;
  });
}

// A flag list such as "A1B2" (letters A-D in any case, digits 1-8) as a set.
bool ParseFlagList(const std::string& s, ByteArray<4>& flags) {
  // The letter selects the byte and the digit the bit: "A1B2" sets bit 0 of byte 0 and bit 1 of
  // byte 1. An empty string is accepted and leaves no flag set.
  std::memset(flags.b, 0, sizeof flags.b);
  if (s.size() % 2 != 0) return false;
  for (size_t i = 0; i < s.size(); i += 2) {
    char l = s[i];
    if (l >= 'a' && l <= 'd') l = static_cast<char>(l - 32);
    if (l < 'A' || l > 'D' || s[i + 1] < '1' || s[i + 1] > '8') return false;
    flags.b[l - 'A'] = static_cast<uint8_t>(flags.b[l - 'A'] | (1u << (s[i + 1] - '1')));
  }
  return true;
}

// The position in this table is the index into TimeStart and TimeEnd, which begin with Sunday, so
// the order must stay.
const char* const kDayNames[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

bool ParseDays(const std::string& s, bool (&days)[7]) {
  for (bool& d : days) d = false;
  if (s == "all") {
    for (bool& d : days) d = true;
    return true;
  }
  return EachCommaPart(s, [&days](const std::string& part) {
    int found = -1;
    for (int d = 0; d < 7; ++d)
      if (part == kDayNames[d]) found = d;
    if (found < 0) return false;
    days[found] = true;
    return true;
  });
}

// The defaults of a new item: open to everybody everywhere, all day.
void OpenItem(MenuRec& r) {
  // Zero already means no condition in the minimum and maximum fields. The sets and hours need
  // real values, because an empty set or an empty window lets nobody in. 1439 is 23 * 60 + 59.
  ZeroRecord(r);
  std::memset(r.Access.Nodes.b, 0xFF, sizeof r.Access.Nodes.b);
  std::memset(r.Access.Groups.b, 0xFF, sizeof r.Access.Groups.b);
  for (int d = 0; d < 7; ++d) {
    r.Access.TimeStart[d] = 0;
    r.Access.TimeEnd[d] = 1439;
  }
}

// Holds the state of one compilation. records_ and bars_ grow together, so index k is the same
// entry in both and index 0 is the menu itself. itemLines_ has no entry for the menu, so the item
// at index i has its line at i - 1.
class MenuCompiler {
 public:
  // Stops at the first error. mnu and mlb keep what they held until the whole source and its bars
  // have succeeded.
  bool Compile(std::string_view source, std::string& mnu, std::string& mlb, std::string& error) {
    size_t pos = 0;
    int lineNo = 0;
    while (pos <= source.size()) {
      size_t nl = source.find('\n', pos);
      if (nl == std::string_view::npos) nl = source.size();
      std::string_view line = source.substr(pos, nl - pos);
      ++lineNo;
      pos = nl + 1;
      lineNo_ = lineNo;
      if (!Line(line, error)) {
        error = "line " + std::to_string(lineNo) + ": " + error;
        return false;
      }
      if (nl == source.size()) break;
    }
    if (!haveMenu_) {
      error = "no \"menu\" line";
      return false;
    }
    // Column 0 means that no "bars" line was given, since that line accepts columns from 1.
    // Drawing waits until here because an item's text and colours may come on later lines.
    if (barsColumn_ && !DrawBars(error)) return false;
    mnu.assign(reinterpret_cast<const char*>(records_.data()), records_.size() * sizeof(MenuRec));
    mlb.clear();
    // A single bar is enough to write a lightbar record for every menu record, empty ones
    // included, so that positions in both files agree.
    if (anyBar_) mlb.assign(reinterpret_cast<const char*>(bars_.data()), bars_.size() * sizeof(LbarRec));
    return true;
  }

 private:
  // Feeds a line to Statement, once or, for an item with settings on its own line, several times.
  // A # starts a comment only at the front of the line; further on it belongs to an ordinary
  // token.
  bool Line(std::string_view raw, std::string& error) {
    std::vector<Token> t;
    if (!Tokenize(raw, t, error)) return false;
    if (t.empty() || (!t[0].quoted && t[0].text[0] == '#')) return true;
    if (t[0].quoted) {
      error = "a line starts with a keyword";
      return false;
    }
    if (t[0].text != "item" || t.size() <= 2) return Statement(t, error);
    // An item's settings may follow its key on the item's own line: each
    // starts at its keyword.
    if (!Statement({t[0], t[1]}, error)) return false;
    for (size_t i = 2; i < t.size();) {
      if (!IsItemSetting(t[i])) {
        error = "\"" + t[i].text + "\" is no setting of an item";
        return false;
      }
      // The values of a setting run up to the next bare keyword. item W type 52 text "^W^ho"
      // becomes three statements: item W, type 52 and the text. A value spelled like a keyword has
      // to be quoted.
      size_t end = i + 1;
      while (end < t.size() && !IsItemSetting(t[end])) ++end;
      if (!Statement(std::vector<Token>(t.begin() + static_cast<std::ptrdiff_t>(i),
                                        t.begin() + static_cast<std::ptrdiff_t>(end)),
                     error))
        return false;
      i = end;
    }
    return true;
  }

  // Must name the same keywords that Statement accepts for an item. One known to Statement alone
  // would work on a line of its own but not on the item's line.
  static bool IsItemSetting(const Token& t) {
    static const char* const kSettings[] = {"type",  "text",      "data",  "colour", "security", "flags-on",
                                            "flags-off", "time-left", "time-used", "age", "terminals", "speed",
                                            "credit", "credit-unless-billed", "nodes", "groups", "hours", "bar"};
    if (t.quoted) return false;
    for (const char* k : kSettings)
      if (t.text == k) return true;
    return false;
  }

  // Carries out one keyword. Before the first item a setting changes the menu's record, afterwards
  // the newest item, so menu settings cannot follow an item.
  bool Statement(const std::vector<Token>& t, std::string& error) {
    const std::string& key = t[0].text;
    size_t args = t.size() - 1;
    auto word = [&](size_t i) -> const std::string& { return t[i].text; };
    // Has to be called before word, text or number, because those index t without looking at its
    // size.
    auto need = [&](size_t lo, size_t hi) {
      if (args < lo || args > hi) {
        error = "\"" + key + "\" takes " + (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " +
                                                                               std::to_string(hi)) +
                " value" + (hi == 1 ? "" : "s");
        return false;
      }
      return true;
    };
    auto text = [&](size_t i, PStr<135>& field) {
      if (!t[i].quoted) {
        error = "\"" + key + "\" takes a text in double quotes";
        return false;
      }
      if (t[i].text.size() > 135) {
        error = "a text of more than 135 characters";
        return false;
      }
      field = ShortString(t[i].text);
      return true;
    };
    auto number = [&](size_t i, int64_t lo, int64_t hi, int64_t& v) {
      if (t[i].quoted || !ParseNumber(t[i].text, lo, hi, v)) {
        error = "\"" + key + "\" takes a number from " + std::to_string(lo) + " to " + std::to_string(hi);
        return false;
      }
      return true;
    };
    auto colours = [&](uint8_t& fg, uint8_t& bg) {
      int64_t f = 0, b = 0;
      if (!need(2, 2) || !number(1, 0, 15, f) || !number(2, 0, 15, b)) return false;
      fg = static_cast<uint8_t>(f);
      bg = static_cast<uint8_t>(b);
      return true;
    };

    if (key == "menu") {
      if (haveMenu_) {
        error = "a second \"menu\" line";
        return false;
      }
      if (!need(0, 0)) return false;
      haveMenu_ = true;
      records_.emplace_back();
      ZeroRecord(records_.back());
      bars_.emplace_back();
      ZeroRecord(bars_.back());
      return true;
    }
    if (!haveMenu_) {
      error = "the source starts with a \"menu\" line";
      return false;
    }
    if (key == "item") {
      if (!need(1, 1)) return false;
      // The menu's own record counts too, so a limit of 100 leaves room for 99 items.
      if (static_cast<int>(records_.size()) >= kMaxMenuRecords) {
        error = "more items than a menu can hold";
        return false;
      }
      uint8_t hot = 0;
      const std::string& k = word(1);
      if (k == "auto") {
        hot = kMenuAutoKey;
      } else if (t[1].quoted || k.size() == 1) {
        if (k.size() != 1) {
          error = "a hot key is one character";
          return false;
        }
        hot = static_cast<uint8_t>(k[0]);
      } else if (k.size() == 4 && k[0] == '\\' && k[1] == 'x' && HexValue(k[2]) >= 0 && HexValue(k[3]) >= 0) {
        // Tokenize decodes escapes inside quotes only, so a bare \x0D arrives here as four
        // characters and becomes 0 * 16 + 13 = 13.
        hot = static_cast<uint8_t>(HexValue(k[2]) * 16 + HexValue(k[3]));
      } else {
        error = "a hot key is one character, \"auto\" or \\xNN";
        return false;
      }
      if (hot == 0) {
        error = "a hot key cannot be 0";
        return false;
      }
      // Both vectors and the line list must grow in the same step, because DrawBars uses them
      // together.
      records_.emplace_back();
      OpenItem(records_.back());
      records_.back().HotKey = hot;
      bars_.emplace_back();
      ZeroRecord(bars_.back());
      itemLines_.push_back(lineNo_);
      return true;
    }

    MenuRec& r = records_.back();
    bool isMenu = records_.size() == 1;
    int64_t v = 0, w = 0;
    if (isMenu) {
      if (key == "prompt") return need(1, 1) && text(1, r.Display);
      if (key == "options") return need(1, 1) && text(1, r.Data);
      if (key == "colour") return colours(r.ForeGround, r.BackGround);
      // The highlight occupies the bytes that hold an item's type and the first byte of its
      // minimum security, hence the call to SetHighlight.
      if (key == "highlight") {
        uint8_t fg = 0, bg = 0;
        if (!colours(fg, bg)) return false;
        r.SetHighlight(fg, bg);
        return true;
      }
      if (key == "bars") {
        if (!need(2, 2) || !number(1, 1, 80, v) || !number(2, 1, 25, w)) return false;
        barsColumn_ = static_cast<uint8_t>(v);
        barsRow_ = static_cast<uint8_t>(w);
        return true;
      }
      error = "\"" + key + "\" is no setting of the menu";
      return false;
    }

    MenuAccessRec& a = r.Access;
    if (key == "type") {
      if (!need(1, 1) || !number(1, 0, 255, v)) return false;
      r.Typ = static_cast<uint8_t>(v);
      return true;
    }
    if (key == "text") return need(1, 1) && text(1, r.Display);
    if (key == "data") return need(1, 1) && text(1, r.Data);
    if (key == "colour") return colours(r.ForeGround, r.BackGround);
    if (key == "security") {
      if (!need(1, 2) || !number(1, 0, 65535, v)) return false;
      if (args == 2 && !number(2, 0, 65535, w)) return false;
      a.MinSecurity = static_cast<uint16_t>(v);
      // Without a second value the maximum becomes 0, no upper limit, even if an earlier line had
      // set one.
      a.MaxSecurity = static_cast<uint16_t>(args == 2 ? w : 0);
      return true;
    }
    if (key == "flags-on" || key == "flags-off") {
      if (!need(1, 1)) return false;
      if (!ParseFlagList(word(1), key == "flags-on" ? a.FlagsOn : a.FlagsOff)) {
        error = "a flag list is pairs of a letter A-D and a digit 1-8, such as \"A1B2\"";
        return false;
      }
      return true;
    }
    if (key == "time-left" || key == "time-used") {
      if (!need(1, 1) || !number(1, 0, 65535, v)) return false;
      (key == "time-left" ? a.MinTimeLeft : a.MinTimeUsed) = static_cast<uint16_t>(v);
      return true;
    }
    if (key == "age") {
      if (!need(1, 1) || !number(1, 0, 255, v)) return false;
      a.MinAge = static_cast<uint8_t>(v);
      return true;
    }
    if (key == "terminals") {
      if (!need(1, 3)) return false;
      // Cleared first so that a repeated line replaces the earlier choice. "ansi rip" gives 0x01 |
      // 0x04 = 5.
      a.Terminals = 0;
      for (size_t i = 1; i <= args; ++i) {
        if (word(i) == "ansi") a.Terminals |= kMenuTermAnsi;
        else if (word(i) == "avatar") a.Terminals |= kMenuTermAvatar;
        else if (word(i) == "rip") a.Terminals |= kMenuTermRip;
        else {
          error = "terminals are ansi, avatar and rip";
          return false;
        }
      }
      return true;
    }
    if (key == "speed") {
      if (!need(1, 2) || !number(1, 0, 4294967295LL, v)) return false;
      if (args == 2 && !number(2, 0, 4294967295LL, w)) return false;
      a.MinSpeed = static_cast<uint32_t>(v);
      a.MaxSpeed = static_cast<uint32_t>(args == 2 ? w : 0);
      return true;
    }
    if (key == "credit" || key == "credit-unless-billed") {
      if (!need(1, 1) || !number(1, -2147483648LL, 2147483647LL, v)) return false;
      (key == "credit" ? a.MinCredit : a.MinCreditUnlessBilled) = static_cast<int32_t>(v);
      return true;
    }
    if (key == "nodes" || key == "groups") {
      if (!need(1, 1)) return false;
      if (!ParseNumberSet(word(1), key == "nodes" ? a.Nodes : a.Groups)) {
        error = "\"" + key + "\" takes all, none or numbers and ranges of 0 to 255 such as 1-5,7";
        return false;
      }
      return true;
    }
    if (key == "hours") {
      bool days[7];
      int from = 0, to = 0;
      if (!need(3, 3)) return false;
      if (!ParseDays(word(1), days)) {
        error = "days are all, or sun, mon, tue, wed, thu, fri, sat separated by commas";
        return false;
      }
      if (!ParseClock(word(2), from) || !ParseClock(word(3), to)) {
        error = "times are HH:MM from 00:00 to 23:59";
        return false;
      }
      for (int d = 0; d < 7; ++d) {
        // Days not named keep their window, so several hours lines can build up a week. hours
        // mon,tue 08:00 17:30 stores 480 and 1050 at indexes 1 and 2.
        if (!days[d]) continue;
        a.TimeStart[d] = static_cast<uint16_t>(from);
        a.TimeEnd[d] = static_cast<uint16_t>(to);
      }
      return true;
    }
    if (key == "bar") {
      LbarRec& b = bars_.back();
      if (!need(4, 4) || !number(1, 1, 80, v) || !number(2, 1, 25, w)) return false;
      if (!text(3, b.Normal) || !text(4, b.Selected)) return false;
      b.Column = static_cast<uint8_t>(v);
      b.Row = static_cast<uint8_t>(w);
      // This flag also makes DrawBars leave the item's bar as given here.
      b.Flags = 1;
      anyBar_ = true;
      return true;
    }
    error = "\"" + key + "\" is no setting of an item";
    return false;
  }

  // The bars of a menu with "bars COL ROW": every item with a hot key and
  // no bar of its own gets one in column COL, at the row its text is shown
  // on: the first such item at ROW, and each item shown after it one row
  // further down (an item whose text ends in ";" keeps the next on its
  // line).  A bar is the item's text without its leading blanks and the
  // final ";", in the item's colours with the ^highlights^ (not selected) or
  // white on blue (selected), filled with blanks to the widest of the bars.
  bool DrawBars(std::string& error) {
    // Two passes are needed: the first colours and measures the texts, the second pads them to the
    // widest, which is not known before the last item.
    struct Drawn {
      size_t item;
      std::string normal, selected;
      size_t width;
    };
    std::vector<Drawn> drawn;
    const MenuRec& menu = records_[0];
    const uint8_t highlight = MakeAttr(menu.HighlightFg(), menu.HighlightBg());
    // Stays 0 until the first item with a hot key, even one with its own bar; auto items before
    // that take no row.
    int row = 0;
    bool sharesLine = false;
    for (size_t i = 1; i < records_.size(); ++i) {
      const MenuRec& r = records_[i];
      std::string text = r.Display.get().str();
      const bool keepsLine = !text.empty() && text.back() == ';';
      if (row == 0 && r.HotKey != kMenuAutoKey) row = barsRow_;
      if (row != 0 && r.HotKey != kMenuAutoKey && !bars_[i].HasBar()) {
        auto fail = [&](const std::string& why) {
          error = "line " + std::to_string(itemLines_[i - 1]) + ": " + why;
          return false;
        };
        // sharesLine comes from the item before, whatever its kind, so a ";" at the end of an auto
        // item's text also rules out a drawn bar here.
        if (sharesLine) return fail("an item on the line of the one before cannot have a bar of the menu's");
        if (row > 25) return fail("the menu's bars go below row 25");
        if (keepsLine) text.pop_back();
        size_t start = text.find_first_not_of(' ');
        text = start == std::string::npos ? std::string() : text.substr(start);
        Drawn d{i, "", "", 0};
        const uint8_t plain = MakeAttr(r.ForeGround, r.BackGround);
        // Each ^ switches colours and is not shown. "^S^ettings" gives a highlighted S and seven
        // plain letters, so its width is 8, while the stored text also holds the colour codes.
        bool lit = false;
        // No colour value equals -1, so the first character shown writes its colour code.
        int shown = -1;
        for (char c : text) {
          auto u = static_cast<unsigned char>(c);
          if (c == '^') {
            lit = !lit;
            continue;
          }
          if (u < 32 || c == '`' || c == '~')
            return fail("a bar is drawn from plain text; give the item a bar of its own");
          int want = lit ? highlight : plain;
          if (want != shown) {
            d.normal += "`A" + std::to_string(want) + ":";
            shown = want;
          }
          d.normal += c;
          d.selected += c;
          ++d.width;
        }
        // Returns to the item's colours so that the padding does not take the highlight. A text
        // with nothing to show gets its code here too, because shown is still -1.
        if (shown != plain) d.normal += "`A" + std::to_string(plain) + ":";
        bars_[i].Column = barsColumn_;
        bars_[i].Row = static_cast<uint8_t>(row);
        drawn.push_back(std::move(d));
      }
      // Runs for items without a drawn bar as well: once counting has started, their texts take up
      // rows too.
      sharesLine = keepsLine;
      if (row != 0 && !keepsLine) ++row;
    }
    size_t width = 0;
    for (const Drawn& d : drawn) width = std::max(width, d.width);
    // A bar covers the columns from COL to COL + width - 1. Column 70 with width 11 adds up to 81
    // and ends at column 80; width 12 is too much.
    if (barsColumn_ + width > 81) {
      error = "the menu's bars reach past column 80";
      return false;
    }
    for (Drawn& d : drawn) {
      std::string fill(width - d.width, ' ');
      d.normal += fill;
      d.selected = "`A" + std::to_string(MakeAttr(15, 1)) + ":" + d.selected + fill;
      // The limit includes the colour codes, so a text with many highlights can fail although its
      // bar is narrow.
      if (d.normal.size() > 135 || d.selected.size() > 135) {
        error = "line " + std::to_string(itemLines_[d.item - 1]) + ": a bar of more than 135 characters";
        return false;
      }
      LbarRec& b = bars_[d.item];
      b.Normal = ShortString(d.normal);
      b.Selected = ShortString(d.selected);
      b.Flags = 1;
      anyBar_ = true;
    }
    return true;
  }

  bool haveMenu_ = false;
  bool anyBar_ = false;
  int lineNo_ = 0;
  uint8_t barsColumn_ = 0, barsRow_ = 0;
  std::vector<MenuRec> records_;
  std::vector<LbarRec> bars_;
  std::vector<int> itemLines_;  // the source line of each item
};

}  // namespace

bool CompileMenuSource(std::string_view source, std::string& mnu, std::string& mlb, std::string& error) {
  MenuCompiler c;
  error.clear();
  return c.Compile(source, mnu, mlb, error);
}

}  // namespace korvix
