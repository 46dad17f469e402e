// korvix-mksys: the system it writes is read back by the node's own readers,
// and two runs give the same files but for the password's check value.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "foundation/dosfile.h"
#include "foundation/language.h"
#include "foundation/userfile.h"
#include "tests/foundation/datafile_fixture.h"

extern char** environ;

namespace korvix::test {
namespace {

std::string Tool() {
  const char* build = getenv("KORVIX_BUILD");
  return std::string(build ? build : ".") + "/tools/mksys/korvix-mksys";
}

// Runs korvix-mksys with Args; gives its exit code and what it printed.
int RunMksys(const std::vector<std::string>& args, std::string& out) {
  std::string outFile = std::filesystem::temp_directory_path() / ("mksys-out-" + std::to_string(getpid()));
  std::vector<std::string> all = {Tool()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(outFile);
  std::stringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  std::filesystem::remove(outFile);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every file below Dir, by its path relative to Dir.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string rel = std::filesystem::relative(e.path(), dir).string();
    files[rel] = e.is_directory() ? std::string("<dir>") : ReadFile(e.path());
    // A JAM base carries the second it was made in (DateCreated).
    if (e.path().extension() == ".jhr" && files[rel].size() >= 8) files[rel].replace(4, 4, 4, '\0');
  }
  return files;
}

class MksysTest : public DataFileTest {
 protected:
  std::string sysDir(const char* n) const { return dir_.file(n); }
};

TEST_F(MksysTest, TheStarterSystemReadsBackThroughTheNodesReaders) {
  std::string out;
  ASSERT_EQ(RunMksys({sysDir("bbs"), "--sysop-name", "Sam Sysop", "--sysop-password", "Swordfish"}, out), 0);

  // The node runs elsewhere and finds its system through KORVIX alone.
  setenv("KORVIX", sysDir("bbs").c_str(), 1);
  std::filesystem::create_directories(dir_.file("elsewhere"));
  std::filesystem::current_path(dir_.file("elsewhere"));
  ZeroRecord(*RaConfig);
  ResetDataFileNames();
  ReadConfigFiles();
  ASSERT_FALSE(SessionEnded);
  EXPECT_EQ(RaConfig->SysopName.get(), "Sam Sysop");
  InitDataFileNames();
  ReadTelnetConfig();
  ReadModemConfig();
  ASSERT_FALSE(SessionEnded);
  EXPECT_EQ(Modem->ComPort, 0);  // local
  EXPECT_EQ(Telnet->NodeDirTemplate.get(), "C:\\nodes\\node*N");

  // Every configured path is a directory inside the system directory.
  for (const PStr<60>* p : {&RaConfig->SysPath, &RaConfig->MenuPath, &RaConfig->TextPath, &RaConfig->AttachPath,
                            &RaConfig->NodelistPath, &RaConfig->MsgBasePath, &RaConfig->FileBasePath,
                            &RaConfig->SemaphorePath, &RaConfig->CdromTempPath}) {
    std::string host;
    ASSERT_EQ(ResolveDosPath(p->get().view(), host), 0) << p->get().str();
    EXPECT_TRUE(FileExist(p->get())) << p->get().str();
    EXPECT_EQ(host.rfind(sysDir("bbs"), 0), 0u) << host;
  }
  EXPECT_TRUE(FileExist(LimitsFileName));
  auto limits = RecordsOf<LimitsRecord>(dir_.read("bbs/limits.ra"));
  ASSERT_GE(limits.size(), 3u);
  for (size_t i = 1; i < limits.size(); ++i) EXPECT_LT(limits[i - 1].Security, limits[i].Security);
  EXPECT_EQ(limits.front().Security, RaConfig->NewSecurity);

  ReadLanguageRecord(RaConfig->DefaultLanguage - 1);
  EXPECT_EQ(Language->LanguageName.get(), "English");
  EXPECT_TRUE(Language->LangAvailable);
  ASSERT_TRUE(OpenLanguageFile(Language->LanguageFile.get()));
  CloseLanguageFile();

  EventRecord e;
  GetNextEvent(e);
  EXPECT_EQ(e.StartTime.get(), "none");
  SysInfoRecord s;
  ReadSysInfo(s);
  EXPECT_TRUE(SysInfoWasRead);
  EXPECT_EQ(s.TotalCalls.get(), 0);

  int32_t sysop = SearchUser("SAM SYSOP");
  ASSERT_EQ(sysop, 0);
  UsersRecord u;
  ASSERT_TRUE(ReadUser(sysop, u, false));
  EXPECT_EQ(u.Security.get(), 255);
  EXPECT_TRUE(CheckUserPassword(u, "swordfish"));
  EXPECT_TRUE(u.PasswordText.empty());
  EXPECT_EQ(dir_.read("bbs/msgbase/lastread.bbs").size(), sizeof(LastreadRecord));
  EXPECT_EQ(log().find("Rebuilding"), std::string::npos);
  unsetenv("KORVIX");
}

TEST_F(MksysTest, TwoRunsDifferOnlyInThePasswordsCheckValue) {
  std::string out;
  ASSERT_EQ(RunMksys({sysDir("a"), "--sysop-name", "Sam Sysop", "--sysop-password", "Swordfish"}, out), 0);
  ASSERT_EQ(RunMksys({sysDir("b"), "--sysop-name", "Sam Sysop", "--sysop-password", "Swordfish"}, out), 0);
  EXPECT_EQ(Tree(sysDir("a")), Tree(sysDir("b")));

  ASSERT_EQ(RunMksys({sysDir("c"), "--sysop-name", "Sam Sysop"}, out), 0);
  auto a = Tree(sysDir("a")), c = Tree(sysDir("c"));
  std::string usersA = a["msgbase/users.bbs"], usersC = c["msgbase/users.bbs"];
  a.erase("msgbase/users.bbs");
  c.erase("msgbase/users.bbs");
  EXPECT_EQ(a, c);
  ASSERT_EQ(usersA.size(), usersC.size());
  for (size_t i = 0; i < usersA.size(); ++i) {
    if (i < 383 || i > 386) {
      EXPECT_EQ(usersA[i], usersC[i]) << "offset " << i;
    }
  }

  // The generated password is printed once and is the one stored.
  size_t at = out.find("password (shown only now): ");
  ASSERT_NE(at, std::string::npos) << out;
  std::string pw = out.substr(at + 27, out.find('\n', at) - at - 27);
  UsersRecord u = RecordsOf<UsersRecord>(usersC).at(0);
  EXPECT_GE(pw.size(), 8u);
  EXPECT_TRUE(CheckUserPassword(u, pw.c_str()));
  EXPECT_FALSE(CheckUserPassword(u, "Swordfish"));
}

TEST_F(MksysTest, RefusesBadArgumentsAndAnExistingSystem) {
  std::string out;
  const std::vector<std::vector<std::string>> bad = {
      {sysDir("x")},                                                          // no sysop
      {sysDir("x"), "--sysop-name", "   "},                                  // blank sysop
      {sysDir("x"), "--sysop-name", "Sam", "--sysop-password", "abc"},       // too short
      {sysDir("x"), "--sysop-name", "Sam", "--sysop-password", std::string(16, 'p')},
      {sysDir("x"), "--sysop-name", "S\xc3\xa4m"},                            // not ASCII
      {"--sysop-name", "Sam"},                                                // no directory
  };
  for (const auto& args : bad) EXPECT_EQ(RunMksys(args, out), 2) << args.size();
  EXPECT_FALSE(dir_.exists("x"));

  ASSERT_EQ(RunMksys({sysDir("bbs"), "--sysop-name", "Sam Sysop", "--sysop-password", "Swordfish"}, out), 0);
  auto before = Tree(sysDir("bbs"));
  EXPECT_EQ(RunMksys({sysDir("bbs"), "--sysop-name", "Other", "--sysop-password", "Different"}, out), 1);
  EXPECT_EQ(Tree(sysDir("bbs")), before);
}

// --update makes the data sources again in an existing system and leaves the
// rest alone: the users and the log, the settings, a menu of the sysop's own,
// and the .ral of a language that has no source.  A file kept under another
// case of its name is replaced, not joined by a twin.
TEST_F(MksysTest, UpdateRebuildsTheDataSourcesAndKeepsTheRest) {
  std::string out;
  ASSERT_EQ(RunMksys({sysDir("bbs"), "--sysop-name", "Sam Sysop", "--sysop-password", "Swordfish"}, out), 0);
  ASSERT_EQ(RunMksys({sysDir("fresh"), "--sysop-name", "Sam Sysop", "--sysop-password", "Swordfish"}, out), 0);
  // The system as a sysop has used it: a second user, a log, edited menus
  // and texts, a menu of the sysop's own, a display file in upper case and
  // a second language with a .ral of its own.
  std::string users = dir_.read("bbs/msgbase/users.bbs");
  dir_.write("bbs/msgbase/users.bbs", users + users);
  dir_.write("bbs/korvix.log", "> a call\r\n");
  dir_.write("bbs/menus/top.mnu", "edited by hand");
  dir_.write("bbs/menus/mine.mnu", "the sysop's own");
  dir_.write("bbs/qa/newuser.q-a", "edited");
  std::filesystem::rename(dir_.file("bbs/text/welcome.ans"), dir_.file("bbs/text/WELCOME.ANS"));
  dir_.write("bbs/text/WELCOME.ANS", "old welcome");
  LanguageRecord german = RecordsOf<LanguageRecord>(dir_.read("bbs/language.ra")).at(0);
  german.LanguageName = "Deutsch";
  german.LanguageFile = "C:\\german.ral";
  dir_.write("bbs/language.ra",
             dir_.read("bbs/language.ra") + std::string(reinterpret_cast<const char*>(&german), sizeof german));
  dir_.write("bbs/german.ral", "german prompts");
  auto before = Tree(sysDir("bbs"));

  ASSERT_EQ(RunMksys({sysDir("bbs"), "--update"}, out), 0) << out;
  auto after = Tree(sysDir("bbs")), fresh = Tree(sysDir("fresh"));
  // The sources' files are as a new system has them.
  for (const char* f : {"menus/top.mnu", "menus/top.mlb", "menus/settings.mnu", "menus/globalra.mnu",
                        "qa/newuser.q-a", "english.ral", "text/welcome.asc", "text/goodbye.ans"}) {
    EXPECT_EQ(after[f], fresh[f]) << f;
    EXPECT_NE(out.find(std::string("  ") + f + "\n"), std::string::npos) << f << " listed in\n" << out;
  }
  EXPECT_EQ(after["text/WELCOME.ANS"], fresh["text/welcome.ans"]);
  EXPECT_EQ(after.count("text/welcome.ans"), 0u) << "no twin of WELCOME.ANS";
  // Everything else is as it was.
  for (const char* f : {"menus/top.mnu", "menus/top.mlb", "menus/settings.mnu", "menus/globalra.mnu",
                        "qa/newuser.q-a", "qa/yesno.q-a", "english.ral", "text/WELCOME.ANS"})
    before.erase(f), after.erase(f);
  for (auto it = after.begin(); it != after.end();)
    it = it->first.rfind("text/", 0) == 0 ? after.erase(it) : std::next(it);
  for (auto it = before.begin(); it != before.end();)
    it = it->first.rfind("text/", 0) == 0 ? before.erase(it) : std::next(it);
  EXPECT_EQ(after, before);
  EXPECT_EQ(dir_.read("bbs/msgbase/users.bbs"), users + users);
  EXPECT_NE(out.find("C:\\german.ral kept"), std::string::npos) << out;
}

TEST_F(MksysTest, UpdateNeedsASystemAndKeepsItsSysop) {
  std::string out;
  EXPECT_EQ(RunMksys({sysDir("none"), "--update"}, out), 1);
  EXPECT_FALSE(dir_.exists("none"));
  ASSERT_EQ(RunMksys({sysDir("bbs"), "--sysop-name", "Sam Sysop", "--sysop-password", "Swordfish"}, out), 0);
  auto before = Tree(sysDir("bbs"));
  EXPECT_EQ(RunMksys({sysDir("bbs"), "--update", "--sysop-name", "Other"}, out), 2);
  EXPECT_EQ(RunMksys({sysDir("bbs"), "--update", "--sysop-password", "Different"}, out), 2);
  // A source that does not compile stops the update and names its line.
  std::filesystem::copy(KORVIX_SOURCE_DIR "/data", dir_.file("data"), std::filesystem::copy_options::recursive);
  dir_.write("data/menus/broken.mnu.txt", "menu\nitem X  type 999\n");
  EXPECT_EQ(RunMksys({sysDir("bbs"), "--update", "--data", dir_.file("data")}, out), 1);
  EXPECT_EQ(Tree(sysDir("bbs")).count("menus/broken.mnu"), 0u);
  EXPECT_EQ(Tree(sysDir("bbs"))["msgbase/users.bbs"], before["msgbase/users.bbs"]);
}

}  // namespace
}  // namespace korvix::test
