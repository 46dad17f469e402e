// The screens that a sysop may lay out in a questionnaire of a fixed name
// (WHONLINE, LASTCALL, DATEDIT): the screen hands the script its start
// values and, for a list, a record hook through which the script fetches
// the list's records.
// The questionnaire engine fills RunScreenScript in; until then every such
// script counts as missing and the screens show their built-in lists.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/shortstring.h"

namespace korvix {

// The script's GetRecordInfo: fill Variables[First .. First + 7] (from 1)
// from record RecordNo (from 1), stepping over records that are not shown,
// towards the end of the list (Down) or its start.
using ScreenRecordHook =
    std::function<void(int32_t recordNo, std::vector<ShortString>& variables, int first, bool down)>;

// What every record hook does first: steps from RecordNo (from 1) over the
// records Shown refuses, towards the end of Recs (Down) or its start, and
// clears Variables[First .. First + 7] (made that long when shorter).  The
// record found (from 1), or 0 when the list runs out.
template <typename Rec, typename Shown>
int32_t StepToShownRecord(const std::vector<Rec>& recs, int32_t recordNo, Shown shown,
                          std::vector<ShortString>& variables, int first, bool down) {
  const int32_t n = static_cast<int32_t>(recs.size());
  int32_t i = recordNo;
  while (i >= 1 && i <= n && !shown(recs[static_cast<size_t>(i - 1)])) i += down ? 1 : -1;
  if (variables.size() < static_cast<size_t>(first + 8)) variables.resize(static_cast<size_t>(first + 8));
  for (int k = 0; k < 8; ++k) variables[static_cast<size_t>(first + k)].clear();
  return (i < 1 || i > n) ? 0 : i;
}

struct ScreenScriptHookTable {
  // Runs "NAME /N" with Variables[1..] set as given (index 0 unused) and
  // the record hook (may be empty); Result is the script's result text.
  // True when the script ran.  Default: none (no such script).
  std::function<bool(const ShortString& nameAndOptions, const std::vector<ShortString>& variables,
                     const ScreenRecordHook& recordHook, ShortString& result)>
      RunScreenScript;
};
extern ScreenScriptHookTable ScreenScripts;
void ResetScreenScripts();

}  // namespace korvix
