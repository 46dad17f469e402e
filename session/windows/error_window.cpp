/*
 * Shows a fatal error in a modal form that also closes by itself, so a node with nobody at the
 * screen does not stay stuck on it.
 */
#include "session/windows/error_window.h"

#include "platform/clock.h"
#include "session/windows/modal_form.h"

namespace korvix {

namespace {

class ErrorForm final : public ModalForm {
 public:
  // The close timer counts from construction, not from the first display, so the form is built
  // immediately before it is shown.
  ErrorForm(const ShortString& message, const ShortString& errorText)
      : message_(message), errorText_(errorText), startMs_(GetClock().MonotonicMs()) {}
  std::vector<ShortString> Lines() override {
    return {"FATAL ERROR", "", message_, errorText_, "", "              [Close]"};
  }
  bool OnKey(const ConsoleKey& key) override {
    if (key.kind == ConsoleKey::kChar && (key.code == 13 || key.code == 27 || key.code == ' ')) Close();
    return true;
  }
  void OnIdle() override {
    if (GetClock().MonotonicMs() - startMs_ >= TErrorForm::kCloseAfterMs) Close();
  }

 private:
  ShortString message_, errorText_;
  uint64_t startMs_;
};

}  // namespace

void TErrorForm::ShowModal(const ShortString& message, const ShortString& errorText) {
  ErrorForm f(message, errorText);
  // The qualified call runs the modal loop of the base class on a form that lives only for this
  // call.
  f.ModalForm::ShowModal();
}

}  // namespace korvix
