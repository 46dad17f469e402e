// The menu types whose features live in other parts of the session: the
// user list and last callers, who is on line and on-line messages, the
// user-settings editors and the language choice.
#include "foundation/exitinfo.h"
#include "foundation/session_state.h"
#include "session/lastcallers.h"
#include "session/menu_functions.h"
#include "session/startup.h"
#include "session/useron.h"
#include "session/usersettings.h"

namespace korvix {
namespace {

uint8_t Done() { return 0; }

// Types 57 and 58: a telephone number of the caller's record.
template <typename Field>
void AskPhoneField(Field UsersRecord::*field, uint16_t prompt) {
  if (!Exitinfo) return;
  ShortString phone;
  AskPhoneNumber(phone, 15, prompt);
  if (!SessionEnded && !phone.empty()) Exitinfo->UserInfo.*field = phone;
}

}  // namespace

std::vector<BuiltinMenuCommand> SessionFeatureMenuCommands() {
  return {
      {13, [](MenuCommandCall& c) { ListUsers(c.Options); return Done(); }},
      {17, [](MenuCommandCall&) { ChangePassword(false, false); return Done(); }},
      {51, [](MenuCommandCall& c) { ShowLastCallers(c.Options); return Done(); }},
      {52, [](MenuCommandCall& c) { ShowWhoIsOnline(c.Options, true); return Done(); }},
      // The caller is asked for the line.
      {54, [](MenuCommandCall& c) { SendOnlineMessage(0, c.Options); return Done(); }},
      {57, [](MenuCommandCall&) { AskPhoneField(&UsersRecord::HomePhone, 18); return Done(); }},
      {58, [](MenuCommandCall&) { AskPhoneField(&UsersRecord::DataPhone, 19); return Done(); }},
      {60, [](MenuCommandCall&) { AskHandle(); return Done(); }},
      {63, [](MenuCommandCall&) { SelectLanguage(true); return Done(); }},
      {64, [](MenuCommandCall&) { SelectDateFormat(); return Done(); }},
      {67, [](MenuCommandCall& c) { AskForwardTo(c.Options); return Done(); }},
      {72, [](MenuCommandCall&) { SelectTransferProtocol(); return Done(); }},
      {74, [](MenuCommandCall&) { AskAddress(false); return Done(); }},
  };
}

}  // namespace korvix
