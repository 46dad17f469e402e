/*
 * Rings for the sysop and reduces the outcome to one answer byte. RingChatRequest starts the
 * sound, then the ring time, then runs the form modally. Keys, timeout and a lost caller all go
 * through Finish, which stores Answer, stops the sound and closes the form.
 */
#include "session/windows/chat_request_window.h"

#include "foundation/hooks.h"
#include "foundation/session_state.h"
#include "foundation/strings.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/sound.h"
#include "session/windows/main_window.h"
#include "terminal/screen.h"

namespace korvix {

// Covers a form destroyed while its player still runs, without Finish having been called.
TMusicForm::~TMusicForm() { StopSound(player_); }

std::vector<ShortString> TMusicForm::Lines() {
  return {Caption, "", "           Chat request", "", "     C  Chat          A  Abort"};
}

bool TMusicForm::OnKey(const ConsoleKey& key) {
  if (key.kind != ConsoleKey::kChar) return true;
  uint8_t c = UpCaseChar(key.code);
  if (c == 'C') Button1Click();
  else if (c == 'A' || c == 27) Button2Click();
  return true;
}

void TMusicForm::OnIdle() {
  // Once an answer is given, a late timeout or hang-up must not overwrite it with 0.
  if (Done()) return;
  // The caller may hang up while the sysop's screen rings.
  if (!Hooks.CheckSession()) {
    Finish(0);
    return;
  }
  if (TimerEnabled && GetClock().MonotonicMs() - timerStartMs_ >= TimerIntervalMs) Timer1Timer();
}

void TMusicForm::Finish(uint8_t answer) {
  Answer = answer;
  TimerEnabled = false;
  StopSound(player_);
  player_ = -1;
  Close();
}

void TMusicForm::StartTimer() {
  timerStartMs_ = GetClock().MonotonicMs();
  TimerEnabled = true;
}

void TMusicForm::Timer1Timer() { Finish(0); }
void TMusicForm::Button1Click() { Finish('C'); }
void TMusicForm::Button2Click() { Finish('A'); }

void TMusicForm::Play(const std::string& hostPath) {
  StopSound(player_);
  player_ = StartSound(hostPath);
  if (player_ < 0) LocalBeep();
}

uint8_t RingChatRequest(const ShortString& caption, uint32_t ms, const ShortString& soundFile) {
  if (MainWindowHeadless()) return 0;
  TMusicForm form;
  form.Caption = caption;
  form.TimerIntervalMs = ms;
  std::string host;
  // A path that fails to resolve is passed on as an empty string, whatever the call left in host.
  if (ResolveDosPath(soundFile.view(), host) != 0) host.clear();
  form.Play(host);
  form.StartTimer();
  form.ShowModal();
  return form.Answer;
}

}  // namespace korvix
