// The fatal-error window TErrorForm: "FATAL ERROR", the message and the
// error text, a Close button (Enter or Esc) and a 10-second close timer.
#pragma once

#include "foundation/fatal_window.h"

namespace korvix {

class TErrorForm final : public FatalErrorWindow {
 public:
  void ShowModal(const ShortString& message, const ShortString& errorText) override;
  static constexpr uint32_t kCloseAfterMs = 10000;
};

}  // namespace korvix
