// Door files: before an outside program runs and when the caller leaves to
// the operating system, the call is described in dorinfo1.def (13 lines) and
// door.sys (53 lines), written in the current directory, one value a line,
// each line ended by CR LF and the whole followed by one NUL byte; and, on
// request, in files made from the sysop's templates (<name>.RAT, whose ^F
// and ^K codes are expanded).  They describe the caller, so each is
// readable by its owner only (mode 0600).
//
// A value never adds or shifts a line: bytes below 32 in it (a CR LF in a
// location, a comment or a name) are written as blanks.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/shortstring.h"

namespace korvix {

// A zero-filled buffer of fixed capacity holding a NUL-terminated text, in
// which a door file's lines are collected before it is written in one piece.
class TextBlock {
 public:
  void Init(size_t capacity);
  void Done();
  // False (nothing appended) when the text, S and the terminator would not
  // fit.
  bool Append(const ShortString& s);
  // S followed by CR LF.
  bool AppendLine(const ShortString& s);
  // The text and its terminator.
  const std::string& Bytes() const { return bytes_; }

 private:
  size_t capacity_ = 0;
  std::string bytes_;  // the text followed by one NUL
};

constexpr size_t kDoorFileBlockSize = 10240;

// "Y" or "N".
ShortString YesNoLetter(bool flag);

// The first word of a name, and what follows it (blanks trimmed): the two
// name lines of dorinfo1.def, and the *F and *L macros of a door's command.
ShortString FirstNameWord(const ShortString& s);
ShortString RestAfterFirstWord(const ShortString& s);

// A value as written in a door file: bytes below 32 become blanks.
ShortString DoorFileValue(const ShortString& s);

// The two fixed door files, with the speed to report (11520 read as 115200
// by the caller).  PlainBaud writes "BAUD" also on an error-correcting
// connection; UseHandle names the caller by the handle.  False when the file
// could not be written.
bool WriteDorinfo(bool plainBaud, bool useHandle, uint32_t doorSpeed);
bool WriteDoorSys(uint32_t doorSpeed);

// Makes the door file Name from the template Name + ".RAT": every line with
// its ^F and ^K codes expanded.  Nothing when Name is empty or the template
// cannot be read.
void CreateTemplateFile(const ShortString& name);

}  // namespace korvix
