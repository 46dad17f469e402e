// The pieces of language prompts the message screens are built from: a
// prompt's body (without its hot key), its hot key, and a colour macro.
#pragma once

#include <cstdint>

#include "foundation/language.h"
#include "foundation/shortstring.h"
#include "foundation/strings.h"

namespace korvix {

inline ShortString Body(uint16_t nr) {
  ShortString s;
  if (LangObj) LangObj->GetPromptBody(nr, s);
  return s;
}

inline uint8_t Hot(uint16_t nr) { return LangObj ? LangObj->GetHotkey(nr) : 0; }

inline ShortString AttrMacro(uint8_t attr) { return "`A" + NumToStr(attr) + ":"; }

}  // namespace korvix
