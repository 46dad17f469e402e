// The short forms the session's parts write to the caller with: the
// system's own text (its codes and macros act), text taken as it stands
// (names and answers from the caller, values of records), and line ends.
#pragma once

#include "foundation/shortstring.h"
#include "terminal/output.h"

namespace korvix {

inline void Sys(const ShortString& s) { InOutObj->Write(s, Trust::System); }
inline void Lit(const ShortString& s) { InOutObj->Write(s, Trust::Literal); }
inline void SysLn(const ShortString& s) { InOutObj->WriteLn(s, Trust::System); }
inline void NewLine() { InOutObj->NewLine(); }

}  // namespace korvix
