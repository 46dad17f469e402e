/*
 * Runs a transfer program on the caller's line and learns the result from its log alone.
 * RunExternalProtocol clears what an earlier run left, writes the control file, starts the program
 * and then lets ReadProtocolLog match the log against the tag list or the staging directory. For
 * an upload the program sees just the staging directory; files named in the log move on from
 * there, and the rest is erased. With a telnet com object, TelnetRelay carries the bytes between
 * pipes and caller while the program runs; otherwise the program gets the port's handle.
 */
#include "files/external_protocols.h"

#include <algorithm>
#include <string>

#include "comms/comobject.h"
#include "comms/telnet_com.h"
#include "files/downloads.h"
#include "files/protocols/protocol_front_end.h"
#include "files/tag_list.h"
#include "foundation/config.h"
#include "foundation/datafile_records.h"
#include "foundation/datafiles.h"
#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "session/doors.h"
#include "session/sessioncheck.h"
#include "terminal/console.h"
#include "terminal/input.h"

namespace korvix {

namespace {

const char kMark[] = "\xFE";
// The largest size an int32_t holds: sizes go into 32-bit fields such as UploadEntry::Size, so a
// larger file is neither offered nor accepted.
constexpr int64_t kLargestFile = 0x7FFFFFFF;

// Text without the character comes back unchanged. With it, "SEND @ NOW" and "/f/A.ZIP" give at =
// 6, so the first five characters, the path and the rest from position 7 are joined.
ShortString ReplaceFirst(const ShortString& text, uint8_t ch, const ShortString& with) {
  const int at = text.Pos(ch);
  if (at == 0) return text;
  return text.Copy(1, at - 1) + with + text.Copy(at + 1, 255);
}

void LocalLine(const ShortString& text) {
  TColorConsole& con = LocalConsole();
  con.WriteString(text);
  con.Write("\r\n");
}

// Moves the program's bytes between its pipes and the telnet com object.
class TelnetRelay {
 public:
  TelnetRelay() {
    // When the first pair fails the second is not tried, and Ready() is false; the destructor
    // closes whatever was opened.
    ok_ = MakeChildPipe(childIn_, toChild_, true) && MakeChildPipe(fromChild_, childOut_, false);
  }
  ~TelnetRelay() {
    for (int fd : {childIn_, toChild_, fromChild_, childOut_}) CloseDescriptor(fd);
  }
  // A copy would close the same descriptors a second time.
  TelnetRelay(const TelnetRelay&) = delete;
  TelnetRelay& operator=(const TelnetRelay&) = delete;
  bool Ready() const { return ok_; }
  int ChildIn() const { return childIn_; }
  int ChildOut() const { return childOut_; }
  // The program's ends are its own once it runs.
  void Started() {
    // While the node still holds the program's end of the output pipe, that pipe never reports its
    // end. The fields become -1 so that the destructor does not close a number the system has
    // since given to another file.
    CloseDescriptor(childIn_);
    CloseDescriptor(childOut_);
    childIn_ = childOut_ = -1;
  }
  // Each direction gets at most 16 passes a call, so a busy one cannot starve the other. A block
  // the far side takes only in part stays in its pending string, and nothing new is read in that
  // direction until it is gone; this keeps the bytes in order and none are dropped.
  void Round() {
    ComObject* com = ComPortObj;
    if (!com) return;
    bool closed = false;
    // Caller to program.
    for (int n = 0; n < 16; ++n) {
      if (pendingIn_.empty()) {
        if (!com->CharAvailable()) break;
        // Only what is there: a read of more waits for it.
        int32_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
        com->GetBufferStatus(inFree, outFree, inUsed, outUsed);
        char buf[4096];
        int32_t got = 0;
        // CharAvailable has promised at least one byte, so a count of 0 still asks for 1; a count
        // of 10000 is cut to the 4096 of the buffer.
        com->ReadBlock(buf, std::min<int32_t>(std::max<int32_t>(inUsed, 1), sizeof buf), got);
        if (got <= 0) break;
        pendingIn_.assign(buf, static_cast<size_t>(got));
      }
      const size_t put = WriteAvailable(toChild_, pendingIn_.data(), pendingIn_.size(), closed);
      pendingIn_.erase(0, put);
      if (put == 0) break;
    }
    // Program to caller.
    for (int n = 0; n < 16; ++n) {
      if (pendingOut_.empty()) {
        char buf[4096];
        const size_t got = ReadAvailable(fromChild_, buf, sizeof buf, closed);
        if (got == 0) break;
        pendingOut_.assign(buf, got);
      }
      int32_t written = 0;
      com->SendBlock(pendingOut_.data(), static_cast<int32_t>(pendingOut_.size()), written);
      if (written <= 0) break;
      pendingOut_.erase(0, static_cast<size_t>(written));
    }
  }
  // What the program wrote last goes out before the line is the node's again.
  void Drain() {
    // Stops at the first round that leaves no output pending. The bound of 200 rounds keeps a
    // caller who takes no more bytes from holding the node here.
    for (int n = 0; n < 200; ++n) {
      Round();
      if (pendingOut_.empty()) break;
      Win32TimeSlice();
    }
    if (ComPortObj) ComPortObj->FlushOutput(nullptr);
  }

 private:
  bool ok_ = false;
  int childIn_ = -1, toChild_ = -1, fromChild_ = -1, childOut_ = -1;
  std::string pendingIn_, pendingOut_;
};

// Whether Path lies inside Dir (both resolved).
bool PathInside(const ShortString& dir, const ShortString& path) {
  // Joins only the last part of the path to the directory and asks whether that is the same file,
  // so different spellings of one path still match. For "/up/" and "/up/sub/A.ZIP" the joined name
  // is "/up/A.ZIP", another file, and the answer is false.
  ShortString joined;
  return JoinOutsideName(dir, GetNamePart(path), joined) && FsSameFile(joined.view(), path.view());
}

}  // namespace

ShortString LoggedFileName(const ShortString& line, const ShortString& keyword, uint8_t offset) {
  const ShortString key = UpCaseStr(TrimBlanks(keyword));
  // A protocol record without a keyword must match no line, or arbitrary words would be taken for
  // file names.
  if (key.empty()) return ShortString();
  const CharSet blanks = CharSet::Of(" \t");
  const int n = WordCount(line, blanks, true);
  for (int i = 1; i <= n; ++i) {
    // With keyword "S" and offset 2, the line S 1234 "MY FILE.ZIP" matches at word 1 and yields
    // word 3, MY FILE.ZIP without its quotes. Offset 1 is the word right after the keyword. Only
    // the first match counts: when the offset runs past the end of the line, no later match is
    // tried.
    if (UpCaseStr(ExtractWord(line, i, blanks, true)) != key) continue;
    if (i + offset > n) return ShortString();
    ShortString w = ExtractWord(line, i + offset, blanks, true);
    if (w.size() >= 2 && w.front() == '"' && w.back() == '"') w = w.Copy(2, static_cast<int>(w.size()) - 2);
    return w;
  }
  return ShortString();
}

std::vector<ShortString> ProtocolControlLines(const ProtocolRecord& protocol, bool withFileId, bool download,
                                              const ShortString& uploadDir) {
  std::vector<ShortString> lines;
  if (protocol.ControlHeader) {
    lines.push_back(ShortString("Port ") + NumToStr(Modem ? Modem->ComPort : 0));
    lines.push_back(ShortString("Baud ") + NumToStr(Exitinfo ? FixBaudRate(Exitinfo->Speed.get()) : 0));
    lines.push_back(ShortString("Log ") + protocol.LogFileName.get());
    lines.push_back(ShortString("Time ") + NumToStr(Exitinfo ? Exitinfo->MinutesLeft.get() : 0));
  }
  if (download) {
    TaggingObject& tags = TaggingObj();
    for (int32_t i = 0; i < tags.Count(); ++i) {
      TagRecord e;
      tags.Get(i, e);
      if (e.FileName.empty()) continue;
      ShortString path;
      FsFileInfo info;
      // An entry whose file is missing, not a regular file or too large is left out of the control
      // file without a message, and stays tagged.
      if (!JoinOutsideName(TagSourceDirectory(i, e), TagLongName(e), path) || FsStat(path.view(), info) != 0 ||
          !info.isRegular || info.size > kLargestFile)
        continue;
      lines.push_back(ReplaceFirst(protocol.DownloadControlLine.get(), '@', HostPathOf(path)));
    }
    if (withFileId)
      lines.push_back(ReplaceFirst(protocol.DownloadControlLine.get(), '@', HostPathOf(FileIdListName())));
  } else {
    // The trailing backslash goes before the conversion and one "/" is put back after it, so the
    // directory ends in a single separator.
    ShortString dir = HostPathOf(StripBackslash(uploadDir));
    if (!dir.empty() && dir.back() != '/') dir += "/";
    lines.push_back(ReplaceFirst(protocol.UploadControlLine.get(), '@', dir));
  }
  return lines;
}

void WriteProtocolControlFile(const ProtocolRecord& protocol, bool withFileId, bool download,
                              const ShortString& uploadDir) {
  if (protocol.ControlFileName.empty()) return;
  tFileObj out;
  out.Assign(protocol.ControlFileName.get());
  out.FileMode = kModeWriteDenyNone;
  // A failed create is not reported to the caller of this function, and the run goes on.
  if (!out.Create(1)) return;
  for (const ShortString& line : ProtocolControlLines(protocol, withFileId, download, uploadDir)) out.WriteLn(line);
  out.Close();
}

bool ReadProtocolLog(const ProtocolRecord& protocol, bool download, const ShortString& uploadDir, int32_t& files,
                     int32_t& kilobytes) {
  const ShortString logName = protocol.LogFileName.get();
  // Without a log nothing can be booked: the counts stay as they are, and that is not an error.
  if (logName.empty()) return true;
  tFileObj log;
  log.Assign(logName);
  log.FileMode = kModeReadDenyNone;
  if (!log.Open(1)) {
    LocalLine(ShortString(kMark) + " Unable to open protocol logfile, userinfo is not being updated.");
    WriteSysLog('!', ShortString("Unable to open logfile, protocol: \"") + logName.Copy(1, 50) + "\"");
    return false;
  }
  const ShortString staging = ReceiveStagingDir(uploadDir);
  const ShortString name = protocol.ProtocolName.get().Copy(1, 25);
  while (!log.Eof() && log.Error == 0) {
    ShortString line;
    log.ReadLn(line);
    if (!download) {
      const ShortString logged = LoggedFileName(line, protocol.UploadKeyword.get(), protocol.NameWordOffset);
      if (logged.empty()) continue;
      // Only what the program received into the directory it was given.
      if (!PathInside(staging, logged)) {
        WriteSysLog('!', ShortString("Protocol logged a file outside its directory: ") + logged.Copy(1, 180));
        continue;
      }
      const ShortString part = UpCaseStr(GetNamePart(logged));
      ShortString dest;
      // UploadsRec has room for kMaxUploads entries, so the bound is tested before anything is
      // moved; the target uses just the upper-cased last part of the logged path.
      if (UploadsCount >= kMaxUploads || !JoinOutsideName(uploadDir, part, dest)) continue;
      FsFileInfo info;
      const bool there = FsStat(logged.view(), info) == 0 && info.isRegular;
      if (there && info.size > kLargestFile) continue;
      // Never over a file that is there.
      if (!there || FileExist(dest) || !MoveFileByName(logged, dest)) continue;
      UploadEntry& u = UploadsRec[UploadsCount++];
      u.FileName = part.Copy(1, 64);
      u.Size = static_cast<int32_t>(info.size);
      u.Cps = 0;
      continue;
    }
    const ShortString logged = LoggedFileName(line, protocol.DownloadKeyword.get(), protocol.NameWordOffset);
    if (logged.empty()) continue;
    const ShortString part = UpCaseStr(TrimBlanks(GetNamePart(logged)));
    TaggingObject& tags = TaggingObj();
    // The index moves on only past entries that stay, since Delete brings the next one to the same
    // place. A sent entry is gone at once, so a second log line with its name books nothing more.
    for (int32_t i = 0; i < tags.Count();) {
      TagRecord e;
      tags.Get(i, e);
      const ShortString longName = TagLongName(e);
      if (e.FileName.empty() || (UpCaseStr(e.FileName.get()) != part && UpCaseStr(longName) != part)) {
        ++i;
        continue;
      }
      ++files;
      // Each file is rounded down by itself: 1535 bytes count as 1 and 1000 bytes as 0.
      kilobytes += e.FileSize.get() / 1024;
      WriteSysLog('>', ShortString("Download [") + name + "]: " + UpCaseStr(longName));
      CreditDownload(e);
      tags.Delete(i);
    }
  }
  log.Close();
  return true;
}

void RunExternalProtocol(bool withFileId, bool download, const ProtocolRecord& protocol, uint16_t,
                         const ShortString& uploadDir, int32_t& files, int32_t& kilobytes) {
  // ReadProtocolLog adds to these counts and does not clear them, so they must start at 0.
  files = 0;
  kilobytes = 0;
  // An upload is received into this node's own directory below the upload
  // directory and moved from there once the log names it.
  const ShortString staging = download ? ShortString() : ReceiveStagingDir(uploadDir);
  if (!download) {
    // The result is not looked at, as the directory may exist already. Emptying it keeps a
    // leftover of an earlier run from being taken for a file of this one.
    FsMkdir(StripBackslash(staging).view());
    EraseDirFiles(staging + "*.*", false);
  }
  WriteProtocolControlFile(protocol, withFileId, download, staging);
  // A log left by an earlier run would be booked a second time.
  if (!protocol.LogFileName.empty()) EraseFile(protocol.LogFileName.get());
  // Tested before LocalOnly and CheckInactivity are changed, so this way out has neither to put
  // back.
  if (!IsProtocolRecordAvailable(protocol)) return;
  LocalOnly = true;
  TColorConsole& con = LocalConsole();
  con.ClrScr();
  LocalLine(ShortString(kMark) + " Executing external protocol: \"" + protocol.ProtocolName.get().Copy(1, 47) +
            "\"");
  LocalLine("");
  // The old value is kept, not assumed, so a check that was already off stays off after the run.
  const bool wasChecking = CheckInactivity;
  CheckInactivity = false;
  // The upload directory goes in as one quoted word of the command.
  ShortString command = download ? ReplaceFirst(protocol.DownloadCommand.get(), '#', ShortString())
                                 : protocol.UploadCommand.get();
  // A path that cannot be put into the command empties it. Nothing is run then, but the steps
  // after the run still restore the state and clean up.
  if (!download && !PutPathIntoCommand(command, '#', StripBackslash(staging), command)) {
    WriteSysLog('!', ShortString("Upload directory does not fit the protocol's command: ") + staging);
    command = ShortString();
  }
  uint16_t level = 0;
  auto* telnet = dynamic_cast<TelnetComObject*>(ComPortObj);
  if (command.empty()) {
    // Nothing to run.
  } else if (telnet) {
    if (!download) telnet->RequestBinaryInput();
    TelnetRelay relay;
    if (relay.Ready()) {
      ProgramLine line;
      line.StdIn = relay.ChildIn();
      line.StdOut = relay.ChildOut();
      bool started = false;
      // Runs again and again while the program does; the first call closes the node's copies of
      // the program's pipe ends, which must not happen before the program has its own.
      line.Relay = [&relay, &started] {
        if (!started) {
          relay.Started();
          started = true;
        }
        relay.Round();
      };
      RunExternalProgram(command, false, level, line);
      // Must come before the relay goes out of scope, whose destructor closes the pipe and drops
      // what is still pending.
      relay.Drain();
    }
  } else {
    ProgramLine line;
    const int tty = ComPortObj ? ComPortObj->GetHandle() : -1;
    line.StdIn = line.StdOut = tty;
    RunExternalProgram(command, false, level, line);
  }
  if (!download) ResetDayTimers();
  Hooks.ResetInactivityTimer();
  CheckInactivity = wasChecking;
  // Bytes left over from the transfer would otherwise be read as the caller's keystrokes.
  if (InputObj) InputObj->ClearKeys();
  LocalLine("");
  con.ClrScr();
  con.SetTextAttr(3);
  LocalLine(ShortString(kMark) + " Processing external log..");
  LocalOnly = false;
  // Gets the real upload directory, not the staging one, which it works out again by the same
  // call. The erasing below has to wait for it, since received files are still in staging until it
  // moves them.
  ReadProtocolLog(protocol, download, uploadDir, files, kilobytes);
  EraseStagedCopies();
  if (!protocol.LogFileName.empty()) EraseFile(protocol.LogFileName.get());
  if (!protocol.ControlFileName.empty()) EraseFile(protocol.ControlFileName.get());
  if (!download) EraseDirFiles(staging + "*.*", true);
}

}  // namespace korvix
