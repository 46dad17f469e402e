/*
 * Sends text to InOutObj piece by piece: 300 characters go as 128, 128 and 44, and empty text
 * makes no call. Line ends use Trust::System, whatever the text's own trust.
 */
#include "terminal/stdout_device.h"

#include "foundation/session_state.h"

namespace korvix {

StdOutDevice StdOut;

void StdOutDevice::Write(Trust trust, std::string_view text) {
  while (!text.empty()) {
    std::string_view piece = text.substr(0, kPieceSize);
    text.remove_prefix(piece.size());
    InOutObj->Write(ShortString(piece), trust, CheckAbortKeys, CharSet());
  }
}

void StdOutDevice::WriteLn(Trust trust, std::string_view text) {
  Write(trust, text);
  WriteLn();
}

void StdOutDevice::WriteLn() { InOutObj->Write("\r\n", Trust::System, CheckAbortKeys, CharSet()); }

}  // namespace korvix
