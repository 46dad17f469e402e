// The menu types whose features live in other parts of the session and are
// not registered by those parts themselves: the language choice, the IRC
// chat and the outgoing telnet session.  (The user
// list, last callers, who is on line, on-line messages and the user-settings
// editors are registered with the logon, session/user_commands.cpp.)
#include "session/irc_command.h"
#include "session/menu_functions.h"
#include "session/startup.h"
#include "session/telnet_client_command.h"

namespace korvix {

std::vector<BuiltinMenuCommand> SessionFeatureMenuCommands() {
  return {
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
}

}  // namespace korvix
