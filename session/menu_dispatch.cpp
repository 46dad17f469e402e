/*
 * Looks a menu command's type up in one map of handlers and runs it, after taking off the options
 * common to every type. The handler gets the call by reference, and the change flag it leaves
 * there goes back to the caller. The four menu changes only edit the name stack and depth in
 * Exitinfo; the menu engine reads the top entry on its next pass and shows that menu. Without
 * Exitinfo they change nothing.
 */
#include "session/menu_dispatch.h"

#include <map>

#include "foundation/exitinfo.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "session/menu_engine.h"
#include "session/menu_functions.h"
#include "session/useron.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace korvix {

CharSet MenuHotKeys;
MenuDispatchHookTable MenuDispatchHooks;

namespace {

constexpr int kMaxMenuDepth = 49;

// Built on first use with the built-in handlers already in, so a later registration of the same
// type replaces the built-in one.
std::map<uint8_t, MenuCommandHandler>& Registry() {
  static std::map<uint8_t, MenuCommandHandler> registry = [] {
    std::map<uint8_t, MenuCommandHandler> r;
    for (const BuiltinMenuCommand& b : BuiltinMenuCommands()) r[b.Type] = b.Handler;
    return r;
  }();
  return registry;
}

// Takes every option beginning with "/" out of Options; they come back each
// followed by a blank.
ShortString TakeAreaOptions(ShortString& options) {
  // "SECRET /M=+ /F=3" leaves "SECRET" in options and returns "/M=+ /F=3 ". Runs of blanks between
  // the remaining words shrink to one.
  ShortString areaOptions, rest;
  int words = WordCount(options, CharSet{' '});
  for (int i = 1; i <= words; ++i) {
    ShortString w = ExtractWord(options, i, CharSet{' '});
    if (w.front() == '/') {
      areaOptions += w;
      areaOptions += ' ';
    } else {
      if (!rest.empty()) rest += ' ';
      rest += w;
    }
  }
  options = rest;
  return areaOptions;
}

void ApplyAreaOptions(ShortString& areaOptions) {
  if (!areaOptions.empty() && MenuDispatchHooks.ApplyAreaOptions) MenuDispatchHooks.ApplyAreaOptions(areaOptions, 255);
}

// The who-is-online record after a menu change: with a status text it takes
// the text, without one it is written as it is.
void WriteUseronStatus(bool haveText, const ShortString& text) {
  if (haveText) {
    UpdateUseron(text, kUseronNormal);
  } else if (Useron) {
    // A status text belongs to the menu that set it, so that status falls back to normal here;
    // other statuses are kept.
    UpdateUseron(Useron->StatusText.get(), Useron->Status == kUseronStatusText ? kUseronNormal : Useron->Status);
  } else {
    UpdateUseron(ShortString(), kUseronNormal);
  }
}

// Types 1 goto, 2 gosub, 3 return, 4 goto and clear.
uint8_t ChangeMenu(MenuCommandCall& call) {
  if (!Exitinfo) return 0;
  ShortString options = call.Options;
  ShortString name;
  if (call.Type != 3) TakeFirstWord(options, CharSet{' '}, false, name);
  // Tested before the next line takes the option out of the text; afterwards its presence could no
  // longer be seen.
  bool haveStatus = UpCaseStr(options).Pos("*U") > 0;
  ShortString status = UnderscoresToBlanks(GetOptionValue("*U", options, true));
  ShortString areaOptions = TakeAreaOptions(options);
  ShortString password;
  // The password is the first word left once name, status and area options are gone: "FILES SECRET
  // /F=3" gives name FILES and password SECRET.
  if (call.Type != 3) password = ExtractWord(options, 1, CharSet{' '});
  if (call.Type == 2 || call.Type == 4) ApplyAreaOptions(areaOptions);
  // Set ahead of the password question and taken back if the answer is refused.
  call.MenuChanged = true;

  bool accepted = call.Type == 3 || password.empty() || AskMenuPassword(password, name);
  if (accepted) {
    int depth = CurrentMenuDepth();
    switch (call.Type) {
      case 1:
        ApplyAreaOptions(areaOptions);
        SetMenuStackEntry(depth, name);
        break;
      case 2:
        ApplyAreaOptions(areaOptions);
        // A gosub beyond the deepest entry replaces the top one.
        if (depth < kMaxMenuDepth) ++depth;
        // From depth 48 a gosub moves to 49; from 49 it stays there and overwrites that name.
        Exitinfo->MenuDepth = static_cast<uint8_t>(depth);
        SetMenuStackEntry(depth, name);
        break;
      case 4:
        // The new name goes in after this loop, which would otherwise blank it.
        for (int d = 1; d <= kMaxMenuDepth; ++d) SetMenuStackEntry(d, ShortString());
        Exitinfo->MenuDepth = 1;
        ApplyAreaOptions(areaOptions);
        SetMenuStackEntry(1, name);
        break;
      case 3:
        ApplyAreaOptions(areaOptions);
        // At depth 1 there is nothing to return to: the depth stays, and the same menu is read
        // afresh.
        if (depth > 1) Exitinfo->MenuDepth = static_cast<uint8_t>(depth - 1);
        break;
    }
    WriteUseronStatus(haveStatus, status);
  } else {
    call.MenuChanged = false;
  }
  if (!call.NoClearScreen) InOutObj->ClrScr();
  return 0;
}

}  // namespace

std::vector<BuiltinMenuCommand> MenuChangeCommands() {
  return {{1, ChangeMenu}, {2, ChangeMenu}, {3, ChangeMenu}, {4, ChangeMenu}};
}

void RegisterMenuCommand(uint8_t type, MenuCommandHandler handler) {
  if (handler) Registry()[type] = std::move(handler);
  else Registry().erase(type);
}

bool HasMenuCommand(uint8_t type) { return Registry().count(type) != 0; }

void ResetMenuCommands() {
  // Cleared first, since refilling alone would leave handlers of added types in place.
  Registry().clear();
  for (const BuiltinMenuCommand& b : BuiltinMenuCommands()) Registry()[b.Type] = b.Handler;
}

int CurrentMenuDepth() {
  if (!Exitinfo) return 1;
  int d = Exitinfo->MenuDepth;
  if (d < 1) d = 1;
  if (d > 50) d = 50;
  return d;
}

ShortString MenuStackEntry(int depth) {
  if (!Exitinfo) return ShortString();
  if (depth < 1) depth = 1;
  if (depth > 50) depth = 50;
  return Exitinfo->MenuStack[depth - 1].get();
}

void SetMenuStackEntry(int depth, const ShortString& name) {
  if (!Exitinfo) return;
  if (depth < 1) depth = 1;
  if (depth > 50) depth = 50;
  // Only the first 8 characters are kept: "maintenance" is stored as "maintena".
  Exitinfo->MenuStack[depth - 1] = name.Copy(1, 8);
}

uint8_t ExecuteMenuCommand(uint8_t type, const ShortString& optionData, const ShortString& keyList,
                           bool& menuChanged) {
  if (Exitinfo && Exitinfo->MenuDepth == 0) Exitinfo->MenuDepth = 1;
  MenuCommandCall call;
  call.Type = type;
  call.KeyList = keyList;
  // Starts from the caller's value, so a handler that ignores the flag leaves it as it was.
  call.MenuChanged = menuChanged;
  InOutObj->SetStopped(false);

  ShortString options = optionData;
  int ns = UpCaseStr(options).Pos("/NS");
  if (ns > 0) {
    call.NoClearScreen = true;
    options.Delete(ns, 3);
  }
  if (UpCaseStr(options).Pos("/K=") > 0) {
    ShortString keys = GetOptionValue("/K=", options, true);
    // Queued before the handler runs, so its prompts can read these keys.
    InputObj->StuffString(keys, kKeySourceCaller);
  }
  // Type 40 still needs the set to know which keys end its display.
  if (type != 40) MenuHotKeys = CharSet();
  call.Options = TrimBlanks(options);

  uint8_t result = 0;
  auto it = Registry().find(type);
  if (it != Registry().end() && it->second) {
    // Without the copy, a handler that replaced or removed its own type would destroy the function
    // object while it was running.
    MenuCommandHandler handler = it->second;  // a handler may register others
    result = handler(call);
  }
  menuChanged = call.MenuChanged;
  return result;
}

}  // namespace korvix
