/*
 * Shows the command-line help as a modal window with tabs or, when the main window is headless, as
 * plain text on the standard error. Both ways take their lines from TabLines, which filters the
 * shared help table by tab name, so the names in kTabs must match the table's exactly. The form
 * keeps just the chosen tab; a key asks for a redraw, and the lines are built anew from that tab.
 */
#include "session/windows/help_window.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/cp437.h"
#include "session/cmdline.h"
#include "session/windows/main_window.h"
#include "session/windows/modal_form.h"

namespace korvix {

namespace {

const char* const kTabs[] = {"General options", "DOS", "OS/2", "Win9x/NT"};
constexpr int kTabCount = 4;

// An entry gives up to three lines, ending early at a null text. The option stands on the first
// alone, padded or cut to 14 characters, so a two-letter option gets 12 blanks and the texts line
// up.
std::vector<std::string> TabLines(const char* tab) {
  std::vector<std::string> lines;
  for (int i = 0; i < CommandLineHelpCount; ++i) {
    const HelpLine& h = CommandLineHelp[i];
    if (std::strcmp(h.Tab, tab) != 0) continue;
    for (int t = 0; t < 3 && h.Text[t]; ++t) {
      std::string opt = t == 0 ? h.Option : "";
      opt.resize(14, ' ');
      lines.push_back(opt + h.Text[t]);
    }
  }
  return lines;
}

class HelpForm final : public ModalForm {
 public:
  std::vector<ShortString> Lines() override {
    std::vector<ShortString> out{"Help Screen", ""};
    ShortString tabs;
    for (int t = 0; t < kTabCount; ++t) {
      tabs += t == tab_ ? "[" : " ";
      tabs += kTabs[t];
      tabs += t == tab_ ? "]" : " ";
      tabs += " ";
    }
    out.push_back(tabs);
    out.push_back("");
    for (const std::string& l : TabLines(kTabs[tab_])) out.push_back(ShortString(l));
    out.push_back("");
    out.push_back("<- -> change the tab                 [OK]");
    return out;
  }
  bool OnKey(const ConsoleKey& key) override {
    if (key.kind == ConsoleKey::kChar) {
      if (key.code == 13 || key.code == 27 || key.code == 'o' || key.code == 'O') Close();
      if (key.code == 9) tab_ = (tab_ + 1) % kTabCount;
    } else if (key.kind == ConsoleKey::kExtended) {
      if (key.code == scan::kRight) tab_ = (tab_ + 1) % kTabCount;
      // Adding kTabCount - 1 steps back without going below zero: from tab 0, (0 + 3) % 4 is 3,
      // the last tab.
      if (key.code == scan::kLeft || key.code == scan::kShiftTab) tab_ = (tab_ + kTabCount - 1) % kTabCount;
    }
    RedrawMainWindow();
    return true;
  }

 private:
  int tab_ = 0;  // "General options" first
};

}  // namespace

std::string THelpScreenForm::Text() {
  std::string s = "Help Screen\n";
  for (const char* tab : kTabs) {
    s += "\n";
    s += tab;
    s += ":\n";
    for (const std::string& l : TabLines(tab)) s += "  " + l + "\n";
  }
  return s;
}

void THelpScreenForm::ShowModal() {
  if (MainWindowHeadless()) {
    // Line ends stay line ends; only the characters go through the code page.
    std::string text, raw = Text();
    size_t pos = 0;
    while (pos < raw.size()) {
      size_t eol = raw.find('\n', pos);
      if (eol == std::string::npos) eol = raw.size();
      text += Cp437ToUtf8(std::string_view(raw).substr(pos, eol - pos)) + "\n";
      pos = eol + 1;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return;
  }
  HelpForm f;
  f.ShowModal();
}

}  // namespace korvix
