// The menu types whose features live in other parts of the session and are
// not registered by those parts themselves: area selection, the language
// choice, the IRC chat and the outgoing telnet session.  (The user
// list, last callers, who is on line, on-line messages and the user-settings
// editors are registered with the logon, session/user_commands.cpp.)
#include "session/area_select.h"
#include "session/irc_command.h"
#include "session/menu_functions.h"
#include "session/startup.h"
#include "session/telnet_client_command.h"

namespace korvix {

std::vector<BuiltinMenuCommand> SessionFeatureMenuCommands() {
  std::vector<BuiltinMenuCommand> list = AreaSelectMenuCommands();
  std::vector<BuiltinMenuCommand> more = {
      {63, [](MenuCommandCall&) {
         SelectLanguage(true);
         return uint8_t{0};
       }},
      {100, [](MenuCommandCall& call) {
         RunIrcClient(call.Options);
         return uint8_t{0};
       }},
      {101, [](MenuCommandCall& call) {
         RunTelnetClient(call.Options);
         return uint8_t{0};
       }},
  };
  for (BuiltinMenuCommand& b : more) list.push_back(std::move(b));
  return list;
}

}  // namespace korvix
