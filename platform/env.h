// Environment variables and the system directory, as the node reads them.
#pragma once

#include <string>
#include <string_view>

namespace korvix {

// The value of an environment variable whose name equals Name without regard
// to (ASCII) case; the exact spelling wins when several match.  Empty when
// absent.
std::string EnvLookup(std::string_view name);

// The full path of an executable program of that name in PATH (or the
// usual directories when PATH is unset); empty when there is none.
std::string FindOnPath(const char* name);

// The system directory: KORVIX, or RA when that is empty.  Empty when neither
// is set.
std::string EnvSystemDir();

}  // namespace korvix
