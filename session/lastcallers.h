// Two lists that callers call up from menus: today's callers (lastcall.bbs)
// and the user list (users.bbs, with a search text and an optional group
// filter).  The callers' list first tries the LASTCALL questionnaire, which
// reads the records through a record hook, so a sysop can lay it out.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/shortstring.h"

namespace korvix {

struct LastcallRecord;

// Whether a lastcall.bbs record is listed: it has a name, is not hidden and
// is not the sysop's while the configuration hides the sysop.
bool LastCallerShown(const LastcallRecord& rec);
// The LASTCALL script; true when it ran (then nothing else is shown).
bool RunLastCallersScript();
// The script's record hook: Variables[First..First+7] := name, handle, line,
// speed word, location, calls, logon and logoff time of record RecordNo
// (from 1), stepping over records that are not shown.
void LastCallRecordInfo(const std::vector<LastcallRecord>& recs, int32_t recordNo, std::vector<ShortString>& variables,
                        int first, bool down);
// Menu command: "/H" shows handles instead of names.
void ShowLastCallers(const ShortString& options);
// Menu command: "/H" handles, "/G" the caller's own group, "/G=<n>" group n.
void ListUsers(const ShortString& options);

}  // namespace korvix
