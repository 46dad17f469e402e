/*
 * Ties the file areas' code to the session by assigning functions to hook tables and registering
 * menu commands by number. InstallFileParts runs the groups one after another, and nothing is
 * listed or transferred until a command or hook is called. Most handlers are thin: they pass the
 * menu's options on with a fixed set of flags, and those flags are what sets similar commands
 * apart. State such as the caller's area or level is read at call time, not at registration.
 */
#include "files/file_parts.h"

#include "files/area_utilities.h"
#include "files/downloads.h"
#include "files/file_database.h"
#include "files/file_listing.h"
#include "files/file_viewing.h"
#include "files/protocols/protocol_front_end.h"
#include "files/tag_editor.h"
#include "files/tag_list.h"
#include "files/uploads.h"
#include "foundation/config.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/userfile.h"
#include "session/call.h"
#include "session/doors.h"
#include "session/menu_dispatch.h"
#include "terminal/input.h"

namespace korvix {

namespace {

uint16_t CallerFileArea() { return Exitinfo ? Exitinfo->UserInfo.FileArea.get() : 0; }

// The catalogue's header lock: once every attempt failed, the caller says
// whether to go on trying (prompt 623).
void InstallCatalogueHooks() {
  // Without a caller to ask, or once the session has ended, the answer is No, so the retries end
  // instead of going on forever.
  FdbHooks.AskKeepTrying = [] { return !SessionEnded && InputObj && InputObj->AskYesNo(623); };
}

// An outside program runs with the tag list closed (an empty taglist.ra
// erased, unless its command keeps it with *X); the list opens again after.
void InstallOutsideProgramHooks() {
  ExternalProgramHooks.CloseTagList = [](bool keepEmptyList) {
    TaggingObject& tags = TaggingObj();
    // The count is taken while the list is open, and the file is erased only after Close. A list
    // that was not open counts as not empty, so its file stays.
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

void RegisterListings() {
  struct Listing {
    uint8_t type, mode;
  };
  // The command numbers do not follow the mode numbers: 36 is the name search, mode 3, and 37 the
  // new-files search, mode 2.
  for (const Listing l : {Listing{31, kListArea}, Listing{35, kListKeywordSearch}, Listing{36, kListNameSearch},
                          Listing{37, kListNewSince}}) {
    const uint8_t mode = l.mode;
    // The mode is captured by value, since the handler runs long after the loop variable is gone.
    RegisterMenuCommand(l.type, [mode](MenuCommandCall& call) -> uint8_t {
      ListFiles(call.Options, mode, true);
      return 0;
    });
  }
  // Not interactive: the search starts from the caller's last date without asking for another.
  SessionParts.ListNewFiles = [](const ShortString& options) { ListFiles(options, kListNewSince, false); };
}

void RegisterViewing() {
  // Commands 34 and 38 ask the caller for a name, so the empty file name passed with them is not
  // read. Command 39 takes its file from the menu's options.
  RegisterMenuCommand(34, [](MenuCommandCall& call) -> uint8_t {
    ViewArchiveContents(call.Options, true, ShortString());
    return 0;
  });
  RegisterMenuCommand(38, [](MenuCommandCall& call) -> uint8_t {
    ViewTextFile(call.Options, true, ShortString());
    return 0;
  });
  RegisterMenuCommand(39, [](MenuCommandCall& call) -> uint8_t {
    DisplayAreaFile(call.Options);
    return 0;
  });
}

void InstallTagList() {
  Hooks.StartTagList = StartTagList;
  Hooks.TaggedCount = [] { return TaggingObj().Count(); };
  Hooks.TaggedKBytes = [] { return TaggingObj().TotalKBytes(); };
  // The more prompt's answers while a listing runs.
  Hooks.TagListedFiles = [] {
    // Outside a listing there is no list, and the hook does nothing. The same holds for the view
    // hook below.
    if (TagHeaderList* list = CurrentTagHeaderList()) TagListedFiles(*list);
  };
  Hooks.ViewListedFile = [] {
    if (TagHeaderList* list = CurrentTagHeaderList()) ViewListedFile(*list);
  };
  Hooks.EditTagList = [] { EditTagList(true, false, false, CallerFileArea(), false); };
  // Record numbers count from 1 here and from 0 in Read, so 1 reads record 0. The number may come
  // from an old tag, so 0 and anything above the current count are refused. An entry without a
  // long name counts as not found.
  TagListParts.CatalogueLongName = [](uint16_t area, uint16_t recNo, ShortString& longName) {
    FdbFileObj db(area, false);
    if (db.Error() != 0 || recNo == 0 || recNo > db.RecordCount()) return false;
    db.Read(recNo - 1);
    if (db.Error() != 0) return false;
    db.GetLongName(longName);
    return !longName.empty();
  };
  RegisterMenuCommand(71, [](MenuCommandCall&) -> uint8_t {
    EditTagList(false, false, false, CallerFileArea(), false);
    return 0;
  });
}

// Whether the caller stands at the sysop's level: the configured sysop, or
// a security at least that of the sysop's own record.
bool CallerAtSysopLevel() {
  if (!Exitinfo || !RaConfig) return false;
  const ShortString sysop = UpCaseStr(TrimBlanks(RaConfig->SysopName.get()));
  if (!sysop.empty() && sysop == UpCaseStr(TrimBlanks(Exitinfo->UserInfo.Name.get()))) return true;
  // The index -1 stands for no configured sysop, and the test below then fails before any record
  // is read. Otherwise a caller with security 100 passes against a sysop record of 100, and one
  // with 99 does not.
  const int32_t recNo = sysop.empty() ? -1 : SearchUser(sysop);
  UsersRecord rec;
  return recNo >= 0 && ReadUser(recNo, rec, false) &&
         Exitinfo->UserInfo.Security.get() >= rec.Security.get();
}

void RegisterTransfers() {
  TransferBookkeeping.CreditDownload = CreditDownload;
  TransferBookkeeping.EraseStagedCopies = EraseStagedCopies;
  RegisterMenuCommand(32, [](MenuCommandCall& call) -> uint8_t {
    DownloadFiles(call.Options, false, false, false, true, false);
    return 0;
  });
  RegisterMenuCommand(48, [](MenuCommandCall& call) -> uint8_t {
    // The last flag is on when "/FREE" stands anywhere in the options, in upper or lower case.
    DownloadFiles(call.Options, false, true, false, false, UpCaseStr(call.Options).Pos("/FREE") > 0);
    return 0;
  });
  // Tagging by path names files anywhere on the disk: the sysop's alone.
  RegisterMenuCommand(55, [](MenuCommandCall& call) -> uint8_t {
    // Worked out on each call, so a change of the caller's security takes effect at once.
    const bool byPath = CallerAtSysopLevel();
    DownloadFiles(call.Options, false, false, byPath, true, false);
    return 0;
  });
  RegisterMenuCommand(59, [](MenuCommandCall& call) -> uint8_t {
    DownloadFiles(call.Options, true, false, false, true, false);
    return 0;
  });
  // The message reader's attach key: the attach directory listed, then
  // every file of it sent as a free file.
  Hooks.SendAttachedFiles = [](const ShortString& dir) -> int32_t {
    const ShortString withSlash = EnsureBackslash(dir);
    // Counted before anything is shown, so an empty directory gives no list and no transfer. The
    // result is the number of files found, not of files that arrived.
    const int32_t files = CountFiles(withSlash);
    if (files <= 0) return 0;
    ListAreaDirectory(withSlash, 1);
    DownloadFiles(withSlash + "*.*", false, true, false, false, true);
    return files;
  };
  // The message writer's attaches and uploaded text.
  Hooks.ReceiveAttachedFiles = [](const ShortString& dir) -> int32_t {
    // UploadFiles reports through its last argument, so the count starts at 0 and stays so if
    // nothing is set.
    int32_t count = 0;
    UploadFiles(ShortString(), true, false, dir, count);
    return count;
  };
  Hooks.UploadMessageText = [] {
    // Here the count only answers whether something came in; the number itself is dropped.
    int32_t count = 0;
    UploadFiles(ShortString(), false, true, ShortString(), count);
    return count > 0;
  };
  RegisterMenuCommand(33, [](MenuCommandCall& call) -> uint8_t {
    int32_t count = 0;
    UploadFiles(call.Options, false, false, ShortString(), count);
    return 0;
  });
}

}  // namespace

// No command number and no hook is filled by two of these steps, so none of them replaces what
// another has set.
void InstallFileParts() {
  InstallCatalogueHooks();
  InstallOutsideProgramHooks();
  RegisterAreaUtilities();
  RegisterListings();
  RegisterViewing();
  InstallTagList();
  RegisterTransfers();
  Hooks.ClearLineStaging = ClearLineStaging;
}

}  // namespace korvix
