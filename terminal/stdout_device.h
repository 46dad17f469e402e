// The standard output of the node: the usual way for any part of the system
// to send text to the caller and the local screen.  It is a device of the
// program, not the process's file descriptor 1 (which never carries the
// caller's output): each write goes in pieces of at most 128 characters to
// InOutObj->Write with the current CheckAbortKeys switch.  Nothing is kept
// back between writes, so there is never text waiting to be flushed or put
// aside around a nested display file.
#pragma once

#include <string_view>

#include "foundation/shortstring.h"
#include "terminal/output.h"

namespace korvix {

class StdOutDevice {
 public:
  static constexpr size_t kPieceSize = 128;

  void Write(Trust trust, std::string_view text);
  void WriteLn(Trust trust, std::string_view text);
  // A line end (CR LF).
  void WriteLn();
};

extern StdOutDevice StdOut;

}  // namespace korvix
