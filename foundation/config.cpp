#include "foundation/config.h"

namespace korvix {

ShortString KoConfigRecord::MonitorPassword() const {
  size_t n = MonitorPasswordLen;
  if (n > kMonitorPasswordRoom) n = kMonitorPasswordRoom;
  return ShortString(Res255.b, n);
}

void KoConfigRecord::SetMonitorPassword(const ShortString& pw) {
  MonitorPasswordLen = static_cast<uint8_t>(pw.size());
  std::memcpy(Res255.b, pw.data(), pw.size());
}

}  // namespace korvix
