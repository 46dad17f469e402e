// The menu types the node program knows are the ones data/menus/README.txt
// lists for the sysop: a type that a subsystem registers and the list
// leaves out, or a listed type that nothing runs, fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "files/file_parts.h"
#include "messaging/message_parts.h"
#include "session/logon.h"
#include "session/menu_dispatch.h"
#include "session/menu_engine.h"
#include "session/questionnaire_hook.h"
#include "session/startup.h"

namespace korvix {
namespace {

// The numbers of the README's list of menu types.
std::set<int> ListedTypes() {
  std::ifstream in(KORVIX_SOURCE_DIR "/data/menus/README.txt");
  std::string line;
  bool inList = false;
  std::set<int> types;
  const std::regex entry(R"(^ {1,3}(\d{1,3})  \S)");
  while (std::getline(in, line)) {
    if (line == "Menu types the node has") inList = true;
    else if (line == "Codes in texts") inList = false;
    std::smatch m;
    if (inList && std::regex_search(line, m, entry)) types.insert(std::stoi(m[1]));
  }
  return types;
}

TEST(MenuTypes, TheSysopsListIsWhatTheProgramRuns) {
  // What main() and the program's start install.
  InstallMessageParts();
  InstallFileParts();
  InstallSessionHooks();
  InstallLogonParts();
  InstallMenuSystem();
  InstallQuestionnaireHooks();
  std::set<int> registered;
  for (int type = 0; type <= 255; ++type)
    if (HasMenuCommand(static_cast<uint8_t>(type))) registered.insert(type);
  std::set<int> listed = ListedTypes();
  ASSERT_FALSE(listed.empty()) << "no list of menu types in data/menus/README.txt";
  EXPECT_EQ(listed, registered);
}

}  // namespace
}  // namespace korvix
