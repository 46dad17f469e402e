/*
 * Runs one file transfer from start to end with the protocol object held in CurrentProtocol.
 * RunInternalProtocol creates it, installs the hooks, hands over the tagged paths or a receive
 * directory, and stays in RunProtocol until the transfer is over. Meanwhile the protocol calls
 * back: TransferNextFileHook supplies paths and TransferLogHook records each file's outcome, while
 * the port polls TransferAbortCheck. Results travel through shared state: a tag's Sent flag for
 * downloads, UploadsRec and RefusedUploads for uploads. Downloads are booked from those flags once
 * the run ends. ClearLineStaging stands apart and removes what interrupted transfers left.
 */
#include "files/protocols/protocol_front_end.h"

#include <algorithm>
#include <vector>

#include "comms/comobject.h"
#include "comms/port_object.h"
#include "comms/telnet_com.h"
#include "files/downloads.h"
#include "files/protocols/abstract_protocol.h"
#include "files/protocols/transfer_windows.h"
#include "files/protocols/xmodem.h"
#include "files/protocols/ymodem.h"
#include "files/protocols/zmodem.h"
#include "files/tag_list.h"
#include "foundation/config.h"
#include "foundation/datafile_records.h"
#include "foundation/datafiles.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "foundation/userfile.h"
#include "platform/fs.h"
#include "session/application.h"
#include "session/sessioncheck.h"
#include "terminal/console.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/statuspages.h"

namespace korvix {

AbstractProtocol* CurrentProtocol = nullptr;
uint32_t BatchBytesLeft = 0;
uint32_t BatchBytesTotal = 0;
uint32_t TransferCps = 0;
// RunInternalProtocol takes its direction from a parameter and leaves this value alone, so it must
// already match when the run starts: TransferLogHook looks up a tag only when it is 0.
uint8_t Transfermodetype = 0;
UploadEntry UploadsRec[kMaxUploads];
uint8_t UploadsCount = 0;
TransferBookkeepingHooks TransferBookkeeping;

namespace {

constexpr uint16_t kHandshakeTicks = 455;  // 25 seconds
constexpr uint16_t kHandshakeTries = 3;
// At the same 18.2 ticks a second (455 / 25) this is 10 seconds.
constexpr uint16_t kBlockWaitTicks = 182;

// The name part of a path in either form, trimmed and upper-cased.
ShortString NameKey(const ShortString& path) {
  // Ends up as the number of characters up to and including the last separator. For
  // "C:\FILES\a.zip" that is 9, so the copy starts at character 10 and gives "A.ZIP"; without a
  // separator it stays 0 and the whole string is taken.
  int cut = 0;
  for (size_t i = 0; i < path.size(); ++i)
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') cut = static_cast<int>(i + 1);
  return TrimBlanks(UpCaseStr(path.Copy(cut + 1, 255)));
}

// The directory a tag is sent from: its own entry of TagFilePaths, else its
// area's.
ShortString TagDirectory(int32_t index, const TagRecord& e) {
  // Tag indexes count from 0, the entries of TagFilePaths from 1.
  ShortString dir = TagFilePaths().Get(index + 1).Copy(1, 40);
  if (dir.empty()) {
    FilesRecord area;
    if (GetFilesRecord(area, e.TagArea.get(), true)) dir = area.FilePath.get();
  }
  return dir.empty() ? dir : EnsureBackslash(dir);
}

// The last tick the slower checks ran in.
uint32_t gLastAbortTick = 0xFFFFFFFF;

// Sets the path again for each offered file, so the text lands in msgtmp whatever name the sender
// gives.
bool MessageTextAccept(AbstractProtocol& p) {
  p.SetPathname("msgtmp.");
  return true;
}

// The name a single-file protocol receives under: the first free
// UPLOAD.nnn of the directory.
ShortString SingleUploadName(const ShortString& dir, const ShortString& staging) {
  for (int n = 1; n <= 999; ++n) {
    ShortString name = ShortString("UPLOAD.") + ZeroPadNum(n, 3);
    // Staging is looked at too, because a held file may still wait there under a name the
    // directory does not show. With UPLOAD.001 in the directory and UPLOAD.002 in staging, the
    // result is UPLOAD.003.
    if (!FileExist(EnsureBackslash(dir) + name) && !FileExist(EnsureBackslash(staging) + name)) return name;
  }
  return "UPLOAD.000";
}

// The files go first, since a directory can be removed only when it is empty.
void ClearStaging(const ShortString& staging, bool removeDir) {
  EraseDirFiles(EnsureBackslash(staging) + "*.*", false);
  if (removeDir) FsRmdir(StripBackslash(staging).view());
}

}  // namespace

ShortString ReceiveStagingDir(const ShortString& receiveDir) {
  // The node number keeps two nodes that receive into the same directory apart: node 3 with C:\UP
  // gets C:\UP\$RCV3\.
  return EnsureBackslash(receiveDir) + "$RCV" + NumToStr(NodeNumber) + "\\";
}

void ClearLineStaging() {
  tFileObj* f = nullptr;
  if (OpenFileObj(f, FilesFileName, sizeof(FilesRecord), kModeReadDenyNone, false, false) == 0) {
    const int32_t count = f->FileSize();
    for (int32_t i = 0; i < count; ++i) {
      FilesRecord area;
      SeekFileObj(f, i);
      if (ReadFileObj(f, &area, 1) != 0) break;
      // An area with a blank path has no directory to build a staging name from.
      if (TrimBlanks(area.FilePath.get()).empty()) continue;
      const ShortString staging = ReceiveStagingDir(TrimBlanks(area.FilePath.get()));
      FsFileInfo info;
      // Most starts find nothing here; only a staging directory that exists is logged and removed.
      if (FsStat(StripBackslash(staging).view(), info) != 0) continue;
      WriteSysLog('!', ShortString("Removing what an ended transfer left in ") + staging);
      ClearStaging(staging, true);
    }
  }
  CloseFileObj(f);
  // The copies of CD-ROM files a download staged: the directory stays (a
  // download makes it again anyway), only what is in it goes.
  const ShortString copies = StagingDirectory();
  if (copies.empty() || CountFiles(copies) == 0) return;
  WriteSysLog('!', ShortString("Removing what an ended transfer left in ") + copies);
  ClearStaging(copies, false);
}

bool CreateProtocol(uint8_t letter) {
  letter = UpCaseChar(letter);
  // The totals start from zero even when no object gets made; RunInternalProtocol then adds up the
  // tagged files.
  BatchBytesLeft = 0;
  BatchBytesTotal = 0;
  CurrentProtocol = nullptr;
  if (!PortObj) return false;
  AbstractProtocol* p = nullptr;
  switch (letter) {
    case 'X':
    case '1':
    case 'Q': {
      // 'X' sets neither flag, '1' asks for 1K blocks only, and 'Q' asks for 1K blocks and
      // streaming.
      XmodemProtocol* x = XmodemProtocol::Init(PortObj, letter != 'X', letter == 'Q');
      if (x) x->SetBlockWait(kBlockWaitTicks);
      p = x;
      break;
    }
    case 'Y':
    case 'G': {
      YmodemProtocol* y = YmodemProtocol::Init(PortObj, true, letter == 'G');
      if (y) y->SetBlockWait(kBlockWaitTicks);
      else WriteSysLog('!', "Not enough memory for YModem download");
      p = y;
      break;
    }
    case 'Z': {
      DefaultProtocolOptions |= popt::kZmodem8K;
      ZmodemProtocol* z = ZmodemProtocol::Init(PortObj);
      if (z) {
        z->SetFileMgmtOptions(true, false, 6);
        z->SetCrashRecovery(false);
      } else {
        WriteSysLog('!', "Not enough memory for ZModem download");
      }
      p = z;
      break;
    }
    default:
      break;
  }
  CurrentProtocol = p;
  return p != nullptr;
}

// May be called with no protocol made and no window open: deleting nullptr does nothing, and
// CloseTransferWindow returns at once when its window is down.
void DisposeProtocol() {
  delete CurrentProtocol;
  CurrentProtocol = nullptr;
  CloseTransferWindow();
}

void RunProtocol(bool transmit) {
  if (!CurrentProtocol) return;
  if (transmit) CurrentProtocol->Transmit();
  else CurrentProtocol->Receive();
}

bool InstallProtocolHooks(bool, bool messageText) {
  // Needs a successful CreateProtocol first, which guarantees both CurrentProtocol and PortObj.
  AbstractProtocol& p = *CurrentProtocol;
  p.SetIdleHook([](AbstractProtocol&) {
    // Waits on the channel for what the protocol waits for, at most 10 ms.
    if (ComPortObj) ComPortObj->WaitForActivity(10);
  });
  p.SetStatusHook(TransferStatusHook);
  p.SetLogHook(TransferLogHook);
  p.SetNextFileHook(TransferNextFileHook);
  p.SetAcceptFileHook([](AbstractProtocol&) { return true; });
  p.SetHandshake(kHandshakeTicks, kHandshakeTries);
  // No real tick is expected to match this value, so the first check of a new transfer does not
  // skip the slower tests.
  gLastAbortTick = 0xFFFFFFFF;
  PortObj->SetAbortHook(TransferAbortCheck);
  if (messageText) {
    // Must come after the accept-everything hook set above, which it replaces.
    p.SetAcceptFileHook(MessageTextAccept);
    p.SetDestDirectory("");
    p.SetPathname("msgtmp.");
  }
  return true;
}

bool TransferAbortCheck() {
  // Carrier and the end flags are tested on every call, so a lost line ends the transfer without
  // waiting for the next tick.
  if (!ComPortObj || !ComPortObj->Carrier()) return true;
  if (SessionEnded || Application.Terminated) return true;
  // The rest is looked at once a tick: it reads the clock and the console.
  uint32_t tick = CurrentTick();
  if (tick == gLastAbortTick) return false;
  gLastAbortTick = tick;
  PollRemoteMonitor();
  // Without Exitinfo there is no time limit, and a user with the transfer priority attribute may
  // run past the end of the time left.
  if (Exitinfo && UpdateTimeLeft() <= 0 && !(Exitinfo->UserInfo.Attribute & (1 << kUserAttrXferPriority)))
    return true;
  TColorConsole& con = LocalConsole();
  // KeyPressed comes first so that ReadKey has a key to take. Only Esc (27) aborts; any other key
  // is read and dropped.
  if (con.KeyPressed() && con.ReadKey() == 27) return true;
  // The flags are read again because the calls above may have ended the session.
  return SessionEnded || Application.Terminated;
}

bool TransferNextFileHook(AbstractProtocol& p, ShortString& pathname) {
  bool more = p.NextFileFromList(pathname);
  if (!more) return false;
  int32_t index = TaggingObj().FindByName(NameKey(pathname), false);
  // A path that is not a tag, such as the FILE_ID file, is still sent but leaves the list window
  // as it was.
  if (index >= 0) ShowTransferFileList(index);
  return true;
}

std::vector<RefusedUpload>& RefusedUploads() {
  static std::vector<RefusedUpload> refused;
  return refused;
}

namespace {

// An offered file the receiver skipped: noted for the caller and logged.
void NoteRefusedUpload(AbstractProtocol& p) {
  RefusedUpload r;
  // When the protocol has no offered name to give, the name it is receiving under is noted
  // instead.
  r.FileName = p.OfferedName().empty() ? p.GetFileName() : p.OfferedName();
  const char* why = "it was not taken";
  if (p.OfferedNameRefused()) {
    r.Why = UploadRefusal::kName;
    why = "the name is not accepted";
  } else if (FileExist(p.GetPathname())) {
    r.Why = UploadRefusal::kThere;
    why = "a file of that name is there already";
  }
  // The list stops at kMaxUploads entries, but refusals beyond that are still logged.
  if (RefusedUploads().size() < kMaxUploads) RefusedUploads().push_back(r);
  WriteSysLog('!', ShortString("Upload refused [") + r.FileName + "]: " + why);
}

}  // namespace

void TransferLogHook(AbstractProtocol& p, uint8_t kind) {
  int32_t index = -1;
  TagRecord entry;
  // Only downloads have a tag to update. A sent file that is not tagged ends here, so it is
  // neither counted nor credited; for an upload index stays -1.
  if (Transfermodetype == 0) {
    index = TaggingObj().FindByName(NameKey(p.GetPathname()), true);
    if (index < 0) return;
    TaggingObj().Get(index, entry);
  }
  switch (kind) {
    case kLogReceiveOk:
      if (UploadsCount < kMaxUploads) {
        UploadEntry& u = UploadsRec[UploadsCount++];
        u.FileName = p.GetFileName().Copy(1, 64);
        u.Size = p.GetFileSize();
        // Only the low 16 bits are kept, so a rate of 70000 is stored as 4464.
        u.Cps = static_cast<int32_t>(TransferCps & 0xFFFF);
      } else {
        // A file past the list's end is not entered: it goes at once (the
        // receiver made it under a name that was free).
        FsUnlink(p.ReceivedPath().view());
      }
      break;
    case kLogReceiveFail:
      // Only what this transfer made is erased: never a file that was there.
      p.EraseCreatedFile();
      break;
    case kLogReceiveSkip:
      if (Transfermodetype == 1) NoteRefusedUpload(p);
      break;
    case kLogTransmitOk:
      if (index < 0) break;
      // This flag is what RunInternalProtocol later reads to count, credit and untag the file, so
      // it has to be written back to the list.
      entry.Sent = true;
      entry.Cps = static_cast<uint16_t>(TransferCps & 0xFFFF);
      TaggingObj().Put(index, entry);
      // Takes off no more than is left, because the unsigned counter would otherwise wrap: with
      // 1000 left and a tag of 1500 the result is 0.
      BatchBytesLeft -= std::min<uint32_t>(BatchBytesLeft, static_cast<uint32_t>(std::max(0, entry.FileSize.get())));
      break;
    case kLogTransmitSkip:
      if (index < 0) break;
      WriteSysLog('!', ShortString("Remote skipped file [") + p.GetFileName() + "]");
      break;
    default:
      break;
  }
}

void RunInternalProtocol(bool withFileId, bool download, bool messageText, const ProtocolRecord& protocol,
                         const ShortString& receiveDir, int32_t& files, int32_t& kilobytes,
                         const ShortString& receiveName, ReceivedFiles received) {
  // Cleared before anything can fail, so each early return reports no files.
  files = 0;
  kilobytes = 0;
  if (!CreateProtocol(protocol.ProtocolKey)) return;
  if (!InstallProtocolHooks(download, messageText)) {
    DisposeProtocol();
    WriteSysLog('!', "Unable to initialize protocol hooks, transfer aborted");
    return;
  }
  AbstractProtocol& p = *CurrentProtocol;
  ShortString staging;
  if (download) {
    std::vector<ShortString> paths;
    // Adds up the space for the path list: every path's length plus one, and one more at the
    // start. Paths of 20 and 30 characters give 1 + 21 + 31 = 53.
    uint32_t room = 1;
    TaggingObject& tags = TaggingObj();
    int32_t n = tags.Count();
    for (int32_t i = 0; i < n; ++i) {
      TagRecord e;
      tags.Get(i, e);
      ShortString path = TagDirectory(i, e) + TagLongName(e);
      // A tag whose file cannot be found is not sent and adds nothing to the batch totals, but it
      // stays tagged.
      if (!e.FileName.empty() && FileExist(path)) {
        paths.push_back(path);
        room += static_cast<uint32_t>(path.size()) + 1;
        BatchBytesLeft += static_cast<uint32_t>(std::max(0, e.FileSize.get()));
        BatchBytesTotal += static_cast<uint32_t>(std::max(0, e.FileSize.get()));
      }
      // Cleared for every tag, also those not being sent, or a flag from an earlier transfer would
      // be booked again after this one.
      e.Sent = false;
      tags.Put(i, e);
    }
    ShortString fileId;
    if (withFileId && RaConfig) {
      // Sent after the tagged files; its size is not part of the batch totals.
      fileId = EnsureBackslash(RaConfig->FileBasePath.get()) + "FILE_ID." + NumToStr(NodeNumber);
      room += static_cast<uint32_t>(fileId.size()) + 1;
    }
    // The list holds every path whole, however long the names are.
    p.AllocFileList(room);
    for (const ShortString& path : paths) p.AddFileToList(path);
    if (!fileId.empty()) p.AddFileToList(fileId);
  } else if (!messageText) {
    ShortString dir = UpCaseStr(EnsureBackslash(receiveDir));
    ShortString sys = RaConfig ? RaConfig->SysPath.get() : ShortString();
    if (!sys.empty() && FsSameFile(StripBackslash(dir).view(), StripBackslash(sys).view())) {
      WriteSysLog('!', "Upload directory is the same as the system directory.");
      WriteSysLog('!', "This can be a major security hazard, upload aborted!");
      DisposeProtocol();
      return;
    }
    p.SetDestDirectory(dir);
    staging = ReceiveStagingDir(receiveDir);
    FsMkdir(StripBackslash(staging).view());
    // The directory may already exist with files from an earlier transfer, so it is emptied but
    // kept.
    ClearStaging(staging, false);
    p.SetStagingDirectory(staging);
    p.SetHoldInStaging(received == ReceivedFiles::HeldInStaging);
    if (RaConfig) p.SetFreeSpaceFloor(uint64_t{RaConfig->ConfigWord1540.get()} * 1024);
    // Batch protocols take each name from the sender; the others need one before they start.
    if (!p.BatchProtocol) p.SetPathname(receiveName.empty() ? SingleUploadName(dir, staging) : receiveName);
  }
  if (!download) {
    // A caller's telnet client sends the upload's bytes as they are only in
    // binary mode.
    if (auto* telnet = dynamic_cast<TelnetComObject*>(ComPortObj)) telnet->RequestBinaryInput();
  }
  // A caller types nothing during a transfer, so the inactivity check is off while it runs. The
  // timer is reset before the check is restored, or the whole transfer would count as idle time.
  bool wasChecking = CheckInactivity;
  CheckInactivity = false;
  // Text still buffered has to leave before the protocol's first byte.
  FlushOutBlock();
  if (InputObj) InputObj->UpdateScreen();
  RunProtocol(download);
  Hooks.ResetInactivityTimer();
  CheckInactivity = wasChecking;
  if (TransferBookkeeping.EraseStagedCopies) TransferBookkeeping.EraseStagedCopies();
  // Complete files have been moved out by now, so only remains are erased. With HeldInStaging the
  // files must stay for the caller.
  if (!staging.empty() && received == ReceivedFiles::IntoDirectory) ClearStaging(staging, true);
  if (download) {
    TaggingObject& tags = TaggingObj();
    // The sent tags are copied first, because UntagByName changes the list that the loop walks by
    // index.
    std::vector<TagRecord> sent;
    for (int32_t i = 0; i < tags.Count(); ++i) {
      TagRecord e;
      tags.Get(i, e);
      if (e.Sent) sent.push_back(e);
    }
    ShortString name = protocol.ProtocolName.get().Copy(1, 25);
    for (const TagRecord& e : sent) {
      ShortString longName = TagLongName(e);
      ++files;
      // Each file is rounded down by itself: files of 1500 and 700 bytes add 1 and 0.
      kilobytes += e.FileSize.get() / 1024;
      WriteSysLog('>', ShortString("Download [") + name + "]: " + longName + ", " + NumToStr(e.Cps.get()) + " CPS");
      if (TransferBookkeeping.CreditDownload) TransferBookkeeping.CreditDownload(e);
      tags.UntagByName(longName);
    }
  }
  if (InputObj) InputObj->ClearKeys();
  // The list is freed through p, so this must come before DisposeProtocol deletes the object.
  p.FreeFileList();
  DisposeProtocol();
  ShowStatusBar(kStatusShowCurrent);
}

}  // namespace korvix
