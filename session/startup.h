// Bringing the node up: the program block in its fixed order, the global
// records and objects, the standard output, the configuration with its
// checks, and the language files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvix {

// The program block.  Params are the command-line parameters after the
// program name.  Returns the process exit code (after the exit procedure).
int ProgramMain(const std::vector<std::string>& params);

// Every global record and object pointer set to nil.
void ClearGlobalPointers();
// Allocates and clears the global records and objects; a missing one shows
// "Memory error occured." and its name on the local console and halts with
// defExitCode.
void InitVariables();
// The standard output goes to the output object; the screen is cleared.
void InstallOutputDriver();
// Banner, configuration files, their checks, the default language.
void LoadConfiguration();
// Opens the configured default language, or ends the program (exit code 1).
void OpenDefaultLanguage();
// The caller's choice of language (with its list unless the LANGUAGE display
// file shows one).
void SelectLanguage(bool showList);
// Whether a language record may be used now: it is marked available and has
// a file name.  The caller's security and flags are not looked at.
bool LanguageAvailable(const struct LanguageRecord& rec);

// Fills the hook table with the session's routines (the session check, the
// end of the call, the event pump, display files) and the fatal path's
// screen lines.
void InstallSessionHooks();

// The exit procedure's freeing of the objects and of the records.
void FreeSessionObjects();
void FreeSessionRecords();

}  // namespace korvix
