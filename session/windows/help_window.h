// The help window THelpScreenForm ("Help Screen"): the command-line options
// on four tabs (General options, DOS, OS/2, Win9x/NT), Left and Right (or
// Tab) change the tab, Enter or Esc is OK.  Headless, the same lines go to
// the standard error.
#pragma once

#include <string>

namespace korvix {

class THelpScreenForm {
 public:
  static void ShowModal();
  // The lines of the help as the headless form writes them.
  static std::string Text();
};

}  // namespace korvix
