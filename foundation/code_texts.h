// The tables of texts that error and status numbers are shown with (the
// run-time errors, the port layer's status codes, the socket errors) and
// their one lookup.
#pragma once

#include <cstdint>
#include <span>

namespace korvix {

struct CodeText {
  int32_t code;
  const char* text;
};

// The text of code in table; nullptr when the table has none.  Allocates
// nothing: the run-time error path looks texts up inside a signal handler.
inline const char* FindCodeText(std::span<const CodeText> table, int32_t code) {
  for (const CodeText& e : table)
    if (e.code == code) return e.text;
  return nullptr;
}

}  // namespace korvix
