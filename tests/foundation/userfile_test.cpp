/*
 * Checks reading, searching, appending and rewriting of users.bbs together with its two side
 * files, usersidx.bbs (name and handle keys) and lastread.bbs. Record n of each belongs to the
 * same user, so most tests put the files into a chosen state, call one routine, then read the raw
 * records back. Input and results also pass through session globals such as Exitinfo, RaConfig,
 * RipOn and UserLoggedOn, which a test must set before the call that uses them.
 */
#include "foundation/userfile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "foundation/crc.h"
#include "foundation/strings.h"
#include "tests/foundation/datafile_fixture.h"
#include "tests/support/sample_user.h"

namespace korvix::test {
namespace {

UsersRecord User(const char* name, const char* handle = "", bool deleted = false) {
  UsersRecord u = SampleUser(name);
  u.Handle = handle;
  if (deleted) SetBit(u.Attribute, kUserAttrDeleted);
  return u;
}

// Index, Users and LastreadCount parse the files afresh at each call, so a result taken before a
// write says nothing of the state after it.
class UserFileTest : public DataFileTest {
 protected:
  // users.bbs alone, as another tool may leave it.
  void WriteUsersOnly(const std::vector<UsersRecord>& users) { dir_.write(msg("users.bbs"), RecordBytes(users)); }
  std::vector<UsersIdxRecord> Index() { return RecordsOf<UsersIdxRecord>(dir_.read(msg("usersidx.bbs"))); }
  std::vector<UsersRecord> Users() { return RecordsOf<UsersRecord>(dir_.read(msg("users.bbs"))); }
  size_t LastreadCount() { return dir_.read(msg("lastread.bbs")).size() / sizeof(LastreadRecord); }
};

TEST_F(UserFileTest, SearchFindsNameOrHandleInAnyCaseAndSkipsDeletedUsers) {
  const std::vector<UsersRecord> users = {
      User("John Smith", "Jolly"),      User("Ann Lee", "", true), User("Ann Lee", "Annie"),
      User("Mary Jones", "Jolly Roger"), User("Pete", "Mary Jones"), User("Only Dead", "", true),
  };
  // The place in the vector becomes the record number, which is what the want column below refers
  // to.
  for (size_t i = 0; i < users.size(); ++i) WriteUser(static_cast<int32_t>(i), users[i]);

  const struct {
    const char* search;
    int32_t want;
  } cases[] = {
      {"John Smith", 0}, {"  john SMITH  ", 0}, {"JOLLY", 0},
      {"ann lee", 2},        // the deleted match is skipped for the live one after it
      {"annie", 2},      {"Mary Jones", 3},     // a handle equal to a later user's name: first match wins
      {"jolly roger", 3}, {"Only Dead", -1},   {"Nobody", -1},
      {"", -1},           {"   ", -1},          // an empty name finds nobody (nor an empty handle)
  };
  for (const auto& c : cases) EXPECT_EQ(SearchUser(c.search), c.want) << '"' << c.search << '"';
}

// Each key leads to the other user's record: Bob's key is in entry 0, where users.bbs holds Alice.
// A search that trusted the key alone would return 0 for Bob, so the name in the record itself has
// to be compared before a number is returned.
TEST_F(UserFileTest, StaleIndexEntryNeverYieldsTheWrongUser) {
  WriteUsersOnly({User("Alice"), User("Bob")});
  UsersIdxRecord swapped[2];
  swapped[0].NameCrc = static_cast<int32_t>(UserNameKey("Bob"));
  swapped[1].NameCrc = static_cast<int32_t>(UserNameKey("Alice"));
  swapped[0].HandleCrc = swapped[1].HandleCrc = static_cast<int32_t>(UserNameKey(""));
  dir_.write(msg("usersidx.bbs"), RecordBytes(swapped[0]) + RecordBytes(swapped[1]));
  // Two lastread records for two users, like the two index entries, leave neither side file short.
  // No rebuild is then due, and the search meets the swapped keys as they stand.
  dir_.write(msg("lastread.bbs"), std::string(2 * sizeof(LastreadRecord), '\0'));
  EXPECT_EQ(SearchUser("Bob"), -1);
  EXPECT_EQ(SearchUser("Alice"), -1);
}

TEST_F(UserFileTest, ShortSideFilesAreRebuiltBeforeTheSearch) {
  WriteUsersOnly({User("First One"), User("Second", "Deuce"), User("Third Man")});
  dir_.write(msg("usersidx.bbs"), RecordBytes(UsersIdxRecord{}));  // one of three
  LastreadRecord kept;
  // A mark in the one existing record, to show that the rebuild extends lastread.bbs instead of
  // starting it anew.
  kept.LastRead[7] = 4242;
  dir_.write(msg("lastread.bbs"), RecordBytes(kept));

  EXPECT_EQ(SearchUser("third man"), 2);
  EXPECT_EQ(SearchUser("DEUCE"), 1);

  auto idx = Index();
  ASSERT_EQ(idx.size(), 3u);
  // Entry 0 existed but was all zero, and must now hold a real key: the index can be derived again
  // from users.bbs, while the lastread data cannot. The upper-case spelling also shows that the
  // key ignores case.
  EXPECT_EQ(static_cast<uint32_t>(idx[0].NameCrc.get()), UserNameKey("FIRST ONE"));
  EXPECT_EQ(static_cast<uint32_t>(idx[1].HandleCrc.get()), UserNameKey("deuce"));
  auto lr = RecordsOf<LastreadRecord>(dir_.read(msg("lastread.bbs")));
  ASSERT_EQ(lr.size(), 3u);
  EXPECT_EQ(lr[0].LastRead[7].get(), 4242);  // what was there stays
  EXPECT_EQ(RecordBytes(lr[2]), std::string(sizeof(LastreadRecord), '\0'));
  EXPECT_NE(log().find("! "), std::string::npos);
  EXPECT_NE(log().find("Rebuilding user fast-index"), std::string::npos);
  EXPECT_NE(log().find("Rebuilding user lastread index"), std::string::npos);
  EXPECT_FALSE(dir_.exists(msg("USERSIDX.NEW")));
  EXPECT_FALSE(dir_.exists(msg("LASTREAD.NEW")));
}

TEST_F(UserFileTest, IndexLongerThanTheUserFileIsUsedAsItIs) {
  WriteUser(0, User("Solo"));
  dir_.write(msg("lastread.bbs"), std::string(sizeof(LastreadRecord), '\0'));
  // Two entries for one user. A surplus entry is no reason to rebuild, so the file must stay the
  // same byte for byte.
  std::string idx = dir_.read(msg("usersidx.bbs")) + RecordBytes(UsersIdxRecord{});
  dir_.write(msg("usersidx.bbs"), idx);
  EXPECT_EQ(SearchUser("solo"), 0);
  EXPECT_EQ(dir_.read(msg("usersidx.bbs")), idx);
  EXPECT_EQ(log().find("Rebuilding"), std::string::npos);
}

TEST_F(UserFileTest, AppendPutsAllThreeRecordsAtTheNewUsersNumber) {
  WriteUsersOnly({User("Old One"), User("Old Two")});
  dir_.write(msg("usersidx.bbs"), RecordBytes(UsersIdxRecord{}));  // behind by one, lastread missing
  // AppendUser takes the new record from Exitinfo->UserInfo and returns its number, here 2 after
  // the existing 0 and 1.
  Exitinfo->UserInfo = User("New Caller", "Newbie");
  EXPECT_EQ(AppendUser(), 2);

  auto idx = Index();
  ASSERT_EQ(Users().size(), 3u);
  ASSERT_EQ(idx.size(), 3u);
  EXPECT_EQ(LastreadCount(), 3u);
  // The entry missing before the append must be filled too; otherwise the new user's key would sit
  // at 1 or leave a gap there.
  EXPECT_EQ(static_cast<uint32_t>(idx[1].NameCrc.get()), UserNameKey("Old Two"));
  EXPECT_EQ(static_cast<uint32_t>(idx[2].NameCrc.get()), UserNameKey("New Caller"));
  EXPECT_EQ(static_cast<uint32_t>(idx[2].HandleCrc.get()), UserNameKey("newbie"));
  EXPECT_EQ(SearchUser("newbie"), 2);
}

// Writing entry 2 alone would leave entries 0 and 1 without keys and those users could not be
// found, so the index has to be completed from users.bbs as well.
TEST_F(UserFileTest, RewritingAUserBehindAShortIndexLeavesNoHole) {
  WriteUsersOnly({User("Ada"), User("Ben"), User("Cy")});
  WriteUser(2, User("Cyrus"));
  auto idx = Index();
  ASSERT_EQ(idx.size(), 3u);
  EXPECT_EQ(static_cast<uint32_t>(idx[0].NameCrc.get()), UserNameKey("Ada"));
  EXPECT_EQ(static_cast<uint32_t>(idx[2].NameCrc.get()), UserNameKey("Cyrus"));
  EXPECT_EQ(SearchUser("ben"), 1);
}

TEST_F(UserFileTest, TwoProcessesAppendingAtOnceLoseNobody) {
  constexpr int kEach = 100;
  auto appendMany = [&](const char* prefix) {
    for (int i = 0; i < kEach; ++i) {
      Exitinfo->UserInfo = User((std::string(prefix) + " " + std::to_string(i)).c_str());
      AppendUser();
    }
  };
  // The child works on its own copy of the globals, so the two processes meet in the files. Two
  // appends that chose the same number would overwrite each other and leave fewer than 200 users.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    appendMany("Child");
    // Leaves without returning into the test runner, whose remaining tests and clean-up belong to
    // the parent.
    _exit(0);
  }
  appendMany("Parent");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  auto users = Users();
  auto idx = Index();
  ASSERT_EQ(users.size(), 2u * kEach);
  ASSERT_EQ(idx.size(), users.size());
  EXPECT_EQ(LastreadCount(), users.size());
  std::set<std::string> names;
  for (size_t i = 0; i < users.size(); ++i) {
    names.insert(users[i].Name.get().str());
    EXPECT_EQ(static_cast<uint32_t>(idx[i].NameCrc.get()), UserNameKey(users[i].Name.get())) << i;
  }
  // Every name written is different, so a smaller set would mean a record stored twice in place of
  // another.
  EXPECT_EQ(names.size(), users.size());
}

TEST_F(UserFileTest, PasswordIsKeptOnlyAsItsCheckValue) {
  UsersRecord u = User("Pat");
  u.PasswordText = "SECRET";  // as an old record may hold it
  WriteUser(0, u);
  EXPECT_EQ(Users()[0].PasswordText.size(), 0u);
  // A length of 0 says nothing of the characters behind it, so the raw bytes of the field must be
  // zero too.
  EXPECT_EQ(dir_.read(msg("users.bbs")).substr(969, 16), std::string(16, '\0'));

  SetUserPassword(u, "Open Sesame");
  EXPECT_EQ(static_cast<uint32_t>(u.PasswordCrc.get()), UpCaseCrc32("OPEN SESAME"));
  EXPECT_TRUE(u.PasswordText.empty());
  EXPECT_TRUE(CheckUserPassword(u, "open sesame"));
  EXPECT_TRUE(CheckUserPassword(u, " OPEN SESAME "));
  EXPECT_FALSE(CheckUserPassword(u, "open"));
}

TEST_F(UserFileTest, ReadUserForTheSessionSetsTheCallersSwitches) {
  UsersRecord u = User("Guest", "");
  SetBit(u.Attribute2, kUserAttr2Avatar);
  SetBit(u.Attribute2, kUserAttr2Guest);
  u.BirthDate = "06-15-80";
  u.ScreenWidth = 132;
  WriteUser(0, u);
  RipOn = true;  // RIP forces ANSI even without the attribute

  UsersRecord got;
  ASSERT_TRUE(ReadUser(0, got, true));
  EXPECT_TRUE(AnsiOn);
  EXPECT_TRUE(AvatarOn);
  EXPECT_TRUE(GuestUser);
  EXPECT_EQ(SaveGuestRecord->Name.get(), "Guest");
  EXPECT_EQ(got.ScreenWidth, 80);
  // Born 06-15-80 and read on the test date 12-21-26: the birthday has passed, so 2026 - 1980 =
  // 46.
  EXPECT_EQ(UserAge, 46);

  // The record still holds the guest from the read above, so the empty name shows that a failed
  // read clears it.
  EXPECT_FALSE(ReadUser(5, got, false));  // past the end: a zero record
  EXPECT_TRUE(got.Name.empty());
}

TEST_F(UserFileTest, SaveCurrentUserWritesOnlyALoggedOnUser) {
  WriteUser(0, User("Before"));
  Exitinfo->UserInfo = User("After");
  Exitinfo->UserRecNo = 0;
  SaveCurrentUser();
  EXPECT_EQ(Users()[0].Name.get(), "Before");
  UserLoggedOn = true;
  SaveCurrentUser();
  EXPECT_EQ(Users()[0].Name.get(), "After");
  // The save must renew the index key along with the record, or the new name would not be found.
  EXPECT_EQ(SearchUser("after"), 0);
}

TEST_F(UserFileTest, NewUserTakesTheConfiguredDefaults) {
  // Tri-state settings: 0 yes, 1 no, 2 ask (the bit stays as for "no" where
  // the rule is "non-zero clears", as for "yes" where it is "1 clears").
  const struct {
    uint8_t setting;
    uint8_t attr;   // expected Attribute
    uint8_t attr2;  // expected Attribute2
  } cases[] = {
      {0, 0x4E, 0x07},  // clear screen, pause, ANSI, editor; hot-keys, AVATAR, viewer
      {1, 0x00, 0x20},  // all off; no-echomail on
      {2, 0x06, 0x20},  // clear screen and pause stay on; the others off until asked
  };
  for (const auto& c : cases) {
    RaConfig->NewClearScreen = RaConfig->NewPagePausing = RaConfig->NewAnsi = c.setting;
    RaConfig->NewFullScreenEditor = RaConfig->NewHotkeys = RaConfig->NewAvatar = c.setting;
    // The echomail setting works the other way round: 0 leaves bit 0x20 clear, while 1 and 2 both
    // set it.
    RaConfig->NewFullScreenViewer = RaConfig->NewNoEchomailScan = c.setting;
    UsersRecord u;
    InitNewUser(u);
    EXPECT_EQ(u.Attribute, c.attr) << int(c.setting);
    EXPECT_EQ(u.Attribute2, c.attr2) << int(c.setting);
  }

  RaConfig->NewSecurity = 20;
  RaConfig->NewCredit = 150;
  RaConfig->NewFlags[2] = 0x81;
  RaConfig->NewUploads = 3;
  RaConfig->NewUploadKb = 700;
  RaConfig->NewGroup = 4;
  RaConfig->NewCombined[0] = 1;
  RaConfig->NewCombined[199] = 77;
  RaConfig->NewSubscriptionDays = 11;
  RaConfig->DefaultLanguage = 2;
  RaConfig->DefaultDateFormat = 5;
  UsersRecord u;
  InitNewUser(u);
  EXPECT_EQ(u.Security.get(), 20);
  EXPECT_EQ(u.Credit.get(), 150);
  EXPECT_EQ(u.Flags[2], 0x81);
  EXPECT_EQ(u.Uploads.get(), 3);
  EXPECT_EQ(u.UploadsK.get(), 700);
  EXPECT_EQ(u.Group.get(), 4);
  EXPECT_EQ(u.CombinedInfo[199].get(), 77);
  // Eleven days from 12-21-26: ten reach 12-31-26, the eleventh 01-01-27.
  EXPECT_EQ(u.SubDate.get(), "01-01-27");
  EXPECT_EQ(u.FirstDate.get(), "12-21-26");
  EXPECT_EQ(u.LastDate.get(), "12-21-26");
  EXPECT_EQ(u.LastTime.get(), "12:00");
  EXPECT_EQ(u.UserLanguage, 2);
  EXPECT_EQ(u.DateFormat, 5);
  EXPECT_EQ(u.ScreenWidth, 80);
  EXPECT_EQ(u.MsgArea.get() + u.FileArea.get() + u.MsgGroup.get() + u.FileGroup.get(), 4);
  // Zero days means no end date. The same record is used again, so the date set above has to be
  // cleared, not just left unset.
  RaConfig->NewSubscriptionDays = 0;
  InitNewUser(u);
  EXPECT_TRUE(u.SubDate.empty());
}

}  // namespace
}  // namespace korvix::test
