// What the terminal routines read of the system's configuration and
// language: the configuration record, a prompt's text and the colour macros
// of a pair of colours.
#pragma once

#include <cstdint>

#include "foundation/config.h"
#include "foundation/exitinfo.h"
#include "foundation/language.h"
#include "foundation/shortstring.h"
#include "foundation/strings.h"

namespace korvix {

// The configuration, or an empty one while none is loaded.
inline const ConfigRecord& Cfg() {
  static const ConfigRecord empty{};
  return RaConfig ? *RaConfig : empty;
}

// The text of prompt nr of the caller's language; empty without one.
inline ShortString Prompt(uint16_t nr) {
  ShortString s;
  if (LangObj) LangObj->GetPrompt(nr, s);
  return s;
}

// "`F<fg>:`B<bg>:", the macros that set both colours.
inline ShortString ColorMacros(uint8_t fg, uint8_t bg) {
  ShortString s("`F");
  s += NumToStr(fg);
  s += ":`B";
  s += NumToStr(bg);
  s += ":";
  return s;
}

}  // namespace korvix
