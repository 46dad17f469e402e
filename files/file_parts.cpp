#include "files/file_parts.h"

#include "files/area_utilities.h"
#include "files/file_database.h"
#include "files/tag_list.h"
#include "foundation/dosfile.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "session/doors.h"
#include "session/menu_dispatch.h"
#include "terminal/input.h"

namespace korvix {

namespace {

// The catalogue's header lock: once every attempt failed, the caller says
// whether to go on trying (prompt 623).
void InstallCatalogueHooks() {
  FdbHooks.AskKeepTrying = [] { return !SessionEnded && InputObj && InputObj->AskYesNo(623); };
}

// An outside program runs with the tag list closed (an empty taglist.ra
// erased, unless its command keeps it with *X); the list opens again after.
void InstallOutsideProgramHooks() {
  ExternalProgramHooks.CloseTagList = [](bool keepEmptyList) {
    TaggingObject& tags = TaggingObj();
    const bool empty = tags.IsOpen() && tags.Count() == 0;
    tags.Close();
    if (empty && !keepEmptyList) EraseFile(kTagListFile);
  };
  ExternalProgramHooks.ReopenTagList = [] { TaggingObj().Open(); };
}

void RegisterAreaUtilities() {
  RegisterMenuCommand(30, [](MenuCommandCall& call) -> uint8_t {
    ListAreaDirectory(call.Options, 0);
    return 0;
  });
}

}  // namespace

void InstallFileParts() {
  InstallCatalogueHooks();
  InstallOutsideProgramHooks();
  RegisterAreaUtilities();
  Hooks.StartTagList = StartTagList;
  Hooks.TaggedCount = [] { return TaggingObj().Count(); };
  Hooks.TaggedKBytes = [] { return TaggingObj().TotalKBytes(); };
}

}  // namespace korvix
