/*
 * Keeps the shared file that tells the nodes who is on which line, passes text between nodes
 * through message files, and draws the who-is-online list. A starting node claims a line by
 * locking that line's record bytes through a descriptor it keeps open, and ClearLeftRecord relies
 * on that claim. Once the logon is marked accepted, UpdateUseron fills the Useron buffer from
 * Exitinfo and writes it at the node's own offset, until ClearUseron wipes both and drops the user
 * lock. Senders append to a line's message file under a byte lock, and the reading node empties it
 * under the same lock.
 */
#include "session/useron.h"

#include <cctype>
#include <cstring>

#include "foundation/colorcodes.h"
#include "foundation/datafiles.h"
#include "foundation/dates.h"
#include "foundation/language.h"
#include "foundation/syslog.h"
#include "foundation/userfile.h"
#include "session/caller_output.h"
#include "session/screen_script.h"
#include "terminal/config_texts.h"
#include "terminal/input.h"
#include "terminal/lineinput.h"
#include "terminal/output.h"
#include "terminal/stdout_device.h"

#include "foundation/config.h"
#include "foundation/dosfile.h"
#include "foundation/errors.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "platform/fs.h"

namespace korvix {

namespace {

// Upper end of FindFreeLine's search past the records, so that its loop ends even when every line
// it tries is held.
constexpr int32_t kLineLimit = 65535;

// The descriptor that carries this process's claim, and the claimed line.
int gClaimFd = -1;
// 0 stands for no claim, which works because lines count from 1. It changes only after a lock was
// obtained or when the descriptor is closed.
int32_t gClaimed = 0;

uint64_t RecordOffset(int32_t line) { return static_cast<uint64_t>(line - 1) * sizeof(UseronRecord); }

// Opens the file once and keeps the descriptor, because the claim lives on that open file and
// would go with it when closed. Reads and writes of records use their own tFileObj instead.
int OpenForClaims() {
  if (gClaimFd >= 0) return 0;
  FsOpenOptions opt;
  opt.access = kFsReadWrite;
  opt.create = FsCreate::OpenAlways;
  int fd = -1;
  if (int err = FsOpen(UseronFileName().view(), opt, fd)) return err;
  gClaimFd = fd;
  return 0;
}

// 0 claimed, kErrLockViolation held by another process, else the claims
// cannot be made at all.
int TryClaim(int32_t line) {
  // Refused before RecordOffset can wrap on a line below 1.
  if (line < 1) return kErrInvalidParameter;
  if (int err = OpenForClaims()) return err;
  // Claiming the line already held succeeds without a second lock, so callers may repeat a claim
  // freely.
  if (line == gClaimed) return 0;
  int err = FsLockRange(gClaimFd, RecordOffset(line), sizeof(UseronRecord), false);
  if (err != 0) return err;
  // The old line is given up only now that the new one is locked. A failed attempt therefore
  // leaves the earlier claim in force.
  if (gClaimed > 0) FsUnlockRange(gClaimFd, RecordOffset(gClaimed), sizeof(UseronRecord));
  gClaimed = line;
  return 0;
}

// A line can be taken: this process claimed it, or no claims can be made
// (a file that cannot be written; the start of the call tells the sysop).
bool Takeable(int32_t line) { return TryClaim(line) != kErrLockViolation; }

// The run-time error path clears this node's record as the end of a call
// does; it is told where the record is once.
bool gRecordNoted = false;

// Hands the error path the record's offset and the name field with its length byte (36 bytes), by
// which the record can be matched. When the path cannot be resolved the flag stays false, so the
// next UpdateUseron tries again.
void NoteOwnRecord(const UseronRecord& r) {
  if (gRecordNoted) return;
  std::string host;
  if (ResolveDosPath(UseronFileName().view(), host) != 0) return;
  NoteUseronRecord(host, RecordOffset(NodeNumber), sizeof(UseronRecord), &r.Name, sizeof(r.Name));
  gRecordNoted = true;
}

// Withdraws the note with an empty path and zero sizes, and resets the flag so that the next
// caller's first written record is noted anew.
void ForgetOwnRecord() {
  NoteUseronRecord(std::string(), 0, 0, nullptr, 0);
  gRecordNoted = false;
}

}  // namespace

// Without a configuration or a system path this is the bare file name.
ShortString UseronFileName() {
  ShortString dir;
  if (RaConfig && !RaConfig->SysPath.empty()) dir = EnsureBackslash(RaConfig->SysPath.get());
  return dir + "useron.bbs";
}

bool UseronRecordIsFree(const UseronRecord& rec) {
  return TrimBlanks(rec.Name.get()).empty() || (rec.Line == 0 && rec.NodeNumber.get() == 0);
}

// Walks the existing records first and then the numbers beyond them. A free record needs only a
// line that is not held elsewhere, while a record with a name needs a claim that really succeeded,
// since without one a dead node cannot be told from a running one.
int32_t FindFreeLine(bool from1000) {
  const int32_t first = from1000 ? 1000 : 1;
  int32_t line = first;
  tFileObj* f = nullptr;
  if (OpenFileObj(f, UseronFileName(), sizeof(UseronRecord), kModeReadDenyNone, false, false) == 0) {
    int32_t count = f->FileSize();
    for (; line <= count; ++line) {
      UseronRecord rec;
      SeekFileObj(f, line - 1);
      // An unreadable record ends the walk with line still on it, and the search below goes on
      // from that number.
      if (ReadFileObj(f, &rec, 1) != 0) break;
      // A record that names a caller on a line no running node claims was
      // left by a node that died without clearing it: the line is free.
      if (UseronRecordIsFree(rec) ? Takeable(line) : TryClaim(line) == 0) {
        CloseFileObj(f);
        return line;
      }
    }
    if (from1000 && line < 1001) line = 1001;
  }
  CloseFileObj(f);
  // Past the records, or without the file yet (nodes that start together
  // on a new system): the first line that no starting node holds.
  while (line < kLineLimit && !Takeable(line)) ++line;
  return line;
}

int ClaimLine(int32_t line) { return TryClaim(line); }

int32_t ClaimedLine() { return gClaimed; }

// Closing the descriptor drops the lock, so no separate unlock is needed. The next claim opens the
// file again.
void ReleaseLineClaim() {
  if (gClaimFd >= 0) FsClose(gClaimFd);
  gClaimFd = -1;
  gClaimed = 0;
}

void ClearLeftRecord() {
  // Without the claim the name on the line could belong to a node that is still running, so
  // nothing is touched then.
  if (NodeNumber < 1 || ClaimedLine() != NodeNumber) return;
  tFileObj* f = nullptr;
  if (OpenFileObj(f, UseronFileName(), sizeof(UseronRecord), kModeReadWriteDenyNone, false, false) == 0 &&
      NodeNumber <= f->FileSize()) {
    UseronRecord rec;
    SeekFileObj(f, NodeNumber - 1);
    if (ReadFileObj(f, &rec, 1) == 0 && !UseronRecordIsFree(rec)) {
      WriteSysLog('!', ShortString("Line ") + NumToStr(NodeNumber) + " still showed " +
                           TrimBlanks(rec.Name.get()) + " on line; the record is cleared");
      UseronRecord cleared;
      // Reading moved the position on to the next record, so it has to be set back before the
      // write, or the neighbour's record would be overwritten.
      SeekFileObj(f, NodeNumber - 1);
      WriteFileObj(f, &cleared, 1);
    }
  }
  CloseFileObj(f);
}

// The note, the buffer, the accepted flag and the user lock are reset even when there is no
// Exitinfo or node number. With the flag off, a late UpdateUseron cannot put the caller back into
// the file.
void ClearUseron() {
  ForgetOwnRecord();
  if (Useron) ZeroRecord(*Useron);
  SetUseronLogonAccepted(false);
  ReleaseUserLogon();
  if (!Exitinfo || NodeNumber < 1) return;
  const ShortString caller = UpCaseStr(TrimBlanks(Exitinfo->UserInfo.Name.get()));
  tFileObj* f = nullptr;
  if (OpenFileObj(f, UseronFileName(), sizeof(UseronRecord), kModeReadWriteDenyNone, false, false) == 0) {
    UseronRecord rec;
    SeekFileObj(f, NodeNumber - 1);
    // The names are compared without regard to case and outer blanks. A record with a different
    // name is left as it is.
    if (ReadFileObj(f, &rec, 1) == 0 && UpCaseStr(TrimBlanks(rec.Name.get())) == caller) {
      UseronRecord cleared;
      SeekFileObj(f, NodeNumber - 1);
      WriteFileObj(f, &cleared, 1);
    }
  }
  CloseFileObj(f);
}

// ---- The caller's own record ----

namespace {

bool gLogonAccepted = false;
// Storage behind the Useron pointer when nothing else has set it; UpdateUseron attaches it on
// first use.
UseronRecord gUseronBuffer;

int gLogonLockFd = -1;
// -1 means no user is claimed, because 0 is a valid user record number.
int32_t gLogonLockRec = -1;

// The form in which names are compared here: outer blanks removed, upper case.
ShortString UpTrim(const ShortString& s) { return UpCaseStr(TrimBlanks(s)); }

ShortString SysopNameOf() { return Cfg().SysopName.get(); }

// The byte of NODE<n>.RA that writers and the reader lock: far past any
// text, so the lock never covers what is read or appended.
constexpr uint64_t kNodeFileLockByte = 0x7FFFFFF0ull;

}  // namespace

void SetUseronLogonAccepted(bool accepted) { gLogonAccepted = accepted; }
bool UseronLogonAccepted() { return gLogonAccepted; }

// Builds the record from scratch on each call, so nothing of an earlier status remains. It does
// nothing before the logon is accepted, without a user name or without a node number.
void UpdateUseron(const ShortString& statusText, uint8_t status) {
  if (!Exitinfo || !gLogonAccepted || Exitinfo->UserInfo.Name.empty() || NodeNumber < 1) return;
  if (!Useron) Useron = &gUseronBuffer;
  const UsersRecord& u = Exitinfo->UserInfo;
  UseronRecord& r = *Useron;
  ZeroRecord(r);
  r.Name = u.Name.get();
  r.Handle = u.Handle.get();
  // The field is one byte, so node 300 stores 0 here and is known by NodeNumber alone.
  r.Line = NodeNumber >= 256 ? 0 : static_cast<uint8_t>(NodeNumber);
  r.Baud = Exitinfo->Speed.get();
  r.City = u.Location.get();
  r.Status = status;
  r.StatusText = UnderscoresToBlanks(statusText).Copy(1, 10);
  r.NodeNumber = NodeNumber;
  r.LastUpdate = GetUnixNow();
  int32_t calls = u.NoCalls.get();
  // Limited before the cast, which would otherwise wrap: 70000 calls become 65535 and not 4464,
  // and a negative count becomes 0.
  r.NoCalls = static_cast<uint16_t>(calls > 65534 ? 65535 : (calls < 0 ? 0 : calls));
  // Exactly one of the hidden and not-hidden bits is set; the chat and quiet bits are added
  // independently.
  uint8_t attr = 0;
  if (ReadBit(u.Attribute2, kUserAttr2Hidden))
    SetBit(attr, kUseronHidden);
  else
    SetBit(attr, kUseronNotHidden);
  if (Exitinfo->WantsChat.get()) SetBit(attr, kUseronWantsChat);
  if (ReadBit(u.Attribute, kUserAttrQuiet)) SetBit(attr, kUseronQuiet);
  r.Attribute = attr;
  if (!r.StatusText.empty()) r.Status = kUseronStatusText;

  tFileObj* f = nullptr;
  if (OpenFileObj(f, UseronFileName(), sizeof(UseronRecord), kModeReadWriteDenyNone, true, false) == 0) {
    // The record goes at this line's own offset; a file shorter than that
    // reads back as cleared records up to it.
    SeekFileObj(f, NodeNumber - 1);
    // The error path is told of the record only after it has really been written.
    if (WriteFileObj(f, &r, 1) == 0) NoteOwnRecord(r);
  }
  CloseFileObj(f);
}

// The record is cleared first and again after a failed read, so a caller that ignores the result
// still sees an empty record and no leftovers.
bool ReadUseronRecord(int32_t line, UseronRecord& rec) {
  ZeroRecord(rec);
  if (line < 1) return false;
  tFileObj* f = nullptr;
  bool ok = false;
  if (OpenFileObj(f, UseronFileName(), sizeof(UseronRecord), kModeReadDenyNone, false, false) == 0 &&
      line <= f->FileSize()) {
    SeekFileObj(f, line - 1);
    ok = ReadFileObj(f, &rec, 1) == 0;
    if (!ok) ZeroRecord(rec);
  }
  CloseFileObj(f);
  return ok;
}

// The number of records is taken once, so any added during the read are left out. Element i
// belongs to line i + 1, and the list is cut at the first failed read to keep that relation true.
std::vector<UseronRecord> ReadUseronFile() {
  std::vector<UseronRecord> recs;
  tFileObj* f = nullptr;
  if (OpenFileObj(f, UseronFileName(), sizeof(UseronRecord), kModeReadDenyNone, false, false) == 0) {
    int32_t count = f->FileSize();
    recs.resize(static_cast<size_t>(count > 0 ? count : 0));
    size_t got = 0;
    for (; got < recs.size(); ++got) {
      if (ReadFileObj(f, &recs[got], 1) != 0) break;
    }
    recs.resize(got);
  }
  CloseFileObj(f);
  return recs;
}

bool IsUserOnline(const ShortString& name) {
  const ShortString key = UpTrim(name);
  // An empty key would match the records without a name.
  if (key.empty()) return false;
  std::vector<UseronRecord> recs = ReadUseronFile();
  for (size_t i = 0; i < recs.size(); ++i) {
    const UseronRecord& r = recs[i];
    if (static_cast<int32_t>(i) == NodeNumber - 1) continue;  // this node's own record
    if (UpTrim(r.Name.get()) != key) continue;
    if (r.Line == (NodeNumber & 0xFF) && r.Line != 0) continue;
    // Numbers from 1000 up do not count as the user being on line, so the search goes on past
    // them.
    if (r.NodeNumber.get() < 1000) return true;
  }
  return false;
}

int32_t FindUserLine(const ShortString& name, bool from1000) { return FindUserLineIn(ReadUseronFile(), name, from1000); }

int32_t FindUserLineIn(const std::vector<UseronRecord>& recs, const ShortString& name, bool from1000) {
  const ShortString key = UpTrim(name);
  if (key.empty()) return -1;
  for (size_t i = from1000 ? 999 : 0; i < recs.size(); ++i) {
    const UseronRecord& r = recs[i];
    if (UpTrim(r.Name.get()) != key && UpTrim(r.Handle.get()) != key) continue;
    // A hidden or quiet record is passed over and does not end the search, so the same user on a
    // further line is still found.
    if (ReadBit(r.Attribute, kUseronHidden) || ReadBit(r.Attribute, kUseronQuiet)) continue;
    return static_cast<int32_t>(i + 1);
  }
  return -1;
}

// Locks the one byte of useron.lck whose offset is the user's record number. Nothing is written
// there, as a lock may lie past the end of the file.
bool ClaimUserLogon(int32_t userRecNo) {
  if (userRecNo < 0) return false;
  if (gLogonLockRec == userRecNo) return true;
  // The previous user's claim is dropped before the new one is tried, so after a refusal this
  // process holds none.
  ReleaseUserLogon();
  ShortString dir;
  if (RaConfig && !RaConfig->SysPath.empty()) dir = EnsureBackslash(RaConfig->SysPath.get());
  FsOpenOptions opt;
  opt.access = kFsReadWrite;
  opt.create = FsCreate::OpenAlways;
  int fd = -1;
  // The logon is let through when the lock file cannot be opened. No claim is recorded, so a later
  // call tries again.
  if (FsOpen((dir + "useron.lck").view(), opt, fd) != 0) {
    // Without the lock file the check falls back on useron.bbs alone.
    WriteSysLog('!', ShortString("Unable to open useron.lck") + HostPathNote(dir + "useron.lck"));
    return true;
  }
  if (FsLockRange(fd, static_cast<uint64_t>(userRecNo), 1, false) != 0) {
    FsClose(fd);
    return false;
  }
  gLogonLockFd = fd;
  gLogonLockRec = userRecNo;
  return true;
}

// Closing the descriptor gives up the lock. ClearUseron calls this too, so the claim also ends
// with the caller's record.
void ReleaseUserLogon() {
  if (gLogonLockFd >= 0) FsClose(gLogonLockFd);
  gLogonLockFd = -1;
  gLogonLockRec = -1;
}

// ---- On-line messages ----

ShortString NodeMessageFileName(int32_t line) { return SemaphoreDir() + "NODE" + NumToStr(line) + ".RA"; }

bool AppendNodeMessage(int32_t line, const std::string& text) {
  FsOpenOptions opt;
  opt.access = kFsReadWrite;
  opt.create = FsCreate::OpenAlways;
  // In append mode the write goes to the current end of the file, even when the reader emptied it
  // after this open.
  opt.append = true;
  int fd = -1;
  if (FsOpen(NodeMessageFileName(line).view(), opt, fd) != 0) return false;
  bool ok = FsLockRange(fd, kNodeFileLockByte, 1, true) == 0;
  size_t put = 0;
  // A partial write counts as a failure too.
  if (ok) ok = FsWrite(fd, text.data(), text.size(), put) == 0 && put == text.size();
  FsUnlockRange(fd, kNodeFileLockByte, 1);
  FsClose(fd);
  return ok;
}

bool TakeNodeMessages(std::string& text) {
  text.clear();
  FsOpenOptions opt;
  opt.access = kFsReadWrite;
  // A missing file means that nothing waits, and looking for messages does not create one.
  opt.create = FsCreate::OpenExisting;
  int fd = -1;
  if (FsOpen(NodeMessageFileName(NodeNumber).view(), opt, fd) != 0) return false;
  if (FsLockRange(fd, kNodeFileLockByte, 1, true) == 0) {
    int64_t size = 0;
    if (FsSize(fd, size) == 0 && size > 0) {
      text.resize(static_cast<size_t>(size));
      int64_t pos = 0;
      size_t got = 0;
      if (FsSeek(fd, 0, 0, pos) == 0 && FsRead(fd, text.data(), text.size(), got) == 0) {
        text.resize(got);
        // The file is emptied only after a read that returned something, so a failed read leaves
        // the messages for the next attempt. It is cut to zero length and not deleted, so a writer
        // waiting with it open still appends to the file the reader will look at.
        if (got > 0) FsTruncate(fd, 0);
      } else {
        // The string was already enlarged for the read and would otherwise be returned as if it
        // held a message.
        text.clear();
      }
    }
    FsUnlockRange(fd, kNodeFileLockByte, 1);
  }
  FsClose(fd);
  return !text.empty();
}

void ShowNodeMessages() {
  std::string text;
  if (!TakeNodeMessages(text)) return;
  // Only the two codes that the node itself puts in these files act: Ctrl-K
  // "]" with three digits (a language prompt of this node) and Ctrl-A (wait
  // for Enter).  Everything else, the typed lines included, is shown as it
  // stands.
  std::string plain;
  // Writes the collected text literally, without acting on colour codes. It breaks at line feeds,
  // drops carriage returns and passes on pieces of at most 255 characters, the most a ShortString
  // holds.
  auto flush = [&] {
    std::string chunk;
    for (char c : plain) {
      if (c == '\n') {
        if (!chunk.empty()) Lit(ShortString(chunk));
        chunk.clear();
        InOutObj->NewLine();
      } else if (c != '\r') {
        chunk.push_back(c);
        if (chunk.size() == 255) {
          Lit(ShortString(chunk));
          chunk.clear();
        }
      }
    }
    if (!chunk.empty()) Lit(ShortString(chunk));
    plain.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // All five characters must be present. Ctrl-K followed by "]258" shows prompt 258, while
    // Ctrl-K followed by "]25x" falls through and is collected as plain text.
    if (c == '\x0b' && i + 4 < text.size() && text[i + 1] == ']' && isdigit(static_cast<uint8_t>(text[i + 2])) &&
        isdigit(static_cast<uint8_t>(text[i + 3])) && isdigit(static_cast<uint8_t>(text[i + 4]))) {
      // Text collected so far has to go out before the prompt or the wait, or the order on the
      // screen would change.
      flush();
      Sys(Prompt(static_cast<uint16_t>(std::stoi(text.substr(i + 2, 3)))));
      // Skips the bracket and two digits and lands on the last digit; the loop's own step then
      // moves past it.
      i += 4;
    } else if (c == '\x01') {
      // Wait for Enter: the file's own ^K]258 line already asked for it.
      flush();
      InputObj->WaitForEnter();
    } else {
      plain.push_back(c);
    }
  }
  // Shows what follows the last code, or the whole text when it holds none.
  flush();
}

std::string FormatOnlineMessage(const ShortString& sender, int32_t senderLine, const std::vector<ShortString>& lines,
                                bool shortHeader) {
  std::string t;
  // Lines another caller typed carry no codes of the reading node.
  auto clean = [](const ShortString& s) {
    // Bytes below 32 other than the tab are dropped. That removes the Ctrl-K and Ctrl-A which
    // ShowNodeMessages would act on, so only the codes added below take effect.
    std::string r;
    for (uint8_t c : s.view()) {
      if (c >= 32 || c == '\t') r.push_back(static_cast<char>(c));
    }
    return r;
  };
  // The short form carries no prompt codes. Three Ctrl-A bytes open it, then come the quoted
  // sender and his line, as in "Sender" 5.
  if (shortHeader) {
    t += "\x01\x01\x01\"" + clean(sender) + "\" " + std::to_string(senderLine) + "\r\n";
    for (const auto& l : lines) t += clean(l) + "\r\n";
    t += "\r\n";
    return t;
  }
  t += "\r\n\r\n";
  // The header names prompts by number, and the reading node looks them up, so they appear in that
  // node's language.
  t += "\x0b]497 " + clean(sender) + " \x0b]496 " + std::to_string(senderLine) + ":\r\n";
  for (const auto& l : lines) t += clean(l) + "\r\n";
  t += "\r\n";
  t += "\x0b]258\x01\r\n";
  return t;
}

// Stricter than the message text, as tabs are dropped as well. The result of the append is
// ignored, so a notice that cannot be written is lost silently.
void SendNodeNotice(int32_t line, const ShortString& text) {
  std::string t = "\r\n\r\n";
  for (uint8_t c : text.view()) {
    if (c >= 32) t.push_back(static_cast<char>(c));
  }
  t += "\r\n\r\n\x0b]258\x01\r\n";
  AppendNodeMessage(line, t);
}

// ---- Screens ----

namespace {

// Decides which records the count, the script and the plain list include, so that all three agree.
// Hidden users are left out, and so are names without any line number.
bool RecordShown(const UseronRecord& r) {
  return !r.Name.empty() && !ReadBit(r.Attribute, kUseronHidden) && (r.NodeNumber.get() > 0 || r.Line != 0);
}

// NodeNumber comes first because the line byte is 0 from 256 up; the byte serves records that lack
// the wider number.
int32_t ShownLine(const UseronRecord& r) { return r.NodeNumber.get() >= 1 ? r.NodeNumber.get() : r.Line; }

ShortString DefaultTitleLine(uint16_t promptNr) {
  ShortString header = Prompt(promptNr) + " " + Cfg().SystemName.get();
  return header;
}

void WriteListHeader(uint16_t titlePrompt, uint16_t columnsPrompt) {
  InOutObj->ClrScr();
  InOutObj->NewLine();
  ShortString header = DefaultTitleLine(titlePrompt);
  SysLn(ShortString("`A15:") + CenterJustify(header, 79, false));
  // The rule below the title takes the title's visible length, so colour codes in it do not make
  // the rule too long.
  int width = VisibleLength(header);
  SysLn(ShortString("`A12:") + CenterJustify(DupChar(196, width), 79, false));
  InOutObj->NewLine();
  SysLn(ShortString("`A10:") + Prompt(columnsPrompt));
  SysLn(ShortString("`A02:") + DupChar(196, 79));
}

}  // namespace

// Only status 255 uses the record's own text. A value without a case of its own gets prompt 651.
void GetUseronStatusText(const UseronRecord& rec, ShortString& text) {
  switch (rec.Status) {
    case 0: text = Prompt(170); break;
    case 1: text = Prompt(171); break;
    case 2: text = Prompt(172); break;
    case 3: text = Prompt(173); break;
    case 4: text = Prompt(174); break;
    case 5: text = Prompt(175); break;
    case 6: text = Prompt(571); break;
    case 7: text = Prompt(573); break;
    case 255: text = rec.StatusText.get(); break;
    default: text = Prompt(651); break;
  }
}

bool RunWhoIsOnlineScript(bool pause) {
  if (!ScreenScripts.RunScreenScript) return false;
  std::vector<UseronRecord> recs = ReadUseronFile();
  int count = 0;
  for (const auto& r : recs) count += RecordShown(r) ? 1 : 0;
  // The values start at element 1: the number of shown records and then YES or NO for the pause.
  // Element 0 stays empty.
  std::vector<ShortString> vars(3);
  vars[1] = NumToStr(count);
  vars[2] = pause ? "YES" : "NO";
  // The hook holds its own copy of the records, so the list stays the same while the script steps
  // through it, whatever other nodes write meanwhile.
  ScreenRecordHook hook = [recs](int32_t recordNo, std::vector<ShortString>& v, int first, bool down) {
    // Records are numbered from 1 here, which leaves 0 to mean that there is none to show and
    // explains the i - 1 below.
    const int32_t i = StepToShownRecord(recs, recordNo, RecordShown, v, first, down);
    if (i == 0) return;
    const UseronRecord& r = recs[static_cast<size_t>(i - 1)];
    ShortString status;
    GetUseronStatusText(r, status);
    v[static_cast<size_t>(first)] = r.Name.get();
    v[static_cast<size_t>(first + 1)] = r.Handle.get();
    v[static_cast<size_t>(first + 2)] = NumToStr(ShownLine(r));
    v[static_cast<size_t>(first + 3)] = NumToStr(r.Baud.get());
    v[static_cast<size_t>(first + 4)] = r.City.get();
    v[static_cast<size_t>(first + 5)] = status;
    v[static_cast<size_t>(first + 6)] = NumToStr(r.NoCalls.get());
    v[static_cast<size_t>(first + 7)] = NumToStr(i + 1);
  };
  ShortString result;
  return ScreenScripts.RunScreenScript("WHONLINE /N", vars, hook, result);
}

void ShowWhoIsOnline(const ShortString& options, bool pause) {
  // The built-in list is drawn only when the script did not run.
  if (RunWhoIsOnlineScript(pause)) return;
  WriteListHeader(168, 169);
  if (Exitinfo) MorePromptOn = ReadBit(Exitinfo->UserInfo.Attribute, kUserAttrPagePause);
  const bool handles = UpCaseStr(options).Pos("/H") > 0;
  for (const auto& r : ReadUseronFile()) {
    if (!RecordShown(r)) continue;
    ShortString name = handles ? r.Handle.get() : r.Name.get();
    // Names start in column 1 and the line number in column 31, so 30 characters just fit; a
    // longer name is cut to 29 to leave a gap. The city, from column 59, may fill 21 up to column
    // 79.
    if (name.size() > 30) name = name.Copy(1, 29);
    ShortString city = r.City.get();
    if (city.size() > 21) city = city.Copy(1, 20);
    ShortString status;
    GetUseronStatusText(r, status);
    Sys("`X01:`A11:");
    // Names, status and city go out literally, so codes inside them are printed and not obeyed.
    Lit(name);
    Sys(ShortString("`X31:`A15:") + NumToStr(ShownLine(r)));
    Sys(ShortString("`X38:`A15:") + NumToStr(FixBaudRate(r.Baud.get())));
    Sys("`X48:`A15:");
    Lit(status);
    Sys("`X59:`A14:");
    Lit(city);
    InOutObj->NewLine();
    if (InOutObj->Stopped() || SessionEnded) break;
  }
  InOutObj->NewLine();
  if (pause) InputObj->PressEnter(false, true);
}

// On refusal it has told the caller and waited for Enter, so the caller of this method just
// returns. The exception is a missing useron.bbs, which is refused without a word.
bool CheckMessageTarget(int32_t line, UseronRecord& rec) {
  if (!FileExist(UseronFileName())) {
    ZeroRecord(rec);
    return false;
  }
  ReadUseronRecord(line, rec);  // a line past the file's end reads as cleared
  bool present = (line == rec.Line || line == rec.NodeNumber.get()) && !rec.Name.empty() &&
                 !ReadBit(rec.Attribute, kUseronHidden);
  if (!present) {
    SysLn(Prompt(99));
    InputObj->PressEnter(false, true);
    return false;
  }
  if (ReadBit(rec.Attribute, kUseronQuiet)) {
    Sys("`A12:");
    Lit(FirstWord(rec.Name.get()));
    SysLn(ShortString(" ") + Prompt(100));
    bool send = false;
    // Only a caller whose name is the configured sysop's is asked whether to send to a quiet user
    // anyway.
    if (Exitinfo && UpTrim(Exitinfo->UserInfo.Name.get()) == UpTrim(SysopNameOf())) send = InputObj->AskYesNo(101);
    if (!send) {
      InputObj->PressEnter(false, true);
      return false;
    }
  }
  return true;
}

OnlineMessageHookTable OnlineMessageHooks;

namespace {

// The plain entry used until the message editors are in: one line after
// the other, an empty line ends, "/A" alone aborts.
bool PlainLineEntry(const MixedText& title, int maxLines, std::vector<ShortString>& lines) {
  lines.clear();
  InOutObj->NewLine();
  Sys("`A14:");
  InOutObj->Write(title);
  InOutObj->NewLine();
  InOutObj->NewLine();
  while (static_cast<int>(lines.size()) < maxLines && !SessionEnded) {
    Sys(ShortString("`A11:") + PadLeft(NumToStr(static_cast<int64_t>(lines.size()) + 1), 2) + ": `A15:");
    ShortString line;
    InputString(line, 72, 72, false, false, false, false, PrintableChars());
    InOutObj->NewLine();
    if (UpCaseStr(TrimBlanks(line)) == "/A") return false;
    if (line.empty()) break;
    lines.push_back(line);
  }
  // Ending at once with an empty line counts as an abort, as does a session that ended during the
  // entry.
  return !SessionEnded && !lines.empty();
}

// Installs the plain entry during static initialisation. It has to stand below OnlineMessageHooks,
// because objects in one source file are constructed in the order of their definitions.
struct InitOnlineHooks {
  InitOnlineHooks() { ResetOnlineMessageHooks(); }
} gInitOnlineHooks;

}  // namespace

void ResetOnlineMessageHooks() { OnlineMessageHooks.EditLines = PlainLineEntry; }

void SendOnlineMessage(int32_t line, const ShortString& options) {
  int32_t target = line;
  if (line != 0 && line != 255) {
    InOutObj->NewLine();
    InOutObj->NewLine();
  } else {
    ShowWhoIsOnline(options, false);
    if (line == 0) {
      InOutObj->NewLine();
      Sys(ShortString("`A11:") + Prompt(98));
      ShortString answer;
      InputString(answer, 6, 6, false, false, false, false, StrToCharSet("0123456789"));
      InOutObj->NewLine();
      if (TrimBlanks(answer).empty()) return;
      target = StrToNum(TrimBlanks(answer));
    } else {
      return;
    }
  }
  UseronRecord rec;
  if (!CheckMessageTarget(target, rec)) return;
  const bool handles = UpCaseStr(options).Pos("/H") > 0;
  ShortString targetName = handles ? rec.Handle.get() : rec.Name.get();
  // Only the target's name is marked literal, so the prompts around it may still use colour codes.
  const MixedText title = {{Prompt(102) + " ", Trust::System},
                           {targetName, Trust::Literal},
                           {ShortString(" ") + Prompt(103) + " " + NumToStr(target), Trust::System}};
  std::vector<ShortString> lines;
  if (!OnlineMessageHooks.EditLines(title, 20, lines)) {
    InOutObj->NewLine();
    SysLn(Prompt(104));
    InOutObj->NewLine();
  } else {
    const UsersRecord& u = Exitinfo->UserInfo;
    ShortString sender = handles ? u.Handle.get() : u.Name.get();
    InOutObj->NewLine();
    SysLn(Prompt(105));
    WriteSysLog('>', ShortString("Sent on-line message to ") + rec.Name.get() + " (Line " + NumToStr(rec.Line) + ")");
    // The form depends on the receiver's node number, not the sender's: from 1000 up it gets the
    // short header.
    AppendNodeMessage(target, FormatOnlineMessage(sender, NodeNumber, lines, rec.NodeNumber.get() >= 1000));
    SysLn(Prompt(106));
  }
  InputObj->PressEnter(false, true);
}

}  // namespace korvix
