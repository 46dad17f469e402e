// The menu types of the user settings, the callers' and users' lists and
// who-is-online, registered with the menu-command dispatcher.
#pragma once

namespace korvix {

void RegisterUserMenuCommands();

}  // namespace korvix
