/*
 * Holds the hook that runs screen scripts; resetting it makes them count as missing again.
 */
#include "session/screen_script.h"

namespace korvix {

ScreenScriptHookTable ScreenScripts;

void ResetScreenScripts() { ScreenScripts.RunScreenScript = nullptr; }

}  // namespace korvix
