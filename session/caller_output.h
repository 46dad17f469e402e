// The short forms the session's parts write to the caller with: the
// system's own text (its codes and macros act), text taken as it stands
// (names and answers from the caller, values of records), and line ends.
#pragma once

#include <initializer_list>
#include <string>

#include "foundation/shortstring.h"
#include "terminal/output.h"

namespace korvix {

inline void Sys(const ShortString& s) { InOutObj->Write(s, Trust::System); }
inline void Lit(const ShortString& s) { InOutObj->Write(s, Trust::Literal); }
inline void SysLn(const ShortString& s) { InOutObj->WriteLn(s, Trust::System); }
inline void NewLine() { InOutObj->NewLine(); }

// A prompt of the system's own with each "%s" filled, in order, by the next
// value: the prompt's pieces act on their codes, the values are written as
// they stand (never read as formats or codes).
inline void SysFill(const ShortString& format, std::initializer_list<ShortString> values) {
  auto v = values.begin();
  std::string piece;
  const std::string_view f = format.view();
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 's') {
      Sys(ShortString(piece));
      piece.clear();
      if (v != values.end()) Lit(*v++);
      ++i;
    } else {
      piece.push_back(f[i]);
    }
  }
  Sys(ShortString(piece));
}

}  // namespace korvix
