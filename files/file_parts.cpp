#include "files/file_parts.h"

namespace korvix {

void InstallFileParts() {}

}  // namespace korvix
