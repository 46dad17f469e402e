/*
 * Lets a caller type a text line by line and then change it from a menu until it is saved or
 * aborted. RunLineEditor draws the head, then runs Entry once and Menu until it gives an answer;
 * the menu can call Entry again. They share a LineEditorRun, in which current is the line after
 * the text, so the text has current - 1 lines, and whatever adds or deletes lines must move
 * current with them. EditLine does the typing for entry, editing and insertion, and hands back
 * through next a word that did not fit.
 */
#include "messaging/line_editor.h"

#include <algorithm>

#include "foundation/colorcodes.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "messaging/prompt_texts.h"
#include "terminal/config_texts.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"

namespace korvix {

namespace {

// The editor's screens are the echo of the caller's typing: they never test
// the pause and stop keys, which would take the keys of the next line (an
// "s" or a "p") typed ahead for an order to stop the output.
void Sys(const ShortString& s) { InOutObj->Write(s, Trust::System, false, CharSet()); }
// What the caller typed goes out through here, so that a backquote sequence in it is shown and not
// obeyed as a colour or cursor code.
void Lit(const ShortString& s) { InOutObj->Write(s, Trust::Literal, false, CharSet()); }
void NewLine() { Sys("\r\n"); }
void SysLn(const ShortString& s) {
  Sys(s);
  NewLine();
}

ShortString Bracketed(uint16_t nr) {
  ShortString s;
  if (LangObj) LangObj->GetBracketedPrompt(nr, s);
  return s;
}

// The bracket stands in column 5, so the dashes begin in column 6, where EditLine and ListLines
// put the first character of a line.
ShortString Ruler() {
  const ConfigRecord& c = Cfg();
  ShortString s = "`X5:`A14:";
  s += c.LeftBracket;
  s += DupChar('-', kLineEditorWidth);
  s += c.RightBracket;
  return s;
}

bool SessionGoesOn() { return !SessionEnded && Hooks.CheckSession(); }

// One editor run: the text, its limit and the line entry would write next.
struct LineEditorRun {
  StringArrayObj& text;
  int32_t limit;
  int32_t current;

  // A number outside the slots reads as an empty line, and Put ignores it. The loops that move
  // lines count on this when they reach past either end.
  ShortString Line(int32_t n) const { return n >= 1 && n <= text.Count ? text.Get(n) : ShortString(); }
  void Put(int32_t n, const ShortString& s) {
    if (n >= 1 && n <= text.Count) text.Put(n, s);
  }

  // Lines from 1 to Count, as the list shows them.
  void ListLines(int32_t count) {
    NewLine();
    SysLn(Ruler());
    for (int32_t n = 1; n <= count && !SessionEnded; ++n) {
      const ShortString line = Line(n);
      // A '>' among the first 15 characters marks the line as a quotation, which gets colour 7
      // instead of 3.
      Sys("`A2:" + NumToStr(n) + "`X4::`X6:" + (line.Copy(1, 15).Pos('>') > 0 ? "`A7:" : "`A3:"));
      Lit(line);
      NewLine();
    }
  }

  // Lines typed at Current until an empty one or the limit.
  void Entry() {
    for (;;) {
      // After an insertion current can already be past the limit; entry then ends here before a
      // key is read.
      if (current > limit) {
        SysLn(Prompt(276));
        return;
      }
      ShortString line = Line(current);
      ShortString next = Line(current + 1);
      EditLine(line, next, current);
      Put(current, line);
      // The carried word is stored in the next slot, where the next round finds it as the text to
      // go on from.
      if (current + 1 <= text.Count) Put(current + 1, next);
      // On an empty line current stays where it is, so it still names the line after the text.
      if (SessionEnded || line.empty()) return;
      ++current;
    }
  }

  // A line edited in place may have handed a word to the line after the
  // text: that line then belongs to the text.
  void TakeUpTypedLines() {
    while (current <= limit && !Line(current).empty()) ++current;
  }

  // The range offered runs to current, one past the text. An empty answer to either question, or a
  // last line before the first, deletes nothing.
  void DeleteLines() {
    const int32_t first = AskLineNumber(273, current, 1);
    if (first == 0) return;
    const int32_t last = AskLineNumber(274, current, 1);
    if (last == 0 || last < first) return;
    const int32_t span = last - first + 1;
    const int32_t end = std::min(text.Count, limit + 1);
    for (int32_t n = first; n <= end; ++n) Put(n, n + span <= end ? Line(n + span) : ShortString());
    // The line after the text moves back by the text lines deleted.
    const int32_t textDeleted = std::max(0, std::min(last, current - 1) - first + 1);
    // In that example current goes from 6 to 4. Had the range been 5 to 6, just one text line
    // would count, as slot 6 was the empty one, and current would become 5.
    current = std::max(1, current - textDeleted);
    for (int32_t n = current; n <= end; ++n) Put(n, ShortString());
  }

  // Edits a line where it stands; a word pushed out of it goes to the front of the next line or,
  // failing room, to a new line between the two. Next starts empty, so afterwards it holds nothing
  // but that word.
  void EditOneLine() {
    const int32_t n = AskLineNumber(275, current, 1);
    if (n == 0) return;
    ShortString line = Line(n);
    ShortString next;
    EditLine(line, next, n);
    Put(n, line);
    if (next.empty()) {
      // The caller chose the empty line after the text and filled it, so the text grows by it.
      if (n == current && !line.empty()) TakeUpTypedLines();
      return;
    }
    const ShortString after = Line(n + 1);
    if (after.empty()) {
      // The 1 is the blank between the two: a word of 5 before a line of 64 makes exactly 70 and
      // still fits.
      Put(n + 1, next);
    } else if (static_cast<int>(next.size() + 1 + after.size()) <= kLineEditorWidth) {
      Put(n + 1, next + " " + after);
    } else {
      // No room on the next line: the word gets a line of its own.
      for (int32_t k = std::min(text.Count, limit * 2); k > n + 1; --k) Put(k, Line(k - 1));
      Put(n + 1, next);
      // The line at n + 1 was part of the text and has moved down, so the end of the text moves
      // too.
      if (n + 1 < current) ++current;
    }
    TakeUpTypedLines();
  }

  void ShowNumberedLine(int32_t n) {
    Sys("`A2:" + NumToStr(n) + "`X4::`X6:`A3:");
    Lit(Line(n));
    NewLine();
  }

  // Each round works on the line as the round before left it. An empty answer to either question
  // ends the command, so a piece of text cannot be replaced by nothing.
  void ReplaceInLine() {
    const int32_t n = AskLineNumber(278, current, 1);
    if (n == 0) return;
    NewLine();
    SysLn("`A14:" + Prompt(279));
    ShowNumberedLine(n);
    NewLine();
    do {
      ShortString find, repl;
      Sys("`A3:" + Prompt(280));
      InputString(find, 40, 40, false, false, false, false, PrintableChars());
      NewLine();
      if (find.empty() || SessionEnded) return;
      Sys("`A3:" + Prompt(281));
      InputString(repl, 40, 40, false, false, false, false, PrintableChars());
      NewLine();
      if (repl.empty() || SessionEnded) return;
      ShortString line = Line(n);
      ReplaceFirst(find, repl, line);
      Put(n, line);
      NewLine();
      NewLine();
      SysLn("`A14:" + Prompt(282));
      ShowNumberedLine(n);
      NewLine();
    } while (SessionGoesOn());
  }

  // The new lines are collected apart and the text is moved once their number is known, so it
  // stays untouched when nothing is typed. One call takes at most limit lines, whatever the text
  // already holds.
  void InsertLines() {
    const int32_t at = AskLineNumber(277, current, 1);
    if (at == 0) return;
    std::vector<ShortString> added;
    ShortString line, next;
    for (;;) {
      if (static_cast<int32_t>(added.size()) >= limit) {
        SysLn("`A3:" + Prompt(276));
        break;
      }
      line = next;
      next.clear();
      EditLine(line, next, at + static_cast<int32_t>(added.size()));
      if (SessionEnded || line.empty()) break;
      added.push_back(line);
    }
    if (added.empty()) return;
    const int32_t count = static_cast<int32_t>(added.size());
    const int32_t end = std::min(text.Count, limit * 2);
    for (int32_t k = end; k >= at + count; --k) Put(k, Line(k - count));
    for (int32_t i = 0; i < count; ++i) Put(at + i, added[static_cast<size_t>(i)]);
    current = std::min(current + count, end + 1);
  }

  // The menu; true to save, false for an abort.
  bool Menu() {
    const ConfigRecord& c = Cfg();
    for (;;) {
      // A session that has ended counts as a save here; a caller that wants to drop the text then
      // must test SessionEnded itself, as EditOnlineMessageLines does.
      if (!SessionGoesOn()) return true;
      NewLine();
      ShortString head = "`A14:" + Prompt(287) + "  ";
      head += c.LeftBracket;
      head += NumToStr(current - 1) + " " + Prompt(288);
      head += c.RightBracket;
      SysLn(head);
      SysLn("`A11:" + Bracketed(289) + ",  " + Bracketed(290) + ", " + Bracketed(291) + ",    " + Bracketed(292) +
            ",    " + Bracketed(293) + ",");
      SysLn("`A11:" + Bracketed(294) + ",     " + Bracketed(295) + ", " + Bracketed(296) + ",    " + Bracketed(297));
      NewLine();
      Sys(Prompt(298));
      // Keys typed ahead were meant as text and must not be taken for a menu command.
      InputObj->ClearKeys();
      const uint8_t key = UpCaseChar(InputObj->ReadKey());
      if (SessionEnded) return true;
      uint16_t command = 0;
      for (uint16_t nr = 289; nr <= 297; ++nr)
        if (key != 0 && key == Hot(nr)) command = nr;
      if (command == 0) {
        NewLine();
        continue;
      }
      // Commands 289 to 292 delete, edit, replace and insert, which need at least one line of
      // text.
      if (command <= 292 && current == 1) {
        Sys("`A12:");
        NewLine();
        SysLn(Prompt(272));
        continue;
      }
      SysLn(Body(command));
      switch (command) {
        case 289: DeleteLines(); break;
        case 290: EditOneLine(); break;
        case 291: ReplaceInLine(); break;
        case 292: InsertLines(); break;
        case 293:
          if (Hooks.DisplayFile) Hooks.DisplayFile("EDITHELP", CharSet());
          break;
        case 294:
          Entry();
          break;
        case 295: ListLines(current - 1); break;
        case 296: return true;
        case 297:
          NewLine();
          if (InputObj->AskYesNo(299)) return false;
          break;
        default: break;
      }
    }
  }
};

}  // namespace

void EditLine(ShortString& line, ShortString& next, int32_t lineNo) {
  Sys("`A2:" + NumToStr(lineNo) + "`X4:: ");
  Sys("`A3:");
  if (!line.empty()) {
    Lit(line);
    Sys("`X-" + NumToStr(static_cast<int64_t>(line.size())) + ":");
  }
  InputString(line, kLineEditorWidth, kLineEditorWidth, false, true, false, false, PrintableChars());
  const int len = static_cast<int>(line.size());
  // Without a blank in it the line is one long word and stays whole.
  if (len >= kLineEditorWidth && line.Pos(' ') > 0 && !WordDelims.contains(line.back())) {
    int cut = len;
    while (cut > 0 && !WordDelims.contains(line[static_cast<size_t>(cut - 1)])) --cut;
    const ShortString word = line.Copy(cut + 1, len - cut);
    // The delimiter before the word is dropped as well. If it stands at 66, the word is characters
    // 67 to 70 and the line keeps 1 to 65.
    line = line.Copy(1, cut - 1);
    next = word + next;
    if (next.size() > kLineEditorWidth) next.resize(kLineEditorWidth);
    // Character k stands in column k + 5, so size + 6 is the first column after the shortened
    // line; the word is wiped from there.
    Sys("`X" + NumToStr(static_cast<int64_t>(line.size()) + 6) + ":`E:");
  }
  NewLine();
}

// Asks again until the number is in range. As 0 means no answer, lowest has to be at least 1 for
// the caller to tell the two apart.
int32_t AskLineNumber(uint16_t promptNr, int32_t highest, int32_t lowest) {
  const ConfigRecord& c = Cfg();
  const int width = static_cast<int>(std::max(NumToStr(lowest).size(), NumToStr(highest).size()));
  for (;;) {
    ShortString p = "`A2:" + Prompt(promptNr) + " ";
    p += c.LeftBracket;
    p += NumToStr(lowest) + "-" + NumToStr(highest);
    p += c.RightBracket;
    p += ": ";
    Sys(p);
    ShortString answer;
    InputString(answer, static_cast<uint8_t>(width), static_cast<uint8_t>(width), false, false, false, false,
                CharSet::Of("0123456789"));
    NewLine();
    if (TrimBlanks(answer).empty() || SessionEnded) return 0;
    const int32_t n = StrToNum(answer);
    if (n >= lowest && n <= highest) return n;
    NewLine();
    SysLn(Prompt(59) + " " + NumToStr(lowest) + "-" + NumToStr(highest));
    if (!SessionGoesOn()) return 0;
  }
}

void RunLineEditor(const MixedText& title, int32_t& lineLimit, StringArrayObj& text, int32_t present) {
  InOutObj->ClrScr();
  int width = 0;
  for (const TextPiece& p : title)
    width += p.TextTrust == Trust::System ? VisibleLength(p.Text) : static_cast<int>(p.Text.size());
  // Centres on the visible width: codes in system text take no columns, while other pieces count
  // in full. A width of 20 starts in column 39 - 10 = 29.
  Sys("`A3:`X" + NumToStr(std::max(1, 79 / 2 - width / 2)) + ":");
  for (const TextPiece& p : title) InOutObj->Write(p.Text, p.TextTrust, false, CharSet());
  NewLine();
  SysLn("`A3:" + CenterByColumnCode(Prompt(284) + " " + NumToStr(lineLimit) + " " + Prompt(285) + ", " +
                                        NumToStr(kLineEditorWidth) + " " + Prompt(286),
                                    79));
  NewLine();
  SysLn(Ruler());

  LineEditorRun run{text, lineLimit, 1};
  // Slots after the present lines may hold old text, which Entry would otherwise offer as lines to
  // go on from.
  for (int32_t n = present + 1; n <= lineLimit && n <= text.Count; ++n) run.Put(n, ShortString());
  if (present > 0) {
    run.ListLines(present);
    run.current = present + 1;
  }
  run.Entry();
  const bool save = run.Menu();
  lineLimit = save ? run.current : -1;
}

bool EditOnlineMessageLines(const MixedText& title, int maxLines, std::vector<ShortString>& lines) {
  // Twice the limit plus one is the room RunLineEditor asks for: 41 slots for 20 lines.
  StringArrayObj text(maxLines * 2 + 1);
  int32_t limit = maxLines;
  RunLineEditor(title, limit, text, 0);
  lines.clear();
  if (limit < 0 || SessionEnded) return false;
  // The limit now holds the line after the text, so the loop stops before it; a value of 1 means
  // that nothing was written.
  for (int32_t n = 1; n < limit; ++n) lines.push_back(text.Get(n));
  return !lines.empty();
}

}  // namespace korvix
