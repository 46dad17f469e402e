/*
 * Holds the one hook table and gives its entries their defaults, first during static
 * initialisation and again on each call of ResetHooks. The default session hooks share
 * SessionEnded: ending the call sets it, and the next session check then answers false.
 */
#include "foundation/hooks.h"

#include "foundation/session_state.h"
#include "platform/clock.h"

namespace korvix {

HookTable Hooks;

void DefaultPumpEvents(uint32_t maxMs) { GetClock().SleepMs(maxMs); }

bool PumpEventsInstalled() {
  using Fn = void (*)(uint32_t);
  // target gives a pointer only for a plain function pointer of this exact type, so a lambda
  // counts as installed. The default must therefore be stored directly, as ResetHooks does.
  const Fn* fn = Hooks.PumpEvents.target<Fn>();
  return !(fn && *fn == &DefaultPumpEvents) && static_cast<bool>(Hooks.PumpEvents);
}

void ResetHooks() {
  Hooks.CheckSession = [] { return !SessionEnded; };
  Hooks.TerminateCall = [] { SessionEnded = true; };
  Hooks.ResetInactivityTimer = [] {};
  Hooks.TerminateApplication = [] { SessionEnded = true; };
  Hooks.SaveRecordsAtExit = [] {};
  Hooks.PumpEvents = &DefaultPumpEvents;
  Hooks.RunQuestionnaire = [](const ShortString&, bool, ShortString& result) -> uint16_t {
    result.clear();
    return 103;
  };
  Hooks.RunExternalProgram = [](const ShortString&, bool, bool, uint16_t& errorLevel, bool) { errorLevel = 0; };
  Hooks.DisplayFile = [](const ShortString&, const CharSet&) -> uint8_t { return 1; };
  Hooks.MonitorKeyAvailable = [] { return false; };
  Hooks.MonitorReadKey = []() -> uint8_t { return 0; };
  Hooks.StartTagList = [] {};
  Hooks.ClearLineStaging = [] {};
  Hooks.TaggedCount = []() -> int32_t { return 0; };
  Hooks.TaggedKBytes = []() -> int32_t { return 0; };
  Hooks.TagListedFiles = [] {};
  Hooks.ViewListedFile = [] {};
  Hooks.EditTagList = [] {};
  // Left empty on purpose, so test these entries before calling: an empty std::function throws.
  Hooks.SendAttachedFiles = nullptr;
  Hooks.ReceiveAttachedFiles = nullptr;
  Hooks.UploadMessageText = nullptr;
  Hooks.MsgAreaCounts = [](int32_t& count, int32_t& lowest, int32_t& highest) { count = lowest = highest = 0; };
  Hooks.LastReadMsg = [](int32_t&) { return false; };
}

namespace {
// Must stay below Hooks: objects of one source file are constructed in the order they are defined.
struct InitHooks {
  InitHooks() { ResetHooks(); }
} gInitHooks;
}  // namespace

}  // namespace korvix
