// The menu types whose features live in other parts of the session and are
// not registered by those parts themselves: the language choice.  (The user
// list, last callers, who is on line, on-line messages and the user-settings
// editors are registered with the logon, session/user_commands.cpp.)
#include "session/menu_functions.h"
#include "session/startup.h"

namespace korvix {

std::vector<BuiltinMenuCommand> SessionFeatureMenuCommands() {
  return {
      {63, [](MenuCommandCall&) {
         SelectLanguage(true);
         return uint8_t{0};
       }},
  };
}

}  // namespace korvix
