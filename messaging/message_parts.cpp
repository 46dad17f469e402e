#include "messaging/message_parts.h"

namespace korvix {

void InstallMessageParts() {}

}  // namespace korvix
