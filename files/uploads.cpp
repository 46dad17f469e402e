/*
 * Receives files from a caller or copies them from a local disk, then has them described, entered
 * in the area's catalogue and scanned. UploadFiles picks the area and directory, and
 * UploadFromDisk or UploadByProtocol fills the shared table UploadsRec. ProcessUploads then walks
 * that table, blanking the name of an upload that is refused, and the later scan and count skip
 * blank names. UploadsCount is set to zero before and after a run, so one run never sees another's
 * entries. Attachments and message texts use the same path but skip the catalogue and the scan.
 */
#include "files/uploads.h"

#include <set>
#include <string>
#include <vector>

#include "comms/comobject.h"
#include "files/area_utilities.h"
#include "files/downloads.h"
#include "files/external_protocols.h"
#include "files/fdb_manager.h"
#include "files/file_database.h"
#include "files/protocols/abstract_protocol.h"
#include "files/protocols/protocol_front_end.h"
#include "foundation/config.h"
#include "foundation/datafile_records.h"
#include "foundation/datafiles.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/hooks.h"
#include "foundation/local_dos_time.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "session/access.h"
#include "session/caller_output.h"
#include "session/doors.h"
#include "session/endcall.h"
#include "session/limits.h"
#include "session/sessioncheck.h"
#include "session/useron.h"
#include "terminal/output.h"
#include "terminal/interpreter.h"
#include "terminal/config_texts.h"
#include "terminal/displayfile.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"

namespace korvix {

namespace {

// Sizes are kept as signed 32-bit numbers in the upload table, so a larger file is refused before
// its size is narrowed.
constexpr int64_t kLargestFile = 0x7FFFFFFF;

void WaitEnter() { InputObj->PressEnter(false, true); }

// The state of one run of the command.
struct UploadRun {
  uint16_t Area = 0;
  FilesRecord AreaRec;
  ShortString Dir;  // with its backslash
  // The files go to the directory the caller of UploadFiles gave, and are logged and counted but
  // not described, entered or scanned.
  bool AttachMode = false;
  // The upload is a single text received as "msgtmp"; Dir stays empty and UploadsRec is not
  // processed.
  bool MessageText = false;
};

// The names of the regular files in Dir now.
std::set<std::string> FilesIn(const ShortString& dir) {
  std::set<std::string> names;
  std::string host;
  std::vector<FsDirEntry> entries;
  // A directory that cannot be resolved or listed gives an empty set.
  if (ResolveDosPath(StripBackslash(dir).view(), host) == 0 && FsListDir(host, entries) == 0)
    for (const FsDirEntry& e : entries)
      if (e.info.isRegular) names.insert(e.name);
  return names;
}

bool Listed(const std::string& name) {
  // Compares the exact spelling, and a blanked entry no longer counts as listed.
  for (int i = 0; i < UploadsCount; ++i)
    if (UploadsRec[i].FileName.str() == name) return true;
  return false;
}

// What an outside protocol put into the directory and is not listed (the
// remains of a failed or aborted transfer) goes again; a file that another
// node's upload has entered in the area meanwhile stays.  The built-in
// protocols erase what they made themselves, so other nodes' uploads into
// the same directory are never swept away with it.
void EraseUnlisted(const ShortString& dir, int32_t area, const std::set<std::string>& before) {
  // FilesIn returns a finished set, so erasing files does not disturb the loop.
  for (const std::string& name : FilesIn(dir)) {
    if (before.count(name) || Listed(name) || FindFileInArea(area, ShortString(name), false) > 0) continue;
    ShortString path;
    if (JoinOutsideName(dir, ShortString(name), path)) EraseFile(path);
  }
}

int64_t FreeBytes(const ShortString& dir) { return GetDiskFreeOf(dir); }

void ShowFreeSpace(const ShortString& dir) {
  SysLn(ShortString("`A14:") + Prompt(176) + FormatThousands(FreeBytes(dir)) + " " + Prompt(177));
}

bool EnoughSpace(const ShortString& dir) {
  // Compares whole kilobytes. With a minimum of 1000, 1,023,999 bytes give 999 and are too little,
  // while 1,024,000 are enough. Without a configuration there is no minimum.
  return !RaConfig || FreeBytes(dir) / 1024 >= RaConfig->ConfigWord1540.get();
}

// The free space shown on a clear screen (with Show) and checked.
bool FreeSpaceChecked(const ShortString& dir, bool show) {
  if (show) {
    InOutObj->ClrScr();
    ShowFreeSpace(dir);
  }
  if (EnoughSpace(dir)) return true;
  SysLn(ShortString("`A12:") + Prompt(179));
  WaitEnter();
  return false;
}

// Moves a held upload to its name in the area's directory, never over a
// file there.
bool PlaceUpload(const ShortString& from, const ShortString& to) {
  int err = FsRename(from.view(), to.view(), false);
  // A rename cannot cross devices, so the file is moved by MoveFileByName instead. The error code
  // set on failure just has to differ from 0, as callers get a yes or no.
  if (err == kErrNotSameDevice) err = MoveFileByName(from, to) ? 0 : kErrFileExists;
  return err == 0;
}

// Enters, logs and scans what came in: in the area's directory, or held in
// the line's staging there (Staging) until each is entered.
void ProcessUploads(const UploadRun& run, const ShortString& protocolName, int32_t& files, int32_t& kilobytes,
                    const ShortString& staging = ShortString()) {
  bool headerShown = false;
  for (int i = 0; i < UploadsCount && !SessionEnded; ++i) {
    UploadEntry& u = UploadsRec[i];
    if (u.FileName.empty()) continue;
    // path is the file's final place and at is where it lies now; without staging the two are the
    // same.
    ShortString path, at;
    if (!JoinOutsideName(run.Dir, u.FileName, path) ||
        (!staging.empty() && !JoinOutsideName(staging, u.FileName, at))) {
      // A name that cannot be joined to the directory is dropped without touching a file, and the
      // blank name keeps it out of the scan and the count.
      u.FileName = "";
      continue;
    }
    if (staging.empty()) at = path;
    bool entered = true;
    if (!run.AttachMode && !run.MessageText) {
      FsFileInfo info;
      // Asks the disk for the size, because u.Size cannot hold one above the limit.
      const bool tooLarge = FsStat(at.view(), info) == 0 && info.size > kLargestFile;
      // EnterUploadedFile moves a held file into place itself, after the description is given.
      entered = !tooLarge && EnterUploadedFile(u.FileName, u.Size, run.Area, run.Dir, headerShown, at);
    } else if (at != path) {
      // An attachment has no catalogue entry to make, so it is just moved out of the staging.
      entered = PlaceUpload(at, path);
    }
    if (!entered) {
      // Refused: it does not stay in the area's directory (nor in the
      // staging; a file another node placed under its name meanwhile stays).
      EraseFile(at);
      u.FileName = "";
      continue;
    }
    ++files;
    // Each file is rounded down by itself: two uploads of 1500 bytes add 1 each, so 2.
    kilobytes += u.Size / 1024;
    WriteSysLog('>', ShortString("Upload [") + protocolName + "] " + run.Dir + u.FileName + ", " + NumToStr(u.Cps) +
                         " CPS");
    WriteSysLog('>', ShortString("(") + NumToStr(u.Size) + " bytes, " + NumToStr(u.Size / 1024) + "k)");
  }
  // Clears what remains in the staging, also when the session ended before the loop was through.
  if (!staging.empty()) EraseDirFiles(staging + "*.*", true);
  // Runs after the loop, when the entered files are in their final directory, which is where the
  // scan looks for them.
  if (!run.AttachMode && !run.MessageText) ScanUploads(run.Area, run.AreaRec, run.Dir);
}

// The files the sender offered that were not taken, each named with why.
void TellRefusedUploads() {
  for (const RefusedUpload& r : RefusedUploads()) {
    if (r.Why == UploadRefusal::kOther) {
      Sys(ShortString("`A12:") + Prompt(123) + " ");
      // Names go out through Lit, apart from the texts with colour codes that go through Sys.
      Lit(r.FileName);
      NewLine();
      continue;
    }
    Sys("`A12:");
    Lit(r.FileName);
    SysLn(ShortString(": ") + Prompt(r.Why == UploadRefusal::kName ? 189 : 188));
  }
}

// Files received with a protocol.
bool UploadByProtocol(const UploadRun& run) {
  Sys("`A7:");
  ProtocolRecord protocol;
  // True lets UploadFiles go on to its closing report, which shows prompt 186 when nothing came
  // in; false skips the report.
  if (ChooseTransferProtocol(631, false, protocol) == 2) return true;
  const bool builtIn = IsBuiltinProtocolEnabled(UpCaseChar(protocol.ProtocolKey));
  // A message text is received by RunInternalProtocol, so an outside protocol cannot be used for
  // it.
  if (run.MessageText && !builtIn) {
    InOutObj->ClrScr();
    SysLn(ShortString("`A14:") + Prompt(212));
    WaitEnter();
    return false;
  }
  if (!FreeSpaceChecked(run.Dir, true)) return true;
  // A protocol that carries no name (X, 1, Q): the caller names the file,
  // which must be a plain name free in the area.
  ShortString receiveName;
  const uint8_t key = UpCaseChar(protocol.ProtocolKey);
  if (builtIn && !run.MessageText && !run.AttachMode && (key == 'X' || key == '1' || key == 'Q')) {
    Sys(ShortString("`A03:") + Prompt(121));
    InputString(receiveName, kMaxReceivedName, 40, false, false, false, false, PrintableChars());
    NewLine();
    receiveName = TrimBlanks(receiveName);
    ShortString path;
    // The name is checked against both the disk and the catalogue, since a listed file may be
    // absent from the directory and a file there may be unlisted.
    if (!IsSafeOutsideName(receiveName) || !JoinOutsideName(run.Dir, receiveName, path) || FileExist(path) ||
        FindFileInArea(run.Area, receiveName, false) > 0) {
      // An empty answer ends the upload without an error line.
      if (!receiveName.empty()) {
        Sys(ShortString("`A12:") + Prompt(123) + " ");
        Lit(receiveName);
        NewLine();
      }
      return true;
    }
  }
  Sys(ShortString("`A11:") + Prompt(178));
  Lit(protocol.ProtocolName.get());
  NewLine();
  SysLn(ShortString("`A15:") + Prompt(180));
  // Taken before the transfer starts, so EraseUnlisted can tell files that were already there from
  // what the outside protocol left.
  const std::set<std::string> before = FilesIn(run.Dir);
  // A monotonic clock, so setting the system time during the transfer does not change the measured
  // duration.
  const uint64_t start = GetClock().MonotonicMs();
  int32_t files = 0, kilobytes = 0;
  // The two counts are not used here; UploadFiles looks for the file "msgtmp" instead.
  if (run.MessageText) {
    RunInternalProtocol(false, false, true, protocol, ShortString(), files, kilobytes);
    return true;
  }
  // The built-in protocols hold what they received in the line's staging
  // until it is described and entered: a node that ends before (killed in
  // the descriptions) leaves nothing unlisted in the area, and the next
  // node of the line clears the staging.
  if (builtIn)
    RunInternalProtocol(false, false, false, protocol, run.Dir, files, kilobytes, receiveName,
                        ReceivedFiles::HeldInStaging);
  else
    RunExternalProtocol(false, false, protocol, run.Area, run.Dir, files, kilobytes);
  // Has to come before ProcessUploads, which blanks refused names; Listed would then no longer
  // recognise them.
  if (!builtIn) EraseUnlisted(run.Dir, run.Area, before);
  // Measured before the descriptions are asked for, so time spent typing them earns no credit.
  const int64_t seconds = static_cast<int64_t>((GetClock().MonotonicMs() - start) / 1000);
  // The protocol's own totals are dropped, because ProcessUploads counts afresh what was accepted.
  files = kilobytes = 0;
  ProcessUploads(run, protocol.ProtocolName.get(), files, kilobytes,
                 builtIn ? ReceiveStagingDir(run.Dir) : ShortString());
  // Without an accepted file there is no time credit, however long the transfer took.
  if (files > 0) GrantUploadTime(seconds);
  return true;
}

// The sysop copies files from a local path.
bool UploadFromDisk(const UploadRun& run) {
  if (!FreeSpaceChecked(run.Dir, !run.AttachMode)) return false;
  if (!run.AttachMode) {
    SysLn(ShortString("`A15:") + Prompt(490));
    NewLine();
  }
  SysLn(ShortString("`A10:") + Prompt(120));
  NewLine();
  for (;;) {
    if (SessionEnded) return false;
    Sys(ShortString("`A03:") + Prompt(121));
    ShortString mask;
    InputString(mask, 80, 80, false, false, false, false, PrintableChars());
    NewLine();
    mask = UpCaseStr(TrimBlanks(mask));
    // An empty line ends the questions; the files copied so far are then processed together.
    if (mask.empty()) break;
    SearchRec s;
    DosFindFirst(mask, 0, s);
    if (DosError != 0) {
      Sys(ShortString("`X1:`E:`A12:") + Prompt(123) + " ");
      Lit(mask);
      NewLine();
      continue;
    }
    // The search returns bare names, so the directory part of the mask is kept to build the source
    // path.
    const ShortString from = GetDirPart(mask);
    // DosFindNext sets DosError again before the loop tests it, so a file skipped with continue
    // does not end the search.
    for (; DosError == 0; DosFindNext(s)) {
      if (s.Attr & faDirectory) continue;
      ShortString dest;
      if (!JoinOutsideName(run.Dir, s.Name, dest)) continue;
      if (FileExist(dest)) {
        // For an attachment, a yes to prompt 476 lets the copy go on over the existing file.
        // Otherwise a file of that name is left alone and named with prompt 491.
        if (!run.AttachMode || !InputObj->AskYesNo(476)) {
          if (!run.AttachMode) {
            Sys("`A11:`X1:`E:");
            Lit(s.Name);
            SysLn(ShortString(": ") + Prompt(491));
          }
          continue;
        }
      } else if (!run.AttachMode && !run.MessageText && !IsUploadAllowed(s.Name)) {
        Sys("`A3:`X1:`E:");
        Lit(s.Name);
        SysLn(ShortString(": ") + Prompt(183));
        continue;
      }
      // A full table ends this mask's loop; the caller is asked again, and an empty line goes on
      // to processing.
      if (UploadsCount >= kMaxUploads) break;
      // The size test comes first, so a file whose size would not fit the table is not copied at
      // all.
      if (s.Size > kLargestFile || !CopyFileWithPrompts(EnsureBackslash(from) + s.Name, dest, true, true)) {
        Sys(ShortString("`A12:") + Prompt(123) + " ");
        Lit(s.Name);
        NewLine();
        continue;
      }
      Sys(ShortString("`X1:`A11:") + Prompt(122));
      Lit(s.Name);
      NewLine();
      // The table grows after a successful copy, so a failed one never reaches ProcessUploads.
      UploadEntry& u = UploadsRec[UploadsCount++];
      u.FileName = s.Name.Copy(1, 64);
      u.Size = static_cast<int32_t>(s.Size);
      u.Cps = 0;
    }
    DosFindClose(s);
  }
  int32_t files = 0, kilobytes = 0;
  // The files already lie in their final directory, so no staging is passed and nothing is moved
  // later.
  ProcessUploads(run, "Local", files, kilobytes);
  return true;
}

}  // namespace

bool IsDuplicateUpload(const ShortString& name) {
  const bool noExt = RaConfig && RaConfig->ConfigByte3151;
  // Both names pass through the same key. With ConfigByte3151 set the extension is dropped, so
  // "GAME.ZIP" and "game.arj" both become "GAME" and count as duplicates.
  auto key = [noExt](const ShortString& s) {
    ShortString k = UpCaseStr(TrimBlanks(s));
    return noExt ? StripExtension(k) : k;
  };
  const ShortString wanted = key(name);
  if (wanted.empty()) return false;
  // Decides which stored name is compared: a long name with the catalogue's long names, another
  // with the 8.3 names of the index.
  const bool longName = IsLongFileName(TrimBlanks(name));
  tFileObj areas;
  areas.Assign(FilesFileName);
  areas.FileMode = kModeReadDenyNone;
  if (!areas.Open(sizeof(FilesRecord))) return false;
  bool found = false;
  const int32_t count = areas.FileSize();
  for (int32_t i = 0; i < count && !found; ++i) {
    FilesRecord rec;
    areas.Seek(i);
    if (areas.BlkRead(&rec, 1) != 1) break;
    // Skips records without an area number and areas that do not take part in the duplicate check.
    if (rec.AreaNum.get() == 0 || !((rec.FileAreaAttr >> kFileAttrDupeCheck) & 1)) continue;
    FdbFileObj db(rec.AreaNum.get(), false);
    // A catalogue that does not open is passed over and the search goes on with the next area.
    if (db.Error() != 0) continue;
    const int32_t n = db.RecordCount();
    for (int32_t r = 0; r < n && !found; ++r) {
      db.Read(r);
      if (db.Error() != 0) break;
      ShortString stored;
      if (longName) db.GetLongName(stored);
      else stored = db.IndexRecord().FileName.get();
      found = !stored.empty() && key(stored) == wanted;
    }
  }
  areas.Close();
  return found;
}

bool IsUploadAllowed(const ShortString& name) {
  // The list of refused names is tried before the duplicate search, which may have to read many
  // catalogues. Either refusal waits for Enter so the message can be read.
  if (IsListedInTextFile("badfiles.ctl", name, true)) {
    SysLn(ShortString("`A12:") + Prompt(189));
    NewLine();
    WaitEnter();
    return false;
  }
  if (IsDuplicateUpload(name)) {
    SysLn(ShortString("`A12:") + Prompt(188));
    NewLine();
    WaitEnter();
    return false;
  }
  return true;
}

bool EnterUploadedFile(const ShortString& name, int32_t size, uint16_t area, const ShortString& uploadDir,
                       bool& headerShown, const ShortString& heldAt) {
  if (!IsUploadAllowed(name)) return false;
  // The flag belongs to the caller and lasts over its loop, so prompt 190 is shown once however
  // many files follow.
  if (!headerShown) {
    SysLn(ShortString("`A12:") + Prompt(190));
    WaitEnter();
    headerShown = true;
  }
  FilesRecord areaRec;
  ZeroRecord(areaRec);
  GetFilesRecord(areaRec, area, true);
  // The description: up to 20 lines in the line editor where the area asks
  // for several, else one line; either until it does not start blank.
  std::string description;
  if (((areaRec.FileAreaAttr >> kFileAttrLongDesc) & 1) && OnlineMessageHooks.EditLines) {
    const MixedText title{{Prompt(191) + " ", Trust::System}, {name, Trust::Literal}};
    std::vector<ShortString> lines;
    while (!SessionEnded) {
      // Asks again while the first line is blank; a session that ends also leaves the loop.
      if (OnlineMessageHooks.EditLines(title, 20, lines) && !TrimBlanks(lines.front()).empty()) break;
    }
    for (const ShortString& line : lines) description += line.str();
    // The joined lines are cut to kFdbTextRead characters.
    if (description.size() > static_cast<size_t>(kFdbTextRead)) description.resize(kFdbTextRead);
  } else {
    ShortString line;
    while (!SessionEnded) {
      NewLine();
      Sys(ShortString("`A2:") + Prompt(191) + " `A3:");
      Lit(PadRight(name, 14));
      Sys("`A15::");
      InputString(line, 40, 40, false, false, false, false, PrintableChars());
      NewLine();
      if (!TrimBlanks(line).empty()) break;
    }
    description = line.str();
  }
  ShortString password;
  if (!SessionEnded && ((areaRec.FileAreaAttr >> kFileAttrDlPassword) & 1) && InputObj->AskYesNo(624)) {
    Sys(Prompt(60));
    InputString(password, 15, 15, false, false, true, false, PrintableChars());
    NewLine();
  }
  // Checked before the file is moved, so a caller lost during the questions leaves it where it was
  // held and ProcessUploads erases it there.
  if (SessionEnded) return false;
  ShortString path;
  if (!JoinOutsideName(uploadDir, name, path)) return false;
  // False for a file that already lies in the area; a failure then leaves the erasing to
  // ProcessUploads.
  const bool placed = !heldAt.empty() && heldAt != path;
  if (placed && !PlaceUpload(heldAt, path)) return false;
  // Placed here and then not entered, the file is this upload's to erase.
  const auto unentered = [&] {
    if (placed) EraseFile(path);
    return false;
  };
  UsersRecord& u = Exitinfo->UserInfo;
  u.Uploads = u.Uploads.get() + 1;
  u.UploadsK = u.UploadsK.get() + size / 1024;
  // The date is changed before GetPackedFileDate reads it below, so the catalogue holds the new
  // date.
  if (RaConfig && RaConfig->FixUploadDates) TouchFile(path);
  const uint32_t now = PackLocalTime(GetClock().Now());
  FilesHdrRecord hdr;
  ZeroRecord(hdr);
  hdr.UploadDate = now;
  hdr.LastDownloadDate = now;
  hdr.FileName = name.Copy(1, 12);
  hdr.FileSize = size;
  hdr.FileCheck = -1;
  hdr.UploaderName = u.Name.get();
  hdr.FileDate = GetPackedFileDate(path);
  hdr.FilePassword = TrimBlanks(password);
  hdr.DownloadCost = areaRec.FileAreaWord114.get();
  hdr.DescriptionOffset = -1;
  FdbManagerObj db(area);
  if (db.Error() != 0) return unentered();
  ShortString shortName = name;
  // AddLongName may change shortName, so the header's FileName is set again from it afterwards.
  hdr.LongNameOffset = db.AddLongName(name, path, shortName);
  hdr.FileName = shortName.Copy(1, 12);
  // A leading slash hides the file and marks it not available: "/Private tools" is stored as
  // "Private tools" with both bits set.
  if (!description.empty() && description[0] == '/') {
    hdr.FileAttributes |= (1 << kFdbAttrHidden) | (1 << kFdbAttrNotAvail);
    description.erase(0, 1);
  }
  hdr.DescriptionOffset = db.AppendText(description);
  // The header is appended last, when the texts its offsets point to have been added. If that
  // fails, a file placed here is erased again.
  return db.AppendRecord(hdr) || unentered();
}

void FailedScanAction(const ShortString& name, uint16_t area) {
  if (!RaConfig) return;
  // Record numbers count from 1 here and 0 or less means not found; Read and RewriteHeader count
  // from 0, hence recNo - 1 below.
  const int32_t recNo = FindFileInArea(area, name, false);
  if (recNo <= 0) return;
  FilesHdrRecord hdr;
  std::string description;
  ShortString longName;
  {
    // The inner block closes this catalogue before the one of the bad-files area is opened.
    FdbManagerObj db(area, false);
    if (db.Error() != 0 || recNo > db.RecordCount()) return;
    db.Read(recNo - 1);
    db.GetLongName(longName);
    // The record was looked up before this opening, so its name is compared again in case the
    // catalogue changed in between.
    if (db.Error() != 0 || UpCaseStr(longName) != UpCaseStr(name)) return;
    hdr = db.Header();
    db.ReadDescription(hdr.DescriptionOffset.get());
    description = std::string(db.DescriptionText());
    // The bits work independently: 1 erases the file, 2 hides it and marks it offline, 4 marks it
    // not available. A value of 5 erases the file and marks its record not available.
    const uint8_t action = RaConfig->ConfigByte2431;
    if (action & 1) {
      FilesRecord areaRec;
      ShortString path;
      if (GetFilesRecord(areaRec, area, true) && JoinOutsideName(areaRec.FilePath.get(), longName, path))
        EraseFile(path);
    }
    if (action & 2) hdr.FileAttributes |= (1 << kFdbAttrHidden) | (1 << kFdbAttrOffline);
    if (action & 4) hdr.FileAttributes |= 1 << kFdbAttrNotAvail;
    db.RewriteHeader(recNo - 1, hdr);
  }
  const uint16_t bad = RaConfig->ConfigWord2436.get();
  // No copy is made when no bad-files area is set or the file is already in it.
  if (bad == 0 || bad == area) return;
  // The copy's texts go into the bad-files area's own text file.
  FilesHdrRecord copy = hdr;
  {
    FdbManagerObj db(bad);
    if (db.Error() != 0) return;
    copy.DescriptionOffset = description.empty() ? -1 : db.AppendText(description);
    // An offset is valid only in its own area's text file, so the long name is written again and
    // the copy gets the new offset.
    copy.LongNameOffset = hdr.LongNameOffset.get() > 0 ? db.AppendText(longName.view()) : -1;
  }
  InsertInHdr(bad, 0, {copy});
}

void ScanUploads(uint16_t area, const FilesRecord& areaRec, const ShortString& uploadDir) {
  bool any = false;
  for (int i = 0; i < UploadsCount; ++i) any = any || !UploadsRec[i].FileName.empty();
  if (!any || !RaConfig || !((areaRec.FileAreaAttr >> kFileAttrScanUploads) & 1)) return;
  // Mode 0 scans without asking, mode 2 shows a text and asks first, and other values do no scan.
  const uint8_t mode = RaConfig->ConfigByte2428;
  if (mode == 2) {
    DisplayFile("upldscan");
    if (!InputObj->AskYesNo(634)) return;
  } else if (mode != 0) {
    return;
  }
  NewLine();
  SysLn(ShortString("`A14:") + Prompt(635));
  for (int i = 0; i < UploadsCount && !SessionEnded; ++i) {
    const ShortString name = UploadsRec[i].FileName;
    if (name.empty()) continue;
    Lit(PadRight(name, 12));
    Sys(" .. ");
    ShortString path, command;
    // Zero counts as passed; a value the scan program sets above it leads to FailedScanAction.
    uint16_t level = 0;
    if (!JoinOutsideName(uploadDir, name, path) ||
        !PutPathIntoCommand(RaConfig->UploadCheckCmd.get(), '@', path, command))
      level = 1;  // a file the scan cannot be given counts as failed
    else if (Hooks.RunExternalProgram)
      Hooks.RunExternalProgram(command, false, false, level, false);
    if (level != 0) {
      SysLn(Prompt(637));
      WriteSysLog('!', uploadDir + name + " failed virus check!");
      FailedScanAction(name, area);
    } else {
      SysLn(Prompt(636));
    }
  }
}

void GrantUploadTime(int64_t seconds) {
  if (!RaConfig || RaConfig->UploadTimeCredit.get() < 1 || seconds < 60) return;
  // Whole minutes are granted, at most 32767: 150 seconds give 2, and under 60 seconds gives
  // nothing.
  const int minutes = static_cast<int>(std::min<int64_t>(seconds / 60, 32767));
  NewLine();
  SysLn(ShortString("`A12:") + Prompt(187) + " " + NumToStr(minutes) + " " + Prompt(40));
  WriteSysLog('>', ShortString("Granted an extra ") + NumToStr(minutes) +
                       (seconds < 120 ? " minute for uploading" : " minutes for uploading"));
  AdjustTimeLeft(minutes, false);
}

void UploadFiles(const ShortString& options, bool attachMode, bool messageText, const ShortString& destPath,
                 int32_t& count) {
  count = 0;
  if (!Exitinfo || !RaConfig || !InputObj) return;
  TransferUseronStatus status;
  const uint16_t speed = Exitinfo->Speed.get();
  // Speed 0 is a local session, which has no line speed to check. Both speeds go through
  // FixBaudRate, so they are compared in the same form.
  if (speed != 0 && FixBaudRate(speed) < FixBaudRate(RaConfig->MinTransferSpeed.get())) {
    SysLn(ShortString("`A12:") + Prompt(192));
    WaitEnter();
    return;
  }
  UploadRun run;
  run.AttachMode = attachMode;
  run.MessageText = messageText;
  run.Area = AreaOfOptions(options);
  ZeroRecord(run.AreaRec);
  GetFilesRecord(run.AreaRec, run.Area, true);
  // An area can send its uploads to another one. The record is read anew, so the access check,
  // directory and options below are those of the receiving area; the redirection is followed once.
  if (run.AreaRec.FileAreaWord116.get() != 0) {
    run.Area = run.AreaRec.FileAreaWord116.get();
    ZeroRecord(run.AreaRec);
    GetFilesRecord(run.AreaRec, run.Area, true);
  }
  if (!attachMode && !messageText &&
      (run.AreaRec.AreaNum.get() == 0 || !CheckFileAreaAccess(run.AreaRec, false, false, true, false, 0))) {
    Sys("`A12:");
    NewLine();
    SysLn(Prompt(482));
    WaitEnter();
    return;
  }
  UploadsCount = 0;
  RefusedUploads().clear();
  // The earlier state is kept and restored on the later exits, so a clock that was already frozen
  // stays so.
  const bool wasFrozen = TimeFrozen;
  TimeFrozen = true;
  if (!attachMode) InOutObj->ClrScr();
  Transfermodetype = 1;
  if (attachMode) run.Dir = EnsureBackslash(destPath).Copy(1, 40);
  else if (!messageText) run.Dir = EnsureBackslash(run.AreaRec.FilePath.get());
  std::string host;
  FsFileInfo info;
  // The directory must exist before anything is asked or received; a message text has none and is
  // exempt.
  if (!messageText && (run.Dir.empty() || ResolveDosPath(StripBackslash(run.Dir).view(), host) != 0 ||
                       FsStat(host, info) != 0 || !info.isDir)) {
    WriteSysLog('!', ShortString("Upload path (") + UpCaseStr(run.Dir) + ") does not exist!");
    TimeFrozen = wasFrozen;
    return;
  }
  const bool sysop = UpCaseStr(TrimBlanks(Exitinfo->UserInfo.Name.get())) ==
                     UpCaseStr(TrimBlanks(RaConfig->SysopName.get()));
  // A local session copies from disk without asking. Over a line this is offered for attachments,
  // and just to the user whose name equals the configured sysop name.
  const bool fromDisk = speed == 0 || (attachMode && sysop && InputObj->AskYesNo(119));
  const bool done = fromDisk ? UploadFromDisk(run) : UploadByProtocol(run);
  // Counts the names still present, which leaves out refused uploads because ProcessUploads
  // blanked them.
  for (int i = 0; i < UploadsCount; ++i)
    if (!UploadsRec[i].FileName.empty()) ++count;
  if (messageText) count = FileExist("msgtmp") ? 1 : 0;
  UploadsCount = 0;
  UpdateTimeLeft();
  TimeFrozen = wasFrozen;
  if (!done || attachMode || messageText || SessionEnded) return;
  if (ComPortObj) {
    // Drops bytes the transfer may have left in both directions and resets the output parser
    // before text is shown again.
    ComPortObj->PurgeOutput();
    ComPortObj->PurgeInput();
    ResetOutputParser();
  }
  Sys("`X1:`E:");
  TellRefusedUploads();
  RefusedUploads().clear();
  if (count > 1) SysLn(NumToStr(count) + " " + Prompt(184));
  else if (count == 1) SysLn(NumToStr(count) + " " + Prompt(185));
  else SysLn(ShortString("`A12:") + Prompt(186));
  WaitEnter();
}

}  // namespace korvix
