/*
 * Carries a download from the tag list to the caller. DownloadFiles checks the hours and the
 * speed, lets files be tagged, asks for passwords, checks the limits and then either copies the
 * files locally (speed 0) or sends them by a transfer protocol. Both ways first stage remote files
 * in a directory of the node and point TagFilePaths at the copies, which is where
 * TagSourceDirectory then finds them. Tag entries count from 0 and TagFilePaths from 1, so entry i
 * always goes with path i + 1.
 */
#include "files/downloads.h"

#include <vector>

#include "comms/ftp_client.h"
#include "files/area_utilities.h"
#include "files/download_limits.h"
#include "files/external_protocols.h"
#include "files/fdb_manager.h"
#include "files/file_database.h"
#include "files/protocols/protocol_front_end.h"
#include "files/tag_editor.h"
#include "files/tag_list.h"
#include "foundation/config.h"
#include "foundation/datafile_records.h"
#include "foundation/datafiles.h"
#include "foundation/dates.h"
#include "foundation/local_dos_time.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "foundation/userfile.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "session/access.h"
#include "session/endcall.h"
#include "session/caller_output.h"
#include "session/menu_functions.h"
#include "session/useron.h"
#include "session/usersettings.h"
#include "terminal/config_texts.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"

namespace korvix {

namespace {

// While the day's limit has this value, CreditDownload leaves the day's kilobytes unchanged.
constexpr int32_t kUnlimitedKb = 32767;

void WaitEnter() { InputObj->PressEnter(false, true); }

// The first four characters of prompt 199's first word: start, start and
// log off, change protocol, quit.
ShortString TransferKeys() {
  ShortString keys;
  if (LangObj) LangObj->GetKeyword(199, keys);
  return UpCaseStr(keys).Copy(1, 4);
}

}  // namespace

// DownloadFiles holds one of these objects as a local, so the destructor sets the status back on
// whichever return it takes.
TransferUseronStatus::TransferUseronStatus() { UpdateUseron("", kUseronTransfer); }

TransferUseronStatus::~TransferUseronStatus() {
  // Once the call has been terminated, the status is no longer set back to normal.
  if (!TerminateCallDone) UpdateUseron("", kUseronNormal);
}

// Only the first word counts as an area number: "12 /FG" gives 12, but "/FG 12" gives the caller's
// current area, or 0 when there is no Exitinfo.
uint16_t AreaOfOptions(const ShortString& options) {
  const ShortString first = ExtractWord(options, 1, WordDelims, false);
  if (IsDecimalNumber(first)) return static_cast<uint16_t>(StrToNum(first));
  return Exitinfo ? Exitinfo->UserInfo.FileArea.get() : 0;
}

// A directory kept for the entry comes before the area's own path, which is how a staged copy
// replaces its original. The result is empty when neither is known; otherwise it ends in a
// backslash.
ShortString TagSourceDirectory(int32_t index, const TagRecord& entry) {
  ShortString dir = TagFilePaths().Get(index + 1);
  if (dir.empty() && entry.TagArea.get() != 0) {
    FilesRecord area;
    if (GetFilesRecord(area, entry.TagArea.get(), true)) dir = area.FilePath.get();
  }
  return dir.empty() ? dir : EnsureBackslash(dir);
}

// With a temporary path of C:\TEMP, node 3 gets C:\TEMP\NODE3\, so nodes do not overwrite each
// other's copies. An empty result means that nothing is staged.
ShortString StagingDirectory() {
  if (!RaConfig || RaConfig->CdromTempPath.empty()) return ShortString();
  return EnsureBackslash(RaConfig->CdromTempPath.get()) + "NODE" + NumToStr(NodeNumber) + "\\";
}

// The node number is the extension, so node 3 writes FILE_ID.3 and nodes can build their lists at
// the same time.
ShortString FileIdListName() {
  return EnsureBackslash(RaConfig ? RaConfig->FileBasePath.get() : ShortString()) + "FILE_ID." +
         NumToStr(NodeNumber);
}

void AskFilePasswords() {
  TaggingObject& tags = TaggingObj();
  // Files with a wrong password are gathered here and untagged after the loop, because removing
  // them inside it would shift the entries still to be visited.
  std::vector<ShortString> wrong;
  bool first = true;
  for (int32_t i = 0; i < tags.Count() && !SessionEnded; ++i) {
    TagRecord e;
    tags.Get(i, e);
    if (e.FileName.empty() || e.FilePassword.empty()) continue;
    if (first) {
      NewLine();
      SysLn(ShortString("`A12:") + Prompt(616));
      NewLine();
      first = false;
    }
    const ShortString longName = TagLongName(e);
    Sys("`A3: ");
    Lit(longName);
    Sys(ShortString("`X16:") + Prompt(60));
    ShortString typed;
    InputString(typed, 15, 15, false, false, true, false, PrintableChars());
    Sys("`X16:`A3:`E:");
    // Case and surrounding blanks do not matter in a password.
    if (UpCaseStr(TrimBlanks(typed)) != UpCaseStr(TrimBlanks(e.FilePassword.get()))) {
      SysLn(Prompt(217));
      WriteSysLog('!', ShortString("Incorrect password entered for file ") + longName);
      wrong.push_back(longName);
    } else {
      SysLn(Prompt(218));
      // The accepted password is blanked in the stored entry, so the file is not asked about again
      // if the list is kept for another try.
      e.FilePassword = "";
      tags.Put(i, e);
    }
  }
  for (const ShortString& name : wrong) tags.UntagByName(name);
}

// Books one delivered file in three steps: the caller's totals in Exitinfo, the download count in
// the catalogue, then the uploader's credit. Each step needs the one before it, so an early return
// leaves the later ones undone but keeps what is already booked.
void CreditDownload(const TagRecord& entry) {
  if (!Exitinfo) return;
  UsersRecord& u = Exitinfo->UserInfo;
  const int32_t kb = entry.FileSize.get() / 1024;
  u.Downloads = u.Downloads.get() + 1;
  u.DownloadsK = u.DownloadsK.get() + kb;
  if (UserKbLimit != kUnlimitedKb) u.TodayK = u.TodayK.get() + kb;
  u.Credit = u.Credit.get() - entry.DownloadCost.get();
  const uint16_t area = entry.TagArea.get();
  // An entry without an area or record number has no catalogue header to count in and no uploader
  // to credit.
  if (area == 0 || entry.TagRecNo.get() == 0) return;
  FilesHdrRecord hdr;
  {
    // The inner block ends the catalogue object's life before the user search below; hdr is
    // declared outside it because the uploader's name and the cost are needed afterwards.
    FdbManagerObj db(area, false);
    if (db.Error() != 0) return;
    // Read and counted under the header lock: nodes sending the same file
    // at once each add their download.
    const auto count = [](FilesHdrRecord& h) {
      h.LastDownloadDate = PackLocalTime(GetClock().Now());
      h.DownloadCount = static_cast<uint16_t>(h.DownloadCount.get() + 1);
      return true;
    };
    // TagRecNo counts from 1 and the catalogue from 0, so record 1 is updated at index 0.
    if (!db.UpdateHeader(entry.TagRecNo.get() - 1, entry.FileName.get(), count, hdr)) return;
  }
  if (!RaConfig || RaConfig->UploaderCredit == 0) return;
  // The setting 0 gives no credit, 255 gives the file's own cost and other values are the credit
  // itself: with a cost of 25, a setting of 255 pays 25 and a setting of 10 pays 10.
  const int32_t credit = RaConfig->UploaderCredit == 255 ? hdr.DownloadCost.get() : RaConfig->UploaderCredit;
  const ShortString uploader = hdr.UploaderName.get();
  const int32_t recNo = SearchUser(uploader);
  if (recNo < 0) return;
  WriteSysLog('>', ShortString("Credited uploader (") + uploader + ") with " + NumToStr(credit) + " credit(s)");
  AddUserCredit(recNo, credit);
}

void RemoveSentTags() {
  TaggingObject& tags = TaggingObj();
  // One flag for each position, filled before anything is deleted, so the positions stay valid
  // until the single DeleteWhere call.
  std::vector<bool> drop(static_cast<size_t>(tags.Count()), false);
  bool any = false;
  for (int32_t i = 0; i < tags.Count(); ++i) {
    TagRecord e;
    tags.Get(i, e);
    if (e.Sent) drop[static_cast<size_t>(i)] = any = true;
  }
  if (any) tags.DeleteWhere(drop);
}

// Brings files marked FromCdrom into the node's staging directory, by FTP if the area has an FTP
// address and by a plain copy otherwise. An entry's path is changed only after its copy has
// succeeded; after a failure TagSourceDirectory still gives the earlier source.
void StageRemoteFiles() {
  const ShortString staging = StagingDirectory();
  if (staging.empty()) return;
  TaggingObject& tags = TaggingObj();
  bool first = true;
  for (int32_t i = 0; i < tags.Count(); ++i) {
    TagRecord e;
    tags.Get(i, e);
    if (!e.FromCdrom || e.FileName.empty()) continue;
    FilesRecord area;
    FilesKorRecord kor;
    ZeroRecord(area);
    ZeroRecord(kor);
    GetFilesRecord(area, e.TagArea.get(), true);
    GetFilesKorRecord(kor, e.TagArea.get(), true);
    ShortString source = TagFilePaths().Get(i + 1).Copy(1, 40);
    if (source.empty()) source = area.FilePath.get();
    source = EnsureBackslash(source);
    // The notice and the directory are made once, and only when the list really holds a file to
    // stage.
    if (first) {
      Sys(ShortString("`A12:") + Prompt(626));
      if (InputObj) InputObj->UpdateScreen();
      FlushOutBlock();
      first = false;
      FsMkdir(StripBackslash(staging).view());
    }
    const ShortString name = TagLongName(e);
    ShortString dest;
    // The name comes from the tag entry, so one that cannot be joined to the staging directory is
    // skipped.
    if (!JoinOutsideName(staging, name, dest)) continue;
    if (IsFtpUrl(kor.FtpUrl.get())) {
      ShortString url = kor.FtpUrl.get();
      // The name is appended directly to the address, which therefore has to end in one slash:
      // "pub\" and "pub" both become "pub/".
      if (!url.empty() && url.back() == '\\') url[url.size() - 1] = '/';
      if (!url.empty() && url.back() != '/') url += "/";
      bool fetched = false;
      if (IsSafeOutsideName(name) && ConnectFtpServer(url + name, kor.FtpUser.get(), kor.FtpPassword.get()))
        fetched = FetchFtpFile(url + name, staging);
      // The client is freed whether or not the fetch worked, so the next file makes its own
      // connection.
      FreeFtpClient();
      if (fetched) TagFilePaths().Put(i + 1, staging);
      continue;
    }
    ShortString from;
    if (JoinOutsideName(source, name, from) && CopyFileWithPrompts(from, dest, true, true)) {
      TagFilePaths().Put(i + 1, staging);
    } else {
      WriteSysLog('!', "Unable to copy file to temporary cd-rom filepath!");
      WriteSysLog('!', ShortString("Source: ") + source.Copy(1, 48) + name + ", Dest: " + staging + name);
    }
  }
}

// Undoes StageRemoteFiles while the tag entries still exist, since the names of the copies are
// taken from them.
void EraseStagedCopies() {
  const ShortString staging = StagingDirectory();
  if (staging.empty()) return;
  TaggingObject& tags = TaggingObj();
  for (int32_t i = 0; i < tags.Count(); ++i) {
    TagRecord e;
    tags.Get(i, e);
    if (!e.FromCdrom) continue;
    const ShortString dir = TagFilePaths().Get(i + 1);
    // Only an entry whose path is the staging directory has a copy to erase; one whose staging
    // failed still points elsewhere and is passed over.
    if (dir.empty() || UpCaseStr(EnsureBackslash(dir)) != UpCaseStr(staging)) continue;
    ShortString path;
    if (JoinOutsideName(staging, TagLongName(e), path)) EraseFile(path);
    // With the path cleared, TagSourceDirectory falls back to the area's own directory.
    TagFilePaths().Put(i + 1, "");
  }
}

void MakeFileIdList() {
  SysLn(ShortString("`A10:") + Prompt(638));
  const ShortString name = FileIdListName();
  EraseFile(name);
  tFileObj out;
  out.Assign(name);
  out.FileMode = kModeWriteDenyNone;
  if (!out.Create(1)) return;
  TaggingObject& tags = TaggingObj();
  for (int32_t i = 0; i < tags.Count(); ++i) {
    TagRecord e;
    tags.Get(i, e);
    // Descriptions are kept in the catalogue, so a file tagged without an area and record number
    // gets no line in the list.
    if (e.TagArea.get() == 0 || e.TagRecNo.get() == 0) continue;
    FdbFileObj db(e.TagArea.get(), false);
    // The catalogue may have become shorter since the file was tagged, so the record number is
    // checked against its present length.
    if (db.Error() != 0 || e.TagRecNo.get() > db.RecordCount()) continue;
    db.Read(e.TagRecNo.get() - 1);
    if (db.Error() != 0) continue;
    ShortString longName;
    db.GetLongName(longName);
    db.ReadDescription(db.GetDescriptionOffset());
    ShortString line;
    db.GetDescriptionLine(63, line);
    // The name column of 15 and 63 characters of description make lines of 78; further description
    // lines are indented by the same 15.
    out.WriteLn(PadRight(longName, 15) + line);
    while (!db.DescriptionEnd()) {
      db.GetDescriptionLine(63, line);
      out.WriteLn(ShortString(PadRight("", 15)) + line);
    }
  }
  out.Close();
}

// Returns false only if no destination is entered, before anything is staged or copied. Files that
// cannot be copied stay tagged, and the two totals grow only with successful copies.
bool CopyTaggedFilesLocally(int32_t& files, int32_t& kilobytes) {
  NewLine();
  SysLn(ShortString("`A15:") + Prompt(494));
  NewLine();
  Sys(ShortString("`A10:") + Prompt(129));
  ShortString answer;
  InputString(answer, 70, 70, false, false, false, false, PrintableChars());
  if (TrimBlanks(answer).empty()) return false;
  const ShortString dest = EnsureBackslash(answer);
  NewLine();
  StageRemoteFiles();
  TaggingObject& tags = TaggingObj();
  for (int32_t i = 0; i < tags.Count() && !SessionEnded; ++i) {
    TagRecord e;
    tags.Get(i, e);
    // A mark left from an earlier attempt would make RemoveSentTags drop a file that was not
    // copied this time.
    e.Sent = false;
    tags.Put(i, e);
    if (e.FileName.empty()) continue;
    const ShortString longName = TagLongName(e);
    Sys("`A10:");
    Lit(longName);
    ShortString from, to;
    const bool copied = JoinOutsideName(TagSourceDirectory(i, e), longName, from) &&
                        JoinOutsideName(dest, longName, to) && CopyFileWithPrompts(from, to, true, false);
    if (copied) {
      ++files;
      kilobytes += e.FileSize.get() / 1024;
      CreditDownload(e);
      WriteSysLog('>', ShortString("Download [Local]: ") + longName);
      e.Sent = true;
      tags.Put(i, e);
      NewLine();
    } else {
      Sys(ShortString("`X1:`A12:") + Prompt(495) + " `A15:");
      Lit(longName);
      NewLine();
    }
  }
  // The copies go first, because RemoveSentTags deletes the entries that name them. Both calls are
  // also reached when the session ends in the middle of the list.
  EraseStagedCopies();
  RemoveSentTags();
  return true;
}

// Returns 0 to start, 1 to start and log off afterwards, and 2 to quit, which also covers an ended
// session and a system without a usable protocol. The outer loop shows the current protocol and
// asks the question; the inner one waits for a valid key.
int ChooseTransferProtocol(uint16_t question, bool logOffKey, ProtocolRecord& protocol) {
  for (;;) {
    GetProtocolRecord(Exitinfo->UserInfo.DefaultProtocol, protocol);
    if (protocol.ProtocolName.empty() && !AnyTransferProtocolAvailable()) {
      // Nothing to choose from: asking would never end.
      NewLine();
      SysLn("`A12:No transfer protocol can be used on this system now.");
      WriteSysLog('!', "No transfer protocol is available: the transfer ended");
      InputObj->PressEnter(false, true);
      return 2;
    }
    // The selection is read back through DefaultProtocol in the user record, and the loop repeats
    // until that names a protocol.
    while (protocol.ProtocolName.empty()) {
      SelectTransferProtocol();
      if (SessionEnded) return 2;
      GetProtocolRecord(Exitinfo->UserInfo.DefaultProtocol, protocol);
    }
    Sys(ShortString("`A10:") + Prompt(629));
    Lit(protocol.ProtocolName.get());
    NewLine();
    ShortString text;
    if (LangObj) LangObj->GetPrompt(question, text);
    Sys(ShortString("`A11:") + text);
    const ShortString keys = TransferKeys();
    for (;;) {
      uint8_t key = UpCaseChar(InputObj->ReadKey());
      if (SessionEnded || key == 0) return 2;
      // Enter stands for the first key, the plain start.
      if (key == 13 && !keys.empty()) key = keys[0];
      const int at = keys.Pos(key);
      // An unknown key, or the log-off key where it is not offered, is ignored without showing the
      // question again.
      if (at == 0 || (at == 2 && !logOffKey)) continue;
      NewLine();
      if (at == 1) return 0;
      if (at == 2) return 1;
      if (at == 4) return 2;
      // The third: choose again.
      SelectTransferProtocol();
      if (SessionEnded) return 2;
      // This leaves only the key loop, so the new protocol is read and shown before the question
      // is repeated.
      break;
    }
  }
}

bool SendTaggedFiles(int32_t& files, int32_t& kilobytes) {
  Sys("`A10:");
  bool withFileId = false;
  // The value 0 adds the description list, 2 asks the caller, and other values, like a missing
  // configuration, leave it out.
  const uint8_t fileIdMode = RaConfig ? RaConfig->ConfigByte5742 : 1;
  if (fileIdMode == 0) withFileId = true;
  else if (fileIdMode == 2) withFileId = InputObj->AskYesNo(617);
  if (SessionEnded) return false;
  if (withFileId) MakeFileIdList();
  ProtocolRecord protocol;
  const int choice = ChooseTransferProtocol(199, true, protocol);
  if (choice == 2) return false;
  // The sizes in kilobytes, free files apart.
  TaggingObject& tags = TaggingObj();
  int64_t paidBytes = 0, allKb = 0;
  int32_t count = 0;
  for (int32_t i = 0; i < tags.Count(); ++i) {
    TagRecord e;
    tags.Get(i, e);
    if (e.FileName.empty()) continue;
    ++count;
    allKb += e.FileSize.get() / 1024;
    // Free files count in the kilobytes shown but not in the time shown. A paid file of 2500 bytes
    // adds 2048 here, and the 64-bit product keeps large lists from overflowing.
    if (!(e.FileAttributes & kTagAttrFree)) paidBytes += (e.FileSize.get() / 1024) * int64_t{1024};
  }
  NewLine();
  NewLine();
  // Staging has to come before the protocol runs, since it changes the directories the files are
  // taken from.
  StageRemoteFiles();
  Sys("`A14:`S:");
  const uint16_t speed = Exitinfo->Speed.get();
  SysLn(ShortString("`A14:") + Prompt(200) + NumToStr(count));
  SysLn(ShortString("`A03:") + Prompt(201) + NumToStr(allKb) + "k");
  SysLn(ShortString("`A03:") + Prompt(202) + NumToStr(TransferMinutes(speed, paidBytes)) + " " + Prompt(203) + " " +
        NumToStr(FixBaudRate(speed)) + " " + Prompt(204));
  Sys(ShortString("`A03:") + Prompt(178));
  Lit(protocol.ProtocolName.get());
  NewLine();
  SysLn(ShortString("`A15:") + Prompt(205));
  Transfermodetype = 0;
  if (IsBuiltinProtocolEnabled(UpCaseChar(protocol.ProtocolKey)))
    RunInternalProtocol(withFileId, true, false, protocol, ShortString(), files, kilobytes);
  else
    RunExternalProtocol(withFileId, true, protocol, 0, ShortString(), files, kilobytes);
  // The list is needed until the transfer is over, so it is erased only now.
  if (withFileId) EraseFile(FileIdListName());
  if (choice == 1 && !SessionEnded) LogOffCountdown();
  return true;
}

// Counts from 10 down to 1 and then logs off. "!" logs off at once and "S" returns with the call
// still open; other keys are dropped and do not shorten the second.
void LogOffCountdown() {
  Delay(2000);
  NewLine();
  SysLn(ShortString("`A15:") + Prompt(209));
  NewLine();
  Sys("`A10:");
  Clock& clock = GetClock();
  for (int n = 10; n >= 1; --n) {
    Sys(ShortString("`X1:") + PadLeft(NumToStr(n), 2) + "\a");
    FlushOutBlock();
    // Each number lasts one second of the monotonic clock, midnight or not.
    const uint64_t start = clock.MonotonicMs();
    while (clock.MonotonicMs() - start < 1000) {
      if (SessionEnded) return;
      uint8_t key = 0;
      if (InputObj->TryReadKey(key)) {
        if (key == '!') {
          LogOff(false);
          return;
        }
        if (key == 'S' || key == 's') {
          NewLine();
          return;
        }
        // Going straight back for the next key empties waiting input without a pause between keys.
        continue;
      }
      Delay(10);
    }
  }
  LogOff(false);
}

void DownloadFiles(const ShortString& options, bool allAreas, bool tagFromOptions, bool byPath, bool editTags,
                   bool free) {
  if (!Exitinfo || !RaConfig || !InputObj) return;
  TransferUseronStatus status;
  if (!IsInTimeWindow(RaConfig->DownloadStart.get(), RaConfig->DownloadEnd.get(), true)) {
    SysLn(ShortString("`A12:") + Prompt(219) + " " + RaConfig->DownloadStart.get() + " - " +
          RaConfig->DownloadEnd.get());
    WaitEnter();
    return;
  }
  const uint16_t speed = Exitinfo->Speed.get();
  // A local call has speed 0 and is exempt from the minimum. Both speeds go through FixBaudRate
  // because the speed word can be a code, such as 11520 for 115200.
  if (speed != 0 && FixBaudRate(speed) < FixBaudRate(RaConfig->MinTransferSpeed.get())) {
    SysLn(ShortString("`A12:") + Prompt(192));
    WaitEnter();
    return;
  }
  // The paths go by list position, so those of an earlier download are cleared before tagging
  // stores new ones.
  TagFilePaths().Clear();
  if (tagFromOptions) {
    TagFilesByMask(options, free);
    ListTags(false);
  }
  const uint16_t area = AreaOfOptions(options);
  if (editTags) EditTagList(false, byPath, allAreas, area, UpCaseStr(options).Pos("/FG") > 0);
  if (SessionEnded) return;
  // Passwords come before the count and the limits, because a wrong one removes its file: the list
  // may end up empty, and the limits should cover only what is left.
  AskFilePasswords();
  if (SessionEnded) return;
  if (TaggingObj().Count() == 0) {
    SysLn(ShortString("`A14:") + Prompt(211));
    WaitEnter();
    return;
  }
  // The refusal has already been shown by the check itself, and the files stay tagged.
  if (!CheckDownloadLimits()) return;
  int32_t files = 0, kilobytes = 0;
  const bool done = speed == 0 ? CopyTaggedFilesLocally(files, kilobytes) : SendTaggedFiles(files, kilobytes);
  // After a quit or an ended session there is no result to show, so the summary is skipped.
  if (!done || SessionEnded) return;
  Delay(1000);
  FlushOutBlock();
  NewLine();
  Sys("`E:");
  if (files > 1) SysLn(ShortString("`A12:") + NumToStr(files) + " " + Prompt(206));
  else if (files == 1) SysLn(ShortString("`A12:") + NumToStr(files) + " " + Prompt(207));
  else SysLn(ShortString("`A12:") + Prompt(208));
  WaitEnter();
}

}  // namespace korvix
