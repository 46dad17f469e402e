#include "session/user_commands.h"

#include "foundation/exitinfo.h"
#include "foundation/strings.h"
#include "session/lastcallers.h"
#include "session/menu_dispatch.h"
#include "session/useron.h"
#include "session/usersettings.h"

namespace korvix {

namespace {

// Runs Fn and answers 0 (the handlers of these types show no display file).
template <typename Fn>
MenuCommandHandler Plain(Fn fn) {
  return [fn](MenuCommandCall& call) -> uint8_t {
    fn(call);
    return 0;
  };
}

void ChangePhone(bool home) {
  if (!Exitinfo) return;
  UsersRecord& u = Exitinfo->UserInfo;
  ShortString phone;
  AskPhoneNumber(phone, 15, home ? 18 : 19);
  if (phone.empty()) return;  // the call ended while asking
  if (home)
    u.HomePhone = phone;
  else
    u.DataPhone = phone;
}

// The line of an on-line message command: the first word of the options
// when it is a number (0: ask, 255: the list first), else 0.
int32_t MessageLine(const ShortString& options) {
  ShortString word = FirstWord(TrimBlanks(options));
  if (word.empty()) return 0;
  for (uint8_t c : word.view())
    if (c < '0' || c > '9') return 0;
  return StrToNum(word);
}

}  // namespace

void RegisterUserMenuCommands() {
  RegisterMenuCommand(13, Plain([](MenuCommandCall& c) { ListUsers(c.Options); }));
  RegisterMenuCommand(17, Plain([](MenuCommandCall&) { ChangePassword(false, false); }));
  RegisterMenuCommand(51, Plain([](MenuCommandCall& c) { ShowLastCallers(c.Options); }));
  RegisterMenuCommand(52, Plain([](MenuCommandCall& c) { ShowWhoIsOnline(c.Options, true); }));
  RegisterMenuCommand(54, Plain([](MenuCommandCall& c) { SendOnlineMessage(MessageLine(c.Options), c.Options); }));
  RegisterMenuCommand(57, Plain([](MenuCommandCall&) { ChangePhone(true); }));
  RegisterMenuCommand(58, Plain([](MenuCommandCall&) { ChangePhone(false); }));
  RegisterMenuCommand(60, Plain([](MenuCommandCall&) { AskHandle(); }));
  RegisterMenuCommand(64, Plain([](MenuCommandCall&) { SelectDateFormat(); }));
  RegisterMenuCommand(67, Plain([](MenuCommandCall& c) { AskForwardTo(c.Options); }));
  RegisterMenuCommand(72, Plain([](MenuCommandCall&) { SelectTransferProtocol(); }));
  RegisterMenuCommand(74, Plain([](MenuCommandCall&) { AskAddress(false); }));
}

}  // namespace korvix
