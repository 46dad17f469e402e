#include "foundation/userfile.h"

#include <vector>

#include "foundation/crc.h"
#include "foundation/dates.h"
#include "foundation/dosfile.h"
#include "foundation/exitinfo.h"
#include "foundation/fileobj.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "foundation/syslog.h"
#include "platform/fs.h"

namespace korvix {

namespace {

ShortString UserFilePath(const char* name) {
  ShortString dir = RaConfig ? RaConfig->MsgBasePath.get() : ShortString();
  return EnsureBackslash(dir) + name;
}

ShortString UsersName() { return UserFilePath("users.bbs"); }
ShortString IndexName() { return UserFilePath("usersidx.bbs"); }
ShortString LastreadName() { return UserFilePath("lastread.bbs"); }

// Nodes that add or rewrite users, or rebuild the side files, take this lock
// first: one byte of users.bbs that no record reaches.  users.bbs itself is
// never replaced, so every node locks the same file.  Readers do not lock.
constexpr uint32_t kUserFileLockOffset = 0x7FFFFFFF;

class UserFileLock {
 public:
  UserFileLock() {
    if (OpenFileObj(f_, UsersName(), sizeof(UsersRecord), kModeReadWriteDenyNone, true, true) == 0)
      locked_ = LockBytesWait(f_->Handle, kUserFileLockOffset, 1) == 0;
  }
  ~UserFileLock() {
    if (locked_) UnlockBytes(f_->Handle, kUserFileLockOffset, 1);
    CloseFileObj(f_);
  }
  UserFileLock(const UserFileLock&) = delete;
  UserFileLock& operator=(const UserFileLock&) = delete;

 private:
  tFileObj* f_ = nullptr;
  bool locked_ = false;
};

UsersIdxRecord IndexRecordOf(const UsersRecord& user) {
  UsersIdxRecord idx;
  idx.NameCrc = static_cast<int32_t>(UserNameKey(user.Name.get()));
  idx.HandleCrc = static_cast<int32_t>(UserNameKey(user.Handle.get()));
  return idx;
}

// Writes one record at RecNo of a shared file (created when missing).  A
// file that cannot be opened is fatal.
void WriteRecordAt(const ShortString& name, int32_t recNo, const void* rec, uint16_t size) {
  tFileObj* f = nullptr;
  if (OpenFileObj(f, name, size, kModeWriteDenyNone, true, true) == 0) {
    SeekFileObj(f, recNo);
    WriteFileObj(f, rec, 1);
  }
  CloseFileObj(f);
}

// The user record as it goes to disk: the readable password is never kept.
UsersRecord ForDisk(const UsersRecord& user) {
  UsersRecord out = user;
  out.PasswordText = "";
  return out;
}

// Writes Data as the new contents of Target: a temporary file beside it,
// then a rename over it, so a reader sees the old file or the new one.
bool ReplaceFile(const ShortString& target, const char* tempName, const std::vector<uint8_t>& data) {
  ShortString temp = UserFilePath(tempName);
  tFileObj f;
  f.Assign(temp);
  f.FileMode = kModeWriteDenyWrite;
  if (!f.Create(1)) return false;
  bool ok = true;
  size_t pos = 0;
  while (ok && pos < data.size()) {
    size_t n = data.size() - pos > 32768 ? 32768 : data.size() - pos;
    ok = f.BlkWrite(data.data() + pos, static_cast<int32_t>(n)) == static_cast<int32_t>(n);
    pos += n;
  }
  ok = f.Close() && ok;
  if (ok) ok = FsRename(temp.view(), target.view(), true) == 0;
  if (!ok) EraseFile(temp);
  return ok;
}

// Reads the whole of a file; false when it cannot be opened.
bool ReadAll(const ShortString& name, uint8_t mode, std::vector<uint8_t>& data) {
  tFileObj* f = nullptr;
  data.clear();
  if (OpenFileObj(f, name, 1, mode, false, false) != 0) {
    CloseFileObj(f);
    return false;
  }
  int32_t size = f->FileSize();
  data.resize(static_cast<size_t>(size > 0 ? size : 0));
  size_t got = 0;
  while (got < data.size()) {
    int32_t n = f->BlkRead(data.data() + got, static_cast<int32_t>(data.size() - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  data.resize(got);
  CloseFileObj(f);
  return true;
}

// The rebuilds, for callers that hold the user-file lock.
void RebuildUsersIndexLocked() {
  std::vector<uint8_t> users;
  if (!ReadAll(UsersName(), kModeReadDenyWrite, users)) return;
  size_t count = users.size() / sizeof(UsersRecord);
  std::vector<uint8_t> idx(count * sizeof(UsersIdxRecord));
  for (size_t i = 0; i < count; ++i) {
    UsersRecord u;
    std::memcpy(static_cast<void*>(&u), users.data() + i * sizeof(UsersRecord), sizeof u);
    UsersIdxRecord r = IndexRecordOf(u);
    std::memcpy(idx.data() + i * sizeof r, &r, sizeof r);
  }
  ReplaceFile(IndexName(), "USERSIDX.NEW", idx);
}

void RebuildLastreadFileLocked() {
  std::vector<uint8_t> users, lastread;
  if (!ReadAll(UsersName(), kModeReadDenyWrite, users)) return;
  // A missing lastread.bbs is an empty one: every user gets a cleared record.
  if (!ReadAll(LastreadName(), kModeReadDenyNone, lastread) && FileExist(LastreadName())) return;
  size_t count = users.size() / sizeof(UsersRecord);
  lastread.resize(count * sizeof(LastreadRecord), 0);
  ReplaceFile(LastreadName(), "LASTREAD.NEW", lastread);
}

// Repairs side files shorter than users.bbs (the caller holds the lock).
void RepairSideFilesLocked(int32_t users) {
  if (CountFileRecords(IndexName(), sizeof(UsersIdxRecord)) < users) {
    WriteSysLog('!', "Rebuilding user fast-index");
    RebuildUsersIndexLocked();
  }
  if (CountFileRecords(LastreadName(), sizeof(LastreadRecord)) < users) {
    WriteSysLog('!', "Rebuilding user lastread index");
    RebuildLastreadFileLocked();
  }
}

}  // namespace

uint32_t UserNameKey(const ShortString& text) { return UpCaseCrc32(UpCaseStr(TrimBlanks(text))); }

int32_t SearchUser(const ShortString& name) {
  if (TrimBlanks(name).empty()) return -1;
  int32_t users = CountFileRecords(UsersName(), sizeof(UsersRecord));
  if (CountFileRecords(IndexName(), sizeof(UsersIdxRecord)) < users ||
      CountFileRecords(LastreadName(), sizeof(LastreadRecord)) < users) {
    UserFileLock lock;
    RepairSideFilesLocked(CountFileRecords(UsersName(), sizeof(UsersRecord)));
  }

  const int32_t key = static_cast<int32_t>(UserNameKey(name));
  tFileObj* f = nullptr;
  if (OpenFileObj(f, IndexName(), sizeof(UsersIdxRecord), kModeReadDenyNone, true, false) != 0) {
    CloseFileObj(f);
    return -1;
  }
  int32_t count = f->FileSize();
  int32_t found = -1;
  constexpr int32_t kBlock = 512;
  UsersIdxRecord block[kBlock];
  for (int32_t first = 0; first < count && found < 0; first += kBlock) {
    int32_t want = count - first < kBlock ? count - first : kBlock;
    f->Seek(first);
    int32_t got = f->BlkRead(block, want);
    if (got <= 0) break;
    for (int32_t j = 0; j < got && found < 0; ++j) {
      if (block[j].NameCrc.get() != key && block[j].HandleCrc.get() != key) continue;
      // The index only points the way: the record itself must be live and
      // give the key, so a stale index entry never yields the wrong user.
      UsersRecord u;
      if (!ReadUser(first + j, u, false) || ReadBit(u.Attribute, kUserAttrDeleted)) continue;
      if (static_cast<int32_t>(UserNameKey(u.Name.get())) == key ||
          static_cast<int32_t>(UserNameKey(u.Handle.get())) == key)
        found = first + j;
    }
  }
  CloseFileObj(f);
  return found;
}

bool ReadUser(int32_t recNo, UsersRecord& user, bool setSession) {
  ZeroRecord(user);
  bool ok = false;
  tFileObj* f = nullptr;
  if (OpenFileObj(f, UsersName(), sizeof(UsersRecord), kModeReadDenyNone, false, true) == 0 && recNo >= 0 &&
      recNo < f->FileSize()) {
    SeekFileObj(f, recNo);
    ok = ReadFileObj(f, &user, 1) == 0;
    if (!ok) ZeroRecord(user);
  }
  CloseFileObj(f);
  if (setSession) {
    AnsiOn = ReadBit(user.Attribute, kUserAttrAnsi);
    AvatarOn = ReadBit(user.Attribute2, kUserAttr2Avatar);
    GuestUser = ReadBit(user.Attribute2, kUserAttr2Guest);
    if (GuestUser && SaveGuestRecord) *SaveGuestRecord = user;
    if (RipOn) AnsiOn = true;
    user.ScreenWidth = 80;
    UserAge = static_cast<uint8_t>(AgeFromBirthDate(user.BirthDate.get()));
  }
  return ok;
}

void WriteUser(int32_t recNo, const UsersRecord& user) {
  if (recNo < 0) return;
  UserFileLock lock;
  // An index behind the user file would get a hole of zero keys below
  // RecNo that no later search repairs: make it whole first.
  RepairSideFilesLocked(CountFileRecords(UsersName(), sizeof(UsersRecord)));
  UsersRecord disk = ForDisk(user);
  WriteRecordAt(UsersName(), recNo, &disk, sizeof disk);
  UsersIdxRecord idx = IndexRecordOf(user);
  WriteRecordAt(IndexName(), recNo, &idx, sizeof idx);
}

bool AddUserCredit(int32_t recNo, int32_t credit) {
  if (recNo < 0) return false;
  UserFileLock lock;
  UsersRecord user;
  if (!ReadUser(recNo, user, false)) return false;
  user.Credit = user.Credit.get() + credit;
  UsersRecord disk = ForDisk(user);
  WriteRecordAt(UsersName(), recNo, &disk, sizeof disk);
  return true;
}

int32_t AppendUser() {
  if (Exitinfo == nullptr) return -1;
  UserFileLock lock;
  int32_t recNo = CountFileRecords(UsersName(), sizeof(UsersRecord));
  // Side files that fell behind are made whole first, so the new user's
  // index and last-read records land at his own record number.
  RepairSideFilesLocked(recNo);
  UsersRecord disk = ForDisk(Exitinfo->UserInfo);
  WriteRecordAt(UsersName(), recNo, &disk, sizeof disk);
  UsersIdxRecord idx = IndexRecordOf(Exitinfo->UserInfo);
  WriteRecordAt(IndexName(), recNo, &idx, sizeof idx);
  LastreadRecord lr;
  WriteRecordAt(LastreadName(), recNo, &lr, sizeof lr);
  return recNo;
}

void SaveCurrentUser() {
  if (!UserLoggedOn || Exitinfo == nullptr || Exitinfo->UserRecNo < 0 || FatalFileErrorSeen) return;
  WriteUser(Exitinfo->UserRecNo, Exitinfo->UserInfo);
}

void InitNewUser(UsersRecord& user) {
  ConfigRecord none;
  ZeroRecord(none);
  const ConfigRecord& c = RaConfig ? *RaConfig : none;
  ZeroRecord(user);
  user.FileArea = 1;
  user.MsgArea = 1;
  user.FileGroup = 1;
  user.MsgGroup = 1;
  user.LastPwdChange = 0;
  ShortString s;
  GetTimeStr(false, false, s);
  user.LastTime = s;
  GetDateStr(s);
  user.LastDate = s;
  user.FirstDate = s;

  uint8_t a = 0;
  if (c.NewClearScreen != 1) SetBit(a, kUserAttrClearScreen);
  if (c.NewPagePausing != 1) SetBit(a, kUserAttrPagePause);
  if (c.NewAnsi == 0) SetBit(a, kUserAttrAnsi);
  if (c.NewFullScreenEditor == 0) SetBit(a, kUserAttrFsEditor);
  user.Attribute = a;
  uint8_t a2 = 0;
  if (c.NewHotkeys == 0) SetBit(a2, kUserAttr2Hotkeys);
  if (c.NewAvatar == 0) SetBit(a2, kUserAttr2Avatar);
  if (c.NewFullScreenViewer == 0) SetBit(a2, kUserAttr2FsViewer);
  if (c.NewNoEchomailScan != 0) SetBit(a2, kUserAttr2NoEchoScan);
  user.Attribute2 = a2;

  user.Flags = c.NewFlags;
  user.Credit = c.NewCredit.get();
  user.Security = c.NewSecurity.get();
  user.Uploads = c.NewUploads;
  user.UploadsK = c.NewUploadKb.get();
  user.Group = c.NewGroup;
  for (int i = 0; i < 200; ++i) user.CombinedInfo[i] = c.NewCombined[i];
  if (c.NewSubscriptionDays != 0) {
    DateAfterDays(c.NewSubscriptionDays, s);
    user.SubDate = s;
  }
  user.ScreenWidth = 80;
  user.UserLanguage = c.DefaultLanguage;
  user.DateFormat = c.DefaultDateFormat;
  user.Attribute3 = 0;
}

void RebuildUsersIndex() {
  UserFileLock lock;
  RebuildUsersIndexLocked();
}

void RebuildLastreadFile() {
  UserFileLock lock;
  RebuildLastreadFileLocked();
}

void SetUserPassword(UsersRecord& user, const ShortString& password) {
  user.PasswordCrc = static_cast<int32_t>(UserNameKey(password));
  user.PasswordText = "";
}

bool CheckUserPassword(const UsersRecord& user, const ShortString& password) {
  return user.PasswordCrc.get() == static_cast<int32_t>(UserNameKey(password));
}

}  // namespace korvix
